// The inner loops of the spectrogram averages, over one row of 32-bit float
// values: kept apart so they are compiled for speed (-O3), the sums always
// in double precision.
#pragma once

#include <cstdint>

namespace slicesums {

// Whether any of the n values is NaN.
bool AnyNaN(const float* values, int32_t n);
// The sum of the n values, in double precision (eight running sums added at
// the end).
double Sum(const float* values, int32_t n);
// sums[i] += values[i] for the n values.
void AddTo(double* sums, const float* values, int32_t n);

} // namespace slicesums
