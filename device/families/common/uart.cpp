/*
 * Moves UART bytes between callers and a device, either directly, with one command exchange per
 * call, or through a ring for each slot and direction that a detached worker fills or drains.
 * Starting claims the marker and launches the worker; buffered calls then touch only the ring,
 * while the worker reaches the device through the same direct read and write. Stopping raises a
 * flag, and the worker gives up the marker, the ring and its exited flag in that order. The
 * direction's mutex guards the ring and the family's lock guards the exchange; a worker does not
 * hold the first while it exchanges.
 */
#include "uart.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "family.h"
#include "varnik/os/clock.h"
#include "varnik/os/hold.h"

namespace varnik::quorin::fam::uart {

namespace {

constexpr uint16_t kWriteCode = 772, kReadCode = 773;

// One direction of one slot. The ring, the positions and the count change
// only under `m`; the ring is freed only under it, after the worker's last
// exchange, so a buffered read or write never copies from a freed ring.
struct Direction {
    std::mutex m;
    std::unique_ptr<uint8_t[]> ring;
    // The count tells an empty ring from a full one, since both have equal positions.
    uint32_t readPos = 0, writePos = 0, count = 0;
    // Released before the ring, so a ring without a marker means that the worker is ending.
    std::unique_ptr<os::Hold> marker;
    std::atomic<bool> stop{false};
    std::atomic<bool> exited{true}; // the worker's last step; it runs detached
};
struct Slots {
    std::array<Direction, kLastSlot + 1> reading, writing;
};
// The guard covers only the lookup. The reference stays good after it because entries are never
// erased and each Slots sits in its own allocation.
Slots& slotsOf(const Rules& u) {
    static std::mutex guard;
    static auto* all = new std::map<std::string, std::unique_ptr<Slots>>; // kept for the process
    std::lock_guard l(guard);
    auto& s = (*all)[u.tag];
    if (!s) s = std::make_unique<Slots>();
    return *s;
}
// Does not check the slot, so callers must have passed badSlot first.
Direction& directionOf(const Rules& u, int32_t slot, bool writing) {
    Slots& s = slotsOf(u);
    return writing ? s.writing[size_t(slot)] : s.reading[size_t(slot)];
}
std::string markerName(const Rules& u, int32_t slot, bool writing) {
    return std::string("Global\\Varnik.Driver.") + u.tag + (writing ? ".WriteUART." : ".ReadUART.") +
           std::to_string(slot);
}

// One block exchange of the UART over USB, or the library's entry with the
// caller's bytes in a block below 4 GiB. `n` in: bytes asked or sent; out:
// bytes delivered or taken.
int32_t exchangeUart(const Rules& u, int32_t slot, uint16_t code, uint8_t* bytes, int32_t& n) {
    Family& f = u.family();
    FamilyLock lock(f, slot);
    if (auto* h = f.handle(slot)) {
        // Zeroed, so the payload past the sent bytes holds no stack contents.
        CommandBlockData b{};
        b.code = code;
        b.length = uint32_t(n);
        if (code == kWriteCode) std::memcpy(b.payload, bytes, size_t(n));
        if (!driverRequest(h, req::kProcessBlock, &b, 512)) {
            n = 0;
            return kFailed;
        }
        if (u.checkReply && b.code != code) {
            n = 0;
            return kOverflow;
        }
        if (code == kReadCode) {
            // Never more than was asked: the caller's buffer holds no more.
            const int32_t got = int32_t(std::min<uint32_t>(b.length, uint32_t(n)));
            // If 500 bytes were asked and the reply states 600, 500 are copied.
            std::memcpy(bytes, b.payload, size_t(got));
            n = got;
        } else if (u.checkReply) {
            // With 500 bytes sent and a reply of 120, n becomes 120, and the writing worker queues
            // the other 380 again.
            n = int32_t(std::min<uint32_t>(b.length, uint32_t(n)));
        }
        return 0;
    }
    uint32_t cap = uint32_t(n);
    const int32_t st =
        blockCall(f, slot, code == kReadCode ? conn::Op::ReadUART : conn::Op::WriteUART, bytes, cap);
    if (st != 0) {
        n = 0;
        return st | kEthernet;
    }
    n = int32_t(cap);
    return 0;
}

// The rules come by value because the detached thread may outlive the caller's object; the tag
// they point to must still last.
void readingWorker(Rules u, int32_t slot) {
    Direction& d = directionOf(u, slot, false);
    {
        std::lock_guard l(d.m);
        d.writePos = 0;
    }
    uint8_t chunk[kChunk];
    while (!d.stop.load()) {
        int32_t n = kChunk;
        // A failed read ends buffering without a stop call. Buffered reads are refused from then
        // on, until a new start succeeds.
        if (read(u, slot, chunk, &n) != 0) break;
        n = std::clamp(n, 0, kChunk);
        if (n > 0) {
            // Locked only for the copy, so a buffered read does not wait for the device.
            std::lock_guard l(d.m);
            receive(d.ring.get(), d.writePos, d.readPos, d.count, chunk, uint32_t(n));
        }
        // A full chunk means more is waiting: read again soon. Otherwise
        // poll about every 300 ms, looking at the stop flag every 20 ms.
        const int rounds = n == kChunk ? 1 : 15;
        for (int i = 0; i < rounds && !d.stop.load(); ++i)
            os::sleepMs(20);
    }
    {
        // From here until the ring goes, buffered calls answer kLockRefused; after that they
        // answer kHeld.
        std::lock_guard l(d.m);
        d.marker.reset();
    }
    os::sleepMs(40);
    {
        std::lock_guard l(d.m);
        d.ring.reset();
    }
    // Must stay last: start refuses a second worker and endWorkers waits until this is set.
    d.exited.store(true);
}

void writingWorker(Rules u, int32_t slot) {
    Direction& d = directionOf(u, slot, true);
    {
        std::lock_guard l(d.m);
        // Bytes queued since the start moved only writePos and count, so the head is still 0 and
        // nothing is lost.
        d.readPos = 0;
    }
    uint8_t chunk[kChunk];
    while (!d.stop.load()) {
        int32_t m = 0;
        {
            std::lock_guard l(d.m);
            m = int32_t(std::min<uint32_t>(d.count, kChunk));
            for (int32_t i = 0; i < m; ++i)
                chunk[i] = d.ring[(d.readPos + uint32_t(i)) % kRing];
            // The head moves on but count stays until the device has answered, so writeBuffered
            // cannot reuse the space of bytes that may have to come back. From 4000, taking 500
            // leads to 404; if only 120 were sent, the head returns to 24.
            d.readPos = (d.readPos + uint32_t(m)) % kRing;
        }
        if (m > 0) {
            int32_t sent = m;
            // Ending on a failure or a stop does not drain the ring: what is still queued is
            // dropped with it.
            if (write(u, slot, chunk, &sent) != 0) break;
            // Keeps m - sent within 0 to m, so neither the head nor the count can wrap below zero.
            sent = std::clamp(sent, 0, m);
            std::lock_guard l(d.m);
            // What the device did not take goes back to the head of the queue.
            d.readPos = (d.readPos + kRing - uint32_t(m - sent)) % kRing;
            d.count -= uint32_t(sent);
        }
        for (int i = 0; i < 15 && !d.stop.load(); ++i) {
            os::sleepMs(20);
            std::lock_guard l(d.m);
            // More than one chunk waiting cuts the 300 ms pause short: 501 queued bytes go out
            // after about 20 ms, while exactly 500 wait the full time.
            if (d.count > uint32_t(kChunk)) break;
        }
    }
    {
        std::lock_guard l(d.m);
        d.marker.reset();
    }
    os::sleepMs(40);
    {
        std::lock_guard l(d.m);
        d.ring.reset();
    }
    d.exited.store(true);
}

// Runs wholly under the direction's mutex, which the new worker takes first, so the worker sees
// finished state. Each failure puts back what was set before it, so a later start can try again.
int32_t start(const Rules& u, int32_t slot, bool writing) {
    if (badSlot(slot)) return kBadIndex;
    Direction& d = directionOf(u, slot, writing);
    std::lock_guard l(d.m);
    // The exited flag is tested beside the ring because the ring goes first, and two workers must
    // not share a direction. Starting a running reader counts as success; a running writer is
    // reported as busy.
    if (d.ring || !d.exited.load()) return writing ? kWriterBusy : 0;
    // The contents are not used; the read only makes a slot without a readable record fail here.
    Record r;
    if (int32_t st = u.family().getData(slot, r.bytes); st != 0) return st;
    d.ring.reset(new (std::nothrow) uint8_t[kRing]);
    if (!d.ring) return writing ? kLockRefused : kHeld;
    d.readPos = d.writePos = d.count = 0;
    d.stop.store(false);
    d.marker = os::Hold::tryAcquire(markerName(u, slot, writing));
    if (!d.marker) {
        d.ring.reset();
        return kLockRefused; // another process buffers this UART
    }
    // Set before the launch. Set afterwards, it could overwrite the true of a worker that had
    // already ended, and the direction would look busy for good.
    d.exited.store(false);
    try {
        std::thread(writing ? writingWorker : readingWorker, u, slot).detach();
    } catch (...) {
        d.marker.reset();
        d.ring.reset();
        d.exited.store(true);
        return kHeld;
    }
    return 0;
}

// Waits at most 30 times 20 ms. A direction that was never started has neither marker nor ring and
// answers 0 at the first look.
int32_t stop(const Rules& u, int32_t slot, bool writing) {
    if (badSlot(slot)) return kBadIndex;
    Direction& d = directionOf(u, slot, writing);
    d.stop.store(true);
    for (int i = 0; i < 30; ++i) {
        {
            // Released before each sleep, since the worker needs this mutex to give up its marker
            // and ring.
            std::lock_guard l(d.m);
            if (!d.marker && !d.ring) return 0;
        }
        os::sleepMs(20);
    }
    return kHeld; // the worker still ends on its own
}

} // namespace

// Waits for the exited flag, not just for the ring, and gives each direction its own waitMs, so
// the call can take twice that. The caller must not hold the family's lock, or a worker waiting
// for it could not end in time.
void endWorkers(const Rules& u, int32_t slot, int32_t waitMs) {
    if (badSlot(slot)) return;
    for (bool writing : {true, false}) {
        Direction& d = directionOf(u, slot, writing);
        d.stop.store(true);
        for (int32_t waited = 0; !d.exited.load() && waited < waitMs; waited += 20)
            os::sleepMs(20);
    }
}

// Call with the direction's mutex held. With readPos 100, count 4000 and writePos 4, 500 more
// bytes move writePos to 504 and overflow by 404, so readPos also becomes 504 and count 4096.
void receive(uint8_t* ring, uint32_t& writePos, uint32_t& readPos, uint32_t& count, const uint8_t* bytes,
             uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        ring[(writePos + i) % kRing] = bytes[i];
    writePos = (writePos + n) % kRing;
    if (count + n > kRing) {
        readPos = (readPos + count + n - kRing) % kRing;
        count = kRing;
    } else {
        count += n;
    }
}

// One call moves at most 504 bytes, and a negative length counts as 0. The bytes pass through a
// local block, so a failure leaves the caller's buffer untouched and the length 0.
int32_t read(const Rules& u, int32_t slot, void* buffer, int32_t* length) {
    if (!length) return kBadIndex;
    if (badSlot(slot)) {
        *length = 0;
        return kBadIndex;
    }
    int32_t n = std::clamp(*length, 0, kBlockMax);
    if (n > 0 && !buffer) {
        *length = 0;
        return kBadIndex;
    }
    uint8_t local[kBlockMax] = {};
    const int32_t st = exchangeUart(u, slot, kReadCode, local, n);
    if (st == 0 && n > 0) std::memcpy(buffer, local, size_t(n));
    *length = st == 0 ? n : 0;
    return st;
}

// Longer data needs repeated calls, each advancing by the length handed back.
int32_t write(const Rules& u, int32_t slot, const void* data, int32_t* length) {
    if (!length) return kBadIndex;
    if (badSlot(slot)) {
        *length = 0;
        return kBadIndex;
    }
    int32_t n = std::clamp(*length, 0, kBlockMax);
    if (n > 0 && !data) {
        *length = 0;
        return kBadIndex;
    }
    uint8_t local[kBlockMax];
    if (n > 0) std::memcpy(local, data, size_t(n));
    const int32_t st = exchangeUart(u, slot, kWriteCode, local, n);
    // Families C and D take the whole block as sent over USB; family B and the libraries say how much.
    *length = st == 0 ? n : 0;
    return st;
}

int32_t configure(const Rules& u, int32_t slot, uint32_t speed, int32_t format, int32_t flags) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = u.family();
    FamilyLock lock(f, slot);
    Record r;
    const uint16_t one = 1;
    // Format 3 with flags 5 gives 0x53: the low bits 3, then 0x10 and 0x40.
    uint16_t word = uint16_t(format & 0xF);
    if (flags & 1) word |= 0x10;
    if (flags & 2) word |= 0x20;
    if (flags & 4) word |= 0x40;
    std::memcpy(r.bytes + 904, &one, 2);
    std::memcpy(r.bytes + 906, &word, 2);
    std::memcpy(r.bytes + 908, &speed, 4);
    return exchange(f, slot, kReqConfigUart, conn::Op::ConfigUART, r.bytes, Answer::ErrorCode, Answer::Zero);
}

