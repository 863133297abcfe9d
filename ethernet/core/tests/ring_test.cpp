// The sample rings of an open device link, for the family this binary is
// built for (KNET_TEST_FAMILY): ADC deliveries handed to the ring's handler
// on the loop thread with chosen block numbers (start alignment, gaps with and
// without zero fill, repeats, jumps, the wrap, a changed configuration), the
// status bits of 32-bit samples, a word rate of 0, the drain of a stop, the
// DAC feeder's refills; and the stream of a netdev-sim child read back from
// the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim_child.h"
#include "tcp_link.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"

namespace knet = varnik::knet;
namespace msg = varnik::knet::msg;
namespace quorin = varnik::quorin;
using namespace std::chrono_literals;
using linktest::freePort;
using linktest::Sim;
using linktest::waitFor;
using varnik::os::loadLE;
using varnik::os::storeLE;

namespace {

constexpr char kLetter = KNET_TEST_FAMILY;

const knet::FamilyTraits& family() {
    return *knet::familyTraits(kLetter);
}
// The ring length in 16-bit words, used as the modulus for positions throughout these tests. It
// depends on the family, so expected positions near the end are computed from it.
uint32_t ringSize() {
    return family().constants.adcRingSize;
}

// Guards both lines and messages, which the host's callbacks fill while the test thread reads
// them.
std::mutex lock_;
std::vector<std::string> lines;
std::vector<std::vector<uint8_t>> messages; // every message the host sent to its own client

void sink(const char* line) {
    std::lock_guard g(lock_);
    lines.emplace_back(line);
}
// Keeps a copy of the message, as the pointer is used only during the call. Messages to other
// connections are left out, so counts are per event and not per receiver.
void tap(uint32_t to, const uint8_t* m, uint32_t size) {
    if (to != knet::kOwnConnection) return;
    std::lock_guard g(lock_);
    messages.emplace_back(m, m + size);
}
// Returns a count, not a flag, because several tests require that a line appears exactly once.
std::size_t logged(const std::string& text) {
    std::lock_guard g(lock_);
    return std::size_t(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}
std::vector<std::vector<uint8_t>> sentOfType(uint8_t type) {
    std::lock_guard g(lock_);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : messages)
        if (knet::messageType(m.data()) == type) out.push_back(m);
    return out;
}
// Called around the open in SetUp, so a test's counts start after the messages and lines of the
// open itself.
void forget() {
    std::lock_guard g(lock_);
    lines.clear();
    messages.clear();
}

template <typename F> void onContext(F f) {
    knet::testing::runOnLoop([&] { f(*knet::linkContextOf(knet::globals().host.contexts[0])); });
}

// The word j of block n: a counter that tells blocks and words apart.
uint16_t wordOf(uint64_t n, uint32_t j) {
    // The top bit is set in each word, so none can be mistaken for zero fill or for the 0x1111
    // marks. Block 100 starts with 700 | 0x8000 = 0x82BC and block 101 with 0x82C3.
    return static_cast<uint16_t>(0x8000 | ((n * 7 + j) & 0x7FFF));
}

// One delivery: each block numbered as given, filled with wordOf.
std::vector<uint8_t> delivery(const std::vector<uint64_t>& numbers, uint32_t words) {
    std::vector<uint8_t> d(numbers.size() * knet::kBlockSize);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        uint8_t* b = d.data() + i * knet::kBlockSize;
        for (uint32_t j = 0; j < words; ++j)
            storeLE<uint16_t>(b + 2 * j, wordOf(numbers[i], j));
        // The block's number sits at byte 1016, behind the samples: 504 words end at byte 1008.
        // Bytes that are not written stay zero.
        storeLE<uint64_t>(b + 1016, numbers[i]);
    }
    return d;
}

