// Pendrel: two metrological conversions for outside programs, each in a float
// and a double form: scaling by an integer factor, and rounding half away from
// zero to an int. Values that do not fit an int (and NaN) round to INT_MIN,
// the value the x86 conversion gives, without undefined behaviour.
#pragma once

#include "varnik/os/export.h"

VARNIK_API float kmConvertData(int factor, float x);
VARNIK_API double kmConvertData(int factor, double x);
VARNIK_API int kmRoundToInt(float x);
VARNIK_API int kmRoundToInt(double x);
