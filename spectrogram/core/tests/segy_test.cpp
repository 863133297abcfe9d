// The SEG-Y import: header fields, sample formats, and files that are short,
// cut or say what cannot be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cindral/CindralFiles.h"

using namespace cindral;

namespace {

// Overwrites two bytes, high byte first, so the buffer must already reach at + 1. push32 appends
// instead and grows the buffer.
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void push32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

// Traces whose sample i of trace t is i - t, in the given format.
std::vector<uint8_t> segy(uint16_t format, uint16_t samples, int traces, uint16_t interval = 1000) {
    // The file header is 3600 zero bytes with three fields filled in. The trace headers added
    // below stay zero too, so the loader can learn the sample count, interval and format only from
    // here.
    std::vector<uint8_t> b(3600);
    put16(b, 3216, interval);
    put16(b, 3220, samples);
    put16(b, 3224, format);
    for (int t = 0; t < traces; ++t) {
        b.resize(b.size() + 240);
        for (int i = 0; i < samples; ++i) {
            const float v = float(i - t);
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            switch (format) {
            case 1: { // IBM: v = 16^(e-64) x fraction; small integers are exact
                uint32_t sign = v < 0 ? 0x80000000u : 0;
                double m = std::fabs(v);
                int e = 64;
                // Zero has no leading digit to scale by, and its IBM word is simply zero.
                if (m == 0) {
                    push32(b, 0);
                    break;
                }
                // Divides until the fraction is below 1 and counts the powers of 16. For 5: 5 / 16
                // = 0.3125, e = 65, fraction 0x500000, word 0x41500000. For -2 the word is
                // 0xC1200000.
                while (m >= 1) {
                    m /= 16;
                    ++e;
                }
                push32(b, sign | uint32_t(e) << 24 | uint32_t(m * (1 << 24)));
                break;
            }
            case 2:
                push32(b, uint32_t(int32_t(i - t)));
                break;
            case 3:
                b.push_back(uint8_t(uint16_t(int16_t(i - t)) >> 8));
                b.push_back(uint8_t(int16_t(i - t)));
                break;
            // Format 5 is the IEEE float itself. The formats the loader must refuse also land
            // here, since they only need some sample bytes.
            default:
                push32(b, bits);
                break;
            }
        }
    }
    return b;
}

} // namespace

TEST(Segy, FormatsFillRowsBySampleAndPointsByTrace) {
    for (uint16_t format : {1, 2, 3, 5}) {
        SCOPED_TRACE(format);
        CCindralModel m;
        m.m_Size = 3;
        m.m_Number = 3;
        ASSERT_TRUE(m.AllocateBuffers());
        // The model starts as 3 x 3 and the file needs 4 x 6, so a successful load has to
        // reallocate it.
        const auto b = segy(format, 6, 3, 2000);
        ASSERT_EQ(LoadSegyBytes(m, b.data(), b.size()), 0);
        EXPECT_EQ(m.allocatedSize(), 4); // one point per trace after point 0
        EXPECT_EQ(m.allocatedNumber(), 6);
        // The image is the file transposed: a sample index becomes a row and a trace becomes a
        // point, moved up by one. Sample 5 of trace 2 is at 5 x 4 + 2 + 1 = 23 and holds 3.
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(m.image[std::size_t(i) * 4 + std::size_t(t) + 1], float(i - t));
        EXPECT_DOUBLE_EQ(m.m_Xend, 4.0);
        EXPECT_DOUBLE_EQ(m.m_Mathdy, 6 * 0.002);
        EXPECT_DOUBLE_EQ(m.m_DeltaT, 0.002);
    }
}

TEST(Segy, Refusals) {
    CCindralModel m;
    m.m_Size = 5;
    m.m_Number = 5;
    ASSERT_TRUE(m.AllocateBuffers());
    // A marker that shows whether a refused file has touched the image.
    m.image[7] = 42;
    // One byte less than the file header and one trace header together, 3600 + 240.
    const std::vector<uint8_t> short3839(3839);
    EXPECT_EQ(LoadSegyBytes(m, short3839.data(), short3839.size()), -209);
    const auto interval0 = segy(5, 4, 2, 0);
    EXPECT_EQ(LoadSegyBytes(m, interval0.data(), interval0.size()), -1);
    const auto samples0 = segy(5, 0, 2);
    EXPECT_EQ(LoadSegyBytes(m, samples0.data(), samples0.size()), -1);
    for (uint16_t format : {0, 4, 6, 8}) {
        const auto b = segy(format, 4, 2);
        EXPECT_EQ(LoadSegyBytes(m, b.data(), b.size()), -1) << format;
    }
    EXPECT_EQ(m.allocatedSize(), 5);
    EXPECT_EQ(m.image[7], 42.0f); // the image unchanged
    EXPECT_EQ(LoadSegyBytes(m, nullptr, 5000), -1);
}

TEST(Segy, CutLastTraceAndManySamples) {
    {
        SCOPED_TRACE("a truncated last trace gives only its whole samples");
        CCindralModel m;
        ASSERT_TRUE(m.AllocateBuffers());
        auto b = segy(5, 40, 7);
        // A trace has 160 sample bytes. Without 50 of them 110 remain, which is 27 whole samples
        // and two bytes.
        b.resize(b.size() - 50); // the last trace loses 12 samples and half of one more
        ASSERT_EQ(LoadSegyBytes(m, b.data(), b.size()), 0);
        EXPECT_EQ(m.allocatedSize(), 7); // 6 whole traces + 1
        // The cut trace gets no point of its own: points 1 to 6 are traces 0 to 5, so the last
        // point of row 39 is 39 - 5 = 34.
        EXPECT_EQ(m.image[std::size_t(39) * 7 + 6], 39.0f - 5);
    }
    {
        SCOPED_TRACE("40,000 samples per trace become 32,768 rows");
        CCindralModel m;
        ASSERT_TRUE(m.AllocateBuffers());
        const auto b = segy(3, 40000, 2, 500);
        ASSERT_EQ(LoadSegyBytes(m, b.data(), b.size()), 0);
        EXPECT_EQ(m.allocatedNumber(), 32768);
        EXPECT_EQ(m.allocatedSize(), 3);
        EXPECT_EQ(m.image[std::size_t(32767) * 3 + 1], float(int16_t(32767)));
        // The step is the time of the whole trace, 40000 x 0.0005 = 20 seconds, divided by the
        // rows kept.
        EXPECT_DOUBLE_EQ(m.m_DeltaT, 40000 * 0.0005 / 32768);
    }
}
