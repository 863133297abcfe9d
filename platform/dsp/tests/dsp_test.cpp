/*
 * Tests for the aligned allocator and buffer, the vector primitives and the conversions between
 * float and double. Each test builds its own small arrays, calls the library and compares with
 * values worked out by hand or with a plain cast. Exact comparison is used throughout, as the
 * expected results are exactly representable or rounded in the same way.
 */
#include "varnik/dsp/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace dsp = varnik::dsp;

namespace {

bool aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % dsp::kAlignment == 0;
}

TEST(AlignedMemory, BlocksAreAlignedEvenForOddSizesAndZero) {
    for (std::size_t bytes : {0u, 1u, 63u, 64u, 65u, 4097u}) {
        void* p = dsp::alignedMalloc(bytes);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_TRUE(aligned(p)) << bytes;
        dsp::alignedFree(p);
    }
    // Rounding up wraps here: the largest size plus kAlignment - 1 becomes kAlignment - 2, which
    // rounds down to 0. That is less than the request, so the allocator returns null.
    EXPECT_EQ(dsp::alignedMalloc(std::numeric_limits<std::size_t>::max()), nullptr);
}

TEST(AlignedBuffer, GrowKeepsElementsAndZeroesTheNewOnes) {
    dsp::AlignedBuffer<float> b;
    ASSERT_TRUE(b.resize(3));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(b[i], 0.0f);
    b[0] = 1.0f, b[1] = 2.0f, b[2] = 3.0f;
    // Growing from 3 to 1000 must carry the old elements over and clear everything after them.
    ASSERT_TRUE(b.resize(1000));
    EXPECT_TRUE(aligned(b.data()));
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[2], 3.0f);
    for (std::size_t i = 3; i < 1000; ++i)
        ASSERT_EQ(b[i], 0.0f) << i;
}

TEST(AlignedBuffer, ShrinkKeepsStorageAndRegrowWithinCapacityDoesNotMove) {
    dsp::AlignedBuffer<int32_t> b;
    ASSERT_TRUE(b.resize(100));
    int32_t* block = b.data();
    b[50] = 7;
    ASSERT_TRUE(b.resize(10));
    EXPECT_EQ(b.size(), 10u);
    EXPECT_EQ(b.capacity(), 100u);
    ASSERT_TRUE(b.resize(100));
    EXPECT_EQ(b.data(), block);
    // The 7 written before the shrink is still there: growing again within capacity neither moves
    // the block nor clears the elements that come back.
    EXPECT_EQ(b[50], 7);
}

TEST(AlignedBuffer, ImpossibleSizeFailsAndLeavesTheBufferAsItWas) {
    dsp::AlignedBuffer<double> b;
    ASSERT_TRUE(b.resize(4));
    b[3] = 9.0;
    // A quarter of the size_t range in doubles needs about twice as many bytes as size_t can
    // express. The failed call must leave size and contents as they were.
    EXPECT_FALSE(b.resize(std::numeric_limits<std::size_t>::max() / 4));
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(b[3], 9.0);
    b.release();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.data(), nullptr);
}

TEST(AlignedBuffer, MoveTransfersOwnership) {
    dsp::AlignedBuffer<float> a;
    ASSERT_TRUE(a.resize(8));
    float* block = a.data();
    dsp::AlignedBuffer<float> b(std::move(a));
    EXPECT_EQ(b.data(), block);
    // The source must give up its pointer, or both objects would own the same block. Moving back
    // then checks assignment as well as construction.
    EXPECT_EQ(a.data(), nullptr);
    a = std::move(b);
    EXPECT_EQ(a.data(), block);
    EXPECT_EQ(a.size(), 8u);
}

