// Shared steps of the USB-and-Ethernet family back-ends (families A to F,
// slots 0..136): the slot check, the path rule of every device exchange (a
// driver handle sends the request to the driver, else the family's Ethernet
// library takes the call), the open of a slot with its identity check and
// the command lock by the family's rule, the read-change-apply pattern, the
// exchange of 512-byte command blocks, the bounce blocks that keep the
// record's 32-bit block address real, the network and time-synchronisation
// settings' layouts, the stored model name and the label text conversion.
// The record setters over a family's row are in family_row.h; each back-end
// states only its own rules and tables on top of these.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core.h"

namespace varnik::quorin::fam {

using Rec = _ADC_INFO_EXT;
inline constexpr int32_t kLastSlot = 136;
inline constexpr double kTwoTo16 = 65536.0;
// Driver requests of these families beyond the shared numbering.
inline constexpr uint32_t kReqCalibration = 0x222080, kReqReadNetwork = 0x22208C, kReqSaveNetwork = 0x222090;

inline bool badSlot(int32_t slot) {
    return slot < 0 || slot > kLastSlot;
}
inline Rec* rec(void* p) {
    return static_cast<Rec*>(p);
}
// A zeroed 2048-byte record on the stack.
struct Record {
    alignas(8) uint8_t bytes[2048];
    Record() { std::memset(bytes, 0, sizeof bytes); }
    Rec* operator->() { return reinterpret_cast<Rec*>(bytes); }
    Rec* get() { return reinterpret_cast<Rec*>(bytes); }
};

inline uint8_t modeOf(const Rec* r) {
    return uint8_t(r->ModaADC & 0xFF);
}
inline bool hasAttenuator(const Rec* r) {
    return (r->OptionFlags & 0x4) != 0;
}
inline uint32_t clampDivider(uint32_t v) {
    return v == 0 ? 1 : (v > 65535 ? 65535 : v);
}
// Truncation to 16 bits of a positive quantity, as the devices' counters take it.
inline uint16_t trunc16(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967296.0) return 0xFFFF;
    return uint16_t(uint32_t(v));
}

// What a successful exchange answers on each path.
enum class Answer { Zero, ErrorCode };

// The path rule: the driver request `code` with the whole record when the
// slot has a driver handle (0x800 when it fails), else the library's `op`
// with (slot, 0, record): 0x10FF01 without the library or entry, r | 0x100000
// for its error r.
int32_t exchange(Family& f, int32_t slot, uint32_t code, conn::Op op, void* record, Answer usb, Answer net);
inline bool hasEntry(Family& f, conn::Op op) {
    return f.transport && f.transport()->entry(op) != nullptr;
}

struct OpenRules {
    uint32_t identity;
    bool identityOverEthernet;          // A and E check the identity on both paths
    bool ethernetAfterUsbFails;         // F tries the library when the USB device is unusable
    void (*afterUsbOpen)(int32_t slot); // A's rate recomputation, or null
};
int32_t openSlot(Family& f, int32_t slot, const OpenRules& rules);

// Takes the slot's command lock for as long as the family's LockCommands
// keeps it (until UnLockCommands), on the path of the family's rule.
int32_t lockCommands(Family& f, int32_t slot);
int32_t unLockCommands(Family& f, int32_t slot);

// Under the family's command lock: read the record (failure | 0x1000), let
// `change` edit it, and unless it returns a code of its own (>= 0), apply it
// (failure | 0x2000).
inline constexpr int32_t kApply = -1;
template <typename Change>
int32_t readChangeApply(Family& f, int32_t slot, int32_t (*apply)(int32_t, void*), Change change) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(f, slot);
    Record r;
    int32_t st = f.getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    r->ModifyCode = 0;
    int32_t own = change(r.get());
    if (own >= 0) return own;
    st = apply(slot, r.bytes);
    return st != 0 ? (st | kStep2) : 0;
}

// Reads the record without the lock; its status as it is.
inline int32_t readRecord(Family& f, int32_t slot, Record& r) {
    if (badSlot(slot)) return kBadIndex;
    return f.getData(slot, r.bytes);
}

// Digital outputs: the raw writes of one word in an otherwise empty record,
// and the read-modify-write of the bit operations (written only on a change).
int32_t writeWord(Family& f, int32_t slot, bool enable, uint32_t word);
int32_t changeBits(Family& f, int32_t slot, bool enable, bool set, uint32_t bits);
// The stop of one side under the family's lock.
int32_t stopSide(Family& f, int32_t slot, int16_t side);

// A bounce block below 4 GiB for the library's command calls: the caller's
// block is copied in, the record's +892 holds its address and +896 the
// capacity, and what the library left is copied back. Up to kBounceSize bytes.
inline constexpr uint32_t kBounceSize = 4096;
// The library's `op` with the block: 0xFF01 when the entry is missing, else
// its result; `capacity` is updated with what the library left in +896.
int32_t blockCall(Family& f, int32_t slot, conn::Op op, void* block, uint32_t& capacity);
// The address the last blockCall of this slot put in +892 (for the tests).
uint32_t lastBounceAddress(Family& f, int32_t slot);

