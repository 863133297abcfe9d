// Metafiles of one picture: the graph control hands its rendered 24-bit
// picture to other programs as an enhanced metafile (EMF) or a Windows
// metafile (WMF), since there is no system metafile writer on Linux. Each
// file holds exactly one stretched device-independent bitmap at the
// picture's own size, so a reader that scales the file scales the picture:
//
// - EMF: the header (bounds in pixels, frame in 0.01 mm, the reference
//   device's pixels and millimetres, the description as UTF-16), one
//   EMR_STRETCHDIBITS record with the picture, EMR_EOF.
// - WMF: the placeable (Aldus) header, whose bounding box and units per
//   inch give readers the physical size, the metafile header,
//   SETMAPMODE anisotropic with the window's origin and extent (so the
//   picture scales to whatever viewport a reader chooses), halftone
//   stretching, one META_STRETCHDIB record, the end record.
//
// The physical size comes from the display's millimetres per pixel; a
// display that does not know its size counts as 96 pixels per inch. The
// writers build bytes only: the caller writes them where it wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnik::metafile {

// A bottom-up 24-bit picture: rows of blue, green, red bytes, each row
// padded to a multiple of 4 bytes, the lowest row first.
struct DibView {
    int32_t width = 0, height = 0;
    const uint8_t* bits = nullptr;
    std::size_t size = 0; // bytes at bits: at least dibStride(width) x height
};

// The bytes of one row of a 24-bit picture of the width.
std::size_t dibStride(int32_t width);

// The display the picture was shown on: its size in pixels and millimetres
// (0 where unknown).
struct Display {
    int32_t pixelsX = 0, pixelsY = 0;
    int32_t millimetresX = 0, millimetresY = 0;
};

inline constexpr double kFallbackPixelsPerInch = 96.0;

// Millimetres per pixel across and down; 25.4 / 96 where the display does
// not know its size.
double millimetresPerPixelX(const Display& display);
double millimetresPerPixelY(const Display& display);

// The frame of a picture in 0.01 mm, as an inclusive rectangle from (0, 0):
// its size times the millimetres per pixel times 100, less one, truncated.
struct Frame {
    int32_t right = 0, bottom = 0;
};
Frame frameOf(int32_t width, int32_t height, const Display& display);

// The enhanced metafile of the picture; empty when the picture is empty or
// its bits are fewer than its size needs.
std::vector<uint8_t> enhancedMetafile(const DibView& picture, const Display& display,
                                      std::u16string_view description);

// The Windows metafile of the picture; empty when the picture is empty, its
// bits are too few, or it is wider or higher than the format's 32,767.
std::vector<uint8_t> windowsMetafile(const DibView& picture, const Display& display);

} // namespace varnik::metafile
