// The first automation protocol's shared pieces, without windows: the slot
// table every process that loads the control shares (a starter reserves a
// slot for the program it starts, the program finds it by its own process
// id), the exchange block of one connection byte for byte, its tokens, and
// the readers that take a parameter or a data record out of the block.
//
// The block is written by two processes. Between them only the token bytes
// (a futex word at offset 16), `dataState`, `paramKind` and `dataTextSet`
// coordinate, each accessed atomically: a writer stores the payload, then
// the state with release; a reader loads the state with acquire. The readers
// trust nothing the peer wrote: a count outside 1 to 200,000 or an unknown
// kind is ignored, and every text field is read with a bounded length and a
// terminator of the reader's own.
//
// No function here throws, but for want of memory where a record's values
// are copied.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnik::os {
class SharedMemory;
class NamedMutex;
} // namespace varnik::os

namespace varnik::unit {

// Announces a queued record (wParam 0, on the starter) or parameter
// (wParam 1, on the program) to the control's own window; lParam 0.
inline constexpr uint32_t kWmUnitReady = 1175; // WM_USER + 151

enum Code : int32_t {
    kOk = 0,
    kNoGuid = -1,
    kNoMapping = -2, // also: the control is not opened
    kNoView = -3,
    kNoStopEvent = -4,
    kNoParamEvent = -5,
    kNotStarted = -6,
    kNotRegistered = -7, // the program did not register in time
    kNoSlot = -8,
    kNoResultEvent = -9,
    kLost = -10, // also: UnitReg's window is not a window; SetParam before registration
    kNotActive = -11,
    kStarterGone = -12,
    kTokenBusy = -22,
    kTextTooLong = -41,
    kNoValues = -53,
    kNoData = -55,
    kNoParam = -62,
    kNoTextParam = -63,
    kWideTooLong = -64,
    kOtherParam = 65,
    kNullData = -100,
    kNullWindow = -101,
    kNotServed = -103,
};

// ---- the slot table

inline constexpr std::size_t kSlotCount = 20;
inline constexpr std::size_t kSlotNameUnits = 33;

struct UnitSlot {
    uint32_t processId; // of the started program; 0 = free
    char16_t name[kSlotNameUnits];
    uint8_t padding[2];
};
static_assert(sizeof(UnitSlot) == 72 && offsetof(UnitSlot, name) == 4 && offsetof(UnitSlot, padding) == 70);

struct UnitSlotTableData {
    UnitSlot slots[kSlotCount];
};
static_assert(sizeof(UnitSlotTableData) == 1440);

// The table as this process holds it: a named shared block of this user
// (created once, zeroed, which is its initial state), changed only under a
// robust named mutex. Opened on first use and kept for the process's life.
class UnitSlotTable {
public:
    static UnitSlotTable* instance(); // nullptr when the block or its lock cannot be had
    // Takes the first free slot for `block` in the name of `holder`; when none
    // is free, first frees every slot whose process is no longer alive. The
    // slot's index, or nullopt when all are held by live processes.
    std::optional<std::size_t> take(std::string_view block, uint32_t holder);
    void setHolder(std::size_t slot, uint32_t processId);
    void release(std::size_t slot);
    // The block name of the slot `processId` holds, and frees it; nullopt
    // when no slot has that process.
    std::optional<std::string> claim(uint32_t processId);
    UnitSlotTableData snapshot();
    // For tests: writes a slot as another process would have.
    void put(std::size_t slot, uint32_t processId, std::string_view block);

