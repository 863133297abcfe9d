/*
 * Checks how SmartArray sizes, keeps and clears its block, what survives a failed allocation, and
 * how the interval tests treat their ends. Failure branches are reached by swapping the
 * process-wide allocator for one that answers null, so no memory has to run out. The default
 * allocator must be put back before another array needs a block. Captured collects the reports
 * that a keeping growth writes.
 */
#include "report/SmartArray.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Captured {
    std::vector<std::string> lines;
    Captured() {
        SetReportSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~Captured() { SetReportSink({}); }
};

void* failingAlloc(std::size_t) {
    return nullptr;
}
std::size_t lastRequest = 0;
// Notes the size and still fails, so a request of 1 GiB can be examined without taking the memory.
void* recordingAlloc(std::size_t bytes) {
    lastRequest = bytes;
    return nullptr;
}

TEST(SmartArray, ResizeRules) {
    SmartArray<double> a(4);
    ASSERT_EQ(a.Size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], 0.0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.Data()) % 64, 0u);
    const double* block = a.Data();
    EXPECT_TRUE(a.ReSize(0, false)); // keeps the block
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Capacity(), 4);
    EXPECT_EQ(a.Data(), block);
    EXPECT_FALSE(a.ReSize(-1, true));
    EXPECT_EQ(a.Capacity(), 4);

    SmartArray<int32_t> b(3);
    for (int i = 0; i < 3; ++i)
        b[i] = i + 1;
    EXPECT_TRUE(b.ReSize(5, true));
    EXPECT_EQ(b.Capacity(), 5); // exactly the request
    const int32_t want[] = {1, 2, 3, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b[i], want[i]);
    EXPECT_TRUE(b.ReSize(2, true)); // a shrink zeroes what it releases
    // Growing within the capacity only changes the size and writes nothing, so the 0 read at index
    // 2 comes from the earlier shrink, which cleared elements 2 to 4.
    EXPECT_TRUE(b.ReSize(5, true));
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b.Capacity(), 5);
}

TEST(SmartArray, FailedKeepingGrowthKeepsTheOldBlock) {
    SmartArray<float> a(3);
    a[0] = 7;
    const float* block = a.Data();
    Captured c;
    SetSmartArrayAllocator(&failingAlloc);
    // The result is held so that the default allocator is back before the ASSERT below, which may
    // leave the test early.
    const bool grown = a.ReSize(10, true);
    SetSmartArrayAllocator(nullptr);
    EXPECT_FALSE(grown);
    EXPECT_EQ(a.Data(), block);
    EXPECT_EQ(a.Size(), 3);
    EXPECT_EQ(a[0], 7);
    // 10 floats are 40 bytes, neither 0 nor 1 GiB, so the failure is the single line.
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_NE(c.lines[0].find("Объект не создан"), std::string::npos);
    EXPECT_NE(c.lines[0].find("Новый массив не создан. Метка 1"), std::string::npos);

    // Without keeping, a failure leaves an empty array.
    SetSmartArrayAllocator(&failingAlloc);
    // Here the old block is freed before the new one is requested, so nothing is left to fall back
    // on and block dangles from now on.
    EXPECT_FALSE(a.ReSize(10, false));
    SetSmartArrayAllocator(nullptr);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Capacity(), 0);
}

TEST(SmartArray, LargeKeepingRequestIsReportedAndStillTried) {
    SmartArray<double> a(1);
    Captured c;
    SetSmartArrayAllocator(&recordingAlloc);
    EXPECT_FALSE(a.ReSize(1 << 27, true)); // 2^30 bytes
    // One element less is 2^30 - 8 bytes, just under the reporting limit, so this attempt adds
    // only its failure line.
    EXPECT_FALSE(a.ReSize((1 << 27) - 1, true));
    SetSmartArrayAllocator(nullptr);
    EXPECT_EQ(lastRequest, (std::size_t(1) << 30) - 8);
    ASSERT_EQ(c.lines.size(), 3u); // the request report, then one failure per attempt
    EXPECT_EQ(c.lines[0].rfind("Затребовано 1073741824 байт памяти. Приложение", 0), 0u);
    EXPECT_EQ(c.lines[0].find("функция = SmartArray<double>::ReSize. Метка 1"), c.lines[0].find("функция"));
    EXPECT_EQ(c.lines[2].find("Затребовано"), std::string::npos);
}

TEST(SmartArray, Operations) {
    SmartArray<double> a(3);
    EXPECT_EQ(*a.SafeAt(-1), 0.0);
    *a.SafeAt(7) = 5; // the scratch element, reset on the next use
    EXPECT_EQ(*a.SafeAt(7), 0.0);
    // All bits set reads as NaN in a double.
    a.FillNoData();
    EXPECT_TRUE(std::isnan(a[1]));
    const double src[] = {1, 2, 3, 4};
    EXPECT_TRUE(a.CopyFrom(src, 4));
    EXPECT_EQ(a.First(), 1);
    EXPECT_EQ(a.Last(), 4);
    EXPECT_TRUE(a.SetLast(9));
    EXPECT_TRUE(a.DropFront(1));
    // DropFront moves 2, 3, 9 forward but leaves the size and the old last element, so 9 appears
    // twice.
    const double want[] = {2, 3, 9, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], want[i]);
    EXPECT_TRUE(a.DropFront(0));
    EXPECT_FALSE(a.DropFront(4));
    // A null source counts as success and empties the array.
    EXPECT_TRUE(a.CopyFrom(nullptr, 3));
    EXPECT_EQ(a.Size(), 0);
    EXPECT_TRUE(std::isnan(a.First()));
    EXPECT_FALSE(a.SetLast(1));
    EXPECT_FALSE(a.DropFront(0));

    SmartArray<int32_t> px(4);
    px.Fill(2147483647);
    EXPECT_EQ(px[3], 2147483647);
    EXPECT_TRUE(px.CanHold(4));
    EXPECT_FALSE(px.CanHold(5));

    SmartArray<uint8_t> bytes;
    double* d = nullptr;
    EXPECT_FALSE(ResizeDoubleBuffer(bytes, d, 0));
    EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(ResizeDoubleBuffer(bytes, d, 3));
    EXPECT_EQ(bytes.Size(), 24);
    d[2] = 1.5;
}

TEST(CSpaceSimple, Intervals) {
    using S = CSpaceSimple<int32_t>;
    // The ends are closed, so 0..10 and 10..10 intersect. Containment holds whichever interval is
    // the outer one, and 5..1, with high below low, is invalid and matches nothing.
    struct Case {
        S a, b;
        bool intersects, contains;
    } cases[] = {
        {S(0, 10), S(5, 20), true, false},   {S(0, 10), S(2, 3), true, true},
        {S(0, 10), S(11, 20), false, false}, {S(0, 10), S(10, 10), true, true},
        {S(5, 1), S(0, 10), false, false},   {S(2, 3), S(0, 10), true, true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(k.a.Intersects(k.b), k.intersects) << k.a.low << " " << k.b.low;
        EXPECT_EQ(k.a.ContainsEither(k.b), k.contains) << k.a.low << " " << k.b.low;
    }
}

} // namespace
