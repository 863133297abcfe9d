// Element-wise operations on blocks of samples: filling, copying, scaling,
// accumulating and converting between the sample types that files and devices
// carry. Source and destination may be the same block where a function takes
// one pointer for both (the in-place forms); otherwise they must not overlap.
// Conversions to integers truncate towards zero and saturate at the limits of
// the type, NaN giving 0, so no value is ever undefined.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnik::dsp {

void zero(float* dst, std::size_t n) noexcept;
void zero(double* dst, std::size_t n) noexcept;
void set(float value, float* dst, std::size_t n) noexcept;
void copy(const float* src, float* dst, std::size_t n) noexcept;

// srcDst[i] *= c
void mulC(float* srcDst, float c, std::size_t n) noexcept;
// srcDst[i] += src[i] * c
void addProductC(const float* src, float c, float* srcDst, std::size_t n) noexcept;

// To float, exactly where the source type allows (int32 rounds to nearest).
void convert(const int8_t* src, float* dst, std::size_t n) noexcept;
void convert(const int16_t* src, float* dst, std::size_t n) noexcept;
void convert(const int32_t* src, float* dst, std::size_t n) noexcept;
// From float: truncation towards zero, saturating, NaN to 0.
void convert(const float* src, int32_t* dst, std::size_t n) noexcept;

// Reverses the bytes of every 16- or 32-bit element in place (big-endian files).
void byteSwap(uint16_t* srcDst, std::size_t n) noexcept;
void byteSwap(uint32_t* srcDst, std::size_t n) noexcept;

} // namespace varnik::dsp