// The command exchange of one block (reply in place): driver request
// 0x2220C8, else the library's ProcessCommand (0xFF01 missing; its own
// error as it is, or with 0x100000 when `flagNet`); then the reply check
// (another code: 0x900; else its status).
int32_t exchangeBlock(Family& f, int32_t slot, CommandBlockData& block, bool flagNet);
// The exchange with the library's SendCommand then ReceiveCommand (family E).
int32_t exchangeBlockSendReceive(Family& f, int32_t slot, CommandBlockData& block);

// The raw command exports: caller's block of capacity *size (at least 512).
int32_t sendCommand(Family& f, int32_t slot, void* block, int32_t* size);
int32_t receiveCommand(Family& f, int32_t slot, void* block, int32_t* size);

// The device label of families A and B: the write block (command 24) of a
// text, at most 32 bytes of UTF-8 with byte 31 always 0 (0x200 when it does
// not convert or fit; a null text writes an empty label), and the text of a
// read block's reply (command 23) into a buffer of at least 32 characters.
int32_t labelBlock(const char16_t* text, CommandBlockData& b);
int32_t labelText(const CommandBlockData& reply, char16_t* out, int32_t capacity);

// UTF-16 to UTF-8 and back; false on an unpaired surrogate or a bad sequence.
bool toUtf8(const char16_t* text, std::size_t units, std::string& out);
// Decodes whole sequences of `bytes` (an incomplete end is dropped); false on a bad one.
bool toUtf16(const uint8_t* bytes, std::size_t n, std::u16string& out);

// The network settings of the exports, outputs and inputs.
struct NetOut {
    uint8_t* address;
    uint16_t* port;
    uint8_t* mask;
    uint8_t* gateway;
    uint8_t* mac;
    uint8_t* option1;
    uint8_t* option2;
    uint16_t* word1;
    uint16_t* word2;
    bool complete() const {
        return address && port && mask && gateway && mac && option1 && option2 && word1 && word2;
    }
    void zero() const;
};
struct NetIn {
    const uint8_t* address;
    const uint16_t* port;
    const uint8_t* mask;
    const uint8_t* gateway;
    const uint8_t* mac;
    const uint8_t* option1;
    const uint8_t* option2;
    uint16_t word1;
    uint16_t word2;
    bool complete() const { return address && port && mask && gateway && mac && option1 && option2; }
};
inline bool portAccepted(uint16_t port) {
    return port >= 1025 && port <= 63482;
}
// The record positions of the USB requests 0x22208C / 0x222090.
void netFromRecord(const Rec* r, const NetOut& out);
void netToRecord(Rec* r, const NetIn& in);
// The 16-bit slots of the payload of commands 21 and 22.
void netFromBlock(const CommandBlockData& b, const NetOut& out);
void netToBlock(CommandBlockData& b, const NetIn& in);
// USB network settings under the family's lock: 0x22208C / 0x222090.
int32_t readNetUsb(Family& f, int32_t slot, const NetOut& out);
int32_t saveNetUsb(Family& f, int32_t slot, const NetIn& in);

// The PTP block of a read (1025) or a save (1026).
inline constexpr char kPtpTag[4] = {'K', 'Y', 'T', '0'};
struct PtpOut {
    uint8_t* first;
    uint8_t* second;
    uint8_t* value1;
    uint8_t* value2;
    uint8_t* value3;
    void zero() const;
    void fill(const CommandBlockData& b) const;
};
CommandBlockData ptpSaveBlock(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e);

// Bounded copy of a model name.
inline void copyName(char* out, int32_t capacity, const char* name) {
    if (!out || capacity <= 0) return;
    std::size_t n = std::strlen(name);
    if (n > std::size_t(capacity - 1)) n = std::size_t(capacity - 1);
    std::memcpy(out, name, n);
    out[n] = 0;
}

// The model name a device of revision 2 or later keeps in its record (2 to
// 15 characters), copied as copyName does; false when it keeps none.
bool copyStoredName(const Rec* r, char* out, int32_t capacity);

// Turns one input (or DAC output) on or off in the record's mask and hands
// the mask to the family's channel setter.
int32_t setOneChannel(Family& f, int32_t (*set)(int32_t, uint32_t), bool dac, int32_t slot, int32_t channel,
                      int32_t enable);

// The gain steps of a family: the factor of each code and the last code a device allows.
struct Gains {
    const double* factors;
    int32_t (*last)(const Rec* device);
    int32_t (*set)(int32_t slot, int32_t channel, int32_t code);
};
// A gain factor asked for: the first code whose factor is not below it (else
// the last), set through the family's gain setter; out: the factor the device took.
int32_t setAmplifyFactor(Family& f, const Gains& g, int32_t slot, int32_t channel, double wanted,
                         double* factor);
// One gain step up (direction > 0) or down, within the device's codes.
int32_t setNextAmplify(Family& f, const Gains& g, int32_t slot, int32_t channel, int32_t direction,
                       double* factor);

// Getters over the raw record.
template <typename T, typename Field> int32_t readField(Family& f, int32_t slot, T* out, Field field) {
    if (out) *out = T{};
    Record r;
    int32_t st = readRecord(f, slot, r);
    if (st != 0) return st;
    if (out) *out = field(r.get());
    return 0;
}

} // namespace varnik::quorin::fam
