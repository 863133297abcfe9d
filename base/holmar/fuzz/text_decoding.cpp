// Fuzz target of the file functions' text decoding: any bytes as a file,
// opened through kfOpenFile in one of the text and encoding modes and read
// line by line (narrow or wide, with a small buffer that cuts lines) or by
// blocks, or through the whole-file readers. The first byte chooses the mode,
// the reader and the buffer; the second may put the bytes just across the
// stream layer's 64 KiB block, so UTF-8, UTF-16, CR LF and 0x1A are cut there
// too. Whatever the bytes, reading the stream again from its start gives the
// same text, and every text a reader returns is terminated inside its buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "holmar/holmar.h"

namespace {

constexpr const char16_t* kModes[] = {u"r",
                                      u"rt",
                                      u"rb",
                                      u"rt, ccs=UTF-8",
                                      u"r, ccs=UTF-8",
                                      u"rt, ccs=UTF-16LE",
                                      u"rb, ccs=UTF-16LE",
                                      u"rt, ccs=UNICODE"};
constexpr std::size_t kBlock = 64 * 1024;

std::u16string pathOf(const std::filesystem::path& p) {
    std::u16string s;
    for (unsigned char c : p.string())
        s += char16_t(c); // the scratch path is ASCII
    return s;
}

// Everything the stream gives through one reader, as bytes.
std::string readAll(FILE* f, int reader, int32_t size) {
    std::string all;
    std::vector<char> a(std::size_t(size) + 1, '#');
    std::vector<char16_t> w(std::size_t(size) + 1, u'#');
    for (int guard = 0; guard < 1 << 20; ++guard) {
        if (reader == 0) {
            if (kfReadFromFileA(f, a.data(), size) != kfOk) break;
            const void* end = std::memchr(a.data(), 0, std::size_t(size));
            if (!end) std::abort(); // not terminated inside the buffer
            all.append(a.data(), std::size_t(static_cast<const char*>(end) - a.data()));
            if (size == 1) break;
        } else if (reader == 1) {
            if (kfReadFromFileW(f, w.data(), size) != kfOk) break;
            std::size_t n = 0;
            while (n < std::size_t(size) && w[n])
                ++n;
            if (n == std::size_t(size)) std::abort();
            all.append(reinterpret_cast<const char*>(w.data()), n * 2);
            if (size == 1) break;
        } else {
            const std::size_t got = std::fread(a.data(), 1, std::size_t(size), f);
            all.append(a.data(), got);
            if (got < std::size_t(size)) break;
        }
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    varnik::fuzz::scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varnik::fuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const uint8_t cut = in.byte();
    const int32_t bufferSize = 1 + in.byte() % 64;
    const std::string_view body = in.rest();

    const std::filesystem::path file = varnik::fuzz::scratchDir() / "data" / "text.txt";
    std::string bytes;
    if (cut & 0x80) {
        // Plain ASCII pairs, so the padding reads the same in every encoding.
        bytes.assign(kBlock - (cut & 0x1F), 'a');
        if (bytes.size() % 2) bytes.back() = '\n';
    }
    bytes.append(body);
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::u16string path = pathOf(file);

    const int reader = choice % 5;
    if (reader == 3 || reader == 4) {
        // The whole-file readers, into a buffer that may be too small.
        const int32_t cap = (choice & 0x80) ? 1 + int32_t(bytes.size()) * 2 : bufferSize;
        if (reader == 3) {
            std::vector<char> buf(std::size_t(cap), '#');
            kfReadFileTextA(path.c_str(), buf.data(), cap);
            if (!std::memchr(buf.data(), 0, buf.size())) std::abort();
        } else {
            std::vector<char16_t> buf(std::size_t(cap), u'#');
            kfReadFileTextW(path.c_str(), buf.data(), cap);
            bool terminated = false;
            for (char16_t c : buf)
                terminated = terminated || !c;
            if (!terminated) std::abort();
        }
        return 0;
    }

    FILE* f = nullptr;
    const char16_t* mode = kModes[(choice >> 3) % (sizeof kModes / sizeof *kModes)];
    if (kfOpenFile(path.c_str(), mode, &f) != kfOk || !f) return 0;
    const int32_t chunk = (choice & 0x80) ? int32_t(kBlock) + 7 : bufferSize;
    const std::string first = readAll(f, reader, chunk);
    std::rewind(f);
    const std::string second = readAll(f, reader, chunk);
    kfCloseFile(f);
    if (first != second) {
        std::fprintf(stderr, "mode %s reader %d: a second reading gives %zu bytes, the first %zu\n",
                     std::string(mode, mode + std::char_traits<char16_t>::length(mode)).c_str(), reader,
                     second.size(), first.size());
        std::abort();
    }
    return 0;
}
