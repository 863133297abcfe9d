// The Windows time value types that stored data and the suite's interfaces use,
// as plain headless values shared by every deliverable, and the civil-date code
// that stands for the system's conversions between them.
//
// FILETIME counts 100-ns units since 1601-01-01 UTC; SYSTEMTIME holds calendar
// fields in Windows order; DATE is the OLE date (days since 1899-12-30, the
// fraction being the time of day); CTime holds seconds since 1970 UTC;
// COleDateTime holds a DATE and a status. The conversions keep the system's
// rules: a SYSTEMTIME with a field out of range (month 0 or 13, a day past the
// month's end, hour 24...) is refused, FILETIME reaches year 30827, and a DATE
// is split into fields only from year 100 to 9999.
#pragma once

#include <cstddef>
#include <cstdint>

// Two 32-bit halves, as stored records lay it out (4-byte alignment, 8 bytes).
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;

    constexpr uint64_t value() const { return (uint64_t(dwHighDateTime) << 32) | dwLowDateTime; }
    static constexpr FILETIME fromValue(uint64_t v) { return FILETIME{uint32_t(v), uint32_t(v >> 32)}; }
};
static_assert(sizeof(FILETIME) == 8 && alignof(FILETIME) == 4);
static_assert(offsetof(FILETIME, dwLowDateTime) == 0 && offsetof(FILETIME, dwHighDateTime) == 4);

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;     // 1..12
    uint16_t wDayOfWeek; // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16 && alignof(SYSTEMTIME) == 2);
static_assert(offsetof(SYSTEMTIME, wYear) == 0 && offsetof(SYSTEMTIME, wMonth) == 2 &&
              offsetof(SYSTEMTIME, wDayOfWeek) == 4 && offsetof(SYSTEMTIME, wDay) == 6 &&
              offsetof(SYSTEMTIME, wHour) == 8 && offsetof(SYSTEMTIME, wMinute) == 10 &&
              offsetof(SYSTEMTIME, wSecond) == 12 && offsetof(SYSTEMTIME, wMilliseconds) == 14);

using DATE = double;

// Seconds since 1970-01-01 00:00:00 UTC (the framework's 64-bit CTime).
class CTime {
public:
    constexpr CTime() = default;
    constexpr CTime(int64_t seconds) : m_time(seconds) {}
    constexpr int64_t GetTime() const { return m_time; }

private:
    int64_t m_time = 0;
};
static_assert(sizeof(CTime) == 8 && alignof(CTime) == 8);

class COleDateTime {
public:
    enum DateTimeStatus : int32_t { valid = 0, invalid = 1, null = 2 };

    constexpr COleDateTime() = default;
    constexpr COleDateTime(DATE date) : m_dt(date), m_status(valid) {}
    constexpr DateTimeStatus GetStatus() const { return m_status; }
    constexpr void SetStatus(DateTimeStatus status) { m_status = status; }

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;
};
static_assert(sizeof(COleDateTime) == 16);
static_assert(offsetof(COleDateTime, m_dt) == 0 && offsetof(COleDateTime, m_status) == 8);

namespace varnik::os {

inline constexpr uint64_t kFileTimeOf1970 = 116'444'736'000'000'000ull; // 100-ns units
inline constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
inline constexpr double kDateOf1970 = 25'569.0;
inline constexpr int64_t kDaysFrom1899To1970 = 25'569;

constexpr bool isLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
// 0 for a month outside 1..12.
int daysInMonth(int64_t year, unsigned month);

// Days since 1970-01-01 of a proleptic Gregorian date, and back. Valid for any
// year a 64-bit count can hold; month 1..12, day 1..31.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
// 0 = Sunday.
unsigned weekdayFromDays(int64_t days);

// SystemTimeToFileTime: false for a field out of range (wDayOfWeek is ignored).
bool systemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
// FileTimeToSystemTime: false above 0x7FFFFFFFFFFFFFFF (after year 30827).
bool fileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
// Splits a DATE into fields, rounded to the millisecond; dayOfYear (1..366)
// when asked for. False for NaN and outside years 100..9999.
bool variantTimeToSystemTime(DATE date, SYSTEMTIME& st, uint16_t* dayOfYear = nullptr);
// The DATE of the fields; false for a field out of range or a year outside 100..9999.
bool systemTimeToVariantTime(const SYSTEMTIME& st, DATE& date);

} // namespace varnik::os
