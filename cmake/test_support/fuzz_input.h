// Helpers of the fuzz targets: cutting one input into the arguments of the
// call it drives, and a private scratch directory for targets that go through
// files. The same code serves the libFuzzer programs and the corpus replay,
// so both feed a reader exactly the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::fuzz {

// Takes values off the front of an input. Past the end every taker gives
// zeros or empty text, so any input is a whole call.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : p_(data), n_(data ? size : 0) {}

    std::size_t left() const { return n_; }
    uint8_t byte() {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    bool flag() { return byte() & 1; }
    template <typename T> T number() {
        T v{};
        uint8_t b[sizeof(T)] = {};
        for (auto& x : b)
            x = byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    // Bytes up to the next `separator` (taken, not kept) or the end.
    std::string_view until(uint8_t separator) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(p_, separator, n_));
        const std::size_t len = end ? std::size_t(end - p_) : n_;
        std::string_view s(reinterpret_cast<const char*>(p_), len);
        p_ += len;
        n_ -= len;
        if (end) byte();
        return s;
    }
    std::string_view rest() {
        std::string_view s(reinterpret_cast<const char*>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }

    // UTF-16 little-endian units of the bytes up to the separator pair 0x0000
    // (or the end), with a terminator; an odd last byte is dropped.
    std::u16string text16() {
        std::u16string s;
        while (n_ >= 2) {
            const char16_t c = char16_t(p_[0] | (p_[1] << 8));
            p_ += 2;
            n_ -= 2;
            if (!c) break;
            s += c;
        }
        if (n_ == 1) byte();
        return s;
    }

private:
    const uint8_t* p_;
    std::size_t n_;
};

// UTF-16 units of raw bytes, two by two (an odd last byte dropped).
inline std::u16string units16(std::string_view bytes) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        s += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    return s;
}

// A directory of this process's own under $TMPDIR, removed at exit; the
// settings, data, log and runtime directories of the suite point into it, so
// a target never touches a user's files.
inline const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        // Memory-backed where there is such a place: the stores sync what
        // they write, which on a disk would dominate every run.
        std::error_code ec;
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp)
                                     : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                                                     : "/tmp";
        std::string pattern = (base / "varnik-fuzz-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        std::filesystem::path d(buf.data());
        for (const char* sub : {"config", "data", "log", "run"})
            std::filesystem::create_directories(d / sub);
        std::filesystem::permissions(d / "run", std::filesystem::perms::owner_all);
        setenv("VARNIK_CONFIG_DIR", (d / "config").c_str(), 1);
        setenv("VARNIK_DATA_DIR", (d / "data").c_str(), 1);
        setenv("VARNIK_LOG_DIR", (d / "log").c_str(), 1);
        setenv("VARNIK_RUNTIME_DIR", (d / "run").c_str(), 1);
        setenv("VARNIK_NONINTERACTIVE", "1", 1);
        static std::filesystem::path removeAtExit;
        removeAtExit = d;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return dir;
}

} // namespace varnik::fuzz
