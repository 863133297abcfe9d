// The metafile writers: the frame and the physical size from the display,
// every header field and record of both files at the offsets their layouts
// give, padded rows, and the pictures each format refuses.
#include "metafile/Metafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnik::metafile;

namespace {

// Assembles the value from little-endian bytes whatever the host's own order. Access through at()
// throws when the file is too short, so a wrong size fails the test instead of reading past the
// end.
uint32_t u32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
int32_t i32(const std::vector<uint8_t>& b, std::size_t at) {
    return int32_t(u32(b, at));
}
uint16_t u16(const std::vector<uint8_t>& b, std::size_t at) {
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

// A picture whose rows need padding (5 pixels: 15 bytes, 16 with padding),
// each byte its own value so a shifted copy shows.
struct Picture {
    static constexpr int32_t kW = 5, kH = 3;
    std::vector<uint8_t> bits;
    // The factor 7 shares no divisor with 256, so the 48 bytes stay distinct even where the value
    // wraps. The padding bytes are filled as well, which makes their copying visible to the tests.
    Picture() : bits(dibStride(kW) * kH) {
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = uint8_t(i * 7 + 1);
    }
    // The view only points into this picture's bytes, so the picture must outlive it.
    DibView view() const { return DibView{kW, kH, bits.data(), bits.size()}; }
};

// The two axes differ slightly, 361 / 1280 against 289 / 1024 mm per pixel, so frame and device
// fields taken from the wrong axis would show.
const Display kScreen{1280, 1024, 361, 289};
// All sizes are zero, which makes the writers fall back to 25.4 / 96 mm per pixel.
const Display kUnknown{};

} // namespace

// Widths 4 and 100 already end on a multiple of 4 bytes and gain no padding, while 101 takes 303
// bytes and is rounded up to 304. Widths of zero or less give 0.
TEST(Metafile, RowsArePaddedToWholeWords) {
    struct Case {
        int32_t width;
        std::size_t stride;
    } const cases[] = {{0, 0}, {-3, 0}, {1, 4}, {4, 12}, {5, 16}, {100, 300}, {101, 304}};
    for (const Case& c : cases)
        EXPECT_EQ(dibStride(c.width), c.stride) << c.width;
}

// The product is truncated after one is taken off: 300 x 289 / 1024 = 84.668 mm becomes 8466.8 -
// 1, hence 8465. One pixel at 96 per inch is 26.46 - 1, hence 25. An empty side would come to -1
// and is held at 0.
TEST(Metafile, FrameFromTheDisplaysMillimetresPerPixel) {
    struct Case {
        const char* what;
        int32_t width, height;
        Display display;
        Frame frame;
    } const cases[] = {
        // 400 x 361 / 1280 = 112.8125 mm: 11281.25 - 1, truncated.
        {"a display that knows its size", 400, 300, kScreen, {11280, 8465}},
        // 96 pixels per inch: 400 px = 105.833 mm.
        {"a display that does not", 400, 300, kUnknown, {10582, 7936}},
        {"pixels known, millimetres not", 400, 300, Display{1280, 1024, 0, 0}, {10582, 7936}},
        {"one pixel", 1, 1, kUnknown, {25, 25}},
        {"nothing", 0, 0, kUnknown, {0, 0}},
    };
    for (const Case& c : cases) {
        const Frame f = frameOf(c.width, c.height, c.display);
        EXPECT_EQ(f.right, c.frame.right) << c.what;
        EXPECT_EQ(f.bottom, c.frame.bottom) << c.what;
    }
    EXPECT_DOUBLE_EQ(millimetresPerPixelX(kUnknown), 25.4 / 96);
    EXPECT_DOUBLE_EQ(millimetresPerPixelY(kScreen), 289.0 / 1024);
}

TEST(Metafile, EnhancedMetafileHeaderPictureAndEnd) {
    const Picture pic;
    const std::vector<uint8_t> f = enhancedMetafile(pic.view(), kScreen, u"BELVAR");
    // Stops here when nothing was written, since every later check reads at an offset.
    ASSERT_FALSE(f.empty());
    const uint32_t image = uint32_t(pic.bits.size());
    // The header: 108 bytes, then "BELVAR" and two nulls (16 bytes).
    constexpr uint32_t kHeader = 108 + 16;
    EXPECT_EQ(u32(f, 0), 1u);
    EXPECT_EQ(u32(f, 4), kHeader);
    // Bounds are inclusive, so the last column and row are 4 and 2, not the size 5 x 3.
    const int32_t bounds[] = {0, 0, Picture::kW - 1, Picture::kH - 1};
    // The expected frame comes from the same function the writer calls, so this checks only its
    // place in the header; the frame test above covers the numbers.
    const Frame frame = frameOf(Picture::kW, Picture::kH, kScreen);
    const int32_t frameRect[] = {0, 0, frame.right, frame.bottom};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i32(f, 8 + 4 * i), bounds[i]);
        EXPECT_EQ(i32(f, 24 + 4 * i), frameRect[i]);
    }
    EXPECT_EQ(u32(f, 40), 0x464D4520u);
    EXPECT_EQ(u32(f, 44), 0x00010000u);
    // The stored total must match the real length: 124 for the header, 80 + 40 + 48 = 168 for the
    // picture and 20 for the end make 312.
    EXPECT_EQ(u32(f, 48), f.size());
    EXPECT_EQ(u32(f, 52), 3u); // records
    EXPECT_EQ(u16(f, 56), 1u); // handles
    EXPECT_EQ(u32(f, 60), 8u); // description units
    EXPECT_EQ(u32(f, 64), 108u);
    EXPECT_EQ(u32(f, 68), 0u); // palette
    // Pixels at 72 and 76, millimetres at 80 and 84. The writer multiplies the pixels by the
    // millimetres per pixel and rounds, which returns the display's own 361 and 289.
    const int32_t device[] = {1280, 1024, 361, 289};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i32(f, 72 + 4 * i), device[i]);
    EXPECT_EQ(u32(f, 88), 0u); // no pixel format, not OpenGL
    EXPECT_EQ(u32(f, 96), 0u);
    // The device size again, in micrometres: 361 mm x 1000.
    EXPECT_EQ(i32(f, 100), 361000);
    EXPECT_EQ(i32(f, 104), 289000);
    std::u16string description;
    for (uint32_t i = 0; i < 8; ++i)
        description.push_back(char16_t(u16(f, 108 + 2 * i)));
    // The explicit length of 8 keeps the two nulls in the expected string; without it the literal
    // would end at the first one.
    EXPECT_EQ(description, std::u16string(u"BELVAR\0\0", 8));

    // The picture: fixed part, bitmap header, bits.
    const std::size_t s = kHeader;
    EXPECT_EQ(u32(f, s), 81u);
    EXPECT_EQ(u32(f, s + 4), 80 + 40 + image);
    // In stored order: inclusive bounds, destination corner, source corner, source size.
    const int32_t geometry[] = {0, 0, Picture::kW - 1, Picture::kH - 1, 0, 0, 0, 0, Picture::kW, Picture::kH};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i32(f, s + 8 + 4 * i), geometry[i]) << "field " << i;
    // The bitmap header's offset and size, then the offset and size of the bits, both offsets
    // counted from the start of the record: 80 + 40 = 120.
    const uint32_t placement[] = {80, 40, 120, image, 0, 0x00CC0020};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(u32(f, s + 48 + 4 * i), placement[i]) << "field " << i;
    EXPECT_EQ(i32(f, s + 72), Picture::kW);
    EXPECT_EQ(i32(f, s + 76), Picture::kH);
    EXPECT_EQ(u32(f, s + 80), 40u);
    EXPECT_EQ(i32(f, s + 84), Picture::kW);
    EXPECT_EQ(i32(f, s + 88), Picture::kH); // bottom-up
    EXPECT_EQ(u16(f, s + 92), 1u);
    EXPECT_EQ(u16(f, s + 94), 24u);
    EXPECT_EQ(u32(f, s + 96), 0u);
    EXPECT_EQ(u32(f, s + 100), image);
    EXPECT_EQ(i32(f, s + 104), 3546); // 1000 / (361 / 1280) pixels per metre
    // The comparison covers whole rows with their padding, so a writer that dropped or cleared it
    // would fail.
    EXPECT_EQ(0, std::memcmp(f.data() + s + 120, pic.bits.data(), image));

    const std::size_t e = s + 120 + image;
    ASSERT_EQ(f.size(), e + 20);
    // The last field repeats the record's size of 20, and 16 is the offset where palette entries
    // would stand.
    const uint32_t end[] = {14, 20, 0, 16, 20};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(u32(f, e + 4 * i), end[i]);
}

