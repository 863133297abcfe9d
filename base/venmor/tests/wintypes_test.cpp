/*
 * Checks the calendar conversions between FILETIME, SYSTEMTIME, DATE and day counts, mostly at the
 * ends of their ranges. Each conversion returns false for input out of range and otherwise fills
 * its output reference, so the tests assert success before they read the fields. FILETIME counts
 * from 1601, DATE from 1899-12-30 and the day counts from 1970.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "varnik/os/wintypes.h"

namespace os = varnik::os;

namespace {

TEST(CivilDate, FileTimeRangeEndsInYear30827) {
    SYSTEMTIME st{};
    ASSERT_TRUE(os::fileTimeToSystemTime(FILETIME::fromValue(0x7FFF'FFFF'FFFF'FFFFull), st));
    EXPECT_EQ(st.wYear, 30828); // the last FILETIME lies early in 30828, as on Windows
    // One more than the value above sets the top bit, and values with that bit are refused.
    EXPECT_FALSE(os::fileTimeToSystemTime(FILETIME::fromValue(0x8000'0000'0000'0000ull), st));
    FILETIME ft{};
    // The fields run year, month, weekday, day, then the time. This direction stops at the end of
    // 30827, so the last FILETIME, split above, cannot be converted back from its fields.
    EXPECT_TRUE(os::systemTimeToFileTime(SYSTEMTIME{30827, 12, 0, 31, 23, 59, 59, 999}, ft));
    EXPECT_FALSE(os::systemTimeToFileTime(SYSTEMTIME{30828, 1, 0, 1, 0, 0, 0, 0}, ft));
    EXPECT_FALSE(os::systemTimeToFileTime(SYSTEMTIME{1600, 12, 0, 31, 0, 0, 0, 0}, ft));
    ASSERT_TRUE(os::systemTimeToFileTime(SYSTEMTIME{1601, 1, 0, 1, 0, 0, 0, 0}, ft));
    EXPECT_EQ(ft.value(), 0u);
    ASSERT_TRUE(os::fileTimeToSystemTime(FILETIME::fromValue(0), st));
    EXPECT_EQ(st.wYear, 1601);
    EXPECT_EQ(st.wDayOfWeek, 1); // a Monday
}

TEST(CivilDate, SystemTimeRejections) {
    FILETIME ft{};
    // Each entry breaks one field by the smallest step: month 0 and 13, April 31, February 29 in a
    // common year, day 0, hour 24, minute 60, second 60 and millisecond 1,000. Leap seconds are
    // therefore not accepted.
    for (const SYSTEMTIME& bad :
         {SYSTEMTIME{2024, 0, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0},
          SYSTEMTIME{2024, 4, 0, 31, 0, 0, 0, 0}, SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0},
          SYSTEMTIME{2024, 1, 0, 0, 0, 0, 0, 0}, SYSTEMTIME{2024, 1, 0, 1, 24, 0, 0, 0},
          SYSTEMTIME{2024, 1, 0, 1, 0, 60, 0, 0}, SYSTEMTIME{2024, 1, 0, 1, 0, 0, 60, 0},
          SYSTEMTIME{2024, 1, 0, 1, 0, 0, 0, 1000}})
        EXPECT_FALSE(os::systemTimeToFileTime(bad, ft)) << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
    // 6 stands for a Saturday, but 2024-02-29 was a Thursday; the call succeeds all the same.
    EXPECT_TRUE(os::systemTimeToFileTime(SYSTEMTIME{2024, 2, 6, 29, 0, 0, 0, 0}, ft)); // weekday ignored
}

TEST(CivilDate, DateSplittingFromYear100To9999) {
    SYSTEMTIME st{};
    uint16_t doy = 0;
    // -657,434 is the first day of year 100 and the lowest whole day accepted. The day of the year
    // is an optional third argument and counts from 1.
    ASSERT_TRUE(os::variantTimeToSystemTime(-657'434.0, st, &doy));
    EXPECT_EQ(st.wYear, 100);
    EXPECT_EQ(doy, 1);
    EXPECT_FALSE(os::variantTimeToSystemTime(-657'435.0, st));
    ASSERT_TRUE(os::variantTimeToSystemTime(2'958'465.5, st, &doy));
    EXPECT_EQ(st.wYear, 9999);
    EXPECT_EQ(doy, 365);
    EXPECT_FALSE(os::variantTimeToSystemTime(2'958'466.0, st));
    EXPECT_FALSE(os::variantTimeToSystemTime(std::nan(""), st));
    // Before 1899-12-30 the fraction counts forwards within its day.
    ASSERT_TRUE(os::variantTimeToSystemTime(-1.25, st));
    // -1.25 is day -1, December 29, with a quarter of a day added: 6:00 and not 18:00 on the day
    // before.
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wHour, 6);
    // A time of day that rounds up to midnight moves to the next calendar day
    // on both sides of 1899-12-30.
    ASSERT_TRUE(os::variantTimeToSystemTime(-1.9999999999, st));
    // The day is -1, December 29, and its fraction .9999999999 ends 8.64 microseconds before
    // midnight. Rounding up gives December 30, although the number itself moves from -1 towards 0.
    EXPECT_EQ(st.wYear, 1899);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 30);
    EXPECT_EQ(st.wHour, 0);
    // Day 0 with a negative sign: December 30 just before midnight, which rounds to December 31.
    ASSERT_TRUE(os::variantTimeToSystemTime(-0.9999999999, st));
    EXPECT_EQ(st.wDay, 31);
    EXPECT_EQ(st.wHour, 0);
    ASSERT_TRUE(os::variantTimeToSystemTime(1.9999999999, st));
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wYear, 1900);
    ASSERT_TRUE(os::variantTimeToSystemTime(45'000.5, st, &doy));
    EXPECT_EQ(st.wYear, 2023);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 15);
    EXPECT_EQ(st.wHour, 12);
    // 31 days of January, 28 of February and 15 of March.
    EXPECT_EQ(doy, 74);
    DATE d = 0;
    ASSERT_TRUE(os::systemTimeToVariantTime(st, d));
    EXPECT_EQ(d, 45'000.5);
    // Year 99 is refused because DATE begins with year 100, the same lower limit as in the other
    // direction.
    EXPECT_FALSE(os::systemTimeToVariantTime(SYSTEMTIME{99, 12, 0, 31, 0, 0, 0, 0}, d));
    EXPECT_FALSE(os::systemTimeToVariantTime(SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, d));
}

TEST(CivilDate, DaysRoundTripAcrossEras) {
    // The counts stand for 0000-03-01, the day before 1970, 1970-01-01 itself, the leap day
    // 2000-02-29 and 9999-12-31. The negative ones would show a division that rounds towards zero
    // instead of down.
    for (int64_t days : {int64_t(-719'468), int64_t(-1), int64_t(0), int64_t(11'016), int64_t(2'932'896)}) {
        int64_t y;
        unsigned m, d;
        os::civilFromDays(days, y, m, d);
        EXPECT_EQ(os::daysFromCivil(y, m, d), days);
    }
    EXPECT_EQ(os::weekdayFromDays(0), 4u);  // 1970-01-01, a Thursday
    EXPECT_EQ(os::weekdayFromDays(-1), 3u); // a Wednesday
    EXPECT_EQ(os::daysInMonth(2024, 2), 29);
    // A month outside 1 to 12 gives 0 days, so a check of the day against this number also rejects
    // a bad month.
    EXPECT_EQ(os::daysInMonth(2024, 13), 0);
}

} // namespace
