// The spectrogram's settings XML: layout, defaults, exact numbers, comments
// and text limits, also under a locale with a decimal comma.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "cindral/SpectrogramXml.h"

namespace {

// Indent and encoding are fixed here because the tests search the text literally.
std::string textOf(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// The parse result is left alone on purpose of the tests: text that does not parse leaves a
// document without a Config root, and the loader itself has to answer with -2.
int32_t loadText(const std::string& text, SpectrogramSettings& s, std::vector<std::u16string>& comments) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    return LoadSpectrogramSettingsXml(doc, &s, comments);
}

// Values that a careless writer would lose: 0.1 and 1/3 need all their digits, -0.0f its sign,
// 0xFFFFFFFF an unsigned type, and the caption UTF-8. The record is initialised first because the
// tests compare it byte by byte.
SpectrogramSettings sample() {
    SpectrogramSettings s;
    InitConstructedSpectrogramSettings(&s);
    s.size = 4000;
    s.number = 250;
    s.ind = -3;
    s.delta_t = 0.1f;
    s.mathly = 0.1;
    s.mathdy = 45000.123456789;
    s.math_min_x = 1.0f / 3;
    s.color_width = -0.0f;
    s.fon_color = 0xF0F0F0;
    s.legend_color = 0xFFFFFFFF;
    s.alt_coords = 1;
    s.py = 77;
    const char16_t caption[] = u"Спектр";
    // sizeof counts the terminating zero, so the caption ends where it should.
    std::memcpy(s.caption, caption, sizeof caption);
    return s;
}

} // namespace

// Each test runs once per locale, because number formatting and parsing in the C library follow
// the decimal sign of the process locale.
class SpectrogramXml : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The returned string may be overwritten by the next setlocale, so it is copied. It is
        // saved before the skip because TearDown runs for a skipped test too.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << GetParam() << " is not installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }
    std::string previous_;
};

TEST_P(SpectrogramXml, EmptyConfigGivesTheDefaults) {
    SpectrogramSettings s, want;
    // Filled with a pattern so that a field the loader forgets to set differs from the default.
    std::memset(&s, 0x5A, sizeof s);
    SetDefaultSpectrogramSettings(&want);
    std::vector<std::u16string> comments{u"stale"};
    EXPECT_EQ(loadText("<Config/>", s, comments), 0);
    EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
    EXPECT_TRUE(comments.empty());
    // A wrong or absent root gives -2 and must leave the record as it was, which the second memcmp
    // checks.
    EXPECT_EQ(loadText("<Other/>", s, comments), -2);
    EXPECT_EQ(loadText("", s, comments), -2);
    EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
}

TEST_P(SpectrogramXml, LayoutInItsOrder) {
    const SpectrogramSettings s = sample();
    pugi::xml_document doc;
    BuildSpectrogramSettingsXml(doc, s, nullptr, 0);
    const std::string text = textOf(doc);
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\"?>\n<Config version=\"1\">\n\t<size>4000</size>\n\t<ind>-3</ind>\n",
                   0),
        0u)
        << text;
    const char* order[] = {"<step>",
                           "<update>",
                           "<font_size>",
                           "<number>",
                           "<black>",
                           "<number_of_strings_in_hat>",
                           "<show_scale_prop_page>",
                           "<GridSize ",
                           "<GridMathData ",
                           "<GridText ",
                           "<AxisInfo ",
                           "<CursorParams ",
                           "<Colors ",
                           "<CommentsNode"};
    // Each search starts where the previous piece was found, so a piece that exists but stands too
    // early fails. Elements not listed may stand in between.
    std::size_t at = 0;
    for (const char* piece : order) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
    EXPECT_NE(
        text.find("<GridSize left_x=\"30\" top_y=\"0\" bottom_y=\"0\" width_x=\"300\" height_y=\"0\" />"),
        std::string::npos);
    EXPECT_EQ(text.find("right_x"), std::string::npos);
    // Nine significant digits bring any float back exactly and seventeen any double, hence the
    // long forms of 0.1 here and in mathly.
    EXPECT_NE(text.find("delta_t=\"0.100000001\""), std::string::npos); // a float, 9 digits
    EXPECT_NE(text.find("mathly=\"0.10000000000000001\""), std::string::npos);
    EXPECT_NE(text.find("color_width=\"-0\""), std::string::npos);
    EXPECT_NE(text.find("legend_color=\"4294967295\""), std::string::npos);
    EXPECT_NE(text.find("caption=\"Спектр\""), std::string::npos);
    // The sample has no comma in its text, so one in the output could only be a decimal comma from
    // the locale.
    EXPECT_EQ(text.find(','), std::string::npos);
}

