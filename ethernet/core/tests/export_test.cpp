// The export layer in one process: this process becomes the family's host and
// the stand-in device answers in place of the TCP link, so each case drives the dispatcher, the loop
// side, the host's dispatch and the reply handling end to end.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"
#include "varnik/knet/wire.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/shm.h"
#include "varnik/quorin/adc_info.h"

namespace knet = varnik::knet;
namespace st = varnik::knet::status;
namespace msg = varnik::knet::msg;
namespace ev = varnik::knet::event;
using varnik::knet::Op;
using namespace std::chrono_literals;

namespace {

// These cases drive the export layer against the scripted stand-in device.
const bool kStandIn = (knet::testing::useStandInLink(), true);

// The lookup result is dereferenced without a check, so 'E' has to be a letter that familyTraits
// knows. The same letter appears in the ring names that BufferUnavailable blocks.
const knet::FamilyTraits& family() {
    return *knet::familyTraits('E');
}

// The four slots are positional and carry whatever the operation expects there: numbers as they
// are, pointers through p(). A slot left out is passed as 0, which an operation sees as a null
// pointer or a zero limit.
int32_t call(uint32_t dev, Op op, uintptr_t a0 = 0, uintptr_t a1 = 0, uintptr_t a2 = 0, uintptr_t a3 = 0) {
    knet::ExportArgs a;
    a.a[0] = a0;
    a.a[1] = a1;
    a.a[2] = a2;
    a.a[3] = a3;
    return knet::DispatchExport(family(), dev, op, a);
}
uintptr_t p(const void* x) {
    return reinterpret_cast<uintptr_t>(x);
}

// Only the first limit varies between tests; the second slot stays at 3000. A null ip travels as
// address 0, so the refusal of a missing address can be tested through the same helper.
int32_t openDevice(uint32_t dev, uint32_t connect = 3000, const char* ip = "127.0.0.1",
                   uint32_t port = 5000) {
    return call(dev, Op::Open, connect, 3000, p(ip), port);
}
// The limit goes into slot 0 and the record's address into slot 1. Results come back in the
// caller's own record, so tests that reuse one must reset the fields that an earlier call changed.
int32_t recordCall(uint32_t dev, Op op, _ADC_INFO_EXT& r, uint32_t limit = 0) {
    return call(dev, op, limit, p(&r));
}

// A command block below 4 GiB, as the record's 32-bit field requires.
struct LowBlock {
    uint8_t* bytes = static_cast<uint8_t*>(varnik::os::allocLow(4096));
    ~LowBlock() { varnik::os::freeLow(bytes, 4096); }
    // Calls write CommandBlockSize back, for example 1000 returns as 512 and a failure can leave
    // 0. Tests therefore attach again before the next call instead of relying on the old capacity.
    // The capacity is only what the record claims; it must stay within the 4096 bytes allocated.
    void attach(_ADC_INFO_EXT& r, uint32_t capacity) {
        r.CommandBlock = varnik::os::lowAddress(bytes);
        r.CommandBlockSize = capacity;
    }
    // Layout of a command: the code in bytes 0 and 1, the length in bytes 4 to 7, the payload from
    // byte 8. The payload is i * 7 cut to 8 bits, so byte 8 holds 56 and byte 37 holds 3 (259 -
    // 256). A length of 600 makes a command of 608 bytes, more than one 512-byte block.
    void command(uint16_t code, uint32_t length) {
        std::memset(bytes, 0, 4096);
        std::memcpy(bytes, &code, 2);
        std::memcpy(bytes + 4, &length, 4);
        for (uint32_t i = 8; i < 1024; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
    }
};

std::mutex linesLock;
// Nothing here empties the list, so lines from an earlier test in the same process may still be in
// it. The tests look at the last line only, and hold linesLock while they do.
std::vector<std::string> debugLines;
// Copies the text into a string, so the line need not outlive the call. The lock is needed because
// a line may come from another thread than the one running the test.
void sink(const char* line) {
    std::lock_guard g(linesLock);
    debugLines.emplace_back(line);
}

// Expects 40 bytes, a 16-byte header followed by the body, and copies the body out because the
// byte vector gives no alignment for it. Any other size, including no request at all, returns 0,
// which no accepted case expects.
uint32_t openBodyConnectTimeout() {
    auto m = knet::testing::standInLastRequest(msg::kOpen);
    if (m.size() != 40) return 0;
    knet::OpenBody b;
    std::memcpy(&b, m.data() + 16, sizeof b);
    return b.connectTimeout;
}

// Uses the steady clock, so setting the system time during a test does not disturb the limits. The
// cast drops fractions: 1.9 ms counts as 1.
int64_t msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
        .count();
}

} // namespace

struct EntryCase {
    uint32_t device;
    // A plain number instead of Op, so that a value past the last operation can be passed.
    uint32_t code;
    int32_t expected;
};
class EntryRules : public ::testing::TestWithParam<EntryCase> {};
// No device is opened here, so the answers are those for closed slots. Empty arguments are enough
// because none of these cases gets as far as using them.
TEST_P(EntryRules, DeviceNumberAndCodeAreCheckedFirst) {
    const EntryCase& c = GetParam();
    // Raw codes: the entry also answers codes that name no operation.
    EXPECT_EQ(knet::DispatchExport(family(), c.device, c.code, {}), c.expected);
}
// Slots run from 0 to 137, so 137 and 138 sit on either side of the limit. 0xFFFFFFFF would pass a
// check that took the number as signed, where it is -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryRules,
    ::testing::Values(EntryCase{137, uint32_t(Op::GetReady), 1},            // the last slot exists, closed
                      EntryCase{138, uint32_t(Op::GetReady), st::kRefused}, // beyond the slots
                      EntryCase{0xFFFFFFFF, uint32_t(Op::GetReady), st::kRefused},
                      EntryCase{0, knet::kOperationCount, st::kRefused}, // no such operation
                      EntryCase{0, uint32_t(Op::None), st::kNoArgumentKind},
                      EntryCase{3, uint32_t(Op::Close), st::kRefused},          // close of a closed device
                      EntryCase{3, uint32_t(Op::UnLockCommands), st::kRefused}, // unlock of a closed device
                      EntryCase{3, uint32_t(Op::CancelOpen), 0}));              // cancel without an open

