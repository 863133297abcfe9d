// The FreeType text faces measured without a display: line heights and
// widths, the raised and lowered signs, line splitting, and the texts of
// the failures.
#include "belvar_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Face : ::testing::Test {
    FreeTypeFont font;
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kFace)) << "needs fonts-dejavu-core";
        font.Create(kFace, 20, BelvarGlyphRanges());
    }
    FreeTypeFont::GlyphMetric m(char16_t c) const { return font.metrics.at(c); }
};

} // namespace

TEST(GlyphRanges, FourHundredElevenGlyphs) {
    int32_t n = 0;
    for (const GlyphRange& r : BelvarGlyphRanges())
        n += int32_t(r.end - r.first);
    EXPECT_EQ(n, 411);
}

TEST(SplitLines, EmptyPiecesDropped) {
    const struct {
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", {u""}}, {u"one", {u"one"}}, {u"a\nb", {u"a", u"b"}}, {u"a\n\nb\n", {u"a", u"b"}}, {u"\n", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> lines{u"left over"};
        SplitLines(c.text, lines);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(Face, MeasuresLinesAndSigns) {
    EXPECT_EQ(font.charSize, 20u);
    EXPECT_EQ(font.glyphCount, 411);
    EXPECT_EQ(font.metrics.size(), 411u);
    EXPECT_EQ(font.Measure(u""), (TextExtent{0, 0}));
    const auto a = m(u'A'), b = m(u'B');
    EXPECT_EQ(font.Measure(u"AB"), (TextExtent{a.advance + b.advance, std::max(a.height, b.height)}));
    // Two lines: both heights and half of what the spacing leaves of the
    // second; an empty line between them changes nothing.
    const float spacing = font.LineSpacing();
    EXPECT_FLOAT_EQ(spacing, 20 / 0.63f);
    const auto g = m(u'g');
    const TextExtent two = font.Measure(u"A\ng");
    EXPECT_EQ(two.width, std::max(a.advance, g.advance));
    EXPECT_EQ(two.height, a.height + g.height + int32_t((spacing - float(g.height)) * 0.5f));
    EXPECT_EQ(font.Measure(u"A\n\ng"), two);
    // Three lines: the middle line adds the whole of what the spacing leaves.
    EXPECT_EQ(font.Measure(u"A\nA\nA").height, 3 * a.height + int32_t(spacing - float(a.height)) +
                                                   int32_t((spacing - float(a.height)) * 0.5f));
    // A subscript two: half its own bitmap height plus a capital's.
    FreeTypeFont plain;
    plain.Create(kFace, 20, {{0x2082, 0x2083}});
    EXPECT_EQ(m(0x2082).height, plain.metrics.at(0x2082).height / 2 + a.height);
    // A code outside the ranges still counts its advance.
    EXPECT_GT(font.Measure(u"\u0416\u2603").width, 0);
}

TEST(FaceFailures, TheirTexts) {
    FreeTypeFont font;
    try {
        font.Create("/nonexistent/face.ttf", 12, BelvarGlyphRanges());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FT_New_Face failed (there is probably a problem with your font file)");
    }
    // A file that is not a face.
    const std::filesystem::path junk = std::filesystem::temp_directory_path() / "belvar_not_a_face.ttf";
    std::ofstream(junk) << "not a font";
    EXPECT_THROW(font.Create(junk.string(), 12, BelvarGlyphRanges()), std::runtime_error);
    std::filesystem::remove(junk);
    // A font never created measures nothing and prints nothing.
    EXPECT_EQ(font.charSize, 0u);
    EXPECT_EQ(font.Measure(u"AB"), (TextExtent{0, 0}));
    font.Print(0, 0, 0, u"AB");
}
