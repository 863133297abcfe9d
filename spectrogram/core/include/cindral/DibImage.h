// The spectrogram's background picture: a Windows BMP (device-independent
// bitmap) read from bytes into RGB rows from the bottom of the picture up,
// no padding. A file with its 14-byte "BM" head or a bare bitmap header;
// the 12-byte core header and the 40-byte information header; 1-, 4- and
// 8-bit palettes, 16 bits (5-5-5 or bit fields), 24 and 32 bits,
// uncompressed or with bit fields. Every field is checked against the bytes
// there are before it is used: sides 1..32,768, at most 256 MiB of RGB
// bytes, the colour table and every row inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cindral {

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb; // width x height x 3, bottom row first
};

enum class DibStatus {
    Ok,
    OutOfMemory,     // "Out of memory."
    UnknownFormat,   // "Unknown DIB file format."
    ConversionError, // "Image file conversion error."
};

inline constexpr int32_t kMaxDibSide = 32768;
inline constexpr uint64_t kMaxDibBytes = uint64_t(256) << 20;

DibStatus ReadDibImage(const uint8_t* data, std::size_t size, RgbImage& out);

// The message a failure shows, as the reader has always worded it.
const char* DibStatusText(DibStatus status);

} // namespace cindral
