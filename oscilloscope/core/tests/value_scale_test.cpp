// The regulators' value scales: entry lists over ranges, lookups and the
// number and unit formatting with its carry and promotion rules.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "quillmar/value_scale.h"

namespace {

using quillmar::CValueScale;

// Three steps, three multipliers and four units give 36 entries, from 1.00 мкВ to 500 кВ, until
// SetRange narrows them. The flag reverses the order of the entries only.
CValueScale volts(bool descending = false) {
    CValueScale s;
    s.SetScale({1, 2, 5}, {1, 10, 100}, {"мкВ", "мВ", "В", "кВ"}, {1e-6f, 0.001f, 1.0f, 1000.0f}, descending);
    return s;
}

// The 2.5 step makes this list differ from the 1-2-5 one, so three-digit texts such as "2.50" and
// "25.0" occur.
CValueScale timeBase() {
    CValueScale s;
    s.SetScale({1, 2.5f, 5}, {1, 10, 100}, {"пс", "нс", "мкс", "мс", "с"},
               {1e-12f, 1e-9f, 1e-6f, 0.001f, 1.0f}, false);
    return s;
}

// The steps of volts() from 0.002 to 5, both ends included: eight in мВ, then three in В, so the
// list crosses a unit boundary.
const std::vector<std::string> kEleven = {"2.00 мВ", "5.00 мВ", "10.0 мВ", "20.0 мВ", "50.0 мВ", "100 мВ",
                                          "200 мВ",  "500 мВ",  "1.00 В",  "2.00 В",  "5.00 В"};

TEST(ValueScale, EntryListsOverRanges) {
    struct Case {
        const char* name;
        CValueScale scale;
        // Limits are in the base unit, so 0.002f selects "2.00 мВ".
        float min, max;
        std::vector<std::string> texts;
    };
    std::vector<std::string> descending(kEleven.rbegin(), kEleven.rend());
    // A maximum below the minimum still leaves the entry at the minimum, and a minimum above the
    // top entry leaves that top entry. A gap such as 0.003 to 0.004, between 2 and 5 мВ, leaves
    // the list empty.
    const std::vector<Case> cases = {
        {"volts 2 mV .. 5 V", volts(), 0.002f, 5.0f, kEleven},
        {"volts descending", volts(true), 0.002f, 5.0f, descending},
        {"inside one unit", volts(), 0.002f, 0.05f, {"2.00 мВ", "5.00 мВ", "10.0 мВ", "20.0 мВ", "50.0 мВ"}},
        {"max below min", volts(), 0.02f, 0.01f, {"20.0 мВ"}},
        {"max equal to min", volts(), 0.5f, 0.5f, {"500 мВ"}},
        {"between two entries: nothing", volts(), 0.003f, 0.004f, {}},
        {"below everything", volts(), 1e-9f, 2e-6f, {"1.00 мкВ", "2.00 мкВ"}},
        {"above everything", volts(), 1e6f, 1e7f, {"500 кВ"}},
    };
    for (const Case& c : cases) {
        CValueScale s = c.scale;
        s.SetRange(c.min, c.max);
        EXPECT_EQ(s.Texts(), c.texts) << c.name;
        // Stops the test on a length mismatch, because the loop below indexes c.texts by the
        // scale's own count.
        ASSERT_EQ(s.Values().size(), c.texts.size()) << c.name;
        for (std::size_t i = 0; i < s.Values().size(); ++i)
            EXPECT_FLOAT_EQ(s.Values()[i], s.ValueOfText(c.texts[i])) << c.name;
    }
    CValueScale t = timeBase();
    t.SetRange(1e-8f, 50.0f);
    // 10 нс to 50 с takes six entries in нс, nine each in мкс and мс, and six in с: 30.
    ASSERT_EQ(t.Count(), 30);
    EXPECT_EQ(t.Texts().front(), "10.0 нс");
    EXPECT_EQ(t.Texts()[1], "25.0 нс");
    EXPECT_EQ(t.Texts()[4], "250 нс");
    EXPECT_EQ(t.Texts().back(), "50.0 с");
    // Strict growth also covers the steps between units, such as 500 нс to 1.00 мкс.
    for (int i = 1; i < t.Count(); ++i)
        EXPECT_GT(t.ValueAt(i), t.ValueAt(i - 1)) << i;
    EXPECT_FLOAT_EQ(t.ValueAt(0), 1e-8f);
    // Valid indexes are 0 to 29; one past either end answers zero.
    EXPECT_EQ(t.ValueAt(30), 0.0f);
    EXPECT_EQ(t.ValueAt(-1), 0.0f);
}

TEST(ValueScale, ANewScaleHasOneEntryAndEmptyListsAreRefused) {
    CValueScale s;
    // The trailing spaces belong to the expected text.
    EXPECT_EQ(s.Texts(), std::vector<std::string>{"1.00   "});
    EXPECT_EQ(s.ValueAt(0), 1.0f);
    EXPECT_THROW(s.SetScale({}, {1}, {"В"}, {1.0f}, false), std::invalid_argument);
    EXPECT_THROW(s.SetScale({1}, {}, {"В"}, {1.0f}, false), std::invalid_argument);
    EXPECT_THROW(s.SetScale({1}, {1}, {}, {1.0f}, false), std::invalid_argument);
    EXPECT_EQ(s.Count(), 1); // a refused set-up leaves the scale as it was
    // The longer of units and factors is cut to the shorter.
    s.SetScale({1}, {1, 10}, {"мВ", "В", "кВ"}, {0.001f, 1.0f}, false);
    EXPECT_EQ(s.UnitCount(), 2);
    // Index 2 would be the dropped "кВ"; past the end the text is empty and the factor is -1.
    EXPECT_EQ(s.UnitText(2), "");
    EXPECT_EQ(s.UnitFactor(2), -1.0f);
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{"1.00 мВ", "10.0 мВ", "1.00 В", "10.0 В"}));
}

