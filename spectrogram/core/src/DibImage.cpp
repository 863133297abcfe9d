/*
 * Turns the bytes of a bitmap into tightly packed RGB rows, bottom row first. ReadDibImage works
 * in two stages: it first reads the header, colour table or masks and pixel position, checking
 * each against the byte count, and only then allocates and converts. The pixel loop has no bounds
 * checks of its own, so it depends on every one of those earlier tests. Palette pixels go through
 * the colour table, 24-bit pixels are copied with their bytes swapped, and 16- and 32-bit pixels
 * go through the channel masks.
 */
#include "cindral/DibImage.h"

#include <bit>
#include <new>

namespace cindral {

namespace {

uint32_t u16At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A channel of a bit-field pixel scaled to 0..255.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    // A zero mask must leave here: countr_zero would give 32, and shifting a 32-bit value by 32 is
    // undefined.
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const uint32_t bits = mask >> shift;
    const uint32_t v = (pixel & mask) >> shift;
    // Rounds to nearest: with mask 0x7C00 bits is 31, so v = 16 gives (4080 + 15) / 31 = 132 and v
    // = 31 gives 255. The product is 64-bit because a wide mask would overflow 32.
    return uint8_t(bits == 255 ? v : (uint64_t(v) * 255 + bits / 2) / bits);
}

} // namespace

const char* DibStatusText(DibStatus status) {
    switch (status) {
    case DibStatus::OutOfMemory:
        return "Out of memory.";
    case DibStatus::UnknownFormat:
        return "Unknown DIB file format.";
    case DibStatus::ConversionError:
        return "Image file conversion error.";
    case DibStatus::Ok:
        break;
    }
    return "";
}

DibStatus ReadDibImage(const uint8_t* data, std::size_t size, RgbImage& out) {
    // Cleared first, so every failure below leaves an empty picture.
    out = RgbImage{};
    if (!data) return DibStatus::UnknownFormat;
    uint64_t header = 0, pixels = 0;
    const bool fileHead = size >= 2 && data[0] == 'B' && data[1] == 'M';
    if (fileHead) {
        if (size < 14) return DibStatus::UnknownFormat;
        header = 14;
        pixels = u32At(data + 10);
    }
    if (size < header + 4) return DibStatus::UnknownFormat;
    const uint32_t headerSize = u32At(data + header);
    if (headerSize != 12 && headerSize != 40) return DibStatus::UnknownFormat;
    if (size < header + headerSize) return DibStatus::UnknownFormat;
    const uint8_t* h = data + header;
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    if (headerSize == 12) {
        width = u16At(h + 4);
        height = int16_t(u16At(h + 6));
        bits = u16At(h + 10);
    } else {
        width = int32_t(u32At(h + 4));
        height = int32_t(u32At(h + 8));
        bits = u16At(h + 14);
        compression = u32At(h + 16);
        colours = u32At(h + 32);
    }
    const bool topDown = height < 0;
    // Height is held in 64 bits, so even the lowest 32-bit value can be negated.
    if (topDown) height = -height;
    if (width < 1 || height < 1 || width > kMaxDibSide || height > kMaxDibSide)
        return DibStatus::ConversionError;
    if (uint64_t(width) * uint64_t(height) * 3 > kMaxDibBytes) return DibStatus::OutOfMemory;
    const bool palette = bits == 1 || bits == 4 || bits == 8;
    if (!palette && bits != 16 && bits != 24 && bits != 32) return DibStatus::ConversionError;
    // Uncompressed, or bit fields for 16 and 32 bits.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return DibStatus::ConversionError;
    const uint32_t maxColours = palette ? 1u << bits : 0;
    if (!palette)
        colours = 0;
    else if (colours == 0 || colours > maxColours)
        colours = maxColours;
    const uint64_t entry = headerSize == 12 ? 3 : 4;
    uint64_t table = header + headerSize;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == 3) {
        if (size < table + 12) return DibStatus::ConversionError;
        for (int i = 0; i < 3; ++i)
            masks[i] = u32At(data + table + 4 * i);
        table += 12;
    }
    if (table + colours * entry > size) return DibStatus::ConversionError;
    // A bare header carries no pixel offset; its rows start right after the colour table.
    if (!fileHead) pixels = table + colours * entry;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 =
    // 16 bytes.
    const uint64_t stride = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
    // The first test keeps size - pixels from wrapping below zero in the second.
    if (pixels > size || stride * uint64_t(height) > size - pixels) return DibStatus::ConversionError;

    try {
        out.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    } catch (const std::bad_alloc&) {
        return DibStatus::OutOfMemory;
    }
    out.width = int32_t(width);
    out.height = int32_t(height);
    const uint8_t* colourTable = data + table;
    for (int64_t r = 0; r < height; ++r) {
        // Rows come bottom first unless the height was negative.
        const uint8_t* row = data + pixels + stride * uint64_t(topDown ? height - 1 - r : r);
        uint8_t* o = out.rgb.data() + std::size_t(r) * std::size_t(width) * 3;
        for (int64_t x = 0; x < width; ++x, o += 3) {
            if (palette) {
                const uint64_t bit = uint64_t(x) * bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12,
                // so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is taken.
                const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & (maxColours - 1);
                // A table may be shorter than the depth allows; indexes past its end become black
                // instead of reading beyond it.
                if (index >= colours) {
                    o[0] = o[1] = o[2] = 0;
                    continue;
                }
                const uint8_t* c = colourTable + index * entry; // blue, green, red
                o[0] = c[2], o[1] = c[1], o[2] = c[0];
            } else if (bits == 24) {
                const uint8_t* p = row + x * 3;
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
            } else {
                const uint32_t p = bits == 16 ? u16At(row + x * 2) : u32At(row + x * 4);
                o[0] = channel(p, masks[0]), o[1] = channel(p, masks[1]), o[2] = channel(p, masks[2]);
            }
        }
    }
    return DibStatus::Ok;
}

} // namespace cindral
