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

struct LoggerBufferSlot {
    uint32_t type;       // 0 = free
    uint32_t size;       // bytes per structure
    uint64_t hour_start; // seconds rounded down to a multiple of 3600
    uint64_t device_id;
    uint32_t module_id;
    uint16_t process_id;
    uint16_t channel_id;
    uint32_t claimed;    // set to 0 when the slot is claimed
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

// A slot is free when every identity field is 0.
inline bool IsFree(const LoggerBufferSlot& s) {
    return s.type == 0 && s.hour_start == 0 && s.device_id == 0 && s.module_id == 0 && s.process_id == 0 &&
           s.channel_id == 0;
}

} // namespace tabrix::slots
