// Civil-date code standing for the system's SYSTEMTIME, FILETIME and DATE
// conversions, with the system's ranges and rejection rules.
#include "varnik/os/wintypes.h"

#include <cmath>

namespace varnik::os {

namespace {

// A FILETIME counts units of 100 ns.
constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kMsPerDay = 86'400'000;
// Days from 1601-01-01 to 1970-01-01, and from 1899-12-30 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134'774;
// OLE DATE limits: 0100-01-01 and the end of 9999-12-31.
constexpr double kMinDate = -657'434.0;
// An exclusive bound: this is midnight of 10000-01-01, so times within 9999-12-31 still pass.
constexpr double kMaxDate = 2'958'466.0;

// The day is checked against its own month, so 29 February passes only in a leap year. wDayOfWeek
// is not looked at.
bool fieldsValid(const SYSTEMTIME& st, int minYear, int maxYear) {
    return st.wYear >= minYear && st.wYear <= maxYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= daysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Fills st from days since 1970 and milliseconds into the day.
void fillFields(int64_t days, int64_t msOfDay, SYSTEMTIME& st) {
    // msOfDay must lie in 0..86,399,999. For example 45,296,789 gives 12:34:56.789.
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    st.wYear = uint16_t(y);
    st.wMonth = uint16_t(m);
    st.wDay = uint16_t(d);
    st.wDayOfWeek = uint16_t(weekdayFromDays(days));
    st.wHour = uint16_t(msOfDay / 3'600'000);
    st.wMinute = uint16_t(msOfDay / 60'000 % 60);
    st.wSecond = uint16_t(msOfDay / 1000 % 60);
    st.wMilliseconds = uint16_t(msOfDay % 1000);
}

} // namespace

int daysInMonth(int64_t year, unsigned month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With 0 days no day can be valid, and the table is not read out of bounds.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // falls in era -1 as its year 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before the nth month from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int64_t(yoe) + era * 400 + (month <= 2);
}

unsigned weekdayFromDays(int64_t days) {
    // 1970-01-01 was a Thursday, 4 when Sunday is 0. The second step lifts negative remainders:
    // day -5 gives -1, then 6, a Saturday.
    return unsigned(((days + 4) % 7 + 7) % 7);
}

bool systemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft) {
    // Starting at 1601 keeps the day count from going negative, so the cast to unsigned below
    // holds. ft is left alone on failure.
    if (!fieldsValid(st, 1601, 30827)) return false;
    const int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
    const int64_t ms = days * kMsPerDay + st.wHour * 3'600'000LL + st.wMinute * 60'000LL +
                       st.wSecond * 1000LL + st.wMilliseconds;
    ft = FILETIME::fromValue(uint64_t(ms) * kTicksPerMs);
    return true;
}

bool fileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st) {
    const uint64_t v = ft.value();
    if (v > uint64_t(INT64_MAX)) return false;
    // Ticks below a whole millisecond are dropped, as SYSTEMTIME cannot hold them.
    const int64_t ms = int64_t(v / kTicksPerMs);
    fillFields(ms / kMsPerDay - kDays1601To1970, ms % kMsPerDay, st);
    return true;
}

bool variantTimeToSystemTime(DATE date, SYSTEMTIME& st, uint16_t* dayOfYear) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(date >= kMinDate && date < kMaxDate)) return false;
    // Before 1899-12-30 the fraction still counts forwards from its day: -1.25
    // is 6 AM on 1899-12-29.
    const double whole = std::trunc(date);
    int64_t days = int64_t(whole);
    int64_t ms = std::llround(std::fabs(date - whole) * double(kMsPerDay));
    if (ms >= kMsPerDay) {
        // Rounded up to midnight: the next calendar day, whichever side of
        // 1899-12-30 the date lies (-1.9999999999 is 1899-12-30 00:00).
        ms -= kMsPerDay;
        days += 1;
    }
    const int64_t unixDays = days - kDaysFrom1899To1970;
    fillFields(unixDays, ms, st);
    // Rounding can carry the last instant of 9999 into year 10000, so the year is tested again; st
    // has already been overwritten by then.
    if (st.wYear < 100 || st.wYear > 9999) return false;
    if (dayOfYear) *dayOfYear = uint16_t(unixDays - daysFromCivil(st.wYear, 1, 1) + 1);
    return true;
}

bool systemTimeToVariantTime(const SYSTEMTIME& st, DATE& date) {
    if (!fieldsValid(st, 100, 9999)) return false;
    const int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay) + kDaysFrom1899To1970;
    const double frac =
        double(st.wHour * 3'600'000LL + st.wMinute * 60'000LL + st.wSecond * 1000LL + st.wMilliseconds) /
        double(kMsPerDay);
    // Before 1899-12-30 the time of day is subtracted, the form variantTimeToSystemTime reads: 6
    // AM on 1899-12-29 is -1 - 0.25 = -1.25.
    date = days >= 0 ? double(days) + frac : double(days) - frac;
    return true;
}

} // namespace varnik::os
