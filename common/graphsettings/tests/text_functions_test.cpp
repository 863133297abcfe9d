// Number texts of the XML, the field text copy, RoundToInt, TrimNumberText
// and FormatTimeText.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "graphsettings/TextFunctions.h"
#include "graphsettings/XmlValues.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Doubles are written with up to 17 significant digits and floats with up to 9, enough to read the
// same value back. That is why 0.1 appears as 0.10000000000000001 and 0.1f as 0.100000001. The
// sign is kept on zero and on NaN.
TEST(NumberText, Written) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {FormatXmlInt(0), "0"},
        {FormatXmlInt(-2147483647 - 1), "-2147483648"},
        {FormatXmlColor(0xF0F0F0), "15790320"},
        {FormatXmlColor(0xFFFFFFFF), "4294967295"},
        {FormatXmlDouble(1e-6), "9.9999999999999995e-07"},
        {FormatXmlDouble(1.0), "1"},
        {FormatXmlDouble(-1e8), "-100000000"},
        {FormatXmlDouble(1e100), "1e+100"},
        {FormatXmlDouble(-0.0), "-0"},
        {FormatXmlDouble(0.1), "0.10000000000000001"},
        {FormatXmlDouble(kNaN), "nan"},
        {FormatXmlDouble(-kNaN), "-nan"},
        {FormatXmlDouble(kInf), "inf"},
        {FormatXmlDouble(-kInf), "-inf"},
        {FormatXmlFloat(0.1f), "0.100000001"},
        {FormatXmlFloat(1.0f), "1"},
        {FormatXmlFloat(std::numeric_limits<float>::max()), "3.40282347e+38"},
        {FormatXmlFloat(-std::numeric_limits<float>::infinity()), "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// Reading takes the longest prefix that is a number and ignores the rest: "1,5" gives 1 because
// the comma ends it, "12e+x" gives 12 because the exponent has no digits. With no number at all
// the result is 0. Too large a value becomes infinity, and hexadecimal is accepted: "0x1p3" is 1 *
// 2^3 = 8.
TEST(NumberText, ReadAsWcstod) {
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"1.5", 1.5},         {"  -2.25", -2.25}, {"\t+3", 3.0},
        {"1,5", 1.0},         {"abc", 0.0},       {"", 0.0},
        {"+-5", 0.0},         {"--5", 0.0},       {"inf", kInf},
        {"-Infinity", -kInf}, {"INFx", kInf},     {"1e400", kInf},
        {"-1e400", -kInf},    {"1e-400", 0.0},    {"0.000e999", 0.0},
        {"0x1p3", 8.0},       {"0X.8", 0.5},      {"0x", 0.0},
        {"5.", 5.0},          {".5e1", 5.0},      {"1e", 1.0},
        {"12e+x", 12.0},      {"1e-310", 1e-310}, {"9.9999999999999995e-07", 1e-6},
    };
    for (const Case& c : cases) {
        const double got = ParseXmlDouble(c.text);
        // Compares bits, so 0.0 and -0.0 count as different and the last digit has to be right,
        // also for the subnormal 1e-310.
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0) << '"' << c.text << "\" gave " << got;
    }
    // NaN equals nothing, itself included, so these texts cannot go into the table; being NaN and
    // the sign are checked separately.
    for (const char* t : {"nan", "NaN(123)", " nan"})
        EXPECT_TRUE(std::isnan(ParseXmlDouble(t)) && !std::signbit(ParseXmlDouble(t))) << t;
    EXPECT_TRUE(std::isnan(ParseXmlDouble("-nan")) && std::signbit(ParseXmlDouble("-nan")));
    // Every double written comes back bit for bit.
    for (double d : {1e-6, 0.1, 1.0 / 3.0, -123456.789e-300, 5e-324, 1.7976931348623157e308}) {
        // The list reaches from 5e-324, the smallest subnormal, to the largest finite double,
        // where an inexact writer or reader would end in zero or infinity.
        const double back = ParseXmlDouble(FormatXmlDouble(d));
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << d;
    }
}

// Both readers stop at the first character that is not a decimal digit, so "0x10" gives 0. Each
// one saturates at its own width: 2147483648 gives 2147483647 in 32 bits but stays whole in 64.
// The minimum values are written as a subtraction because their digits alone do not fit the signed
// type.
TEST(NumberText, ReadAsWtoiAndWtoll) {
    struct Case {
        const char* text;
        int32_t wtoi;
        int64_t wtoll;
    } cases[] = {
        {"42", 42, 42},
        {"  -17xyz", -17, -17},
        {"+8", 8, 8},
        {"0x10", 0, 0},
        {"abc", 0, 0},
        {"", 0, 0},
        {"2147483648", 2147483647, 2147483648LL},
        {"-2147483649", -2147483647 - 1, -2147483649LL},
        {"99999999999999999999", 2147483647, 9223372036854775807LL},
        {"-99999999999999999999", -2147483647 - 1, -9223372036854775807LL - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseXmlWtoi(c.text), c.wtoi) << c.text;
        EXPECT_EQ(ParseXmlWtoll(c.text), c.wtoll) << c.text;
    }
}

