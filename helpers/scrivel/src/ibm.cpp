#include "ibm.h"

#include <array>

namespace scrivel {

uint32_t ieeeBitsToIbm(uint32_t ieee) noexcept {
    const uint32_t sign = ieee & 0x80000000u;
    int32_t exponent = static_cast<int32_t>((ieee >> 23) & 0xFF);
    uint32_t significand = ieee & 0x7FFFFFu;
    if (exponent == 255) return sign | 0x7FFFFFFFu;
    if (exponent == 0) {
        if (significand == 0) return sign;
        // A denormal is normalised first: taking its biased exponent of 0 at
        // face value would halve it, and its few bits would shift out.
        exponent = 1;
        while ((significand & 0x800000u) == 0) {
            significand <<= 1;
            --exponent;
        }
    } else {
        significand |= 0x800000u;
    }
    // exponent + 133 >= 111 here, so the division is a plain floor.
    uint32_t ibmExponent = static_cast<uint32_t>(exponent + 133) / 4;
    significand >>= static_cast<uint32_t>(-exponent - 130) & 3u;
    // The significand now has its leading 1 in the top hexadecimal digit.
    return sign | (ibmExponent << 24) | significand;
}

uint32_t ibmToIeeeBits(uint32_t ibm) noexcept {
    const uint32_t sign = ibm & 0x80000000u;
    uint32_t fraction = ibm & 0xFFFFFFu;
    if (fraction == 0) return sign;
    int32_t exponent = 4 * static_cast<int32_t>((ibm >> 24) & 0x7F) - 130;
    while ((fraction & 0x800000u) == 0) {
        fraction <<= 1;
        --exponent;
    }
    if (exponent >= 255) return sign | 0x7F800000u;
    if (exponent <= 0) {
        const int32_t deficit = 1 - exponent;
        if (deficit > 24) return sign;
        return sign | (fraction >> deficit);
    }
    return sign | (static_cast<uint32_t>(exponent) << 23) | (fraction & 0x7FFFFFu);
}

void IeeeToIbm(uint32_t* words, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t v = words[i];
        const uint32_t exponent = (v >> 23) & 0xFF;
        uint32_t ibm;
        if (exponent - 1 < 254) [[likely]] {
            // The common normal case without loops, so the loop stays cheap.
            const uint32_t significand = (v & 0x7FFFFFu) | 0x800000u;
            ibm =
                (v & 0x80000000u) | (((exponent + 133) >> 2) << 24) | (significand >> ((2 - exponent) & 3u));
        } else {
            ibm = ieeeBitsToIbm(v);
        }
        words[i] = __builtin_bswap32(ibm);
    }
}

void IbmToIeee(uint32_t* words, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        words[i] = ibmToIeeeBits(__builtin_bswap32(words[i]));
}

namespace {

constexpr std::array<uint8_t, 256> makeEbcdicTable() {
    std::array<uint8_t, 256> t{};
    for (auto& c : t)
        c = 0x40;
    // Code page 037 for the printable ASCII range 0x20..0x7E.
    constexpr uint8_t printable[95] = {
        0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B,
        0x61, // sp..'/'
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E,
        0x6F, // 0..'?'
        0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5,
        0xD6, // @..O
        0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0,
        0x6D, // P.._
        0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95,
        0x96,                                                                                     // `..o
        0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, // p..~
    };
    for (int i = 0; i < 95; ++i)
        t[0x20 + i] = printable[i];
    return t;
}

constexpr std::array<uint8_t, 256> kEbcdic = makeEbcdicTable();

} // namespace

void ToEbcdic(const uint8_t* ascii, uint8_t* ebcdic, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        ebcdic[i] = kEbcdic[ascii[i]];
}

} // namespace scrivel
