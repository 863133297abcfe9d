// Small helpers the Scrivel tests share: a scratch directory per test, file
// bytes, and records filled the way callers fill them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "scrivel/scrivel.h"
#include "varnik/os/text.h"

namespace scrivel_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "scrivel-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string str(const std::string& sub = {}) const {
        return sub.empty() ? path_.string() : (path_ / sub).string();
    }
    std::u16string u16(const std::string& sub = {}) const { return varnik::os::utf8ToUtf16(str(sub)); }

private:
    fs::path path_;
};

inline std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void setText(char16_t* field, std::size_t capacity, const std::string& utf8) {
    const std::u16string t = varnik::os::utf8ToUtf16(utf8);
    std::size_t n = 0;
    for (; n < t.size() && n + 1 < capacity; ++n)
        field[n] = t[n];
    field[n] = 0;
}

inline wdDataStructW makeRecord(const std::vector<float>& samples, float frequency,
                                const std::string& name = "ch") {
    wdDataStructW r{};
    setText(r.name, 256, name);
    r.frequency = frequency;
    r.data = samples.data();
    r.count = static_cast<uint32_t>(samples.size());
    return r;
}

// Runs body in a child process under a resource limit and gives its result
// (the negative codes travel as exit codes 0..255).
template <typename F> int inChild(int resource, rlim_t limit, F body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        ::setrlimit(resource, &rl);
        ::_exit(static_cast<uint8_t>(-body()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? -WEXITSTATUS(status) : 1;
}

inline uint16_t be16(const std::vector<uint8_t>& b, std::size_t off) {
    return uint16_t(b[off] << 8 | b[off + 1]);
}
inline uint32_t be32(const std::vector<uint8_t>& b, std::size_t off) {
    return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3];
}

} // namespace scrivel_test

namespace scrivel_test {

// A SEG-Y file built by hand, independent of the writers: blank textual
// header, the three binary header fields, then each trace's header (sequence
// number at 0, samples at 114) followed by its raw sample bytes.
inline std::vector<uint8_t> makeSgy(uint16_t interval, uint16_t samples, uint16_t format,
                                    const std::vector<std::vector<uint8_t>>& traces) {
    std::vector<uint8_t> b(3600, 0);
    std::fill(b.begin(), b.begin() + 3200, uint8_t(0x40));
    auto put16 = [&b](std::size_t off, uint16_t v) { b[off] = uint8_t(v >> 8), b[off + 1] = uint8_t(v); };
    put16(3216, interval);
    put16(3220, samples);
    put16(3224, format);
    uint32_t number = 1;
    for (const auto& t : traces) {
        std::vector<uint8_t> h(240, 0);
        h[3] = uint8_t(number++);
        h[114] = uint8_t(samples >> 8), h[115] = uint8_t(samples);
        b.insert(b.end(), h.begin(), h.end());
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// n big-endian 32-bit words of one value.
inline std::vector<uint8_t> words(std::size_t n, uint32_t w) {
    std::vector<uint8_t> t;
    for (std::size_t i = 0; i < n; ++i)
        for (int s = 24; s >= 0; s -= 8)
            t.push_back(uint8_t(w >> s));
    return t;
}

} // namespace scrivel_test
