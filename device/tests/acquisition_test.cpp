// The acquisition road's exports on the simulated drivers: run control and
// status words, record exchange, rings, identity and version, the transport
// binding, and the oscilloscope family back-end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "access.h"
#include "core.h"
#include "osc.h"
#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/quorin.h"
#include "varnik/quorin/ring.h"
#include "varnik/sim/drivers.h"

// Gives the driver provider that Road::SetUp registers before each test.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace varnik::quorin {
// Declared in the named namespace on purpose of linkage: inside the anonymous one below, the name
// would denote a different function, internal to this file.
int32_t parseDeviceLong(const char* text, int32_t kind, int32_t* value);
}

namespace {

using namespace varnik::quorin;
using varnik::sim::SimControl;

class Road : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
    // The explicit type sets how many bytes are written: setField<uint16_t>(9, 796, 16) changes
    // two bytes at offset 796 in the record of type 9, position 0.
    template <typename T>
    static void setField(int32_t type, std::size_t offset, T value, uint32_t position = 0) {
        SimControl::setRecordBytes(type, position, offset, &value, sizeof value);
    }
};

// ---- run control and status ----

TEST_F(Road, StartOfABoardWhoseDriverLockIsHeldElsewhere) {
    // A second handle on the same board takes the driver's lock directly. The open of the board
    // still succeeds; it is the start that answers 0x300 until the lock is given back.
    auto other = varnik::os::driver::openInterface(interfaceClassOf(6), 0);
    ASSERT_TRUE(other && other->request(req::kLock, nullptr, 0));
    ASSERT_EQ(KOpen(6, 0), 0);
    EXPECT_EQ(KStartADC(6, 0), 0x300);
    other->request(req::kUnlock, nullptr, 0);
    EXPECT_EQ(KStartADC(6, 0), 0);
}

TEST_F(Road, OutputsAreClearedOnlyForServedTypes) {
    ASSERT_EQ(KOpen(13, 0), 0);
    // The start value 77 tells the two failures apart: a function the type does not serve leaves
    // the variable alone, while a served one with a bad device number clears it before answering
    // 0x100.
    int32_t v = 77;
    EXPECT_EQ(KGetStartDAC(13, 0, &v), 0xFF00);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(KGetStartADC(13, 5, &v), 0x100);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(KResetDSP(20, 0), 0xFF00);
}

TEST_F(Road, ErrorWordOfAFailingReadIsTheRecordReadCode) {
    ASSERT_EQ(KOpen(9, 0), 0);
    setField<uint32_t>(9, 880, 0x55);
    int32_t e = -1;
    EXPECT_EQ(KGetError(9, 0, &e), 0);
    EXPECT_EQ(e, 0x55);
    // Makes the next record read fail, so it has to follow the open and the first KGetError. The
    // variable still holds 0x55 from that call, which shows that the failing call clears it.
    SimControl::failNext(9, 0, req::kGetData);
    EXPECT_EQ(KGetError(9, 0, &e), 0x1800);
    EXPECT_EQ(e, 0);
}

TEST_F(Road, VersionTextsAndTheLibraryText) {
    char v[32], d[64], l[64];
    // Device 9 is refused with 0x100 and its two texts come back empty, yet the library's own text
    // is filled in.
    EXPECT_EQ(AdcGetVersion(3, 9, v, d, l), 0x100);
    EXPECT_STREQ(v, "");
    EXPECT_STREQ(d, "");
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(std::string(l).rfind("Quorin.dll version 4.11, ", 0), 0u) << l;
    EXPECT_EQ(std::string(l).find("  "), std::string::npos) << l; // one blank before the day
    ASSERT_EQ(KOpen(13, 0), 0);
    char kv[64], kd[64], kl[64];
    EXPECT_EQ(KGetVersion(13, 0, kv, kd, kl), 0);
    EXPECT_STREQ(kv, "KytMQ4 v1.3.1a, Aug 29 2024");
    EXPECT_STREQ(kd, "Varnik simulated driver 1.0");
}

