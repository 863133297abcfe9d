// The device commands of families B, C and D as a program sees them: each
// case loads the built libKnet<letter>.so, opens a netdev-sim child over TCP
// and calls the exports by name. What the device received is read from the
// lines netdev-sim prints; what came back, from the caller's record and
// buffer. The five commands every one of the three families has run for
// each of them; family B's own six run against a family B device.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_child.h"
#include "varnik/os/lowmem.h"
#include "varnik/quorin/adc_info.h"

namespace {

using namespace std::chrono_literals;
using linktest::freePort;
using linktest::Sim;
using linktest::waitFor;

// The result a command export gives when it won't act on a call. The tests pair it with checks
// that nothing reached the device.
constexpr int32_t kRefused = 2048;
constexpr int32_t kTimedOut = 0x80202;
// Larger than the biggest capacity used here (1000), so the byte just past a capacity still
// belongs to the buffer and can be checked for stray writes.
constexpr uint32_t kBufferSize = 4096;

using OpenFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t);
using CloseFn = int32_t (*)(uint32_t, uint32_t);
using CommandFn = int32_t (*)(uint32_t, uint32_t, void*);

// Reads a field by byte offset. memcpy avoids the alignment and aliasing rules a pointer cast
// would break. The offset isn't checked: offset plus sizeof(T) must stay within the record.
template <typename T> T at(const _ADC_INFO_EXT& r, std::size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof v);
    return v;
}
template <typename T> void put(_ADC_INFO_EXT& r, std::size_t offset, T v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offset, &v, sizeof v);
}