TEST(Vector, ScaleAndAccumulate) {
    std::vector<float> acc{1.0f, 2.0f, 3.0f};
    const std::vector<float> src{10.0f, 20.0f, 30.0f};
    dsp::mulC(acc.data(), 0.5f, acc.size());
    dsp::addProductC(src.data(), 0.5f, acc.data(), acc.size());
    // The first element goes 1 * 0.5 = 0.5, then 0.5 + 10 * 0.5 = 5.5. These values are exact in
    // binary, so equality is a fair test.
    EXPECT_EQ(acc, (std::vector<float>{5.5f, 11.0f, 16.5f}));
    dsp::set(4.0f, acc.data(), 2);
    // Only two elements are set, so the third shows that n is respected.
    EXPECT_EQ(acc, (std::vector<float>{4.0f, 4.0f, 16.5f}));
    dsp::zero(acc.data(), acc.size());
    EXPECT_EQ(acc, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(Vector, FloatToIntTruncatesAndSaturates) {
    struct Case {
        float in;
        int32_t out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Covers truncation toward zero, both limits, the infinities and NaN. The last entry, 2^31 -
    // 128, is the largest float below 2^31 and must convert without saturating.
    const Case cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {0.0f, 0},
        {-0.0f, 0},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {2147483648.0f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nanf(""), 0},
        {2147483520.0f, 2147483520},
    };
    for (const Case& c : cases) {
        // Starts from a value no case expects, so a result that was not written shows up.
        int32_t out = 12345;
        dsp::convert(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Vector, IntegerSamplesToFloat) {
    const int8_t i8[] = {-128, 0, 127};
    const int16_t i16[] = {-32768, 1, 32767};
    // 16777217 is 2^24 + 1, one more than a float can hold exactly, and lies halfway between two
    // floats; the tie goes to the even one.
    const int32_t i32[] = {INT32_MIN, -5, 16777217};
    float out[3];
    dsp::convert(i8, out, 3);
    EXPECT_EQ(out[0], -128.0f);
    EXPECT_EQ(out[2], 127.0f);
    dsp::convert(i16, out, 3);
    EXPECT_EQ(out[0], -32768.0f);
    EXPECT_EQ(out[2], 32767.0f);
    dsp::convert(i32, out, 3);
    EXPECT_EQ(out[0], -2147483648.0f);
    EXPECT_EQ(out[1], -5.0f);
    EXPECT_EQ(out[2], 16777216.0f); // nearest float
}

TEST(Vector, ByteSwap) {
    uint16_t h[] = {0x1234, 0xFF00};
    uint32_t w[] = {0x11223344u, 0x80000001u};
    dsp::byteSwap(h, 2);
    dsp::byteSwap(w, 2);
    EXPECT_EQ(h[0], 0x3412);
    EXPECT_EQ(h[1], 0x00FF);
    EXPECT_EQ(w[0], 0x44332211u);
    EXPECT_EQ(w[1], 0x01000080u);
}

} // namespace

namespace {

TEST(FloatMath, ConversionsRoundAndWidenLikeACast) {
    // Runs from empty to 100 elements, with lengths on both sides of 16.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        std::vector<double> src(n);
        for (std::size_t i = 0; i < n; ++i)
            src[i] = (i % 3 == 0 ? -1.0 : 1.0) * (0.1 + static_cast<double>(i) * 1e-9) *
                     std::pow(10.0, double(i % 7));
        // A NaN and a value far beyond the float range are planted once the array is long enough
        // to hold them.
        if (n > 5) src[5] = std::numeric_limits<double>::quiet_NaN();
        if (n > 6) src[6] = 1e300;
        std::vector<float> narrow(n), want(n);
        dsp::convert(src.data(), narrow.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            want[i] = static_cast<float>(src[i]);
        std::vector<double> wide(n);
        dsp::convert(narrow.data(), wide.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            // NaN never equals itself, so it is tested apart from the equality checks below.
            if (std::isnan(want[i])) {
                EXPECT_TRUE(std::isnan(narrow[i]) && std::isnan(wide[i])) << i;
                continue;
            }
            EXPECT_EQ(narrow[i], want[i]) << n << " " << i;
            EXPECT_EQ(wide[i], static_cast<double>(want[i])) << n << " " << i;
        }
    }
}

} // namespace
