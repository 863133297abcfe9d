// The command exchange of an open device link against a netdev-sim child, for
// the family this binary is built for (KNET_TEST_FAMILY): every request as
// clients 3 and 5 send it through the host's dispatch, their answers as the
// host sends them, the exclusive hold and the command lock, digital I/O, put
// info and its change count, raw and process commands with their forwarded
// replies, calibration, the ADC and DAC stops, the automatic stop and the
// close of a streaming device that would resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim_child.h"
#include "tcp_link.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"
#include "varnik/os/bytes.h"

namespace knet = varnik::knet;
namespace msg = varnik::knet::msg;
using namespace std::chrono_literals;
using linktest::freePort;
using linktest::Sim;
using linktest::waitFor;
using varnik::os::loadLE;

namespace {

constexpr char kLetter = KNET_TEST_FAMILY;
constexpr uint32_t kCommandTimeout = 2100; // the shortest the link takes

const knet::FamilyTraits& family() {
    return *knet::familyTraits(kLetter);
}

std::mutex lock_;
std::vector<std::string> debugLines;
struct Sent {
    uint32_t to;
    uint8_t type;
    std::vector<uint8_t> message;
};
std::vector<Sent> sent;

void sink(const char* line) {
    std::lock_guard g(lock_);
    debugLines.emplace_back(line);
}
void tap(uint32_t to, const uint8_t* m, uint32_t size) {
    std::lock_guard g(lock_);
    sent.push_back({to, knet::messageType(m), std::vector<uint8_t>(m, m + size)});
}
std::size_t logged(const std::string& text) {
    std::lock_guard g(lock_);
    std::size_t n = 0;
    for (const auto& l : debugLines)
        n += l.find(text) != std::string::npos;
    return n;
}
std::size_t answers(uint32_t to, uint8_t type) {
    std::lock_guard g(lock_);
    std::size_t n = 0;
    for (const Sent& s : sent)
        n += s.to == to && s.type == type;
    return n;
}
std::vector<uint8_t> lastAnswer(uint32_t to, uint8_t type) {
    std::lock_guard g(lock_);
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (it->to == to && it->type == type) return it->message;
    return {};
}

template <typename F> void onContext(F f) {
    knet::testing::runOnLoop([&] { f(*knet::linkContextOf(knet::globals().host.contexts[0])); });
}
_ADC_INFO_EXT hostRecord() {
    _ADC_INFO_EXT r{};
    onContext([&](knet::LinkContext& c) { r = knet::record(c); });
    return r;
}

// Posts a request of client `from` to the host's dispatch.
void post(uint32_t from, uint8_t type, const void* body = nullptr, uint32_t size = 0) {
    std::vector<uint8_t> padded(knet::requestSize(type) - knet::kHeaderSize);
    if (body && !padded.empty()) std::memcpy(padded.data(), body, std::min<std::size_t>(size, padded.size()));
    std::vector<uint8_t> m = knet::makeMessage(type, 0, padded.data(), uint32_t(padded.size()));
    knet::setDirection(m.data(), knet::kDirectionToHost);
    knet::testing::runOnLoop(
        [&] { knet::HostDispatch(knet::globals().host, from, m.data(), static_cast<uint32_t>(m.size())); });
}

constexpr int32_t kNoAnswer = INT_MIN;

// Posts and waits for the answer of that type; its result, or kNoAnswer.
int32_t ask(uint32_t from, uint8_t type, const void* body = nullptr, uint32_t size = 0,
            std::chrono::milliseconds limit = 5000ms) {
    const std::size_t before = answers(from, type);
    post(from, type, body, size);
    if (!waitFor([&] { return answers(from, type) > before; }, limit)) return kNoAnswer;
    return loadLE<int32_t>(lastAnswer(from, type).data() + 16);
}
int32_t askWord(uint32_t from, uint8_t type, uint32_t word) {
    return ask(from, type, &word, 4);
}
int32_t askRecord(uint32_t from, uint8_t type, const _ADC_INFO_EXT& r) {
    return ask(from, type, &r, sizeof r);
}
std::vector<uint8_t> rawCommand(uint16_t code) {
    std::vector<uint8_t> b(knet::kCommandBlockSize);
    std::memcpy(b.data(), &code, 2);
    return b;
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard g(lock_);
            debugLines.clear();
            sent.clear();
        }
        knet::testing::setDebugSink(sink);
        knet::testing::setReplyTap(tap);
        port_ = freePort();
        ASSERT_NE(port_, 0);
        sim_ = std::make_unique<Sim>(kLetter, port_);
        static const char kAddress[] = "127.0.0.1";
        knet::ExportArgs a;
        a.a[0] = 3000;
        a.a[1] = kCommandTimeout;
        a.a[2] = reinterpret_cast<uintptr_t>(kAddress);
        a.a[3] = port_;
        ASSERT_EQ(knet::DispatchExport(family(), 0, knet::Op::Open, a), 0);
        // The opening handshake's commands are counted before any case counts its own.
        sim_->sync();
    }
    void TearDown() override {
        knet::ExportArgs a;
        knet::DispatchExport(family(), 0, knet::Op::Close, a);
        knet::testing::setReplyTap(nullptr);
        knet::testing::setDebugSink(nullptr);
        if (HasFailure()) {
            std::lock_guard g(lock_);
            ADD_FAILURE() << linktest::transcript(debugLines, sim_.get());
        }
    }
    // The simulator's lines come through a pipe and may trail the answers; a
    // command the host sends after its answer gets 50 ms to reach the device.
    std::size_t settled(const std::string& prefix) {
        std::this_thread::sleep_for(50ms);
        return sim_->syncedCount(prefix);
    }
    std::size_t configs(const std::string& args) { return settled("config " + args); }
    uint16_t port_ = 0;
    std::unique_ptr<Sim> sim_;
};

