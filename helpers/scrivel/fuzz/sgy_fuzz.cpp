// Fuzz target of the SEG-Y reader behind every transform. The input is one
// parameter byte and a SEG-Y file from its binary header on: the 3200-byte
// textual header, which no reader looks at, is put in front of it, unless bit
// 7 of the parameter byte asks for the bytes as the whole file (so files
// shorter than the headers are tried too). The file is then read by each
// transform in turn, rewritten before each: split into signal pairs, merged
// with itself, averaged with itself, cut to a share of its duration (bits
// 0-3) and resampled to a frequency of a table (bits 4-6).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "scrivel/scrivel.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTextHeader = 3200;
// Larger files add traces, not paths: each costs a signal pair on disk.
constexpr std::size_t kMaxInput = 1 << 16;
constexpr float kFrequencies[8] = {0.5f, 1.0f, 100.0f, 1000.0f, 2000.0f, 3000.0f, 44100.0f, 1e6f};

const fs::path& scratch() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "scrivel-fuzz-XXXXXX").string();
        fs::path p = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return p;
    }();
    return dir;
}

void put(const fs::path& file, const uint8_t* head, std::size_t headSize, const uint8_t* body,
         std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head), static_cast<std::streamsize>(headSize));
    out.write(reinterpret_cast<const char*>(body), static_cast<std::streamsize>(size));
}

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t param = data[0];
    const uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;
    static const uint8_t kBlanks[kTextHeader] = {}; // EBCDIC or not: nothing reads it
    const std::size_t headSize = (param & 0x80) ? 0 : kTextHeader;

    const fs::path dir = scratch();
    const fs::path in = dir / "in.sgy", out = dir / "out.sgy";
    const std::u16string inPath = varnik::os::utf8ToUtf16(in.string());
    const std::u16string outPath = varnik::os::utf8ToUtf16(out.string());
    const char16_t* inputs[2] = {inPath.c_str(), inPath.c_str()};
    auto reset = [&] { put(in, kBlanks, headSize, body, bodySize); };

    reset();
    wdSgy2AnaW(inPath.c_str());
    std::error_code ec;
    fs::remove_all(dir / "in", ec);
    wdMergeSgyW(inputs, 2, outPath.c_str());
    wdAverageSgyW(inputs, 2, outPath.c_str());

    // The duration the binary header claims, so the cut lands inside or just past it.
    float duration = 0.0f;
    const std::size_t at = kTextHeader - headSize; // where the binary header starts in the body
    if (bodySize >= at + 22) duration = float(be16(body + at + 16)) * float(be16(body + at + 20)) / 1e6f;
    reset();
    wdChangeLengthSgyW(inPath.c_str(), duration * float(param & 0x0F) / 14.0f);
    reset();
    wdChangeFreqSgyW(inPath.c_str(), kFrequencies[(param >> 4) & 7]);
    fs::remove(out, ec);
    return 0;
}