TEST_F(Road, StartAndStopOfTheOscilloscope) {
    ASSERT_EQ(KOpen(13, 0), 0);
    ASSERT_EQ(KStartADC(13, 0), 0);
    // Alternating starts of 0 and 1 are what the two KGetStartADC calls must overwrite: the
    // variable goes from 0 to 1 after the start and back to 0 after the stop.
    int32_t running = 0;
    EXPECT_EQ(KGetStartADC(13, 0, &running), 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(KStopADC(13, 0), 0);
    EXPECT_EQ(KGetStartADC(13, 0, &running), 0);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(KStartDAC(13, 0), 0xFF00);
}

// ---- records ----

TEST_F(Road, RawReadersFollowTheRecordRule) {
    ASSERT_EQ(KOpen(8, 0), 0);
    // Offset 880 holds the error word. The same kind of error is answered with the fixed code
    // 0x800 by type 8, and with the word itself by type 13 below.
    setField<uint32_t>(8, 880, 3);
    _ADC_INFO rec{};
    EXPECT_EQ(KGetData(8, 0, &rec), 0x800); // the older boards report 0x800, not the word
    ASSERT_EQ(KOpen(13, 0), 0);
    // With the error word at zero, an overflow answers 0x900 and the record is still delivered, as
    // its Overflow field shows.
    setField<uint32_t>(13, 1108, 1);
    EXPECT_EQ(KGetData(13, 0, &rec), 0x900);
    EXPECT_EQ(rec.Overflow, 1u);
    setField<uint32_t>(13, 880, 9);
    EXPECT_EQ(KGetData(13, 0, &rec), 9); // the error word wins over the overflow
}

TEST_F(Road, InfoReadOfABadIndexLeavesTheRecord) {
    _ADC_INFO rec;
    // A pattern other than zero is needed here: a record that was cleared by the call would
    // otherwise look the same as one left alone.
    std::memset(&rec, 0x5A, sizeof rec);
    EXPECT_EQ(KGetInfo(14, 137, &rec), 0x100);
    for (std::size_t i = 0; i < sizeof rec; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t*>(&rec)[i], 0x5A);
}

int32_t gApplied = 0;
// Aligned to 8 because the merge test reads the bytes through an _ADC_INFO_EXT pointer, and that
// record has double fields.
alignas(8) uint8_t gAppliedRecord[2048];
// Takes the place of family C's apply, counts the calls and keeps a copy of the full 2048 bytes,
// so the test can look at the record after KPutInfo has returned.
int32_t recordApply(int32_t, void* record) {
    ++gApplied;
    std::memcpy(gAppliedRecord, record, 2048);
    return 0;
}

TEST_F(Road, MergeKeepsTheExtensionAndTheExclusiveByte) {
    famC().applyInfo = recordApply;
    // The device's mode word is 0x0100 and the caller's is 0x0205. The merged word must be 0x0105:
    // the high byte from the device, the low byte from the caller.
    setField<uint16_t>(16, 720, 0x0100);
    setField<uint32_t>(16, 1632, 0xCAFE); // ChargeChannel, in the extension
    ASSERT_EQ(KOpen(16, 0), 0);
    _ADC_INFO mine{};
    mine.ModaADC = 0x0205;
    mine.Channel = 0xF;
    EXPECT_EQ(KPutInfo(16, 0, &mine), 0);
    ASSERT_EQ(gApplied, 1);
    auto* merged = reinterpret_cast<_ADC_INFO_EXT*>(gAppliedRecord);
    EXPECT_EQ(merged->Channel, 0xFu);
    EXPECT_EQ(merged->ModaADC, 0x0105);
    EXPECT_EQ(merged->ChargeChannel, 0xCAFEu);
    ASSERT_EQ(KOpen(17, 0), 0);
    EXPECT_EQ(KPutInfo(17, 0, &mine), 0); // family D's own apply takes the merged record
    uint32_t channel = 0;
    // Offset 12 is the channel mask, read back from the simulated device to show that the caller's
    // 0xF went all the way through.
    SimControl::getRecordBytes(17, 0, 12, &channel, 4);
    EXPECT_EQ(channel, 0xFu);
}

TEST_F(Road, ExtendedReadOfAShortRecord) {
    ASSERT_EQ(KOpen(0, 0), 0);
    float f = 1.5f;
    // Puts a value into the device's record at 1172, where the short record of type 0 ends. The
    // read must return zeros from there on, neither this 1.5 nor the 0x77 fill.
    SimControl::setRecordBytes(0, 0, 1172, &f, 4);
    _ADC_INFO_EXT rec;
    std::memset(&rec, 0x77, sizeof rec);
    EXPECT_EQ(KGetDataExt(0, 0, &rec), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rec);
    for (std::size_t i = 1172; i < 2048; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    ASSERT_EQ(KOpen(9, 0), 0);
    // The record counts as empty with these three fields at zero together; setting the one at 796
    // to 16 is enough to make the same read succeed.
    setField<uint32_t>(9, 12, 0);
    setField<uint16_t>(9, 796, 0);
    setField<uint16_t>(9, 832, 0);
    EXPECT_EQ(KGetDataExt(9, 0, &rec), 0x800); // an empty record describes no device
    setField<uint16_t>(9, 796, 16);
    EXPECT_EQ(KGetDataExt(9, 0, &rec), 0);
}

// ---- rings ----

TEST_F(Road, RingOfAnOscilloscopeWithoutUsbAndWithoutTheLibrary) {
    SimControl::plug(13, 0, false);
    EXPECT_EQ(KOpen(13, 0), 0xA00);
    // Neither output starts at its cleared value, so the null pointer and the zero size below must
    // have been written by the failing call.
    int16_t* ring = reinterpret_cast<int16_t*>(1);
    int32_t size = 5;
    // The low part 0xFF01 is the answer that conn::call gives for an object without its library in
    // the Binding tests; here 0x200000 is added to it.
    EXPECT_EQ(KGetBufferADC(13, 0, &ring, &size), 0x20FF01);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(size, 0);
}

struct NotServed {
    const char* name;
    std::function<int32_t()> call;
};

TEST_F(Road, RingFormsThatATypeDoesNotServe) {
    int16_t* ring = nullptr;
    int32_t size = 0;
    uint32_t pos = 0;
    for (int32_t type : {11, 12, 13}) {
        EXPECT_EQ(KGetBufferDAC(type, 0, &ring, &size), 0xFF00) << type;
        EXPECT_EQ(KSetBufferSizeDAC(type, 0, 1024), 0xFF00) << type;
        EXPECT_EQ(KGetPointerDAC(type, 0, &pos), 0xFF00) << type;
        EXPECT_EQ(KRemBufferDAC(type, 0, &ring), 0xFF00) << type;
    }
    EXPECT_EQ(KSetBufferSizeADC(20, 0, 1024), 0xFF00);
    EXPECT_EQ(KGetPointerADC(20, 0, &pos), 0xFF00);
    EXPECT_EQ(KRemBufferADC(20, 0, &ring), 0xFF00);
    EXPECT_EQ(KGetLastDataADC(14, 0, 1, 2, 3), 0xFF00);
    // As an unsigned number -1 is 4294967295, so a single comparison with the upper limit refuses
    // negative device numbers too.
    for (int32_t type : {0, 4, 6, 9, 10, 12, 13, 14, 19, 4106})
        EXPECT_EQ(KSetBufferSizeADC(type, -1, 1024), 0x100) << type; // compared unsigned
}

TEST_F(Road, TheSecondRangeOfFamilyGMapsItsOwnSlots) {
    // Gives the simulated type six devices, so that number 5 exists. This has to be set before the
    // open.
    varnik::os::settings::setDword(
        varnik::os::Root::Machine,
        std::string(varnik::sim::kSimKey) + "/" + std::string(interfaceClassOf(4106)), "Count", 6);
    ASSERT_EQ(KOpen(4106, 5), 0);
    // Device 5 of this type uses slot 137 + 5 = 142, so its slots follow the 137 of the first
    // range.
    EXPECT_EQ(famG().slots[142].count, 1);
    int16_t* ring = nullptr;
    int32_t size = 0;
    EXPECT_EQ(KGetBufferADC(4106, 5, &ring, &size), 0);
    EXPECT_NE(ring, nullptr);
    EXPECT_GT(size, 0);
    // Recognisable values for both outputs: a device number out of range must leave them as they
    // are, unlike the failure for lack of a library, which clears them.
    int16_t* keep = reinterpret_cast<int16_t*>(8);
    int32_t keepSize = 9;
    EXPECT_EQ(KGetBufferADC(4106, 137, &keep, &keepSize), 0x100);
    EXPECT_EQ(keep, reinterpret_cast<int16_t*>(8));
    EXPECT_EQ(keepSize, 9);
}

TEST_F(Road, TheProcessIdExchangeRepeatsAtMostSixteenTimes) {
    ASSERT_EQ(KOpen(13, 0), 0);
    int16_t* ring = nullptr;
    int32_t size = 0;
    // Sixteen foreign answers are still overcome and the ring is mapped; seventeen, set further
    // down, end in 0x800.
    SimControl::answerForeignPid(13, 0, 16);
    EXPECT_EQ(KGetBufferADC(13, 0, &ring, &size), 0);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring) >> 32, 0u); // the ring lies below 4 GiB
    // A copy of the address to compare with, since KRemBufferADC gets the address of `ring` and
    // could change it.
    int16_t* mine = ring;
    EXPECT_EQ(KRemBufferADC(13, 0, &ring), 0);
    EXPECT_EQ(ring, mine); // the caller's variable keeps its value
    SimControl::answerForeignPid(13, 0, 17);
    EXPECT_EQ(KGetBufferADC(13, 0, &ring, &size), 0x800);
}

