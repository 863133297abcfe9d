// Statistics and vector arithmetic on blocks of doubles, as the measurement
// and spectrum code of the oscilloscope uses them. A function that has no
// answer for its length (a mean of nothing, a deviation of fewer than two
// samples) returns false and leaves its output alone.
#pragma once

#include <cstddef>

namespace varnik::dsp {

void set(double value, double* dst, std::size_t n) noexcept;
void copy(const double* src, double* dst, std::size_t n) noexcept;
// srcDst[i] -= c
void subC(double* srcDst, double c, std::size_t n) noexcept;
// srcDst[i] *= c
void mulC(double* srcDst, double c, std::size_t n) noexcept;
// srcDst[i] *= src[i]
void mul(const double* src, double* srcDst, std::size_t n) noexcept;
// srcDst[i] = sqrt(srcDst[i])
void sqrtInPlace(double* srcDst, std::size_t n) noexcept;

bool sum(const double* src, std::size_t n, double* out) noexcept;
bool mean(const double* src, std::size_t n, double* out) noexcept;
// The unbiased estimate: the squared deviations over n - 1; false below 2 samples.
bool stdDev(const double* src, std::size_t n, double* out) noexcept;
bool min(const double* src, std::size_t n, double* out) noexcept;
bool max(const double* src, std::size_t n, double* out) noexcept;
double normL1(const double* src, std::size_t n) noexcept;
double normL2(const double* src, std::size_t n) noexcept;
double dotProd(const double* a, const double* b, std::size_t n) noexcept;

} // namespace varnik::dsp