// One family's library, opened on device 0 of a netdev-sim child.
class Device {
public:
    // Starts the child, loads the library and allocates the buffer, but reports no failure itself:
    // a null handle_ or buffer_ is kept, and open() turns it into -1.
    explicit Device(char letter) : letter_(1, letter), port_(freePort()), sim_(letter, port_) {
        const char* dir = std::getenv("VARNIK_LIB");
        handle_ = dlopen((std::string(dir ? dir : ".") + "/libKnet" + letter_ + ".so").c_str(), RTLD_NOW);
        // The record names its buffer by the value lowAddress gives, so the memory has to come
        // from allocLow and go back through freeLow with the same size.
        buffer_ = static_cast<uint8_t*>(varnik::os::allocLow(kBufferSize));
    }
    // The body runs before the members are destroyed, so Close still finds the child alive and the
    // buffer is freed only after Close has returned.
    ~Device() {
        if (auto close = find<CloseFn>("Close")) close(0, 0);
        if (buffer_) varnik::os::freeLow(buffer_, kBufferSize);
    }
    // The open's result (-1 without the library).
    int32_t open() {
        // A missing buffer or a missing Open export also gives -1, so the fixtures' check for 0
        // covers these setup failures too.
        auto f = find<OpenFn>("Open");
        return handle_ && buffer_ && f ? f(0, 3000, 3000, "127.0.0.1", port_) : -1;
    }
    // Builds the export's name from the operation and the letter: "ReadUART" on family B looks up
    // KnetReadUART_B. The cast is unchecked, so F must match the export's real signature.
    template <typename F> F find(const std::string& op) const {
        return handle_ ? reinterpret_cast<F>(dlsym(handle_, ("Knet" + op + "_" + letter_).c_str())) : nullptr;
    }
    // A missing export records a test failure and returns -1 instead of calling through null. The
    // check is an EXPECT because gtest's ASSERT macros can't be used in a function that returns a
    // value.
    int32_t call(const std::string& op, _ADC_INFO_EXT& r, uint32_t limit = 0) const {
        auto f = find<CommandFn>(op);
        EXPECT_NE(f, nullptr) << op;
        return f ? f(0, limit, &r) : -1;
    }
    // A record whose buffer is this device's low buffer, filled with `fill`.
    _ADC_INFO_EXT record(uint32_t capacity, uint8_t fill = 0xEE) {
        // Refills the one shared buffer, so data to send must be written after this call, and
        // anything read earlier must be checked before it. Bytes that still hold the fill
        // afterwards were not touched by the export.
        std::memset(buffer_, fill, kBufferSize);
        _ADC_INFO_EXT r{};
        r.CommandBlock = varnik::os::lowAddress(buffer_);
        r.CommandBlockSize = capacity;
        r.ErrorCode = 77; // every export sets it to 0 first
        return r;
    }
    uint8_t* buffer() { return buffer_; }
    Sim& sim() { return sim_; }
    // The lines netdev-sim printed that begin with prefix, waited for until
    // there are `want` of them.
    std::vector<std::string> lines(const std::string& prefix, std::size_t want = 0) {
        // With want at 0 the condition holds at once and the lines printed so far are returned.
        // The wait's result is ignored: if the lines don't come, the shorter list makes the
        // caller's comparison fail.
        waitFor([&] { return sim_.count(prefix) >= want; });
        std::vector<std::string> out;
        for (const std::string& l : sim_.lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // Returns the want-th matching line, counted from 1, which is the newest only if no more have
    // arrived. Gives an empty string when there are too few lines or want is 0.
    std::string last(const std::string& prefix, std::size_t want) {
        const auto l = lines(prefix, want);
        return l.size() >= want && want > 0 ? l[want - 1] : std::string();
    }
    // The commands of these exports the device received.
    std::size_t commandsSent() {
        std::size_t n = 0;
        for (const std::string& l : sim_.lines()) {
            unsigned code = 0;
            // Counts only the codes 520, 664 and 768 to 777, so other traffic, such as that of
            // GetData and PutData, doesn't disturb a before-and-after comparison. It doesn't wait
            // for lines still on their way.
            if (std::sscanf(l.c_str(), "cmd %u ", &code) == 1)
                n += code == 520 || code == 664 || (code >= 768 && code <= 777);
        }
        return n;
    }

private:
    // The order of these members matters: sim_ is constructed from port_, so port_ must be
    // declared before it.
    std::string letter_;
    uint16_t port_;
    Sim sim_;
    void* handle_ = nullptr;
    uint8_t* buffer_ = nullptr;
};

// Each test gets its own child and a newly opened device, so line counts start from nothing and
// tests can ask for the first "uart-read" line by number. A failed ASSERT in SetUp keeps the test
// body from running.
class EveryFamily : public ::testing::TestWithParam<char> {
protected:
    void SetUp() override {
        device_ = std::make_unique<Device>(GetParam());
        ASSERT_EQ(device_->open(), 0) << "the device did not open";
    }
    std::unique_ptr<Device> device_;
};

// Gives each instance its letter as a suffix instead of an index. gtest accepts only letters,
// digits and underscores here.
std::string familyName(const ::testing::TestParamInfo<char>& info) {
    return std::string(1, info.param);
}

TEST_P(EveryFamily, QuartzConfigurationSendsOnlyWhatItsModeAsksFor) {
    Device& d = *device_;
    struct Case {
        uint16_t mode, sub, value;
        int32_t result;
        const char* sent; // netdev-sim's line, or null when nothing may go out
    };
    // Mode 1 with sub 1 starts the quartz; mode 2 trims it, with sub 1 marking a negative trim.
    // Two cases return 0 yet send nothing, so success alone doesn't prove that a command went out.
    // Of the eight cases three send.
    const Case cases[] = {
        {1, 1, 0, 0, "quartz-start"},    {1, 2, 0, kRefused, nullptr}, // the stop: no command exists for it
        {1, 0, 0, 0, nullptr},           {2, 1, 0, 0, nullptr},        // a trim by nothing
        {2, 1, 5, 0, "quartz-trim 1 5"}, {2, 0, 300, 0, "quartz-trim 0 300"},
        {3, 1, 5, kRefused, nullptr},    {0, 1, 5, kRefused, nullptr},
    };
    std::vector<std::string> expected;
    // The cases share one device, so expected grows from case to case and is compared with the
    // whole list of quartz lines. A stray command from an earlier case therefore shows up too.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.sub) + "/" + std::to_string(c.value));
        _ADC_INFO_EXT r = d.record(0);
        put<uint16_t>(r, 904, c.mode);
        put<uint16_t>(r, 906, c.sub);
        put<uint16_t>(r, 908, c.value);
        EXPECT_EQ(d.call("ConfigSynhrQuartz", r), c.result);
        EXPECT_EQ(r.ErrorCode, 0u);
        if (c.sent) {
            expected.push_back(c.sent);
            EXPECT_EQ(d.lines("quartz-", expected.size()), expected);
        }
    }
    // Nothing went out beyond the expected commands, with their codes and lengths.
    EXPECT_EQ(d.lines("quartz-"), expected);
    // The prefix "cmd 77" takes in codes 770 to 777. One start (771, no data) and two trims (770,
    // 4 bytes each) are expected, in the order of the cases.
    EXPECT_EQ(d.lines("cmd 77"), (std::vector<std::string>{"cmd 771 0 0", "cmd 770 0 4", "cmd 770 0 4"}));
}

// Starts the quartz and trims it by -7 first, so that the device's words have known values to be
// checked against. The host's two counter readings are only checked against each other.
TEST_P(EveryFamily, QuartzTimeCarriesBothCountersTheirSpanAndTheDevicesWords) {
    Device& d = *device_;
    _ADC_INFO_EXT r = d.record(0);
    put<uint16_t>(r, 904, 1);
    put<uint16_t>(r, 906, 1);
    ASSERT_EQ(d.call("ConfigSynhrQuartz", r), 0);
    r = d.record(0);
    put<uint16_t>(r, 904, 2);
    put<uint16_t>(r, 906, 1);
    put<uint16_t>(r, 908, 7);
    ASSERT_EQ(d.call("ConfigSynhrQuartz", r), 0);

    r = d.record(0);
    ASSERT_EQ(d.call("GetSynhrTimeQuartz", r), 0);
    const uint64_t before = at<uint64_t>(r, 848), after = at<uint64_t>(r, 856);
    EXPECT_GT(before, 0u);
    // Equal readings are allowed, since both may fall on the same tick.
    EXPECT_GE(after, before);
    EXPECT_EQ(at<uint64_t>(r, 864), after - before);
    EXPECT_EQ(at<uint64_t>(r, 872), 1'000'000'000u);
    // The device's words: running, the trim (-7 as 32 bits), its milliseconds.
    EXPECT_EQ(at<uint32_t>(r, 28), 1u);
    // The trim was sent as sign flag 1 and magnitude 7, and comes back as one signed number.
    EXPECT_EQ(at<int32_t>(r, 32), -7);
    EXPECT_EQ(d.last("cmd 769", 1), "cmd 769 0 0");
}

TEST_P(EveryFamily, UartConfigurationSendsSixWordsWithLengthZero) {
    Device& d = *device_;
    _ADC_INFO_EXT r = d.record(0);
    put<uint16_t>(r, 904, 1);
    put<uint16_t>(r, 906, 0x35);
    put<uint32_t>(r, 908, 115200); // the speed's two words at 908 and 910
    ASSERT_EQ(d.call("ConfigUART", r), 0);
    // The speed is split into 16-bit words: 115200 is 1 * 65536 + 49664, so the low word 49664
    // comes first and then 1. The leading 5 is the low hex digit of 0x35.
    EXPECT_EQ(d.last("uart-config", 1), "uart-config 5 49664 1 1 1 0");
    EXPECT_EQ(d.last("cmd 774", 1), "cmd 774 0 0");
    put<uint16_t>(r, 904, 2); // only mode 1 configures
    EXPECT_EQ(d.call("ConfigUART", r), 0);
    // Mode 2 also returns 0, so only the unchanged number of 774 commands shows that nothing was
    // configured.
    EXPECT_EQ(d.lines("cmd 774").size(), 1u);
}

TEST_P(EveryFamily, UartWritesAndReadsStayWithinTheBlockAndTheCallersCapacity) {
    Device& d = *device_;
    // A capacity of 1000 sends one block's worth, 504; 100 sends 100.
    struct Write {
        uint32_t capacity, sent;
    };
    // Collects the bytes the device should hold, in order: 504 from the first write and 100 from
    // the second. The reads below are compared with it.
    std::vector<uint8_t> all;
    std::size_t writes = 0;
    for (const Write w : {Write{1000, 504}, Write{100, 100}}) {
        _ADC_INFO_EXT r = d.record(w.capacity);
        // Adding the capacity makes the two writes start differently (232 and 100), so bytes from
        // the wrong write or the wrong position don't match.
        for (uint32_t i = 0; i < kBufferSize; ++i)
            d.buffer()[i] = uint8_t(i * 7 + w.capacity);
        all.insert(all.end(), d.buffer(), d.buffer() + w.sent);
        ASSERT_EQ(d.call("WriteUART", r), 0);
        EXPECT_EQ(r.CommandBlockSize, w.sent) << "the device's count of bytes taken";
        const std::string want = "uart-write " + std::to_string(w.sent) + " " + std::to_string(w.sent);
        EXPECT_EQ(d.last("uart-write", ++writes), want);
    }
    // A device that answers more than was asked fills no more than the capacity.
    d.sim().send("uart-greedy on");
    // The device holds 604 bytes, is asked for 100 and answers with 504. The caller gets the first
    // 100; the other 404 are gone from the device, which leaves the 100 bytes of the second write.
    _ADC_INFO_EXT r = d.record(100);
    ASSERT_EQ(d.call("ReadUART", r), 0);
    EXPECT_EQ(d.last("uart-read", 1), "uart-read 100 504");
    EXPECT_EQ(r.CommandBlockSize, 100u);
    EXPECT_EQ(0, std::memcmp(d.buffer(), all.data(), 100));
    EXPECT_EQ(d.buffer()[100], 0xEE);
    d.sim().send("uart-greedy off");
    // What the device still holds: the bytes after the 504 it sent.
    r = d.record(1000);
    ASSERT_EQ(d.call("ReadUART", r), 0);
    EXPECT_EQ(r.CommandBlockSize, 100u);
    EXPECT_EQ(0, std::memcmp(d.buffer(), all.data() + 504, 100));
    // Nothing left: an answer of length 0.
    r = d.record(50);
    ASSERT_EQ(d.call("ReadUART", r), 0);
    EXPECT_EQ(r.CommandBlockSize, 0u);
    EXPECT_EQ(d.buffer()[0], 0xEE);
}

TEST_P(EveryFamily, CallsWithoutABufferAreRefusedAndSendNothing) {
    Device& d = *device_;
    std::vector<std::string> ops = {"ReadUART", "WriteUART"};
    // These three take their input or deliver their answer through the buffer as well, but only
    // family B has them.
    if (GetParam() == 'B') ops.insert(ops.end(), {"SwitchUART", "ReadFromUART", "AsynchrGate"});
    for (const std::string& op : ops) {
        SCOPED_TRACE(op);
        _ADC_INFO_EXT r = d.record(10);
        r.CommandBlock = 0;
        EXPECT_EQ(d.call(op, r), kRefused);
        // A refusal leaves the capacity as the caller set it, unlike a failed read, which sets it
        // to 0.
        EXPECT_EQ(r.CommandBlockSize, 10u);
    }
    // Device::call takes a reference and so can't pass a null record; the export is looked up and
    // called directly instead.
    _ADC_INFO_EXT* none = nullptr;
    auto f = d.find<CommandFn>("ReadUART");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(0, 0, none), kRefused);
    EXPECT_EQ(f(138, 0, nullptr), kRefused);
    EXPECT_EQ(d.commandsSent(), 0u);
}

TEST_P(EveryFamily, ASilentDeviceTimesOutAfterTheLimitAndASecond) {
    Device& d = *device_;
    d.sim().send("hold 773");
    _ADC_INFO_EXT r = d.record(10);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d.call("ReadUART", r, 300), kTimedOut);
    // The expected wait is 300 ms plus one second, 1300 ms; the bound is 50 ms lower to allow for
    // timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1250ms);
    EXPECT_EQ(r.CommandBlockSize, 0u) << "a failed read delivers nothing";
    EXPECT_EQ(d.buffer()[0], 0xEE);
    d.sim().send("release");
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::Values('B', 'C', 'D'), familyName);