// The last field has two uses: zero says that no request may leave, any other value is the limit
// expected inside the request, which can differ from the one passed in.
struct OpenCase {
    uint32_t connect;
    const char* ip;
    uint32_t port;
    int32_t expected;
    uint32_t sentConnectTimeout; // 0: nothing sent
};
class OpenArguments : public ::testing::TestWithParam<OpenCase> {};
TEST_P(OpenArguments, ConnectTimeOutAndAddressDecideWhatIsSent) {
    const OpenCase& c = GetParam();
    EXPECT_EQ(openDevice(7, c.connect, c.ip, c.port), c.expected);
    EXPECT_EQ(knet::testing::standInRequests(msg::kOpen), c.sentConnectTimeout ? 1u : 0u);
    if (c.sentConnectTimeout) {
        EXPECT_EQ(openBodyConnectTimeout(), c.sentConnectTimeout);
    }
}
// A limit of 0 is refused, 1 to 1999 is replaced by 10000, and from 2000 on the value is sent
// unchanged; 1999 and 2000 pin that edge. Port 70000 is refused because a port has 16 bits and
// ends at 65535.
INSTANTIATE_TEST_SUITE_P(Cases, OpenArguments,
                         ::testing::Values(OpenCase{0, "127.0.0.1", 5000, st::kRefused, 0},
                                           OpenCase{3000, "127.0.0.1", 0, st::kRefused, 0},
                                           OpenCase{3000, "", 5000, st::kRefused, 0},
                                           OpenCase{3000, nullptr, 5000, st::kRefused, 0},
                                           OpenCase{3000, "not-an-address", 5000, st::kRefused, 0},
                                           OpenCase{3000, "10.0.0.1", 70000, st::kRefused, 0},
                                           OpenCase{1, "127.0.0.1", 5000, 0, 10000},
                                           OpenCase{500, "127.0.0.1", 5000, 0, 10000},
                                           OpenCase{1999, "127.0.0.1", 5000, 0, 10000},
                                           OpenCase{2000, "127.0.0.1", 5000, 0, 2000},
                                           OpenCase{3000, "127.0.0.1", 5000, 0, 3000}));

TEST(Open, ShortConnectTimeOutWaitsForTheLongerLimit) {
    // 500 ms becomes 10000 ms: an open that takes 1.6 s still succeeds.
    knet::testing::setStandInScript("delay:16=1600");
    // The 1600 ms delay is chosen to tell the two limits apart. A wait ends one second after its
    // limit, so an unchanged 500 would give up at 1500 ms, before the answer comes.
    EXPECT_EQ(openDevice(2, 500), 0);
    EXPECT_EQ(call(2, Op::GetReady), 0);
}

TEST(Open, UnansweredOpenTimesOutAfterLimitPlusOneSecond) {
    knet::testing::setDebugSink(sink);
    knet::testing::setStandInScript("mute:16");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(openDevice(5, 2000), st::kTimedOut);
    int64_t ms = msSince(t0);
    // The limit of 2000 ms plus one second gives 3000 ms. The lower bound leaves 100 ms for timer
    // inaccuracy, the upper one a full second for a busy machine.
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 4000);
    std::lock_guard g(linesLock);
    ASSERT_FALSE(debugLines.empty());
    // The number in brackets is the device. The ipc value is the request type in hexadecimal, so
    // 0x10 is the 16 muted above.
    EXPECT_EQ(debugLines.back(), "[5] #### timeout func 0x3 ipc 0x10\n");
}

// Opens of one device are counted. Only the first sends a request and only the last close sends
// one, so after one of two closes the device still reports 0 as ready. A close beyond the count is
// refused.
TEST(Open, SecondOpenCountsAndNeedsTwoCloses) {
    ASSERT_EQ(openDevice(1), 0);
    EXPECT_EQ(openDevice(1), 0);
    EXPECT_EQ(knet::testing::standInRequests(msg::kOpen), 1u);
    EXPECT_EQ(call(1, Op::Close, 0), 0);
    EXPECT_EQ(knet::testing::standInRequests(msg::kClose), 0u);
    EXPECT_EQ(call(1, Op::GetReady), 0);
    EXPECT_EQ(call(1, Op::Close, 0), 0);
    EXPECT_EQ(knet::testing::standInRequests(msg::kClose), 1u);
    EXPECT_EQ(call(1, Op::GetReady), 1);
    EXPECT_EQ(call(1, Op::Close, 0), st::kRefused);
    // The last device closed: the role is given up once the server has closed.
    auto t0 = std::chrono::steady_clock::now();
    // The role ends some time after Close has returned, so the test polls. The one-second bound
    // makes a role that never ends fail the check below instead of hanging the run.
    while (knet::testing::hostRole() != 0 && msSince(t0) < 1000)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(knet::testing::hostRole(), 0);
}

TEST(Open, CancelEndsAWaitingOpenAtOnce) {
    knet::testing::setStandInScript("delay:16=5000");
    // Starts at -1, so a result that was never stored cannot pass for a success.
    std::atomic<int32_t> result{-1};
    auto t0 = std::chrono::steady_clock::now();
    std::thread opener([&] { result = openDevice(4); });
    // The cancel must find an open that is already waiting. Sent too early it would return 0
    // without effect, and the open would then sit out its delay.
    while (knet::testing::standInRequests(msg::kOpen) == 0 && msSince(t0) < 2000)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(call(4, Op::CancelOpen), 0);
    opener.join();
    EXPECT_EQ(result.load(), st::kOpenCancelled);
    // Far below the scripted 5000 ms, so the open can only have ended through the cancel and not
    // through the late answer.
    EXPECT_LT(msSince(t0), 1500);
    EXPECT_EQ(knet::testing::standInRequests(msg::kCancelOpen), 1u);
    EXPECT_EQ(call(4, Op::GetReady), 1);
    // Without a waiting open, nothing is sent: neither for a closed nor an open device.
    EXPECT_EQ(call(4, Op::CancelOpen), 0);
    knet::testing::setStandInScript("");
    // The cancelled open was the only device: the role ends before the next open.
    auto t1 = std::chrono::steady_clock::now();
    while (knet::testing::hostRole() != 0 && msSince(t1) < 5000)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(knet::testing::hostRole(), 0);
    ASSERT_EQ(openDevice(4), 0);
    EXPECT_EQ(call(4, Op::CancelOpen), 0);
    // Still 1: the two cancels since then, one on the closed device and one on the open device,
    // returned 0 without sending anything.
    EXPECT_EQ(knet::testing::standInRequests(msg::kCancelOpen), 1u);
    EXPECT_EQ(call(4, Op::GetReady), 0);
}

