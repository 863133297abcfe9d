/*
 * Checks the conversion between IEEE single precision and IBM hexadecimal floats in both
 * directions, and the translation of ASCII to EBCDIC. The single-word functions work on plain
 * integer values, while the array forms convert in place and keep IBM words big-endian in memory,
 * so the tests swap bytes between the two on a little-endian host. Tables fix the special values
 * and edges, and random round trips then bound what truncation may lose.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ibm.h"

namespace {

using scrivel::ibmToIeeeBits;
using scrivel::ieeeBitsToIbm;

uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
float value(uint32_t b) {
    return std::bit_cast<float>(b);
}

struct ToIbmCase {
    const char* what;
    uint32_t ieee;
    uint32_t ibm;
};

class IeeeToIbmTable : public testing::TestWithParam<ToIbmCase> {};

TEST_P(IeeeToIbmTable, Converts) {
    const ToIbmCase& c = GetParam();
    EXPECT_EQ(ieeeBitsToIbm(c.ieee), c.ibm) << std::hex << c.ieee;
    // The array form gives the same word, big-endian.
    uint32_t word = c.ieee;
    scrivel::IeeeToIbm(&word, 1);
    EXPECT_EQ(word, __builtin_bswap32(c.ibm));
}

// An IBM word holds a sign, a power of 16 biased by 64 and a 24-bit fraction. 100 is 0x0.64 ×
// 16^2, so the exponent byte is 64 + 2 = 0x42 and the word 0x42640000. The smallest denormal,
// 2^-149, is 0x0.8 × 16^-37, which gives 64 - 37 = 0x1B. Infinities and NaNs become the largest
// magnitude with their sign kept.
INSTANTIATE_TEST_SUITE_P(
    Values, IeeeToIbmTable,
    testing::Values(
        ToIbmCase{"one", bits(1.0f), 0x41100000u}, ToIbmCase{"minus one", bits(-1.0f), 0xC1100000u},
        ToIbmCase{"zero", bits(0.0f), 0x00000000u}, ToIbmCase{"minus zero", bits(-0.0f), 0x80000000u},
        ToIbmCase{"infinity", bits(INFINITY), 0x7FFFFFFFu},
        ToIbmCase{"minus infinity", bits(-INFINITY), 0xFFFFFFFFu}, ToIbmCase{"nan", 0x7FC00000u, 0x7FFFFFFFu},
        ToIbmCase{"negative nan", 0xFFC00001u, 0xFFFFFFFFu}, ToIbmCase{"hundred", bits(100.0f), 0x42640000u},
        ToIbmCase{"sixteen", bits(16.0f), 0x42100000u}, ToIbmCase{"eight", bits(8.0f), 0x41800000u},
        ToIbmCase{"half", bits(0.5f), 0x40800000u},
        // 2^-149: normalised first, so it converts exactly.
        ToIbmCase{"smallest denormal", 0x00000001u, 0x1B800000u},
        ToIbmCase{"negative denormal", 0x80000001u, 0x9B800000u},
        ToIbmCase{"largest denormal", 0x007FFFFFu, 0x213FFFFFu},
        ToIbmCase{"smallest normal", 0x00800000u, 0x21400000u},
        // 0.1 = 0x3DCCCCCD: the low bits are cut, not rounded.
        ToIbmCase{"tenth truncated", bits(0.1f), 0x40199999u},
        ToIbmCase{"largest float", bits(std::numeric_limits<float>::max()), 0x60FFFFFFu}),
    [](const testing::TestParamInfo<ToIbmCase>& info) {
        // Test names may hold only letters, digits and underscores, so "minus one" becomes
        // "minus_one". The texts must also differ from each other.
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

struct ToIeeeCase {
    uint32_t ibm;
    uint32_t ieee;
};

TEST(IbmToIeee, SpecialAndOrdinaryWords) {
    // 0x43064000 is 0x0.064 × 16^3 = 100, the same value as 0x42640000 with a leading zero digit.
    // 0x00100000 is 16^-65, far less than 2^-149, so it becomes a zero that keeps its sign.
    const ToIeeeCase cases[] = {
        {0x42640000u, bits(100.0f)},    {0x41100000u, bits(1.0f)},
        {0xC1100000u, bits(-1.0f)},     {0x00000000u, bits(0.0f)},
        {0x80000000u, bits(-0.0f)},     {0x7F000000u, bits(0.0f)},  // zero fraction with any exponent
        {0x43064000u, bits(100.0f)},                                // not hex-normalised
        {0x7FFFFFFFu, bits(INFINITY)},                              // beyond the float range
        {0xFFFFFFFFu, bits(-INFINITY)}, {0x1B800000u, 0x00000001u}, // the smallest denormal
        {0x213FFFFFu, 0x007FFFFEu},                                 // its lowest bit was cut on the way in
        {0x00100000u, bits(0.0f)},                                  // far below the float range
        {0x80100000u, bits(-0.0f)},     {0x60FFFFFFu, bits(std::numeric_limits<float>::max())},
    };
    for (const ToIeeeCase& c : cases) {
        EXPECT_EQ(ibmToIeeeBits(c.ibm), c.ieee) << std::hex << c.ibm;
        uint32_t word = __builtin_bswap32(c.ibm);
        scrivel::IbmToIeee(&word, 1);
        EXPECT_EQ(word, c.ieee) << std::hex << c.ibm;
    }
}

TEST(IbmRoundTrip, RandomFloatsComeBackWithinTruncation) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<uint32_t> any;
    std::vector<uint32_t> words;
    std::vector<float> original;
    while (original.size() < 100000) {
        const uint32_t b = any(rng);
        if (((b >> 23) & 0xFF) == 0xFF) continue; // infinities and NaNs have their own cases
        // Both vectors grow together, so index i names the same number in each after words has
        // been converted in place.
        original.push_back(value(b));
        words.push_back(b);
    }
    scrivel::IeeeToIbm(words.data(), words.size());
    scrivel::IbmToIeee(words.data(), words.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        const float x = original[i];
        const float y = value(words[i]);
        // signbit also tells -0.0 from 0.0, which a comparison with zero would not.
        ASSERT_EQ(std::signbit(x), std::signbit(y)) << x;
        // Truncation towards zero, and a hexadecimal fraction keeps at least 21 bits.
        ASSERT_LE(std::fabs(y), std::fabs(x)) << x;
        // The first hexadecimal digit may be 1, whose three leading bits are zero. That leaves 24
        // - 3 = 21 significant bits, so the loss stays below one part in 2^20.
        ASSERT_LE(std::fabs(x) - std::fabs(y), std::ldexp(std::fabs(x), -20)) << x;
    }
}

TEST(IbmRoundTrip, ValuesWithFewBitsAreExact) {
    // Each value needs at most 21 significant bits, so truncation takes nothing away: 65535 fills
    // 16 bits, and the denormal 1e-40f has 17.
    for (float x : {1.0f, -2.5f, 100.0f, 0.125f, 3.0f, -1024.75f, 1e-40f, 65535.0f}) {
        uint32_t w = bits(x);
        scrivel::IeeeToIbm(&w, 1);
        scrivel::IbmToIeee(&w, 1);
        EXPECT_EQ(value(w), x);
    }
}

TEST(Ebcdic, PrintableCharactersAndBlanks) {
    // Letters aren't contiguous in EBCDIC: 'Z' lies 40 codes above 'A', not 25, so both ends are
    // tested. Control characters and bytes above 0x7E become the blank 0x40.
    const uint8_t ascii[] = {0, '\n', ' ', 'A', 'Z', 'a', 'z', '0', '9', '.', 0x7F, 0xC1};
    const uint8_t expected[] = {0x40, 0x40, 0x40, 0xC1, 0xE9, 0x81, 0xA9, 0xF0, 0xF9, 0x4B, 0x40, 0x40};
    uint8_t out[sizeof ascii];
    scrivel::ToEbcdic(ascii, out, sizeof ascii);
    for (std::size_t i = 0; i < sizeof ascii; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

} // namespace