class FamilyB : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = std::make_unique<Device>('B');
        ASSERT_EQ(device_->open(), 0) << "the device did not open";
    }
    std::unique_ptr<Device> device_;
};

TEST_F(FamilyB, ServiceValuesReplaceTheStartOfTheRecordOnly) {
    Device& d = *device_;
    struct Case {
        uint32_t answer, copied;
    };
    // The answer is copied over the start of the record, at most one block of 504 bytes. The
    // lengths stand for a short answer, one that just covers the float at offset 16 (bytes 16 to
    // 19), and one that is cut off.
    for (const Case c : {Case{12, 12}, Case{20, 20}, Case{600, 504}}) {
        SCOPED_TRACE(c.answer);
        d.sim().send("service-length " + std::to_string(c.answer));
        _ADC_INFO_EXT r = d.record(0);
        auto* bytes = reinterpret_cast<uint8_t*>(&r);
        // Marks the first 880 bytes so that the loop below can tell bytes the answer replaced from
        // bytes it left alone.
        std::memset(bytes, 0xAB, 880);
        ASSERT_EQ(d.call("ReadUT", r), 0);
        EXPECT_EQ(r.CommandBlockSize, c.copied);
        EXPECT_EQ(at<uint16_t>(r, 0), 1000);
        if (c.copied >= 20) {
            EXPECT_EQ(at<uint16_t>(r, 6), 4000);
            EXPECT_EQ(at<int16_t>(r, 8), -50);
            EXPECT_EQ(at<float>(r, 16), 0.5f);
        }
        if (c.copied > 20) {
            // Past the first 20 bytes the simulated answer holds each byte's own index modulo 256,
            // so byte 503 must be 247. That shows the copy reached its end.
            EXPECT_EQ(bytes[c.copied - 1], uint8_t(c.copied - 1)) << "the answer's last byte";
        }
        for (uint32_t i = c.copied; i < 880; ++i)
            ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
    }
    EXPECT_EQ(d.last("cmd 768", 3), "cmd 768 0 0");
}