// The ADC running as a start leaves it, with the expected block number, the
// write position and the published FlagWord chosen.
void arm(knet::LinkContext& c, uint32_t words, uint64_t expected, uint32_t position, uint64_t published,
         uint16_t wordsPerSample = 1) {
    _ADC_INFO_EXT& r = knet::record(c);
    r.Start = 1;
    r.SizePacketADC = static_cast<uint16_t>(words);
    r.WordsADC = wordsPerSample;
    auto& s = c.stream;
    // The stream compares these captured values with the record on each delivery and drops the
    // data when they differ, so they have to be taken from the record just set.
    s.capturedChannel = r.Channel;
    s.capturedPacket = r.SizePacketADC;
    s.adcRate = 1'000'000;
    s.adcSamples = s.adcMillis = 0;
    s.adcWraps = 0;
    // The stream's own position and the one in the record start out equal; a test for an
    // unpublished delivery checks that the latter stays.
    s.adcPosition = position;
    r.PointerADC = position;
    s.expectedBlock = expected;
    // One past the last valid index, so neither equals a position in the ring.
    s.ppsPosition = s.criticalPosition = ringSize();
    s.mismatches = 0;
    r.FlagMismatches = 0;
    quorin::setFlagWord64(&r, published);
    // Cleared here, so a test that needs feature bits must set them after calling arm.
    c.description.featureBits = 0;
}

void deliver(knet::LinkContext& c, std::vector<uint8_t>& d) {
    // The handler takes a number of blocks, so the buffer must be a whole number of them. Channel
    // 1 carries the ADC stream.
    knet::AdcBlocksReceived(c.channels[1], d.data(), uint32_t(d.size() / knet::kBlockSize));
}

const uint16_t* ring(knet::LinkContext& c) {
    return static_cast<const uint16_t*>(c.adcMapping.view);
}

// True when the ring holds block n's words from position at (wrapping).
bool holds(knet::LinkContext& c, uint32_t at, uint64_t n, uint32_t words) {
    // The sum is made in 64 bits before the modulus, so a position near the top of the 32-bit
    // range does not overflow.
    for (uint32_t j = 0; j < words; ++j)
        if (ring(c)[(uint64_t(at) + j) % ringSize()] != wordOf(n, j)) return false;
    return true;
}
bool zeros(knet::LinkContext& c, uint32_t at, uint32_t count) {
    for (uint32_t j = 0; j < count; ++j)
        if (ring(c)[(uint64_t(at) + j) % ringSize()] != 0) return false;
    return true;
}

class Rings : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines and messages are globals shared by all tests in the process, so leftovers of the
        // previous one go first.
        forget();
        knet::testing::setDebugSink(sink);
        knet::testing::setReplyTap(tap);
        port_ = freePort();
        ASSERT_NE(port_, 0);
        sim_ = std::make_unique<Sim>(kLetter, port_);
        static const char kAddress[] = "127.0.0.1";
        knet::ExportArgs a;
        a.a[0] = 3000;
        a.a[1] = 2100;
        a.a[2] = reinterpret_cast<uintptr_t>(kAddress);
        a.a[3] = port_;
        const int32_t opened = knet::DispatchExport(family(), 0, knet::Op::Open, a);
        // The collected lines are printed before the ASSERT below ends the setup. The host's lines
        // carry their own line break, the child's do not.
        if (opened != 0) {
            std::lock_guard g(lock_);
            for (const std::string& l : lines)
                std::fprintf(stderr, "host: %s", l.c_str());
            for (const std::string& l : sim_->lines())
                std::fprintf(stderr, "sim: %s\n", l.c_str());
        }
        ASSERT_EQ(opened, 0);
        onContext([](knet::LinkContext& c) {
            // Inside the lambda a failed ASSERT returns from the lambda, so the memset is not
            // reached with a null view.
            ASSERT_NE(c.adcMapping.view, nullptr);
            ASSERT_NE(c.dacMapping.view, nullptr);
            // Samples counts 16-bit words, hence the factor 2. With the ring zeroed, words that a
            // dropped delivery must not touch can be checked for zero.
            std::memset(c.adcMapping.view, 0, std::size_t(c.adcMapping.samples) * 2);
        });
        forget();
    }
    void TearDown() override {
        onContext([](knet::LinkContext& c) {
            // Tests set these flags by hand without a start command, so they are taken back before
            // the close. The sink and the tap are removed only after it and still receive what it
            // sends.
            knet::record(c).Start = 0;
            knet::record(c).StartDAC = 0;
        });
        knet::ExportArgs a;
        knet::DispatchExport(family(), 0, knet::Op::Close, a);
        knet::testing::setReplyTap(nullptr);
        knet::testing::setDebugSink(nullptr);
    }
    uint16_t port_ = 0;
    std::unique_ptr<Sim> sim_;
};

