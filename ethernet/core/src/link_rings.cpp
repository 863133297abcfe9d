// The sample rings of an open device link: ADC blocks from the ADC connection
// go into the named ADC ring with their block numbers tracked (gaps filled
// with zeros or skipped, repeats followed, large jumps resynchronised), the
// pulse-per-second and critical-error bits of 32-bit samples are reported,
// and the positions are published to every process (record and message 12);
// the DAC ring is cut into blocks and streamed on the DAC connection, one
// write in flight, refilled when the staged blocks are used up (message 13).
// Everything runs on the host's loop thread; the rings' readers and writers
// in other processes only rely on the published positions.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tcp_link.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"

namespace varnik::knet {

using os::loadLE;
using os::storeLE;

namespace {

constexpr uint32_t kPacketCount = 64;   // W: the blocks one delivery may carry
constexpr uint32_t kMaxAdcPacket = 504; // the block number sits at byte 1016
constexpr uint32_t kMaxDacPacket = 512; // words of a DAC block
constexpr uint32_t kBlockNumberAt = 1016;
constexpr uint64_t kLargestJump = 200;
constexpr uint32_t kPpsBit = 0x40;
constexpr uint32_t kCriticalBit = 0x20;

// Feature bits of the description state as the rings read them.
constexpr uint32_t kDacBurst = 1u << 0;
constexpr uint32_t kZeroFill = 1u << 1;
constexpr uint32_t kClearLowByte = 1u << 4;
constexpr uint32_t kLogArrivalGaps = 1u << 5;

// How long the stream waits for a registered reader that is a ring behind.
constexpr int64_t kReaderWaitNs = 500'000'000;
// The longest a sleeping follower is left unwoken while words come.
constexpr int64_t kWakeEveryNs = 2'000'000;

int64_t frequency() {
    return os::perfFrequency();
}

bool featureSet(const LinkContext& c, uint32_t bit) {
    return (c.description.featureBits & bit) != 0;
}

uint64_t millisOf(uint64_t words, uint64_t rate) {
    return rate == 0 ? 0 : words * 1000 / rate;
}

// Writes n words (from src, or zeros when src is null) at *position of the
// ring, in two pieces when they pass its end.
void putWords(uint16_t* ring, uint32_t size, uint32_t* position, uint32_t* wraps, const uint8_t* src,
              uint32_t n) {
    const uint32_t first = std::min(n, size - *position);
    if (src) {
        std::memcpy(ring + *position, src, std::size_t(first) * 2);
        std::memcpy(ring, src + std::size_t(first) * 2, std::size_t(n - first) * 2);
    } else {
        std::memset(ring + *position, 0, std::size_t(first) * 2);
        std::memset(ring, 0, std::size_t(n - first) * 2);
    }
    *position += n;
    if (*position >= size) {
        *position -= size;
        *wraps += 1;
    }
}

// Reads n words at *position of the ring into dst, in two pieces at the end.
void takeWords(const uint16_t* ring, uint32_t size, uint32_t* position, uint32_t* wraps, uint8_t* dst,
               uint32_t n) {
    const uint32_t first = std::min(n, size - *position);
    std::memcpy(dst, ring + *position, std::size_t(first) * 2);
    std::memcpy(dst + std::size_t(first) * 2, ring, std::size_t(n - first) * 2);
    *position += n;
    if (*position >= size) {
        *position -= size;
        *wraps += 1;
    }
}

bool allZero(const uint8_t* block) {
    for (uint32_t i = 0; i < kBlockSize; i += 4)
        if (loadLE<uint32_t>(block + i) != 0) return false;
    return true;
}

// A stop waiting for the stream to drain ends its wait at the first all-zero
// block the device sends after its stop.
void noticeDrain(LinkContext& c, const uint8_t* blocks, uint32_t count) {
    if (c.operation != op::kDrain || count == 0) return;
    for (uint32_t i = 0; i < count; ++i)
        if (allZero(blocks + std::size_t(i) * kBlockSize)) {
            if (c.operationTimer.open && !c.channels[2].writing)
                StartTimer(c, c.operationTimer, OperationTimerExpired, 0);
            return;
        }
}

struct PulseBody {
    int64_t time;
    uint32_t position;
    uint32_t offset;
};
static_assert(sizeof(PulseBody) == 16);

void sendPulse(LinkContext& c, uint8_t type, int64_t time, uint32_t position, uint32_t offset) {
    const PulseBody b{time, position, offset};
    broadcastToAll(*c.device, type, &b, sizeof b);
}

// The pulse-per-second and critical-error bits of the first S/2 32-bit words
// of a block written at the current position; `after` is the number of words
// of the delivery from this block on, for the time of each word.
void scanStatusBits(LinkContext& c, uint8_t* block, uint32_t words, uint64_t after, int64_t now) {
    LinkContext::Stream& s = c.stream;
    const uint32_t size = c.adcMapping.samples;
    if (featureSet(c, kClearLowByte)) {
        for (uint32_t v = 0; v < words / 2; ++v)
            block[4 * v] = 0;
        return;
    }
    for (uint32_t v = 0; v < words / 2; ++v) {
        const uint32_t d = loadLE<uint32_t>(block + 4 * v);
        const uint32_t at = uint32_t((uint64_t(s.adcPosition) + 2 * v) % size);
        const bool pps = (d & kPpsBit) != 0, critical = (d & kCriticalBit) != 0;
        if (s.ppsPosition < size && !pps) s.ppsPosition = size + 1;
        if (s.criticalPosition < size && !critical) s.criticalPosition = size;
        const bool ppsEdge = s.ppsPosition >= size && pps;
        const bool criticalEdge = s.criticalPosition >= size && critical;
        if (!ppsEdge && !criticalEdge) continue;
        // The arrival time less what the words after this one took; a rate of
        // 0 leaves the arrival time.
        int64_t t = now;
        if (s.adcRate != 0) t = now - int64_t((after - 2 * v) * uint64_t(frequency()) / s.adcRate);
        if (ppsEdge) {
            if (s.ppsPosition == size)
                DebugPrint("[%d/%d] First PPS 0x%08x pos %d/%d ulc=%llu\n", int(c.number), int(serialOf(c)),
                           d, int(at), int(2 * v), static_cast<unsigned long long>(s.adcSamples + 2 * v));
            s.ppsPosition = at;
            sendPulse(c, msg::kEvent8, t, at, 2 * v);
        }
        if (criticalEdge) {
            s.criticalPosition = at;
            const int64_t f = frequency();
            DebugPrint("[%d/%d] CRITICAL_ERROR 0x%08x (perf %lld.%09d pos %d/%d)\n", int(c.number),
                       int(serialOf(c)), d, static_cast<long long>(t / f), int(t % f), int(at), int(2 * v));
            sendPulse(c, msg::kEvent9, t, at, 2 * v);
        }
    }
}

} // namespace

namespace {

// Guests take the position from the ring's header as it is written; their
// mirror of the record is brought up to date at this pace.
constexpr int64_t kGuestProgressNs = 10'000'000;

struct AdcProgressBody {
    uint8_t bytes[32];
};

AdcProgressBody adcProgressBody(const LinkContext& c, int64_t now) {
    const LinkContext::Stream& s = c.stream;
    AdcProgressBody b;
    storeLE<uint64_t>(b.bytes, s.adcSamples);
    storeLE<uint64_t>(b.bytes + 8, s.adcMillis);
    storeLE<uint32_t>(b.bytes + 16, s.adcPosition);
    storeLE<uint32_t>(b.bytes + 20, s.adcWraps);
    storeLE<int64_t>(b.bytes + 24, now);
    return b;
}

void sendGuestProgress(LinkContext& c) {
    const int64_t now = os::perfCounter();
    c.guestProgressDue = false;
    c.lastGuestProgress = now;
    const AdcProgressBody b = adcProgressBody(c, now);
    broadcastToGuests(*c.device, msg::kAdcProgress, b.bytes, sizeof b.bytes);
}

void onGuestProgressDue(uv_timer_t* t) {
    LinkContext& c = *static_cast<LinkContext*>(t->data);
    if (c.guestProgressDue) sendGuestProgress(c);
}

} // namespace

bool AdcRingHasRoom(LinkChannel& ch) {
    LinkContext& c = *ch.owner;
    RingHeader* h = c.adcMapping.header;
    if (!h || record(c).Start != 1) return true;
    const uint32_t size = c.adcMapping.samples;
    const uint64_t written = c.stream.adcSamples;
    // What the next reading may bring, and what a reader keeps as written but
    // not yet published (its safety margin of one delivery).
    const uint64_t need = uint64_t(ch.maxBlocks) * kMaxAdcPacket * 2;
    uint64_t slowest = 0;
    for (RingReader& r : h->readers) {
        const uint32_t pid = r.pid.load(std::memory_order_acquire);
        if (pid == 0) continue;
        const uint64_t consumed = r.consumed.load(std::memory_order_acquire);
        const uint64_t lag = written > consumed ? written - consumed : 0;
        if (lag > size) continue; // lapped already: it counts its loss and catches up
        if (lag + need <= size) continue;
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            uint32_t expected = pid;
            r.pid.compare_exchange_strong(expected, 0);
            continue;
        }
        slowest = std::max(slowest, lag);
    }
    if (slowest == 0) {
        c.heldSince = 0;
        return true;
    }
    const int64_t now = os::perfCounter();
    if (c.heldSince == 0) c.heldSince = now;
    wakeRingReaders(*h); // the reader held for may be asleep on words it was not woken for
    // A reader that does not come back within this time (stopped, or stuck)
    // loses words rather than stop the device's stream for everybody.
    return now - c.heldSince > kReaderWaitNs;
}

