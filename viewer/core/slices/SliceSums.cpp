#include "slices/SliceSums.h"

namespace slicesums {

bool AnyNaN(const float* values, int32_t n) {
    int nan = 0;
    for (int32_t i = 0; i < n; ++i)
        nan |= values[i] != values[i];
    return nan != 0;
}

double Sum(const float* values, int32_t n) {
    double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += values[i + k];
    double total = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; i < n; ++i)
        total += values[i];
    return total;
}

void AddTo(double* sums, const float* values, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        sums[i] += values[i];
}

} // namespace slicesums