// At most 199 units are copied even into a field of 400, and at most capacity - 1 into a smaller
// one. A surrogate pair is never split: after 198 units only one fits, so the emoji is dropped
// whole, while after 197 both of its units fit.
TEST(FieldText, CopyKeepsPairsAndTerminates) {
    struct Case {
        std::u16string text;
        std::size_t capacity;
        std::u16string want;
    } cases[] = {
        {u"abc", 200, u"abc"},
        {std::u16string(250, u'x'), 200, std::u16string(199, u'x')},
        {std::u16string(250, u'x'), 400, std::u16string(199, u'x')},
        {std::u16string(198, u'x') + u"😀", 200, std::u16string(198, u'x')},
        {std::u16string(197, u'x') + u"😀", 200, std::u16string(197, u'x') + u"😀"},
        {u"abcdef", 4, u"abc"},
        {u"ab😀", 4, u"ab"},
        {u"", 1, u""},
    };
    for (const Case& c : cases) {
        // Filled with a visible character, so anything the copy does not overwrite shows up below.
        std::u16string field(c.capacity, u'#');
        CopyTextToField(c.text, field.data(), c.capacity);
        EXPECT_EQ(std::u16string(field.c_str()), c.want);
        // From the end of the text to the end of the field every unit must be zero, not just the
        // terminator.
        EXPECT_EQ(field.find_first_not_of(u'\0', c.want.size()), std::u16string::npos) << "stale units left";
    }
    // There is no zero in this array, so the reader has to stop at the count it is given.
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(FieldText(unterminated, 3), u"abc");
    EXPECT_EQ(FieldText(nullptr, 3), u"");
}

// The lower limit is -2147483647, one above the smallest int32_t, so the range is symmetric. NaN
// ends at the upper limit. 2147483646.4 lies just inside and is rounded as usual.
TEST(RoundToInt, HalvesAwayFromZeroAndSaturates) {
    struct Case {
        double x;
        int32_t want;
    } cases[] = {
        {0.4, 0},           {-0.4, 0},
        {-0.5, -1},         {0.5, 1},
        {2.5, 3},           {-2.5, -3},
        {3e9, 2147483647},  {-3e9, -2147483647},
        {kNaN, 2147483647}, {2147483646.4, 2147483646},
        {kInf, 2147483647}, {-kInf, -2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToInt(c.x), c.want) << c.x;
}

// Trailing zeros go only after a decimal point, so "100" stays. The exponent loses its plus and
// its leading zeros but keeps one digit: "1.2700e+005" becomes "1.27e5" and "1.5e-000" becomes
// "1.5e-0". A zero mantissa turns into a plain "0" without sign or exponent. "5." keeps its point,
// as no zero follows it.
TEST(TrimNumberText, Table) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"1.500000", "1.5"},
        {"2.000", "2"},
        {"100", "100"},
        {"1.2700e+005", "1.27e5"},
        {"1.0E-007", "1E-7"},
        {"0.000e+00", "0"},
        {"-0.000e+00", "0"},
        {"5.e+10", "5.e10"},
        {"0.000", "0"},
        {"", ""},
        {"5.", "5."},
        {"1.05", "1.05"},
        {"-3.140", "-3.14"},
        {"1.5e-000", "1.5e-0"},
        {"2.50E+010", "2.5E10"},
        {".0", "0"},
        {"1e+05", "1e5"},
        {"-1.0e-05", "-1e-5"},
        {"120.0", "120"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        TrimNumberText(s);
        EXPECT_EQ(s, c.want) << c.text;
        std::u16string u(s.begin(), s.end());
        // s has been trimmed by now, so u is filled again from the original text; otherwise this
        // pass would get input that is already short.
        u.assign(c.text, c.text + std::strlen(c.text));
        TrimNumberText(u);
        EXPECT_EQ(u, std::u16string(c.want, c.want + std::strlen(c.want))) << c.text;
        std::wstring w(c.text, c.text + std::strlen(c.text));
        TrimNumberText(w);
        EXPECT_EQ(w, std::wstring(c.want, c.want + std::strlen(c.want))) << c.text;
    }
}

TEST(FormatTimeText, WritesThePictureIntoTheThreadsBuffer) {
    CKytTime t;
    t.SetValues(1700000000, 123456789); // 2023-11-14 22:13:20.123456789 UTC
    // A step of 0.001 adds three decimals to the seconds, although the picture does not ask for
    // them; a step of 1, used further down, adds none.
    EXPECT_EQ(std::u16string(FormatTimeText(t, u"yyyy/MM/dd HH:mm:ss", 0.001, false)),
              u"2023/11/14 22:13:20.123");
    const char16_t* first = FormatTimeText(t, u"yyyy.MM.dd HH:mm:ss", 0.001, false);
    EXPECT_EQ(std::u16string(first), u"2023.11.14 22:13:20.123");
    // The next call on the thread overwrites it; another thread has a buffer of its own.
    EXPECT_EQ(FormatTimeText(t, u"HH", 1, false), first);
    EXPECT_EQ(std::u16string(first), u"22");
    const char16_t* other = nullptr;
    // The thread has ended once join returns, so its pointer is only compared below and never
    // read.
    std::thread([&] { other = FormatTimeText(t, u"yyyy", 1, false); }).join();
    EXPECT_NE(other, first);
    EXPECT_EQ(std::u16string(first), u"22");
    // A text longer than the buffer gives an empty one.
    EXPECT_EQ(std::u16string(FormatTimeText(t, u"yyyy/MM/dd HH:mm:ss yyyy/MM/dd HH:mm:ss", 1, false)), u"");
}

} // namespace
