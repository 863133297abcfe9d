// libKnetF.so's exports in one process against a netdev-sim child of family
// F: the open's checks and time-outs, the open count, the block transfers, the
// ring sizes, a device of another model, the record's take-over checks, the
// digital port commands, streaming into the ADC ring and a reconnect; and the
// ADC thread's block numbering rules as a table over the pure function.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "sim_child.h"
#include "varnik/knetf/knetf.h"
#include "varnik/os/lowmem.h"

namespace {

using namespace varnik::knetf;
using linktest::freePort;
using linktest::Sim;
using linktest::waitFor;
using namespace std::chrono_literals;

// Most tests run against a simulated device: the fixture starts a child process on a free port,
// opens index 0 over the loopback address and lets the test call the exports. Results are then
// compared from three sides: the record the call filled, the shared record in section().record[0],
// and what the child logged or wrote. local(0) holds this process's open count, which decides when
// a close really ends the device. The argument checks at the start and the block numbering tests
// at the end need no child, so they use plain TEST.
constexpr int32_t kCall = 3000;

// Tests call start() themselves instead of relying on SetUp, because several need their own
// options for the child or their own open time-out.
class Device : public ::testing::Test {
protected:
    // Keeps the open's result without asserting on it, since one test expects the open to fail.
    // The port stays in port_ so that a test can compare it or start a second child on it.
    void start(std::vector<std::string> extra = {}, int32_t openTimeout = 10000) {
        port_ = freePort();
        sim_ = std::make_unique<Sim>('F', port_, extra);
        openResult_ = KnetOpen_F(0, openTimeout, kCall, "127.0.0.1", port_);
    }
    void TearDown() override {
        // One close takes back one open, so this repeats until the device reports 1 (not open), a
        // close fails or the count reaches 0. It also covers a test that stopped at an ASSERT with
        // two opens outstanding. The fixture's members outlive TearDown, so a child still held in
        // sim_ is running during these closes.
        while (KnetGetReady_F(0) != 1 && KnetClose_F(0, 0) == 0 && local(0).openCount > 0) {
        }
        KnetClose_F(0, 0);
    }
    // Uses EXPECT because an ASSERT can only stand in a function returning void. After a failure
    // the caller still gets a record and goes on.
    _ADC_INFO_EXT info() {
        _ADC_INFO_EXT r{};
        EXPECT_EQ(KnetGetInfo_F(0, 0, &r), 0);
        return r;
    }
    // Counts the child's log lines whose whole command number equals the code: "cmd 7001 ..."
    // parses as 7001 and does not count for 700. Lines of other kinds fail the scan and are
    // skipped.
    std::size_t commands(unsigned code) {
        std::size_t n = 0;
        sim_->sync();
        for (const std::string& l : sim_->lines()) {
            unsigned c = 0;
            if (std::sscanf(l.c_str(), "cmd %u ", &c) == 1 && c == code) ++n;
        }
        return n;
    }
    uint16_t port_ = 0;
    std::unique_ptr<Sim> sim_;
    // Stays -1 until start() has run, so a test that checks for 0 fails if it never opened the
    // device.
    int32_t openResult_ = -1;
};

TEST(KnetFOpenChecks, ArgumentsAreRefusedBeforeAnythingStarts) {
    // The long address has 16 characters, one more than the longest dotted IPv4 text. Port 0 and
    // port 80 are both refused but with different results, so the order of the checks matters
    // here.
    const struct {
        const char* what;
        int32_t index;
        const char* address;
        int32_t port;
        int32_t expected;
    } cases[] = {
        {"port 80", 0, "127.0.0.1", 80, result::kBadPort},
        {"port above 65530", 0, "127.0.0.1", 65531, result::kBadPort},
        {"short address", 0, "1.2.3", 5000, result::kNotServed},
        {"long address", 0, "127.000.000.0001", 5000, result::kNotServed},
        {"no address", 0, nullptr, 5000, result::kNotServed},
        {"port 0", 0, "127.0.0.1", 0, result::kNotServed},
        {"index 131", 131, "127.0.0.1", 5000, result::kBadIndex},
        {"index -1", -1, "127.0.0.1", 5000, result::kBadIndex},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KnetOpen_F(c.index, 10000, kCall, c.address, c.port), c.expected) << c.what;
        // Only an index from 0 to kDevices - 1 may be passed to local(); the bad index rows have
        // no entry to look at.
        if (c.index >= 0 && c.index < kDevices) {
            EXPECT_EQ(local(c.index).openCount, 0) << c.what;
            EXPECT_EQ(KnetGetReady_F(c.index), 1) << c.what;
        }
    }
}