// ---- the exclusive hold ----

struct HeldCase {
    const char* name;
    uint8_t type;
    uint32_t from;
    bool record; // the body is the host's record
};
const HeldCase kHeld[] = {
    {"startByOwner", msg::kStart, 3, false},         {"stopByOther", msg::kStop, 5, false},
    {"stateRead", msg::kGetInfo, 5, false},          {"putInfoByOwner", msg::kPutInfo, 3, true},
    {"putInfoByOther", msg::kPutInfo, 5, true},      {"digitalInput", msg::kGetDigInput, 3, false},
    {"digitalOutput", msg::kSetDigOutput, 5, false}, {"defaults", msg::kSetDefaultInfo, 3, false},
};

TEST_F(Exchange, TheExclusiveHoldRefusesChangesAndIsItsOwners) {
    _ADC_INFO_EXT r = hostRecord();
    r.ModaADC = static_cast<uint16_t>(r.ModaADC | 0x100);
    ASSERT_EQ(askRecord(3, msg::kPutData, r), 0);
    EXPECT_EQ(hostRecord().ModaADC >> 8, 1);
    knet::testing::runOnLoop([] { EXPECT_EQ(knet::globals().host.contexts[0].exclusiveHolder, 3u); });
    const std::size_t writes = sim_->syncedCount("cmd ");
    for (const HeldCase& k : kHeld) {
        const _ADC_INFO_EXT now = hostRecord();
        const int32_t got = k.record ? askRecord(k.from, k.type, now) : askWord(k.from, k.type, 0);
        EXPECT_EQ(got, 128) << k.name;
    }
    EXPECT_EQ(settled("cmd "), writes) << "nothing reached the device";
    EXPECT_TRUE(logged("putinfo by guest 5 EXCLSUIVE!\n"));

    // Raw commands: the owner's goes through, another's is refused.
    const std::vector<uint8_t> raw = rawCommand(700);
    EXPECT_EQ(ask(3, msg::kSendCommand, raw.data(), uint32_t(raw.size())), 0);
    EXPECT_TRUE(waitFor([&] { return sim_->count("cmd 700") == 1; }));
    EXPECT_TRUE(waitFor([] { return answers(3, msg::kCommandReply) == 1; })) << "its reply is forwarded";
    EXPECT_EQ(ask(5, msg::kSendCommand, raw.data(), uint32_t(raw.size())), 128);
    EXPECT_EQ(ask(5, msg::kProcessCommand, raw.data(), uint32_t(raw.size())), 128);

    // Only the owner ends the hold.
    r = hostRecord();
    r.ModaADC &= 0xFF;
    EXPECT_EQ(askRecord(5, msg::kPutData, r), 128);
    EXPECT_EQ(hostRecord().ModaADC >> 8, 1);
    EXPECT_EQ(askRecord(3, msg::kPutData, r), 0);
    EXPECT_EQ(hostRecord().ModaADC >> 8, 0);
    knet::testing::runOnLoop([] { EXPECT_EQ(knet::globals().host.contexts[0].exclusiveHolder, 0u); });
    EXPECT_EQ(askWord(5, msg::kGetInfo, 0), 0);
}

