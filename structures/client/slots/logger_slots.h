// The shared stream buffers between measurement programs and the logger
// service: one mapping of 4000 slots, each a 64 KiB ring of whole structures
// for one stream (structure type, device, module, process, channel) in one
// hour. Clients claim free slots and advance the write position; the service
// drains the rings, advances the read position and frees idle slots.
//
// Both sides follow one rule for the ring positions: a position is always
// taken modulo 65,536 (a stored 65,536 reads as 0), the used room is
// (write - read) mod 65,536 and the free room 65,535 - used, so a full ring
// never looks empty. The writer copies the bytes first and then stores the
// write position with release ordering, and loads the read position with
// acquire; the service loads the write position with acquire, reads the
// bytes, and stores the read position with release.
//
// A slot is never freed under a write. The writer marks the slot with its
// process id in the word at offset 32 (0 again after the write) and only then
// checks the slot's keep-alive word and identity; the service, holding the
// claim mutex, first marks an idle slot's keep-alive word with kFreeing and
// only then looks at the writer mark. Both use sequentially consistent
// operations, so at least one of them sees the other: either the writer sees
// the slot going (and claims another) or the service sees the writer (and
// leaves the slot). A mark left by a writer that died is taken as no mark.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tabrix::slots {

inline constexpr uint32_t kSlotCount = 4000;
inline constexpr uint32_t kRingSize = 65536;
inline constexpr uint32_t kSlotSize = 65584;
inline constexpr uint64_t kMappingSize = uint64_t{kSlotCount} * kSlotSize;
inline constexpr const char* kMappingName = "Global\\TabrelServiceBuffers";
inline constexpr const char* kMutexName = "Global\\RegisterNewBufferTabrel";
// Held by the running service; a mapping without a live holder is stale.
inline constexpr const char* kServiceHoldName = "Global\\TabrelServiceRunning";
inline constexpr uint32_t kKeepAlive = 30;
// The keep-alive word of a slot that the service is freeing.
inline constexpr uint32_t kFreeing = 0xFFFFFFFFu;

struct LoggerBufferSlot {
    uint32_t type;       // 0 = free
    uint32_t size;       // bytes per structure
    uint64_t hour_start; // seconds rounded down to a multiple of 3600
    uint64_t device_id;
    uint32_t module_id;
    uint16_t process_id;
    uint16_t channel_id;
    uint32_t claimed;    // 0 when the slot is claimed; the writer's process id while a write runs
    uint32_t keep_alive; // 30 at claim and at every write; counted down by the service
    uint8_t ring[kRingSize];
    uint32_t write_pos; // advanced by the client
    uint32_t read_pos;  // advanced by the service
};

static_assert(sizeof(LoggerBufferSlot) == kSlotSize);
static_assert(offsetof(LoggerBufferSlot, type) == 0);
static_assert(offsetof(LoggerBufferSlot, size) == 4);
static_assert(offsetof(LoggerBufferSlot, hour_start) == 8);
static_assert(offsetof(LoggerBufferSlot, device_id) == 16);
static_assert(offsetof(LoggerBufferSlot, module_id) == 24);
static_assert(offsetof(LoggerBufferSlot, process_id) == 28);
static_assert(offsetof(LoggerBufferSlot, channel_id) == 30);
static_assert(offsetof(LoggerBufferSlot, claimed) == 32);
static_assert(offsetof(LoggerBufferSlot, keep_alive) == 36);
static_assert(offsetof(LoggerBufferSlot, ring) == 40);
static_assert(offsetof(LoggerBufferSlot, write_pos) == 65576);
static_assert(offsetof(LoggerBufferSlot, read_pos) == 65580);
static_assert(kMappingSize == 262336000);

inline LoggerBufferSlot* SlotAt(void* view, uint32_t index) {
    return reinterpret_cast<LoggerBufferSlot*>(static_cast<uint8_t*>(view) + uint64_t{index} * kSlotSize);
}

inline uint32_t RingPosition(uint32_t stored) {
    return stored % kRingSize;
}
inline uint32_t RingUsed(uint32_t write, uint32_t read) {
    return (RingPosition(write) - RingPosition(read)) % kRingSize;
}
inline uint32_t RingFree(uint32_t write, uint32_t read) {
    return kRingSize - 1 - RingUsed(write, read);
}

