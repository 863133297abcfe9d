// The eight-lane kernels of floatmath.cpp, compiled for AVX2 and FMA in
// avx2/floatmath_avx2.cpp and called only where the processor has both. They
// live outside the varnik::dsp namespace, so the library keeps them to itself.
#pragma once

#include <cstddef>

namespace varnik_dsp_avx2 {

enum class Binary { Add, Sub, Mul, Div };
enum class Unary { Sqr, Sqrt, Ln, Exp };

void binary(Binary op, const float* a, const float* b, float* dst, std::size_t n) noexcept;
void binaryC(Binary op, const float* src, float c, float* dst, std::size_t n) noexcept;
void unary(Unary op, const float* src, float* dst, std::size_t n) noexcept;
void narrow(const double* src, float* dst, std::size_t n) noexcept;
void widen(const float* src, double* dst, std::size_t n) noexcept;
// The smallest (largest) element that is not NaN, and whether there was one.
bool min(const float* src, std::size_t n, float* out) noexcept;
bool max(const float* src, std::size_t n, float* out) noexcept;
// The sum of the elements, and of their squared distances from m, in double.
double sum(const float* src, std::size_t n) noexcept;
double squaredDeviations(const float* src, std::size_t n, double m) noexcept;

} // namespace varnik_dsp_avx2
