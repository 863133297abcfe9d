// The type-20 exports against kds-sim, the device-server stand-in: open,
// buffer mapping and the rising write position, every record-changing,
// calibration, TEDS, stored-memory, input-mode, network and attenuation
// operation, the server's loss and return, and each of its fault switches.
#include <gtest/gtest.h>
#include <uv.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "guest.h"
#include "varnik/os/process.h"
#include "varnik/quorin/quorin.h"

namespace kds = varnik::quorin::kds;
namespace os = varnik::os;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds since t, read from the steady clock so that a change of the wall clock cannot disturb
// the time limits tested below.
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One kds-sim process; its trace lines (one per request received) are
// read all the time, so the server never waits on a full pipe.
class Sim {
public:
    // Returns once the server has printed its "listening" line, or with up() false when the lines
    // run out or stop coming first. VARNIK_BIN must name the directory that holds kds-sim. The
    // options in args keep their order, which matters: in the tests below a --model or --caps
    // stands before the --dev it describes.
    explicit Sim(std::vector<std::string> args) {
        std::vector<std::string> argv{std::string(std::getenv("VARNIK_BIN")) + "/kds-sim", "--trace"};
        argv.insert(argv.end(), args.begin(), args.end());
        os::SpawnOptions o;
        o.output = os::StreamMode::Pipe;
        std::error_code ec;
        child_ = os::spawn(argv, ec, o);
        while (auto line = os::readLine(child_, 5000)) {
            if (line->rfind("listening", 0) == 0) {
                up_ = true;
                break;
            }
        }
        // Started after the startup loop has finished, so the child's output never has two
        // readers. Lines up to and including "listening" are consumed above and do not reach
        // trace_.
        reader_ = std::thread([this] {
            while (auto line = os::readLine(child_, -1)) {
                std::lock_guard l(m_);
                trace_.push_back(*line);
            }
        });
    }
    // The reader has to be joined before its std::thread is destroyed, as destroying a joinable
    // thread ends the process.
    ~Sim() { stop(); }
    bool up() const { return up_; }
    // Ends the server and may be called again: pid becomes -1, so the destructor does nothing
    // after an explicit stop(). The signal has to come before the join, because the reader blocks
    // without a time limit until the child's output closes.
    void stop() {
        if (child_.pid <= 0) return;
        os::signalChild(child_, SIGTERM);
        if (reader_.joinable()) reader_.join(); // its output ends with it
        os::terminateChild(child_, 2000);
        child_.pid = -1;
    }
    // The requests of a packet type received so far, as their trace lines.
    std::vector<std::string> requests(const char* type) {
        // A request's answer comes to the guest over the connection, but its trace line comes
        // through the pipe and the reader thread, so the answer can be here first. Without the
        // pause a count taken right after a call could be one short.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the lines of the answered requests
        std::lock_guard l(m_);
        std::vector<std::string> out;
        for (const std::string& line : trace_)
            if (line.rfind(std::string("request ") + type + " ", 0) == 0) out.push_back(line);
        return out;
    }

private:
    os::Child child_;
    bool up_ = false;
    std::thread reader_;
    // Guards trace_, which the reader thread appends to while the test thread searches it in
    // requests().
    std::mutex m_;
    std::vector<std::string> trace_;
};

