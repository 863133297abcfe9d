/*
 * Checks the functions that open, stamp, close, validate and copy a KytHeader structure, all
 * working in place on one byte buffer owned by the fixture. A structure is a 40-byte header, a
 * payload, then an 8-byte trailer with a copy of the size and a CRC-32. Order matters: opening
 * clears the bytes and writes size and type, payload and time go in next, and closing comes last,
 * because a later change makes validation answer -312. Other results are -10 for a null pointer,
 * -310 for the type, -311 for the size and -302 for a refused date.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <zlib.h>

#include "tz_guard.h"
#include "venmor/KytHeader.h"
#include "venmor/KytTime.h"

namespace {

// A structure buffer with room to spare, so a test can lie about its size.
class Structure : public ::testing::Test {
protected:
    // The 0xEE fill makes stray writes visible, and 20'000 bytes leave room for the largest
    // structure built below, 16'384 bytes.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(20'000, 0xEE);
    KytHeader* h() { return reinterpret_cast<KytHeader*>(bytes.data()); }

    // Builds a closed structure with a patterned payload between header and trailer. An ASSERT
    // that fails in here leaves only this helper, so the calling test would run on.
    void make(uint32_t type, uint32_t size) {
        ASSERT_EQ(ktOpenStructure(h(), type, size), 0);
        for (uint32_t i = 40; i < size - 8; ++i)
            bytes[i] = uint8_t(i * 7);
        // 45'000.25 is 19'431.25 days past 25'569, the date of 1970-01-01, which makes
        // 1'678'860'000 seconds.
        ASSERT_EQ(ktSetStructureTimeUTC(h(), 45'000.25), 0);
        ASSERT_EQ(ktCloseStructure(h()), 0);
    }
};

TEST_F(Structure, OpenChecksAndFills) {
    // 49 is the smallest size accepted: 40 header bytes, one payload byte and 8 trailer bytes.
    EXPECT_EQ(ktOpenStructure(nullptr, 5, 49), -10);
    EXPECT_EQ(ktOpenStructure(h(), 0, 49), -310);
    EXPECT_EQ(ktOpenStructure(h(), 5, 48), -311);
    EXPECT_EQ(bytes[0], 0xEE); // nothing written on a refusal
    ASSERT_EQ(ktOpenStructure(h(), 5, 49), 0);
    uint32_t words[4];
    std::memcpy(words, bytes.data(), sizeof words);
    EXPECT_EQ(words[0], 49u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 17u);
    EXPECT_EQ(words[3], 0u);
    for (int i = 16; i < 49; ++i)
        EXPECT_EQ(bytes[std::size_t(i)], 0) << i;
    EXPECT_EQ(bytes[49], 0xEE);
}

TEST_F(Structure, CloseWritesSizeCopyAndCrc) {
    make(7, 100);
    uint32_t copy, crc;
    // With size 100 the size copy fills bytes 92 to 95 and the CRC bytes 96 to 99, so the CRC
    // covers the size copy too.
    std::memcpy(&copy, &bytes[92], 4);
    std::memcpy(&crc, &bytes[96], 4);
    EXPECT_EQ(copy, 100u);
    EXPECT_EQ(crc, uint32_t(::crc32(0, bytes.data(), 96)));
    // CRC-32 run over data followed by its own little-endian CRC gives the same constant whatever
    // the data.
    EXPECT_EQ(uint32_t(::crc32(0, bytes.data(), 100)), kKytCrcResidue);
    EXPECT_EQ(ktIsStructureValid(h()), 0);
    EXPECT_EQ(ktIsStructureValidN(h(), 100), 0);
}

TEST_F(Structure, AnySingleChangedByteIsCaught) {
    make(7, 64);
    for (std::size_t i = 0; i < 64; ++i) {
        for (const uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            bytes[i] ^= flip;
            // A size that stays within 49..16,383 is read and fails the CRC;
            // one pushed past the limit fails the size check first.
            uint32_t size;
            std::memcpy(&size, bytes.data(), 4);
            // Size 64 with 0x80 flipped in byte 0 becomes 192 and expects -312; flipped in byte 1
            // it becomes 32'832 and expects -311. Type 7 can't turn into 0 under these flips, so
            // -310 doesn't occur.
            const int32_t expected = size > 48 && size <= 16'383 ? -312 : -311;
            EXPECT_EQ(ktIsStructureValid(h()), expected) << "byte " << i << " flip " << int(flip);
            bytes[i] ^= flip;
        }
    }
    // The size copy in the trailer is covered by the CRC alone.
    bytes[56] = 65;
    EXPECT_EQ(ktIsStructureValid(h()), -312);
    bytes[56] = 64;
    EXPECT_EQ(ktIsStructureValid(h()), 0);
}

TEST_F(Structure, ValidationOrderAndLimits) {
    make(7, 16'384); // the trailer is written: only the upper limit is wrong
    EXPECT_EQ(ktIsStructureValid(h()), -311);
    make(7, 16'383);
    EXPECT_EQ(ktIsStructureValid(h()), 0);
    // Type and size are both bad here, and -310 shows that the type is checked first.
    h()->type = 0;
    h()->size = 5;
    EXPECT_EQ(ktIsStructureValid(h()), -310);
    EXPECT_EQ(ktIsStructureValid(nullptr), -10);
}

TEST_F(Structure, BoundedValidatorNeverReadsPastAvailable) {
    make(7, 200);
    // The header declares 200 bytes, so 199 are too few, and 39 can't even hold the header.
    EXPECT_EQ(ktIsStructureValidN(h(), 199), -311);
    EXPECT_EQ(ktIsStructureValidN(h(), 39), -311);
    EXPECT_EQ(ktIsStructureValidN(h(), 200), 0);
    // A heap block of exactly the available size: a read past it would be
    // caught by the sanitizer build.
    std::vector<unsigned char> small(48);
    std::memcpy(small.data(), bytes.data(), 48);
    EXPECT_EQ(ktIsStructureValidN(reinterpret_cast<KytHeader*>(small.data()), small.size()), -311);
}

TEST_F(Structure, CopyNeedsSameTypeAndSize) {
    make(7, 64);
    std::vector<unsigned char> other(72, 0x55);
    auto* dst = reinterpret_cast<KytHeader*>(other.data());
    ASSERT_EQ(ktOpenStructure(dst, 7, 72), 0);
    const std::vector<unsigned char> before = other;
    EXPECT_EQ(ktCopyStructure(dst, h()), -311);
    EXPECT_EQ(other, before);
    // Type and size both differ now, and again the type decides the result.
    dst->type = 8;
    EXPECT_EQ(ktCopyStructure(dst, h()), -310);
    ASSERT_EQ(ktOpenStructure(dst, 7, 64), 0);
    EXPECT_EQ(ktCopyStructure(dst, h()), 0);
    EXPECT_EQ(std::memcmp(other.data(), bytes.data(), 64), 0);
    EXPECT_EQ(ktCopyStructure(nullptr, h()), -10);
}

TEST_F(Structure, OriginSettersStoreBeforeClosing) {
    ASSERT_EQ(ktOpenStructure(h(), 7, 64), 0);
    // The bad type makes the close inside the setter fail, but the new values are already stored:
    // an error here doesn't mean an unchanged header.
    h()->type = 0;
    EXPECT_EQ(ktSetModuleValuesInHeader(h(), 0x11223344, 9, true), -310);
    EXPECT_EQ(h()->module_id, 0x11223344u);
    EXPECT_EQ(h()->channel_id, 9);
    h()->type = 7;
    h()->size = 48;
    EXPECT_EQ(ktSetProgramValuesInHeader(h(), 99, 3, true), -311);
    EXPECT_EQ(h()->device_id, 99u);
    EXPECT_EQ(h()->process_id, 3);
    h()->size = 64;
    EXPECT_EQ(ktSetProgramValuesInHeader(h(), 100, 4, true), 0);
    EXPECT_EQ(ktIsStructureValid(h()), 0);
    EXPECT_EQ(ktSetModuleValuesInHeader(h(), 1, 2, false), 0);
    EXPECT_EQ(ktIsStructureValid(h()), -312); // changed after closing
}

TEST_F(Structure, TimesAsDates) {
    ASSERT_EQ(ktOpenStructure(h(), 7, 64), 0);
    h()->ticks = 0xBEEF;
    // Zero seconds read back as date 0.0 even though 5 nanoseconds are set.
    h()->nanoseconds = 5;
    double d = -1;
    EXPECT_EQ(ktGetStructureTimeUTC(h(), &d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ktGetStructureTimeLocal(h(), &d), 0);
    EXPECT_EQ(d, 0.0);
    // Noon on 1970-01-01, so 12 * 3'600 = 43'200 seconds; the old 5 nanoseconds are replaced.
    EXPECT_EQ(ktSetStructureTimeUTC(h(), 25'569.5), 0);
    EXPECT_EQ(h()->seconds, 43'200u);
    EXPECT_EQ(h()->nanoseconds, 0u);
    EXPECT_EQ(ktGetStructureTimeUTC(h(), &d), 0);
    EXPECT_DOUBLE_EQ(d, 25'569.5);
    EXPECT_EQ(ktSetStructureTimeUTC(h(), -1), -302);
    EXPECT_EQ(h()->seconds, 43'200u);
    EXPECT_EQ(ktSetStructureTimeUTC(h(), 0), 0);
    EXPECT_EQ(h()->seconds, 0u);
    EXPECT_EQ(ktSetStructureTimeLocal(h(), -1), -302);
    EXPECT_EQ(ktSetStructureCurrentTimeUTC(h()), 0);
    EXPECT_GT(h()->seconds, 1'700'000'000u);
    EXPECT_EQ(h()->ticks, 0xBEEFu);

    KytHeader other{};
    // Only seconds and nanoseconds are copied, so the target keeps its own ticks.
    other.ticks = 1;
    EXPECT_EQ(ktCopyStructureTime(&other, h()), 0);
    EXPECT_EQ(other.seconds, h()->seconds);
    EXPECT_EQ(other.nanoseconds, h()->nanoseconds);
    EXPECT_EQ(other.ticks, 1u);
    EXPECT_EQ(ktGetStructureTimeUTC(h(), nullptr), -10);
}

TEST_F(Structure, LocalTimesUseTheStandardBias) {
    // POSIX zone strings give the offset to add to local time to reach UTC, so MSK-3 lies three
    // hours east.
    TzGuard tz("MSK-3");
    ASSERT_EQ(ktOpenStructure(h(), 7, 64), 0);
    EXPECT_EQ(ktSetStructureTimeLocal(h(), 25'569.5), 0); // 12:00 local is 09:00 UTC
    EXPECT_EQ(h()->seconds, 9u * 3600);
    EXPECT_EQ(h()->nanoseconds, 0u);
    double d = 0;
    EXPECT_EQ(ktGetStructureTimeLocal(h(), &d), 0);
    EXPECT_DOUBLE_EQ(d, 25'569.5);
    EXPECT_EQ(ktGetStructureTimeUTC(h(), &d), 0);
    EXPECT_DOUBLE_EQ(d, 25'569.375);
    EXPECT_EQ(ktSetStructureTimeLocal(h(), 0), 0); // DATE 0 stays the zero time
    EXPECT_EQ(h()->seconds, 0u);
    EXPECT_EQ(ktGetStructureTimeLocal(h(), &d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ktSetStructureTimeLocal(nullptr, 1), -10);
    EXPECT_EQ(ktGetStructureTimeLocal(h(), nullptr), -10);
}

TEST_F(Structure, PointerToTheTimeKeepsTicks) {
    ASSERT_EQ(ktOpenStructure(h(), 7, 64), 0);
    h()->ticks = 77;
    CKytTime* t = ktGetPointerCTimeInHeader(*h());
    // The time overlays the header from byte 24, with ticks in the place of its reserved word.
    // Assigning through the pointer therefore changes the header itself but leaves ticks at 77.
    EXPECT_EQ(static_cast<void*>(t), static_cast<void*>(&bytes[24]));
    EXPECT_EQ(ktGetPointerCTimeInHeader(h()), t);
    EXPECT_EQ(ktGetPointerCTimeInHeader(static_cast<KytHeader*>(nullptr)), nullptr);
    *t = CKytTime(uint64_t(1'000), 2);
    EXPECT_EQ(h()->seconds, 1'000u);
    EXPECT_EQ(h()->nanoseconds, 2u);
    EXPECT_EQ(h()->ticks, 77u);
}

} // namespace