TEST_F(Exchange, PutDataTakesOnlyTheHoldByteAndTheClientsChangeCode) {
    const _ADC_INFO_EXT before = hostRecord();
    _ADC_INFO_EXT r = before;
    r.ModaADC = 0x0207;
    r.ModifyCode = 4321;
    r.Rate = before.Rate + 1;
    r.ErrorCode = 9;
    ASSERT_EQ(askRecord(3, msg::kPutData, r), 0);
    const _ADC_INFO_EXT after = hostRecord();
    EXPECT_EQ(after.ModaADC, (before.ModaADC & 0xFF) | 0x200);
    EXPECT_EQ(after.ModifyCode, 4321);
    EXPECT_EQ(after.Rate, before.Rate);
    EXPECT_EQ(after.ErrorCode, 0u);
}

// ---- the command lock ----

TEST_F(Exchange, LockCountsPerOwnerAndRefusesOthers) {
    struct Step {
        uint32_t from;
        uint8_t type;
        int32_t result;
    };
    const Step steps[] = {
        {3, msg::kLockCommands, 0},    {3, msg::kLockCommands, 0},   {5, msg::kLockCommands, 17},
        {5, msg::kUnlockCommands, 17}, {3, msg::kUnlockCommands, 0}, {3, msg::kUnlockCommands, 0},
        {5, msg::kUnlockCommands, 17}, {5, msg::kLockCommands, 0},   {5, msg::kUnlockCommands, 0},
    };
    // Run directly: the dispatch would hold the other client's requests back.
    for (const Step& s : steps) {
        const std::size_t before = answers(s.from, s.type);
        onContext([&](knet::LinkContext& c) {
            std::vector<uint8_t> m = knet::makeMessage(s.type, 0, nullptr, 0);
            c.device->busy = true;
            c.device->requester = s.from;
            c.device->requestType = s.type;
            knet::ExecuteRequest(c, s.from, m.data(), uint32_t(m.size()));
        });
        ASSERT_TRUE(waitFor([&] { return answers(s.from, s.type) > before; }));
        EXPECT_EQ(loadLE<int32_t>(lastAnswer(s.from, s.type).data() + 16), s.result)
            << "client " << s.from << " type " << int(s.type);
    }
    knet::testing::runOnLoop([] { EXPECT_EQ(knet::globals().host.contexts[0].lockOwner, 0u); });
}