// Polls every 20 ms until the guest can serve the device's record, since connection and
// announcement happen in the background. Returns false when ms have passed; FaultSwitches uses
// that with a short limit to show that a device does not appear.
bool ready(int32_t device, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        _ADC_INFO_EXT rec{};
        if (KGetDataExt(20, device, &rec) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class SimTest : public ::testing::Test {
protected:
    // Set once for the whole suite, before the first test starts a server.
    // ASilentServerEndsRequestsAfterNineSeconds measures its nine seconds under these timings.
    static void SetUpTestSuite() { kds::setDefaultTimings({100, 9000, 10000}); }
    void SetUp() override {
        // The sink captures this fixture, and its lines may come from another thread than the
        // test's, hence the lock.
        kds::setLogSink([this](const std::string& line) {
            std::lock_guard l(m);
            log.push_back(line);
        });
    }
    // The sink must go before the fixture does, or a later log line would be written into a
    // destroyed object.
    void TearDown() override { kds::setLogSink(nullptr); }
    // Counts the lines that hold text at whatever position. GoogleTest builds a new fixture for
    // each test, so the count starts at zero every time.
    int logged(const std::string& text) {
        std::lock_guard l(m);
        int n = 0;
        for (const std::string& line : log)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::mutex m;
    std::vector<std::string> log;
};

// Follows one device through its life: open, read the ring while it fills, stop and restart, ask
// for its names, close twice.
TEST_F(SimTest, OpenMapAndWatchTheWritePositionRise) {
    Sim sim({"--model", "nwf_q7", "--dev", "4"});
    ASSERT_TRUE(sim.up());
    ASSERT_TRUE(ready(4));
    ASSERT_EQ(AdcOpen(20, 4), 0);
    int16_t* ring = nullptr;
    int32_t size = 0;
    ASSERT_EQ(KGetBufferADC(20, 4, &ring, &size), 0);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(size, 50'000'000);
    _ADC_INFO_EXT a{}, b{};
    ASSERT_EQ(KGetDataExt(20, 4, &a), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(KGetDataExt(20, 4, &b), 0);
    // A plain comparison, so it relies on the position not wrapping round the ring within the 300
    // ms pause.
    EXPECT_GT(b.PointerADC, a.PointerADC);
    uint32_t address = 0;
    // The record keeps the ring's address as 32 bits at byte offset 760. The pointer is cut to its
    // low 32 bits for the comparison, so this also holds where pointers are wider.
    std::memcpy(&address, reinterpret_cast<const uint8_t*>(&b) + 760, 4);
    EXPECT_EQ(address, uint32_t(reinterpret_cast<uintptr_t>(ring)));
    int peak = 0;
    // Looks at no sample beyond the write position, as the server has not filled the rest yet, and
    // at no more than 100000 of them. The expected peak is half of the 16-bit maximum: 32767 / 2
    // is about 16383.
    for (uint32_t i = 0; i < b.PointerADC && i < 100000; ++i)
        peak = std::max(peak, std::abs(int(ring[i])));
    EXPECT_NEAR(peak, 16383, 200) << "half of full scale";
    EXPECT_EQ(b.Start, 1);

    EXPECT_EQ(AdcStop(20, 4), 0);
    int32_t running = 1, modify = 0;
    // The change count is tested as a lower bound, because other notices may have raised it
    // besides the stop.
    ASSERT_EQ(KGetModify(20, 4, &modify), 0);
    EXPECT_GE(modify, 1);
    ASSERT_EQ(KGetDataExt(20, 4, &a), 0);
    EXPECT_EQ(a.Start, 0);
    EXPECT_EQ(AdcStart(20, 4), 0);
    (void)running;

    char name[16] = {};
    ASSERT_EQ(KGetNameDevice(20, 4, name, sizeof name), 0);
    EXPECT_STREQ(name, "nwf_q7");
    int32_t serial = 0;
    ASSERT_EQ(KGetSerialNumberDSP(20, 4, &serial), 0);
    EXPECT_EQ(serial, 1000);
    // KGetVersion is given no sizes, so each of the three buffers must have room for the text
    // written to it.
    char v[64], d[64], l[64];
    ASSERT_EQ(KGetVersion(20, 4, v, d, l), 0);
    EXPECT_STREQ(v, "kds-sim nwf_q7 v1.0");
    EXPECT_EQ(AdcClose(20, 4), 0);
    EXPECT_EQ(AdcClose(20, 4), -1) << "closed already: not served";
}

// The model's list runs from fast to slow: 2 MHz, 1 MHz, 500 kHz, with 1 MHz selected at the
// start. Stepping by 1 moves to the faster neighbour and by -1 to the slower one.
TEST_F(SimTest, RatesStepAndSnapToTheModelsList) {
    Sim sim({"--model", "nwf_q7", "--dev", "0"});
    ASSERT_TRUE(ready(0));
    double f = -1;
    EXPECT_EQ(KSetFreqADC(20, 0, 1e6, &f), 0);
    // f was set to -1, so this shows that the setter reports the rate even when it has nothing to
    // send.
    EXPECT_EQ(f, 1e6) << "already selected";
    EXPECT_TRUE(sim.requests("0x20006").empty());
    // A rate far from the listed ones is refused with 0x200.
    EXPECT_EQ(KSetFreqADC(20, 0, 123.0, &f), 0x200);
    EXPECT_EQ(KSetFreqADC(20, 0, 500000.0, &f), 0);
    EXPECT_EQ(f, 500000.0);
    // At either end of the list the step succeeds without touching its output, unlike KSetFreqADC
    // above, so a caller has to preset the variable to notice it.
    f = -1;
    EXPECT_EQ(KSetNextFreqADC(20, 0, -1, &f), 0) << "already the slowest";
    EXPECT_EQ(f, -1) << "the output is not written";
    EXPECT_EQ(KSetNextFreqADC(20, 0, 1, &f), 0);
    EXPECT_EQ(f, 1e6) << "up is faster";
    EXPECT_EQ(KSetNextFreqADC(20, 0, 1, &f), 0);
    EXPECT_EQ(f, 2e6);
    f = -1;
    EXPECT_EQ(KSetNextFreqADC(20, 0, 1, &f), 0);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(KSetFreqDAC(20, 0, 2e6, &f), 0);
    EXPECT_EQ(f, 2e6);
    double listed = 0;
    EXPECT_EQ(KGetListFreqADC(20, 0, 2, &listed), 0);
    EXPECT_EQ(listed, 500000.0);
    EXPECT_EQ(KGetListFreqADC(20, 0, 3, &listed), 0x200);
    // The four sends are 500 kHz, the steps up to 1 MHz and 2 MHz, and the DAC's 2 MHz. The
    // refused rate, the rate already selected and the two steps past an end sent nothing.
    EXPECT_EQ(sim.requests("0x20006").size(), 4u);
}

// Setters compare the new mask with the current one and send a put-info packet when it differs.
// The number of 0x20006 requests is therefore the real subject of this test, next to the values
// read back.
TEST_F(SimTest, MaskSettersSendOnlyAChange) {
    Sim sim({"--model", "nwf_q7", "--dev", "0", "--model", "nql", "--caps", "0", "--dev", "1"});
    ASSERT_TRUE(ready(0));
    ASSERT_TRUE(ready(1));
    struct Case {
        const char* name;
        int32_t (*set)(int32_t, int32_t, int32_t, int32_t);
        int32_t (*get)(int32_t, int32_t, int32_t, int32_t*);
        int32_t device, channel, on, expected;
        std::size_t sent; // put-info packets so far
    } cases[] = {
        {"input already on", KSetInputADC, KGetInputADC, 0, 0, 1, 1, 0},
        {"input off", KSetInputADC, KGetInputADC, 0, 1, 0, 0, 1},
        {"input on again", KSetInputADC, KGetInputADC, 0, 1, 1, 1, 2},
        {"ICP on", KSetHCPADC, KGetHCPADC, 0, 1, 1, 1, 3},
        {"charge on", KSetChargeADC, KGetChargeADC, 0, 0, 1, 1, 4},
        {"ICP without the capability", KSetHCPADC, KGetHCPADC, 1, 0, 1, 0, 5},
        {"output already on", KSetOutputDAC, KGetOutputDAC, 0, 0, 1, 1, 5},
    };
    // The rows build on one another and must keep their order: sent is a running total over both
    // devices, and "input on again" is a change because the row before it switched that input off.
    // The row without the capability does send its change and gets 0, yet the input reads back as
    // off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(20, c.device, c.channel, c.on), 0);
        int32_t on = -1;
        EXPECT_EQ(c.get(20, c.device, c.channel, &on), 0);
        EXPECT_EQ(on, c.expected);
        EXPECT_EQ(sim.requests("0x20006").size(), c.sent);
    }
    // Channel 1 was switched off and on again above, so the mask is back at 3, both channels, and
    // sending it again would change nothing.
    EXPECT_EQ(KSetChannelADC(20, 0, 3), 0);
    EXPECT_EQ(sim.requests("0x20006").size(), 5u) << "the same mask";
    EXPECT_EQ(KSetChannelADC(20, 0, 1), 0);
    EXPECT_EQ(sim.requests("0x20006").size(), 6u);
    int32_t found = -1;
    EXPECT_EQ(AdcFindHCP(20, 0, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(KFindTEDS(20, 1, &found), 0);
    EXPECT_EQ(found, 0);
    // The mask was left at 1, so restoring the defaults is a real change and costs the seventh
    // packet.
    EXPECT_EQ(KSetDefaultInfo(20, 0), 0);
    EXPECT_EQ(sim.requests("0x20006").size(), 7u);
    _ADC_INFO info{};
    ASSERT_EQ(KGetInfo(20, 0, &info), 0);
    EXPECT_EQ(info.Channel, 3u) << "the defaults: both channels";
    info.Channel = 2;
    // KPutInfo takes the whole record. It is filled by KGetInfo first, so that Channel is the one
    // field that differs.
    EXPECT_EQ(KPutInfo(20, 0, &info), 0);
    ASSERT_EQ(KGetInfo(20, 0, &info), 0);
    EXPECT_EQ(info.Channel, 2u);
}

// Two threads changing two bits of one mask: each read-change-send holds the
// device, so neither change is lost.
TEST_F(SimTest, ConcurrentSettersOfOneDeviceLoseNoChange) {
    Sim sim({"--model", "nwf_q7", "--dev", "0"});
    ASSERT_TRUE(ready(0));
    // Repeated because a single round may happen not to overlap. Both bits are cleared one after
    // the other first, so each thread has a change to make.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(KSetHCPADC(20, 0, 0, 0), 0);
        ASSERT_EQ(KSetHCPADC(20, 0, 1, 0), 0);
        // Without the hold on the device both threads could read mask 0, one send 1 and the other
        // 2. The later would win and on0 + on1 would be 1. std::launch::async makes each call run
        // on its own thread instead of being deferred until get().
        auto a = std::async(std::launch::async, [] { return KSetHCPADC(20, 0, 0, 1); });
        auto b = std::async(std::launch::async, [] { return KSetHCPADC(20, 0, 1, 1); });
        ASSERT_EQ(a.get(), 0);
        ASSERT_EQ(b.get(), 0);
        int32_t on0 = 0, on1 = 0;
        ASSERT_EQ(KGetHCPADC(20, 0, 0, &on0), 0);
        ASSERT_EQ(KGetHCPADC(20, 0, 1, &on1), 0);
        ASSERT_EQ(on0 + on1, 2) << "round " << round;
    }
}

TEST_F(SimTest, CalibrationThroughTheExports) {
    Sim sim({"--model", "nwf_q7", "--dev", "0", "--model", "nql", "--dev", "1"});
    ASSERT_TRUE(ready(0));
    ASSERT_TRUE(ready(1));
    // The ADC's default ratio, 10 / 2^15 or about 3.05e-4. Comparisons go through float because
    // the calibration values are kept in single precision.
    const double res = 10.0 / 32768;
    double ratio = 0, third = -1;
    ASSERT_EQ(KGetCalibrDataADC(20, 0, 1, &ratio, &third), 0);
    EXPECT_FLOAT_EQ(float(ratio), float(res));
    EXPECT_EQ(third, 0.0);
    EXPECT_EQ(KSetCalibrDataADC(20, 0, 1, 2e-4, 3.0), 0);
    ASSERT_EQ(KGetCalibrDataADC(20, 0, 1, &ratio, &third), 0);
    EXPECT_FLOAT_EQ(float(ratio), 2e-4f);
    EXPECT_FLOAT_EQ(float(third), 3.0f);
    EXPECT_EQ(KSetDefaultCalibrData(20, 0), 0);
    ASSERT_EQ(KGetCalibrDataADC(20, 0, 1, &ratio, &third), 0);
    EXPECT_FLOAT_EQ(float(ratio), float(res));
    // One default request was made in this test, so its line must appear exactly once, with the
    // result code in it.
    EXPECT_EQ(logged("] set default calibration (0) result 0"), 1);

    // The model has channels 0 and 1, so 2 and -1 lie just outside on either side.
    EXPECT_EQ(KGetCalibrDataADC(20, 0, 2, &ratio, &third), 0x200) << "no third channel";
    EXPECT_EQ(KGetCalibrDataADC(20, 0, -1, &ratio, &third), 0x200);
    EXPECT_EQ(KGetCalibrDataDiffDAC(20, 0, 0, &ratio, &third), 0x200) << "no DAC pairs";
    // The second DAC channel of a pair: entry 1 of the DAC.
    EXPECT_EQ(KSetCalibrDataDAC(20, 1, 0, 1e-9, 0.0), 0);
    EXPECT_EQ(KSetCalibrDataDiffDAC(20, 1, 0, 2e-9, 0.5), 0);
    // Entry 0 is read after entry 1 was written with another value, which shows that the plain and
    // the pair setter do not overwrite each other.
    ASSERT_EQ(KGetCalibrDataDAC(20, 1, 0, &ratio, &third), 0);
    EXPECT_FLOAT_EQ(float(ratio), 1e-9f);
    ASSERT_EQ(KGetCalibrDataDiffDAC(20, 1, 0, &ratio, &third), 0);
    EXPECT_FLOAT_EQ(float(ratio), 2e-9f);
    EXPECT_FLOAT_EQ(float(third), 0.5f);
}

TEST_F(SimTest, TedsStoredMemoryInputModeNetworkAndAttenuation) {
    Sim sim({"--model", "nwf_q7", "--dev", "0", "--caps", "2", "--dev", "1"}); // 1: no TEDS, no attenuator
    ASSERT_TRUE(ready(0));
    ASSERT_TRUE(ready(1));
    uint32_t identity[2] = {};
    ASSERT_EQ(KOpenTEDS(20, 0, 1, identity), 0);
    // The identity arrives as bytes B0 B1 B2 B3 and is read as a little-endian word, so the first
    // byte ends up lowest.
    EXPECT_EQ(identity[0], 0xB3B2B1B0u);
    EXPECT_EQ(KOpenTEDS(20, 0, 2, identity), 0x200);
    uint8_t teds[20] = {};
    // On entry length is the room in the buffer, on return the number of bytes read. The buffer
    // starts zeroed, so teds[8] being 0 shows that nothing was written after the eight bytes.
    int32_t length = 20;
    ASSERT_EQ(KReadTEDS(20, 0, 0, teds, &length), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(teds[7], 0xA7);
    EXPECT_EQ(teds[8], 0);
    EXPECT_EQ(KCloseTEDS(20, 0), 0);
    // Baseline over both TEDS request types. Device 1 lacks the capability, so the guest must
    // refuse by itself and leave this sum unchanged.
    const std::size_t sent = sim.requests("0x20007").size() + sim.requests("0x20008").size();
    EXPECT_EQ(KOpenTEDS(20, 1, 0, identity), 0x300) << "no TEDS";
    length = 20;
    EXPECT_EQ(KReadTEDS(20, 1, 0, teds, &length), 0x300);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sim.requests("0x20007").size() + sim.requests("0x20008").size(), sent) << "nothing sent";

    // Refusals come first and sends after them, so that the writes counted below come from the
    // last two rows alone. A length of 65535 would be 0xffff in the stored two-byte length, the
    // value that makes a read go to the other copy, which leaves 65534 as the longest content.
    struct SaveCase {
        const char* name;
        uint32_t length;
        int32_t code;
    } saves[] = {{":#5", 10, 3}, {":#3", 65535, 2}, {nullptr, 10, 2}, {":#3", 65534, 0}, {":#4", 0, 0}};
    std::vector<uint8_t> data(65535);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13);
    for (const SaveCase& c : saves)
        EXPECT_EQ(KSaveFile(20, 0, c.name, data.data(), c.length), c.code) << (c.name ? c.name : "null");
    // Each accepted save is written twice, once per copy, and a two-byte length precedes the
    // content: 65534 + 2 = 65536 for the first save and 0 + 2 = 2 for the empty one.
    auto writes = sim.requests("0x30006");
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_NE(writes[0].find("total 65536"), std::string::npos);
    EXPECT_NE(writes[1].find("total 65536"), std::string::npos);
    EXPECT_NE(writes[2].find("total 2"), std::string::npos);
    std::vector<uint8_t> back(65536, 0);
    // got carries the buffer's room in and the content's length out, so it is set again before
    // reads whose result depends on it.
    uint32_t got = uint32_t(back.size());
    ASSERT_EQ(KReadFile(20, 0, ":#3", back.data(), &got), 0);
    EXPECT_EQ(got, 65534u);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), 65534), 0);
    got = 100;
    EXPECT_EQ(KReadFile(20, 0, ":#3", back.data(), &got), 3) << "more than the caller holds";
    got = 100;
    EXPECT_EQ(KReadFile(20, 0, ":#4", back.data(), &got), 0);
    EXPECT_EQ(got, 0u);
    got = 100;
    // Device 0 has content under the same name by now, so this also shows that stored memory
    // belongs to one device.
    EXPECT_EQ(KReadFile(20, 1, ":#3", back.data(), &got), 0x800) << "never written";
    EXPECT_EQ(KReadFile(20, 0, ":#3", nullptr, &got), 2);
    got = 100;
    EXPECT_EQ(KReadFile(20, 0, "config", back.data(), &got), 3) << "not a memory area";
    EXPECT_EQ(KReadFile(20, 0, nullptr, back.data(), &got), 2) << "a null name is a bad argument";

    // Mode 2 with flag 1 travels as 2 × 4 + 2 × 1 = 10.
    EXPECT_EQ(KSetInputModeADC(20, 0, 1, 2, 1), 0);
    int32_t mode = -1, flag = -1;
    ASSERT_EQ(KGetInputModeADC(20, 0, 1, &mode, &flag), 0);
    EXPECT_EQ(mode, 2) << "sent as the byte mode × 4 + 2 × flag, read back as mode and flag";
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(KSetInputModeADC(20, 0, 2, 1, 0), 0x200);
    // The channel is valid here and the mode is not, which gives another code than the bad channel
    // above.
    EXPECT_EQ(KSetInputModeADC(20, 0, 0, 4, 0), 0xFF00);

    // The 9s are markers: after the read they tell a field that was written with 0 from one that
    // was left alone.
    uint8_t address[4] = {}, mask[4], gateway[4], hw[6] = {9, 9, 9, 9, 9, 9}, o1 = 0, o2 = 0;
    uint16_t port = 0, w1 = 9, w2 = 9;
    ASSERT_EQ(KReadSettingsEthernet(20, 0, address, &port, mask, gateway, hw, &o1, &o2, &w1, &w2), 0);
    EXPECT_EQ(address[0], 192);
    EXPECT_EQ(address[3], 100);
    // The port is handed over in network byte order: 5001 is 0x1389 and reads as 0x8913 on a
    // little-endian machine.
    EXPECT_EQ(port, __builtin_bswap16(5001));
    // The server keeps no hardware address or options: fixed values; word 2 is left alone.
    EXPECT_EQ(hw[0], 0);
    EXPECT_EQ(hw[5], 0);
    EXPECT_EQ(o1, 1);
    EXPECT_EQ(o2, 100);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(w2, 9);
    const uint8_t next[4] = {10, 0, 0, 7}, nextMask[4] = {255, 255, 0, 0}, nextGateway[4] = {10, 0, 0, 1};
    const uint16_t nextPort = __builtin_bswap16(6000);
    const uint8_t on = 1;
    // The last two words, 3 and 4, are accepted but not kept: the next read gives w1 as 0 again.
    EXPECT_EQ(KSaveSettingsEthernet(20, 0, next, &nextPort, nextMask, nextGateway, hw, &on, &o2, 3, 4), 0);
    ASSERT_EQ(KReadSettingsEthernet(20, 0, address, &port, mask, gateway, hw, &o1, &o2, &w1, &w2), 0);
    EXPECT_EQ(std::memcmp(address, next, 4), 0);
    EXPECT_EQ(port, nextPort);
    EXPECT_EQ(std::memcmp(mask, nextMask, 4), 0);
    EXPECT_EQ(std::memcmp(gateway, nextGateway, 4), 0);
    EXPECT_EQ(w1, 0);

    double obtained = 0, factor = 0;
    EXPECT_EQ(AdcSetAtt(20, 0, 0, 0.25, &obtained), 0);
    // 0.25 has an exact binary form, so it survives single precision and can be compared with
    // plain equality.
    EXPECT_EQ(obtained, 0.25);
    EXPECT_EQ(AdcGetAtt(20, 0, 0, &factor), 0);
    EXPECT_EQ(factor, 0.25);
    EXPECT_EQ(AdcSetAtt(20, 1, 0, 0.25, &obtained), 0x900) << "no attenuator";
}

