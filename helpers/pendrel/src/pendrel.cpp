#include "pendrel.h"

#include <climits>
#include <cmath>

namespace {

// |x| + 0.5 in the precision of x, truncated and given x's sign. The range test
// runs on the truncated magnitude, so every value that would not convert (NaN
// included: the comparisons fail) takes the invalid-integer value.
template <typename T> int roundHalfAway(T x) {
    const T magnitude = std::trunc(std::fabs(x) + T(0.5));
    // 2^31 is exact in both precisions; a magnitude of 2^31 on the negative
    // side is INT_MIN itself.
    if (!(magnitude < T(2147483648.0))) return INT_MIN;
    const int r = static_cast<int>(magnitude);
    return x < 0 ? -r : r;
}

} // namespace

float kmConvertData(int factor, float x) {
    return static_cast<float>(factor) * x;
}
double kmConvertData(int factor, double x) {
    return static_cast<double>(factor) * x;
}
int kmRoundToInt(float x) {
    return roundHalfAway(x);
}
int kmRoundToInt(double x) {
    return roundHalfAway(x);
}
