/*
 * Checks the functions that shift DATE values between UTC, the local zone and a given zone, add
 * seconds to a DATE, and count the days of months and years. A zone is a bias in minutes that is
 * added to local time to get UTC, so zones east of Greenwich are negative. The local functions
 * take their bias from TZ, which the tests pin with TzGuard. The tables also check that a refused
 * call leaves its output unchanged.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <ctime>

#include "tz_guard.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

namespace {

// The other arguments are bad as well in several calls: date -1 alone would give -302 and zone
// 5000 alone -303. Getting -10 shows that the pointer is checked before them.
TEST(TimeZoneFunctions, NullOutputFirst) {
    EXPECT_EQ(ktGetCurrentTimeUTC(nullptr), -10);
    EXPECT_EQ(ktGetCurrentTimeLocal(nullptr), -10);
    EXPECT_EQ(ktTimeLocalToTimeUTC(-1, nullptr), -10);
    EXPECT_EQ(ktTimeUTCtoTimeLocal(-1, nullptr), -10);
    EXPECT_EQ(ktTimeZoneToTimeUTC(TimeZones(5000), -1, nullptr), -10);
    EXPECT_EQ(ktTimeUTCtoTimeZone(TimeZones(5000), -1, nullptr), -10);
    EXPECT_EQ(ktGetCurrentTimeZone(nullptr), -10);
    EXPECT_EQ(ktAddSecondToDATE(1, nullptr), -10);
}

// The field utc counts only when rc is 0; the refused cases carry a 0 that is not compared.
struct ZoneCase {
    int32_t zone;
    double date;
    int32_t rc;
    double utc;
};
void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << "zone" << c.zone << "date" << c.date;
}

class ZoneShift : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneShift, ChecksRangeAndShifts) {
    const auto& c = GetParam();
    // -7 is no result of any case, so it shows whether a refused call wrote to its output.
    double out = -7;
    EXPECT_EQ(ktTimeZoneToTimeUTC(TimeZones(c.zone), c.date, &out), c.rc);
    if (c.rc == 0) {
        EXPECT_DOUBLE_EQ(out, c.utc);
        // The opposite function must lead back to the start, which would catch a wrong sign in
        // just one of the two.
        double back = -7;
        EXPECT_EQ(ktTimeUTCtoTimeZone(TimeZones(c.zone), out, &back), 0);
        EXPECT_NEAR(back, c.date, 1e-9);
    } else {
        EXPECT_EQ(out, -7);
    }
}

// Biases from -780 to 720 minutes are accepted, both ends included, and one minute beyond either
// end is -303. For -180, 45,000.5 - 180/1440 = 45,000.375. The last case has a valid zone and
// fails on its negative date.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoneShift,
    ::testing::Values(ZoneCase{-180, 45'000.5, 0, 45'000.375}, ZoneCase{721, 45'000.5, -303, 0},
                      ZoneCase{-781, 45'000.5, -303, 0}, ZoneCase{-780, 45'000.5, 0, 45'000.5 - 780.0 / 1440},
                      ZoneCase{720, 45'000.5, 0, 45'000.5 + 0.5}, ZoneCase{0, -0.5, -302, 0}));

TEST(TimeZoneFunctions, LocalUsesTheStandardBias) {
    TzGuard tz("MSK-3");
    TimeZones zone = TimeZoneUTC;
    EXPECT_EQ(ktGetCurrentTimeZone(&zone), 0);
    // Three hours east of UTC is -180 in this convention, so going from UTC to local time
    // subtracts the bias: 0 + 180/1440 = 0.125.
    EXPECT_EQ(zone, -180);
    double local = 0;
    EXPECT_EQ(ktTimeUTCtoTimeLocal(0.0, &local), 0);
    EXPECT_DOUBLE_EQ(local, 180.0 / 1440);
    double utc = 0;
    EXPECT_EQ(ktTimeLocalToTimeUTC(45'000.5, &utc), 0);
    EXPECT_DOUBLE_EQ(utc, 45'000.375);
    EXPECT_EQ(ktTimeLocalToTimeUTC(-1.0, &utc), -302);
    double now = 0, nowLocal = 0;
    EXPECT_EQ(ktGetCurrentTimeUTC(&now), 0);
    EXPECT_EQ(ktGetCurrentTimeLocal(&nowLocal), 0);
    // The clock is read twice, so the difference is allowed 1e-4 of a day, about 8.6 s, around the
    // three hours.
    EXPECT_NEAR(nowLocal - now, 3.0 / 24, 1e-4);
    // 25,569 is the number of days from 1899-12-30, where DATE starts, to 1970-01-01.
    EXPECT_NEAR(now, double(std::time(nullptr)) / 86'400 + 25'569, 1e-4);
}

TEST(TimeZoneFunctions, EastZoneMakesDateZeroNegative) {
    TzGuard tz("EST5EDT");
    double local = 0;
    EXPECT_EQ(ktTimeUTCtoTimeLocal(0.0, &local), 0);
    // A negative result is given with code 0, though a negative input is refused elsewhere. The
    // value is -300 on whatever day the test runs, so the summer bias of 240 must not enter.
    EXPECT_DOUBLE_EQ(local, -300.0 / 1440);
}

struct AddCase {
    double seconds, date;
    int32_t rc;
    double expected;
};
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.seconds << "s"
        << "date" << c.date;
}

class AddSecond : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddSecond, AddsOrRefuses) {
    const auto& c = GetParam();
    // The date is both input and output, so for refused cases the expected value is the start
    // value.
    double d = c.date;
    EXPECT_EQ(ktAddSecondToDATE(c.seconds, &d), c.rc);
    EXPECT_DOUBLE_EQ(d, c.expected);
}

// The result may be 0 but not below: half a day less 43,200 s is exactly 0 and passes, less 86,400
// s it would be -0.5 and gives -302 with the date kept.
INSTANTIATE_TEST_SUITE_P(Cases, AddSecond,
                         ::testing::Values(AddCase{3'600, 45'000.0, 0, 45'000.0 + 3'600.0 / 86'400},
                                           AddCase{-10, 45'000.0, 0, 45'000.0 - 10.0 / 86'400},
                                           AddCase{-86'400, 0.5, -302, 0.5}, AddCase{5, -1.0, -302, -1.0},
                                           AddCase{-43'200, 0.5, 0, 0.0}));

TEST(TimeZoneFunctions, DaysInMonthAndYear) {
    struct Case {
        uint16_t year, month, days;
    };
    // 1900 is divisible by 100 but not by 400, so its February has 28 days, while 2000 has 29.
    // Months 0 and 13 give 0 days, which callers can use as a test for a bad month.
    for (const Case& c : {Case{2000, 2, 29}, Case{1900, 2, 28}, Case{2024, 2, 29}, Case{2023, 2, 28},
                          Case{2024, 13, 0}, Case{2024, 0, 0}, Case{2024, 4, 30}, Case{2024, 12, 31}})
        EXPECT_EQ(ktGetDaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    EXPECT_EQ(ktGetDaysInYear(2100), 365);
    EXPECT_EQ(ktGetDaysInYear(2000), 366);
    EXPECT_EQ(ktGetDaysInYear(2023), 365);
}

} // namespace