// The connection kind is the guest's readiness answer for the slot: 3 for a
// device the server announced, 0xFF00 for one it does not know and once the
// server is gone.
TEST_F(SimTest, TheConnectionKindIsTheGuestsReadiness) {
    auto sim =
        std::make_unique<Sim>(std::vector<std::string>{"--model", "nql", "--dev", "5", "--state", "1"});
    ASSERT_TRUE(ready(5));
    struct Case {
        int32_t index;
        int32_t code, kind;
    } const cases[] = {{5, 0, 3}, {6, 0xFF00, 0}, {200, 0xFF00, 0}};
    // Index 6 is a slot that was not announced, 200 lies beyond the slots. Both set the kind to 0
    // instead of leaving the -1.
    for (const Case& c : cases) {
        int32_t kind = -1;
        EXPECT_EQ(KGetTypeConnection(20, c.index, &kind), c.code) << c.index;
        EXPECT_EQ(kind, c.kind) << c.index;
    }
    EXPECT_EQ(KGetTypeConnection(20, 5, nullptr), 0) << "the kind may be left out";
    sim->stop();
    int32_t kind = -1, code = 0;
    // The guest notices the loss in its own time, so the answer is polled until it changes, for
    // ten seconds at most.
    const auto end = Clock::now() + std::chrono::seconds(10);
    while ((code = KGetTypeConnection(20, 5, &kind)) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(code, 0xFF00) << "the server is gone";
    EXPECT_EQ(kind, 0);
}

TEST_F(SimTest, AStoredLengthOfAllOnesAsksForTheOtherCopy) {
    // Contents are given as hex, beginning with a little-endian length: 0300 is 3, followed by the
    // bytes of "abc". Name :#3 is served from /user/0 and /user/1, and :#4 from /user/2, which
    // claims 5 bytes and holds 3, and a second copy that does not exist.
    Sim sim({"--file", "/user/0=ffff", "--file", "/user/1=0300616263", "--file", "/user/2=0500616263",
             "--model", "nql", "--dev", "0"});
    ASSERT_TRUE(ready(0));
    // Zero-filled, so the three bytes read below end in a terminator and can be compared as a
    // string.
    char text[16] = {};
    uint32_t length = sizeof text;
    ASSERT_EQ(KReadFile(20, 0, ":#3", text, &length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(text, "abc");
    length = sizeof text;
    EXPECT_EQ(KReadFile(20, 0, ":#4", text, &length), 0x800) << "the chunks run out: 3, then no second copy";
    EXPECT_EQ(sim.requests("0x30005").size(), 6u);
}

TEST_F(SimTest, TheServerGoesAndComesBack) {
    auto sim = std::make_unique<Sim>(std::vector<std::string>{"--model", "nql", "--dev", "2"});
    ASSERT_TRUE(ready(2));
    ASSERT_EQ(AdcOpen(20, 2), 0);
    int16_t* ring = nullptr;
    int32_t size = 0;
    ASSERT_EQ(KGetBufferADC(20, 2, &ring, &size), 0);
    sim->stop();
    _ADC_INFO_EXT rec{};
    // Gives the guest time to see the connection close; before that the old view could still
    // answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(KGetDataExt(20, 2, &rec), -1) << "no view without the server";
    // The new process starts before the old Sim object is destroyed. The explicit stop() above
    // keeps the two servers from running together.
    sim = std::make_unique<Sim>(std::vector<std::string>{"--model", "nql", "--dev", "2"});
    ASSERT_TRUE(ready(2)) << "found again";
    // Taken after the reconnection, so the increase by one belongs to AdcOpen: the buffers of the
    // lost connection are dropped by the next open. The pointer in ring must not be used after it.
    const int destroyed = logged("] destroy");
    EXPECT_EQ(AdcOpen(20, 2), 0);
    EXPECT_EQ(logged("] destroy"), destroyed + 1) << "the old connection's buffers dropped";
    EXPECT_EQ(AdcClose(20, 2), 0);
    EXPECT_EQ(AdcClose(20, 2), -1);
}

// Every row runs against a fresh server. calibration is the code expected from all three calls of
// a row, and inputMode is 0 where the answer brought no usable data: the output is then
// overwritten with 0 although it was preset to -1. With --data-after that happens even though the
// calls return 0, because the final answer has already ended the request.
TEST_F(SimTest, FaultSwitches) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool readies;
        int32_t calibration; // KSetDefaultCalibrData's result
        double maxSeconds;
        int32_t inputMode; // KGetInputModeADC's mode
        const char* logLine;
    } cases[] = {
        {"late answers", {"--late", "400"}, true, 0, 3.0, 1, nullptr},
        {"data after the final answer", {"--data-after"}, true, 0, 1.0, 0, nullptr},
        {"final answer 5", {"--result", "5"}, true, 5, 1.0, 0, nullptr},
        {"short notices first", {"--short"}, true, 0, 1.0, 1, nullptr},
        {"connection dropped at the first request", {"--drop-after", "0"}, true, -2, 1.5, 0, nullptr},
        {"length 8193", {"--frame-8193"}, false, 0, 0, 0, "] protocol error"},
        {"length 15", {"--frame-15"}, false, 0, 0, 0, "] protocol error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--model", "nql", "--dev", "3"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        Sim sim(args);
        ASSERT_TRUE(sim.up());
        if (!c.readies) {
            // A packet length outside 16 to 8192 ends the connection before the device can be
            // announced. Two log lines within the 800 ms show that the guest connects again after
            // such an error.
            EXPECT_FALSE(ready(3, 800));
            EXPECT_GE(logged(c.logLine), 2) << "each connection ends and the guest tries again";
            continue;
        }
        ASSERT_TRUE(ready(3));
        auto t = Clock::now();
        EXPECT_EQ(KSetDefaultCalibrData(20, 3), c.calibration);
        EXPECT_LT(since(t), c.maxSeconds);
        // The input-mode calls need a live connection, which this row has just lost.
        if (c.calibration == -2) continue;
        EXPECT_EQ(KSetInputModeADC(20, 3, 0, 1, 1), c.calibration);
        int32_t mode = -1, flag = 0;
        EXPECT_EQ(KGetInputModeADC(20, 3, 0, &mode, &flag), c.calibration);
        EXPECT_EQ(mode, c.inputMode);
    }
}

TEST_F(SimTest, ASilentServerEndsRequestsAfterNineSeconds) {
    Sim sim({"--model", "nql", "--dev", "0", "--silent"});
    // --silent withholds the answers to requests but not the announcement, so the device still
    // becomes ready.
    ASSERT_TRUE(ready(0));
    auto t = Clock::now();
    EXPECT_EQ(KSetDefaultCalibrData(20, 0), -2);
    EXPECT_NEAR(since(t), 9.0, 0.5);
    EXPECT_EQ(logged(":user_work] timeout"), 1);
    // Loss of the server while a request waits: -2 at once.
    t = Clock::now();
    auto pending = std::async(std::launch::async, [] { return KSetDefaultCalibrData(20, 0); });
    // Lets the request reach the server first, so that the loss meets a call that is already
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.stop();
    EXPECT_EQ(pending.get(), -2);
    EXPECT_LT(since(t), 2.5);
    // Still the single line of the first call: the second was ended by the loss, not by the time
    // limit.
    EXPECT_EQ(logged(":user_work] timeout"), 1);
}

// The guest's loop and another libuv loop of the same process allocate and
// free side by side (the guest never swaps libuv's allocator).
TEST_F(SimTest, AnotherLibuvLoopOfTheProcessRunsBeside) {
    Sim sim({"--model", "nql", "--dev", "0"});
    ASSERT_TRUE(ready(0));
    std::atomic<bool> stop{false};
    std::atomic<int> turns{0};
    std::thread other([&] {
        uv_loop_t loop;
        uv_loop_init(&loop);
        while (!stop.load()) {
            for (int i = 0; i < 50; ++i) {
                // libuv uses a handle's memory until its close callback has run, so the timer
                // lives on the heap and is deleted there, not where it fires.
                auto* t = new uv_timer_t;
                uv_timer_init(&loop, t);
                uv_timer_start(
                    t,
                    [](uv_timer_t* h) {
                        uv_close(reinterpret_cast<uv_handle_t*>(h),
                                 [](uv_handle_t* x) { delete reinterpret_cast<uv_timer_t*>(x); });
                    },
                    0, 0);
            }
            uv_fs_t req;
            // Without a callback the call runs synchronously. It is here for the memory that libuv
            // allocates for the request and uv_fs_req_cleanup releases.
            uv_fs_stat(&loop, &req, "/", nullptr);
            uv_fs_req_cleanup(&req);
            uv_run(&loop, UV_RUN_NOWAIT);
            ++turns;
        }
        // Runs the remaining timers and close callbacks. uv_loop_close refuses a loop that still
        // has open handles.
        uv_run(&loop, UV_RUN_DEFAULT);
        uv_loop_close(&loop);
    });
    const auto end = Clock::now() + std::chrono::seconds(3);
    int requests = 0;
    bool ok = true;
    while (ok && Clock::now() < end) {
        _ADC_INFO_EXT rec{};
        double f = 0;
        // The rate alternates between 50 kHz and 100 kHz because setting the selected rate again
        // would send nothing, and the guest's loop would have no request to work on.
        ok = KGetDataExt(20, 0, &rec) == 0 && KSetFreqADC(20, 0, requests % 2 ? 100000.0 : 50000.0, &f) == 0;
        ++requests;
    }
    EXPECT_TRUE(ok) << "request " << requests;
    stop.store(true);
    // The thread uses stop and turns by reference, so it must have ended before they go out of
    // scope.
    other.join();
    // Low floors that show both loops made progress, rather than one holding up the other.
    EXPECT_GT(turns.load(), 10);
    EXPECT_GT(requests, 10);
}

} // namespace