TEST_F(FamilyB, UartSwitchAndReadFrom) {
    Device& d = *device_;
    _ADC_INFO_EXT r = d.record(50);
    // Fifty bytes, 200 to 249, supply both reads below: the first takes 200 to 219 and leaves 30
    // in the device.
    for (uint32_t i = 0; i < 50; ++i)
        d.buffer()[i] = uint8_t(200 + i);
    ASSERT_EQ(d.call("WriteUART", r), 0);

    r = d.record(9);
    // The switch command takes its two words from the caller's buffer, so they are written after
    // record() has filled it. The capacity of 9 has no part in the request and is replaced by the
    // answer's length.
    const uint16_t words[2] = {3, 7};
    std::memcpy(d.buffer(), words, 4);
    ASSERT_EQ(d.call("SwitchUART", r), 0);
    EXPECT_EQ(d.last("uart-switch", 1), "uart-switch 3 7");
    EXPECT_EQ(d.last("cmd 775", 1), "cmd 775 0 0");
    EXPECT_EQ(r.CommandBlockSize, 0u) << "the answer's length";

    r = d.record(20);
    ASSERT_EQ(d.call("ReadFromUART", r), 0);
    EXPECT_EQ(d.last("uart-read-from", 1), "uart-read-from 20 20");
    EXPECT_EQ(r.CommandBlockSize, 20u);
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(d.buffer()[i], uint8_t(200 + i));
    EXPECT_EQ(d.buffer()[20], 0xEE);

    // A device answering all it holds (30 bytes) fills no more than the capacity.
    d.sim().send("uart-greedy on");
    r = d.record(5);
    ASSERT_EQ(d.call("ReadFromUART", r), 0);
    EXPECT_EQ(d.last("uart-read-from", 2), "uart-read-from 5 30");
    EXPECT_EQ(r.CommandBlockSize, 5u);
    // Reading goes on where the first read stopped, so the values start at 220.
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(d.buffer()[i], uint8_t(220 + i));
    EXPECT_EQ(d.buffer()[5], 0xEE);
}

