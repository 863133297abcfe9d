// Tenvar: closed-form formulas of a pipeline monitoring task: values at a pipe
// section interpolated between two measuring points, and the axial, ring and
// summary tensions of the pipe wall. Every function takes doubles, writes its
// result through the last argument and returns a status:
//   0 computed; -10 null result pointer (nothing written); -28 an argument that
//   must not be negative is below 0; -26 a divisor is exactly 0.
// On -28 and -26 the result is 0. The names are plain C names.
#pragma once

#include <cstdint>

#include "varnik/os/export.h"

VARNIK_EXTERN_C {
    enum : int32_t { kksOk = 0, kksErrorNull = -10, kksErrorZeroDivisor = -26, kksErrorNegative = -28 };

    // Pressure at section coordinate a2 and level a3, interpolated between the
    // point (coordinate a4, level a5, value a6) and (a7, a8, a9); a1 is the
    // density whose hydrostatic term is scaled by 1e-6.
    VARNIK_API int32_t kksPressureInSection(double a1, double a2, double a3, double a4, double a5, double a6,
                                            double a7, double a8, double a9, double* result);
    // Temperature at a1, interpolated between (a2, a3) and (a4, a5).
    VARNIK_API int32_t kksTemperatureInSection(double a1, double a2, double a3, double a4, double a5,
                                               double* result);
    // Seismic value: a1 weighted by a4 and a3 weighted by a2.
    VARNIK_API int32_t kksSeismoValueInSection(double a1, double a2, double a3, double a4, double* result);
    VARNIK_API int32_t kksAxialTensionOnPressure(double a1, double a2, double a3, double a4, double* result);
    // Accepts any sign; only the result pointer is checked.
    VARNIK_API int32_t kksAxialTensionOnTemperature(double a1, double a2, double a3, double a4,
                                                    double* result);
    VARNIK_API int32_t kksAxialTensionOnBending(double a1, double a2, double a3, double* result);
    VARNIK_API int32_t kksAxialTensionOnSeismo(double a1, double a2, double a3, double a4, double* result);
    VARNIK_API int32_t kksSummaryAxialTension(double a1, double a2, double a3, double a4, double* result);
    VARNIK_API int32_t kksRingTensionOnPressure(double a1, double a2, double a3, double* result);
    VARNIK_API int32_t kksTension(double a1, double a2, double* result);
}
