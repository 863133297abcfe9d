// Names, sizes, kinds and records of the exchange block, without a peer.
#include "unit2/unit2_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace varnik::unit2;

namespace {

// The parts are joined without padding, so a name has from 11 digits (each part one digit) to 32
// (8 + 4 + 4 + 8 * 2). In the last case 0x0A0B0C0D gives a0b0c0d, 0x0102 gives 102, 0x00F0 gives
// f0, and the eight bytes give 1, 10, 0, ab, 2, 3, 4, 5.
TEST(BlockName, ElevenPartsInHexWithoutLeadingZeros) {
    struct Case {
        uint32_t d1;
        uint16_t d2, d3;
        std::array<uint8_t, 8> d4;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, 0, {}, "00000000000"},
        {0xFFFFFFFF,
         0xFFFF,
         0xFFFF,
         {255, 255, 255, 255, 255, 255, 255, 255},
         "ffffffffffffffffffffffffffffffff"},
        {0x0A0B0C0D, 0x0102, 0x00F0, {1, 0x10, 0, 0xAB, 2, 3, 4, 5}, "a0b0c0d102f01100ab2345"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blockName(c.d1, c.d2, c.d3, c.d4), c.name);
        EXPECT_TRUE(validBlockName(c.name)) << c.name;
    }
    const auto a = newBlockName(), b = newBlockName();
    // Both optionals must hold a value before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_GE(a->size(), 11u);
    EXPECT_LE(a->size(), 32u);
    EXPECT_TRUE(validBlockName(*a));
    // In turn: empty, upper case, a space, path characters, 33 digits (one more than the longest
    // name), and a letter that is not a hex digit.
    for (const char* bad : {"", "ABC", "12 3", "../x", "123456789012345678901234567890123", "g"})
        EXPECT_FALSE(validBlockName(bad)) << bad;
    EXPECT_EQ(paramEventName("ab"), "Param_ab");
    EXPECT_EQ(resultEventName("ab"), "Result_ab");
}

// A requested size of 0 takes its default, 2000 or 800000. The sum with the reserved bytes is
// rounded up to a page, and each channel gets half of what is left over: 2000 + 100 + 560 = 2660,
// which leaves 1436 of 4096, so 718 each.
TEST(BlockLayout, SizedToWholePagesWithTheSurplusSplit) {
    struct Case {
        uint32_t p, r;
        std::size_t page;
        BlockLayout expected;
    };
    const Case cases[] = {
        // 2000 + 800000 + 560 = 802560; 196 pages = 802816; 256 over, 128 each.
        {0, 0, 4096, {802816, 2128, 800128}},
        {2000, 800000, 4096, {802816, 2128, 800128}},
        {0, 100, 4096, {4096, 2000 + 718, 100 + 718}},
        // Already a whole page: nothing added.
        {2256, 0, 4096, {802816, 2256, 800000}},
        // An odd surplus leaves one byte to the reserved tail.
        {1, 2, 4096, {4096, 1 + 1766, 2 + 1766}},
        {4096, 1000000, 65536, {1048576, 4096 + 21960, 1000000 + 21960}},
    };
    for (const Case& c : cases) {
        const BlockLayout l = blockLayout(c.p, c.r, c.page);
        EXPECT_EQ(l, c.expected) << c.p << " " << c.r << " " << c.page;
        // Together these two bounds say that the channels and the reserved bytes fill the block
        // exactly, or all but the one byte of an odd surplus. The sum is made in 64 bits so that
        // it cannot wrap.
        EXPECT_LE(uint64_t{l.paramCapacity} + l.resultCapacity + kReservedBytes, l.size);
        EXPECT_GE(uint64_t{l.paramCapacity} + l.resultCapacity + kReservedBytes + 1, l.size);
    }
}