TEST_F(Exchange, WhileLockedOnlyTheOwnersRequestsRun) {
    ASSERT_EQ(ask(3, msg::kLockCommands), 0);
    post(5, msg::kGetInfo);
    EXPECT_EQ(ask(3, msg::kGetInfo), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(answers(5, msg::kGetInfo), 0u) << "the other client waits";
    ASSERT_EQ(ask(3, msg::kUnlockCommands), 0);
    EXPECT_TRUE(waitFor([] { return answers(5, msg::kGetInfo) == 1; }));
}

// ---- digital lines ----

TEST_F(Exchange, DigitalRequestsAnswerTheWordsOrThirteen) {
    struct Case {
        uint8_t type;
        uint32_t word;
        int32_t result;
    };
    ASSERT_EQ(askWord(3, msg::kSetDigOutEnable, 0xF0), 0);
    ASSERT_EQ(askWord(3, msg::kSetDigOutput, 0x30), 0);
    ASSERT_EQ(ask(3, msg::kGetDigInput), 0);
    const std::vector<uint8_t> a = lastAnswer(3, msg::kGetDigInput);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(loadLE<uint32_t>(a.data() + 20), 0xF0u) << "DigitalOutEnable";
    EXPECT_EQ(loadLE<uint32_t>(a.data() + 24), 0x5Au) << "DigitalInput";
    EXPECT_EQ(loadLE<uint32_t>(a.data() + 28), 0x30u) << "DigitalOutput";
    EXPECT_EQ(hostRecord().DigitalOutput, 0x30u);
    sim_->send("reply-code 7");
    for (uint8_t type : {msg::kGetDigInput, msg::kSetDigOutput, msg::kSetDigOutEnable}) {
        EXPECT_EQ(askWord(3, type, 1), 13) << int(type);
        const std::vector<uint8_t> r = lastAnswer(3, type);
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(loadLE<uint32_t>(r.data() + 20) | loadLE<uint32_t>(r.data() + 24) |
                      loadLE<uint32_t>(r.data() + 28),
                  0u);
    }
    sim_->send("reply-code 0");
}

// ---- put info ----

TEST_F(Exchange, PutInfoCountsAChangeUnlessToldNot) {
    struct Case {
        uint16_t clientCode;
        int step;
    };
    for (const Case k : {Case{0xFFFF, 0}, Case{7, 1}}) {
        const _ADC_INFO_EXT before = hostRecord();
        _ADC_INFO_EXT r = before;
        r.ModifyCode = k.clientCode;
        const std::size_t writes = sim_->syncedCount("cmd 18");
        ASSERT_EQ(askRecord(3, msg::kPutInfo, r), 0);
        EXPECT_EQ(settled("cmd 18"), writes + 1);
        EXPECT_EQ(hostRecord().ModifyCode, uint16_t(before.ModifyCode + k.step)) << k.clientCode;
    }
    EXPECT_GE(configs("0 0"), 1u);
}

// ---- raw and process commands ----

TEST_F(Exchange, AProcessCommandWithoutReplyFailsAndItsLateReplyIsForwarded) {
    sim_->send("hold 700");
    const std::vector<uint8_t> raw = rawCommand(700);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(5, msg::kProcessCommand, raw.data(), uint32_t(raw.size()), 6000ms), 2048);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kCommandTimeout - 100));
    EXPECT_EQ(answers(5, msg::kCommandReply), 0u);
    sim_->send("release");
    EXPECT_TRUE(waitFor([] { return answers(5, msg::kCommandReply) == 1; }));
    const std::vector<uint8_t> m = lastAnswer(5, msg::kCommandReply);
    ASSERT_EQ(m.size(), 1040u);
    EXPECT_EQ(loadLE<uint16_t>(m.data() + 16), 700);
    // A process command that is answered gets the reply and nothing else.
    EXPECT_EQ(ask(5, msg::kProcessCommand, raw.data(), uint32_t(raw.size()), 0ms), kNoAnswer);
    EXPECT_TRUE(waitFor([] { return answers(5, msg::kCommandReply) == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(answers(5, msg::kProcessCommand), 1u);
}

TEST_F(Exchange, SettingsChangeReplyCodesCountBeforeTheForward) {
    for (uint16_t code : {22, 1026, 1394, 700}) {
        const uint16_t before = hostRecord().ModifyCode;
        const std::size_t replies = answers(3, msg::kCommandReply);
        const std::vector<uint8_t> raw = rawCommand(code);
        ASSERT_EQ(ask(3, msg::kSendCommand, raw.data(), uint32_t(raw.size())), 0);
        ASSERT_TRUE(waitFor([&] { return answers(3, msg::kCommandReply) > replies; }));
        EXPECT_EQ(hostRecord().ModifyCode, uint16_t(before + (code == 700 ? 0 : 1))) << code;
    }
}

// ---- streams ----

TEST_F(Exchange, StartArgumentsAndAnAdcStopWhileTheDacRuns) {
    ASSERT_EQ(askWord(3, msg::kStart, 1), 0);
    EXPECT_EQ(configs("0 1"), 1u) << "DAC start";
    EXPECT_EQ(hostRecord().StartDAC, 1u);
    ASSERT_EQ(askWord(3, msg::kStart, 0), 0);
    EXPECT_EQ(configs("1 1"), 1u) << "ADC start beside the DAC";
    EXPECT_EQ(hostRecord().Start, 1);
    EXPECT_TRUE(logged("#start ADC (cur 0 1)\n"));
    const std::size_t finals = configs("0 0");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(askWord(3, msg::kStop, 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1000ms) << "the drain wait";
    EXPECT_EQ(configs("65535 65535"), 1u);
    EXPECT_EQ(configs("0 0"), finals + 1) << "the second configuration write";
    const _ADC_INFO_EXT r = hostRecord();
    EXPECT_EQ(r.Start, 0);
    EXPECT_EQ(r.StartDAC, 0u);
    EXPECT_EQ(r.PointerDAC, 0u);
    onContext([](knet::LinkContext& c) {
        EXPECT_EQ(c.stopKind, 0u);
        EXPECT_EQ(c.stream.dacPosition, 0u);
        EXPECT_EQ(c.stream.dacBlockCount, 0u);
    });
}

TEST_F(Exchange, ADacOnlyStopEndsOnTheTimerWithoutASecondWrite) {
    ASSERT_EQ(askWord(3, msg::kStart, 1), 0);
    const uint16_t code = hostRecord().ModifyCode;
    const std::size_t finals = configs("0 0");
    ASSERT_EQ(askWord(3, msg::kStop, 1), 0);
    EXPECT_EQ(configs("0 65535"), 1u);
    EXPECT_EQ(configs("0 0"), finals);
    EXPECT_EQ(hostRecord().ModifyCode, uint16_t(code + 1));
    EXPECT_EQ(hostRecord().StartDAC, 0u);
}

TEST_F(Exchange, RefusedStartsAndStopsFail) {
    struct Case {
        uint32_t converter;
        bool started; // a refused stop: the stream ran before
    };
    for (const Case k : {Case{0, false}, Case{1, false}, Case{0, true}}) {
        if (k.started) {
            ASSERT_EQ(askWord(3, msg::kStart, k.converter), 0);
        }
        sim_->send("reply-code 5");
        EXPECT_EQ(askWord(3, k.started ? msg::kStop : msg::kStart, k.converter), 2048);
        sim_->send("reply-code 0");
        const _ADC_INFO_EXT r = hostRecord();
        EXPECT_EQ(r.Start, 0) << "a device that did not start is not said to stream";
        EXPECT_EQ(r.StartDAC, 0u);
        onContext([](knet::LinkContext& c) {
            EXPECT_EQ(c.stopKind, 0u);
            EXPECT_EQ(c.device->starter, 0u);
        });
    }
}

TEST_F(Exchange, TheStartersGoingStopsTheStreamWithoutAnAnswer) {
    ASSERT_EQ(askWord(3, msg::kStart, 0), 0);
    knet::testing::runOnLoop([] { EXPECT_EQ(knet::globals().host.contexts[0].starter, 3u); });
    knet::testing::runOnLoop([] {
        knet::DeviceContext& d = knet::globals().host.contexts[0];
        d.starter = 0;
        knet::globals().host.link->autoStop(d);
    });
    EXPECT_TRUE(logged("auto stop\n"));
    EXPECT_TRUE(waitFor([&] { return configs("65535 65535") == 1; }));
    EXPECT_TRUE(waitFor([] {
        bool idle = false;
        knet::testing::runOnLoop([&] { idle = !knet::globals().host.contexts[0].busy; });
        return idle;
    }));
    EXPECT_EQ(hostRecord().Start, 0);
    EXPECT_EQ(answers(3, msg::kStop) + answers(0, msg::kStop), 0u);
}

TEST_F(Exchange, AWantedAutomaticStopRunsBeforeTheNextQueuedRequest) {
    ASSERT_EQ(askWord(3, msg::kStart, 0), 0);
    sim_->send("hold 700");
    const std::vector<uint8_t> raw = rawCommand(700);
    post(5, msg::kProcessCommand, raw.data(), uint32_t(raw.size()));
    ASSERT_TRUE(waitFor([&] { return sim_->count("cmd 700") == 1; }));
    knet::testing::runOnLoop([] {
        knet::DeviceContext& d = knet::globals().host.contexts[0];
        d.starter = 0;
        knet::globals().host.link->autoStop(d);
    });
    EXPECT_TRUE(logged("want auto stop"));
    post(3, msg::kGetInfo);
    const std::size_t reads = sim_->syncedCount("cmd 0 ");
    sim_->send("release");
    ASSERT_TRUE(waitFor([] { return answers(3, msg::kGetInfo) == 1; }, 6000ms));
    EXPECT_EQ(configs("65535 65535"), 1u);
    // The stop's commands come before the queued state read.
    sim_->sync();
    const std::vector<std::string> lines = sim_->lines();
    std::size_t stopAt = 0, readAt = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "config 65535 65535") stopAt = i;
        if (lines[i].rfind("cmd 0 ", 0) == 0) readAt = i;
    }
    EXPECT_GT(settled("cmd 0 "), reads);
    EXPECT_LT(stopAt, readAt);
}

// ---- calibration ----

TEST_F(Exchange, CalibrationNeedsTheFamilysBlock) {
    uint32_t length = 0;
    onContext([&](knet::LinkContext& c) { length = c.description.calibrationLength; });
    if (length == 0) {
        for (uint8_t type : {msg::kGetResolution, msg::kSaveResolution})
            EXPECT_EQ(ask(3, type), 2048) << int(type);
        EXPECT_EQ(askRecord(3, msg::kSetResolution, hostRecord()), 2048);
        return;
    }
    const std::size_t reads =
        sim_->syncedCount("cmd " + std::to_string(family().constants.calibrationCode) + " 1 ");
    EXPECT_EQ(ask(3, msg::kGetResolution), 0);
    EXPECT_EQ(settled("cmd " + std::to_string(family().constants.calibrationCode) + " 1 "), reads + 1);
    const uint16_t code = hostRecord().ModifyCode;
    EXPECT_EQ(ask(3, msg::kSaveResolution), 0);
    EXPECT_EQ(settled("cmd 1300 2 " + std::to_string(length)), 1u);
    EXPECT_EQ(hostRecord().ModifyCode, uint16_t(code + 1));
}

// ---- what differs per family ----

TEST_F(Exchange, WhileFamilyAStreamsAnOldModelTakesNoConfiguration) {
    if (kLetter != 'A') GTEST_SKIP() << "family A only";
    struct Case {
        uint16_t model;
        bool written;
        int32_t defaults;
    };
    for (const Case k : {Case{2, false, 128}, Case{3, true, 0}}) {
        onContext([&](knet::LinkContext& c) {
            knet::record(c).Start = 1;
            knet::record(c).ModelNumber = k.model;
        });
        const _ADC_INFO_EXT before = hostRecord();
        const std::size_t writes = configs("2 0");
        ASSERT_EQ(askRecord(3, msg::kPutInfo, before), 0) << k.model;
        EXPECT_EQ(configs("2 0"), writes + (k.written ? 1 : 0)) << k.model;
        EXPECT_EQ(hostRecord().ModifyCode, uint16_t(before.ModifyCode + 1)) << k.model;
        onContext([&](knet::LinkContext& c) {
            knet::record(c).Start = 1;
            knet::record(c).ModelNumber = k.model;
        });
        EXPECT_EQ(ask(3, msg::kSetDefaultInfo), k.defaults) << k.model;
    }
}

TEST_F(Exchange, CalibrationWritesTheSelectedWords) {
    uint32_t length = 0;
    onContext([&](knet::LinkContext& c) { length = c.description.calibrationLength; });
    if (length == 0) GTEST_SKIP() << "no calibration block";
    // A word outside the device's calibration block is refused (2048) and
    // nothing changes.
    struct Case {
        uint16_t selector;
        uint32_t channel; // Channel or ChannelDAC
        uint16_t gain;
        int32_t ratioAt, offsetAt; // -1: nothing written
    };
    const _ADC_INFO_EXT host = hostRecord();
    const uint32_t real = uint32_t(host.QuantityChannelADC) - host.QuantityChannelVirtual;
    const uint32_t c1 = real > 1 ? 1 : 0;
    const int32_t adcRatio = real == 4 ? int32_t(8 * c1 + 2 + 4) : int32_t(4 * c1 + 2);
    const bool oneDac = host.QuantityChannelDAC == 1;
    const Case cases[] = {
        {2, c1, 2, adcRatio, adcRatio + 32},
        {2, c1, 9, adcRatio + 1, adcRatio + 33}, // the gain code is limited to 3
        {2, real, 0, -1, -1},                    // no such channel: nothing changes
        {3, 0, 0, 64, 66},
        {4, 0, 0, oneDac ? 65 : -1, oneDac ? 67 : -1}, // k = QuantityChannelDAC, below 2
        {5, 0, 0, -1, -1},
    };
    for (Case k : cases) {
        const bool outside = k.offsetAt >= 0 && uint32_t(k.offsetAt + 1) * 4 > length;
        const int32_t result = outside ? 2048 : 0;
        if (outside) k.ratioAt = k.offsetAt = -1;
        onContext([](knet::LinkContext& c) { std::fill(c.calibration.begin(), c.calibration.end(), 0); });
        _ADC_INFO_EXT q = host;
        q.TypeADC = static_cast<int16_t>(k.selector);
        q.Channel = q.ChannelDAC = k.channel;
        q.KodAmplify[std::min<uint32_t>(k.channel, 31)] = k.gain;
        q.DigitalResolChanADC[0] = q.DigitalResolChanDAC[0] = 1.5f;
        q.CalibrOffsetADC[0] = q.CalibrOffsetDAC[0] = -7;
        EXPECT_EQ(askRecord(3, msg::kSetResolution, q), result) << k.selector << "/" << k.channel;
        std::vector<uint8_t> cal;
        onContext([&](knet::LinkContext& c) { cal = c.calibration; });
        std::vector<uint8_t> want(cal.size(), 0);
        if (k.ratioAt >= 0) {
            std::memcpy(want.data() + 4 * k.ratioAt, &q.DigitalResolChanADC[0], 4);
            std::memcpy(want.data() + 4 * k.offsetAt, &q.CalibrOffsetADC[0], 4);
        }
        EXPECT_EQ(cal, want) << k.selector << "/" << k.channel;
    }
}

TEST_F(Exchange, TheAdcRateLimitOfFamilyB) {
    struct Case {
        uint16_t k;
        uint16_t factor; // the enabled inputs
        uint32_t limit;  // family B's; 0 elsewhere
    };
    // The device's rate code 3 gives 1000 bytes per unit of the factor.
    for (const Case k : {Case{100, 100, 5002}, Case{7, 3, 2142}, Case{0, 100, 0}}) {
        uint32_t got = 1, rate = 0;
        onContext([&](knet::LinkContext& c) {
            varnik::os::storeLE<uint16_t>(c.configBlock + 192, k.k);
            knet::record(c).NumberInput = k.factor;
            rate = knet::FamilyBByteRate(knet::record(c));
            got = knet::AdcRateLimit(c);
        });
        const uint32_t want = kLetter == 'B' && k.k != 0 ? (rate / 2 / k.k) * 10 + 2 : 0;
        EXPECT_EQ(got, want) << k.k;
        if (kLetter == 'B') {
            EXPECT_EQ(got, k.limit) << k.k;
        }
    }
}

TEST_F(Exchange, AStartedStreamResumesAfterALoss) {
    if (kLetter != 'B') GTEST_SKIP() << "only family B devices resume";
    ASSERT_EQ(askWord(3, msg::kStart, 0), 0);
    // The device's block as a state read while streaming stores it (the poll does so too).
    ASSERT_EQ(ask(3, msg::kGetInfo), 0);
    uint64_t expected = 0;
    onContext([&](knet::LinkContext& c) {
        knet::record(c).KodAmplify[4] = 100; // the byte rate's factor: a window of some seconds
        expected = c.stream.expectedBlock;
    });
    sim_->send("drop all");
    std::vector<int32_t> states;
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < end) {
        int32_t s = -1;
        knet::testing::runOnLoop([&] { s = knet::globals().host.contexts[0].linkState; });
        if (states.empty() || states.back() != s) states.push_back(s);
        if (states.size() > 1 && s == knet::link::kOpen) break;
        std::this_thread::sleep_for(2ms);
    }
    // Resuming may pass between two looks; no other state may show.
    states.erase(std::remove(states.begin(), states.end(), knet::link::kResuming), states.end());
    const std::vector<int32_t> want = {knet::link::kLostStreaming, knet::link::kOpen};
    EXPECT_TRUE(states == want || (states.size() == 3 && states[0] == knet::link::kOpen &&
                                   std::equal(want.begin(), want.end(), states.begin() + 1)));
    EXPECT_EQ(logged("ROLLBACK OK"), 1u);
    EXPECT_EQ(settled("cmd 1360 0 8"), 1u) << "the resume names the next block";
    EXPECT_EQ(hostRecord().Start, 1);
    EXPECT_GT(expected, 0u) << "family B counts blocks from 1";
}

TEST_F(Exchange, ClosingAStreamingDeviceThatWouldResumeAsksItToStop) {
    if (kLetter != 'B') GTEST_SKIP() << "only family B devices resume";
    struct Case {
        bool silent;
    };
    for (const Case k : {Case{false}, Case{true}}) {
        ASSERT_EQ(askWord(3, msg::kStart, 0), 0);
        onContext([](knet::LinkContext& c) { EXPECT_TRUE(c.autoReconnect); });
        if (k.silent) sim_->send("hold 1361");
        const std::size_t closes = sim_->syncedCount("cmd 1361");
        const auto t0 = std::chrono::steady_clock::now();
        knet::ExportArgs a;
        EXPECT_EQ(knet::DispatchExport(family(), 0, knet::Op::Close, a), 0);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(settled("cmd 1361"), closes + 1);
        if (k.silent) {
            EXPECT_GE(took, 900ms) << "closed when the second passed";
        }
        int32_t state = -1;
        knet::testing::runOnLoop([&] { state = knet::globals().host.contexts[0].linkState; });
        EXPECT_EQ(state, knet::link::kClosed);
        if (k.silent) sim_->send("release");
        SetUp();
    }
}

} // namespace