    static constexpr const char* kBlockName = "UnitSlotTable";
    static constexpr const char* kLockName = "UnitSlotTableLock";

private:
    UnitSlotTable() = default;
    struct Guard;
    std::unique_ptr<os::SharedMemory> shm_;
    std::unique_ptr<os::NamedMutex> lock_;
    UnitSlotTableData* data_ = nullptr;
};

// ---- the exchange block

inline constexpr uint32_t kMaxValues = 200000;
inline constexpr std::size_t kTextBytes = 1024;
inline constexpr std::size_t kWideUnits = 1024;

enum ParamKind : uint32_t { kParamNumber = 5, kParamText = 6, kParamWide = 7 };
inline constexpr uint32_t kDataReady = 2;

struct UnitExchangeBlock {
    uint32_t starterHost;    // post-office window: the starter control's top-level parent
    uint32_t starterControl; // the starter control's own window
    uint32_t programWindow;  // the window the program registered with
    uint32_t programControl; // the program control's own window
    uint8_t notifyProgram;
    uint8_t registered;
    uint8_t dataFree;  // token of the data area: 1 = free
    uint8_t paramFree; // token of the parameter area: 1 = free
    uint32_t dataState;
    uint32_t paramKind;
    int32_t dataParam;
    int32_t dataCount;
    int32_t paramNumber;
    double paramValue;
    char paramText[kTextBytes];
    char16_t paramWideText[kWideUnits];
    char dataText[kTextBytes];
    uint32_t dataTextSet;
    float dataValues[kMaxValues];
    uint8_t reserved[4];
};
static_assert(sizeof(UnitExchangeBlock) == 804152);
static_assert(
    offsetof(UnitExchangeBlock, starterControl) == 4 && offsetof(UnitExchangeBlock, programWindow) == 8 &&
    offsetof(UnitExchangeBlock, programControl) == 12 && offsetof(UnitExchangeBlock, notifyProgram) == 16 &&
    offsetof(UnitExchangeBlock, registered) == 17 && offsetof(UnitExchangeBlock, dataFree) == 18 &&
    offsetof(UnitExchangeBlock, paramFree) == 19 && offsetof(UnitExchangeBlock, dataState) == 20 &&
    offsetof(UnitExchangeBlock, paramKind) == 24 && offsetof(UnitExchangeBlock, dataParam) == 28 &&
    offsetof(UnitExchangeBlock, dataCount) == 32 && offsetof(UnitExchangeBlock, paramNumber) == 36 &&
    offsetof(UnitExchangeBlock, paramValue) == 40 && offsetof(UnitExchangeBlock, paramText) == 48 &&
    offsetof(UnitExchangeBlock, paramWideText) == 1072 && offsetof(UnitExchangeBlock, dataText) == 3120 &&
    offsetof(UnitExchangeBlock, dataTextSet) == 4144 && offsetof(UnitExchangeBlock, dataValues) == 4148 &&
    offsetof(UnitExchangeBlock, reserved) == 804148);

// The four flag bytes at offset 16, one aligned word.
enum class Flag : uint8_t { NotifyProgram = 0, Registered = 1, DataFree = 2, ParamFree = 3 };

bool flag(UnitExchangeBlock& b, Flag f);
void setFlag(UnitExchangeBlock& b, Flag f, bool on); // wakes a waiter on the word
// Takes a token (DataFree or ParamFree): sleeps on the word until the peer
// frees it, at most timeoutMs; true when this call cleared it.
bool takeToken(UnitExchangeBlock& b, Flag token, int32_t timeoutMs);

uint32_t loadWord(const uint32_t& word);
void storeWord(uint32_t& word, uint32_t value);

// A parameter as the program side keeps it.
struct UnitParam {
    uint32_t kind = 0;
    int32_t number = 0;
    double value = 0;
    std::string text;    // kind 6: at most 1023 bytes
    std::u16string wide; // kind 7: at most 1023 units
};
// The parameter the block holds, when `paramKind` is a known kind.
std::optional<UnitParam> readParam(UnitExchangeBlock& b);

// A data record as the starter side queues it.
struct UnitRecord {
    int32_t param = 0;
    std::vector<float> values;
};
// The record the block holds, when `dataState` is 2 and `dataCount` is 1 to
// 200,000.
std::optional<UnitRecord> readRecord(UnitExchangeBlock& b);
// The same into a record the caller keeps (its values' capacity is reused);
// false, and `into` unchanged, when the block holds no such record. May
// throw std::bad_alloc where `into` has too little capacity.
bool readRecordInto(UnitExchangeBlock& b, UnitRecord& into);

// A text field read as at most size - 1 bytes (units) up to its first 0.
std::string boundedText(const char* field, std::size_t size);
std::u16string boundedWide(const char16_t* field, std::size_t units);

} // namespace varnik::unit