// A size is empty when the count does not determine it, as for Str, or when it does not fit 32
// bits: 0x20000000 values of 8 bytes make 2^32. The Wrs arrays put 12 bytes before their values,
// so three doubles take 12 + 24 = 36.
TEST(Kinds, PayloadShapes) {
    struct Case {
        Kind kind;
        uint32_t count;
        std::optional<uint32_t> size;
        uint8_t direction;
    };
    const Case cases[] = {
        {Kind::Txt, 1, 2, kToServer | kToClient}, // a text of 0 characters: its terminator
        {Kind::Txt, 6, 12, kToServer | kToClient},
        {Kind::I32, 1, 4, kToServer | kToClient},
        {Kind::F32, 1, 4, kToServer | kToClient},
        {Kind::F64, 1, 8, kToServer | kToClient},
        {Kind::I32Arr, 0, 0, kToClient},
        {Kind::F32Arr, 5, 20, kToClient},
        {Kind::F64Arr, 5, 40, kToClient},
        {Kind::WrsI32, 1, 16, kToClient},
        {Kind::WrsF32, 1, 16, kToClient},
        {Kind::WrsF64, 1, 24, kToClient}, // padded: the value at offset 16
        {Kind::WrsI32Arr, 3, 24, kToClient},
        {Kind::WrsF32Arr, 3, 24, kToClient},
        {Kind::WrsF64Arr, 3, 36, kToClient}, // 12 + 8n
        {Kind::Guid, 1, 16, kToServer},
        {Kind::Str, 1, std::nullopt, kToServer | kToClient},
        {Kind::F64Arr, 0x20000000, std::nullopt, kToClient}, // beyond 32 bits
    };
    for (const Case& c : cases) {
        const auto k = static_cast<uint32_t>(c.kind);
        EXPECT_EQ(payloadSize(c.kind, c.count), c.size) << k;
        // This has to be an ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(kindTraits(k), nullptr);
        EXPECT_EQ(kindTraits(k)->direction, c.direction) << k;
        // Kinds without a computed size are left out here; the shapes below cover some of them.
        if (c.size) {
            EXPECT_TRUE(validShape(k, c.count, *c.size)) << k;
        }
    }
    EXPECT_STREQ(kindTraits(14)->name, "wrs_64f_arr");
    for (uint32_t k : {0u, 1u, 17u, 0xFFFFFFFFu})
        EXPECT_EQ(kindTraits(k), nullptr) << k;

    struct Shape {
        uint32_t kind, count, size;
        bool valid;
    };
    // Kind 14 with two values needs 12 + 2 * 8 = 28 bytes, so 24 is refused. Kind 16 takes
    // whatever size it is given, 0 included, but only with a count of 1. A text of count 0 is
    // refused because its terminator is counted.
    const Shape shapes[] = {
        {2, 0, 0, false},   {2, 1, 3, false},   {3, 2, 8, false}, {3, 1, 8, false},   {11, 1, 16, false},
        {14, 2, 28, true},  {14, 2, 24, false}, {16, 1, 0, true}, {16, 1, 999, true}, {16, 2, 8, false},
        {15, 1, 15, false}, {0, 0, 0, false},   {1, 0, 0, false}, {17, 1, 4, false},
    };
    for (const Shape& s : shapes)
        EXPECT_EQ(validShape(s.kind, s.count, s.size), s.valid) << s.kind << " " << s.count << " " << s.size;
}

