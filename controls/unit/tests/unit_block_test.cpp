// The block's readers and tokens, and the slot table shared between
// processes, without windows.
#include "unit_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "varnik/os/process.h"

using namespace varnik::unit;

namespace {

// The block is made on the heap because its value area alone takes 200000 floats, 800000 bytes.
// Zeroed, it has no ready state and its tokens count as taken, so a test sets just the fields it
// needs.
std::unique_ptr<UnitExchangeBlock> zeroBlock() {
    auto b = std::make_unique<UnitExchangeBlock>();
    std::memset(b.get(), 0, sizeof *b);
    return b;
}

// One block serves the whole table: a refused case must not depend on what the case before left in
// the value area.
TEST(UnitBlock, RecordsAreTakenOnlyWithAReadyStateAndACountTheAreaHolds) {
    struct Case {
        uint32_t state;
        int32_t count;
        std::size_t taken; // 0: refused
    };
    // The counts stand at the edges: 200000 is the last one accepted and 200001 the first refused,
    // while 0 and -5 are refused even in the ready state. The last two cases have a good count and
    // fail on the state alone.
    const Case cases[] = {
        {2, 1, 1}, {2, 200000, 200000}, {2, 200001, 0}, {2, 300000, 0},
        {2, 0, 0}, {2, -5, 0},          {0, 10, 0},     {1, 10, 0},
    };
    auto b = zeroBlock();
    // Each value equals its index, so the last value of a record of n values is n - 1: 199999 for
    // the longest, which a float still holds exactly.
    for (std::size_t i = 0; i < kMaxValues; ++i)
        b->dataValues[i] = static_cast<float>(i);
    b->dataParam = 42;
    for (const Case& c : cases) {
        b->dataState = c.state;
        b->dataCount = c.count;
        const auto r = readRecord(*b);
        ASSERT_EQ(r.has_value(), c.taken != 0) << c.state << " " << c.count;
        if (!r) continue;
        EXPECT_EQ(r->param, 42);
        ASSERT_EQ(r->values.size(), c.taken);
        EXPECT_EQ(r->values.back(), static_cast<float>(c.taken - 1));
    }
}

TEST(UnitBlock, ParametersByKindWithTextsBoundedByTheReader) {
    auto b = zeroBlock();
    b->paramNumber = 9;
    b->paramValue = -2.5;
    // Four bytes are three letters and the terminator; the wide copy below is three 2-byte units
    // and theirs, 8 bytes.
    std::memcpy(b->paramText, "\xEF\xF0\xE8", 4); // "при" in code page 1251
    std::memcpy(b->paramWideText, u"мир", 8);
    struct Case {
        uint32_t kind;
        bool taken;
    };
    // 4 and 8 are the neighbours of the accepted range 5 to 7, so a bound off by one in the reader
    // shows here.
    for (const Case& c :
         {Case{5, true}, Case{6, true}, Case{7, true}, Case{0, false}, Case{4, false}, Case{8, false}}) {
        b->paramKind = c.kind;
        const auto p = readParam(*b);
        ASSERT_EQ(p.has_value(), c.taken) << c.kind;
        if (!p) continue;
        EXPECT_EQ(p->number, 9);
        if (c.kind == kParamNumber) {
            EXPECT_EQ(p->value, -2.5);
        } else if (c.kind == kParamText) {
            EXPECT_EQ(p->text, "\xEF\xF0\xE8");
        } else {
            EXPECT_EQ(p->wide, u"мир");
        }
    }
    // A peer that fills a text field to its end without a terminator gives
    // the field's size less one, never a byte beyond it.
    std::memset(b->paramText, 'x', sizeof b->paramText);
    for (char16_t& u : b->paramWideText)
        u = u'y';
    b->paramKind = kParamText;
    // The field holds 1024 units; the last is given up so that the result has room for a
    // terminator wherever it is copied.
    EXPECT_EQ(readParam(*b)->text, std::string(1023, 'x'));
    b->paramKind = kParamWide;
    EXPECT_EQ(readParam(*b)->wide, std::u16string(1023, u'y'));
    std::memset(b->dataText, 'z', sizeof b->dataText);
    EXPECT_EQ(boundedText(b->dataText, kTextBytes), std::string(1023, 'z'));
}

TEST(UnitBlock, FlagsShareOneWordAndATokenIsTakenOnceUntilFreed) {
    auto b = zeroBlock();
    setFlag(*b, Flag::ParamFree, true);
    setFlag(*b, Flag::Registered, true);
    EXPECT_EQ(b->paramFree, 1);
    EXPECT_EQ(b->registered, 1);
    EXPECT_EQ(b->dataFree, 0);
    // A time-out of 0 asks once without waiting. Taking clears the flag in the same step, which is
    // what lets two sides use it as a lock.
    EXPECT_TRUE(takeToken(*b, Flag::ParamFree, 0));
    EXPECT_EQ(b->paramFree, 0);
    EXPECT_EQ(b->registered, 1); // the other bytes of the word stay
    const auto start = std::chrono::steady_clock::now();
    // Nobody frees the token here, so the call has to use up its 50 ms before it gives up; an
    // early false would fail the time check.
    EXPECT_FALSE(takeToken(*b, Flag::ParamFree, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // A waiter wakes when the peer frees the token, long before its time-out.
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        setFlag(*b, Flag::ParamFree, true);
    });
    const auto waited = std::chrono::steady_clock::now();
    // The time-out is 10 s but the check allows 5, so a waiter that slept through the peer's
    // wake-up would fail even though it got the token in the end.
    EXPECT_TRUE(takeToken(*b, Flag::ParamFree, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(5));
    peer.join();
    EXPECT_FALSE(flag(*b, Flag::ParamFree));
}

// The table is shared between processes and outlives a test, so entries left by another one would
// shift the slot numbers expected here. The fixture therefore empties it before and after.
class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        table = UnitSlotTable::instance();
        ASSERT_NE(table, nullptr);
        for (std::size_t i = 0; i < kSlotCount; ++i)
            table->release(i);
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kSlotCount; ++i)
            table->release(i);
    }
    UnitSlotTable* table = nullptr;
};

