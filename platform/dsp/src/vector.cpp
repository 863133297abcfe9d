/*
 * Element-wise primitives for sample arrays: fill, copy, scale, accumulate, convert between
 * integers and float, and reverse byte order. Each call is independent and keeps no state; the
 * caller supplies arrays of at least n elements, and n = 0 touches nothing.
 */
#include "varnik/dsp/vector.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace varnik::dsp {

void zero(float* dst, std::size_t n) noexcept {
    if (n) std::memset(dst, 0, n * sizeof *dst);
}

void zero(double* dst, std::size_t n) noexcept {
    if (n) std::memset(dst, 0, n * sizeof *dst);
}

void set(float value, float* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = value;
}

void copy(const float* src, float* dst, std::size_t n) noexcept {
    if (n) std::memmove(dst, src, n * sizeof *dst);
}

void mulC(float* srcDst, float c, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] *= c;
}

// Accumulates, so srcDst must hold valid values beforehand.
void addProductC(const float* src, float c, float* srcDst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] += src[i] * c;
}

void convert(const int8_t* src, float* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void convert(const int16_t* src, float* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

// A float has 24 significant bits, so larger integers may be rounded: 16777217 becomes 16777216.
void convert(const int32_t* src, float* dst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void convert(const float* src, int32_t* dst, std::size_t n) noexcept {
    // 2^31 is the first float above the int32 range; -2^31 is exact.
    constexpr float kTop = 2147483648.0f;
    for (std::size_t i = 0; i < n; ++i) {
        float v = src[i];
        // NaN must be caught first: it fails both range tests and would reach the cast, which is
        // undefined for values that do not fit. Values in range lose their fraction toward zero,
        // so -1.9 becomes -1.
        if (std::isnan(v))
            dst[i] = 0;
        else if (v >= kTop)
            dst[i] = std::numeric_limits<int32_t>::max();
        else if (v <= -kTop)
            dst[i] = std::numeric_limits<int32_t>::min();
        else
            dst[i] = static_cast<int32_t>(v);
    }
}

void byteSwap(uint16_t* srcDst, std::size_t n) noexcept {
    // The operands are promoted to int, so 0x1234 gives 0x12 | 0x123400, and the cast drops the
    // bits above 16 to leave 0x3412.
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] = static_cast<uint16_t>((srcDst[i] >> 8) | (srcDst[i] << 8));
}

void byteSwap(uint32_t* srcDst, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        srcDst[i] = __builtin_bswap32(srcDst[i]);
}

} // namespace varnik::dsp
