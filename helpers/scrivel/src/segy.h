// The subset of SEG-Y revision 1 that this library writes and reads: a blank
// 3200-byte EBCDIC textual header, a 400-byte binary header of which the
// sample interval, the samples per trace and the format code are used, then
// traces of a 240-byte header and their samples. All numbers big-endian.
//
// A file is read whole and trusted only as far as it holds: the binary header
// gives the layout, every trace is taken to have that many samples, and the
// walk stops at the first trace that does not fit whole in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "varnik/os/bytes.h"

namespace scrivel::segy {

inline constexpr std::size_t kTextHeaderSize = 3200;
inline constexpr std::size_t kBinaryHeaderSize = 400;
inline constexpr std::size_t kFileHeaderSize = kTextHeaderSize + kBinaryHeaderSize;
inline constexpr std::size_t kTraceHeaderSize = 240;
// Headers and one trace header: anything shorter is refused.
inline constexpr std::size_t kMinFileSize = kFileHeaderSize + kTraceHeaderSize;

// Binary header fields, as file offsets (16-bit each).
inline constexpr std::size_t kBinInterval = 3216;
inline constexpr std::size_t kBinSamples = 3220;
inline constexpr std::size_t kBinFormat = 3224;

// Trace header fields, offsets within the trace header.
inline constexpr std::size_t kTrSequenceInLine = 0;   // 32-bit
inline constexpr std::size_t kTrSequenceInFile = 4;   // 32-bit
inline constexpr std::size_t kTrFieldRecord = 8;      // 32-bit
inline constexpr std::size_t kTrNumberInRecord = 12;  // 32-bit
inline constexpr std::size_t kTrCoordinateUnits = 88; // 16-bit
inline constexpr std::size_t kTrSamples = 114;        // 16-bit
inline constexpr std::size_t kTrInterval = 116;       // 16-bit
inline constexpr std::size_t kTrTimeBasis = 166;      // 16-bit

static_assert(kFileHeaderSize == 3600 && kMinFileSize == 3840);
static_assert(kBinInterval == kTextHeaderSize + 16 && kBinSamples == kTextHeaderSize + 20 &&
              kBinFormat == kTextHeaderSize + 24);
static_assert(kBinFormat + 2 <= kFileHeaderSize);
static_assert(kTrNumberInRecord + 4 <= kTrCoordinateUnits && kTrTimeBasis + 2 <= kTraceHeaderSize);

enum Format : uint16_t {
    kFormatIbm = 1,
    kFormatInt32 = 2,
    kFormatFixedGain = 4,
    kFormatInt16 = 3,
    kFormatIeee = 5,
    kFormatInt8 = 8,
};

// Bytes per sample by format code; 0 for codes of no known size.
std::size_t sampleSize(uint16_t format);
// Whether samples of this format can be turned into floats.
bool convertible(uint16_t format);

inline uint16_t get16(const uint8_t* p, std::size_t off) {
    return varnik::os::loadBE<uint16_t>(p + off);
}
inline uint32_t get32(const uint8_t* p, std::size_t off) {
    return varnik::os::loadBE<uint32_t>(p + off);
}
inline void put16(uint8_t* p, std::size_t off, uint16_t v) {
    varnik::os::storeBE<uint16_t>(p + off, v);
}
inline void put32(uint8_t* p, std::size_t off, uint32_t v) {
    varnik::os::storeBE<uint32_t>(p + off, v);
}

// The textual header and the binary header of a file this library creates.
std::vector<uint8_t> makeFileHeader(uint16_t interval, uint16_t samples, uint16_t format);

// The trace fields the library sets, over a header made from scratch or copied.
void FillTraceHeader(uint8_t* header, uint32_t sequence, uint32_t fieldRecord, uint32_t traceNumber,
                     uint16_t samples, uint16_t interval);

// A SEG-Y file held in memory.
struct Image {
    std::vector<uint8_t> bytes;
    uint16_t interval = 0;
    uint16_t samples = 0;
    uint16_t format = 0;
    std::size_t sampleSize = 0;

    std::size_t traceBytes() const { return kTraceHeaderSize + std::size_t(samples) * sampleSize; }
    // Whole traces in the file; none when the samples have no known size.
    std::size_t traceCount() const;
    const uint8_t* trace(std::size_t k) const { return bytes.data() + kFileHeaderSize + k * traceBytes(); }
};

// Reads a file: 0, or -207 (size), -209 (shorter than kMinFileSize), -208 (read).
int32_t readFile(const char16_t* path, Image& image);
// Takes the layout from the binary header; -209 for a sample count or an interval of 0.
int32_t readLayout(Image& image);

// Samples of trace k as floats (`out` holds image.samples); false for a format
// that has no conversion.
bool traceToFloat(const Image& image, std::size_t k, float* out);

// n floats as big-endian IBM words, ready to write.
void toIbm(const float* samples, std::size_t n, std::vector<uint32_t>& words);

} // namespace scrivel::segy
