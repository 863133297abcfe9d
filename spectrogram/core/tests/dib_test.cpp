// The background picture's reader over the seed files of its fuzz target
// (made with ImageMagick and patched by hand): each layout read to RGB rows
// from the bottom up, and each bad file refused with its message.
#include "cindral/DibImage.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Rgb = std::array<int, 3>;

// Reads a seed whole and in binary, since newline translation would change picture bytes. The
// return type rules out an ASSERT here, so a file that won't open is reported by EXPECT_TRUE and
// yields an empty vector. That report matters for the loop over cut lengths, which would run zero
// times on an empty file.
std::vector<uint8_t> seed(const char* name) {
    const auto path = std::filesystem::path(CINDRAL_DIB_SEEDS) / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assumes packed rows of three values per pixel, with no padding between rows. For a 4 x 2 image,
// x 3 in row 1 gives (1 * 4 + 3) * 3 = 21, the last triple of 24 values. There is no bounds check,
// so callers must keep x and the row inside the image.
Rgb at(const cindral::RgbImage& img, int x, int rowFromBottom) {
    const std::size_t i = (std::size_t(rowFromBottom) * std::size_t(img.width) + std::size_t(x)) * 3;
    return {img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]};
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

TEST(DibImage, EveryLayoutIsReadIntoBottomUpRgbRows) {
    const struct {
        const char* file;
        int width, height;
        std::vector<std::pair<std::array<int, 2>, Rgb>> pixels; // (x, row from the bottom)
    } cases[] = {
        {"rgb24.bmp", 4, 2, {{{0, 0}, kRed}, {{0, 1}, kBlue}, {{3, 1}, kRed}}},
        {"bare_dib.bmp", 4, 2, {{{0, 0}, kRed}, {{0, 1}, kBlue}}},
        {"topdown.bmp", 4, 2, {{{0, 0}, kBlue}, {{0, 1}, kRed}}},
        {"core.bmp", 4, 2, {{{0, 0}, kRed}, {{0, 1}, kBlue}}},
        {"bits1.bmp", 5, 3, {{{1, 1}, kBlack}, {{0, 1}, kWhite}, {{4, 2}, kWhite}}},
        {"rgb16.bmp", 2, 1, {{{0, 0}, kRed}, {{1, 0}, kGreen}}},
        {"fields565.bmp", 2, 1, {{{0, 0}, kRed}, {{1, 0}, kGreen}}},
        {"rgb32.bmp", 2, 1, {{{0, 0}, kRed}, {{1, 0}, kBlue}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = seed(c.file);
        cindral::RgbImage img;
        // Fatal on failure, because at() would otherwise index into an image that was not filled.
        ASSERT_EQ(cindral::ReadDibImage(bytes.data(), bytes.size(), img), cindral::DibStatus::Ok);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        for (const auto& [xy, rgb] : c.pixels)
            EXPECT_EQ(at(img, xy[0], xy[1]), rgb) << xy[0] << "," << xy[1];
    }
    // Palettes of 16 and 256 colours: a gradient from red to blue.
    for (const char* file : {"palette4.bmp", "palette8.bmp"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = seed(file);
        cindral::RgbImage img;
        ASSERT_EQ(cindral::ReadDibImage(bytes.data(), bytes.size(), img), cindral::DibStatus::Ok);
        // The ends of a gradient need not be pure colours, so a strong red at the left of the
        // bottom row and a strong blue at its right are enough.
        EXPECT_GT(at(img, 0, 0)[0], 200);
        EXPECT_GT(at(img, img.width - 1, 0)[2], 200);
    }
}

TEST(DibImage, BadFilesAreRefusedWithTheirMessages) {
    const struct {
        const char* file;
        cindral::DibStatus status;
        const char* text;
    } cases[] = {
        {"header64.bmp", cindral::DibStatus::UnknownFormat, "Unknown DIB file format."},
        {"truncated.bmp", cindral::DibStatus::ConversionError, "Image file conversion error."},
        {"huge.bmp", cindral::DibStatus::OutOfMemory, "Out of memory."},
        {"rle8.bmp", cindral::DibStatus::ConversionError, "Image file conversion error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = seed(c.file);
        cindral::RgbImage img;
        EXPECT_EQ(cindral::ReadDibImage(bytes.data(), bytes.size(), img), c.status);
        EXPECT_STREQ(cindral::DibStatusText(c.status), c.text);
        // A refusal must leave no pixels behind, even where the header was readable.
        EXPECT_TRUE(img.rgb.empty());
    }
    // Every cut of a good file is refused, never read past its end.
    const std::vector<uint8_t> good = seed("palette8.bmp");
    // Starts at zero bytes and stops one short of the full length, which the test above reads with
    // status Ok.
    for (std::size_t n = 0; n < good.size(); ++n) {
        cindral::RgbImage img;
        EXPECT_NE(cindral::ReadDibImage(good.data(), n, img), cindral::DibStatus::Ok) << n;
    }
}

} // namespace