void PublishRecordProgress(LinkContext& c) {
    RingHeader* h = c.adcMapping.header;
    if (!h) return;
    const _ADC_INFO_EXT& r = record(c);
    RingProgress p;
    p.samples = r.SamplesADC;
    p.millis = r.MillisADC;
    p.position = r.PointerADC;
    p.wraps = c.stream.adcWraps;
    p.time = os::perfCounter();
    publishRing(*h, p);
}

void PublishAdcPosition(LinkContext& c, int64_t now) {
    const LinkContext::Stream& s = c.stream;
    _ADC_INFO_EXT& r = record(c);
    r.SamplesADC = s.adcSamples;
    r.PointerADC = s.adcPosition;
    quorin::setFlagWord64(&r, s.expectedBlock);
    r.MillisADC = s.adcMillis;
    if (RingHeader* h = c.adcMapping.header) {
        RingProgress p;
        p.samples = s.adcSamples;
        p.millis = s.adcMillis;
        p.position = s.adcPosition;
        p.wraps = s.adcWraps;
        p.time = now;
        // A sleeping follower is woken once an eighth of the ring or 2 ms
        // has come, not at every delivery of a fast stream; one that is not
        // woken looks again within its own wait's time limit.
        const bool wake = s.adcSamples - c.lastWakeSamples >= c.adcMapping.samples / 8 ||
                          s.adcSamples < c.lastWakeSamples || now - c.lastWakeTime >= kWakeEveryNs;
        if (wake) {
            c.lastWakeSamples = s.adcSamples;
            c.lastWakeTime = now;
        }
        publishRing(*h, p, wake);
    }
    const AdcProgressBody b = adcProgressBody(c, now);
    sendToOwn(*c.device, msg::kAdcProgress, b.bytes, sizeof b.bytes);
    if (c.host->role.load() != role::kHost || c.host->guests.empty()) return;
    if (now - c.lastGuestProgress >= kGuestProgressNs) {
        sendGuestProgress(c);
    } else if (!c.guestProgressDue) {
        c.guestProgressDue = true;
        StartTimer(c, c.progressTimer, onGuestProgressDue,
                   uint64_t((kGuestProgressNs - (now - c.lastGuestProgress)) / 1'000'000) + 1);
    }
}