TEST(ValueScale, Lookups) {
    CValueScale up;
    up.SetScale({1, 2, 5}, {1}, {"В"}, {1.0f}, false);
    CValueScale down;
    down.SetScale({1, 2, 5}, {1}, {"В"}, {1.0f}, true);
    struct Case {
        const CValueScale* scale;
        float x;
        int index;
    };
    // The nearest entry wins and values outside the list go to the closest end: 1.4 picks 1 and
    // 1.6 picks 2. The descending list is 5, 2, 1, so 1.4 gives index 2 there.
    for (const Case& c :
         {Case{&up, 1.4f, 0}, Case{&up, 1.6f, 1}, Case{&up, 7.0f, 2}, Case{&up, 0.5f, 0}, Case{&up, 2.0f, 1},
          Case{&down, 1.4f, 2}, Case{&down, 1.6f, 1}, Case{&down, 9.0f, 0}})
        EXPECT_EQ(c.scale->IndexOfValue(c.x), c.index) << c.x;
    CValueScale v = volts();
    // The unit is chosen by magnitude, so -5 gets В like 5; zero and values below the smallest
    // factor get the first unit.
    for (auto [x, unit] :
         std::vector<std::pair<double, int>>{{0.02, 1}, {5, 2}, {5000, 3}, {0, 0}, {-5, 2}, {1e-9, 0}})
        EXPECT_EQ(v.UnitIndex(x), unit) << x;
    v.SetRange(0.002f, 5.0f);
    EXPECT_FLOAT_EQ(v.ValueOfText("20.0 мВ"), 0.02f);
    // Text must match an entry exactly: a capital М, a doubled space or a leading space finds
    // nothing and answers zero.
    EXPECT_EQ(v.ValueOfText("20.0 МВ"), 0.0f);
    EXPECT_EQ(v.ValueOfText("20.0  мВ"), 0.0f);
    EXPECT_EQ(v.ValueOfText(" 20.0 мВ"), 0.0f);
}

TEST(ValueScale, NumberAndUnitFormatting) {
    CValueScale s;
    // Decimals follow the rounded magnitude: 9.999 would print as 10.00 with two decimals, so it
    // carries to "10.0", and 99.96 likewise becomes "100". Values below 1 keep two decimals.
    for (auto [x, text] : std::vector<std::pair<float, const char*>>{{1, "1.00"},
                                                                     {2.5f, "2.50"},
                                                                     {25, "25.0"},
                                                                     {250, "250"},
                                                                     {9.999f, "10.0"},
                                                                     {99.96f, "100"},
                                                                     {0.5f, "0.50"},
                                                                     {-9.999f, "-10.0"},
                                                                     {0, "0.00"}})
        EXPECT_EQ(s.FormatNumber(x), text) << x;
    CValueScale v = volts();
    v.SetRange(0.002f, 5.0f);
    // 0.9996 is 999.6 мВ, which rounds to 1000 and so moves up to the next unit.
    EXPECT_EQ(v.FormatWithUnit(0.9996), "1.00 В");
    EXPECT_EQ(v.FormatWithUnit(0.0123), "12.3 мВ");
    EXPECT_EQ(v.FormatWithUnit(-0.25), "-250 мВ");
    EXPECT_EQ(v.FormatWithUnit(0), "0.00 мкВ");
    // The second argument supplies the unit for a zero value: 0.02 lies in мВ. A nonzero value
    // keeps its own unit, as the next check shows with 5 as reference.
    EXPECT_EQ(v.FormatWithUnitRef(0, 0.02), "0.00 мВ");
    EXPECT_EQ(v.FormatWithUnitRef(0.0123, 5), "12.3 мВ");
}

} // namespace
