// The second automation protocol's shared definitions: a client program
// starts a server program and both exchange typed values through one named
// block, parameters from client to server and results back. This header holds
// what both processes must agree on byte for byte: the block name, the size
// rule, the 128-byte header with its four 28-byte record views, the record
// kinds with their payload shapes, the result codes, the window message that
// announces a queued record, and the in-memory record with Reserve and
// CopyFrom. Every layout is pinned by static_assert; the block itself is
// handled by unit2_block.h.
//
// In the block a view's `data` field holds the area's offset from the block
// start (each process adds its own mapping address); a Unit2Record in
// process memory holds a real pointer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::unit2 {

// Announces one queued record to a window: wParam 0, lParam 0. 1176 is also
// the size of an unrelated device record, hence the name everywhere.
inline constexpr uint32_t kWmUnit2Ready = 1176; // WM_USER + 152

// Result codes of the block, the records and both controls.
enum Code : int32_t {
    kOk = 0,
    kNoGuid = -1,
    kNoMapping = -2, // also: a control that is not active
    kNoView = -3,
    kNoParamEvent = -4,
    kNoResultEvent = -5,
    kNoStopEvent = -6,
    kNotStarted = -7,
    kNoServerWindow = -8,
    kNoSwitch = -9,
    kBadName = -10,
    kServerLost = -20,
    kServerNotActive = -21,
    kClientGone = -22,
    kClientNotActive = -23,
    kTooLarge = -30,
    kChannelBusy = -31, // the channel stayed busy: nothing was written
    kCopyFailed = -32,
    kParamQueueEmpty = -42,
    kQueueEmpty = -43,
    kNullAmount = -52,
    kNullPointer = -53,
    kNoMemory = -55,
    kNoSource = -60,
};

// ---- block name

// The eleven parts of an identifier (Data1, Data2, Data3, Data4[0..7]) in
// lower-case hexadecimal without leading zeros: 11 to 32 characters.
std::string blockName(uint32_t data1, uint16_t data2, uint16_t data3, const std::array<uint8_t, 8>& data4);
// A fresh name from a random identifier; nullopt when no random bytes came.
std::optional<std::string> newBlockName();
// What a server accepts as a name: 1 to 32 lower-case hexadecimal digits.
bool validBlockName(std::string_view name);

// Names of the two events of a block.
std::string paramEventName(std::string_view block);  // "Param_" + name
std::string resultEventName(std::string_view block); // "Result_" + name

// ---- sizes

inline constexpr uint32_t kDefaultParamSize = 2000;
inline constexpr uint32_t kDefaultResultSize = 800000;
inline constexpr uint32_t kReservedBytes = 560; // the header and the reserved tail

struct BlockLayout {
    std::size_t size = 0;        // the block, a whole number of pages
    uint32_t paramCapacity = 0;  // at offset 128
    uint32_t resultCapacity = 0; // at offset 128 + paramCapacity
    bool operator==(const BlockLayout&) const = default;
};
// P + R + 560 rounded up to the page; the surplus split evenly between the
// areas. 0 for P or R means its default.
BlockLayout blockLayout(uint32_t paramSize, uint32_t resultSize, std::size_t pageSize);
std::size_t systemPageSize();

// ---- timing

// The periods of the controls' liveness checks, their pings and the wait for
// a server's window, in milliseconds: `ms` divided by the test setting
// VARNIK_UNIT2_TIME_DIVISOR (an integer 1 to 1000; unset or anything else
// counts as 1), so tests that count pings finish in seconds. At least 1.
int32_t periodMs(int32_t ms);

// ---- layouts

// One channel's view in the block (seven little-endian 32-bit words).
struct Unit2View {
    uint32_t kind;     // 0 free, 1 busy, else the record's kind
    int32_t number;    // the caller's number, passed through
    uint32_t growable; // always 0 in the block
    uint32_t count;
    uint32_t size;
    uint32_t capacity;
    uint32_t data; // the area's offset from the block start
};
static_assert(sizeof(Unit2View) == 28);
static_assert(offsetof(Unit2View, kind) == 0 && offsetof(Unit2View, number) == 4 &&
              offsetof(Unit2View, growable) == 8 && offsetof(Unit2View, count) == 12 &&
              offsetof(Unit2View, size) == 16 && offsetof(Unit2View, capacity) == 20 &&
              offsetof(Unit2View, data) == 24);

struct Unit2Header {
    uint32_t clientHost;    // post-office handle of the client control's parent
    uint32_t clientControl; // of the client control: gets kWmUnit2Ready per result
    uint32_t serverHost;    // of the server control's parent: kWmUnit2Ready per parameter, WM_CLOSE
    uint32_t serverControl;
    Unit2View paramServer;  // read by the server
    Unit2View paramClient;  // written by the client
    Unit2View resultServer; // written by the server
    Unit2View resultClient; // read by the client
};
static_assert(sizeof(Unit2Header) == 128);
static_assert(offsetof(Unit2Header, serverHost) == 8 && offsetof(Unit2Header, paramServer) == 16 &&
              offsetof(Unit2Header, paramClient) == 44 && offsetof(Unit2Header, resultServer) == 72 &&
              offsetof(Unit2Header, resultClient) == 100);