void PublishDacPosition(LinkContext& c) {
    const LinkContext::Stream& s = c.stream;
    _ADC_INFO_EXT& r = record(c);
    r.SamplesDAC = s.dacSamples;
    r.PointerDAC = s.dacPosition;
    r.MillisDAC = s.dacMillis;
    uint8_t body[20];
    storeLE<uint64_t>(body, s.dacSamples);
    storeLE<uint64_t>(body + 8, s.dacMillis);
    storeLE<uint32_t>(body + 16, s.dacPosition);
    broadcastToAll(*c.device, msg::kDacProgress, body, sizeof body);
}

void AdcBlocksReceived(LinkChannel& ch, const uint8_t* delivered, uint32_t count) {
    LinkContext& c = *ch.owner;
    const int64_t now = os::perfCounter();
    _ADC_INFO_EXT& r = record(c);
    if (r.Start != 1) {
        noticeDrain(c, delivered, count);
        return;
    }
    LinkContext::Stream& s = c.stream;
    if (r.Channel != s.capturedChannel || r.SizePacketADC != s.capturedPacket) {
        c.recordChanged = true;
        return;
    }
    auto* ring = static_cast<uint16_t*>(c.adcMapping.view);
    const uint32_t size = c.adcMapping.samples;
    const uint32_t words = s.capturedPacket;
    // Without a ring, or with a packet no block can hold, nothing is taken.
    if (!ring || size < kMaxAdcPacket || words == 0 || words > kMaxAdcPacket) return;
    const bool statusBits = r.WordsADC > 1 && globals().constants.statusBitsInSamples != 0;
    const bool baseOne = globals().constants.counterBaseOne != 0;
    // The status-bit scan may clear bytes; the channel's receive buffer is ours.
    auto* blocks = const_cast<uint8_t*>(delivered);
    uint64_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* block = blocks + std::size_t(i) * kBlockSize;
        const uint64_t b = loadLE<uint64_t>(block + kBlockNumberAt);
        last = b;
        uint64_t& e = s.expectedBlock;
        if (b > e && e > kPacketCount) {
            DebugPrint("[%d/%d] ##### flag mismatch 0x%llX > 0x%llX\n", int(c.number), int(serialOf(c)),
                       static_cast<unsigned long long>(b), static_cast<unsigned long long>(e));
            r.FlagMismatches = ++s.mismatches;
            if (b > e + kLargestJump) {
                e = b;
                c.recordChanged = true;
                return;
            }
            if (featureSet(c, kZeroFill)) {
                for (; e < b; ++e)
                    putWords(ring, size, &s.adcPosition, &s.adcWraps, nullptr, words);
            } else {
                e = b;
            }
        } else if (b < e) {
            e = b;
            if (b == 0) s.adcPosition = 0;
        }
        if (statusBits) scanStatusBits(c, block, words, uint64_t(count - i) * words, now);
        putWords(ring, size, &s.adcPosition, &s.adcWraps, block, words);
        e += 1;
        if (quorin::flagWord64(&r) == 0) {
            if (!baseOne && b > 0 && b < kPacketCount) {
                e = b + 1;
                s.adcPosition = uint32_t((b + 1) * words % size);
            } else if (baseOne && b == 0) {
                s.adcPosition = 0;
            }
        }
    }
    if (last == 0 && quorin::flagWord64(&r) == 0) return;
    if (s.adcPosition != r.PointerADC) {
        s.adcSamples += (uint64_t(s.adcPosition) + size - r.PointerADC) % size;
        s.adcMillis = millisOf(s.adcSamples, s.adcRate);
    }
    if (featureSet(c, kLogArrivalGaps)) {
        if (c.lastAdcArrival != -1 && now - c.lastAdcArrival > c.span100ms)
            DebugPrint("[%d/%d] #adc_delta pos %u -> %u (%llu ms) delta %lld ms\n", int(c.number),
                       int(serialOf(c)), unsigned(r.PointerADC), unsigned(s.adcPosition),
                       static_cast<unsigned long long>(s.adcMillis),
                       static_cast<long long>((now - c.lastAdcArrival) * 1000 / frequency()));
        c.lastAdcArrival = now;
    }
    PublishAdcPosition(c, now);
}

