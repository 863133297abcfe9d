// Single-precision arithmetic, functions and statistics over whole blocks,
// as the results viewer's column calculator applies them to its columns.
//
// Element-wise operations read element i of every source before they write
// element i of the destination, so a destination may be one of the sources
// (the in-place forms are the same calls with dst equal to a source).
// Out-of-domain elements get the IEEE results: NaN for the logarithm or the
// square root of a negative value, minus infinity for the logarithm of 0,
// infinity or NaN for a division by 0; exp overflows to infinity.
//
// On a processor with AVX2 and FMA the blocks run eight lanes at a time
// (ln and exp through glibc's vector math library); elsewhere a plain loop
// gives the same results within the library's accuracy (ln and exp within a
// few units in the last place of the correctly rounded value).
//
// Statistics sum in double precision, so they differ from a float loop in
// the last bits. Min and max skip NaN elements; a block of NaN only has no
// minimum or maximum and gives NaN. A function without an answer for its
// length (nothing to take the minimum of, a deviation of fewer than two
// samples) returns false and leaves its output alone.
#pragma once

#include <cstddef>

namespace varnik::dsp {

// dst[i] = a[i] + b[i], a[i] - b[i], a[i] * b[i], a[i] / b[i]
void add(const float* a, const float* b, float* dst, std::size_t n) noexcept;
void sub(const float* a, const float* b, float* dst, std::size_t n) noexcept;
void mul(const float* a, const float* b, float* dst, std::size_t n) noexcept;
void div(const float* a, const float* b, float* dst, std::size_t n) noexcept;

// dst[i] = src[i] + c, src[i] - c, src[i] * c, src[i] / c
void addC(const float* src, float c, float* dst, std::size_t n) noexcept;
void subC(const float* src, float c, float* dst, std::size_t n) noexcept;
void mulC(const float* src, float c, float* dst, std::size_t n) noexcept;
void divC(const float* src, float c, float* dst, std::size_t n) noexcept;
// The same in place (mulC in place is in vector.h).
void addC(float* srcDst, float c, std::size_t n) noexcept;
void subC(float* srcDst, float c, std::size_t n) noexcept;
void divC(float* srcDst, float c, std::size_t n) noexcept;

// dst[i] = src[i]^2, sqrt(src[i]), ln(src[i]), e^src[i]
void sqr(const float* src, float* dst, std::size_t n) noexcept;
void sqr(float* srcDst, std::size_t n) noexcept;
void sqrt(const float* src, float* dst, std::size_t n) noexcept;
void ln(const float* src, float* dst, std::size_t n) noexcept;
void exp(const float* src, float* dst, std::size_t n) noexcept;

// dst[i] = src[i] rounded to float (to nearest), or widened to double.
void convert(const double* src, float* dst, std::size_t n) noexcept;
void convert(const float* src, double* dst, std::size_t n) noexcept;

bool min(const float* src, std::size_t n, float* out) noexcept;
bool max(const float* src, std::size_t n, float* out) noexcept;
bool mean(const float* src, std::size_t n, float* out) noexcept;
// The unbiased estimate: the squared deviations over n - 1; false below 2 samples.
bool stdDev(const float* src, std::size_t n, float* out) noexcept;

} // namespace varnik::dsp