inline uint32_t LoadAcquire(uint32_t& word) {
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_acquire);
}
inline void StoreRelease(uint32_t& word, uint32_t v) {
    std::atomic_ref<uint32_t>(word).store(v, std::memory_order_release);
}
inline uint32_t LoadRelaxed(uint32_t& word) {
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed);
}
inline void StoreRelaxed(uint32_t& word, uint32_t v) {
    std::atomic_ref<uint32_t>(word).store(v, std::memory_order_relaxed);
}

inline uint32_t LoadSeqCst(uint32_t& word) {
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_seq_cst);
}
inline void StoreSeqCst(uint32_t& word, uint32_t v) {
    std::atomic_ref<uint32_t>(word).store(v, std::memory_order_seq_cst);
}

// A slot is free when every identity field is 0.
inline bool IsFree(const LoggerBufferSlot& s) {
    return s.type == 0 && s.hour_start == 0 && s.device_id == 0 && s.module_id == 0 && s.process_id == 0 &&
           s.channel_id == 0;
}

// The writer's side: marks the slot as being written and refreshes its
// keep-alive word. False when the service is freeing the slot, or when
// another writer's mark is there (the slot was freed and claimed by another
// stream since this writer found it); the writer must then look for its
// stream's slot again. A mark of a writer whose process has died (`alive`
// says) is taken over. True means the slot cannot be freed until EndWrite,
// and the caller checks the slot's identity before it writes.
template <class Alive> bool BeginWrite(LoggerBufferSlot& s, uint32_t writer, Alive alive) {
    uint32_t seen = 0;
    while (!std::atomic_ref<uint32_t>(s.claimed).compare_exchange_strong(seen, writer,
                                                                         std::memory_order_seq_cst))
        if (seen == writer || alive(seen)) return false;
    if (LoadSeqCst(s.keep_alive) == kFreeing) {
        StoreSeqCst(s.claimed, 0);
        return false;
    }
    StoreSeqCst(s.keep_alive, kKeepAlive);
    return true;
}
inline void EndWrite(LoggerBufferSlot& s, uint32_t writer) {
    std::atomic_ref<uint32_t>(s.claimed).compare_exchange_strong(writer, 0, std::memory_order_release,
                                                                 std::memory_order_relaxed);
}

// The service's once-a-second count: an idle slot's keep-alive word goes
// down by one; a write that refreshes it meanwhile wins.
inline void CountDown(LoggerBufferSlot& s) {
    uint32_t k = LoadRelaxed(s.keep_alive);
    if (k == 0 || k == kFreeing) return;
    std::atomic_ref<uint32_t>(s.keep_alive).compare_exchange_strong(k, k - 1, std::memory_order_relaxed);
}

// The service's side, under the claim mutex: frees a claimed slot whose
// keep-alive count has run out and whose ring is empty, unless a writer is
// in it. `alive` tells whether a writer's process still runs. True when the
// slot was freed.
template <class Alive> bool TryFreeIdle(LoggerBufferSlot& s, Alive alive) {
    if (IsFree(s)) return false;
    uint32_t idle = 0;
    if (!std::atomic_ref<uint32_t>(s.keep_alive)
             .compare_exchange_strong(idle, kFreeing, std::memory_order_seq_cst))
        return false;
    const uint32_t writer = LoadSeqCst(s.claimed);
    if (RingUsed(LoadAcquire(s.write_pos), LoadRelaxed(s.read_pos)) != 0 || (writer != 0 && alive(writer))) {
        uint32_t marked = kFreeing;
        std::atomic_ref<uint32_t>(s.keep_alive).compare_exchange_strong(marked, 0, std::memory_order_seq_cst);
        return false;
    }
    // The type first: a writer that loads the cleared keep-alive word below
    // also sees the slot as no longer its stream's.
    StoreSeqCst(s.type, 0);
    s.size = 0;
    s.hour_start = 0;
    s.device_id = 0;
    s.module_id = 0;
    s.process_id = 0;
    s.channel_id = 0;
    StoreRelaxed(s.write_pos, 0);
    StoreRelaxed(s.read_pos, 0);
    StoreSeqCst(s.claimed, 0);
    StoreSeqCst(s.keep_alive, 0);
    return true;
}

} // namespace tabrix::slots
