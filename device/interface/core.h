// The frame of the device interface: the table of device types (codes, tags,
// index limits, slots, record sizes, identity words, locks, served-by), the
// slot tables of the directly attached boards and of the family back-ends,
// the shared hold words of the Bluetooth-capable families, and the back-end
// operations every export dispatches to. Per-type irregularities are rows of
// the table, not branches in the exports.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "../access/access.h"
#include "../transport/transport.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/status.h"

namespace varnik::quorin {

using namespace status;
namespace conn = Varnik::Driver::Connection;

enum class Served { Board, Family, Guest, Diagnosis };
enum class LockRule {
    None,          // no command lock (boards 0-5, 7, 8)
    DriverRequest, // the driver's lock requests 0x22202C / 0x222030 (6, 9, 11; 18 on USB)
    UsbOnly,       // named mutex with a driver handle, else the library's LockCommands (10, 13, 15-17)
    WithHandle,    // named mutex whenever there is a handle (12)
    Always         // named mutex on both paths (14, 19)
};

struct Family;

struct TypeTraits {
    int32_t code;
    const char* tag;
    Served served;
    int32_t maxIndex;    // valid index 0..maxIndex
    int32_t slotBase;    // 137 for 4106
    uint32_t recordSize; // record of its driver requests
    uint32_t identity;   // identity word of a direct board, 0x4000B for the families
    bool older;          // first board generation request numbering
    bool halves;         // two-device boards 0-3: slot = index / 2
    LockRule lock;
    const char* lockPrefix;
    Family* family; // back-end of a family type
    const char* defaultName;
};

// The row of a type code, null for an unknown code.
const TypeTraits* traitsOf(int32_t type);

// Direct board slot tables: open count and driver handle per slot.
struct BoardSlot {
    int32_t count = 0;
    DriverHandle handle;
};
std::vector<BoardSlot>& boardSlots(int32_t type);
std::recursive_mutex& boardMutex(int32_t type);
inline int32_t boardSlotOf(const TypeTraits& t, int32_t index) {
    return t.halves ? index / 2 : index;
}
os::driver::Device* boardHandle(const TypeTraits& t, int32_t index);

// A zeroed request record of the type, with the half of a two-device board.
struct RequestRecord {
    alignas(8) uint8_t bytes[2048];
    uint32_t size;
    RequestRecord(const TypeTraits& t, int32_t index, int16_t side = 0) : size(t.recordSize) {
        std::memset(bytes, 0, sizeof bytes);
        if (t.halves) {
            int16_t half = int16_t(index & 1);
            std::memcpy(bytes, &half, 2);
        }
        std::memcpy(bytes + 2, &side, 2);
    }
    _ADC_INFO_EXT* rec() { return reinterpret_cast<_ADC_INFO_EXT*>(bytes); }
};

// Shared hold words of the Bluetooth-capable families (`Quorin_Gu_Shared`,
// 274 words; `Quorin_Oscu_Shared`, 5 words). Each set bit is backed by a
// per-process hold of its holder, so a word whose holder died is cleared by
// the next hold test.
class HoldWords {
public:
    HoldWords(const char* sectionName, int32_t slots);
    int16_t shared(int32_t slot); // after clearing bits of dead holders
    int16_t own(int32_t slot) const { return own_[slot]; }
    // Held by another process at `threshold` or above (1: either kind, 2: kind 2).
    bool heldByOther(int32_t slot, int16_t threshold) {
        int16_t s = shared(slot);
        return s != own(slot) && s >= threshold;
    }
    int16_t ownerMark(int32_t slot) { return shared(slot) != 0 ? own(slot) : 0; }
    void setBit(int32_t slot, int16_t bit);
    void clearBit(int32_t slot, int16_t bit); // shared and own
    std::recursive_mutex& crossProcessStep(); // steps 2-4 of the exclusive open run as one
private:
    void attach();
    const char* name_;
    int32_t slots_;
    std::vector<int16_t> own_;
    int16_t* words_ = nullptr;
    std::once_flag once_;
};
HoldWords& oscHolds();
HoldWords& famGHolds();

// Serialises steps 2 to 4 of the exclusive opens of 10/4106 and 13 across processes.
class ExclusiveStep {
public:
    ExclusiveStep();
    ~ExclusiveStep();
};

// A family back-end: its per-slot tables and the rules of its paths.
struct FamilySlot {
    int32_t count = 0;
    DriverHandle handle;
    LockHandle lock;
};

struct Family {
    const char* tag;
    int32_t type;        // the type code whose class the slots open (10 for G's first range)
    int32_t maxSlot;     // 4 Osc, 273 G, 7 H, 136 the others
    uint32_t recordSize; // of its USB driver requests
    const char* lockPrefix;
    LockRule lock;
    int32_t flag; // transport flag: 0x100000 Ethernet, 0x200000 Bluetooth, 0 none
    conn::Internal::Dll* (*transport)();
    HoldWords* (*holds)(); // G and Osc
    bool keepsLockHandles = true;
    // Back-end entries that the family's own issue fills; null answers 0xFF00.
    int32_t (*getInfo)(int32_t slot, void* record) = nullptr;   // 1176 bytes (2048 for FamA)
    int32_t (*putInfo)(int32_t slot, void* record) = nullptr;   // 1176 bytes, under its own lock
    int32_t (*applyInfo)(int32_t slot, void* record) = nullptr; // 2048 bytes, caller holds the lock
    int32_t (*stopADC)(int32_t slot) = nullptr;
    int32_t (*stopDAC)(int32_t slot) = nullptr;
    int32_t (*initDSP)(int32_t slot) = nullptr;
    std::vector<FamilySlot> slots;
    std::recursive_mutex mutex; // the process's tables of this family