TEST_P(SpectrogramXml, RoundTripsBitForBit) {
    const SpectrogramSettings s = sample();
    const std::u16string comments[] = {u"первый", u"", u"третий"};
    pugi::xml_document doc;
    BuildSpectrogramSettingsXml(doc, s, comments, 3);
    const std::string text = textOf(doc);
    // An empty comment is still written, or the third would come back as the second. The tags
    // count from 1.
    EXPECT_NE(text.find("<Comment_2></Comment_2>"), std::string::npos) << text;
    SpectrogramSettings back;
    std::vector<std::u16string> read;
    ASSERT_EQ(loadText(text, back, read), 0);
    // memcmp also tells -0 from 0, which a comparison of the float fields would not.
    EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], u"первый");
    EXPECT_EQ(read[1], u"");
    EXPECT_EQ(read[2], u"третий");
}

TEST_P(SpectrogramXml, ReaderTakesWhatTheFileSays) {
    const std::string longText(300, 'w');
    const std::string text = "<Config><size>12abc</size><number> 99999999999</number>"
                             "<GridText m_sfrm2=\"" +
                             longText +
                             "\" />"
                             "<GridMathData delta_t=\"  2.5e-3\" mathdy=\"inf\" reference=\"x\" />"
                             "<Colors grid_color=\"-1\" />"
                             "<AxisInfo type_x_axis=\"77\" />"
                             "<CommentsNode><a>one</a><b><![CDATA[two]]></b><c/></CommentsNode></Config>";
    SpectrogramSettings s;
    std::vector<std::u16string> comments;
    ASSERT_EQ(loadText(text, s, comments), 0);
    // Numbers are read from the leading digits, after any blanks, and the rest is ignored.
    EXPECT_EQ(s.size, 12);
    // 99999999999 - 23 x 4294967296 = 1215752191. An overflowing number wraps; it is neither
    // clamped nor refused.
    EXPECT_EQ(s.number, int32_t(99999999999LL & 0xFFFFFFFF)); // low 32 bits
    // 300 characters are cut to 199, and the text must still be terminated for this length to come
    // out.
    EXPECT_EQ(std::u16string(s.m_sfrm2).size(), 199u);
    EXPECT_EQ(s.delta_t, 2.5e-3f);
    EXPECT_TRUE(std::isinf(s.mathdy));
    EXPECT_EQ(s.reference, 0.0f); // text without digits reads 0
    EXPECT_EQ(s.type_x_axis, 77); // no check over the record
    // Comments are taken by position, whatever the elements are called; CDATA counts as text and
    // an empty element gives an empty comment.
    EXPECT_EQ(comments, (std::vector<std::u16string>{u"one", u"two", u""}));
}

TEST_P(SpectrogramXml, SavedFile) {
    // The locales' cases run side by side: each its own file.
    const std::string path = ::testing::TempDir() + "cindral_settings_" + std::to_string(::getpid()) + ".xml";
    const SpectrogramSettings s = sample();
    const std::u16string comments[] = {u"a"};
    const std::u16string upath(path.begin(), path.end());
    ASSERT_TRUE(SaveSpectrogramSettingsXml(upath.c_str(), &s, comments, 1));
    // The saved file is parsed afresh from the disk, so the comparison covers the file itself and
    // not only the document in memory.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    SpectrogramSettings back;
    std::vector<std::u16string> read;
    ASSERT_EQ(LoadSpectrogramSettingsXml(doc, &back, read), 0);
    EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);
    EXPECT_FALSE(SaveSpectrogramSettingsXml(nullptr, &s, nullptr, 0));
    // A folder under a regular file can never be made, not even by root.
    EXPECT_FALSE(SaveSpectrogramSettingsXml(u"/dev/null/x.xml", &s, nullptr, 0));
}

INSTANTIATE_TEST_SUITE_P(Locales, SpectrogramXml, ::testing::Values("C", "ru_RU.UTF-8"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dot and dash of the locale name have to go. The index follows the
                             // order of the values above.
                             return info.index == 0 ? std::string("C") : std::string("ru_RU");
                         });