TEST_F(Slots, TakenInOrderClaimedByProcessAndFull) {
    const uint32_t self = static_cast<uint32_t>(varnik::os::currentProcessId());
    ASSERT_EQ(table->take("a1b2", self), 0u);
    ASSERT_EQ(table->take("c3", self), 1u);
    const UnitSlotTableData d = table->snapshot();
    EXPECT_EQ(d.slots[0].processId, self);
    EXPECT_EQ(std::u16string(d.slots[0].name), u"a1b2");
    table->setHolder(1, 1); // init: alive, never this process
    // Only slot 0 carries this process's id now, so the first claim returns its name and clears
    // it, and the second finds nothing although slot 1 is still held.
    EXPECT_EQ(table->claim(self), "a1b2");
    EXPECT_EQ(table->claim(self), std::nullopt);
    EXPECT_EQ(table->snapshot().slots[0].processId, 0u);
    EXPECT_EQ(table->take(std::string(40, 'f'), self), 0u); // the name is cut to 32 units and its terminator
    EXPECT_EQ(std::u16string(table->snapshot().slots[0].name).size(), 32u);
    for (std::size_t i = 2; i < kSlotCount; ++i)
        table->put(i, self, "ff");
    EXPECT_EQ(table->take("ee", self), std::nullopt); // every slot held by a live process
}

TEST_F(Slots, AFullTableGivesBackTheSlotOfAProcessThatEnded) {
    const uint32_t self = static_cast<uint32_t>(varnik::os::currentProcessId());
    std::error_code ec;
    // The child ends at once and is waited for, which leaves a process id that no longer belongs
    // to a running process. Only slot 13 gets it, so take has one slot it may give back.
    varnik::os::Child gone = varnik::os::spawn({"/bin/true"}, ec);
    ASSERT_FALSE(ec);
    varnik::os::waitChild(gone);
    varnik::os::closeChild(gone);
    for (std::size_t i = 0; i < kSlotCount; ++i)
        table->put(i, i == 13 ? static_cast<uint32_t>(gone.pid) : self, "ab");
    EXPECT_EQ(table->take("cd", self), 13u);
    EXPECT_EQ(std::u16string(table->snapshot().slots[13].name), u"cd");
}

} // namespace