    std::string_view classOf(int32_t slot) const {
        return interfaceClassOf(type == 10 && slot >= 137 ? 4106 : type);
    }
    int32_t positionOf(int32_t slot) const { return type == 10 && slot >= 137 ? slot - 137 : slot; }
    os::driver::Device* handle(int32_t slot) {
        std::lock_guard l(mutex);
        return slots[slot].handle.get();
    }
    bool hasTransport() { return transport && transport()->live(); }
};

Family& famOsc();
Family& famG();
Family& famH();
Family& famA();
Family& famE();
Family& famC();
Family& famD();
Family& famF();
Family& famB();

// The family's command lock for one operation, on the path its rule names.
class FamilyLock {
public:
    FamilyLock(Family& f, int32_t slot);
    ~FamilyLock() { release(); }
    void release();

private:
    Family& f_;
    int32_t slot_;
    std::optional<CommandLock> named_;
    bool library_ = false;
    bool driver_ = false;
};

// Back-end operations every family offers in this frame. Slot is checked by each.
int32_t famOpen(Family& f, int32_t slot);
int32_t famClose(Family& f, int32_t slot);
int32_t famGetData(Family& f, int32_t slot, void* record); // recordSize bytes (1176 for G/Osc)
int32_t famPutData(Family& f, int32_t slot, void* record);
int32_t famRawRead(Family& f, int32_t slot, uint32_t code, void* record, uint32_t size);

// Exclusive use, the shared algorithm of every type that runs it itself.
int32_t exclusiveOpen(Family& f, int32_t slot, int kind);
int32_t exclusiveClose(Family& f, int32_t slot, int kind);

// Oscilloscope family operations (device/families/osc).
int32_t Osc_Open(int32_t slot);
int32_t Osc_Close(int32_t slot);
int32_t Osc_GetData(int32_t slot, _ADC_INFO* record);
int32_t Osc_PutData(int32_t slot, _ADC_INFO* record);
int32_t Osc_GetInfo(int32_t slot, _ADC_INFO* record);
int32_t Osc_ApplyInfo(int32_t slot, _ADC_INFO* record);
int32_t Osc_PutInfo(int32_t slot, _ADC_INFO* record);
int32_t Osc_RecalcFreq(_ADC_INFO* record);
int32_t Osc_StopADC(int32_t slot);
int32_t Osc_InitDSP(int32_t slot);
int32_t Osc_SetRateADC(int32_t slot, uint32_t divider);
int32_t Osc_SetChannelADC(int32_t slot, uint32_t mask);
int32_t Osc_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code);
int32_t Osc_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled);
int32_t Osc_SetDigOutEnable(int32_t slot, uint32_t word);
int32_t Osc_SetDigOutput(int32_t slot, uint32_t word);
int32_t Osc_SetBitMaskDigOutEnable(int32_t slot, uint32_t mask);
int32_t Osc_ClrBitMaskDigOutEnable(int32_t slot, uint32_t mask);
int32_t Osc_SetBitMaskDigOutput(int32_t slot, uint32_t mask);
int32_t Osc_ClrBitMaskDigOutput(int32_t slot, uint32_t mask);

// Runs an export body: no exception leaves; any escapes as 0x800.
template <typename F> int32_t guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return kFailed;
    }
}

} // namespace varnik::quorin
