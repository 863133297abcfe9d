/*
 * Checks how CKytTime and DATE values become text and how text is read back into them, by picture,
 * by strftime format and by locale default. The fixture pins zone and locale through environment
 * variables, and its helpers turn a result code into text such as "error -305", so that one string
 * comparison covers success and failure. Rounding and parse failures run as value tables, the rest
 * as single scenarios. Tests change the locale or nest another TzGuard midway, so the expectations
 * after such a line depend on it.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "tz_guard.h"
#include "varnik/os/text.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

namespace {

// 19,787 days of 86,400 s. With the 25,569 days between 1899-12-30 and 1970 this is DATE 45,356,
// the number that the ktStringToDATE test expects for the same day.
constexpr uint64_t kMarch5 = 1'709'596'800; // 2024-03-05 00:00:00 UTC, a Tuesday
constexpr uint64_t k140509 = kMarch5 + 14 * 3600 + 5 * 60 + 9;

// Pins the locale and zone the text functions read.
class TimeText : public ::testing::Test {
protected:
    // The zone is UTC and the locale en-US until a test changes them. The destructor body runs
    // before tz_ is destroyed, so the locale variables are removed first and the zone is put back
    // last.
    TimeText() : tz_("UTC0") { locale("en_US.UTF-8"); }
    ~TimeText() override {
        unsetenv("LC_TIME");
        unsetenv("LANG");
    }
    // LANG is set to "C" along with LC_TIME, so that a locale inherited from the shell cannot
    // decide the result when the LC_TIME value is empty or unknown.
    static void locale(const char* value) {
        setenv("LC_TIME", value, 1);
        setenv("LANG", "C", 1);
    }
    static std::u16string text(const CKytTime& t, double r, const char16_t* picture, bool local = false) {
        // The '#' marks a buffer that was not written: a call that returned 0 without output would
        // give "#" and fail the comparison.
        char16_t out[128] = {u'#'};
        const int32_t rc = t.ConvertToString(out, 128, r, picture, local);
        return rc == 0 ? std::u16string(out) : u"error " + varnik::os::utf8ToUtf16(std::to_string(rc));
    }
    static std::u16string format(const CKytTime& t, double r, const char16_t* f) {
        char16_t out[128] = {u'#'};
        const int32_t rc = t.ConvertToStringWithFormat(out, 128, r, f, false);
        return rc == 0 ? std::u16string(out) : u"error " + varnik::os::utf8ToUtf16(std::to_string(rc));
    }
    // Unlike the two helpers above, this one takes the buffer size, so that tests can provoke -15,
    // and it checks on each failure that the output was emptied.
    static std::u16string date(double d, double r, const char16_t* picture, uint32_t size = 128) {
        char16_t out[128] = {u'#'};
        const int32_t rc = ktDATEtoString(d, out, size, r, picture);
        if (rc != 0) {
            EXPECT_EQ(out[0], 0) << "output not emptied on " << rc;
        }
        return rc == 0 ? std::u16string(out) : u"error " + varnik::os::utf8ToUtf16(std::to_string(rc));
    }

private:
    TzGuard tz_;
};

// A time as seconds and nanoseconds, the rounding step in seconds, and the text expected for the
// picture HH:mm:ss.
struct RoundCase {
    uint64_t seconds;
    uint32_t ns;
    double resolution;
    const char16_t* expected;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// raw bytes, including the address of the expected text.
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.ns << "ns"
        << "r" << c.resolution;
}

// WithParamInterface is used because TimeText already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class TimeTextRounding : public TimeText, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(TimeTextRounding, StepHalfUpAndDecimals) {
    const auto& c = GetParam();
    EXPECT_EQ(text(CKytTime(c.seconds, c.ns), c.resolution, u"HH:mm:ss"), c.expected);
}

// The fraction is rounded half up to a multiple of the step, then printed with the decimals the
// step needs. 620,000,000 ns at 0.25 is 2.48 steps, so 2 steps, ".50"; 150,000,000 ns at 0.1 is
// 1.5 steps, so ".2". 999,600,000 ns at 0.001 gives 1,000 steps, which carries into the seconds:
// 14:05:10.000. Step 0 rounds to whole seconds without decimals, and steps as small as 1e-7 and
// 1e-12 print no decimals either, while 0.000001 prints six.
INSTANTIATE_TEST_SUITE_P(Cases, TimeTextRounding,
                         ::testing::Values(RoundCase{k140509, 123'456'789, 0.001, u"14:05:09.123"},
                                           RoundCase{k140509, 999'600'000, 0.001, u"14:05:10.000"},
                                           RoundCase{k140509, 620'000'000, 0.25, u"14:05:09.50"},
                                           RoundCase{k140509, 500'000'000, 0, u"14:05:10"},
                                           RoundCase{k140509, 500'000'000, 1, u"14:05:10"},
                                           RoundCase{k140509, 500'000'000, 2, u"14:05:10"},
                                           RoundCase{k140509, 499'999'999, 0, u"14:05:09"},
                                           RoundCase{k140509, 120'000'000, 0.1, u"14:05:09.1"},
                                           RoundCase{k140509, 150'000'000, 0.1, u"14:05:09.2"},
                                           RoundCase{k140509, 999'999'999, 1e-7, u"14:05:10"},
                                           RoundCase{k140509, 123'456'789, 1e-12, u"14:05:09"},
                                           RoundCase{k140509, 123'456'789, 0.000001, u"14:05:09.123457"},
                                           // The step 333,333,333 keeps 999,999,999, which prints as
                                           // 1.000000: the second is carried.
                                           RoundCase{k140509, 999'999'999, 1.0 / 3, u"14:05:10.000000"},
                                           RoundCase{k140509, 666'666'666, 1.0 / 3, u"14:05:09.666667"}));

// The strftime form cannot know where the seconds stand, so the fraction goes to the end of the
// whole text: "%S s" gives "09 s.680". At step 0 the 0.68 s round up into the seconds before
// formatting, hence 14:05:10.
TEST_F(TimeText, StrftimeFormAppendsTheFraction) {
    const CKytTime t(k140509, 680'000'000);
    EXPECT_EQ(format(t, 0.1, u"%H:%M:%S"), u"14:05:09.7");
    EXPECT_EQ(format(t, 0, u"%H:%M:%S %d.%m.%Y"), u"14:05:10 05.03.2024");
    EXPECT_EQ(format(t, 0.001, u"%S s"), u"09 s.680");
    // An empty format is a valid one: code 0 and an empty text.
    EXPECT_EQ(format(t, 0, u""), u"");
    char16_t out[8] = {u'#'};
    // "2024-03-05" needs 10 units and a terminator, more than the 8 given.
    EXPECT_EQ(t.ConvertToStringWithFormat(out, 8, 0, u"%Y-%m-%d", false), -15);
    EXPECT_EQ(out[0], 0);
    // The fraction counts towards the size as well: "09.680" is 6 units and a terminator, so 8 is
    // enough and the 6 given further down is not.
    EXPECT_EQ(t.ConvertToStringWithFormat(out, 8, 0.001, u"%S", false), 0);
    EXPECT_EQ(std::u16string(out), u"09.680");
    EXPECT_EQ(t.ConvertToStringWithFormat(out, 6, 0.001, u"%S", false), -15);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(t.ConvertToStringWithFormat(out, 8, 0, nullptr, false), -10);
    EXPECT_EQ(t.ConvertToStringWithFormat(nullptr, 8, 0, u"%S", false), -10);
}

// The length of a run selects the form: d is the bare day, dd pads it, ddd is the short weekday
// and dddd the full one. Lower-case h counts in twelve hours, so 14 is 2 or 02, and t gives the
// first letter of the marker where tt gives all of it. Other characters, such as the brackets, are
// copied.
TEST_F(TimeText, PictureRunsAndLiterals) {
    const CKytTime t(k140509, 0);
    EXPECT_EQ(text(t, 0, u"dd.MM.yyyy HH:mm:ss"), u"05.03.2024 14:05:09");
    EXPECT_EQ(text(t, 0, u"d/M/yy h:m:s t"), u"5/3/24 2:5:9 P");
    EXPECT_EQ(text(t, 0, u"ddd dddd MMM MMMM yyyy g"), u"Tue Tuesday Mar March 2024 A.D.");
    EXPECT_EQ(text(t, 0, u"hh tt [x] HH"), u"02 PM [x] 14");
    EXPECT_EQ(text(CKytTime(kMarch5 + 3600, 0), 0, u"hh tt"), u"01 AM");
    locale("ru_RU.UTF-8");
    // The month stays in the nominative here even after a day number. The DATE functions differ:
    // for d.MMMM.yyyy they give the genitive "марта", as DateToString checks.
    EXPECT_EQ(text(t, 0, u"dddd, d MMMM yyyy g"), u"вторник, 5 март 2024 н. э.");
    EXPECT_EQ(text(t, 0, u"HH tt"), u"14 ПП");
    EXPECT_EQ(text(CKytTime(kMarch5, 0), 0, u"tt"), u"ДП");
    locale("es_ES.UTF-8");
    EXPECT_EQ(text(t, 0, u"dddd d MMMM tt"), u"martes 5 marzo p. m.");
}

TEST_F(TimeText, DefaultFormPerLocale) {
    const CKytTime t(k140509, 123'000'000);
    // A null picture and an empty one both select the locale's default form, and the fraction is
    // still added after its seconds.
    EXPECT_EQ(text(t, 0.001, nullptr), u"3/5/2024 14:05:09.123");
    locale("ru_RU.UTF-8");
    EXPECT_EQ(text(t, 0.001, u""), u"05.03.2024 14:05:09.123");
    locale("es_ES.UTF-8");
    EXPECT_EQ(text(t, 0, nullptr), u"05/03/2024 14:05:09");
    // Locales without a form of their own fall back to the month-first one. With the empty LC_TIME
    // the "C" in LANG leads to the same result.
    for (const char* unknown : {"C", "POSIX", "de_DE.UTF-8", ""}) {
        locale(unknown);
        EXPECT_EQ(text(t, 0, nullptr), u"3/5/2024 14:05:09") << unknown;
    }
    // LANG counts once LC_TIME is gone, so the Russian form comes back without LC_TIME naming it.
    unsetenv("LC_TIME");
    setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(text(t, 0, nullptr), u"05.03.2024 14:05:09");
}

TEST_F(TimeText, LocalShiftAndErrors) {
    const CKytTime t(k140509, 0);
    {
        // In a POSIX TZ string the sign is reversed: "MSK-3" lies three hours east of UTC, so
        // 14:05 becomes 17:05. This guard nests in the fixture's and puts UTC back at the end of
        // the block.
        TzGuard msk("MSK-3");
        EXPECT_EQ(text(t, 0, u"HH:mm", true), u"17:05");
    }
    // Six units hold "14:05" and its terminator exactly, which succeeds below, while "14:05:09"
    // would need nine.
    char16_t out[6] = {u'#'};
    EXPECT_EQ(t.ConvertToString(out, 6, 0, u"HH:mm:ss", false), -15);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(t.ConvertToString(nullptr, 6, 0, u"HH", false), -10);
    EXPECT_EQ(t.ConvertToString(out, 6, 0, u"HH:mm", false), 0);
    EXPECT_EQ(std::u16string(out), u"14:05");
}

// Values stored past the range give the date part's code and an empty text,
// also after a zone shift and a carry (no signed overflow on the way).
TEST_F(TimeText, HugeStoredValuesAreRefused) {
    TzGuard west("EST5EDT");
    // The values lie at the top of the signed range, just past it, at the top of the unsigned
    // range, and at 2^40 s, roughly 34,800 years after 1970. The last fits easily in 64 bits and
    // is refused for its date alone.
    for (const uint64_t s : {uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1, UINT64_MAX, uint64_t(1) << 40}) {
        // 999,999,999 ns round up to a full second at both steps used below, 0 and 0.5, so the
        // carry is asked for on each value.
        const CKytTime t(s, 999'999'999);
        for (const bool local : {false, true}) {
            char16_t out[32] = {u'#'};
            EXPECT_EQ(t.ConvertToString(out, 32, 0, u"HH", local), -305) << s;
            EXPECT_EQ(out[0], 0);
            // The first call has emptied the buffer, so the mark is set again; otherwise the last
            // check would hold even if the second call wrote nothing.
            out[0] = u'#';
            EXPECT_EQ(t.ConvertToStringWithFormat(out, 32, 0.5, u"%H", local), -305) << s;
            EXPECT_EQ(out[0], 0);
        }
    }
}

TEST_F(TimeText, ParsesByPicture) {
    CKytTime t;
    // The picture does not name a fraction, yet digits after a point that follows the seconds are
    // read as one: ".25" becomes 250,000,000 ns. The two-digit year 24 is taken as 2024.
    EXPECT_EQ(t.ConvertFromString(u"05.03.24 10:20:30.25", u"dd.MM.yy HH:mm:ss", false), 0);
    EXPECT_EQ(t.GetSeconds(), kMarch5 + 10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(t.GetNanoseconds(), 250'000'000u);
    // A point without digits after the seconds is passed over.
    EXPECT_EQ(t.ConvertFromString(u"10:20:30.", u"HH:mm:ss", false), -307); // year 0: no date
    EXPECT_TRUE(t.IsZero());
    // Fields that the text does not reach count as zero, so the minutes are 0 and the time is
    // 10:00:00.
    EXPECT_EQ(t.ConvertFromString(u"2024-03-05 10", u"yyyy-MM-dd HH:mm", false), 0); // text ends first
    EXPECT_EQ(t.GetSeconds(), kMarch5 + 10 * 3600);
    {
        TzGuard msk("MSK-3");
        // 05.03 would also be a valid month-first date, so what fails here is the point where the
        // default picture has a slash.
        EXPECT_EQ(t.ConvertFromString(u"05.03.2024 03:00:00", nullptr, true),
                  -307); // en-US default is M/d/yyyy
        locale("ru_RU.UTF-8");
        // 3:00 in a zone three hours ahead is midnight UTC, exactly kMarch5.
        EXPECT_EQ(t.ConvertFromString(u"05.03.2024 3:00:00", nullptr, true), 0);
        EXPECT_EQ(t.GetSeconds(), kMarch5);
        // 1:00 local on the first day of 1970 is 22:00 UTC on the day before, which an unsigned
        // count from 1970 cannot hold. The object is set to zero rather than left at the value
        // parsed before.
        EXPECT_EQ(t.ConvertFromString(u"01.01.1970 1:00:00", nullptr, true), -307); // 1969 in UTC
        EXPECT_TRUE(t.IsZero());
    }
}

// A text that cannot be read by its picture, and the code that CKytTime gives for it.
struct ParseFailure {
    const char16_t* text;
    const char16_t* picture;
    int32_t rc;
};
void PrintTo(const ParseFailure& c, std::ostream* os) {
    *os << varnik::os::utf16ToUtf8(c.text) << "|" << varnik::os::utf16ToUtf8(c.picture);
}

class TimeTextParseErrors : public TimeText, public ::testing::WithParamInterface<ParseFailure> {};

TEST_P(TimeTextParseErrors, KeepsTheValue) {
    const auto& c = GetParam();
    // A recognisable start value, so that a failed parse that leaves the object alone can be told
    // from one that sets it to zero.
    CKytTime t(uint64_t(12'345), 6);
    EXPECT_EQ(t.ConvertFromString(c.text, c.picture, false), c.rc);
    // Only 31.02.2024 gets through the reading of its fields and fails later, when they are joined
    // into a date. The other texts fail earlier and leave the object as it was.
    if (c.rc != -307 || std::u16string_view(c.text) != u"31.02.2024") {
        EXPECT_EQ(t.GetSeconds(), 12'345u);
    } else {
        EXPECT_TRUE(t.IsZero()); // fields that form no date give the zero time
    }
    double d = 7;
    const int32_t rc = ktStringToDATE(c.text, &d, c.picture);
    // ktStringToDATE reports the impossible date as -305 where CKytTime gives -307; the remaining
    // codes are the same. It leaves its output at 7 in each case, including this one.
    EXPECT_EQ(rc, c.rc == -307 && std::u16string_view(c.text) == u"31.02.2024" ? -305 : c.rc);
    EXPECT_EQ(d, 7);
}

// In order: a wrong separator, letters where digits are due, a number above both 23 and 65,535, a
// day that February lacks, and an empty text, which has a code of its own, -14.
INSTANTIATE_TEST_SUITE_P(Cases, TimeTextParseErrors,
                         ::testing::Values(ParseFailure{u"12x30", u"HH:mm", -307},
                                           ParseFailure{u"ab:30", u"HH:mm", -307},
                                           ParseFailure{u"70000:30", u"HH:mm", -307},
                                           ParseFailure{u"31.02.2024", u"dd.MM.yyyy", -307},
                                           ParseFailure{u"", u"HH:mm", -14}));

TEST_F(TimeText, ParseAfterTheRangeKeepsTheValue) {
    CKytTime t;
    // Here a negative code does not mean that nothing was stored: 32,535,216,000 s is 376,565
    // days, that is 3001-01-01, so callers must look at the code before using the value.
    EXPECT_EQ(t.ConvertFromString(u"01.01.3001", u"dd.MM.yyyy", false), -308);
    EXPECT_EQ(t.GetSeconds(), 32'535'216'000u);
    EXPECT_EQ(t.ConvertFromString(nullptr, u"HH", false), -10);
}

TEST_F(TimeText, StringToDateKeepsTodayAndAddsTheFraction) {
    double d = 0;
    // Fields missing from the picture come from the current UTC time, not from zero as in
    // CKytTime, so d has today's date.
    ASSERT_EQ(ktStringToDATE(u"10:30", &d, u"HH:mm"), 0);
    double now = 0;
    ktGetCurrentTimeUTC(&now);
    EXPECT_EQ(std::floor(d), std::floor(now));
    // The seconds are those of the current time: the picture does not name them.
    EXPECT_NEAR(d - std::floor(d), 10.5 / 24 + 30.0 / 86'400, 30.0 / 86'400);
    ASSERT_EQ(ktStringToDATE(u"05.03.2024 10:00:00.5", &d, u"dd.MM.yyyy HH:mm:ss"), 0);
    // 1e-10 of a day is about 9 microseconds: wide enough for the rounding of a double near
    // 45,000, and far below the half second under test.
    EXPECT_NEAR(d, 45'356.0 + 10.0 / 24 + 0.5 / 86'400, 1e-10);
    // Read as May 3, which is 45,415, 59 days after March 5.
    ASSERT_EQ(ktStringToDATE(u"5/3/24 10:00:00", &d, nullptr), 0); // en-US: month first
    EXPECT_NEAR(d, 45'415.0 + 10.0 / 24, 1e-10);
    EXPECT_EQ(ktStringToDATE(nullptr, &d, nullptr), -10);
    EXPECT_EQ(ktStringToDATE(u"1", nullptr, nullptr), -10);
}

// 45,000 is 2023-03-15 and .5 is noon. The picture is split at a blank into two parts: after a
// date the second must be a time, otherwise -304, and after a time it must be a date, otherwise
// -305.
TEST_F(TimeText, DateToString) {
    EXPECT_EQ(date(45'000.5, 0, nullptr), u"3/15/2023 12:00:00");
    EXPECT_EQ(date(45'000.5, 2, nullptr), u"3/15/2023 12:00:00");
    const double d = 45'000.5 + 1.23456 / 86'400;
    // 1.23456 s rounds to 1.235 at a step of 0.001 and to 1.23 at 0.01. The fraction follows the
    // time part, whichever side of the date it is on, and a picture with a date alone gets none.
    EXPECT_EQ(date(d, 0.001, u"dd.MM.yyyy HH:mm:ss"), u"15.03.2023 12:00:01.235");
    EXPECT_EQ(date(d, 0.001, u"HH:mm:ss dd.MM.yyyy"), u"12:00:01.235 15.03.2023");
    EXPECT_EQ(date(d, 0.01, u"HH:mm:ss"), u"12:00:01.23");
    EXPECT_EQ(date(d, 0.01, u"dd.MM.yyyy"), u"15.03.2023");
    EXPECT_EQ(date(d, 0, u"xx yy"), u"error -304");
    EXPECT_EQ(date(d, 0, u"dd.MM.yyyy xx"), u"error -304");
    EXPECT_EQ(date(d, 0, u"HH:mm xx"), u"error -305");
    EXPECT_EQ(date(d, 0, u"xx"), u"error -305");
    EXPECT_EQ(date(d, 0, u"dd.MM.yyyyHH:mm:ssdd.MM.yyyyHHmm HH"), u"error -305"); // first part 32
    EXPECT_EQ(date(d, 0, u"dd.MM.yyyy HH:mm:ss", 12), u"error -15");
    // A part that does not fit, or comes out empty, is -15 before its kind is
    // looked at.
    EXPECT_EQ(date(d, 0, u"dd.MM.yyyy xxxxxxxxxxxxxxxxxxxx", 20), u"error -15");
    EXPECT_EQ(date(d, 0, u"dd.MM.yyyy xxxxxxxxxxxxxxxxxxxx", 40), u"error -304");
    EXPECT_EQ(date(d, 0, u"dd.MM.yyyy "), u"error -15");
    EXPECT_EQ(date(d, 0, u"HH:mm:ss "), u"error -15");
    EXPECT_EQ(date(-1, 0, nullptr), u"error -302");
    EXPECT_EQ(date(1e9, 0, nullptr), u"error -302");
    // Past 9999-12-31, NaN and infinity are refused before any conversion.
    EXPECT_EQ(date(2'958'466.0, 0.001, nullptr), u"error -302");
    EXPECT_EQ(date(1e300, 0.001, nullptr), u"error -302");
    EXPECT_EQ(date(1e300, 0, nullptr), u"error -302");
    EXPECT_EQ(date(std::numeric_limits<double>::infinity(), 0.5, nullptr), u"error -302");
    EXPECT_EQ(date(std::nan(""), 0, nullptr), u"error -302");
    // Noon on the last accepted day. The limit is 2,958,466, so the whole of 9999-12-31 can still
    // be printed.
    EXPECT_EQ(date(2'958'465.5, 0, u"dd.MM.yyyy HH:mm"), u"31.12.9999 12:00");
    char16_t out[4];
    // A size of zero and a null buffer have different codes, -14 and -10.
    EXPECT_EQ(ktDATEtoString(1, out, 0, 0, nullptr), -14);
    EXPECT_EQ(ktDATEtoString(1, nullptr, 4, 0, nullptr), -10);
    locale("ru_RU.UTF-8");
    EXPECT_EQ(date(45'000.5, 0, u"d.MMMM.yyyy"), u"15.марта.2023"); // genitive after a day
    EXPECT_EQ(date(45'000.5, 0, u"MMMM"), u"март");
    // With a blank the second part of a date is read as a time.
    EXPECT_EQ(date(45'000.5, 0, u"d MMMM"), u"error -304");
    // 0.0000001 of a day is 8.64 ms before midnight. Rounding to 0.1 s reaches midnight, and the
    // carry has to move the date to the 16th too.
    EXPECT_EQ(date(45'000.9999999, 0.1, nullptr), u"16.03.2023 0:00:00.0");
    // The DATE text carries a fraction that prints as 1 as the time text does.
    EXPECT_EQ(date(45'000.5 + 0.999'999'999 / 86'400, 1.0 / 3, u"HH:mm:ss"), u"12:00:01.000000");
    // Multiples of r itself, not of a whole number of nanoseconds near it
    // (333,333,333 would drift by 3.9 s over the years since 1899). The
    // double 1/3 is itself 2e-17 short: 216 ns over its 1.17e10 steps.
    EXPECT_EQ(date(45'000.5 + 1.5 / 86'400, 1.0 / 3, u"HH:mm:ss"), u"12:00:01.666666");
    EXPECT_EQ(date(45'000.5 + 1.3 / 86'400, 0.25, u"HH:mm:ss"), u"12:00:01.25");
    EXPECT_EQ(date(45'000.5 + 1.3 / 86'400, 1e-12, u"HH:mm:ss"), u"12:00:01");
}

TEST_F(TimeText, DateAndStrftimeAgreeOnWholeSeconds) {
    // The DATE text of the whole second a CKytTime holds matches its own text.
    for (uint64_t s : {uint64_t(0), uint64_t(86'399), uint64_t(951'782'400), uint64_t(4'102'444'799)}) {
        // The loop takes the start of 1970, the last second of that day, the leap day 2000-02-29
        // and the last second of 2099. A second is no exact binary fraction of a day, so the DATE
        // path must round back to the same second.
        const CKytTime t(s, 0);
        EXPECT_EQ(date(double(t), 0, u"dd.MM.yyyy HH:mm:ss"), text(t, 0, u"dd.MM.yyyy HH:mm:ss")) << s;
    }
}

} // namespace
