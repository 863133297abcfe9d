/*
 * Computes pipe wall tensions and section values as independent, stateless functions that share
 * one order of steps. The result pointer is tested first, then the result is zeroed, signs are
 * checked, an exactly zero divisor is refused, and only then is the formula evaluated. Keeping
 * that order makes a negative argument win over a zero divisor and leaves 0 behind on both
 * refusals. The temperature tension and the formulas without a variable divisor skip the steps
 * they do not need.
 */
#include "tenvar.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr double kG = 9.80665;
constexpr double kInvTwoPi = 0.15915494309189535;

// Minus zero and NaN do not compare below 0, so both pass this check.
bool anyNegative(std::initializer_list<double> values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return v < 0; });
}

} // namespace

int32_t kksPressureInSection(double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                             double a8, double a9, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    // The levels a3, a5 and a8 are left out on purpose of the check: only their differences enter
    // the formula, so they may lie below zero.
    if (anyNegative({a1, a2, a4, a6, a7, a9})) return kksErrorNegative;
    // The hydrostatic terms cancel at the measuring points: a2 = a4 with a3 = a5 gives a6, and a2
    // = a7 with a3 = a8 gives a9.
    const double span = a7 - a4;
    if (span == 0) return kksErrorZeroDivisor;
    *result = ((a8 - a5) * a1 * kG * 1e-6 + a9) * (a2 - a4) / span + a6 * (a7 - a2) / span -
              (a3 - a5) * a1 * kG * 1e-6;
    return kksOk;
}

int32_t kksTemperatureInSection(double a1, double a2, double a3, double a4, double a5, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a1, a2, a4})) return kksErrorNegative;
    // Arguments 2, 1, 10, 5, 20 give a span of 4 and 3/4 * 10 + 1/4 * 20 = 12.5.
    const double span = a4 - a2;
    if (span == 0) return kksErrorZeroDivisor;
    *result = (a4 - a1) / span * a3 + (a1 - a2) / span * a5;
    return kksOk;
}

int32_t kksSeismoValueInSection(double a1, double a2, double a3, double a4, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a1, a2, a3, a4})) return kksErrorNegative;
    // Both weights are non-negative here, so the sum is 0 only when both are 0.
    const double weight = a2 + a4;
    if (weight == 0) return kksErrorZeroDivisor;
    *result = (a2 * a3 + a1 * a4) / weight;
    return kksOk;
}

int32_t kksAxialTensionOnPressure(double a1, double a2, double a3, double a4, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a2, a3})) return kksErrorNegative;
    if (a3 == 0) return kksErrorZeroDivisor;
    *result = a2 * a4 * a1 / (2 * a3);
    return kksOk;
}

int32_t kksAxialTensionOnTemperature(double a1, double a2, double a3, double a4, double* result) {
    if (!result) return kksErrorNull;
    *result = (a1 - a2) * (a3 * a4);
    return kksOk;
}

int32_t kksAxialTensionOnBending(double a1, double a2, double a3, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a1, a2})) return kksErrorNegative;
    if (a1 == 0) return kksErrorZeroDivisor;
    *result = a2 * a3 / (2 * a1 * 1000);
    return kksOk;
}

int32_t kksAxialTensionOnSeismo(double a1, double a2, double a3, double a4, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a1, a3, a4})) return kksErrorNegative;
    if (a4 == 0) return kksErrorZeroDivisor;
    *result = a3 * kInvTwoPi * a2 * a1 / (a4 * 1000000);
    return kksOk;
}

int32_t kksSummaryAxialTension(double a1, double a2, double a3, double a4, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a3, a4})) return kksErrorNegative;
    // The tensions a3 and a4 enter with both signs, and the largest magnitude of the four
    // combinations counts: 3, 1, 2, 4 give s = 2 and max(8, 0, 4, 4) = 8.
    const double s = a1 - a2;
    *result = std::max(
        {std::fabs(s + a3 + a4), std::fabs(s + a3 - a4), std::fabs(s - a3 + a4), std::fabs(s - a3 - a4)});
    return kksOk;
}

int32_t kksRingTensionOnPressure(double a1, double a2, double a3, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a2, a3})) return kksErrorNegative;
    if (a3 == 0) return kksErrorZeroDivisor;
    *result = a1 * a2 / (2 * a3);
    return kksOk;
}

int32_t kksTension(double a1, double a2, double* result) {
    if (!result) return kksErrorNull;
    *result = 0;
    if (anyNegative({a1, a2})) return kksErrorNegative;
    *result = std::max(std::sqrt(a1 * a1 - a1 * a2 + a2 * a2), std::sqrt(a1 * a1 + a1 * a2 + a2 * a2));
    return kksOk;
}