// ---- block tracking ----

struct TrackCase {
    const char* name;
    char only; // the family the case is for, 0 = every family
    uint32_t words;
    uint64_t expected;  // E before the delivery
    uint32_t position;  // write position before it
    uint64_t published; // FlagWord before it (0: nothing published since the start)
    uint32_t features;  // description feature bits
    std::vector<uint64_t> numbers;
    // After the delivery: where each block's words are ((number, position)
    // pairs), the position, E, mismatch lines, whether anything was published.
    std::vector<std::pair<uint64_t, uint32_t>> placed;
    uint32_t pointer;
    // Checked against the expected block number in every case, but against the record's FlagWord
    // only when the delivery publishes.
    uint64_t flagWord;
    std::size_t mismatchLines;
    bool publishes;
    // Has a default, so cases that stay clear of the ring's end leave it out.
    uint32_t wrapsAdded = 0;
};

// The words of one full block: 504 words are 1008 bytes.
constexpr uint32_t S = 504;
// 5040. Being nonzero, it tells a block placed at the current position from one placed at the
// ring's start.
constexpr uint32_t P = 10 * S; // a position away from the start

std::vector<TrackCase> trackCases() {
    // 160 words before the end: a block of 504 puts 160 there and the other 344 at the start,
    // hence the pointer of 344 and one added wrap.
    const uint32_t end = ringSize() - 160;
    // Block 150 where 100 is expected leaves 50 missing. With feature value 2 they become 50 × 504
    // = 25,200 zero words ahead of the block; without it the block follows directly. A jump of
    // 201, from 100 to 301, drops the whole delivery but still moves the expected number to 301.
    return {
        {"startOfBaseZeroAligns", 'A', S, 0, 0, 0, 0, {3, 4}, {{3, 0}, {4, 4 * S}}, 5 * S, 5, 0, true},
        {"firstBlockZeroOfBaseOneIsOverwritten", 'B', S, 1, 0, 0, 0, {0, 1}, {{1, 0}}, S, 2, 0, true},
        {"inOrder", 0, S, 100, P, 100, 0, {100, 101}, {{100, P}, {101, P + S}}, P + 2 * S, 102, 0, true},
        {"gapFilledWithZeros", 0, S, 100, P, 100, 2, {150}, {{150, P + 50 * S}}, P + 51 * S, 151, 1, true},
        {"gapSkipped", 0, S, 100, P, 100, 0, {150}, {{150, P}}, P + S, 151, 1, true},
        {"jumpBeyond200DropsTheDelivery", 0, S, 100, P, 100, 2, {301, 302}, {}, P, 301, 1, false},
        {"repeatFollowed", 0, S, 95, P, 95, 0, {90}, {{90, P}}, P + S, 91, 0, true},
        {"blockZeroRestartsThePosition", 0, S, 95, P, 95, 0, {0}, {{0, 0}}, S, 1, 0, true},
        {"earlyBlocksUnchecked", 0, S, 10, P, 10, 2, {40}, {{40, P}}, P + S, 11, 0, true},
        {"wrapSplitsTheCopy", 0, S, 100, end, 100, 0, {100}, {{100, end}}, 344, 101, 0, true, 1},
    };
}