// A record made without the flag works in the buffer its caller supplies and cannot grow beyond
// that capacity; one made with true allocates as needed.
TEST(Record, ReserveAndCopyFrom) {
    uint8_t fixed[4];
    Unit2Record caller;
    caller.data = fixed;
    caller.capacity = sizeof fixed;
    EXPECT_EQ(caller.Reserve(4), kOk);
    EXPECT_EQ(caller.Reserve(5), kTooLarge);
    EXPECT_EQ(caller.data, fixed);

    double v = 1.25;
    Unit2Record src;
    src.kind = 5;
    src.number = -3;
    src.count = 1;
    src.size = 8;
    src.capacity = 8;
    src.data = &v;
    // Too small and not growable: cleared, the buffer kept.
    caller.kind = 3;
    caller.size = 4;
    EXPECT_EQ(caller.CopyFrom(src), kTooLarge);
    EXPECT_EQ(caller.kind, 0u);
    EXPECT_EQ(caller.size, 0u);
    EXPECT_EQ(caller.data, fixed);

    Unit2Record grown(true);
    ASSERT_EQ(grown.CopyFrom(src), kOk);
    EXPECT_EQ(grown.kind, 5u);
    EXPECT_EQ(grown.number, -3);
    EXPECT_EQ(grown.capacity, 8u);
    double back;
    std::memcpy(&back, grown.data, 8);
    EXPECT_EQ(back, 1.25);
    // A smaller record reuses the buffer.
    void* before = grown.data;
    // Four bytes go into a buffer of eight: neither the address nor the capacity may change.
    int32_t i = 9;
    src.kind = 3;
    src.size = 4;
    src.data = &i;
    ASSERT_EQ(grown.CopyFrom(src), kOk);
    EXPECT_EQ(grown.data, before);
    EXPECT_EQ(grown.capacity, 8u);

    Unit2Record empty;
    EXPECT_EQ(grown.CopyFrom(empty), kOk); // kind 0: cleared
    EXPECT_EQ(grown.kind, 0u);
    // The kind is still 3 here, so a null data pointer is an error, unlike the empty record above,
    // whose kind 0 is a valid source.
    src.data = nullptr;
    EXPECT_EQ(grown.CopyFrom(src), kNoSource);
    EXPECT_EQ(grown.count, 0u);

    // Moved records hand their buffer on.
    Unit2Record moved(std::move(grown));
    // The address is still the first one, so neither the clearing nor the refused copy gave the
    // buffer up. The source must end with null, so that just one record holds it.
    EXPECT_EQ(moved.data, before);
    EXPECT_EQ(grown.data, nullptr);
}

// The capacity argument is the real size of the area, while the view carries the peer's own
// claims. A record is copied only if its shape is valid and its size fits that argument: kind 14
// with 6 values takes 12 + 48 = 60 of 64 bytes, but 9 values of kind 8 take 72 and are too large.
TEST(TakeRecord, TrustsOnlyItsOwnCapacity) {
    uint8_t area[64];
    // Every byte differs from the others, so a copy from a wrong offset fails the comparison.
    for (int i = 0; i < 64; ++i)
        area[i] = static_cast<uint8_t>(i);
    struct Case {
        Unit2View view;
        uint32_t capacity;
        int32_t code;
    };
    const Case cases[] = {
        {{3, 1, 0, 1, 4, 64, 128}, 64, kOk},
        {{14, 1, 0, 6, 60, 64, 128}, 64, kOk},
        {{16, 1, 0, 1, 64, 64, 128}, 64, kOk},
        {{16, 1, 0, 1, 65, 0xFFFFFFFF, 128}, 64, kTooLarge}, // the peer's capacity is not believed
        {{8, 1, 0, 9, 72, 64, 128}, 64, kTooLarge},
        {{3, 1, 0, 1, 8, 64, 128}, 64, kNoSource},
        {{1, 1, 0, 1, 4, 64, 128}, 64, kNoSource},
        {{0, 0, 0, 0, 0, 64, 128}, 64, kNoSource},
        {{99, 1, 0, 1, 4, 64, 128}, 64, kNoSource},
    };
    for (const Case& c : cases) {
        Unit2Record out(true);
        EXPECT_EQ(takeRecord(c.view, area, c.capacity, out), c.code) << c.view.kind << " " << c.view.size;
        if (c.code == kOk) {
            EXPECT_EQ(out.kind, c.view.kind);
            EXPECT_EQ(out.size, c.view.size);
            EXPECT_EQ(std::memcmp(out.data, area, out.size), 0);
        } else {
            EXPECT_EQ(out.kind, 0u);
        }
    }
}