TEST(Requests, AnotherWakeOfTheSlotLeavesARunningRequestRunning) {
    // Only a cancelled open ends with 13; a request that merely sees its slot
    // woken again (a post or cancel landing late) waits for its reply.
    ASSERT_EQ(openDevice(2), 0);
    // 19 is the type number of the GetInfo request. Its answer is held back for 600 ms, which
    // leaves time for both wakes while the request is waiting.
    knet::testing::setStandInScript("delay:19=600");
    std::atomic<int32_t> result{-1};
    auto record = std::make_unique<_ADC_INFO_EXT>();
    std::thread reader([&] { result = recordCall(2, Op::GetInfo, *record, 3000); });
    auto t0 = std::chrono::steady_clock::now();
    // Waits until the request has reached the host, so that the wakes hit a request in flight and
    // not one that has yet to start.
    while (knet::testing::standInRequests(msg::kGetInfo) == 0 && msSince(t0) < 2000)
        std::this_thread::sleep_for(2ms);
    knet::testing::wakeSlot(2);
    std::this_thread::sleep_for(50ms);
    // The second wake comes 50 ms later, when the request has had time to go back to waiting after
    // the first. It shows that waiting again works more than once.
    knet::testing::wakeSlot(2);
    reader.join();
    EXPECT_EQ(result.load(), 0);
    // The answer takes 600 ms, but t0 is taken after the thread was started and can lag behind the
    // request. The bound is lower to allow for that.
    EXPECT_GE(msSince(t0), 500);
}

TEST(Open, GetReadyExtReportsAddressAndPort) {
    char text[16];
    uint32_t port = 99;
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(call(6, Op::GetReadyExt, p(text), p(&port)), 1);
    EXPECT_STREQ(text, "0.0.0.0");
    EXPECT_EQ(port, 0u);
    ASSERT_EQ(openDevice(6, 3000, "127.0.0.1", 5123), 0);
    EXPECT_EQ(call(6, Op::GetReadyExt, p(text), p(&port)), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, 5123u);
    EXPECT_EQ(call(6, Op::GetReadyExt, 0, 0), 0); // both outputs may be absent
}

struct BindCase {
    const char* remote;
    uint32_t port;
    const char* local;
    int32_t expected;
    uint32_t localAddressBE; // in the request sent
};
class BindArguments : public ::testing::TestWithParam<BindCase> {};
// Bind is used without a prior open and itself makes the device ready. A local address that cannot
// be parsed, such as "bad", does not fail the call; it is sent as 0, just like one left out.
TEST_P(BindArguments, RemoteNeedsAPortLocalIsOptional) {
    const BindCase& c = GetParam();
    EXPECT_EQ(call(8, Op::Bind, p(c.remote), c.port, p(c.local)), c.expected);
    auto m = knet::testing::standInLastRequest(msg::kBind);
    if (c.expected != 0) {
        EXPECT_TRUE(m.empty());
        return;
    }
    // 16 bytes of header and 40 bytes of body.
    ASSERT_EQ(m.size(), 56u);
    knet::BindBody b;
    std::memcpy(&b, m.data() + 16, sizeof b);
    EXPECT_EQ(b.local.addressBE, c.localAddressBE);
    EXPECT_EQ(b.local.portBE, 0);
    // Bind takes no time limits from the caller, so the request carries 10000 ms for both.
    EXPECT_EQ(b.connectTimeout, 10000u);
    EXPECT_EQ(b.commandTimeout, 10000u);
    EXPECT_EQ(call(8, Op::GetReady), 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, BindArguments,
                         ::testing::Values(BindCase{"127.0.0.1", 0, nullptr, st::kRefused, 0},
                                           BindCase{nullptr, 5000, nullptr, st::kRefused, 0},
                                           BindCase{"127.0.0.1", 5000, nullptr, 0, 0},
                                           BindCase{"127.0.0.1", 5000, "bad", 0, 0},
                                           BindCase{"127.0.0.1", 5000, "10.1.2.3", 0, 0x0302010A}));

struct SentCase {
    Op code;
    uint8_t type; // the request the host receives
    // The whole message including its 16-byte header: 20 adds one 32-bit word, 528 a command block
    // of 512 bytes, and 2064 a record of 2048 bytes.
    uint32_t size;
    char arguments; // 'r' limit and record, 'l' limit, '-' none
};
class RequestPerOperation : public ::testing::TestWithParam<SentCase> {};
// One record is prepared so that it suits all the operations in the table, then the operation
// under test runs once and the last request of its type is examined.
TEST_P(RequestPerOperation, EachOperationSendsItsRequestWithItsSize) {
    const SentCase& c = GetParam();
    ASSERT_EQ(openDevice(2), 0);
    LowBlock block;
    _ADC_INFO_EXT r{};
    // Filled from the device first, because PutInfo refuses a record that describes no device.
    ASSERT_EQ(recordCall(2, Op::GetInfo, r), 0);
    block.attach(r, 512);
    block.command(300, 16);
    // The two words differ, so a request that took the wrong field would be noticed below.
    r.DigitalOutput = 0x1234;
    r.DigitalOutEnable = 0x5678;
    int32_t result = c.arguments == 'r'   ? recordCall(2, c.code, r, 2000)
                     : c.arguments == 'l' ? call(2, c.code, 2000)
                                          : call(2, c.code);
    EXPECT_EQ(result, 0);
    auto m = knet::testing::standInLastRequest(c.type);
    ASSERT_EQ(m.size(), c.size);
    // The header starts with size, type and device, 32 bits each. The body follows at offset 16.
    uint32_t size, type, device;
    std::memcpy(&size, m.data(), 4);
    std::memcpy(&type, m.data() + 4, 4);
    std::memcpy(&device, m.data() + 8, 4);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(type, c.type); // direction cleared at the host
    EXPECT_EQ(device, 2u);
    if (c.type == msg::kSetDigOutput || c.type == msg::kSetDigOutEnable) {
        uint32_t word;
        std::memcpy(&word, m.data() + 16, 4);
        EXPECT_EQ(word, c.type == msg::kSetDigOutput ? 0x1234u : 0x5678u);
    }
}
// Start, Flag and StartAgain all reach the host as the same start request. The close sends its
// request because the device was opened only once.
INSTANTIATE_TEST_SUITE_P(Table, RequestPerOperation,
                         ::testing::Values(SentCase{Op::Close, msg::kClose, 16, 'l'},
                                           SentCase{Op::PutData, msg::kPutData, 2064, 'r'},
                                           SentCase{Op::GetInfo, msg::kGetInfo, 16, 'r'},
                                           SentCase{Op::PutInfo, msg::kPutInfo, 2064, 'r'},
                                           SentCase{Op::LockCommands, msg::kLockCommands, 16, '-'},
                                           SentCase{Op::UnLockCommands, msg::kUnlockCommands, 16, '-'},
                                           SentCase{Op::SendCommand, msg::kSendCommand, 528, 'r'},
                                           SentCase{Op::Start, msg::kStart, 20, 'r'},
                                           SentCase{Op::Stop, msg::kStop, 20, 'r'},
                                           SentCase{Op::Flag, msg::kStart, 20, 'r'},
                                           SentCase{Op::StartAgain, msg::kStart, 20, 'r'},
                                           SentCase{Op::GetDigInput, msg::kGetDigInput, 16, 'r'},
                                           SentCase{Op::SetDigOutput, msg::kSetDigOutput, 20, 'r'},
                                           SentCase{Op::SetDigOutEnable, msg::kSetDigOutEnable, 20, 'r'},
                                           SentCase{Op::GetResolution, msg::kGetResolution, 16, 'r'},
                                           SentCase{Op::SetResolution, msg::kSetResolution, 2064, 'r'},
                                           SentCase{Op::SaveResolution, msg::kSaveResolution, 16, 'r'},
                                           SentCase{Op::SetDefaultInfo, msg::kSetDefaultInfo, 16, 'l'}));

// Capacity is cut to the block size in use, so 1000 becomes 512, while anything below 512 is an
// error. A missing block is refused whatever size the record claims. The request count stays at 1
// across the failing calls, which shows that they were turned down before sending.
TEST(Commands, ProcessCommandCapacityRules) {
    ASSERT_EQ(openDevice(0), 0);
    LowBlock block;
    _ADC_INFO_EXT r{};
    EXPECT_EQ(recordCall(0, Op::GetInfo, r), 0);
    block.attach(r, 1000);
    block.command(300, 16);
    // Through the export, which checks the record before the operation.
    EXPECT_EQ(knet::ExportProcessCommand(family(), 0, 0, &r), 0);
    EXPECT_EQ(r.CommandBlockSize, 512u);
    EXPECT_EQ(knet::testing::standInRequests(msg::kProcessCommand), 1u);
    block.attach(r, 500);
    EXPECT_EQ(knet::ExportProcessCommand(family(), 0, 0, &r), st::kBlockTooSmall);
    r.CommandBlock = 0;
    r.CommandBlockSize = 1024;
    EXPECT_EQ(knet::ExportProcessCommand(family(), 0, 0, &r), st::kRefused);
    EXPECT_EQ(knet::ExportProcessCommand(family(), 0, 0, nullptr), st::kRefused);
    EXPECT_EQ(knet::testing::standInRequests(msg::kProcessCommand), 1u);
    // A long reply gives only its first 512 bytes and 5.
    block.attach(r, 1024);
    // With its 8 leading bytes this reply takes 608 bytes. Here even a capacity of 1024 does not
    // help, unlike ReceiveCommand, which delivers such a reply into 1024 bytes.
    block.command(282, 600);
    EXPECT_EQ(knet::ExportProcessCommand(family(), 0, 0, &r), st::kBlockTooSmall);
}

TEST(Commands, ProcessCommandOutsideTheRangeIsRefusedUnderAHold) {
    ASSERT_EQ(openDevice(0), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(0, Op::GetInfo, r), 0);
    // Stored on the device with PutInfo before the first command, so the codes below are all tried
    // in this mode.
    r.ModaADC = 0x100;
    ASSERT_EQ(recordCall(0, Op::PutInfo, r), 0);
    LowBlock block;
    // Both ends of the range belong to it: 256 and 767 pass, 100 and 800 are refused. The block is
    // set up anew for each code, since a call may change the capacity in the record.
    for (uint16_t code : {uint16_t(100), uint16_t(800), uint16_t(256), uint16_t(767)}) {
        block.attach(r, 512);
        block.command(code, 0);
        bool outside = code < 256 || code > 767;
        EXPECT_EQ(knet::ExportProcessCommand(family(), 0, 0, &r), outside ? st::kRefused : 0) << code;
    }
}

TEST(Commands, ReceivedReplyWaitsInTheQueue) {
    ASSERT_EQ(openDevice(0), 0);
    LowBlock block;
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(0, Op::GetInfo, r), 0);
    block.attach(r, 1000);
    block.command(300, 16);
    EXPECT_EQ(recordCall(0, Op::SendCommand, r), 0); // the device's answer is queued
    EXPECT_EQ(r.CommandBlockSize, 512u);
    // Clears what was sent, so the code 300 and the payload byte checked below can only have come
    // from the queue.
    std::memset(block.bytes, 0, 512);
    block.attach(r, 512);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(recordCall(0, Op::ReceiveCommand, r, 3000), 0);
    // The call may wait 3000 ms. Returning within 500 shows that the reply was already there.
    EXPECT_LT(msSince(t0), 500);
    uint16_t code;
    std::memcpy(&code, block.bytes, 2);
    EXPECT_EQ(code, 300);
    EXPECT_EQ(block.bytes[8], uint8_t(8 * 7));
}