inline constexpr uint32_t kParamAreaOffset = sizeof(Unit2Header);

// ---- kinds

enum class Kind : uint32_t {
    Free = 0,
    Busy = 1,
    Txt = 2,
    I32 = 3,
    F32 = 4,
    F64 = 5,
    I32Arr = 6,
    F32Arr = 7,
    F64Arr = 8,
    WrsI32 = 9,
    WrsF32 = 10,
    WrsF64 = 11,
    WrsI32Arr = 12,
    WrsF32Arr = 13,
    WrsF64Arr = 14,
    Guid = 15,
    Str = 16,
};
inline constexpr uint32_t kKindCount = 17;

enum Direction : uint8_t { kToServer = 1, kToClient = 2 };

// The shape of a kind's payload: size = head + element x count, where count
// is 1 for the scalar kinds; a text's elements are its UTF-16 units with the
// terminator; a structure's size is whatever its writer gave.
struct KindTraits {
    const char* name;  // as in the method names: "txt", "32s", "wrs_64f_arr"...
    uint32_t head;     // bytes before the values (the wrs kinds' u64 and u32, padded for wrs_64f)
    uint32_t element;  // bytes per value
    bool array;        // count is the caller's n; else exactly 1
    bool anySize;      // the structure kind: count 1, any size
    uint8_t direction; // which channels carry it
};
const KindTraits* kindTraits(uint32_t kind); // nullptr for 0, 1 and unknown kinds

// The payload size of `count` values of a kind (nullopt when it does not fit
// 32 bits or the kind has no fixed shape).
std::optional<uint32_t> payloadSize(Kind kind, uint32_t count);
// Whether (kind, count, size) is a record a reader may hand on: a known kind
// 2..16 whose size matches its shape.
bool validShape(uint32_t kind, uint32_t count, uint32_t size);

// The heads of the wrs kinds as callers lay them out in memory.
struct WrsHead {
    uint64_t word;
    uint32_t tag;
};
inline constexpr uint32_t kWrsHeadBytes = 12; // values follow at offset 12, unaligned

// What a caller hands the wrs array writes: the head and the address of its
// values (a real pointer, so 8 bytes at offset 16).
struct Unit2WrsArraySource {
    uint64_t word;
    uint32_t tag;
    const void* values;
};
static_assert(sizeof(Unit2WrsArraySource) == 24 && offsetof(Unit2WrsArraySource, values) == 16);

// ---- the server's command line

// The block name from a program's arguments (argv[0] is the program and is
// never looked at): the argument after the first one that is exactly "-u".
// 0 with the name; kNoSwitch without a "-u"; kBadName when nothing follows it
// or what follows is not 1 to 32 lower-case hexadecimal digits.
int32_t blockNameFromArguments(const std::vector<std::string>& arguments, std::string& name);

// ---- the record in process memory

// A record as hosts and queues hold it: the view's first six words and a real
// address. A growable record owns its buffer (malloc'ed) and frees it when it
// is destroyed; a record that is not growable uses the caller's buffer.
struct Unit2Record {
    uint32_t kind = 0;
    int32_t number = 0;
    uint32_t growable = 0;
    uint32_t count = 0;
    uint32_t size = 0;
    uint32_t capacity = 0;
    void* data = nullptr;

    Unit2Record() = default;
    explicit Unit2Record(bool grow) : growable(grow ? 1 : 0) {}
    Unit2Record(const Unit2Record&) = delete;
    Unit2Record& operator=(const Unit2Record&) = delete;
    Unit2Record(Unit2Record&& other) noexcept;
    Unit2Record& operator=(Unit2Record&& other) noexcept;
    ~Unit2Record();

    // 0 when capacity >= n (and a growable record has a buffer); -30 when
    // smaller and not growable; else a new buffer of n bytes (at least one;
    // contents not kept), or -55 with capacity 0 and no buffer when it
    // cannot be had.
    int32_t Reserve(uint32_t n);
    // Copies kind, number, count, size and the payload; keeps this record's
    // growable flag, capacity and buffer. 0, or -60 (a source without data),
    // -30/-55 (from Reserve), with kind, count and size cleared.
    int32_t CopyFrom(const Unit2Record& source);
    void clear() { kind = count = size = 0; }
};
static_assert(sizeof(Unit2Record) == 32 && offsetof(Unit2Record, capacity) == 20 &&
              offsetof(Unit2Record, data) == 24);

} // namespace varnik::unit2