// The parameter is an index into trackCases(), whose table is built anew on each call because it
// depends on the ring size.
class Track : public Rings, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Track, Delivery) {
    // A copy, since trackCases() returns a temporary and a reference to its element would dangle
    // after this line.
    const TrackCase k = trackCases()[GetParam()];
    if (k.only && k.only != kLetter) GTEST_SKIP() << "family " << k.only << " only";
    onContext([&](knet::LinkContext& c) {
        arm(c, k.words, k.expected, k.position, k.published);
        // Set after arm, which clears the feature bits.
        c.description.featureBits = k.features;
        // Marks where zeros must come so that they show.
        for (uint32_t j = 0; j < 50 * S; ++j)
            const_cast<uint16_t*>(ring(c))[(k.position + j) % ringSize()] = 0x1111;
        auto d = delivery(k.numbers, k.words);
        const uint32_t wraps = c.stream.adcWraps;
        deliver(c, d);
        for (const auto& [n, at] : k.placed)
            EXPECT_TRUE(holds(c, at, n, k.words)) << "block " << n << " at " << at;
        // Zeros are due only when a gap was reported and the delivery kept. The jump beyond 200
        // has the same feature bit but publishes nothing, and the early block reports no mismatch.
        if ((k.features & 2) && k.publishes && k.mismatchLines) {
            EXPECT_TRUE(zeros(c, k.position, 50 * S)) << "the zero fill";
        }
        // Checked whether or not anything was published: a dropped delivery moves the expected
        // number too, here to 301 with the record's FlagWord left at 100.
        EXPECT_EQ(c.stream.expectedBlock, k.flagWord);
        EXPECT_EQ(c.stream.adcWraps - wraps, k.wrapsAdded);
        const _ADC_INFO_EXT& r = knet::record(c);
        if (k.publishes) {
            EXPECT_EQ(r.PointerADC, k.pointer);
            EXPECT_EQ(quorin::flagWord64(&r), k.flagWord);
            // The distance from the old to the new position, counted forward round the ring. In
            // the wrap case it is 344 + 160 = 504, one block.
            EXPECT_EQ(r.SamplesADC, (uint64_t(k.pointer) + ringSize() - k.position) % ringSize());
        } else {
            EXPECT_EQ(r.PointerADC, k.position);
            EXPECT_EQ(quorin::flagWord64(&r), k.published);
        }
        EXPECT_EQ(r.FlagMismatches, k.mismatchLines);
    });
    EXPECT_EQ(logged("##### flag mismatch"), k.mismatchLines);
    const auto progress = sentOfType(msg::kAdcProgress);
    // One progress message per delivery, however many blocks it holds, and none for a dropped one.
    ASSERT_EQ(progress.size(), k.publishes ? 1u : 0u);
    if (k.publishes) {
        ASSERT_EQ(progress[0].size(), 48u);
        // The write position is the 32-bit word at offset 32 of the 48-byte message.
        EXPECT_EQ(loadLE<uint32_t>(progress[0].data() + 32), k.pointer);
    }
}

INSTANTIATE_TEST_SUITE_P(Rings, Track, ::testing::Range<std::size_t>(0, trackCases().size()),
                         [](const auto& info) { return std::string(trackCases()[info.param].name); });

TEST_F(Rings, AMismatchLineNamesTheBlockAndTheExpectedNumber) {
    onContext([](knet::LinkContext& c) {
        arm(c, S, 0x64, P, 0x64);
        // 0x96 is 150 and 0x64 is 100, so the gap of 50 stays inside the limit. The line gives the
        // received number first, then the expected one, in hexadecimal.
        auto d = delivery({0x96}, S);
        deliver(c, d);
    });
    EXPECT_EQ(logged("##### flag mismatch 0x96 > 0x64\n"), 1u);
}