// The capacity afterwards is what the call writes into the record: 0 on failure, and 1024 on
// success even when 1500 was offered.
struct LongReplyCase {
    uint32_t capacity;
    int32_t expected;
    uint32_t capacityAfter;
};
class LongReply : public ::testing::TestWithParam<LongReplyCase> {};
// 504 is the payload that fits into 512 bytes after the 8 leading ones. With 600 the reply needs
// the larger size, but the command itself can still be sent from a record that claims 512.
TEST_P(LongReply, Code282WithMoreThan504BytesNeeds1024) {
    const LongReplyCase& c = GetParam();
    ASSERT_EQ(openDevice(0), 0);
    LowBlock block;
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(0, Op::GetInfo, r), 0);
    block.attach(r, 512);
    block.command(282, 600);
    ASSERT_EQ(recordCall(0, Op::SendCommand, r), 0);
    block.attach(r, c.capacity);
    EXPECT_EQ(recordCall(0, Op::ReceiveCommand, r, 1000), c.expected);
    EXPECT_EQ(r.CommandBlockSize, c.capacityAfter);
    // The record's ErrorCode repeats the returned status, including 0 on success.
    EXPECT_EQ(r.ErrorCode, uint32_t(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Cases, LongReply,
                         ::testing::Values(LongReplyCase{512, st::kBlockTooSmall, 0},
                                           LongReplyCase{1024, 0, 1024}, LongReplyCase{1500, 0, 1024}));

TEST(Commands, SendCommandChecksTheBlock) {
    ASSERT_EQ(openDevice(0), 0);
    LowBlock block;
    _ADC_INFO_EXT r{};
    EXPECT_EQ(recordCall(0, Op::SendCommand, r), st::kRefused); // no block
    // One byte short of the smallest accepted capacity.
    block.attach(r, 511);
    EXPECT_EQ(recordCall(0, Op::SendCommand, r), st::kBlockTooSmall);
    EXPECT_EQ(r.CommandBlockSize, 0u);
    // The failed send has set the capacity to 0 while the block's address stays in the record, so
    // this call fails on the size and not on a missing block.
    EXPECT_EQ(recordCall(0, Op::ReceiveCommand, r), st::kBlockTooSmall);
    EXPECT_EQ(knet::testing::standInRequests(msg::kSendCommand), 0u);
}

TEST(Records, GetDataBeforeTheFirstRecordAndStamps) {
    ASSERT_EQ(openDevice(9), 0);
    // The message body is a record of 2048 bytes followed by 32 more. A record of zeros counts as
    // none received yet, so GetData answers kNotReady.
    knet::testing::broadcastMessage(9, msg::kInfo, std::vector<uint8_t>(2048 + 32, 0));
    _ADC_INFO_EXT r{};
    EXPECT_EQ(recordCall(9, Op::GetData, r), st::kNotReady);
    _ADC_INFO_EXT full{};
    full.Channel = 1;
    full.SerialNumberDSP = 77;
    // Set on purpose: GetData must return its own status of 0 here and not pass on the value that
    // came with the record.
    full.ErrorCode = 5;
    std::vector<uint8_t> body(2048 + 32);
    std::memcpy(body.data(), &full, 2048);
    knet::testing::broadcastMessage(9, msg::kInfo, body);
    // Leftover values in the caller's record; GetData must overwrite them with zeros.
    r.ParamDSP = r.CommandBlockSize = r.ChannelRequest = 9;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // RecordTime counts 100 ns steps from 1601, as Windows file times do, so a second is
    // 10,000,000 steps and the constant moves the start to 1970. The nanoseconds are left out,
    // which puts this value at or before the real time and keeps the lower bound valid. The upper
    // bound adds 50,000,000 steps, 5 seconds.
    const uint64_t now = uint64_t(ts.tv_sec) * 10'000'000u + 116'444'736'000'000'000ull;
    EXPECT_EQ(recordCall(9, Op::GetData, r), 0);
    EXPECT_EQ(r.SerialNumberDSP, 77);
    EXPECT_EQ(r.ErrorCode, 0u);
    EXPECT_EQ(r.ParamDSP, 0u);
    EXPECT_EQ(r.CommandBlockSize, 0u);
    EXPECT_EQ(r.ChannelRequest, 0u);
    EXPECT_GE(r.RecordTime, now);
    EXPECT_LT(r.RecordTime, now + 50'000'000u);
    EXPECT_EQ(call(9, Op::GetData, 0, p(static_cast<_ADC_INFO_EXT*>(nullptr))), st::kRefused);
    // Not open in this process: refused, but still copied.
    _ADC_INFO_EXT other{};
    EXPECT_EQ(recordCall(8, Op::GetData, other), st::kRefused);
}

TEST(Records, PutInfoRoundTripsAndEmptyInfoIsRefused) {
    ASSERT_EQ(openDevice(3), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(3, Op::GetInfo, r), 0);
    EXPECT_EQ(r.SerialNumberDSP, 1003);
    r.Rate = 1234;
    EXPECT_EQ(recordCall(3, Op::PutInfo, r), 0);
    // A fresh record, so the rate can only have come back from the device's side.
    _ADC_INFO_EXT back{};
    EXPECT_EQ(recordCall(3, Op::GetInfo, back), 0);
    EXPECT_EQ(back.Rate, 1234u);
    _ADC_INFO_EXT empty{};
    EXPECT_EQ(recordCall(3, Op::PutInfo, empty), st::kRefused); // a record that describes no device
}

class StartAndFlag : public ::testing::TestWithParam<Op> {};
// The three operations share their rules. Each converter runs on its own: a second start of the
// same one is refused, while the other, chosen by TypeADC 1, can still start.
TEST_P(StartAndFlag, RefusalsAndTheDacPause) {
    const Op code = GetParam();
    ASSERT_EQ(openDevice(2), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(2, Op::GetInfo, r), 0);
    EXPECT_EQ(recordCall(2, code, r), 0);
    EXPECT_EQ(recordCall(2, code, r), st::kStartRefused); // already running
    r.TypeADC = 1;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(recordCall(2, code, r), 0);
    // Starting with TypeADC 1 includes a pause of at least 100 ms before the call returns.
    EXPECT_GE(msSince(t0), 100);
    EXPECT_EQ(recordCall(2, Op::Stop, r), 0);
    r.TypeADC = 0;
    EXPECT_EQ(recordCall(2, Op::Stop, r), 0);
    // Both converters are stopped before the record with no inputs is stored, so the refusal that
    // follows is due to the channel count and not to a running converter.
    r.NumberInput = 0;
    ASSERT_EQ(recordCall(2, Op::PutInfo, r), 0);
    EXPECT_EQ(recordCall(2, code, r), st::kStartRefused); // no channels
    // Four starts were tried and two sent; both refusals were decided without asking the host.
    EXPECT_EQ(knet::testing::standInRequests(msg::kStart), 2u);
}
INSTANTIATE_TEST_SUITE_P(Codes, StartAndFlag, ::testing::Values(Op::Start, Op::Flag, Op::StartAgain));

TEST(Records, SetDefaultInfoRestoresTheDefaultRecord) {
    ASSERT_EQ(openDevice(3), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(3, Op::GetInfo, r), 0);
    r.Rate = 99;
    ASSERT_EQ(recordCall(3, Op::PutInfo, r), 0);
    EXPECT_EQ(call(3, Op::SetDefaultInfo, 0), 0);
    // GetData reads the mirror, so the defaults must have arrived there without another GetInfo.
    // The serial number stays, which shows that the default record is not simply zeros.
    ASSERT_EQ(recordCall(3, Op::GetData, r), 0);
    EXPECT_EQ(r.Rate, 0u);
    EXPECT_EQ(r.SerialNumberDSP, 1003);
}

TEST(Records, StopDspStopsBothConverters) {
    ASSERT_EQ(openDevice(2), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(2, Op::GetInfo, r), 0);
    ASSERT_EQ(recordCall(2, Op::Start, r), 0);
    EXPECT_EQ(knet::ExportStopDSP(family(), 2), 0);
    // Two stop requests leave although only one converter was started: the call does not look at
    // which of them is running.
    EXPECT_EQ(knet::testing::standInRequests(msg::kStop), 2u);
    ASSERT_EQ(recordCall(2, Op::GetData, r), 0);
    EXPECT_EQ(r.Start, 0);
    EXPECT_EQ(knet::ExportStopDSP(family(), 11), st::kRefused); // not open
}

TEST(Records, DigitalWordsReachTheRecord) {
    ASSERT_EQ(openDevice(2), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(2, Op::GetInfo, r), 0);
    r.DigitalOutput = 0x55;
    EXPECT_EQ(recordCall(2, Op::SetDigOutput, r), 0);
    r.DigitalOutEnable = 0xF0;
    EXPECT_EQ(recordCall(2, Op::SetDigOutEnable, r), 0);
    // The words set before are read back into a fresh record, so nothing can remain from the
    // caller's own copy.
    _ADC_INFO_EXT d{};
    EXPECT_EQ(recordCall(2, Op::GetDigInput, d), 0);
    EXPECT_EQ(d.DigitalOutput, 0x55u);
    EXPECT_EQ(d.DigitalOutEnable, 0xF0u);
}

struct DigitalCase {
    Op code;
    uint8_t type;   // the request it sends
    int32_t status; // the host's answer
};
class DigitalStatus : public ::testing::TestWithParam<DigitalCase> {};
// Separates the caller's record from the mirror. The record takes the words in the answer whatever
// the status, while the mirror must stay at 0 when the host answers 7.
TEST_P(DigitalStatus, TheRecordAlwaysTakesTheWordsTheMirrorOnlyOnSuccess) {
    const DigitalCase& c = GetParam();
    ASSERT_EQ(openDevice(2), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(2, Op::GetInfo, r), 0);
    // The rule is the request type and the status to answer with, both in decimal. It is set after
    // GetInfo, so the preparation runs unscripted.
    knet::testing::setStandInScript("status:" + std::to_string(c.type) + "=" + std::to_string(c.status));
    r.DigitalOutput = 0x55;
    r.DigitalOutEnable = 0xF0;
    r.ErrorCode = 9;
    EXPECT_EQ(recordCall(2, c.code, r), c.status);
    // Cleared even when the call itself returns 7: the status reaches the caller through the
    // return value only.
    EXPECT_EQ(r.ErrorCode, 0u);
    // Only the word that the request sets comes back; the other is overwritten with 0. After
    // SetDigOutput the record holds 0x55 and 0, after GetDigInput both words are 0.
    const uint32_t expectedOut = c.code == Op::SetDigOutput ? 0x55u : 0u;
    const uint32_t expectedEnable = c.code == Op::SetDigOutEnable ? 0xF0u : 0u;
    EXPECT_EQ(r.DigitalOutput, expectedOut);
    EXPECT_EQ(r.DigitalOutEnable, expectedEnable);
    _ADC_INFO_EXT mirror{};
    ASSERT_EQ(recordCall(2, Op::GetData, mirror), 0);
    EXPECT_EQ(mirror.DigitalOutput, c.status == 0 ? expectedOut : 0u);
    EXPECT_EQ(mirror.DigitalOutEnable, c.status == 0 ? expectedEnable : 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, DigitalStatus,
                         ::testing::Values(DigitalCase{Op::GetDigInput, msg::kGetDigInput, 0},
                                           DigitalCase{Op::SetDigOutput, msg::kSetDigOutput, 0},
                                           DigitalCase{Op::SetDigOutEnable, msg::kSetDigOutEnable, 0},
                                           DigitalCase{Op::GetDigInput, msg::kGetDigInput, 7},
                                           DigitalCase{Op::SetDigOutput, msg::kSetDigOutput, 7},
                                           DigitalCase{Op::SetDigOutEnable, msg::kSetDigOutEnable, 7}));

struct SizeCase {
    uint16_t selector;
    uint32_t size;
    int32_t expected;
};
class BufferSizes : public ::testing::TestWithParam<SizeCase> {};
// The selector goes into TypeADC and decides which of the two size fields is read. A size outside
// the range gives 3.
TEST_P(BufferSizes, RangeFromPacketsToRing) {
    const SizeCase& c = GetParam();
    ASSERT_EQ(openDevice(2), 0);
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(2, Op::GetInfo, r), 0);
    r.TypeADC = static_cast<int16_t>(c.selector);
    if (c.selector)
        r.SizeBufferDAC = c.size;
    else
        r.SizeBufferADC = c.size;
    EXPECT_EQ(recordCall(2, Op::BufferSize, r), c.expected);
    // Zero even after a DAC size was accepted, so the accepted value has to be read from the
    // mirror.
    EXPECT_EQ(r.SizeBufferDAC, 0u);
    _ADC_INFO_EXT m{};
    ASSERT_EQ(recordCall(2, Op::GetData, m), 0);
    if (c.expected == 0) {
        EXPECT_EQ(c.selector ? m.SizeBufferDAC : m.SizeBufferADC, c.size);
    }
}
// The smallest sizes differ: 2 * 504 * 64 = 64512 for selector 0 and 2 * 512 * 64 = 65536 for
// selector 1. Both share the upper end of 4,194,304, which is still accepted.
INSTANTIATE_TEST_SUITE_P(Cases, BufferSizes,
                         ::testing::Values(SizeCase{0, 2 * 504 * 64, 0}, SizeCase{0, 2 * 504 * 64 - 1, 3},
                                           SizeCase{0, 4'194'304, 0}, SizeCase{0, 4'194'305, 3},
                                           SizeCase{1, 2 * 512 * 64, 0}, SizeCase{1, 2 * 512 * 64 - 1, 3},
                                           SizeCase{1, 4'194'304, 0}, SizeCase{1, 4'194'305, 3}));

TEST(Records, BufferMapsTheHostRingBelow4G) {
    _ADC_INFO_EXT r{};
    EXPECT_EQ(recordCall(2, Op::Buffer, r), st::kRefused); // not open
    ASSERT_EQ(openDevice(2), 0);
    for (int16_t sel : {int16_t(0), int16_t(1)}) {
        r = {};
        r.TypeADC = sel;
        ASSERT_EQ(recordCall(2, Op::Buffer, r), 0);
        // The record has only 32 bits for the address, so the ring has to be mapped below 4 GiB
        // for the cast back to a pointer to work.
        uint32_t addr = sel ? r.BufferDAC : r.BufferADC;
        uint32_t size = sel ? r.SizeBufferDAC : r.SizeBufferADC;
        ASSERT_NE(addr, 0u);
        EXPECT_EQ(size, 4'194'304u);
        auto* ring = reinterpret_cast<int16_t*>(uintptr_t(addr));
        ring[0] = 1;
        // The size counts 16-bit samples, not bytes: 4,194,304 samples take 8 MiB. Writing the
        // first and the last one shows that the whole ring is mapped.
        ring[size - 1] = 2;
        // TypeADC still names the converter whose ring is released. The pointer must not be used
        // after this call.
        EXPECT_EQ(recordCall(2, Op::RemBuffer, r), 0);
    }
}

class BufferUnavailable : public ::testing::TestWithParam<int16_t> {};
TEST_P(BufferUnavailable, RingThatCannotBeOpenedGives2048AndZeros) {
    // Another block of the ring's name and of another size stands in the way.
    const int16_t selector = GetParam();
    std::error_code ec;
    // Taken before the device is opened and held until the test ends. The name ends in the family
    // letter and the device number, so it has to match the device opened below.
    auto blocker = varnik::os::SharedMemory::open(selector ? "Global\\knet_buffer_dac.E.4"
                                                           : "Global\\knet_buffer_adc.E.4",
                                                  4096, varnik::os::OpenMode::CreateOrOpen, ec);
    ASSERT_TRUE(blocker) << ec.message();
    knet::testing::setDebugSink(sink);
    ASSERT_EQ(openDevice(4), 0);
    _ADC_INFO_EXT r{};
    r.TypeADC = selector;
    // Filler in all four fields: the failed call must clear the pair of the other converter as
    // well.
    r.BufferADC = r.BufferDAC = r.SizeBufferADC = r.SizeBufferDAC = 0x55;
    EXPECT_EQ(recordCall(4, Op::Buffer, r), st::kRefused);
    EXPECT_EQ(r.BufferADC, 0u);
    EXPECT_EQ(r.BufferDAC, 0u);
    EXPECT_EQ(r.SizeBufferADC, 0u);
    EXPECT_EQ(r.SizeBufferDAC, 0u);
    std::lock_guard g(linesLock);
    ASSERT_FALSE(debugLines.empty());
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the line. The error number after 0x is left open.
    EXPECT_EQ(debugLines.back().rfind("create file mapping [4] failed: 0x", 0), 0u) << debugLines.back();
}
INSTANTIATE_TEST_SUITE_P(Converters, BufferUnavailable, ::testing::Values(int16_t(0), int16_t(1)));

// The length goes in as capacity and comes out as bytes available or copied. Without a buffer the
// call only reports 16; with 8 it fails and sets the length to 0; with 64 it copies 16. Without a
// length pointer it fails.
TEST(Records, DacMuxLengthRules) {
    ASSERT_EQ(openDevice(2), 0);
    uint8_t buffer[64] = {};
    uint32_t length = 0;
    EXPECT_EQ(call(2, Op::GetDataDacMux, 0, 0, 0), st::kLengthMismatch);
    EXPECT_EQ(call(2, Op::GetDataDacMux, 0, 0, p(&length)), 0);
    EXPECT_EQ(length, 16u);
    length = 8;
    EXPECT_EQ(call(2, Op::GetDataDacMux, 0, p(buffer), p(&length)), st::kLengthMismatch);
    EXPECT_EQ(length, 0u);
    length = sizeof buffer;
    EXPECT_EQ(call(2, Op::GetDataDacMux, 0, p(buffer), p(&length)), 0);
    EXPECT_EQ(length, 16u);
    // The buffer began as zeros, so this value shows that data was copied.
    EXPECT_EQ(buffer[5], 5);
    EXPECT_EQ(call(12, Op::GetDataDacMux, 0, p(buffer), p(&length)), st::kRefused);
}

// The link is back at 0 at once, yet callers go on seeing the held status for 1100 ms, so a short
// loss cannot slip by between two polls.
TEST(States, LostStateHoldsFor1100Ms) {
    ASSERT_EQ(openDevice(2), 0);
    auto t0 = std::chrono::steady_clock::now();
    knet::testing::setLinkState(2, 4);
    knet::testing::setLinkState(2, 0);
    EXPECT_EQ(call(2, Op::GetReady), st::kStateHeld);
    std::this_thread::sleep_for(900ms);
    // A sleep can last longer than asked. The check runs only while at least 50 ms of the hold
    // remain, otherwise a slow machine would fail it wrongly.
    if (msSince(t0) < 1050) {
        EXPECT_EQ(call(2, Op::GetReady), st::kStateHeld);
    }
    // Together at least 1300 ms, past the end of the hold.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(call(2, Op::GetReady), 0);
}

struct StateCase {
    int32_t from, to, result;
};
class StateTable : public ::testing::TestWithParam<StateCase> {};
// Whether a new state is taken depends on the one before: 4 is not replaced by 2, nor 3 by 4, but
// 2 gives way to 3. The values 4096 and 4097 leave the reported state at 0.
TEST_P(StateTable, SetSlotStateRules) {
    const StateCase& c = GetParam();
    ASSERT_EQ(openDevice(2), 0);
    knet::testing::setLinkState(2, c.from);
    knet::testing::setLinkState(2, c.to);
    char text[16];
    EXPECT_EQ(call(2, Op::GetReadyExt, p(text), 0), c.result);
}
INSTANTIATE_TEST_SUITE_P(Cases, StateTable,
                         ::testing::Values(StateCase{0, 4, 4}, StateCase{4, 2, 4}, StateCase{3, 4, 3},
                                           StateCase{2, 3, 3}, StateCase{0, 4096, 0},
                                           StateCase{4096, 4097, 0}, StateCase{0, 1, 1}));

namespace {
struct Events {
    std::mutex lock;
    std::vector<std::pair<uint32_t, int32_t>> seen;
};
// The user value is the address of an Events object, which must therefore live as long as events
// can arrive. Device and event are packed into one number: device 2 with bit 4 would give 2004.
// Only a 4-byte payload is kept as a value; other lengths are stored as 0.
void onEvent(uint32_t device, uint32_t event, const void* data, uint32_t length, uintptr_t user) {
    auto* e = reinterpret_cast<Events*>(user);
    int32_t v = 0;
    if (length == 4) std::memcpy(&v, data, 4);
    std::lock_guard g(e->lock);
    e->seen.emplace_back(device * 1000 + event, v);
}
} // namespace

TEST(Subscriber, StateEventsCarryThePointerSizedValue) {
    auto events = std::make_unique<Events>();
    // Subscribed before the open, because opening already raises the first two events: state 2,
    // then state 0.
    EXPECT_EQ(knet::ExportSubscribe(family(), ev::kState | ev::kDeviceError, onEvent, p(events.get())), 0);
    ASSERT_EQ(openDevice(2), 0);
    uint32_t code = 0x1234;
    knet::testing::broadcastMessage(
        2, msg::kDeviceError,
        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&code), reinterpret_cast<uint8_t*>(&code) + 4));
    // There is no wait after the broadcast, so the test relies on the event having been delivered
    // by the time broadcastMessage returns.
    std::lock_guard g(events->lock);
    ASSERT_GE(events->seen.size(), 3u);
    EXPECT_EQ(events->seen[0], std::make_pair(2000u + ev::kState, 2));
    EXPECT_EQ(events->seen[1], std::make_pair(2000u + ev::kState, 0));
    EXPECT_EQ(events->seen.back(), std::make_pair(2000u + ev::kDeviceError, 0x1234));
    EXPECT_EQ(knet::ExportSubscribe(family(), 0, onEvent, 0), 0);
}