TEST(Metafile, DescriptionIsPaddedToWholeWords) {
    const Picture pic;
    // Three units and two nulls: 10 bytes, padded to 12.
    const std::vector<uint8_t> f = enhancedMetafile(pic.view(), kUnknown, u"ABC");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(u32(f, 4), 108u + 12);
    EXPECT_EQ(u32(f, 60), 5u);
    // The picture record must begin right after the padded description, at byte 120.
    EXPECT_EQ(u32(f, 108 + 12), 81u);
    // An unknown display: the picture is its own reference device at 96 dpi.
    EXPECT_EQ(i32(f, 72), Picture::kW);
    EXPECT_EQ(i32(f, 76), Picture::kH);
}

TEST(Metafile, WindowsMetafilePlaceableHeaderMappingAndPicture) {
    const Picture pic;
    const std::vector<uint8_t> f = windowsMetafile(pic.view(), kUnknown);
    ASSERT_FALSE(f.empty());
    const uint32_t image = uint32_t(pic.bits.size());
    // The placeable header and its checksum.
    EXPECT_EQ(u32(f, 0), 0x9AC6CDD7u);
    // The box starts at byte 6, behind the four-byte key and the two-byte handle.
    const int16_t box[] = {0, 0, Picture::kW, Picture::kH};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int16_t(u16(f, 6 + 2 * i)), box[i]);
    EXPECT_EQ(u16(f, 14), 96u); // units per inch: the pixels of the fallback display
    uint16_t sum = 0;
    // The checksum is the XOR of the ten 16-bit words in bytes 0 to 19, and is itself stored at
    // byte 20.
    for (int i = 0; i < 10; ++i)
        sum ^= u16(f, 2 * i);
    EXPECT_EQ(u16(f, 20), sum);

    // The metafile header: sizes in 16-bit words.
    const std::size_t h = 22;
    // 14 + (40 + 48) / 2 = 58 words for this picture.
    const uint32_t stretchWords = 14 + (40 + image) / 2;
    EXPECT_EQ(u16(f, h), 1u);
    EXPECT_EQ(u16(f, h + 2), 9u);
    EXPECT_EQ(u16(f, h + 4), 0x0300u);
    // The stored size leaves out the 22 bytes of the placeable header: 9 header words and 80
    // record words are 89, or 178 bytes of a 200-byte file.
    EXPECT_EQ(std::size_t(u32(f, h + 6)) * 2, f.size() - 22);
    EXPECT_EQ(u16(f, h + 10), 0u);
    EXPECT_EQ(u32(f, h + 12), stretchWords); // the largest record
    // Records: (words, function, parameters in the order they are stored).
    struct Record {
        uint32_t words;
        uint16_t function;
        std::vector<uint16_t> params;
    } const records[] = {
        {4, 0x0103, {8}},                        // anisotropic
        {5, 0x020B, {0, 0}},                     // window origin
        {5, 0x020C, {Picture::kH, Picture::kW}}, // window extent: y, x
        {5, 0x0107, {4, 0}},                     // halftone
    };
    // The records begin behind the 18 bytes of the metafile header.
    std::size_t at = h + 18;
    for (const Record& r : records) {
        EXPECT_EQ(u32(f, at), r.words) << std::hex << r.function;
        EXPECT_EQ(u16(f, at + 4), r.function);
        for (std::size_t i = 0; i < r.params.size(); ++i)
            EXPECT_EQ(u16(f, at + 6 + 2 * i), r.params[i]) << std::hex << r.function << " param " << i;
        // Sizes count 16-bit words, so each step doubles them; the position carries on to the
        // picture and end records below.
        at += r.words * 2;
    }
    EXPECT_EQ(u32(f, at), stretchWords);
    EXPECT_EQ(u16(f, at + 4), 0x0F43u);
    EXPECT_EQ(u32(f, at + 6), 0x00CC0020u);
    EXPECT_EQ(u16(f, at + 10), 0u);
    const uint16_t placement[] = {Picture::kH, Picture::kW, 0, 0, Picture::kH, Picture::kW, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(u16(f, at + 12 + 2 * i), placement[i]) << "param " << i;
    // The bitmap header follows the 14 fixed words, at byte 28, and the bits follow its 40 bytes,
    // at byte 68.
    EXPECT_EQ(u32(f, at + 28), 40u);
    EXPECT_EQ(i32(f, at + 32), Picture::kW);
    EXPECT_EQ(i32(f, at + 36), Picture::kH);
    EXPECT_EQ(u16(f, at + 42), 24u);
    // 1000 / (25.4 / 96) = 3779.5, rounded to 3780.
    EXPECT_EQ(i32(f, at + 52), 3780); // 96 pixels per inch in pixels per metre
    EXPECT_EQ(0, std::memcmp(f.data() + at + 68, pic.bits.data(), image));
    at += stretchWords * 2;
    ASSERT_EQ(f.size(), at + 6);
    EXPECT_EQ(u32(f, at), 3u);
    EXPECT_EQ(u16(f, at + 4), 0u);
}