TEST_F(Rings, AChangedConfigurationDropsDeliveriesUntilARestart) {
    onContext([](knet::LinkContext& c) {
        arm(c, S, 100, P, 100);
        // Now differs from the channel that arm captured for the stream.
        knet::record(c).Channel ^= 1; // as a put info while streaming
        auto d = delivery({100}, S);
        deliver(c, d);
        EXPECT_TRUE(zeros(c, P, S));
        EXPECT_TRUE(c.recordChanged);
        // The dropped block does not advance the count: 100 is still the number expected next.
        EXPECT_EQ(c.stream.expectedBlock, 100u);
        // The same XOR restores the channel, so the second delivery is dropped for its packet size
        // alone: 480 against the captured 504.
        knet::record(c).Channel ^= 1;
        c.recordChanged = false;
        knet::record(c).SizePacketADC = 480;
        deliver(c, d);
        EXPECT_TRUE(zeros(c, P, S));
        EXPECT_TRUE(c.recordChanged);
    });
    EXPECT_TRUE(sentOfType(msg::kAdcProgress).empty());
}

TEST_F(Rings, AWordRateOfZeroLeavesMillisecondsAtZero) {
    onContext([](knet::LinkContext& c) {
        arm(c, S, 100, P, 100);
        // The rate is the divisor when words are turned into time, so zero needs a case of its
        // own. The words are still counted: two blocks make 1008.
        c.stream.adcRate = 0;
        auto d = delivery({100, 101}, S);
        deliver(c, d);
        EXPECT_EQ(knet::record(c).MillisADC, 0u);
        EXPECT_EQ(knet::record(c).SamplesADC, 2u * S);
    });
}

TEST_F(Rings, MillisecondsFollowTheWordRate) {
    onContext([](knet::LinkContext& c) {
        arm(c, S, 100, P, 100);
        c.stream.adcRate = 1008; // two blocks a second
        auto d = delivery({100, 101, 102, 103}, S);
        // Four blocks are 4 × 504 = 2016 words, at 1008 a second 2 s.
        deliver(c, d);
        EXPECT_EQ(knet::record(c).MillisADC, 2000u);
    });
}

TEST_F(Rings, ArrivalGapsAreLoggedWithFeatureBitFive) {
    onContext([](knet::LinkContext& c) {
        arm(c, S, 100, P, 100);
        c.description.featureBits = 32;
        // perfCounter counts nanoseconds here, so 250'000'000 is the quarter second. It replaces
        // the time left by an earlier arrival.
        c.lastAdcArrival = varnik::os::perfCounter() - 250'000'000; // a quarter of a second ago
        auto d = delivery({100}, S);
        deliver(c, d);
        d = delivery({101}, S); // at once: no gap
        deliver(c, d);
    });
    // The search text stops at the bracket, because the measured time after it varies from run to
    // run.
    EXPECT_EQ(logged("#adc_delta pos " + std::to_string(P) + " -> " + std::to_string(P + S) + " ("), 1u);
    EXPECT_EQ(logged("#adc_delta"), 1u);
}

// ---- status bits of 32-bit samples ----

// A block of 32-bit samples whose PPS bit is set from sample `from` on (none
// when from >= the block's samples).
std::vector<uint8_t> pulseBlock(uint64_t n, uint32_t from, uint32_t bits = 0x40) {
    std::vector<uint8_t> b(knet::kBlockSize);
    // 252 samples of four bytes each. The counter lies above the low byte, which carries the
    // status bits: sample 5 with 0x40 reads 0x540.
    for (uint32_t v = 0; v < S / 2; ++v)
        storeLE<uint32_t>(b.data() + 4 * v, (uint32_t(v) << 8) | (v >= from ? bits : 0));
    storeLE<uint64_t>(b.data() + 1016, n);
    return b;
}