struct EventCase {
    uint8_t type;
    uint32_t bodySize;
    uint32_t bit;
    uint32_t length;
};
class HostEvents : public ::testing::TestWithParam<EventCase> {};
TEST_P(HostEvents, EachMessageTypeRaisesItsBit) {
    const EventCase& c = GetParam();
    auto events = std::make_unique<Events>();
    // State events are masked out, since opening the device raises some of them and the test
    // expects exactly one event in the list.
    ASSERT_EQ(knet::ExportSubscribe(family(), 0xFF & ~ev::kState, onEvent, p(events.get())), 0);
    ASSERT_EQ(openDevice(2), 0);
    std::vector<uint8_t> body(c.bodySize);
    for (uint32_t i = 0; i < c.bodySize; ++i)
        body[i] = static_cast<uint8_t>(i + 1);
    knet::testing::broadcastMessage(2, c.type, body);
    std::lock_guard g(events->lock);
    ASSERT_EQ(events->seen.size(), 1u);
    EXPECT_EQ(events->seen[0].first, 2000u + c.bit);
}
INSTANTIATE_TEST_SUITE_P(Cases, HostEvents,
                         ::testing::Values(EventCase{msg::kEvent6, 0, ev::kMessage6, 0},
                                           EventCase{msg::kEvent7, 8, ev::kMessage7, 8},
                                           EventCase{msg::kEvent8, 16, ev::kMessage8, 16},
                                           EventCase{msg::kEvent9, 16, ev::kMessage9, 16},
                                           EventCase{msg::kDeviceError, 4, ev::kDeviceError, 4},
                                           EventCase{msg::kEvent11, 8, ev::kMessage11, 8},
                                           EventCase{msg::kAdcProgress, 32, ev::kAdcProgress, 32}));

