// IBM System/360 single-precision floats and the EBCDIC blank: what SEG-Y
// stores that no host speaks. An IBM float is a sign bit, a 7-bit exponent of
// 16 biased by 64 and a 24-bit fraction, stored big-endian. Both conversions
// truncate the bits that do not fit, never round, so a value read back is never
// larger in magnitude than the one written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scrivel {

// In place: host IEEE floats (as their bit patterns) become big-endian IBM
// words ready to write. Infinity and NaN give the largest IBM magnitude with
// the value's sign, zeros keep their sign, denormals convert exactly.
void IeeeToIbm(uint32_t* words, std::size_t n) noexcept;
// In place: big-endian IBM words as read become host IEEE float bit patterns.
// Values beyond the float range become infinities, those below it denormals or
// signed zeros.
void IbmToIeee(uint32_t* words, std::size_t n) noexcept;

// One value each way, host order on both sides (the word as a number).
uint32_t ieeeBitsToIbm(uint32_t ieee) noexcept;
uint32_t ibmToIeeeBits(uint32_t ibm) noexcept;

// ASCII to EBCDIC (code page 037) for the textual header; every control code
// and every byte above 0x7E becomes the EBCDIC blank 0x40.
void ToEbcdic(const uint8_t* ascii, uint8_t* ebcdic, std::size_t n) noexcept;

} // namespace scrivel
