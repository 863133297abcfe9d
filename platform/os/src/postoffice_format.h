// The byte layouts of the post office: the frames its sockets carry and the
// registry block every process of the user maps. Both are read from other
// processes, so every reader here checks what it is given before trusting
// it; nothing here holds state or does I/O, so the fuzz targets drive the
// same code the post office runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnik::os::postoffice {

// ---- Frames ----
//
// Every frame is kFrameSize bytes, little-endian:
//   0 u32 kind, 4 u32 serial, 8 u32 window, 12 u32 code (the message, the
//   show command, or a reply's status), 16 u64 wParam, 24 i64 lParam,
//   32 u64 acceptBy (CLOCK_MONOTONIC ns; a post read later is dropped),
//   40 i32 x, 44 i32 y, 48 i32 width, 52 i32 height.
// A request is answered by one Reply with the same serial.

inline constexpr std::size_t kFrameSize = 56;

enum class Kind : uint32_t { Post = 1, Ping = 2, Show = 3, Move = 4, Rect = 5, Reply = 0x80 };

enum class Status : uint32_t {
    Ok = 0,
    NoWindow = 1, // not a window of this process
    Full = 2,     // kMaxQueuedFromOutside items from outside are waiting
    Expired = 3,  // read after its acceptBy: the sender has given up on it
    Refused = 4,  // the receiver could not carry out the request
    Bad = 5,      // not a request this post office knows
};

struct Frame {
    uint32_t kind = 0;
    uint32_t serial = 0;
    uint32_t window = 0;
    uint32_t code = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t acceptBy = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

void encodeFrame(const Frame& f, uint8_t out[kFrameSize]);
Frame decodeFrame(const uint8_t in[kFrameSize]);

// A window handle as the registry hands them out: 1 .. 2^31 - 1.
inline bool validHandle(uint32_t h) {
    return h != 0 && h < 0x80000000u;
}

// Status::Ok when a peer may send this frame as a request; otherwise why not.
Status checkRequest(const Frame& f);

// Cuts a byte stream into frames. A peer that sends more than kMaxPending
// bytes it has not had answered is misbehaving: feed() then returns false.
class FrameReader {
public:
    static constexpr std::size_t kMaxPending = 64 * kFrameSize;
    bool feed(const uint8_t* data, std::size_t size);
    bool next(Frame& f);
    std::size_t pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
};

// ---- Registry block ----
//
// Header (64 bytes): 0 u32 magic, 4 u32 version, 8 u32 capacity, 12 u32 the
// next handle to try; the rest reserved. Then kRegistryCapacity entries of
// 128 bytes: 0 u32 state (0 free, 1 being written, 2 live), 4 u32 handle,
// 8 i32 owner pid, 12 u32 flags (bit 0: top-level), 16 u64 owner start time
// (clock ticks after boot, from /proc/<pid>/stat), 24 name (96 bytes, UTF-8,
// zero-terminated), 120 reserved.

inline constexpr uint32_t kRegistryMagic = 0x524F5056u; // "VPOR"
inline constexpr uint32_t kRegistryVersion = 1;
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kEntrySize = 128;
inline constexpr std::size_t kNameBytes = 96;
inline constexpr std::size_t kEntries = 1024;
inline constexpr std::size_t kRegistrySize = kHeaderSize + kEntries * kEntrySize;

enum class EntryState : uint32_t { Free = 0, Writing = 1, Live = 2 };
inline constexpr uint32_t kTopLevel = 1;

struct Entry {
    uint32_t handle = 0;
    int32_t pid = 0;
    uint32_t flags = 0;
    uint64_t startTime = 0;
    std::string name;
};

// A view of a mapped registry block of kRegistrySize bytes.
class Registry {
public:
    explicit Registry(uint8_t* base) : base_(base) {}

    // A fresh registry: every entry free, the handle counter at `seed`
    // (brought into 1 .. 2^31 - 1).
    void init(uint32_t seed);
    // Makes the block trustworthy again after its last writer died holding
    // the lock, or after anything else wrote it: a wrong header gives a fresh
    // registry; entries half written, with a bad handle, pid or name, or with
    // a handle or name a live entry before them holds, are freed. Returns the
    // number of entries freed.
    std::size_t repair(uint32_t seed);
    bool headerValid() const;

    // The live entry at index i, or nothing (free, half written or invalid).
    std::optional<Entry> entry(std::size_t i) const;
    std::optional<std::size_t> find(uint32_t handle) const;
    std::optional<std::size_t> findName(std::string_view name) const;
    std::optional<std::size_t> freeSlot() const;
    void write(std::size_t i, const Entry& e);
    void clear(std::size_t i);
    // The next handle no live entry holds, counting on from the last one
    // handed out (wrapping from 2^31 - 1 to 1). 0 when every entry is live.
    uint32_t allocate();

private:
    uint8_t* at(std::size_t i) const { return base_ + kHeaderSize + i * kEntrySize; }
    uint8_t* base_;
};

} // namespace varnik::os::postoffice
