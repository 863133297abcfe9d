// The viewer's cell values: the prefix a cell starts with, valued as strtod
// values it and rounded to float, for fixed cases and for random numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "graphexport/CellScanner.h"

namespace {

// Passes the text as a begin and end pair, so the end pointer bounds the scan. The value starts at
// -1: a scan without a number has to store 0 itself to meet the table below.
float scan(const std::string& s, bool* ok = nullptr) {
    float v = -1;
    const bool r = graphexport::scanNumberPrefix(reinterpret_cast<const uint8_t*>(s.data()),
                                                 reinterpret_cast<const uint8_t*>(s.data() + s.size()), v);
    if (ok) *ok = r;
    return v;
}

TEST(CellValues, Prefixes) {
    // A comma serves as the decimal mark like a point. An exponent counts only if digits follow
    // it, so "1e" and "1e+-2" are both 1. Values beyond the range become infinity or 0 and still
    // count as numbers.
    const struct {
        const char* text;
        float value;
        bool number;
    } cases[] = {
        {"1.5", 1.5f, true},
        {"  -2,25xyz", -2.25f, true},
        {"+3", 3.0f, true},
        {".5", 0.5f, true},
        {"1.2.3", 1.2f, true},
        {"1e", 1.0f, true},
        {"1e+-2", 1.0f, true},
        {"2.5e-3V", 2.5e-3f, true},
        {"abc", 0.0f, false},
        {"", 0.0f, false},
        {"-", 0.0f, false},
        {"1e400", INFINITY, true},
        {"-1e400", -INFINITY, true},
        {"1e-400", 0.0f, true},
        {"12345678901234567890", 12345678901234567890.0f, true},
        {"100000000000000000000.000000", 1e20f, true},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const float v = scan(c.text, &ok);
        // Comparing bits also tells -0 from 0, which == would not.
        EXPECT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(c.value))
            << '"' << c.text << "\" gave " << v;
        EXPECT_EQ(ok, c.number) << c.text;
    }
}

// Random cells in the forms tables hold read exactly as strtod reads them.
TEST(CellValues, AsStrtodRoundsThem) {
    // The fixed seed repeats the same cells from run to run.
    std::mt19937_64 random(20240501);
    std::uniform_real_distribution<double> magnitude(-30, 30);
    const char* const formats[] = {"%.7g", "%.9g", "%.17g", "%f", "%.3f", "%e", "%.12e"};
    for (int i = 0; i < 200000; ++i) {
        const double x = std::pow(10.0, magnitude(random)) * (random() % 2 ? -1 : 1);
        // The longest text comes from "%f" near 1e30: a sign, 31 digits, the point and six
        // decimals, well within 512.
        char text[512];
        std::snprintf(text, sizeof text, formats[i % std::size(formats)], x);
        // Rounded to double first and then to float, as the scanner is expected to do; strtof
        // rounds once and could differ in the last bit.
        const float want = static_cast<float>(std::strtod(text, nullptr));
        const float got = scan(text);
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << text;
    }
}

} // namespace