TEST_F(Rings, PulsesAreReportedOnTheirRisingEdgesOnly) {
    if (!family().constants.statusBitsInSamples) GTEST_SKIP() << "no status bits in this family's samples";
    onContext([](knet::LinkContext& c) {
        // Two words per sample, so sample positions in the expectations are doubled to get word
        // positions.
        arm(c, S, 100, P, 100, 2);
        // Rising in word 10 (sample 5), high through the next block, low, rising again.
        for (auto [n, from] : {std::pair<uint64_t, uint32_t>{100, 5}, {101, 0}, {102, S}, {103, 5}}) {
            // A start at S = 504 lies beyond the last sample, 251, so that block has no pulse bit
            // at all. It supplies the low level needed before the second rising edge.
            auto b = pulseBlock(n, from);
            deliver(c, b);
        }
    });
    // The line is logged for the first pulse only, although two pulses are reported as events.
    EXPECT_EQ(logged("First PPS"), 1u);
    EXPECT_EQ(logged(std::string("First PPS 0x00000540 pos ") + std::to_string(P + 10) + "/10 ulc=10\n"), 1u);
    const auto pulses = sentOfType(msg::kEvent8);
    // Block 101 begins high after block 100 ended high, so the previous level must be carried
    // across deliveries for two events and not three to come out.
    ASSERT_EQ(pulses.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(pulses[i].size(), 32u);
        // The first pulse is at 5040 + 10 = 5050, the second three blocks further, at 5040 + 1512
        // + 10 = 6562.
        EXPECT_EQ(loadLE<uint32_t>(pulses[i].data() + 24), P + (i == 0 ? 0 : 3 * S) + 10);
        EXPECT_EQ(loadLE<uint32_t>(pulses[i].data() + 28), 10u);
    }
    EXPECT_TRUE(sentOfType(msg::kEvent9).empty());
}

TEST_F(Rings, ACriticalErrorIsReportedWithItsTimeAndASecondOneAfterItCleared) {
    if (!family().constants.statusBitsInSamples) GTEST_SKIP() << "no status bits in this family's samples";
    int64_t before = 0, after = 0;
    onContext([&](knet::LinkContext& c) {
        arm(c, S, 100, P, 100, 2);
        c.stream.adcRate = 0; // the arrival time is the error's time
        before = varnik::os::perfCounter();
        // The error bit rises at sample 7 of block 100, is clear throughout block 101 and rises
        // again at the first sample of block 102.
        for (auto [n, from] : {std::pair<uint64_t, uint32_t>{100, 7}, {101, S}, {102, 0}}) {
            auto b = pulseBlock(n, from, 0x20);
            deliver(c, b);
        }
        after = varnik::os::perfCounter();
    });
    // Sample 7 with the bit 0x20 reads 0x720. Just one line is logged, while both errors are sent
    // as events.
    EXPECT_EQ(logged("CRITICAL_ERROR 0x00000720 (perf "), 1u);
    const auto errors = sentOfType(msg::kEvent9);
    ASSERT_EQ(errors.size(), 2u);
    const int64_t t = loadLE<int64_t>(errors[0].data() + 16);
    // The exact arrival time is unknown to the test, so the reported one is bounded by clock
    // readings taken on either side of the deliveries.
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    // Sample 7 is word 14; the second error is at word 0 of the third block, two blocks further
    // on.
    EXPECT_EQ(loadLE<uint32_t>(errors[0].data() + 24), P + 14);
    EXPECT_EQ(loadLE<uint32_t>(errors[1].data() + 24), P + 2 * S);
    EXPECT_TRUE(sentOfType(msg::kEvent8).empty());
}

