// The data set's defaults and its display-settings line.
#include <gtest/gtest.h>

#include "document/DocArrayStructure.h"
#include "fixture.h"

namespace {

// A new record starts with its grid settings allocated, and the three signal descriptions share
// one set of defaults: factors of 1, offsets of 0, format "f2" and no header line.
TEST(DocArrayStructure, DefaultsOfTheRecordAndItsSlots) {
    const DocArrayStructure d;
    EXPECT_EQ(d.xKind, 1);
    EXPECT_EQ(d.ClrFon, 0xFFFFFF);
    EXPECT_EQ(d.ClrGrd, 0xC0C0C0);
    EXPECT_EQ(d.ind, 0);
    EXPECT_EQ(d.dataReady, 0);
    ASSERT_NE(d.graphSettings, nullptr);
    EXPECT_EQ(d.graphSettings->sizeofgrid, kBelvarBlockSize);
    for (const SignalDescription* s : {&d.fileSignal, &d.initialRequest, &d.currentRequest}) {
        EXPECT_EQ(s->format, "f2");
        EXPECT_EQ(s->frequency, 1);
        EXPECT_EQ(s->scale, 1);
        EXPECT_EQ(s->gain, 1);
        EXPECT_EQ(s->maxLevel, 1);
        EXPECT_EQ(s->sensitivity, 1);
        EXPECT_EQ(s->amplifierGain, 1);
        EXPECT_EQ(s->lsbWeight, 0);
        EXPECT_EQ(s->dcOffset, 0);
        EXPECT_TRUE(s->headerLine.empty());
    }
}

struct SettingsCase {
    const char* name;
    const char* line;
    int32_t ind; // before the line
    std::vector<int32_t> colors, widths;
    // The defaults equal those of a new record, so a row names only what its line changes. An
    // indAfter of -2 means that ind is not compared.
    int32_t xKind = 1, clrFon = 0xFFFFFF, indAfter = -2;
    uint8_t plotterBefore = 0, plotterAfter = 0;
    float mathLx = 0;
};

// Colours and widths go to the curve chosen by ind, and the lists grow with zeros up to it: "#ind
// 3#ClrGrf 255" gives 0, 0, 0, 255. While ind is -1 they are dropped. In "#MathLX 4#ClrFon x" the
// second value has no number, so ClrFon receives the 4 read before it. Plotter can set the flag,
// storing 1 for a 2, but a 0 does not clear it.
const SettingsCase kSettings[] = {
    {"ind_colour_width", "#ind 3#ClrGrf 255#LineWidth 2\n", -1, {0, 0, 0, 255}, {0, 0, 0, 2}},
    {"ind_250_is_curve_0", "#ind 250#ClrGrf 7\n", -1, {7}, {}, 1, 0xFFFFFF, 0},
    {"ind_negative_is_curve_0", "#ind -4\n", 5, {}, {}, 1, 0xFFFFFF, 0},
    {"no_curve_chosen_ignores_colours", "#ClrGrf 255#LineWidth 3\n", -1, {}, {}},
    {"x_axis_type_0", "#XAxisType 0\n", -1, {}, {}, 0},
    {"keys_without_case", "#clrfon 255\n", -1, {}, {}, 1, 255},
    {"plotter_0_keeps_the_flag", "#Plotter 0\n", -1, {}, {}, 1, 0xFFFFFF, -2, 1, 1},
    {"plotter_set", "#Plotter 2\n", -1, {}, {}, 1, 0xFFFFFF, -2, 0, 1},
    {"unknown_keys_ignored", "#Other 5#MathLX 2.5\n", -1, {}, {}, 1, 0xFFFFFF, -2, 0, 0, 2.5f},
    {"a_value_without_a_number_keeps_the_previous", "#MathLX 4#ClrFon x\n", -1, {}, {}, 1, 4, -2, 0, 0, 4},
    // The end of the text ends its value as a line end does.
    {"last_line_without_line_end", "#ind 1#ClrFon 255", -1, {}, {}, 1, 255},
    {"empty_line", "", -1, {}, {}},
};

class DisplaySettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DisplaySettings, Line) {
    const SettingsCase& c = GetParam();
    DocArrayStructure d;
    d.ind = c.ind;
    d.plotter = c.plotterBefore;
    // The return value is 0 for unknown keys and the empty line too, so it does not tell whether
    // anything was applied.
    EXPECT_EQ(d.ParseDisplaySettings(c.line), 0);
    EXPECT_EQ(d.curveColors, c.colors);
    EXPECT_EQ(d.curveWidths, c.widths);
    EXPECT_EQ(d.xKind, c.xKind);
    EXPECT_EQ(d.ClrFon, c.clrFon);
    EXPECT_EQ(d.plotter, c.plotterAfter);
    EXPECT_EQ(d.MathLX, c.mathLx);
    if (c.indAfter != -2) {
        EXPECT_EQ(d.ind, c.indAfter);
    }
}

// The row's name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, DisplaySettings, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings line that ends the file without a line end keeps its last digit
// (the line is read whole, so the value used to lose it).
TEST(DisplaySettings, LastLineOfAFileWithoutLineEnd) {
    // Run with both kinds of line end, since the lines before the last are split at them. A lost
    // final digit would show as 25 instead of 255.
    for (const bool crlf : {false, true}) {
        lorvane_test::TempDir dir;
        const std::string path =
            dir.write("s.dtu", lorvane_test::lineEnds("Title\nx\ty\ns\tV\n#ClrFon 255", crlf));
        const lorvane_test::Loaded l(path);
        EXPECT_EQ(l.d().ClrFon, 255) << crlf;
    }
}

} // namespace
