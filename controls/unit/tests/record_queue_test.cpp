// The starter's record queue: records in order, the oldest dropped at the
// limit, a read refused by its check keeps the record, and the value arrays
// of read and dropped records carry the next ones without an allocation.
#include "record_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace varnik::unit;

// Allocations of a record's size or more, counted for this test program.
// (GCC takes the replaced operators' malloc and free, inlined into the
// containers, for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<int> gLargeAllocations{0};

void* operator new(std::size_t n) {
    if (n >= 100'000) gLargeAllocations.fetch_add(1);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::unique_ptr<UnitExchangeBlock> blockWith(int32_t count, int32_t param) {
    auto b = std::make_unique<UnitExchangeBlock>();
    std::memset(b.get(), 0, sizeof *b);
    for (int32_t i = 0; i < count; ++i)
        b->dataValues[i] = static_cast<float>(param * 1000 + i);
    b->dataCount = count;
    b->dataParam = param;
    b->dataState = kDataReady;
    return b;
}

const auto any = [](const RecordQueue::Front&) { return true; };

TEST(RecordQueue, RecordsComeInOrderAndTheOldestGoesAtTheLimit) {
    RecordQueue q(3);
    for (int32_t p = 0; p < 5; ++p)
        ASSERT_EQ(q.take(*blockWith(10 + p, p)), RecordQueue::Taken::Queued);
    std::vector<float> out(20);
    for (int32_t p = 2; p < 5; ++p) {
        const RecordQueue::Front f = q.read(out.data(), any);
        ASSERT_TRUE(f.present);
        EXPECT_EQ(f.param, p);
        ASSERT_EQ(f.size, 10 + p);
        EXPECT_EQ(out[0], float(p * 1000));
        EXPECT_EQ(out[f.size - 1], float(p * 1000 + f.size - 1));
    }
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.read(out.data(), any).present);
}

TEST(RecordQueue, ARefusedOrSizeOnlyReadKeepsTheRecord) {
    RecordQueue q(4);
    ASSERT_EQ(q.take(*blockWith(3, 7)), RecordQueue::Taken::Queued);
    std::vector<float> out(3, -1.0f);
    const RecordQueue::Front refused =
        q.read(out.data(), [](const RecordQueue::Front& r) { return r.param == 8; });
    EXPECT_TRUE(refused.present);
    EXPECT_EQ(refused.param, 7);
    EXPECT_EQ(out[0], -1.0f); // nothing copied
    const RecordQueue::Front sized = q.read(nullptr, any);
    EXPECT_TRUE(sized.present);
    EXPECT_EQ(sized.size, 3);
    EXPECT_FALSE(q.empty());
    EXPECT_TRUE(q.read(out.data(), any).present);
    EXPECT_EQ(out[2], 7002.0f);
    EXPECT_TRUE(q.empty());
}

TEST(RecordQueue, BlocksWithoutAValidRecordQueueNothing) {
    RecordQueue q(4);
    auto b = blockWith(5, 1);
    b->dataState = 0;
    EXPECT_EQ(q.take(*b), RecordQueue::Taken::Nothing);
    b->dataState = kDataReady;
    b->dataCount = int32_t(kMaxValues) + 1;
    EXPECT_EQ(q.take(*b), RecordQueue::Taken::Nothing);
    EXPECT_TRUE(q.empty());
}

TEST(RecordQueue, AStreamOfRecordsAllocatesNothingOnceItRuns) {
    // Records of the full size, read as they come and with a reader a few
    // records behind, and past the limit: after the first arrays are made,
    // each record is taken into an array a read or a drop gave back.
    RecordQueue q(3);
    auto b = blockWith(int32_t(kMaxValues), 3);
    std::vector<float> out(kMaxValues);
    for (int i = 0; i < 4; ++i) // a full queue and the record being taken: the arrays a stream needs
        ASSERT_EQ(q.take(*b), RecordQueue::Taken::Queued);
    while (q.read(out.data(), any).present) {
    }
    const int before = gLargeAllocations.load();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 1 + round % 5; ++i) // five is past the limit: the oldest go
            ASSERT_EQ(q.take(*b), RecordQueue::Taken::Queued);
        while (q.read(out.data(), any).present)
            EXPECT_EQ(out.back(), float(3 * 1000 + kMaxValues - 1));
    }
    EXPECT_EQ(gLargeAllocations.load(), before);
}

} // namespace