TEST(Queue, KeepsAtMostLimitPlusOneAndKeepsWhatDidNotFit) {
    Unit2Queue q(10000, 7500, "overflow\n", "size = ");
    // The queue hands the callback a record to fill in, and keeps it only if the callback returns
    // kOk. Reserve comes before the write, because it provides the room.
    auto put = [&](int32_t number, uint32_t size) {
        return q.push([&](Unit2Record& r) {
            if (r.Reserve(size) != kOk) return kNoMemory;
            std::memset(r.data, 0x5A, size);
            r.kind = size == 8 ? 5 : 3;
            r.number = number;
            r.count = 1;
            r.size = size;
            return kOk;
        });
    };
    // Numbers 0 to 10000 make 10001 records, one more than the limit of 10000, and none is dropped
    // yet.
    for (int32_t i = 0; i < 10001; ++i)
        ASSERT_EQ(put(i, 4), kOk);
    EXPECT_EQ(q.count(), 10001u);
    // Number 10001 pushes out number 0, so the take below returns number 1 and leaves 10000
    // records.
    ASSERT_EQ(put(10001, 8), kOk);
    EXPECT_EQ(q.count(), 10001u); // the oldest went
    Unit2Record r(true);
    ASSERT_EQ(q.take(&r), kOk);
    EXPECT_EQ(r.number, 1);
    // A refused fill is not kept.
    EXPECT_EQ(q.push([](Unit2Record&) { return kNoSource; }), kNoSource);
    EXPECT_EQ(q.count(), 10000u);

    Unit2Queue small(500, 375, "", "");
    small.push([&](Unit2Record& rec) {
        rec.Reserve(8);
        std::memcpy(rec.data, "abcdefgh", 8);
        rec.kind = 5;
        rec.number = 42;
        rec.count = 1;
        rec.size = 8;
        return kOk;
    });
    uint8_t four[4];
    Unit2Record caller;
    caller.data = four;
    caller.capacity = 4;
    EXPECT_EQ(small.take(nullptr), kNullPointer);
    // Eight bytes do not fit in four, and the record stays at the front. A caller can ask
    // frontSize for the room needed and try again.
    EXPECT_EQ(small.take(&caller), kTooLarge);
    EXPECT_EQ(small.count(), 1u); // still there, to be read into a larger record
    EXPECT_EQ(small.frontSize(), 8u);
    uint8_t buf[8];
    caller.data = buf;
    caller.capacity = 8;
    EXPECT_EQ(small.take(&caller), kOk);
    EXPECT_EQ(caller.number, 42);
    EXPECT_EQ(std::memcmp(buf, "abcdefgh", 8), 0);
    EXPECT_EQ(small.take(&caller), kQueueEmpty);
    // An empty queue has no front size at all, rather than 0, which is a valid payload size for
    // some kinds.
    EXPECT_EQ(small.frontSize(), std::nullopt);
}

} // namespace

namespace {

// The search starts after the program's own name and stops at the first argument that is exactly
// "-u"; the one after it must be a valid block name. A missing or invalid name is kBadName, and no
// such switch is kNoSwitch.
TEST(ServerArguments, TheArgumentAfterTheFirstDashU) {
    struct Case {
        std::vector<std::string> args;
        int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {{"scope", "-u", "1a2b"}, kOk, "1a2b"},
        {{"scope", "-x", "-u", "ff", "-u", "aa"}, kOk, "ff"},
        {{"scope", "-u"}, kBadName, ""},
        {{"scope", "-u", ""}, kBadName, ""},
        {{"scope", "-u", "not-hex"}, kBadName, ""},
        {{"scope", "-u", "123456789012345678901234567890123"}, kBadName, ""},
        {{"scope"}, kNoSwitch, ""},
        {{}, kNoSwitch, ""},
        {{"/opt/x-u/scope", "x-u", "-uab", "ab"}, kNoSwitch, ""}, // "-u" inside other words is not taken
        {{"-u", "ab"}, kNoSwitch, ""},                            // nor the program itself
    };
    for (const Case& c : cases) {
        // The old value shows that a failure empties the name instead of leaving it as it was.
        std::string name = "stale";
        EXPECT_EQ(blockNameFromArguments(c.args, name), c.code) << c.args.size();
        EXPECT_EQ(name, c.name);
    }
}

} // namespace