// The body holds samples, milliseconds and the ring position, in that order. The two messages
// carry different numbers, so values stored for the wrong converter would show.
TEST(Subscriber, ProgressMessagesMoveTheMirrorsPositions) {
    ASSERT_EQ(openDevice(2), 0);
    knet::ProgressBody adc{{100, 0}, {7, 0}, 4242, {}};
    knet::ProgressBody dac{{200, 0}, {9, 0}, 77, {}};
    auto bytesOf = [](const knet::ProgressBody& b) {
        const auto* q = reinterpret_cast<const uint8_t*>(&b);
        return std::vector<uint8_t>(q, q + sizeof b);
    };
    knet::testing::broadcastMessage(2, msg::kAdcProgress, bytesOf(adc));
    knet::testing::broadcastMessage(2, msg::kDacProgress, bytesOf(dac));
    _ADC_INFO_EXT r{};
    ASSERT_EQ(recordCall(2, Op::GetData, r), 0);
    EXPECT_EQ(r.PointerADC, 4242u);
    EXPECT_EQ(r.SamplesADC, 100u);
    EXPECT_EQ(r.MillisADC, 7u);
    EXPECT_EQ(r.PointerDAC, 77u);
    EXPECT_EQ(r.SamplesDAC, 200u);
    EXPECT_EQ(r.MillisDAC, 9u);
}

