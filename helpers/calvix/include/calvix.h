// Calvix: three seismological formulas for outside programs: the MSK-64
// intensity point of a ground-motion value, the distance to an event from the
// time between two wave arrivals, and a magnitude. Each returns 0 on success or
// -2 for an argument it cannot use, and writes its output by reference. The
// functions keep C++ linkage so that one name carries both overloads.
#pragma once

#include <cstdint>

#include "varnik/os/export.h"

constexpr int32_t kmkOk = 0;
constexpr int32_t kmkErrorArgument = -2;

// Point 0 to 12; each interval of the scale is open below and closed above
// (0.02 is still point 1). A negative or NaN value gives point 0 and -2.
VARNIK_API int32_t kmkPointMSK64(double x, int32_t& point);
VARNIK_API int32_t kmkPointMSK64(float x, int32_t& point);
// a1 the time between the arrivals, a2 a wave speed, a3 the ratio of the two
// speeds: distance = a1 * a2 / (a3 - 1); -1 and -2 for a1 <= 0, a2 <= 0 or a3 <= 1.
VARNIK_API int32_t kmkDistance(double a1, double a2, double a3, double& distance);
// log10(a3 / 111.135) * a4 + log10(a1 * 1000 / a2) + a5 + a6; -1 and -2 when
// any of a1..a5 is not above 0 (a6 may have any sign).
VARNIK_API int32_t kmkMagnitude(double a1, double a2, double a3, double a4, double a5, double a6,
                                double& magnitude);