TEST(Metafile, PicturesEachFormatRefuses) {
    const Picture pic;
    // One buffer serves both wide cases, because 32,767 pixels pad to the same 98,304 bytes that
    // 32,768 need.
    std::vector<uint8_t> wide(dibStride(32768), 0);
    struct Case {
        const char* what;
        DibView picture;
        bool emf, wmf; // written
    } const cases[] = {
        {"no width", DibView{0, 3, pic.bits.data(), pic.bits.size()}, false, false},
        {"negative height", DibView{5, -3, pic.bits.data(), pic.bits.size()}, false, false},
        {"no bits", DibView{5, 3, nullptr, 48}, false, false},
        {"a row short", DibView{5, 3, pic.bits.data(), pic.bits.size() - 1}, false, false},
        {"wider than a WMF holds", DibView{32768, 1, wide.data(), wide.size()}, true, false},
        {"the widest WMF", DibView{32767, 1, wide.data(), wide.size()}, true, true},
    };
    // A refused picture comes back as an empty vector. The one short by a single byte has 47 / 16
    // = 2 whole rows where 3 are needed, so both writers turn it down.
    for (const Case& c : cases) {
        EXPECT_EQ(!enhancedMetafile(c.picture, kScreen, u"BELVAR").empty(), c.emf) << c.what;
        EXPECT_EQ(!windowsMetafile(c.picture, kScreen).empty(), c.wmf) << c.what;
    }
}