void DacFeeder(LinkChannel& ch) {
    LinkContext& c = *ch.owner;
    _ADC_INFO_EXT& r = record(c);
    if (r.StartDAC != 1) {
        if ((c.operation == op::kStop || c.operation == op::kDrain) && c.operationTimer.open &&
            (!(c.stopKind & stop::kAdc) || !c.channels[1].reading))
            StartTimer(c, c.operationTimer, OperationTimerExpired, 0);
        return;
    }
    LinkContext::Stream& s = c.stream;
    auto* ring = static_cast<const uint16_t*>(c.dacMapping.view);
    const uint32_t size = c.dacMapping.samples;
    uint8_t* staging = c.dacStaging.get();
    if (!ring || !staging || size < kMaxDacPacket) return;
    const uint32_t blocks = std::clamp<uint32_t>(r.QuantityPacketsDAC, 1, kPacketCount);
    if (s.dacBlockIndex >= s.dacBlockCount) {
        const uint32_t words = std::min<uint32_t>(r.SizePacketDAC, kMaxDacPacket);
        s.dacBlockIndex = 0;
        s.dacBlockCount = blocks;
        for (uint32_t k = 0; k < blocks; ++k) {
            takeWords(ring, size, &s.dacPosition, &s.dacWraps, staging + std::size_t(k) * kBlockSize, words);
            s.dacBlocks += 1;
        }
        if (s.dacPosition != r.PointerDAC) {
            s.dacSamples += (uint64_t(s.dacPosition) + size - r.PointerDAC) % size;
            s.dacMillis = millisOf(s.dacSamples, s.dacRate);
            const int64_t now = os::perfCounter();
            if (s.dacBlocks > 1 && s.lastDacDelivery != 0 && now - s.lastDacDelivery > frequency() / 2)
                DebugPrint("[%d/%d] DAC delayed by %lld ms\n", int(c.number), int(serialOf(c)),
                           static_cast<long long>((now - s.lastDacDelivery) * 1000 / frequency()));
            s.lastDacDelivery = now;
        }
        PublishDacPosition(c);
    }
    if (!featureSet(c, kDacBurst)) {
        if (ch.sendBlock != staging + std::size_t(s.dacBlockIndex) * kBlockSize)
            std::memcpy(ch.sendBlock, staging + std::size_t(s.dacBlockIndex) * kBlockSize, kBlockSize);
        s.dacBlockIndex += 1;
        SendBlock(ch, kBlockSize);
        return;
    }
    s.dacBlockIndex = s.dacBlockCount = blocks;
    ch.sendBlock = staging;
    SendBlock(ch, blocks * kBlockSize);
}

} // namespace varnik::knet
