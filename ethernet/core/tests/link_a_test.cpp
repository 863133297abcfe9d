// The TCP device link of family A in one process against netdev-sim
// children: the firmware update chunk by chunk (a 1000-byte image given in
// place of the pack's) and its abort on a differing read-back, and the
// device-error report of a configuration reply reaching the subscriber.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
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
    return *knet::familyTraits('A');
}

std::vector<uint8_t> thousandBytes() {
    std::vector<uint8_t> v(1000);
    // The factor 37 is odd, so the bytes repeat only after 256, and 264-byte chunks start at
    // different values: the first with 11, the second with 51. A swapped or repeated chunk
    // therefore shows in the comparison.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

// Outdated devices (build date 221110) get the 1000-byte image.
const uint8_t* lookup(const uint8_t* description, uint32_t* size) {
    // Static storage keeps the returned pointer valid after the call. When the build date does not
    // match, the function returns null and leaves *size untouched.
    static const std::vector<uint8_t> image = thousandBytes();
    if (std::string(reinterpret_cast<const char*>(description) + 236, 31).find("221110") == std::string::npos)
        return nullptr;
    *size = static_cast<uint32_t>(image.size());
    return image.data();
}

// Guards hostLines, which sink fills while the test thread may be reading it for a transcript.
std::mutex hostLinesLock;
std::vector<std::string> hostLines;
void sink(const char* line) {
    std::lock_guard g(hostLinesLock);
    hostLines.emplace_back(line);
}
std::string transcriptOf(Sim& sim) {
    std::lock_guard g(hostLinesLock);
    return linktest::transcript(hostLines, &sim);
}

int32_t openAt(uint16_t port) {
    knet::testing::setDebugSink(sink);
    static const char kAddress[] = "127.0.0.1";
    knet::ExportArgs a;
    // Generous time-outs: a firmware update makes nine round trips inside the
    // open, which on a loaded machine outlasted 3 s.
    a.a[0] = 20000;
    a.a[1] = 10000;
    // The address travels as an integer inside the arguments, so its storage is static and
    // outlives this call.
    a.a[2] = reinterpret_cast<uintptr_t>(kAddress);
    a.a[3] = port;
    return knet::DispatchExport(family(), 0, knet::Op::Open, a);
}

int32_t slotState() {
    return knet::globals().client.slots[0].state.load();
}

// Keeps the text after "cmd " in order of arrival, so that a test can compare the whole sequence
// and not just counts.
std::vector<std::string> commands(Sim& sim) {
    std::vector<std::string> out;
    for (const std::string& l : sim.lines())
        if (l.rfind("cmd ", 0) == 0) out.push_back(l.substr(4));
    return out;
}

// Atomic, so the callback may store it on another thread while waitFor polls it.
std::atomic<uint32_t> errorWord{0};
void onEvent(uint32_t, uint32_t bit, const void* data, uint32_t length, uintptr_t) {
    if (bit == knet::event::kDeviceError && length == 4) errorWord = *static_cast<const uint32_t*>(data);
}

} // namespace

TEST(FamilyALink, AThousandByteImageGoesInFourChunksAndTheNextOpenFindsItNew) {
    knet::firmwareLookup = lookup;
    const uint16_t port = freePort();
    const std::string kept = ::testing::TempDir() + "knet-kept-" + std::to_string(getpid()) + ".bin";
    Sim sim('A', port, {"--fw", "Kyt NQJ v7.a0.00ff.221110", "--image-out", kept});
    EXPECT_EQ(openAt(port), knet::status::kRefused) << "the open that updated the firmware";
    EXPECT_TRUE(waitFor([] { return slotState() == knet::link::kClosed; }));
    // An ASSERT, because the full sequence can be compared only once its last command, 519, has
    // been seen.
    ASSERT_TRUE(waitFor([&] { return sim.count("cmd 519") == 1; })) << transcriptOf(sim);
    // Each chunk is a 514 followed by a 515. 1000 bytes make 3 × 264 + 208, hence four pairs, then
    // a single 516 and the closing 519.
    const std::vector<std::string> expected = {"0 0 0",   "514 0 4", "515 0 2", "514 0 4",
                                               "515 0 2", "514 0 4", "515 0 2", "514 0 4",
                                               "515 0 2", "516 0 4", "519 0 0"};
    EXPECT_EQ(commands(sim), expected);
    std::ifstream in(kept, std::ios::binary);
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, thousandBytes()) << "264, 264, 264 and 208 bytes, completed with N = 1000";
    std::remove(kept.c_str());
    EXPECT_EQ(openAt(port), 0) << "the device now names a newer build";
    // Still the four from the first open: the second open sent no chunk.
    EXPECT_EQ(sim.syncedCount("cmd 514"), 4u);
}

TEST(FamilyALink, ADifferingLastByteAbortsTheUpdate) {
    knet::firmwareLookup = lookup;
    const uint16_t port = freePort();
    Sim sim('A', port, {"--fw", "Kyt NQJ v7.a0.00ff.221110"});
    // Both numbers count from zero: byte 207 of chunk 3 is image byte 3 × 264 + 207 = 999, the
    // last one.
    sim.send("readback-differs 3 207");
    EXPECT_EQ(openAt(port), knet::status::kRefused);
    EXPECT_TRUE(waitFor([] { return slotState() == knet::link::kClosed; }));
    // All four read-backs take place, as the difference lies in the last; the 516 that would
    // follow them must be absent.
    EXPECT_EQ(sim.syncedCount("cmd 515"), 4u);
    EXPECT_EQ(sim.syncedCount("cmd 516"), 0u) << "nothing is completed after a differing read-back";
    if (::testing::Test::HasFailure()) ADD_FAILURE() << transcriptOf(sim);
}

TEST(FamilyALink, ErrorBitsOfTheConfigurationReplyAreReported) {
    // Subscribed before the open, because the report is raised by a configuration reply during it.
    ASSERT_EQ(knet::ExportSubscribe(family(), knet::event::kDeviceError, onEvent, 0), 0);
    const uint16_t port = freePort();
    Sim sim('A', port);
    sim.send("errors 2");
    EXPECT_EQ(openAt(port), 0);
    EXPECT_TRUE(waitFor([] { return errorWord.load() == 2; })) << "message 10 with the bits";
    // Replaces the subscription with one that has no event bits and no callback, so onEvent does
    // not serve later tests.
    knet::ExportSubscribe(family(), 0, nullptr, 0);
}