TEST_F(Rings, FeatureBitFourClearsTheLowBytesInsteadOfReadingThem) {
    if (!family().constants.statusBitsInSamples) GTEST_SKIP() << "no status bits in this family's samples";
    onContext([](knet::LinkContext& c) {
        arm(c, S, 100, P, 100, 2);
        c.description.featureBits = 16;
        // Both status bits are set in each sample, so any reading of the low bytes would produce
        // events of both kinds.
        auto b = pulseBlock(100, 0, 0x60);
        deliver(c, b);
        for (uint32_t v = 0; v < S / 2; ++v) {
            // The word at P + 2 * v is the lower half of sample v: status byte below, low byte of
            // the counter above. With v at most 251 the whole counter fits in that byte.
            EXPECT_EQ(ring(c)[P + 2 * v] & 0xFF, 0) << v;
            EXPECT_EQ(ring(c)[P + 2 * v] >> 8, v & 0xFF) << v;
        }
    });
    EXPECT_TRUE(sentOfType(msg::kEvent8).empty());
    EXPECT_TRUE(sentOfType(msg::kEvent9).empty());
}

TEST_F(Rings, PulseTimesCountBackFromTheArrivalOverTheWordsAfterThem) {
    if (!family().constants.statusBitsInSamples) GTEST_SKIP() << "no status bits in this family's samples";
    int64_t before = 0, after = 0;
    onContext([&](knet::LinkContext& c) {
        arm(c, S, 100, P, 100, 2);
        c.stream.adcRate = 1000; // a word per millisecond
        std::vector<uint8_t> d = pulseBlock(100, 5);
        const auto second = pulseBlock(101, S);
        // Both blocks go in one delivery and share one arrival time, so the second block's words
        // count towards the distance of the pulse in the first.
        d.insert(d.end(), second.begin(), second.end());
        before = varnik::os::perfCounter();
        deliver(c, d);
        after = varnik::os::perfCounter();
    });
    const auto pulses = sentOfType(msg::kEvent8);
    ASSERT_EQ(pulses.size(), 1u);
    // 2 × 504 − 10 words after the pulse, at 1 ms each.
    const int64_t back = int64_t(2 * S - 10) * 1'000'000;
    const int64_t t = loadLE<int64_t>(pulses[0].data() + 16);
    // 1008 - 10 = 998 words follow the pulse, so its time lies 998 ms before an arrival that is
    // itself only known to be between the two readings.
    EXPECT_GE(t, before - back);
    EXPECT_LE(t, after - back);
}

// ---- the stop's drain and the DAC feeder ----