TEST_F(Road, TheRingFillsAndItsPositionMoves) {
    ASSERT_EQ(KOpen(13, 0), 0);
    // The size is set before the buffer is fetched, and the fetch must then report the same 65536.
    ASSERT_EQ(KSetBufferSizeADC(13, 0, 65536), 0);
    int16_t* ring = nullptr;
    int32_t size = 0;
    ASSERT_EQ(KGetBufferADC(13, 0, &ring, &size), 0);
    EXPECT_EQ(size, 65536);
    // p0 is read before the start and p1 after it, so the distance between them is what the run
    // has written.
    uint32_t p0 = 0, p1 = 0;
    ASSERT_EQ(KGetPointerADC(13, 0, &p0), 0);
    ASSERT_EQ(KStartADC(13, 0), 0);
    // The producer runs at the device's rate; a busy machine may start it late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Looks every 10 ms until more than 1000 samples have arrived or the deadline has passed. The
    // check after the loop decides, so a timeout shows up as a failure there.
    do {
        usleep(10'000);
        ASSERT_EQ(KGetPointerADC(13, 0, &p1), 0);
    } while (ringAvailable(p0, p1, uint32_t(size)) <= 1000u && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(ringAvailable(p0, p1, uint32_t(size)), 1000u);
    KStopADC(13, 0);
    // A position can move over a ring of zeros, so the samples are searched too: one above 1000
    // shows that a signal was written.
    int16_t peak = 0;
    for (int32_t i = 0; i < size; ++i)
        peak = std::max<int16_t>(peak, ring[i]);
    EXPECT_GT(peak, 1000);
    EXPECT_EQ(KRemBufferADC(13, 0, &ring), 0);
}

TEST(RingReader, CountsAcrossTheWrap) {
    // The writer has wrapped: 10 + 1000 - 990 = 20. Equal positions count as nothing available,
    // not as a full ring.
    EXPECT_EQ(ringAvailable(990, 10, 1000), 20u);
    EXPECT_EQ(ringAvailable(10, 990, 1000), 980u);
    EXPECT_EQ(ringAvailable(5, 5, 1000), 0u);
    // Two interleaved channels, 0 to 3 on even places and 10 to 13 on odd ones. Three frames from
    // position 6 are (3, 13), (0, 10) and (1, 11), and the reader ends at (6 + 6) % 8 = 4.
    int16_t ring[8] = {0, 10, 1, 11, 2, 12, 3, 13};
    int16_t a[3], b[3];
    EXPECT_EQ(ringSplit2(ring, 8, 6, 3, a, b), 4u);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(b[0], 13);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(b[2], 11);
    // Positions left by a larger ring count inside this one.
    EXPECT_EQ(ringAvailable(5'000'000, 10, 1000), 10u);
    EXPECT_EQ(ringAvailable(0, 4'000'990, 1000), 990u);
    // Position 8006 is place 6 in a ring of 8, so the one frame starts with 3 and the reader ends
    // at 0.
    EXPECT_EQ(ringSplit2(ring, 8, 8 * 1000 + 6, 1, a, b), 0u);
    EXPECT_EQ(a[0], 3);
}

// The split against a sample-by-sample reference, on runs long enough for the
// vector paths, across the wrap, from odd positions and in odd-sized rings.
TEST(RingReader, SplitMatchesTheReferenceAcrossTheWrap) {
    struct Case {
        uint32_t size, readPos, frames;
    };
    // The second case ends exactly on the ring's end and returns to 0. In the last one, the frame
    // at 999 takes its second sample from place 0, so a frame itself is cut by the wrap.
    const Case cases[] = {
        {1000, 990, 300}, {1000, 0, 500}, {1024, 1000, 37}, {999, 991, 200}, {1000, 991, 499}};
    for (const auto& c : cases) {
        std::vector<int16_t> ring(c.size);
        for (uint32_t i = 0; i < c.size; ++i)
            ring[i] = int16_t(i * 7 - 3000);
        std::vector<int16_t> a(c.frames), b(c.frames);
        uint32_t end = ringSplit2(ring.data(), c.size, c.readPos, c.frames, a.data(), b.data());
        // The reference walks one frame at a time and takes the remainder after every step, so it
        // needs no special case at the wrap.
        uint32_t r = c.readPos;
        for (uint32_t f = 0; f < c.frames; ++f) {
            ASSERT_EQ(a[f], ring[r]) << c.size << " " << c.readPos << " frame " << f;
            ASSERT_EQ(b[f], ring[(r + 1) % c.size]) << c.size << " " << c.readPos << " frame " << f;
            r = (r + 2) % c.size;
        }
        EXPECT_EQ(end, r) << c.size << " " << c.readPos;
    }
}

// Polls of a reader on a simulated clock: the frames each position gives, and
// an overrun when more than a ring became due since the last poll. The clock
// starts past 2^32 ms (where a 32-bit tick count has wrapped) to show the
// 64-bit nanoseconds carry on.
TEST(RingReader, PollsAndOverrunsOnASimulatedClock) {
    constexpr int64_t kStart = (int64_t(1) << 32) * 1'000'000 + 123; // ns
    constexpr int64_t kMs = 1'000'000;
    struct Step {
        int64_t atMs; // since the start
        uint32_t writePos;
        uint32_t from, count; // what the poll takes
        uint64_t overruns;    // so far
    };
    // Ring of 1000 samples, two channels, 10 000 samples/s: one ring is due every 100 ms.
    const Step steps[] = {
        {50, 500, 990, 510, 0},  // from 990 across the wrap
        {100, 501, 500, 0, 0},   // one sample is half a frame: it waits
        {150, 999, 500, 498, 0}, //
        {249, 200, 998, 202, 0}, // 99 ms: within a ring
        {351, 200, 200, 0, 1},   // 102 ms: a ring or more became due, the position cannot show it
        {352, 300, 200, 100, 1}, //
    };
    // Starts at read position 990 with the clock at kStart; the steps' times are added to that
    // same start.
    RingPoll reader(1000, 2, 10'000.0, 990, kStart);
    for (const auto& s : steps) {
        auto t = reader.poll(s.writePos, kStart + s.atMs * kMs);
        EXPECT_EQ(t.from, s.from) << s.atMs;
        EXPECT_EQ(t.count, s.count) << s.atMs;
        EXPECT_EQ(reader.overruns(), s.overruns) << s.atMs;
    }
    // 4,000,990 modulo 1000 is 990, so the start position is brought inside the ring before the
    // first poll.
    EXPECT_EQ(RingPoll(1000, 2, 1.0, 4'000'990, 0).readPos(), 990u); // a stale start position
}

// ---- identity ----

TEST_F(Road, SerialRevisionAndNameRules) {
    ASSERT_EQ(KOpen(6, 0), 0);
    int32_t serial = 0;
    // A stored 11 is reported as 85, while 12 comes through unchanged.
    setField<uint16_t>(6, 910, 11);
    EXPECT_EQ(KGetSerialNumberDSP(6, 0, &serial), 0);
    EXPECT_EQ(serial, 85);
    setField<uint16_t>(6, 910, 12);
    EXPECT_EQ(KGetSerialNumberDSP(6, 0, &serial), 0);
    EXPECT_EQ(serial, 12);
    int32_t rev = -1;
    ASSERT_EQ(KOpen(15, 0), 0);
    // The same stored 0 gives revision 1 for type 15 and 0 for type 12 below, so the rule depends
    // on the type.
    setField<uint16_t>(15, 1156, 0);
    EXPECT_EQ(KGetRevisionDSP(15, 0, &rev), 0);
    EXPECT_EQ(rev, 1);
    ASSERT_EQ(KOpen(12, 0), 0);
    setField<uint16_t>(12, 1156, 0);
    EXPECT_EQ(KGetRevisionDSP(12, 0, &rev), 0);
    EXPECT_EQ(rev, 0);
    // Room for two characters and the NUL, with the length passed along to bound the copy.
    char name[3];
    ASSERT_EQ(KOpen(0, 0), 0);
    EXPECT_EQ(KGetNameDevice(0, 0, name, 3), 0);
    EXPECT_STREQ(name, "LQ");
    char longName[32];
    ASSERT_EQ(KOpen(17, 0), 0);
    setField<uint16_t>(17, 1156, 1);
    EXPECT_EQ(KGetNameDevice(17, 0, longName, 32), 0);
    EXPECT_STREQ(longName, "KytMD7"); // revision 1 keeps the default
    ASSERT_EQ(KOpen(16, 0), 0);
    // The literal's two bytes are the letter and its NUL, which makes a name of length one in the
    // record.
    SimControl::setRecordBytes(16, 0, 948, "X\0", 2);
    EXPECT_EQ(KGetNameDevice(16, 0, longName, 32), 0);
    EXPECT_STREQ(longName, "KytMC6"); // a one-character name is not taken
    int32_t kind = -1;
    setField<uint16_t>(13, 92, 0);
    ASSERT_EQ(KOpen(13, 0), 0);
    EXPECT_EQ(KGetTypeConnection(13, 0, &kind), 0);
    EXPECT_EQ(kind, 2);
}

// `status` and `value` are what the parser must return and store for this text and kind.
struct VersionCase {
    const char* text;
    int32_t kind, status, value;
};
class VersionText : public ::testing::TestWithParam<VersionCase> {};
TEST_P(VersionText, NumbersFromTheVersionText) {
    // Starts at -1, so the expected 0 in the failing cases proves that the parser writes the
    // output even when it answers 0x800.
    int32_t v = -1;
    EXPECT_EQ(parseDeviceLong(GetParam().text, GetParam().kind, &v), GetParam().status);
    EXPECT_EQ(v, GetParam().value);
}
// Kind 1 packs the first two numbers: 7 * 65536 + 12 = 458764. Kind 2 reads the third as
// hexadecimal: 3f0 is 1008. Kind 3 gives the date in seconds since 1970, from a written date or
// from six digits in the order year, month, day. An unusable date gives 0 with status 0, whereas a
// text without a blank gives 0x800.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionText,
    ::testing::Values(VersionCase{"X v7.12.3f0, Aug 29 2024", 1, 0, 458764},
                      VersionCase{"X v7.12.3f0, Aug 29 2024", 2, 0, 1008},
                      // 2024-08-29 00:00:00 UTC, from python's datetime.
                      VersionCase{"X v7.12.3f0, Aug 29 2024", 3, 0, 1724889600},
                      VersionCase{"KytMB9 v1.2.ff.240829", 3, 0, 1724889600},
                      VersionCase{"KytMB9 v1.2.ff.240829", 2, 0, 0xff},
                      VersionCase{"X v1.2.3, Foo 29 2024", 3, 0, 0},
                      VersionCase{"X v1.2.3, Dec 31 2999", 3, 0, 0}, // past 2106: no wrapped value
                      VersionCase{"X v1.2.3.991340", 3, 0, 0},       // month 13
                      VersionCase{"Xv1.2.3 no blank", 1, 0x800, 0}, VersionCase{"", 2, 0x800, 0}));

TEST_F(Road, DeviceLongReadsTheExtendedRecord) {
    ASSERT_EQ(KOpen(19, 0), 0);
    // Writes the version text over the one in the record; 28 bytes are its 27 characters and the
    // NUL, so nothing of an older text follows.
    SimControl::setRecordBytes(19, 0, 916, "KytMB9 v2.5.1a, Aug 29 2024", 28);
    int32_t v = 0;
    EXPECT_EQ(KGetDeviceLong(19, 0, 1, &v), 0);
    EXPECT_EQ(v, (2 << 16) | 5);
    EXPECT_EQ(KGetDeviceLong(13, 0, 1, &v), 0xFF00);
    // Type 19 serves the call, but not kind 4; the code is the same as for a type that does not
    // serve it at all.
    EXPECT_EQ(KGetDeviceLong(19, 0, 4, &v), 0xFF00);
}

TEST_F(Road, FirmwareFileNamesAreBareNames) {
    // Names with a path separator and the name of the parent directory are refused with 0x200.
    // Type 20 gets a plain name, so its 0xFF00 comes from the type.
    EXPECT_EQ(KInitDSP(4, 0, "../x.bin"), 0x200);
    EXPECT_EQ(KInitDSP(4, 0, ".."), 0x200);
    EXPECT_EQ(KInitDSP(4, 0, "a/b"), 0x200);
    EXPECT_EQ(KInitDSP(20, 0, "x"), 0xFF00);
}

// ---- the oscilloscope family back-end ----

TEST_F(Road, OscilloscopeSlotsAndOpens) {
    _ADC_INFO rec{};
    EXPECT_EQ(Osc_Open(5), 0x100);
    EXPECT_EQ(Osc_Close(5), 0x100);
    EXPECT_EQ(Osc_GetData(5, &rec), 0x100);
    EXPECT_EQ(Osc_GetInfo(5, &rec), 0x100);
    EXPECT_EQ(Osc_StopADC(5), 0x100);
    EXPECT_EQ(Osc_SetRateADC(5, 10), 0x100);
    EXPECT_EQ(Osc_InitDSP(5), 0x100);
    ASSERT_EQ(Osc_Open(0), 0);
    // Taken after the first open, so the difference below counts the requests of the second open
    // alone.
    uint64_t requests = SimControl::requestCount(13, 0);
    ASSERT_EQ(Osc_Open(0), 0);
    EXPECT_EQ(SimControl::requestCount(13, 0), requests + 1); // the second open only re-reads
    EXPECT_EQ(famOsc().slots[0].count, 2);
    EXPECT_EQ(Osc_Close(0), 0);
    // The first close only lowers the count from 2 to 1 and the handle must survive it; the second
    // close gives the handle up.
    EXPECT_NE(famOsc().slots[0].handle, nullptr);
    EXPECT_EQ(Osc_Close(0), 0);
    EXPECT_EQ(famOsc().slots[0].handle, nullptr);
}

TEST_F(Road, OscilloscopeSettersSnapAndRecalculate) {
    ASSERT_EQ(Osc_Open(0), 0);
    // Gain code 7 is accepted and lowered to 3, whose factor is 1000. Channel 2, rate 0 and
    // channel mask or count 4 are refused with 0x200 instead of being adjusted.
    EXPECT_EQ(Osc_SetAmplifyADC(0, 1, 7), 0);
    _ADC_INFO rec{};
    EXPECT_EQ(Osc_GetData(0, &rec), 0);
    EXPECT_EQ(rec.KodAmplify[1], 3);
    EXPECT_DOUBLE_EQ(rec.Amplify[1], 1000.0);
    EXPECT_EQ(Osc_SetAmplifyADC(0, 2, 1), 0x200);
    EXPECT_EQ(Osc_SetRateADC(0, 0), 0x200);
    EXPECT_EQ(Osc_SetChannelADC(0, 4), 0x200);
    _ADC_INFO r{};
    // The recalculation raises a divisor of 0 to 1, which gives the full 100 MHz, and lowers 70000
    // to 65535. With the external clock enabled, its frequency becomes the base.
    r.Rate = 0;
    Osc_RecalcFreq(&r);
    EXPECT_EQ(r.Rate, 1u);
    EXPECT_DOUBLE_EQ(r.FreqADC, 100'000'000.0);
    r.Rate = 70000;
    r.EnaExtFreq = 1;
    r.ExtOporFreq = 1'000'000.0;
    Osc_RecalcFreq(&r);
    EXPECT_EQ(r.Rate, 65535u);
    EXPECT_DOUBLE_EQ(r.BaseFreqADC, 1'000'000.0);
    // A caller cannot change the mode word through an apply.
    Osc_GetData(0, &rec);
    // The apply below still answers 0, so the changed high byte is dropped without an error and
    // only the read back can show it.
    rec.ModaADC = 0x0300;
    EXPECT_EQ(Osc_PutInfo(0, &rec), 0);
    EXPECT_EQ(Osc_GetData(0, &rec), 0);
    EXPECT_EQ(rec.ModaADC & 0xFF00, 0);
    EXPECT_EQ(Osc_InitDSP(0), 0);
    EXPECT_EQ(Osc_GetData(0, &rec), 0);
    EXPECT_EQ(rec.Rate, 100u);
    EXPECT_EQ(rec.Channel, 3u);
    // The settings block is reset too, but the board keeps the divisors of the time step.
    EXPECT_NE(oscSettings(&rec).Divider, 0);
    EXPECT_NE(oscSettings(&rec).CycleSamples, 0);
}

// ---- transport binding (each check in a child that binds afresh) ----

int inChild(const char* fakeDir, const std::function<bool()>& check) {
    pid_t pid = fork();
    // The directory is set in the child alone, which leaves the parent's environment as it was. It
    // must be set before the check runs, because the check is what triggers the binding.
    if (pid == 0) {
        std::string dir = std::string(QUORIN_FAKES) + "/" + fakeDir;
        setenv("VARNIK_DRIVER_DIR", dir.c_str(), 1);
        // _exit ends the child without running the exit handlers and buffered output inherited
        // from the parent test program.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which differs from the expected 0, so a crash while
    // binding fails the test as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace conn = Varnik::Driver::Connection;

TEST(Binding, NoLibraryLeavesEveryObjectInert) {
    // conn::call reports 0xFF01 for an inert object, and KStartADC passes the same code on with
    // 0x100000 added.
    EXPECT_EQ(inChild("none",
                      [] {
                          auto& o = conn::objects();
                          return !o.a.live() && !o.b.live() && !o.c.live() && !o.d.live() && !o.e.live() &&
                                 !o.f.live() && !o.g.live() && !o.osc.live() &&
                                 conn::call(o.a, conn::Op::Open, 0) == 0xFF01 && KStartADC(14, 0) == 0x10FF01;
                      }),
              0);
}

TEST(Binding, AnOptionalEntryMissingAnswersOnlyItself) {
    // The entry that fake_a lacks answers 0xFF01, while GetData next to it still reaches the
    // library and returns the fake's 7; the object stays live.
    EXPECT_EQ(inChild("fake_a",
                      [] {
                          auto& o = conn::objects();
                          return o.a.live() &&
                                 conn::call(o.a, conn::Op::SetDefaultInfo, 0, intptr_t(0)) == 0xFF01 &&
                                 conn::call(o.a, conn::Op::GetData, 0, intptr_t(0), intptr_t(0)) == 7;
                      }),
              0);
}

// The fake Start answers 0x40 + its first argument: the library gets the
// device number first, then the time limit and the record.
TEST(Binding, TheLibrarysStartGetsTheDeviceFirst) {
    // Device 5 gives 0x40 + 5 = 0x45, and KStartADC adds 0x100000. Another argument in first place
    // would change the low byte.
    EXPECT_EQ(inChild("fake_a", [] { return KStartADC(14, 5) == (0x100000 | 0x45); }), 0);
}

TEST(Binding, ARequiredEntryMissingLeavesTheObjectInert) {
    EXPECT_EQ(inChild("fake_b", [] { return !conn::objects().b.live(); }), 0);
    // fake_g serves two objects with different needs: it has what `g` requires but not what `osc`
    // does, so one is live and the other inert.
    EXPECT_EQ(inChild("fake_g",
                      [] {
                          auto& o = conn::objects();
                          return o.g.live() && !o.osc.live();
                      }),
              0);
}

} // namespace
