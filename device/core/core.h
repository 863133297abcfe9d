// The frame of the device interface: the table of device types (codes, tags,
// index limits, slots, record sizes, identity words, locks, served-by and the
// irregularities the exports consult), the operation tables of the family
// back-ends and of the direct boards, their slot tables, and the shared hold
// words of the Bluetooth-capable families. The exports read the rows and call
// the entries; a type differs from another only by its row.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "access.h"
#include "transport.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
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

// The operations of a back-end, one entry each; a null entry is an operation
// the type does not offer, and its exports answer 0xFF00. Slots are the
// back-end's (family G: index + 137 for its second range).
struct Operations {
    int32_t (*open)(int32_t slot) = nullptr;
    int32_t (*close)(int32_t slot) = nullptr;
    int32_t (*lockCommands)(int32_t slot) = nullptr;
    int32_t (*unLockCommands)(int32_t slot) = nullptr;
    int32_t (*getData)(int32_t slot, void* record) = nullptr; // the raw record, recordSize bytes
    int32_t (*putData)(int32_t slot, void* record) = nullptr;
    int32_t (*getInfo)(int32_t slot, void* record) = nullptr; // 1176 bytes (infoSize of the family)
    int32_t (*getInfoUnlocked)(int32_t slot, void* record) = nullptr;
    int32_t (*putInfo)(int32_t slot, void* record) = nullptr;   // 1176 bytes, under its own lock
    int32_t (*applyInfo)(int32_t slot, void* record) = nullptr; // the caller holds the lock
    int32_t (*recalcFreq)(void* record) = nullptr;
    int32_t (*stopADC)(int32_t slot) = nullptr;
    int32_t (*stopDAC)(int32_t slot) = nullptr;
    int32_t (*stopDSP)(int32_t slot) = nullptr; // the reset export
    int32_t (*initDSP)(int32_t slot, const char* fileName) = nullptr;
    int32_t (*loadDSP)(int32_t slot, void* data, int32_t size, int32_t value) = nullptr;
    int32_t (*unloadDSP)(int32_t slot, void* data, int32_t size, int32_t value) = nullptr;
    int32_t (*getBoardRevision)(int32_t slot, int32_t* revision) = nullptr;
    int32_t (*getNameDevice)(int32_t slot, char* name, int32_t size) = nullptr;
    int32_t (*setDigOutput)(int32_t slot, uint32_t word) = nullptr;    // the raw write
    int32_t (*setDigOutEnable)(int32_t slot, uint32_t word) = nullptr; // the raw write
    int32_t (*setExtFreq)(int32_t slot, double hz) = nullptr;
#define QUORIN_OP(entry, signature) int32_t(*entry) signature = nullptr;
#define QUORIN_EXPORT(...)
#define QUORIN_TYPE_EXPORT(...)
#define QUORIN_BIT_FORM(...)
#include "operations.def"
#undef QUORIN_OP
#undef QUORIN_EXPORT
#undef QUORIN_TYPE_EXPORT
#undef QUORIN_BIT_FORM
};

// The twin of `Family` for a directly attached board type: its operations and
// the defaults a half of a two-device board takes when it changes role.
struct Board : Operations {
    int32_t halfInterrupt = 0;     // interrupt size of the new role
    int32_t halfInterruptRev5 = 0; // the same on a board of revision 5, when the size depends on it
    double halfRate = 0;           // sample rate of the new role
};

struct Family;

// Per-type irregularities the exports consult, as bits of `TypeTraits::traits`.
enum Trait : uint32_t {
    kFrontIndex = 1u << 0,           // the export checks the index itself: the type's slots start at slotBase
    kNoDac = 1u << 1,                // no DAC side: the DAC exports answer 0xFF00
    kBoardRead = 1u << 2,            // the record is read inline with request 0x222004 on the slot's handle
    kSerial = 1u << 3,               // answers the serial-number and revision exports
    kRawRevision = 1u << 4,          // the revision word is answered as the device gives it
    kLongSerial = 1u << 5,           // a non-zero SerialNumberLong replaces SerialNumberDSP
    kSerialEleven = 1u << 6,         // serial number 11 is answered as 85
    kWordRequests = 1u << 7,         // the flag word and the test words come by requests of their own
    kErrorHalf = 1u << 8,            // the error request carries index & 1 on a one-device board
    kVersionHalf = 1u << 9,          // the version request carries index & 1
    kVersionOnFailure = 1u << 10,    // the version texts are copied also when the read failed
    kTestWords = 1u << 11,           // answers the test-code export
    kZeroConnectionIsUsb = 1u << 12, // TypeConnection 0 is answered as 2
    kInfoStart = 1u << 13,           // the start request carries the record of the family's GetInfo
    kUnlockedBufferSize = 1u << 14,  // the ring size is sent without the command lock
    kPidMap = 1u << 15,              // the ring mapping is asked until the driver echoes this process
    kPointerKeepsOutput = 1u << 16,  // the position export leaves its output alone until the read succeeds
    kVersionNumbers = 1u << 17,      // KGetDeviceLong parses the version text
};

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
    Family* family;     // back-end of a family type
    Board* board;       // operations of a direct board type
    Operations* ops;    // the family's or the board's operations; null for the guest and the diagnosis
    uint32_t traits;    // Trait bits
    int32_t connection; // connection kind answered without a read (1 older boards, 2 newer), else 0
    bool has(Trait t) const { return (traits & t) != 0; }
};