TEST(Requests, LateReplyNeverWritesIntoTheCallersRecord) {
    knet::testing::setDebugSink(sink);
    ASSERT_EQ(openDevice(2), 0);
    // The limit of 100 ms plus one second ends the wait after about 1100 ms, and the answer comes
    // at 1400. The sleep of 600 ms below lasts until about 1700, so the late answer arrives after
    // the record is freed and before the next request.
    knet::testing::setStandInScript("delay:19=1400");
    auto r = std::make_unique<_ADC_INFO_EXT>();
    EXPECT_EQ(recordCall(2, Op::GetInfo, *r, 100), st::kTimedOut);
    r.reset(); // the late reply must find nothing to write into
    std::this_thread::sleep_for(600ms);
    knet::testing::setStandInScript("");
    _ADC_INFO_EXT again{};
    // The next request must get its own answer and not be upset by the late one.
    EXPECT_EQ(recordCall(2, Op::GetInfo, again), 0);
    std::lock_guard g(linesLock);
    ASSERT_FALSE(debugLines.empty());
    EXPECT_EQ(debugLines.back(), "[2] #### timeout func 0x7 ipc 0x13\n");
}

// Two threads make the first call at the same moment, so the start-up has to let one of them
// create the threads and the other use them.
TEST(StartUp, TwoFirstCallsStartOneLoopAndOneWatcher) {
    auto t0 = std::chrono::steady_clock::now();
    std::thread a([] { call(1, Op::GetReady); });
    std::thread b([] { call(2, Op::GetReady); });
    a.join();
    b.join();
    EXPECT_LT(msSince(t0), 1000); // no host: the first call returns at once
    // Counts this process's threads by name through Linux's /proc. The entries "." and ".." are
    // read too, but do no harm: the first has no comm file and gives an empty name, the second
    // gives the name of the process itself.
    auto named = [](const char* wanted) {
        int n = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
                std::string name;
                std::getline(comm, name);
                n += name == wanted;
            }
            closedir(d);
        }
        return n;
    };
    // The watcher may still be starting when the first call returns.
    auto t1 = std::chrono::steady_clock::now();
    // Waits for both signs, because a thread can be counted as started before it has set its name.
    while ((knet::testing::watcherThreadsStarted() == 0 || named("knet-watch") == 0) && msSince(t1) < 2000)
        std::this_thread::sleep_for(5ms);
    // The counters and the names check different things: a second thread that had already ended
    // would be missing from the names but still be counted.
    EXPECT_EQ(knet::testing::loopThreadsStarted(), 1);
    EXPECT_EQ(knet::testing::watcherThreadsStarted(), 1);
    EXPECT_EQ(named("knet-loop"), 1);
    EXPECT_EQ(named("knet-watch"), 1);
}

// Counts the set bits among the lowest count bits: 0x5 is binary 101, so three bits give 2, and
// 0xFFFFFFFE with one bit gives 0. A count of 40 is treated as 32. The counts 32 and 40 matter
// because shifting a 32-bit value by 32 or more is undefined in C++.
TEST(Family, CountBits) {
    struct {
        uint32_t value, count, bits;
    } cases[] = {{0xFFFFFFFF, 3, 3},   {0xFFFFFFFF, 0, 0},   {0xFFFFFFFF, 1, 1}, {0xFFFFFFFE, 1, 0},
                 {0xFFFFFFFF, 32, 32}, {0xFFFFFFFF, 40, 32}, {0x5, 3, 2}};
    for (auto& c : cases)
        EXPECT_EQ(knet::CountBits(c.value, c.count), c.bits) << c.value << "/" << c.count;
}