TEST_F(FamilyB, AFailedReadFromDeliversNothingAndReturnsTheStatus) {
    Device& d = *device_;
    d.sim().send("hold 776");
    _ADC_INFO_EXT r = d.record(10);
    EXPECT_EQ(d.call("ReadFromUART", r, 200), kTimedOut);
    // The block still held the request: none of it is an answer.
    EXPECT_EQ(r.CommandBlockSize, 0u);
    // Checks the 10 bytes of the capacity and one beyond it.
    for (uint32_t i = 0; i < 11; ++i)
        ASSERT_EQ(d.buffer()[i], 0xEE) << i;
    d.sim().send("release");
}

TEST_F(FamilyB, RecorderResetAndGateSendTheirLengthsAndKeepTheAnswersLength) {
    Device& d = *device_;
    struct Case {
        const char* op;
        uint32_t capacity;
        uint16_t first; // the buffer's first word
        const char* line;
        const char* command;
        uint32_t capacityAfter;
    };
    // The recorder and reset commands send as many bytes as the capacity says, up to 504, so 1000
    // becomes 504. The gate command sends length 0 whatever the capacity; its value 9 comes from
    // the buffer's first word, and its answer is 2 bytes long.
    const Case cases[] = {
        {"SetRegistratorMode", 100, 0, "registrator 100", "cmd 520 0 100", 0},
        {"ResetAM", 1000, 0, "reset 504", "cmd 664 0 504", 0},
        {"AsynchrGate", 40, 9, "gate 9", "cmd 777 0 0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        _ADC_INFO_EXT r = d.record(c.capacity);
        std::memcpy(d.buffer(), &c.first, 2);
        ASSERT_EQ(d.call(c.op, r), 0);
        const std::string line = c.line;
        EXPECT_EQ(d.last(line.substr(0, line.find(' ')), 1), line);
        const std::string command = c.command;
        // The first seven characters are "cmd " and the three-digit code, so the line is found by
        // code and then compared with its length.
        EXPECT_EQ(d.last(command.substr(0, 7), 1), command);
        EXPECT_EQ(r.CommandBlockSize, c.capacityAfter);
    }
}

TEST_F(FamilyB, EveryCommandIsRefusedWhileTheDeviceIsHeld) {
    Device& d = *device_;
    auto getData = d.find<CommandFn>("GetData");
    auto putData = d.find<CommandFn>("PutData");
    ASSERT_TRUE(getData && putData);
    _ADC_INFO_EXT held{};
    ASSERT_EQ(getData(0, 0, &held), 0);
    // A nonzero high byte of ModaADC marks the device as held. The low byte is kept as GetData
    // returned it, so only the hold changes.
    held.ModaADC = uint16_t((held.ModaADC & 0xFF) | 0x100);
    ASSERT_EQ(putData(0, 0, &held), 0);
    // Polls until GetData reports the hold. Commands sent before that might still be accepted.
    ASSERT_TRUE(waitFor([&] {
        _ADC_INFO_EXT now{};
        return getData(0, 0, &now) == 0 && (now.ModaADC >> 8) != 0;
    }));
    const std::size_t before = d.commandsSent();
    for (const char* op :
         {"ConfigSynhrQuartz", "GetSynhrTimeQuartz", "ConfigUART", "ReadUART", "WriteUART", "SwitchUART",
          "ReadFromUART", "SetRegistratorMode", "ResetAM", "ReadUT", "AsynchrGate"}) {
        SCOPED_TRACE(op);
        _ADC_INFO_EXT r = d.record(10);
        // Mode 1 with sub 1 would make ConfigSynhrQuartz and ConfigUART send a command, so their
        // refusal here comes from the hold and not from their arguments.
        put<uint16_t>(r, 904, 1);
        put<uint16_t>(r, 906, 1);
        EXPECT_EQ(d.call(op, r), kRefused);
    }
    EXPECT_EQ(d.commandsSent(), before);
    // The holder lets go; the commands go out again.
    held.ModaADC &= 0xFF;
    ASSERT_EQ(putData(0, 0, &held), 0);
    // The release must be visible before ResetAM is called, or that call could still be refused.
    ASSERT_TRUE(waitFor([&] {
        _ADC_INFO_EXT now{};
        return getData(0, 0, &now) == 0 && (now.ModaADC >> 8) == 0;
    }));
    _ADC_INFO_EXT r = d.record(0);
    EXPECT_EQ(d.call("ResetAM", r), 0);
    // Exactly one more command than before the hold: none of the refused calls was kept back and
    // sent later.
    EXPECT_TRUE(waitFor([&] { return d.commandsSent() == before + 1; }));
}

} // namespace
