// Flat time functions for programs that keep times as OLE DATE values (days
// since 1899-12-30, the fraction being the time of day): the current time,
// shifts between UTC, local time and a given zone, adding seconds, days in a
// month or year, and DATE values written as text and read back.
//
// Local time is UTC minus the zone's standard bias (UTC = local + bias, in
// minutes, read from the system on every call): daylight saving is never
// applied. Negative DATE values are refused with -302. A null output pointer
// gives -10 before anything else is looked at.
//
// Text is UTF-16; sizes count UTF-16 units with the terminator; on an error
// the output text is empty.
#pragma once

#include <cstdint>

#include "varnik/os/export.h"

// A zone as its offset in minutes, counted like the system bias (UTC minus
// zone time: UTC+3 is -180, UTC-5 is 300). Any value from -780 to 720 is a zone.
enum TimeZones : int32_t {
    TimeZoneFirst = -780, // UTC+13
    TimeZoneMoscow = -180,
    TimeZoneUTC = 0,
    TimeZoneNewYork = 300,
    TimeZoneLast = 720, // UTC-12
};

VARNIK_EXTERN_C {
    VARNIK_API int32_t ktGetCurrentTimeUTC(double* date);
    // Stores the UTC value first: on -301 the output holds UTC.
    VARNIK_API int32_t ktGetCurrentTimeLocal(double* date);
    VARNIK_API int32_t ktTimeLocalToTimeUTC(double local, double* utc);
    VARNIK_API int32_t ktTimeUTCtoTimeLocal(double utc, double* local);
    VARNIK_API int32_t ktTimeZoneToTimeUTC(TimeZones zone, double date, double* utc);
    VARNIK_API int32_t ktTimeUTCtoTimeZone(TimeZones zone, double utc, double* date);
    VARNIK_API int32_t ktGetCurrentTimeZone(TimeZones * zone);
    // -302 for a negative date or a result below 0; the output is then unchanged.
    VARNIK_API int32_t ktAddSecondToDATE(double seconds, double* date);
    VARNIK_API uint16_t ktGetDaysInMonth(uint16_t year, uint16_t month); // 0 for a month outside 1..12
    VARNIK_API uint16_t ktGetDaysInYear(uint16_t year);

    // Writes a DATE (no zone shift) by a picture of date and time letters; a
    // null or empty picture gives the locale's short date, a blank and the
    // 24-hour time. A resolution 0 < r < 1 rounds the DATE half up to a
    // multiple of r seconds (counted from DATE 0) and adds a fraction of a
    // second; any other r rounds to the whole second. -302 for a DATE that is
    // negative, NaN or past 9999-12-31.
    VARNIK_API int32_t ktDATEtoString(double date, char16_t* out, uint32_t size, double resolution,
                                      const char16_t* picture);
    // Reads a DATE by a picture (H M d m s y numbers, other characters literal);
    // fields the picture does not name keep today's UTC date and time.
    VARNIK_API int32_t ktStringToDATE(const char16_t* text, double* date, const char16_t* picture);
}
