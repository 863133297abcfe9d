#include "calvix.h"

#include <cmath>
#include <iterator>

namespace {

// Upper bounds of points 0..11; anything above the last bound is point 12.
constexpr double kMsk64Upper[] = {0.01, 0.02, 0.04, 0.075, 0.15, 0.3, 0.6, 1.2, 2.4, 4.8, 9.6, 19.2};

} // namespace

int32_t kmkPointMSK64(double x, int32_t& point) {
    if (!(x >= 0)) {
        point = 0;
        return kmkErrorArgument;
    }
    // "Below 0.01" is point 0, but 0.01 itself opens point 1; from there on the
    // bounds belong to the lower point.
    if (x < kMsk64Upper[0]) {
        point = 0;
        return kmkOk;
    }
    int32_t p = 1;
    for (std::size_t i = 1; i < std::size(kMsk64Upper) && x > kMsk64Upper[i]; ++i)
        p = static_cast<int32_t>(i) + 1;
    point = p;
    return kmkOk;
}

int32_t kmkPointMSK64(float x, int32_t& point) {
    return kmkPointMSK64(static_cast<double>(x), point);
}

int32_t kmkDistance(double a1, double a2, double a3, double& distance) {
    if (a2 <= 0 || a1 <= 0 || a3 <= 1) {
        distance = -1;
        return kmkErrorArgument;
    }
    distance = a1 * a2 / (a3 - 1);
    return kmkOk;
}

int32_t kmkMagnitude(double a1, double a2, double a3, double a4, double a5, double a6, double& magnitude) {
    if (a1 <= 0 || a2 <= 0 || a3 <= 0 || a4 <= 0 || a5 <= 0) {
        magnitude = -1;
        return kmkErrorArgument;
    }
    magnitude = std::log10(a3 / 111.135) * a4 + std::log10(a1 * 1000 / a2) + a5 + a6;
    return kmkOk;
}
