// The header behind the samples of a device's shared ring: where the host has
// written to, published without a message to anybody. The host writes a
// delivery's words into the ring, then the progress below under a sequence
// word (odd while it writes, then even with release ordering); a follower
// reads the progress between two equal even sequences, and sleeps on the
// sequence word (a futex in the shared mapping) while nothing new came. The
// host wakes sleepers only when the waiter count says there are some, so a
// stream nobody sleeps on costs no system call. A follower that finds the
// host between its two stores sleeps on the same word too (counted apart, so
// the host wakes it at once), never spins: on a busy machine the host may be
// preempted right there.
//
// A follower that wants every word registers in one of the reader slots and
// keeps its slot's count of words taken up to date; the host then holds the
// device's stream back (the socket unread, so the device waits) while a
// registered reader is nearly a ring behind, for at most a bounded time,
// after which that reader loses what the host writes over and is told so.
// A slot whose process died is freed by the host.
//
// The mapping is the ring (2 bytes a sample, as the record's SizeBuffer*
// counts them) rounded up to a page, then one page holding this header.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace varnik::knet {

inline constexpr uint32_t kRingMagic = 0x4B524E47; // set once the host publishes
inline constexpr std::size_t kRingPage = 4096;

inline constexpr uint32_t kRingReaders = 32;

struct RingReader {
    std::atomic<uint32_t> pid; // 0: free
    std::atomic<uint32_t> reserved;
    std::atomic<uint64_t> consumed; // the host's sample total up to which this reader is done
};

struct RingHeader {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> sequence; // the futex word
    std::atomic<uint32_t> waiters;
    std::atomic<uint32_t> position; // where the next word goes, 0 .. samples - 1
    std::atomic<uint64_t> samples;  // words written since the stream started
    std::atomic<uint64_t> millis;
    std::atomic<uint32_t> wraps;
    std::atomic<uint32_t> midWaiters; // followers asleep on an odd sequence
    std::atomic<int64_t> time;        // monotonic nanoseconds of the delivery
    RingReader readers[kRingReaders];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
static_assert(sizeof(RingHeader) <= kRingPage);

struct RingProgress {
    uint64_t samples = 0;
    uint64_t millis = 0;
    uint32_t position = 0;
    uint32_t wraps = 0;
    int64_t time = 0;
    uint32_t sequence = 0; // the sequence these values were read at
};

// Where the header lies behind a ring of this many samples, and the mapping's size.
constexpr std::size_t ringHeaderOffset(uint32_t samples) {
    return (std::size_t(samples) * 2 + kRingPage - 1) / kRingPage * kRingPage;
}
constexpr std::size_t ringMappingSize(uint32_t samples) {
    return ringHeaderOffset(samples) + kRingPage;
}
inline RingHeader* ringHeaderOf(void* ring, uint32_t samples) {
    return reinterpret_cast<RingHeader*>(static_cast<uint8_t*>(ring) + ringHeaderOffset(samples));
}

inline void wakeSequence(RingHeader& h) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h.sequence), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Wakes the followers that sleep on the header.
inline void wakeRingReaders(RingHeader& h) {
    if (h.waiters.load(std::memory_order_seq_cst) != 0) wakeSequence(h);
}

// Sleeps while the sequence word still holds `seen`, at most `ms`
// milliseconds (a futex wait: no processor time while asleep).
inline void sleepOnSequence(RingHeader& h, uint32_t seen, int32_t ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1'000'000};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h.sequence), FUTEX_WAIT, seen, &t, nullptr, 0);
}

// The host: publishes what it wrote, then, when asked to, wakes the sleepers
// (a follower that is not woken finds the words when it next looks).
inline void publishRing(RingHeader& h, const RingProgress& p, bool wake = true) {
    const uint32_t s = h.sequence.load(std::memory_order_relaxed);
    h.sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    h.samples.store(p.samples, std::memory_order_relaxed);
    h.millis.store(p.millis, std::memory_order_relaxed);
    h.position.store(p.position, std::memory_order_relaxed);
    h.wraps.store(p.wraps, std::memory_order_relaxed);
    h.time.store(p.time, std::memory_order_relaxed);
    h.sequence.store(s + 2, std::memory_order_seq_cst);
    if (h.magic.load(std::memory_order_relaxed) != kRingMagic)
        h.magic.store(kRingMagic, std::memory_order_release);
    if (h.midWaiters.load(std::memory_order_seq_cst) != 0)
        wakeSequence(h); // followers that came between the two stores
    else if (wake)
        wakeRingReaders(h);
}

// How long a follower waits for a host caught between its two stores before
// it takes the header for unreadable (a host that died there).
inline constexpr int32_t kMidWriteLimitMs = 200;

// A follower: false when the host has published nothing yet (or stopped
// for good between its two stores).
inline bool readRing(const RingHeader& header, RingProgress& out) {
    // The atomics are only read, and the waiter count is the follower's own.
    auto& h = const_cast<RingHeader&>(header);
    if (h.magic.load(std::memory_order_acquire) != kRingMagic) return false;
    int32_t midWaits = 0;
    for (;;) {
        const uint32_t before = h.sequence.load(std::memory_order_acquire);
        if (before & 1) { // the host is between its two stores: sleep until its second
            if (midWaits++ >= kMidWriteLimitMs) return false;
            h.midWaiters.fetch_add(1, std::memory_order_seq_cst);
            if (h.sequence.load(std::memory_order_seq_cst) == before) sleepOnSequence(h, before, 1);
            h.midWaiters.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        RingProgress p;
        p.samples = h.samples.load(std::memory_order_relaxed);
        p.millis = h.millis.load(std::memory_order_relaxed);
        p.position = h.position.load(std::memory_order_relaxed);
        p.wraps = h.wraps.load(std::memory_order_relaxed);
        p.time = h.time.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (h.sequence.load(std::memory_order_relaxed) != before) continue;
        p.sequence = before;
        out = p;
        return true;
    }
}

// A follower: sleeps until the host publishes after `seen` (a sequence from
// readRing) or the time is up. True when something new was published.
inline bool waitRing(RingHeader& h, uint32_t seen, int32_t timeoutMs) {
    if (h.sequence.load(std::memory_order_acquire) != seen) return true;
    h.waiters.fetch_add(1, std::memory_order_seq_cst);
    if (h.sequence.load(std::memory_order_seq_cst) == seen) sleepOnSequence(h, seen, timeoutMs);
    h.waiters.fetch_sub(1, std::memory_order_seq_cst);
    return h.sequence.load(std::memory_order_acquire) != seen;
}

// A follower: takes a reader slot (−1 when all are taken: it follows
// without holding the host back).
inline int registerReader(RingHeader& h, uint64_t consumed) {
    const uint32_t self = uint32_t(getpid());
    for (uint32_t i = 0; i < kRingReaders; ++i) {
        uint32_t free = 0;
        // A moment after the slot is taken its count may still be its last
        // owner's: the host then holds back a millisecond or takes the slot
        // for a lapped reader, neither of which costs a word.
        if (h.readers[i].pid.compare_exchange_strong(free, self, std::memory_order_acq_rel)) {
            h.readers[i].consumed.store(consumed, std::memory_order_release);
            return int(i);
        }
    }
    return -1;
}
inline void updateReader(RingHeader& h, int slot, uint64_t consumed) {
    if (slot >= 0) h.readers[slot].consumed.store(consumed, std::memory_order_release);
}
inline void releaseReader(RingHeader& h, int slot) {
    if (slot >= 0) h.readers[slot].pid.store(0, std::memory_order_release);
}

} // namespace varnik::knet