TEST_F(Rings, TheDevicesAllZeroBlockEndsTheDrainWait) {
    onContext([](knet::LinkContext& c) {
        // The ADC is marked as stopped while the operation is put into the drain state by hand, as
        // if a stop were waiting for the device's last blocks.
        knet::record(c).Start = 0;
        c.stopKind = knet::stop::kAdc;
        c.operation = knet::op::kDrain;
        // Long enough that the zero block, and not the expiry of the timer, ends the wait seen
        // below.
        knet::StartTimer(c, c.operationTimer, knet::OperationTimerExpired, 600'000);
        auto d = delivery({7}, S);
        deliver(c, d);
        EXPECT_EQ(c.operation, knet::op::kDrain) << "a block with samples is no end";
        // Zero in all its bytes, the block number included, which sets it apart from a block that
        // has samples.
        std::vector<uint8_t> zero(knet::kBlockSize);
        deliver(c, zero);
    });
    // Starts as kDrain, so the condition can hold only after the operation has really been read on
    // the loop thread.
    uint32_t operation = knet::op::kDrain;
    EXPECT_TRUE(waitFor([&] {
        onContext([&](knet::LinkContext& c) { operation = c.operation; });
        return operation != knet::op::kDrain;
    })) << "the wait did not end";
}

struct FeedCase {
    const char* name;
    uint32_t features;
    uint16_t blocks;
    uint32_t writesPerRefill; // writes until the staged blocks are used up
};
// Both cases stage eight blocks. Feature bit 0 decides whether they go out in one write or one at
// a time.
const FeedCase kFeed[] = {
    {"blockByBlock", 0, 8, 8},
    {"burst", 1, 8, 1},
};

class Feed : public Rings, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(Feed, RefillsFromTheRingAtItsReadPosition) {
    const FeedCase k = GetParam();
    onContext([&](knet::LinkContext& c) {
        _ADC_INFO_EXT& r = knet::record(c);
        auto* dac = static_cast<uint16_t*>(c.dacMapping.view);
        // A counter from 1 over 16 blocks of 512 words, twice what one refill takes, so a refill
        // from the wrong position shows in the values.
        for (uint32_t j = 0; j < 16 * 512; ++j)
            dac[j] = static_cast<uint16_t>(j + 1);
        c.description.featureBits = k.features;
        // In burst mode a single write covers all staged blocks, so the channel sends straight
        // from the staging area.
        if (k.features & 1) c.channels[2].sendBlock = c.dacStaging.get();
        r.StartDAC = 1;
        r.SizePacketDAC = 512;
        r.QuantityPacketsDAC = k.blocks;
        // An index equal to the count means no staged block is left, so the next call of the
        // feeder has to refill.
        c.stream.dacBlockIndex = c.stream.dacBlockCount = 0;
        c.stream.dacPosition = 0;
        r.PointerDAC = 0;
        c.stream.dacRate = 512'000;
        const uint32_t before = c.channels[2].writesIssued;
        knet::DacFeeder(c.channels[2]);
        // One write in both modes; they differ in how many blocks it covers, which the index below
        // tells.
        EXPECT_EQ(c.channels[2].writesIssued, before + 1);
        EXPECT_EQ(r.PointerDAC, uint32_t(k.blocks) * 512) << "one refill of every staged block";
        EXPECT_EQ(r.SamplesDAC, uint64_t(k.blocks) * 512);
        // 8 × 512 = 4096 words at 512,000 a second make 8 ms.
        EXPECT_EQ(r.MillisDAC, uint64_t(k.blocks) * 512 * 1000 / 512'000);
        // The burst has used up all eight blocks with its write, the other mode only the first.
        EXPECT_EQ(c.stream.dacBlockIndex, k.writesPerRefill == 1 ? k.blocks : 1u);
        const uint8_t* staged = c.dacStaging.get();
        // Staged blocks lie kBlockSize apart and each starts with the ring word at b × 512: block
        // 3 with 1537.
        for (uint32_t b = 0; b < k.blocks; ++b)
            EXPECT_EQ(loadLE<uint16_t>(staged + b * knet::kBlockSize), b * 512 + 1) << "staged block " << b;
        r.StartDAC = 0; // the write's completion sends nothing more
    });
    const auto progress = sentOfType(msg::kDacProgress);
    // At least one, because only the first message is of interest here; its position is 4096 after
    // the refill of eight blocks.
    ASSERT_GE(progress.size(), 1u);
    EXPECT_EQ(progress[0].size(), 36u);
    EXPECT_EQ(loadLE<uint32_t>(progress[0].data() + 32), uint32_t(k.blocks) * 512);
}

TEST_F(Rings, ALateRefillIsLogged) {
    onContext([](knet::LinkContext& c) {
        _ADC_INFO_EXT& r = knet::record(c);
        r.StartDAC = 1;
        r.SizePacketDAC = 512;
        r.QuantityPacketsDAC = 2;
        c.description.featureBits = 0;
        // Nothing is left to send, so the call has to refill, and the time since the last delivery
        // is judged at a refill.
        c.stream.dacBlockIndex = c.stream.dacBlockCount = 0;
        c.stream.dacBlocks = 2; // staged before
        // 700 ms in the past, standing for a device that has gone without new blocks for that
        // long.
        c.stream.lastDacDelivery = varnik::os::perfCounter() - 700'000'000;
        knet::DacFeeder(c.channels[2]);
        r.StartDAC = 0;
    });
    // The search leaves out the measured delay that follows, as it depends on the machine.
    EXPECT_EQ(logged("DAC delayed by "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rings, Feed, ::testing::ValuesIn(kFeed),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
