// The TCP device link of family B in one process: the record updates and the
// put-info change log, and the link against a netdev-sim child on loopback:
// the resume of a stream that a loss cut, the resume window, connect
// spacing, overlapping command writes and the one-second message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_child.h"
#include "tcp_link.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"

namespace knet = varnik::knet;
using namespace std::chrono_literals;
using linktest::freePort;
using linktest::Sim;
using linktest::waitFor;

namespace {

const knet::FamilyTraits& family() {
    return *knet::familyTraits('B');
}

// Guards debugLines, which is filled by sink and searched by the test thread.
std::mutex linesLock;
std::vector<std::string> debugLines;
void sink(const char* line) {
    std::lock_guard g(linesLock);
    debugLines.emplace_back(line);
}
// Matches any part of a line, so a short text such as "ROLLBACK" finds several different messages.
// Tests that expect absence rely on this.
bool logged(const std::string& text) {
    std::lock_guard g(linesLock);
    for (const auto& l : debugLines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The address is static because it is passed as an integer and must outlive the call. Both
// time-outs are 3000, far shorter than a firmware update would need.
int32_t openAt(uint16_t port, uint32_t dev = 0) {
    static const char kAddress[] = "127.0.0.1";
    knet::ExportArgs a;
    a.a[0] = 3000;
    a.a[1] = 3000;
    a.a[2] = reinterpret_cast<uintptr_t>(kAddress);
    a.a[3] = port;
    return knet::DispatchExport(family(), dev, knet::Op::Open, a);
}

// The state is read on the loop thread and written to a local by reference, so this depends on
// runOnLoop returning only after the lambda has run.
int32_t linkState(uint32_t dev = 0) {
    int32_t s = -1;
    knet::testing::runOnLoop([&] { s = knet::globals().host.contexts[dev].linkState; });
    return s;
}

// Runs f on the loop thread, where the link's own code works on the context, so f needs no lock.
// The reference must not be kept beyond f.
template <typename F> void onContext(F f, uint32_t dev = 0) {
    knet::testing::runOnLoop([&] { f(*knet::linkContextOf(knet::globals().host.contexts[dev])); });
}

// Copies the client's view of the record under its lock. The copy can differ from the host's
// record in the link context, and that is how tests see whether a record was sent.
_ADC_INFO_EXT mirror(uint32_t dev = 0) {
    knet::ClientSlot& s = knet::globals().client.slots[dev];
    std::lock_guard g(s.mirrorLock);
    _ADC_INFO_EXT r;
    std::memcpy(&r, s.mirror, sizeof r);
    return r;
}

// These are written in the callback and polled by the test thread, hence atomic. They are globals
// and keep their values from test to test in one process unless a test resets them.
std::atomic<uint32_t> eventBits{0};
std::atomic<uint32_t> deviceErrorWord{0};
std::atomic<int> message7{0}, message7NonZero{0};
void onEvent(uint32_t, uint32_t bit, const void* data, uint32_t length, uintptr_t) {
    eventBits |= bit;
    if (bit == knet::event::kDeviceError && length == 4)
        deviceErrorWord = *static_cast<const uint32_t*>(data);
    // The payload is two 32-bit sums. They are copied out with memcpy, so the data pointer needs
    // no particular alignment.
    if (bit == knet::event::kMessage7 && length == 8) {
        uint32_t sums[2];
        std::memcpy(sums, data, 8);
        ++message7;
        if (sums[0] != 0 || sums[1] != 0) ++message7NonZero;
    }
}

class Link : public ::testing::Test {
protected:
    // Leaves the link open against a fresh child. Counts of the child's lines in the tests
    // therefore already include this first connection and its one configuration write.
    void SetUp() override {
        knet::testing::setDebugSink(sink);
        port_ = freePort();
        ASSERT_NE(port_, 0);
        sim_ = std::make_unique<Sim>('B', port_);
        ASSERT_EQ(openAt(port_), 0);
        ASSERT_EQ(linkState(), knet::link::kOpen);
    }
    void TearDown() override {
        // The sink is removed before the lines are locked for the transcript. The child still
        // exists here, since sim_ is destroyed only with the fixture.
        knet::testing::setDebugSink(nullptr);
        if (HasFailure()) {
            std::lock_guard g(linesLock);
            ADD_FAILURE() << linktest::transcript(debugLines, sim_.get());
        }
    }
    // As a loss leaves a streaming family B device: ADC running, auto reconnect known.
    void markStreaming(uint64_t nextBlock, uint16_t rateFactor) {
        // Must precede the state read below, which is what brings the running ADC into the stored
        // device block.
        sim_->send("stream on");
        // A state read stores the device's block, which now tells of its running ADC.
        _ADC_INFO_EXT r{};
        knet::ExportArgs a;
        a.a[1] = reinterpret_cast<uintptr_t>(&r);
        ASSERT_EQ(knet::DispatchExport(family(), 0, knet::Op::GetInfo, a), 0);
        // The record is edited on the loop thread and only on the host's side, with no command
        // sent. A later loss then finds a stream that is due to continue at nextBlock.
        onContext([&](knet::LinkContext& c) {
            _ADC_INFO_EXT& r = knet::record(c);
            r.Start = 1;
            r.NumberInput = rateFactor; // the byte rate's factor
            varnik::quorin::setFlagWord64(&r, nextBlock);
            EXPECT_TRUE(c.autoReconnect) << "the device answered the query with 1360";
        });
    }
    uint16_t port_ = 0;
    std::unique_ptr<Sim> sim_;
};

} // namespace

// ---- record updates ----

struct ChangeCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. Both records start
    // zeroed, so a case sets only the fields it is about.
    void (*change)(_ADC_INFO_EXT& old, _ADC_INFO_EXT& fresh);
    const char* text; // nullptr: nothing logged
};
class PutInfoLog : public ::testing::TestWithParam<ChangeCase> {};
// The whole text is compared, so the order of fields, the leading space and the number format are
// all part of the expectation.
TEST_P(PutInfoLog, ListsEachChangedFieldInOrder) {
    _ADC_INFO_EXT old{}, fresh{};
    GetParam().change(old, fresh);
    char text[1024];
    const bool any = knet::FormatPutInfoChanges(old, fresh, text, sizeof text);
    if (!GetParam().text) {
        EXPECT_FALSE(any);
        // With no change the function must still terminate the buffer, since text is not
        // initialised here.
        EXPECT_STREQ(text, "");
    } else {
        EXPECT_TRUE(any);
        EXPECT_STREQ(text, GetParam().text);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PutInfoLog,
    ::testing::Values(ChangeCase{"channelAndGain",
                                 [](_ADC_INFO_EXT& o, _ADC_INFO_EXT& f) {
                                     // Hexadecimal without leading zeros: 0x0F is listed as 0xf.
                                     // Of the array only the changed element appears, with its
                                     // index.
                                     o.Channel = 0xFF;
                                     f.Channel = 0x0F;
                                     o.KodAmplify[2] = 1;
                                     f.KodAmplify[2] = 3;
                                 },
                                 " Channel:0xff->0xf KodAmplify[2]:0x1->0x3"},
                      ChangeCase{"identical", [](_ADC_INFO_EXT& o, _ADC_INFO_EXT& f) { o.Rate = f.Rate = 7; },
                                 nullptr},
                      ChangeCase{"frequencyWithoutFraction",
                                 [](_ADC_INFO_EXT& o, _ADC_INFO_EXT& f) {
                                     // The fraction is cut before printing: 1000.5 is listed as
                                     // 1000 = 0x3e8, and 2000 as 0x7d0.
                                     o.ExtOporFreq = 1000.5;
                                     f.ExtOporFreq = 2000.0;
                                 },
                                 " ExtOporFreq:0x3e8->0x7d0"},
                      ChangeCase{"startTimeWide",
                                 [](_ADC_INFO_EXT& o, _ADC_INFO_EXT& f) {
                                     o.StartTime = 1;
                                     // Needs more than 32 bits, so a value narrowed to 32 bits
                                     // would be listed as 0x23456789.
                                     f.StartTime = 0x123456789ull;
                                     f.PRUS[15] = 2;
                                 },
                                 " StartTime:0x1->0x123456789 PRUS[15]:0x0->0x2"},
                      ChangeCase{"negativeFrequencyAndSignedStart",
                                 [](_ADC_INFO_EXT&, _ADC_INFO_EXT& f) {
                                     // A change from 0 to -5.0 leaves no entry in the expected
                                     // text, while the signed Start of -1 is listed as its 32-bit
                                     // pattern 0xffffffff.
                                     f.ExtOporFreq = -5.0;
                                     f.Start = -1;
                                 },
                                 " Start:0x0->0xffffffff"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PutInfoLog, EveryFieldChangedIsCutInsideTheBuffer) {
    _ADC_INFO_EXT old{}, fresh;
    // Old is all zeros and each byte of fresh is 0x5A, so every field differs and the full list is
    // longer than the buffer.
    std::memset(&fresh, 0x5A, sizeof fresh);
    char text[1024];
    // Filling with 'x' leaves no zero byte behind, so strlen stops inside the buffer only if the
    // function wrote a terminator there.
    std::memset(text, 'x', sizeof text);
    EXPECT_TRUE(knet::FormatPutInfoChanges(old, fresh, text, sizeof text));
    const std::size_t n = std::strlen(text);
    // 1023 characters plus the terminator use up the 1024 bytes exactly. The cut is at the end, so
    // the list still begins with Channel.
    EXPECT_EQ(n, sizeof text - 1) << "the text fills the buffer, its terminator inside";
    EXPECT_EQ(std::string(text, 9), " Channel:");
}

TEST(PutInfoLog, OneLineWithDeviceSerialAndRequester) {
    knet::testing::setDebugSink(sink);
    // The contexts are built by hand, without an open link: the line needs just the device number,
    // the serial number, the old record and the new one.
    knet::DeviceContext d;
    knet::LinkContext c;
    c.device = &d;
    c.number = 5;
    c.description.serialNumber = 4321;
    _ADC_INFO_EXT fresh{};
    fresh.Channel = 3;
    // Number 5 and serial 4321 form the prefix, and 9 is the requester. The context's record is
    // still zero, so Channel is listed as going from 0x0 to 0x3.
    knet::LogPutInfo(c, 9, fresh);
    EXPECT_TRUE(logged("[5/4321] putinfo by guest 9 Channel:0x0->0x3\n"));
    knet::testing::setDebugSink(nullptr);
}

TEST(ModifyCode, WrapsThroughSixteenBits) {
    _ADC_INFO_EXT r{};
    // The largest signed 16-bit value; one more gives 0x8000, which reads as -32768. The cast
    // below makes the comparison independent of the field's own type.
    r.ModifyCode = 32767;
    knet::ModifyCode(r);
    EXPECT_EQ(static_cast<int16_t>(r.ModifyCode), -32768);
}

TEST_F(Link, AnEmptyRecordIsNeverSentNotEvenOnRequest) {
    // A nonzero BitsADC shows that a filled record reached the client at the open, so the mirror
    // holds something that a later copy would overwrite.
    const _ADC_INFO_EXT before = mirror();
    ASSERT_NE(before.BitsADC, 0);
    onContext([](knet::LinkContext& c) {
        _ADC_INFO_EXT& r = knet::record(c);
        // Channel, QuantityChannelADC and BitsADC at zero make the record count as empty here;
        // Rate alone does not make it worth sending.
        r.Channel = 0;
        r.QuantityChannelADC = 0;
        r.BitsADC = 0;
        r.Rate = 99; // would show in a sent copy
        knet::SendRecordToClients(c);
        const std::vector<uint8_t> m = knet::makeMessage(knet::msg::kGetData, 0, nullptr, 0);
        // Set by hand so that its clearing is visible: ExecuteRequest has to mark the device free
        // again even though nothing is sent, or the next request would find it busy.
        c.device->busy = true;
        knet::ExecuteRequest(c, 0, m.data(), uint32_t(m.size()));
        EXPECT_FALSE(c.device->busy) << "a send-record request is done without an answer";
    });
    // An absence cannot be waited for, so a wrongly sent copy gets 100 ms to reach the mirror
    // before the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_NE(mirror().Rate, 99u);
}

TEST_F(Link, DeviceErrorReportReachesEveryProcess) {
    ASSERT_EQ(knet::ExportSubscribe(family(), knet::event::kDeviceError, onEvent, 0), 0);
    // Raised directly on the loop thread instead of by a device reply, which family B would not
    // turn into a report.
    onContext([](knet::LinkContext& c) { knet::ReportDeviceError(&c, 0x2); });
    EXPECT_TRUE(waitFor([] { return deviceErrorWord.load() == 2; }));
    EXPECT_TRUE(logged("[0/1001] DEVICE ERROR 0x2\n"));
    {
        // Removes the line of the first report; otherwise the search for "DEVICE ERROR" below
        // would find that one.
        std::lock_guard g(linesLock);
        debugLines.clear();
    }
    // Family B's configuration replies raise no report, whatever the block holds.
    onContext([](knet::LinkContext& c) {
        c.configBlock[444] = 2;
        knet::ApplyStoredConfig(c);
    });
    EXPECT_FALSE(logged("DEVICE ERROR"));
    knet::ExportSubscribe(family(), 0, nullptr, 0);
}

// ---- resume ----

TEST_F(Link, AnUnchangedDeviceResumesTheStreamWithItsNumbering) {
    markStreaming(12345, 100);
    sim_->send("drop all");
    // The number in the line is the flag word set by markStreaming, so the resume asks for the
    // block the stream was due to deliver next.
    EXPECT_TRUE(waitFor([] { return logged("######### TRY ROLLBACK to flag 12345 start"); }));
    EXPECT_TRUE(waitFor([] { return logged("[0/1001] #########  ROLLBACK OK\n"); }));
    EXPECT_TRUE(waitFor([] { return linkState() == knet::link::kOpen; }));
    EXPECT_TRUE(waitFor([&] { return sim_->count("cmd 1360 0 8") == 1; })) << "resumed at the block asked";
    onContext([](knet::LinkContext& c) {
        // The number is unchanged after the resume. A fresh configuration would instead leave
        // Start at 0, as the next test expects.
        EXPECT_EQ(varnik::quorin::flagWord64(&knet::record(c)), 12345u);
        EXPECT_EQ(knet::record(c).Start, 1);
        EXPECT_GT(c.channels[1].rateLimit, 0u) << "family B's ADC reading is rate-limited";
    });
    // The single 18 is the one from the open in SetUp.
    EXPECT_EQ(sim_->syncedCount("cmd 18"), 1u) << "no configuration write on a resume";
}

TEST_F(Link, AChangedDeviceIsConfiguredAfresh) {
    markStreaming(500, 100);
    // Changed after markStreaming has stored the device's state, so the stored rate and the one
    // read after the reconnect disagree. Before it, both would be the same and the stream would
    // resume.
    sim_->send("rate 5");
    sim_->send("drop all");
    EXPECT_TRUE(waitFor([] { return logged("MISMATCH Rate"); }));
    // The first 18 belongs to the open in SetUp, the second to the configuration after the
    // mismatch.
    EXPECT_TRUE(waitFor([&] { return sim_->count("cmd 18") == 2; }));
    EXPECT_TRUE(waitFor([] { return linkState() == knet::link::kOpen; }));
    // The bare word covers both the attempt and the success line: not even a try is made.
    EXPECT_FALSE(logged("ROLLBACK"));
    onContext([](knet::LinkContext& c) { EXPECT_EQ(knet::record(c).Start, 0); });
}

TEST_F(Link, TheWindowEndingFirstEndsTheResume) {
    // The device's rate code 3 gives 1000 bytes per unit: R = 19,200,000 and W = 1 s.
    markStreaming(7, 19200);
    // Muted before the loss, so the reconnect meets a device that does not answer. In the other
    // order a quick resume could finish before the window of one second.
    sim_->send("mute");
    sim_->send("drop all");
    // On a loaded machine the loss may be seen only after the window already ended it.
    EXPECT_TRUE(waitFor([] { return linkState() != knet::link::kOpen; }, 3000ms));
    // Both states are accepted because the link may be waiting for its next attempt or already
    // making it when it is polled.
    EXPECT_TRUE(waitFor(
        [] { return linkState() == knet::link::kLost || linkState() == knet::link::kConnecting; }, 3000ms));
    // The end of the window clears the flag, so the open after the unmute is an ordinary one and
    // logs no "ROLLBACK OK".
    onContext([](knet::LinkContext& c) { EXPECT_FALSE(c.autoReconnect); });
    sim_->send("unmute");
    EXPECT_TRUE(waitFor([] { return linkState() == knet::link::kOpen; }, 15000ms));
    EXPECT_FALSE(logged("ROLLBACK OK"));
}

TEST_F(Link, NoByteRateStartsNoWindow) {
    // A factor of 0 gives a byte rate of 0, from which no window length can be derived. The link
    // then stays in the resume states without a running timer.
    markStreaming(7, 0);
    sim_->send("mute");
    sim_->send("drop all");
    EXPECT_TRUE(waitFor(
        [] { return linkState() == knet::link::kLostStreaming || linkState() == knet::link::kResuming; }));
    onContext([](knet::LinkContext& c) {
        // The open flag is tested first, so libuv is asked about the handle only when the timer is
        // marked open.
        EXPECT_FALSE(c.resumeTimer.open &&
                     uv_is_active(reinterpret_cast<uv_handle_t*>(&c.resumeTimer.handle)));
    });
}

// ---- the link ----

TEST_F(Link, TwoLossesInOneSecondMakeOneAttemptOnTheNextTick) {
    sim_->send("drop all");
    // The count includes the connection from SetUp, so 2 means one reconnect. The second loss
    // follows at once, to fall within a second of that attempt.
    EXPECT_TRUE(waitFor([&] { return sim_->count("accept cmd") == 2 && linkState() == knet::link::kOpen; }));
    sim_->send("drop all");
    bool deferred = false;
    EXPECT_TRUE(waitFor([&] {
        // The flag may be set and cleared between two polls, so a sighting is kept once made.
        onContext([&](knet::LinkContext& c) { deferred = deferred || c.deferredConnect; });
        return linkState() != knet::link::kOpen;
    }));
    const auto lost = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return sim_->count("accept cmd") == 3; }, 3000ms));
    const auto took = std::chrono::steady_clock::now() - lost;
    // Either sign is enough: the deferral was seen, or the third connection came more than 300 ms
    // after the loss was noticed. A poll can miss the short-lived flag.
    EXPECT_TRUE(deferred || took > 300ms) << "the second attempt waits for a tick";
    EXPECT_TRUE(waitFor([] { return linkState() == knet::link::kOpen; }));
    // Gives a surplus attempt time to appear before the connections are counted: SetUp's, the
    // first reconnect and the deferred one make three.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sim_->syncedCount("accept cmd"), 3u) << "one attempt, not two";
    onContext([](knet::LinkContext& c) {
        EXPECT_EQ(c.adcMapping.references.load(), 1) << "a reconnect keeps the rings it has, no more";
        EXPECT_EQ(c.dacMapping.references.load(), 1);
    });
}

TEST_F(Link, ACommandWhileTheLastIsUnwrittenBreaksTheLink) {
    onContext([](knet::LinkContext& c) {
        // Far more than the socket takes at once: the first write stays queued.
        static uint8_t big[8 << 20];
        // The channel's block pointer is swapped for one write only and put back before the
        // command is built, since SendCommandBlock works with the regular buffer. The big array is
        // static because the queued write reads it after this lambda has returned.
        c.channels[0].sendBlock = big;
        knet::SendBlock(c.channels[0], sizeof big);
        c.channels[0].sendBlock = c.commandSend;
        // Runs in the same loop turn, so the loop has had no chance to complete the first write in
        // between.
        knet::SendCommandBlock(c, 0);
    });
    EXPECT_TRUE(waitFor([] { return linkState() != knet::link::kOpen; }, 2000ms));
    EXPECT_TRUE(waitFor([] { return linkState() == knet::link::kOpen; }, 8000ms)) << "and it is reconnected";
}

// On a busy machine the loop reports finished writes late, after the replies
// to several more commands; blocks whose bytes all went to the socket are
// not overlapping writes.
TEST_F(Link, BlocksWrittenWholeInOneLoopTurnKeepTheLink) {
    // All twenty sends happen inside one loop turn. No completion can be reported between them,
    // which is just the condition under which a merely late report must not pass for an overlap.
    onContext([](knet::LinkContext& c) {
        const uint16_t code = 700; // a raw command the device echoes
        std::memset(c.commandSend, 0, sizeof c.commandSend);
        std::memcpy(c.commandSend, &code, sizeof code);
        // More than the pool of requests: the last ones get requests of their own.
        for (int i = 0; i < 20; ++i)
            knet::SendBlock(c.channels[0], knet::kBlockSize);
    });
    // The space after the code keeps a longer code that begins with 700 from being counted.
    EXPECT_TRUE(waitFor([&] { return sim_->count("cmd 700 ") == 20; }))
        << "the twenty blocks reached the device";
    EXPECT_EQ(linkState(), knet::link::kOpen);
    // The one accepted connection is that of SetUp, so the link was never dropped and rebuilt.
    EXPECT_EQ(sim_->syncedCount("accept cmd"), 1u) << "no reconnect";
}

TEST_F(Link, TheOneSecondMessageCarriesSumsOnlyWhileUsable) {
    ASSERT_EQ(knet::ExportSubscribe(family(), knet::event::kMessage7, onEvent, 0), 0);
    // One message a second gives two within 3 s while the link is still open.
    EXPECT_TRUE(waitFor([] { return message7.load() >= 2; }, 3000ms));
    sim_->send("mute");
    sim_->send("drop all");
    EXPECT_TRUE(waitFor([] {
        return linkState() == knet::link::kLost || linkState() == knet::link::kConnecting ||
               linkState() == knet::link::kConfiguring;
    }));
    // Reset only after the link has left the open state; a message counted earlier could carry
    // sums of the usable link and spoil the check for zero.
    message7 = 0;
    message7NonZero = 0;
    // The messages go on while the device is unreachable, but both of their sums are zero.
    EXPECT_TRUE(waitFor([] { return message7.load() >= 2; }, 3000ms));
    EXPECT_EQ(message7NonZero.load(), 0);
    knet::ExportSubscribe(family(), 0, nullptr, 0);
}
