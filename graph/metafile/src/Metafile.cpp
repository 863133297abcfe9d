// The EMF and WMF writers (Metafile.h). Every field is written little-endian
// at the offset its record layout gives; sizes are filled in once the
// records are known.
#include "metafile/Metafile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnik::metafile {
namespace {

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kDibRgbColours = 0;

// EMF record types and sizes.
constexpr uint32_t kEmrHeader = 1, kEmrEof = 14, kEmrStretchDiBits = 81;
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr uint32_t kEmfVersion = 0x00010000;
constexpr uint32_t kEmfHeaderSize = 108;     // with both header extensions
constexpr uint32_t kStretchDiBitsFixed = 80; // before the bitmap header
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kEmrEofSize = 20;

// WMF: the placeable header, the metafile header and the record functions.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint16_t kMetaSetMapMode = 0x0103, kMetaSetWindowOrg = 0x020B, kMetaSetWindowExt = 0x020C,
                   kMetaSetStretchBltMode = 0x0107, kMetaStretchDib = 0x0F43, kMetaEof = 0x0000;
constexpr uint16_t kMmAnisotropic = 8, kHalftone = 4;
constexpr uint32_t kStretchDibFixedWords = 14; // size, function, operation, usage and eight shorts

class Bytes {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void raw(const uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }
    void putU32At(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[at + i] = uint8_t(v >> (8 * i));
    }
    std::size_t size() const { return out_.size(); }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

double perPixel(int32_t pixels, int32_t millimetres) {
    if (pixels > 0 && millimetres > 0) return double(millimetres) / double(pixels);
    return 25.4 / kFallbackPixelsPerInch;
}

int32_t pelsPerMetre(double millimetresPerPixel) {
    return int32_t(std::lround(1000.0 / millimetresPerPixel));
}

bool usable(const DibView& p) {
    if (p.width <= 0 || p.height <= 0 || !p.bits) return false;
    const std::size_t stride = dibStride(p.width);
    return std::size_t(p.height) <= p.size / stride;
}

void bitmapHeader(Bytes& b, const DibView& p, const Display& d, uint32_t imageSize) {
    b.u32(kBitmapHeaderSize);
    b.i32(p.width);
    b.i32(p.height); // positive: bottom-up
    b.u16(1);        // planes
    b.u16(24);       // bits per pixel
    b.u32(0);        // BI_RGB
    b.u32(imageSize);
    b.i32(pelsPerMetre(millimetresPerPixelX(d)));
    b.i32(pelsPerMetre(millimetresPerPixelY(d)));
    b.u32(0); // colours used
    b.u32(0); // important colours
}

} // namespace

std::size_t dibStride(int32_t width) {
    return width <= 0 ? 0 : (std::size_t(width) * 3 + 3) & ~std::size_t(3);
}

double millimetresPerPixelX(const Display& d) {
    return perPixel(d.pixelsX, d.millimetresX);
}

double millimetresPerPixelY(const Display& d) {
    return perPixel(d.pixelsY, d.millimetresY);
}

Frame frameOf(int32_t width, int32_t height, const Display& d) {
    const auto side = [](int32_t pixels, double perPixel) {
        const double v = std::trunc(double(pixels) * perPixel * 100.0 - 1.0);
        return int32_t(std::clamp(v, 0.0, double(std::numeric_limits<int32_t>::max())));
    };
    return Frame{side(width, millimetresPerPixelX(d)), side(height, millimetresPerPixelY(d))};
}

std::vector<uint8_t> enhancedMetafile(const DibView& p, const Display& display,
                                      std::u16string_view description) {
    if (!usable(p)) return {};
    const std::size_t imageBytes = dibStride(p.width) * std::size_t(p.height);
    // Every record must stay below 4 GiB.
    if (imageBytes > std::numeric_limits<uint32_t>::max() - 4096 - 2 * description.size()) return {};
    const uint32_t image = uint32_t(imageBytes);
    // The description ends with two nulls (the application's name, then an
    // empty picture name), padded to a multiple of 4 bytes.
    const uint32_t descriptionUnits = uint32_t(description.size()) + 2;
    const uint32_t descriptionBytes = (descriptionUnits * 2 + 3) & ~3u;
    const uint32_t headerSize = kEmfHeaderSize + descriptionBytes;
    const uint32_t stretchSize = kStretchDiBitsFixed + kBitmapHeaderSize + image;
    const uint32_t total = headerSize + stretchSize + kEmrEofSize;

    // The reference device: the display as it was, its sizes known.
    const double mmX = millimetresPerPixelX(display), mmY = millimetresPerPixelY(display);
    const int32_t devX = display.pixelsX > 0 ? display.pixelsX : p.width;
    const int32_t devY = display.pixelsY > 0 ? display.pixelsY : p.height;
    const int32_t mmDevX = std::max<int32_t>(1, int32_t(std::lround(devX * mmX)));
    const int32_t mmDevY = std::max<int32_t>(1, int32_t(std::lround(devY * mmY)));
    const Frame frame = frameOf(p.width, p.height, display);

    Bytes b;
    b.u32(kEmrHeader);
    b.u32(headerSize);
    b.i32(0); // bounds, inclusive, in device pixels
    b.i32(0);
    b.i32(p.width - 1);
    b.i32(p.height - 1);
    b.i32(0); // frame, inclusive, in 0.01 mm
    b.i32(0);
    b.i32(frame.right);
    b.i32(frame.bottom);
    b.u32(kEmfSignature);
    b.u32(kEmfVersion);
    b.u32(total);
    b.u32(3); // records
    b.u16(1); // handles: the reserved index 0 only
    b.u16(0);
    b.u32(descriptionUnits);
    b.u32(kEmfHeaderSize); // the description follows the header
    b.u32(0);              // palette entries
    b.i32(devX);
    b.i32(devY);
    b.i32(mmDevX);
    b.i32(mmDevY);
    b.u32(0); // pixel format: none
    b.u32(0);
    b.u32(0); // not OpenGL
    b.i32(mmDevX * 1000);
    b.i32(mmDevY * 1000);
    for (char16_t c : description)
        b.u16(uint16_t(c));
    while (b.size() < headerSize)
        b.u8(0);

    b.u32(kEmrStretchDiBits);
    b.u32(stretchSize);
    b.i32(0); // bounds
    b.i32(0);
    b.i32(p.width - 1);
    b.i32(p.height - 1);
    b.i32(0); // destination
    b.i32(0);
    b.i32(0); // source rectangle
    b.i32(0);
    b.i32(p.width);
    b.i32(p.height);
    b.u32(kStretchDiBitsFixed);
    b.u32(kBitmapHeaderSize);
    b.u32(kStretchDiBitsFixed + kBitmapHeaderSize);
    b.u32(image);
    b.u32(kDibRgbColours);
    b.u32(kSrcCopy);
    b.i32(p.width); // destination size
    b.i32(p.height);
    bitmapHeader(b, p, display, image);
    b.raw(p.bits, image);

    b.u32(kEmrEof);
    b.u32(kEmrEofSize);
    b.u32(0);  // palette entries
    b.u32(16); // where they would be
    b.u32(kEmrEofSize);
    return b.take();
}

std::vector<uint8_t> windowsMetafile(const DibView& p, const Display& display) {
    if (!usable(p)) return {};
    constexpr int32_t kMaxSide = std::numeric_limits<int16_t>::max();
    if (p.width > kMaxSide || p.height > kMaxSide) return {};
    const std::size_t imageBytes = dibStride(p.width) * std::size_t(p.height);
    if (imageBytes > std::numeric_limits<uint32_t>::max() - 4096) return {};
    const uint32_t image = uint32_t(imageBytes); // even: rows are whole words
    const int16_t w = int16_t(p.width), h = int16_t(p.height);
    const uint16_t inch =
        uint16_t(std::clamp<long>(std::lround(25.4 / millimetresPerPixelX(display)), 1, 0xFFFF));

    Bytes b;
    // The placeable header: key, no handle, bounding box, units per inch,
    // reserved, then the XOR of the ten words before the checksum.
    b.u32(kPlaceableKey);
    b.u16(0);
    b.i16(0);
    b.i16(0);
    b.i16(w);
    b.i16(h);
    b.u16(inch);
    b.u32(0);
    {
        const std::vector<uint8_t> head = b.take();
        uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            sum ^= uint16_t(head[i] | head[i + 1] << 8);
        b.raw(head.data(), head.size());
        b.u16(sum);
    }

    const uint32_t stretchWords = kStretchDibFixedWords + (kBitmapHeaderSize + image) / 2;
    const uint32_t recordWords = 4 + 5 + 5 + 5 + stretchWords + 3;
    const uint32_t totalWords = 9 + recordWords;
    b.u16(1);      // in memory
    b.u16(9);      // header words
    b.u16(0x0300); // version
    b.u32(totalWords);
    b.u16(0); // objects
    b.u32(stretchWords);
    b.u16(0);

    b.u32(4);
    b.u16(kMetaSetMapMode);
    b.u16(kMmAnisotropic);
    // The parameters of a record stand in reverse order: y before x.
    b.u32(5);
    b.u16(kMetaSetWindowOrg);
    b.i16(0);
    b.i16(0);
    b.u32(5);
    b.u16(kMetaSetWindowExt);
    b.i16(h);
    b.i16(w);
    b.u32(5);
    b.u16(kMetaSetStretchBltMode);
    b.u16(kHalftone);
    b.u16(0);

    b.u32(stretchWords);
    b.u16(kMetaStretchDib);
    b.u32(kSrcCopy);
    b.u16(uint16_t(kDibRgbColours));
    b.i16(h); // source height, width, y, x
    b.i16(w);
    b.i16(0);
    b.i16(0);
    b.i16(h); // destination height, width, y, x
    b.i16(w);
    b.i16(0);
    b.i16(0);
    bitmapHeader(b, p, display, image);
    b.raw(p.bits, image);

    b.u32(3);
    b.u16(kMetaEof);
    return b.take();
}

} // namespace varnik::metafile
