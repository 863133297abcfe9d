/*
 * Checks CKytTime, an unsigned count of seconds since 1970 plus nanoseconds, against FILETIME,
 * SYSTEMTIME, OLE dates, CTime and calendar fields. FILETIME, date and signed inputs before 1970
 * become zero, whereas calendar fields before 1970 throw. Seconds past 32'503'680'000 are stored
 * as given, but the range checks answer -308. Tests of local time set the zone first. Local
 * getters and the shift methods apply the standard bias alone, while building a time from local
 * fields follows daylight saving, so in summer the two differ by an hour.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <limits>

#include "tz_guard.h"
#include "venmor/KytTime.h"

namespace {

// 1970-01-01 as a FILETIME, which counts 100 ns ticks from 1601: 11'644'473'600 seconds times
// 10'000'000.
constexpr uint64_t kFt1970 = 116'444'736'000'000'000ull;

TEST(TimeFileTime, RoundTripsAt1970) {
    const CKytTime a(FILETIME::fromValue(kFt1970));
    EXPECT_TRUE(a.IsZero());
    const CKytTime b(FILETIME::fromValue(kFt1970 + 1));
    EXPECT_EQ(b.GetSeconds(), 0u);
    EXPECT_EQ(b.GetNanoseconds(), 100u);
    EXPECT_EQ(FILETIME(b).value(), kFt1970 + 1);
    EXPECT_EQ(FILETIME(a).value(), kFt1970);
}

TEST(TimeSystemTime, ConvertsAndRefuses) {
    // The third field is the day of the week, passed as 0; converting back still gives 4, worked
    // out from the date.
    const SYSTEMTIME st{2024, 2, 0, 29, 23, 59, 58, 250};
    const CKytTime t(st);
    EXPECT_EQ(t.GetSeconds(), 1'709'251'198u);
    EXPECT_EQ(t.GetNanoseconds(), 250'000'000u);
    const SYSTEMTIME back = SYSTEMTIME(t);
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wDayOfWeek, 4); // Thursday
    EXPECT_EQ(back.wMilliseconds, 250);
    for (SYSTEMTIME bad : {SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0},
                           SYSTEMTIME{2024, 0, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2024, 1, 0, 1, 24, 0, 0, 0}}) {
        // r starts non-zero, so IsZero proves that a refused date replaces the old value. The rows
        // are 29 February in a common year, month 13, month 0 and hour 24.
        CKytTime r(uint64_t(5), 5);
        r = bad;
        EXPECT_TRUE(r.IsZero());
    }
    // Past year 30827 the system gives a SYSTEMTIME of zeros.
    const SYSTEMTIME none = SYSTEMTIME(CKytTime(uint64_t(1) << 40, 0));
    EXPECT_EQ(none.wYear, 0);
    EXPECT_EQ(none.wMonth, 0);
}

TEST(TimeDate, Conversions) {
    EXPECT_EQ(CKytTime(25'569.5).GetSeconds(), 43'200u);
    // Zero converts to the date of 1970-01-01 here, while ktGetStructureTimeUTC reports zero
    // seconds as 0.0.
    EXPECT_EQ(double(TimeZero), 25'569.0);
    // Conversion to int64_t rounds to the nearest second, with an exact half going up.
    EXPECT_EQ(int64_t(CKytTime(uint64_t(10), 500'000'000)), 11);
    EXPECT_EQ(int64_t(CKytTime(uint64_t(10), 499'999'999)), 10);
    const COleDateTime ole = CKytTime(uint64_t(86'400), 0).toCOleDateTime();
    EXPECT_EQ(ole.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(ole.m_dt, 25'570.0);
    // 30'000.0 would be a date after 1970, so it is the status alone that makes the result zero.
    COleDateTime invalid(30'000.0);
    invalid.SetStatus(COleDateTime::invalid);
    EXPECT_TRUE(CKytTime(invalid).IsZero());
    EXPECT_EQ(CKytTime(COleDateTime(25'570.0)).GetSeconds(), 86'400u);
}

// Values outside the type's range, and doubles outside what an integer holds.
struct OutOfRange {
    const char* name;
    CKytTime value;
    uint64_t seconds;
    uint32_t ns;
    // Expected TestTimeValue result: 0 within the range, -308 past its end.
    int32_t test;
};
void PrintTo(const OutOfRange& c, std::ostream* os) {
    *os << c.name;
}

class TimeOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

TEST_P(TimeOutOfRange, GivesZeroOrSaturates) {
    const auto& c = GetParam();
    EXPECT_EQ(c.value.GetSeconds(), c.seconds);
    EXPECT_EQ(c.value.GetNanoseconds(), c.ns);
    EXPECT_EQ(c.value.TestTimeValue(), c.test);
}

// Dates below 25'569 lie before 1970 and give zero. Huge doubles saturate at UINT64_MAX, so they
// still fail the range check instead of passing as zero. LastValid is 3000-01-01 00:00:00 UTC, and
// one second more is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeOutOfRange,
    ::testing::Values(
        OutOfRange{"DateNaN", CKytTime(std::nan("")), 0, 0, 0},
        OutOfRange{"DateZero", CKytTime(0.0), 0, 0, 0}, OutOfRange{"DateMinusOne", CKytTime(-1.0), 0, 0, 0},
        OutOfRange{"DateBefore1970", CKytTime(20'000.0), 0, 0, 0},
        OutOfRange{"DateMinusInf", CKytTime(-std::numeric_limits<double>::infinity()), 0, 0, 0},
        OutOfRange{"DateHuge", CKytTime(1e300), UINT64_MAX, 0, -308},
        OutOfRange{"DateInf", CKytTime(std::numeric_limits<double>::infinity()), UINT64_MAX, 0, -308},
        OutOfRange{"FileTimeBefore1970", CKytTime(FILETIME::fromValue(kFt1970 - 1)), 0, 0, 0},
        OutOfRange{"NegativeInt64", CKytTime(int64_t(-5)), 0, 0, 0},
        OutOfRange{"NegativeCTime", CKytTime(CTime(-5)), 0, 0, 0},
        OutOfRange{"LastValid", CKytTime(uint64_t(32'503'680'000), 0), 32'503'680'000, 0, 0},
        OutOfRange{"FirstInvalid", CKytTime(uint64_t(32'503'680'001), 0), 32'503'680'001, 0, -308}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeArithmetic, SpansAndDifference) {
    const CKytTime t(uint64_t(100), 200'000'000);
    // 1.9 is truncated to 899'999'999 ns, so the sum of 1'099'999'999 ns carries one second: 100 +
    // 1 + 1 = 102, with 99'999'999 left.
    const CKytTime later = t + CKytTimeSpan(1.9);
    EXPECT_EQ(later.GetSeconds(), 102u);
    EXPECT_EQ(later.GetNanoseconds(), 99'999'999u);
    // The difference is signed although times are not: -1.899999999 s in floor form is {-2,
    // 100'000'001}.
    const CKytTimeSpan d = t - later;
    EXPECT_EQ(d.GetSeconds(), -2);
    EXPECT_EQ(d.GetNanoseconds(), 100'000'001u);
    EXPECT_EQ(later - t, CKytTimeSpan(int64_t(1), 899'999'999));
    CKytTime back = later;
    back -= CKytTimeSpan(int64_t(1), 899'999'999);
    EXPECT_EQ(back, t);
    EXPECT_TRUE(t < later && later > t && t <= t && t >= t);
    EXPECT_TRUE(CKytTime(uint64_t(1) << 63, 0) > CKytTime(uint64_t(1), 0)); // unsigned compare
}

TEST(TimeReserved, AssignmentsKeepHeaderTicks) {
    KytHeader h{};
    h.ticks = 0x1234;
    // Laid over the header, the reserved word of the time falls on ticks, so writing through
    // overlay shows which operations touch it.
    CKytTime* overlay = reinterpret_cast<CKytTime*>(&h.seconds);
    *overlay = CKytTime(uint64_t(7), 8);
    *overlay += SpanOneSecond;
    EXPECT_EQ(h.seconds, 8u);
    EXPECT_EQ(h.nanoseconds, 8u);
    EXPECT_EQ(h.ticks, 0x1234u);
    *overlay = COleDateTime(25'570.0); // this one assignment clears the reserved word
    EXPECT_EQ(h.seconds, 86'400u);
    EXPECT_EQ(h.ticks, 0u);
    h.ticks = 9;
    const CKytTime fromHeader(h);
    EXPECT_EQ(fromHeader.GetSeconds(), 86'400u);
    KytHeader other{};
    other.ticks = 5;
    // The time is stored even though it is out of range; -308 only reports that. The target's
    // ticks stay.
    EXPECT_EQ(CKytTime(uint64_t(32'503'680'001), 3).CopyTimeToKytHeader(other), -308);
    EXPECT_EQ(other.seconds, 32'503'680'001u);
    EXPECT_EQ(other.nanoseconds, 3u);
    EXPECT_EQ(other.ticks, 5u);
}

TEST(TimeGetters, RangeAndZeroedOutput) {
    TzGuard tz("UTC0");
    uint16_t v = 77;
    // 33'000'000'000 is past the limit. The outputs start at 77 and 5 so that being zeroed on
    // failure is visible.
    EXPECT_EQ(CKytTime(uint64_t(33'000'000'000), 0).GetDay(v, false), -308);
    EXPECT_EQ(v, 0);
    double sec = 5;
    EXPECT_EQ(CKytTime(uint64_t(33'000'000'000), 0).GetSecond(sec), -308);
    EXPECT_EQ(sec, 0);
    // 2024-03-05 10:20:30.25 UTC, a Tuesday.
    const CKytTime t(uint64_t(1'709'634'030), 250'000'000);
    uint16_t minute, hour, day, month, year;
    ASSERT_EQ(t.GetAll(sec, minute, hour, day, month, year, false), 0);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 3);
    EXPECT_EQ(day, 5);
    EXPECT_EQ(hour, 10);
    EXPECT_EQ(minute, 20);
    EXPECT_DOUBLE_EQ(sec, 30.25);
    EXPECT_EQ(t.GetDayOfWeek(v, false), 0);
    // Days of the week count from Sunday as 0, while days of the year start at 1.
    EXPECT_EQ(v, 2);
    EXPECT_EQ(t.GetDayOfYear(v, false), 0);
    EXPECT_EQ(v, 31 + 29 + 5);
    EXPECT_EQ(TimeMax.GetYear(v, false), 0);
    EXPECT_EQ(v, 3000);
}

TEST(TimeLocal, UsesTheStandardBiasOnly) {
    {
        TzGuard tz("MSK-3");
        uint16_t hour = 0;
        // 19'723 days after 1970-01-01 is midnight UTC on 2024-01-01, which reads as 3 o'clock
        // three hours east.
        EXPECT_EQ(CKytTime(uint64_t(19'723) * 86'400, 0).GetHour(hour, true), 0);
        EXPECT_EQ(hour, 3);
    }
    {
        TzGuard tz("EST5EDT,M3.2.0,M11.1.0");
        // 2024-07-01 12:00 UTC is 08:00 EDT on the wall, but local time here is 07:00.
        const CKytTime july(uint64_t(1'719'835'200), 0);
        uint16_t hour = 0;
        EXPECT_EQ(july.GetHour(hour, true), 0);
        EXPECT_EQ(hour, 7);
        uint16_t year = 0, doy = 0;
        // The zero time in local time lies in 1969.
        EXPECT_EQ(TimeZero.GetYear(year, true), 0);
        // Five hours before 1970 is 19:00 on 31 December 1969. The getters accept it, although no
        // CKytTime can hold a negative count.
        EXPECT_EQ(year, 1969);
        EXPECT_EQ(TimeZero.GetDayOfYear(doy, true), 0);
        EXPECT_EQ(doy, 365);
        CKytTime shifted = july;
        // The shift rewrites the stored seconds, so the object stops holding UTC until it is
        // shifted back. Both directions use five hours, which makes the round trip exact in July
        // too.
        shifted.ConvetTime_UtcToLocal();
        EXPECT_EQ(shifted.GetSeconds(), 1'719'835'200u - 5 * 3600);
        shifted.ConvetTime_LocalToUtc();
        EXPECT_EQ(shifted, july);
    }
}

TEST(TimeFieldConstructors, ZerosTakenAsOneAndChecks) {
    TzGuard tz("UTC0");
    // Year, month, day, hour, minute, second, milliseconds and the local flag; month 0 and day 0
    // give 1 January.
    const CKytTime jan1(2024, 0, 0, 0, 0, 0, 0, true);
    EXPECT_EQ(jan1.GetSeconds(), 1'704'067'200u);
    EXPECT_EQ(CKytTime(2024, 1, 1, 0, 0, 0, 250, false).GetNanoseconds(), 250'000'000u);
    // The form with seven arguments takes a day of the year instead of month and day: day 32 is 1
    // February, and the 30 is seconds.
    const CKytTime feb(2024, 32, 0, 0, 30, 0, false);
    EXPECT_EQ(feb.GetSeconds(), 1'706'745'630u);
    // Milliseconds past 999 carry into the seconds.
    const CKytTime carry(2024, 1, 1, 0, 0, 0, 2'500, false);
    EXPECT_EQ(carry.GetSeconds(), 1'704'067'202u);
    EXPECT_EQ(carry.GetNanoseconds(), 500'000'000u);
    struct Bad {
        uint16_t y, mo, d, h, mi, s;
    };
    // Each row breaks one field, and each has to throw instead of giving zero as a bad SYSTEMTIME
    // does.
    for (const Bad& b : {Bad{2024, 13, 1, 0, 0, 0}, Bad{1969, 1, 1, 0, 0, 0}, Bad{2024, 1, 32, 0, 0, 0},
                         Bad{2024, 1, 1, 24, 0, 0}, Bad{2024, 1, 1, 0, 60, 0}, Bad{2024, 1, 1, 0, 0, 60}}) {
        try {
            CKytTime t(b.y, b.mo, b.d, b.h, b.mi, b.s, 0, false);
            // Reached only if the constructor didn't throw.
            ADD_FAILURE() << "no exception for " << b.y << "-" << b.mo << "-" << b.d;
        } catch (const CKytTimeException& e) {
            EXPECT_EQ(e.code(), CKytTimeException::kFail);
        }
    }
}

TEST(TimeFieldConstructors, LocalFieldsFollowDaylightSaving) {
    TzGuard tz("EST5EDT,M3.2.0,M11.1.0");
    // 2024-07-01 08:00 local wall clock is 12:00 UTC (EDT); as UTC fields the
    // standard bias of 5 hours is taken off the mktime result.
    EXPECT_EQ(CKytTime(2024, 7, 1, 8, 0, 0, 0, true).GetSeconds(), 1'719'835'200u);
    EXPECT_EQ(CKytTime(2024, 7, 1, 8, 0, 0, 0, false).GetSeconds(), 1'719'835'200u - 5 * 3600);
}

TEST(TimeToCTime, ThroughLocalFields) {
    TzGuard tz("MSK-3");
    // CTime holds whole seconds, so 999'999'999 ns are dropped, not rounded up.
    EXPECT_EQ(CKytTime(uint64_t(1'700'000'000), 999'999'999).toCTime().GetTime(), 1'700'000'000);
    EXPECT_EQ(CTime(CKytTime(uint64_t(1'700'000'000), 0)).GetTime(), 1'700'000'000);
    // Seconds whose FILETIME wraps to the 18th century: local year below 1900.
    const uint64_t wrap = 1'844'674'407'371ull - 11'644'473'600ull + 5'000'000'000ull;
    EXPECT_EQ(CKytTime(wrap, 0).toCTime().GetTime(), 0);
    // 10^12 seconds are about 31'700 years, so this one doesn't wrap but passes the system's last
    // year and throws.
    try {
        (void)CKytTime(uint64_t(1'000'000'000'000), 0).toCTime();
        ADD_FAILURE() << "no exception past year 30827";
    } catch (const CKytTimeException& e) {
        EXPECT_EQ(e.code(), CKytTimeException::kInvalidArg);
    }
}

TEST(TimeToCTime, LocalYearBefore1970FailsTheFieldCheck) {
    // In a zone west of UTC the first hours of 1970 are local 1969: the field
    // conversion refuses the year with E_FAIL.
    TzGuard tz("EST5EDT");
    try {
        (void)TimeZero.toCTime();
        ADD_FAILURE() << "no exception for local 1969";
    } catch (const CKytTimeException& e) {
        EXPECT_EQ(e.code(), CKytTimeException::kFail);
    }
    // Five hours after the zero time is local midnight on 1 January 1970, so the year is accepted
    // and the value comes back unchanged.
    EXPECT_EQ(CKytTime(uint64_t(5 * 3600), 0).toCTime().GetTime(), 5 * 3600);
}

TEST(TimeLocal, PlainEst5EdtTakesFiveHoursInJuly) {
    // Without switch dates in the zone string the answer is the same as with them: 12 - 5 = 7.
    TzGuard tz("EST5EDT");
    uint16_t hour = 0;
    EXPECT_EQ(CKytTime(uint64_t(1'719'835'200), 0).GetHour(hour, true), 0); // 2024-07-01 12:00 UTC
    EXPECT_EQ(hour, 7);
}

TEST(TimeClock, CurrentAndLocal) {
    TzGuard tz("MSK-3");
    CKytTime utc, local;
    EXPECT_EQ(utc.SetCurrentTime(), 0);
    // Steps of 100 ns match the resolution of a FILETIME, and the whole milliseconds below that of
    // a SYSTEMTIME.
    EXPECT_EQ(utc.GetNanoseconds() % 100, 0u);
    EXPECT_EQ(local.SetLocalTime(), 0);
    EXPECT_EQ(local.GetNanoseconds() % 1'000'000, 0u);
    const int64_t diff = int64_t(local.GetSeconds()) - int64_t(utc.GetSeconds());
    // The clock is read twice at slightly different moments, hence a tolerance of 2 seconds around
    // the three hours.
    EXPECT_NEAR(double(diff), 3 * 3600.0, 2.0);
}

} // namespace