// Nothing is open here, yet 131 gives kBadIndex while the unopened index 0 gives kNotServed. That
// shows the range is checked before the open state.
TEST(KnetFOpenChecks, EveryIndexTakingCallRefusesIndex131First) {
    _ADC_INFO_EXT r{};
    EXPECT_EQ(KnetLockCommands_F(131), result::kBadIndex);
    EXPECT_EQ(KnetUnLockCommands_F(131), result::kBadIndex);
    EXPECT_EQ(KnetFlag_F(131, 0, &r), result::kBadIndex);
    EXPECT_EQ(KnetGetDigInput_F(131, 0, &r), result::kBadIndex);
    EXPECT_EQ(KnetGetReady_F(131), result::kBadIndex);
    // Not open in this process: refused, and nothing waits.
    EXPECT_EQ(KnetGetInfo_F(0, 0, &r), result::kNotServed);
    EXPECT_EQ(KnetGetData_F(0, 0, &r), result::kNotServed);
    EXPECT_EQ(KnetSendCommand_F(0, 0, &r), result::kNotServed);
}

TEST_F(Device, OpenTakesTheLeastTimeOutsAndCountsOpens) {
    // 500 is below the least open time-out, so the section must show 10000, while the call
    // time-out of 3000 is kept as given.
    start({}, 500);
    ASSERT_EQ(openResult_, 0);
    EXPECT_EQ(section().openTimeout, 10000u);
    EXPECT_EQ(section().callTimeout, uint32_t(kCall));
    EXPECT_EQ(KnetGetReady_F(0), 0);
    // Room for 15 characters of dotted address and the terminating zero.
    char address[16] = {};
    int32_t port = 0;
    EXPECT_EQ(KnetGetReadyExt_F(0, address, &port), 0);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(port, port_);

    // A second open of the same index only raises the count to 2, so two closes are needed before
    // the state returns to 1.
    EXPECT_EQ(KnetOpen_F(0, 10000, kCall, "127.0.0.1", port_), 0);
    EXPECT_EQ(local(0).openCount, 2);
    EXPECT_EQ(KnetClose_F(0, 0), 0);
    EXPECT_EQ(KnetGetReady_F(0), 0) << "the first close of two keeps the device open";
    EXPECT_EQ(KnetClose_F(0, 0), 0);
    EXPECT_EQ(KnetGetReady_F(0), 1);
}

TEST_F(Device, TheRecordIsTheDevicesWithTheDriversDefaults) {
    start();
    ASSERT_EQ(openResult_, 0);
    const _ADC_INFO_EXT r = info();
    EXPECT_EQ(r.ModelNumber, 17);
    EXPECT_STREQ(r.DriverVersion, "Driver LAN for KytMD7 version 4.0.11 Aug 29 2024");
    EXPECT_EQ(r.QuantityChannelADC, 4);
    // Four bits set, one for each of the four channels counted above.
    EXPECT_EQ(r.Channel, 0xFu);
    EXPECT_EQ(r.StartTime, 0u);
    EXPECT_NE(r.BufferADC, 0u);
    EXPECT_EQ(r.ErrorCode, 0u);

    // The number is 0x0123456789ABCDEF, whose halves differ, so swapped or lost words would fail
    // the comparison.
    sim_->send("flags 81985529216486895");
    _ADC_INFO_EXT f{};
    EXPECT_EQ(KnetFlag_F(0, 0, &f), 0);
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ((uint64_t(f.FlagWordHigh) << 32) | f.FlagWord, 81985529216486895ull);

    _ADC_INFO_EXT d{};
    EXPECT_EQ(KnetGetData_F(0, 0, &d), 0);
    EXPECT_EQ(d.ModelNumber, 17);
    EXPECT_NE(d.RecordTime, 0u);

    // A device that starts answering another model is queried four times, then refused.
    const std::size_t before = commands(0);
    sim_->send("model 16");
    EXPECT_EQ(KnetGetInfo_F(0, 0, &d), result::kNoDeviceModel);
    // A lower bound, so further commands of code 0 in the log do not fail the test.
    EXPECT_GE(commands(0), before + 4);
}