// The row of a type code, null for an unknown code.
const TypeTraits* traitsOf(int32_t type);
// Every row, in table order.
const TypeTraits* typeTable(std::size_t* count);
// The place of a row in the table: what the tables keyed by type rows index by.
std::size_t typePosition(const TypeTraits& t);
// The rows of the table, at most.
inline constexpr std::size_t kTypeRows = 32;

// How KGetNameDevice names a type, from the table of default names.
enum class Naming { None, BoardRole, Fixed, BoardRead, FamilyRead, BackEnd, Revised, Guest };
struct DefaultName {
    Naming rule;
    const char* name;
    const char* other; // the board half in DAC role (BoardRole), ModaADC 1 (BoardRead)
};
const DefaultName& defaultNameOf(int32_t type);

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
    // The named lock as each LockCommands of this process took it, one entry
    // per hold until UnLockCommands gives it back; a close leaves them.
    std::vector<LockHandle> held;
};

struct Family : Operations {
    const char* tag;
    int32_t type;        // the type code whose class the slots open
    int32_t maxSlot;     // 4 Osc, 273 G, 7 H, 136 the others
    uint32_t recordSize; // of its USB driver requests
    const char* lockPrefix;
    LockRule lock;
    int32_t flag; // transport flag: 0x100000 Ethernet, 0x200000 Bluetooth, 0 none
    conn::Internal::Dll* (*transport)();
    HoldWords* (*holds)();      // G and Osc
    int32_t secondRange = 0;    // first slot of a second block with a class of its own (G: 137)
    int32_t secondType = 0;     // the type code of that class
    bool closesLock = false;    // the last close also closes the slot's lock handle
    bool libraryLock = true;    // without a driver handle, the library's LockCommands serve as the lock
    bool refuseAnyHold = false; // a kind-1 hold is refused by either kind's flag
    bool releaseCloses = true;  // releasing a hold also undoes the open the hold made
    uint32_t infoSize = 1176;   // what GetInfo fills
    bool putInfoMerges = false; // the caller's 1176 bytes are merged into the device's record and applied
    bool putInfoClearsModify = false; // ModifyCode 0 in the merged record
    // The back-end's own exchange of one command block, whose result is the
    // reply's status; kept here when KProcessCommand gets an entry of its own,
    // since the feature commands and the file transfer rely on that status.
    int32_t (*exchangeCommand)(int32_t slot, void* block, int32_t* size) = nullptr;
    int32_t (*commandExchange())(int32_t, void*, int32_t*) {
        return exchangeCommand ? exchangeCommand : processCommand;
    }
    std::vector<FamilySlot> slots;
    std::recursive_mutex mutex; // the process's tables of this family

    bool inSecondRange(int32_t slot) const { return secondRange != 0 && slot >= secondRange; }
    std::string_view classOf(int32_t slot) const {
        return interfaceClassOf(inSecondRange(slot) ? secondType : type);
    }
    int32_t positionOf(int32_t slot) const { return inSecondRange(slot) ? slot - secondRange : slot; }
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

// LockCommands on the named path: takes the slot's named lock (made on first
// use) and keeps the handle it took until the release, so a close meanwhile
// neither frees the mutex under the hold nor loses it.
void holdNamedLock(Family& f, int32_t slot);
// Gives back one hold of the calling thread taken by holdNamedLock, whatever
// the slot's path is now; false when the thread has none.
bool releaseNamedHold(Family& f, int32_t slot);

// Back-end operations every family offers in this frame. Slot is checked by each.
int32_t famOpen(Family& f, int32_t slot);
int32_t famClose(Family& f, int32_t slot);
int32_t famGetData(Family& f, int32_t slot, void* record); // recordSize bytes (1176 for G/Osc)
int32_t famPutData(Family& f, int32_t slot, void* record);
int32_t famRawRead(Family& f, int32_t slot, uint32_t code, void* record, uint32_t size);

// Exclusive use, the shared algorithm of every type that runs it itself.
int32_t exclusiveOpen(Family& f, int32_t slot, int kind);
int32_t exclusiveClose(Family& f, int32_t slot, int kind);

// Frame operations of every family, the entries a family starts with
// (open, close, raw read and write) before its back-end fills the rest.
template <Family& (*F)()> int32_t frameOpen(int32_t slot) {
    return famOpen(F(), slot);
}
template <Family& (*F)()> int32_t frameClose(int32_t slot) {
    return famClose(F(), slot);
}
template <Family& (*F)()> int32_t frameGetData(int32_t slot, void* record) {
    return famGetData(F(), slot, record);
}
template <Family& (*F)()> int32_t framePutData(int32_t slot, void* record) {
    return famPutData(F(), slot, record);
}
// The reset of a family whose lock rule names the release before the stop request.
int32_t frameResetDSP(Family& f, int32_t slot);
// Gives back the slot's command lock when this thread holds it.
void releaseIfMine(Family& f, int32_t slot);
template <Family& (*F)()> int32_t frameStopDSP(int32_t slot) {
    return frameResetDSP(F(), slot);
}

// The back-end files fill their family's operations.
void fillOscOperations(Family& f);
void fillFamGOperations(Family& f);
void fillFamHOperations(Family& f);

// The device-server guest's entry (type 20): 1 ("not connected") until the guest exists.
int32_t KdsGuestCommand(int32_t slot, int32_t code);
int32_t KdsGuestStreamCommand(int32_t slot, int32_t code, int32_t stream);

// Runs an export body: no exception leaves; any escapes as 0x800.
template <typename F> int32_t guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return kFailed;
    }
}

} // namespace varnik::quorin
