// The flat OLE DATE time functions: current time, zone shifts, days in a month.
#include <cmath>
#include <ctime>

#include "internal.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

namespace venmor {

int32_t biasMinutes() {
    tzset();
    return int32_t(timezone / 60);
}

} // namespace venmor

namespace {

constexpr int32_t kErrNull = -10;
constexpr int32_t kErrDate = -302;
constexpr int32_t kErrZone = -303;

bool zoneValid(TimeZones zone) {
    return int32_t(zone) >= -780 && int32_t(zone) <= 720;
}
bool negative(double d) {
    return d < 0 || std::isnan(d);
}

} // namespace

extern "C" {

int32_t ktGetCurrentTimeUTC(double* date) {
    if (!date) return kErrNull;
    CKytTime now;
    now.SetCurrentTime();
    *date = double(now);
    return 0;
}

int32_t ktGetCurrentTimeLocal(double* date) {
    if (!date) return kErrNull;
    ktGetCurrentTimeUTC(date);
    return ktTimeUTCtoTimeLocal(*date, date);
}

int32_t ktTimeLocalToTimeUTC(double local, double* utc) {
    if (!utc) return kErrNull;
    if (negative(local)) return kErrDate;
    *utc = local + double(venmor::biasMinutes()) / 1440.0;
    return 0;
}

int32_t ktTimeUTCtoTimeLocal(double utc, double* local) {
    if (!local) return kErrNull;
    if (negative(utc)) return kErrDate;
    *local = utc - double(venmor::biasMinutes()) / 1440.0;
    return 0;
}

int32_t ktTimeZoneToTimeUTC(TimeZones zone, double date, double* utc) {
    if (!utc) return kErrNull;
    if (negative(date)) return kErrDate;
    if (!zoneValid(zone)) return kErrZone;
    *utc = date + double(int32_t(zone)) / 1440.0;
    return 0;
}

int32_t ktTimeUTCtoTimeZone(TimeZones zone, double utc, double* date) {
    if (!date) return kErrNull;
    if (negative(utc)) return kErrDate;
    if (!zoneValid(zone)) return kErrZone;
    *date = utc - double(int32_t(zone)) / 1440.0;
    return 0;
}

int32_t ktGetCurrentTimeZone(TimeZones* zone) {
    if (!zone) return kErrNull;
    *zone = TimeZones(venmor::biasMinutes());
    return 0;
}

int32_t ktAddSecondToDATE(double seconds, double* date) {
    if (!date) return kErrNull;
    if (negative(*date)) return kErrDate;
    const double result = *date + seconds / 86'400.0;
    if (negative(result)) return kErrDate;
    *date = result;
    return 0;
}

uint16_t ktGetDaysInMonth(uint16_t year, uint16_t month) {
    return uint16_t(varnik::os::daysInMonth(year, month));
}

uint16_t ktGetDaysInYear(uint16_t year) {
    return varnik::os::isLeapYear(year) ? 366 : 365;
}

} // extern "C"