TEST_F(Device, BlockTransfersGoInWhole512ByteBlocks) {
    start();
    ASSERT_EQ(openResult_, 0);
    std::vector<uint8_t> data(1024, 0);
    // The record carries the buffer as the value lowAddress gives, so the memory comes from
    // allocLow and not from the ordinary heap.
    auto* low = static_cast<uint8_t*>(varnik::os::allocLow(4096));
    ASSERT_NE(low, nullptr);
    // 1000 bytes hold one whole block, so 512 are reported done and the other 488 stay unsent. 100
    // bytes hold none: the call is refused and the size is left at 100.
    const struct {
        uint32_t bytes;
        int32_t result;
        uint32_t done;
        std::size_t sent;
    } cases[] = {{1000, 0, 512, 1}, {1024, 0, 1024, 2}, {100, result::kShortBuffer, 100, 0}};
    // Each case gets its own code (700, 701, 702), so commands(code) counts that case's blocks
    // alone.
    uint16_t code = 700;
    for (const auto& c : cases) {
        std::memset(low, 0, 4096);
        // The code is written at bytes 0 and 512, so each of the two possible blocks starts with
        // it and is logged under it.
        for (uint32_t b = 0; b < 2; ++b)
            wr<uint16_t>(low, b * 512, code);
        _ADC_INFO_EXT r{};
        r.CommandBlock = varnik::os::lowAddress(low);
        r.CommandBlockSize = c.bytes;
        EXPECT_EQ(KnetSendCommand_F(0, 0, &r), c.result) << c.bytes;
        EXPECT_EQ(r.CommandBlockSize, c.done) << c.bytes;
        // The child handles the blocks in its own process and time, so the count is polled.
        EXPECT_TRUE(waitFor([&] { return commands(code) == c.sent; })) << c.bytes;
        // The device echoes each block: receive what it answered.
        for (std::size_t k = 0; k < c.sent; ++k) {
            // Echoes land at 2048, clear of the at most 1024 bytes sent. One receive for each
            // block sent leaves no echo behind for the next case.
            _ADC_INFO_EXT in{};
            in.CommandBlock = varnik::os::lowAddress(low + 2048);
            in.CommandBlockSize = 512;
            EXPECT_EQ(KnetReceiveCommand_F(0, 0, &in), 0);
            EXPECT_EQ(rd<uint16_t>(low + 2048), code);
        }
        ++code;
    }
    varnik::os::freeLow(low, 4096);
}

TEST_F(Device, RingSizesAndTakeOverChecks) {
    start();
    ASSERT_EQ(openResult_, 0);
    // Both sides share the upper limit of 9'437'184, but the lower one differs: 64'512 for side 0
    // (ADC) and 65'536 for side 1 (DAC). The rows step across these limits by one.
    const struct {
        int16_t side;
        uint32_t size;
        int32_t result;
    } rings[] = {{0, 64'511, 3}, {0, 64'512, 0}, {0, 9'437'184, 0}, {0, 9'437'185, 3},
                 {1, 65'535, 3}, {1, 65'536, 0}, {1, 9'437'184, 0}};
    for (const auto& c : rings) {
        _ADC_INFO_EXT r{};
        r.TypeADC = c.side;
        (c.side ? r.SizeBufferDAC : r.SizeBufferADC) = c.size;
        EXPECT_EQ(KnetBufferSize_F(0, 0, &r), c.result) << c.side << " " << c.size;
    }

    // 16 is bit 4, the first beyond the four channels. In the ADC or HCP mask it gives 3, in the
    // DAC mask 4; 15 in all three is accepted.
    const struct {
        uint32_t channel, hcp, dac;
        int32_t result;
    } masks[] = {{16, 0, 1, 3}, {1, 16, 1, 3}, {15, 0, 16, 4}, {15, 15, 15, 0}};
    for (const auto& c : masks) {
        // Read anew for each row, so a mask refused in one row is not carried into the next.
        _ADC_INFO_EXT r = info();
        r.Channel = c.channel;
        r.HCPChannel = c.hcp;
        r.ChannelDAC = c.dac;
        EXPECT_EQ(KnetPutInfo_F(0, 0, &r), c.result) << c.channel << " " << c.hcp << " " << c.dac;
    }

    _ADC_INFO_EXT r = info();
    // These values are adjusted, not refused, and the caller's record gets the corrected ones
    // back: 481 becomes 480, 1000 becomes 512, 0 packets become 1 and 99 become 64.
    r.SizePacketADC = 481;
    r.SizePacketDAC = 1000;
    r.QuantityPacketsADC = 0;
    r.QuantityPacketsDAC = 99;
    r.Rate = 5;
    ASSERT_EQ(KnetPutInfo_F(0, 0, &r), 0);
    EXPECT_EQ(r.SizePacketADC, 480);
    EXPECT_EQ(r.SizePacketDAC, 512);
    EXPECT_EQ(r.QuantityPacketsADC, 1);
    EXPECT_EQ(r.QuantityPacketsDAC, 64);
    // Packet size times packet count after the correction: 480 x 1.
    EXPECT_EQ(section().record[0].InterruptADC, 480u);
}