int32_t startReading(const Rules& u, int32_t slot) {
    return start(u, slot, false);
}
int32_t startWriting(const Rules& u, int32_t slot) {
    return start(u, slot, true);
}
int32_t stopReading(const Rules& u, int32_t slot) {
    return stop(u, slot, false);
}
int32_t stopWriting(const Rules& u, int32_t slot) {
    return stop(u, slot, true);
}

// Never reaches the device. An empty ring is a success with length 0, and the length is cleared
// first so that every refusal also reports 0.
int32_t readBuffered(const Rules& u, int32_t slot, void* buffer, int32_t* length) {
    if (!length) return kBadIndex;
    const int32_t want = *length;
    *length = 0;
    if (badSlot(slot)) return kBadIndex;
    Direction& d = directionOf(u, slot, false);
    std::lock_guard l(d.m);
    if (!d.ring) return kHeld;
    if (!d.marker) return kLockRefused;
    const uint32_t n = std::min<uint32_t>(uint32_t(std::max(want, 0)), d.count);
    if (n > 0 && !buffer) return kBadIndex;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = d.ring[(d.readPos + i) % kRing];
    d.readPos = (d.readPos + n) % kRing;
    d.count -= n;
    *length = int32_t(n);
    return 0;
}

// Takes only what fits and never overwrites queued bytes: with 4000 waiting, a request of 200
// queues 96. The caller must look at the length, as the status is 0 even then.
int32_t writeBuffered(const Rules& u, int32_t slot, const void* data, int32_t* length) {
    if (!length) return kBadIndex;
    const int32_t want = *length;
    *length = 0;
    if (badSlot(slot)) return kBadIndex;
    Direction& d = directionOf(u, slot, true);
    std::lock_guard l(d.m);
    if (!d.ring) return kHeld;
    if (!d.marker) return kLockRefused;
    const uint32_t n = std::min<uint32_t>(uint32_t(std::max(want, 0)), kRing - d.count);
    if (n > 0 && !data) return kBadIndex;
    const auto* in = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i)
        d.ring[(d.writePos + i) % kRing] = in[i];
    d.writePos = (d.writePos + n) % kRing;
    d.count += n;
    *length = int32_t(n);
    return 0;
}

// A busy UART is not an error: the status is 0 and *free stays 0. This process's own markers are
// looked at first, then the named holds of others.
int32_t find(const Rules& u, int32_t slot, int32_t* free) {
    if (!free) return kBadIndex;
    *free = 0;
    if (badSlot(slot)) return kBadIndex;
    Record r;
    if (int32_t st = u.family().getData(slot, r.bytes); st != 0) return st;
    for (bool writing : {false, true}) {
        Direction& d = directionOf(u, slot, writing);
        {
            std::lock_guard l(d.m);
            if (d.marker) return 0;
        }
        if (os::Hold::isHeld(markerName(u, slot, writing))) return 0;
    }
    *free = (r->OptionFlags & 0x200) ? 1 : 0;
    return 0;
}

// Taken under the mutex, so the four values belong together; a bad slot gives an inactive, zeroed
// one.
Snapshot snapshot(const Rules& u, int32_t slot, bool writing) {
    if (badSlot(slot)) return {};
    Direction& d = directionOf(u, slot, writing);
    std::lock_guard l(d.m);
    return {d.ring != nullptr, d.readPos, d.writePos, d.count};
}

} // namespace varnik::quorin::fam::uart