TEST_F(Device, ADeviceOfAnotherModelEndsTheOpen) {
    start({"--model", "16"});
    EXPECT_EQ(openResult_, 0x706);
    EXPECT_EQ(KnetGetReady_F(0), 16);
    // A failed open is not counted, so the caller owes no close for it.
    EXPECT_EQ(local(0).openCount, 0);
}

TEST_F(Device, DigitalPortCommands) {
    start();
    ASSERT_EQ(openResult_, 0);
    _ADC_INFO_EXT r{};
    EXPECT_EQ(KnetGetDigInput_F(0, 0, &r), 0);
    EXPECT_EQ(r.DigitalInput, 0x5Au);
    r.DigitalOutput = 0x33;
    EXPECT_EQ(KnetSetDigOutput_F(0, 0, &r), 0);
    r.DigitalOutEnable = 0x0F;
    EXPECT_EQ(KnetSetDigOutEnable_F(0, 0, &r), 0);
    // The shared record keeps the values of all three calls: setting the outputs leaves the input
    // read earlier in place.
    EXPECT_EQ(section().record[0].DigitalOutput, 0x33u);
    EXPECT_EQ(section().record[0].DigitalOutEnable, 0x0Fu);
    EXPECT_EQ(section().record[0].DigitalInput, 0x5Au);
}

TEST_F(Device, TheAdcRingGetsTheCounterWithoutGapsAndStops) {
    start({"--block-rate", "400"});
    ASSERT_EQ(openResult_, 0);
    _ADC_INFO_EXT r{};
    // The smallest ADC ring accepted, set before KnetBuffer_F hands out the ring.
    r.SizeBufferADC = 64'512;
    ASSERT_EQ(KnetBufferSize_F(0, 0, &r), 0);
    r = info();
    ASSERT_EQ(KnetBuffer_F(0, 0, &r), 0);
    ASSERT_NE(r.BufferADC, 0u);
    const auto* ring = reinterpret_cast<const uint16_t*>(uintptr_t(r.BufferADC));
    r.TypeADC = 0;
    ASSERT_EQ(KnetStart_F(0, 0, &r), 0);
    // Half the ring, then check the samples the device counted.
    ASSERT_TRUE(waitFor([] { return ldf(section().record[0].PointerADC) > 20'000; }, 10s));
    // Taken once, because streaming goes on during the check; the loop then stays within samples
    // already written.
    const uint32_t end = ldf(section().record[0].PointerADC);
    const uint32_t packet = section().record[0].SizePacketADC;
    // Block 1 is the first: its first word counts from 1 x packet.
    for (uint32_t i = 0; i < end; ++i)
        ASSERT_EQ(ring[i], uint16_t(packet + i)) << "at " << i;
    r.TypeADC = 0;
    EXPECT_EQ(KnetStop_F(0, 0, &r), 0) << "command error " << section().commandError[0] << " ready "
                                       << section().commandReady[0] << " request " << section().request[0];
    EXPECT_EQ(ldf(section().record[0].Start), 0);
    EXPECT_EQ(KnetRemBuffer_F(0, 0, &r), 0);
}

TEST_F(Device, TheDacRingIsPlayedBlockByBlock) {
    const std::string out = ::testing::TempDir() + "knetf_dac_" + std::to_string(getpid());
    start({"--dac-out", out, "--dac-bytes", "16384"});
    ASSERT_EQ(openResult_, 0);
    _ADC_INFO_EXT r = info();
    r.TypeADC = 1;
    ASSERT_EQ(KnetBuffer_F(0, 0, &r), 0);
    ASSERT_NE(r.BufferDAC, 0u);
    auto* ring = reinterpret_cast<uint16_t*>(uintptr_t(r.BufferDAC));
    // The values wrap at 16 bits, but as 3 is odd they repeat only after 65,536 samples. A lost,
    // doubled or swapped block therefore shows up in the comparison.
    for (uint32_t i = 0; i < 100'000; ++i)
        ring[i] = uint16_t(i * 3 + 1);
    ASSERT_EQ(KnetStart_F(0, 0, &r), 0);
    EXPECT_EQ(recordField(0, &_ADC_INFO_EXT::StartDAC), 1u);
    std::vector<uint8_t> got;
    // The child may still be writing the file, so each try reads it again from the start and
    // succeeds only with the full 16384 bytes.
    ASSERT_TRUE(waitFor(
        [&] {
            FILE* f = std::fopen(out.c_str(), "rb");
            if (!f) return false;
            got.assign(16384, 0);
            got.resize(std::fread(got.data(), 1, got.size(), f));
            std::fclose(f);
            return got.size() >= 16384;
        },
        10s));
    EXPECT_EQ(KnetStop_F(0, 0, &r), 0);
    // Removed before the comparisons, since a failing ASSERT leaves the test at once.
    std::remove(out.c_str());
    const uint32_t packet = recordField(0, &_ADC_INFO_EXT::SizePacketDAC);
    // A packet of 0 would make the loops below compare nothing and pass.
    ASSERT_GT(packet, 0u);
    uint32_t sample = 0;
    // Each 1024-byte block carries its packet of 2-byte samples from its start, and any bytes
    // after them are not compared. The sample count runs on across the 16 blocks: with a packet of
    // 512, block 1 must begin with sample 512, which is 1537.
    for (std::size_t block = 0; block + 1024 <= got.size(); block += 1024)
        for (uint32_t k = 0; k < packet; ++k, ++sample)
            ASSERT_EQ(rd<uint16_t>(got.data(), uint32_t(block + 2 * k)), uint16_t(sample * 3 + 1))
                << "block " << block / 1024 << " sample " << k;
}

TEST_F(Device, ARestartedDeviceIsReconnectedWithTheSettingsKept) {
    start();
    ASSERT_EQ(openResult_, 0);
    _ADC_INFO_EXT r = info();
    // Differs from the default mask of 0xF, so a reconnect that fell back to defaults would be
    // noticed.
    r.Channel = 5;
    ASSERT_EQ(KnetPutInfo_F(0, 0, &r), 0);
    sim_.reset();
    EXPECT_TRUE(waitFor([] { return KnetGetReady_F(0) == 4; }, 15s)) << KnetGetReady_F(0);
    // It must listen on the same port, because the test does not open the device again and the
    // driver reconnects by itself.
    sim_ = std::make_unique<Sim>('F', port_);
    // Within the watchdog period (2 x the call time-out) after the 4 s between attempts and the 2 s wait.
    EXPECT_TRUE(waitFor([] { return KnetGetReady_F(0) == 0; }, 30s)) << KnetGetReady_F(0);
    EXPECT_EQ(section().record[0].Channel, 5u);
    // The device was sent the kept settings: its reply carries them.
    EXPECT_EQ(info().Channel, 5u);
}

TEST_F(Device, AnExclusiveMarkRefusesCommandsUntilStopDSP) {
    start();
    ASSERT_EQ(openResult_, 0);
    _ADC_INFO_EXT r = info();
    const uint16_t enable = r.EnableADC;
    // A nonzero high byte of ModaADC is the exclusive mark. While it stands, KnetGetInfo_F and
    // KnetStart_F answer kNotServed; KnetStopDSP_F clears it.
    r.ModaADC = 0x0100;
    r.EnableADC = 0;
    r.SizePacketADC = 100;
    r.QuantityPacketsADC = 3;
    r.SizeBufferADC = 1000;
    ASSERT_EQ(KnetPutData_F(0, 0, &r), 0);
    // A reference and not a copy, so the check after KnetStopDSP_F sees the changed field.
    const _ADC_INFO_EXT& shared = section().record[0];
    EXPECT_EQ(shared.EnableADC, enable) << "the driver's own fields are kept";
    // Derived from the accepted fields, 100 x 3, while the ring size of 1000 is ignored and the
    // old size stays.
    EXPECT_EQ(shared.InterruptADC, 300u);
    EXPECT_EQ(shared.SizeBufferADC, 9'437'184u);
    _ADC_INFO_EXT out{};
    EXPECT_EQ(KnetGetInfo_F(0, 0, &out), result::kNotServed);
    EXPECT_EQ(KnetStart_F(0, 0, &out), result::kNotServed);
    EXPECT_EQ(KnetStopDSP_F(0, 0), 0);
    EXPECT_EQ(shared.ModaADC & 0xFF00, 0);
    EXPECT_EQ(KnetGetInfo_F(0, 0, &out), 0);
}

// The ADC thread's numbering rules, over the block numbers received.
TEST(KnetFAdcBlocks, NumberingFillsJumpsAndRestarts) {
    constexpr uint32_t kPacket = 8;
    constexpr uint32_t kRing = 4096;
    // From 100 to 105 four blocks are missing, and 4 x 8 = 32 zero samples take their place. From
    // 2 to 30 the gap is not filled, yet the block is taken. From 100 to 400 the block is refused
    // and one jump counted.
    const struct {
        const char* what;
        std::vector<uint64_t> numbers;
        uint32_t zeroSamplesBeforeLast; // zero samples written just before the last block's
        uint32_t blocksTaken;           // blocks copied
        uint16_t jumps;
    } cases[] = {
        {"99 100 105", {99, 100, 105}, 4 * kPacket, 3, 0},
        {"1 2 30", {1, 2, 30}, 0, 3, 0},
        {"100 then 400", {100, 400}, 0, 1, 1},
        {"in order", {1, 2, 3}, 0, 3, 0},
    };
    for (const auto& c : cases) {
        // Filled with 0xFFFF so that a zero found later was written by takeAdcBlock and not left
        // from the start.
        std::vector<uint16_t> ring(kRing, 0xFFFF);
        AdcTrack t;
        uint16_t jumps = 0;
        uint32_t taken = 0;
        uint8_t block[1024];
        for (uint64_t number : c.numbers) {
            for (uint32_t k = 0; k < kPacket; ++k)
                wr<uint16_t>(block, 2 * k, uint16_t(0x100 + number));
            if (!takeAdcBlock(t, block, number, kPacket, ring.data(), kRing, 1, &jumps)) break;
            ++taken;
        }
        EXPECT_EQ(taken, c.blocksTaken) << c.what;
        EXPECT_EQ(jumps, c.jumps) << c.what;
        // Holds for a refused block too: after 100 and 400 the last number is 400 although only
        // one block was copied.
        EXPECT_EQ(t.last, c.numbers.back()) << c.what;
        const uint32_t written = taken * kPacket + c.zeroSamplesBeforeLast;
        EXPECT_EQ(t.position, written) << c.what;
        if (taken == c.numbers.size()) {
            // For 99, 100, 105 the total is 3 x 8 + 32 = 56. The last block fills 48..55, so the
            // zeros checked run from 47 down to 16.
            for (uint32_t k = 0; k < c.zeroSamplesBeforeLast; ++k)
                EXPECT_EQ(ring[written - kPacket - 1 - k], 0) << c.what;
            EXPECT_EQ(ring[written - 1], uint16_t(0x100 + c.numbers.back())) << c.what;
        }
    }
}

TEST(KnetFAdcBlocks, BlockZeroWithNoCounterRestartsAndTheRingWraps) {
    constexpr uint32_t kPacket = 6;
    std::vector<uint16_t> ring(16, 0);
    AdcTrack t;
    // A position other than 0 shows the restart: without it the six samples would go to 10..15
    // instead of the start.
    t.position = 10;
    uint16_t jumps = 0;
    uint8_t block[1024] = {};
    for (uint32_t k = 0; k < kPacket; ++k)
        wr<uint16_t>(block, 2 * k, uint16_t(k + 1));
    EXPECT_TRUE(takeAdcBlock(t, block, 0, kPacket, ring.data(), 16, 0, &jumps));
    EXPECT_EQ(t.position, kPacket) << "block 0 with counter 0 starts at 0";
    // Three samples from the end, so the block is split: values 1 to 3 go to 13..15 and 4 to 6 to
    // 0..2, leaving the position at 19 - 16 = 3. Number 1 directly follows block 0, so no zeros
    // are added.
    t.position = 13;
    EXPECT_TRUE(takeAdcBlock(t, block, 1, kPacket, ring.data(), 16, 5, &jumps));
    EXPECT_EQ(t.position, 3u);
    EXPECT_EQ(ring[15], 3);
    EXPECT_EQ(ring[0], 4);
}

} // namespace
