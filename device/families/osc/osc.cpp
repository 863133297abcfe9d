// Oscilloscope family back-end (type 13): a two-channel device on its USB
// driver, or on the Bluetooth library when no USB device answers. Slots 0 to 4.
#include <cmath>
#include <cstring>
#include <optional>

#include "core.h"
#include "osc.h"

namespace varnik::quorin {

namespace {

// Runs the device over either of two transports: a slot with a USB handle gets a driver request,
// one without goes through the Bluetooth library with the same record. Before most operations the
// code checks whether another process holds the slot, and it writes this process's mark into the
// high byte of ModaADC. Setters read the record, change it and pass it to Osc_ApplyInfo, which
// recomputes rate and gains. Osc_ApplyInfo and the digital word setters take no lock themselves,
// so the read-and-change helpers hold it around them. fillOscOperations enters everything in the
// family's table.
constexpr double kGainFactors[4] = {1.0, 10.0, 100.0, 1000.0};
// Used unless a record enables an external clock above 1 Hz; a divider of 100 then gives 1 MHz.
constexpr double kBaseClock = 100'000'000.0;
constexpr double kMaxRate = 50'000'000.0;

Family& F() {
    return famOsc();
}
// Used here only on the paths where the slot has no USB handle.
conn::Internal::Dll& bt() {
    return *F().transport();
}
bool badSlot(int32_t slot) {
    return slot < 0 || slot > 4;
}

// A zeroed request record carrying this process's hold word in the high byte of ModaADC.
void ownerMarked(uint8_t* rec) {
    // This only clears the record. The mark is added by markOwner, which has to run afterwards or
    // it would be wiped.
    std::memset(rec, 0, 2048);
    (void)rec;
}
// Puts the low byte of the hold word into the high byte of ModaADC and keeps the mode in the low
// byte: a word of 0x02 turns 0x0005 into 0x0205.
void markOwner(int32_t slot, uint8_t* rec) {
    uint16_t mark = uint16_t(uint16_t(oscHolds().ownerMark(slot)) << 8);
    uint16_t moda;
    std::memcpy(&moda, rec + 720, 2);
    moda = uint16_t((moda & 0x00FF) | mark);
    std::memcpy(rec + 720, &moda, 2);
}

// Codes above 3 become 3, so the lookup stays inside the table and code and factor always agree: 7
// is stored as 3 with a factor of 1000.
void snapGains(_ADC_INFO* r) {
    for (int c = 0; c < 2; ++c) {
        uint16_t code = r->KodAmplify[c] > 3 ? 3 : r->KodAmplify[c];
        r->KodAmplify[c] = code;
        r->Amplify[c] = kGainFactors[code];
    }
}

int32_t btResult(int32_t r, int32_t flag) {
    return flagged(r, flag);
}

} // namespace

int32_t Osc_Open(int32_t slot) {
    return famOpen(F(), slot);
}

int32_t Osc_Close(int32_t slot) {
    return famClose(F(), slot);
}

int32_t Osc_GetData(int32_t slot, _ADC_INFO* record) {
    return famGetData(F(), slot, record);
}

int32_t Osc_PutData(int32_t slot, _ADC_INFO* record) {
    return famPutData(F(), slot, record);
}

// Derives the rate from clock and divider, and writes the limited divider back to the record. The
// limit comes before the division, so a divider of 0 counts as 1. With the internal clock, 250
// gives 400 kHz.
int32_t Osc_RecalcFreq(_ADC_INFO* r) {
    r->BaseFreqADC = kBaseClock;
    if (r->EnaExtFreq != 0 && r->ExtOporFreq > 1.0) r->BaseFreqADC = r->ExtOporFreq;
    if (r->Rate == 0) r->Rate = 1;
    if (r->Rate > 65535) r->Rate = 65535;
    r->FreqADC = r->BaseFreqADC / double(r->Rate);
    r->MaxFreqADC = kMaxRate;
    return 0;
}

int32_t Osc_GetInfo(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    // Asked before the lock is taken, so a slot held elsewhere is refused without waiting for it.
    if (oscHolds().heldByOther(slot, 1)) return kFailed;
    alignas(8) uint8_t rec[2048];
    ownerMarked(rec);
    markOwner(slot, rec);
    int32_t r;
    {
        FamilyLock lock(F(), slot);
        if (auto* h = F().handle(slot))
            r = requestStatus(h, req::kGetInfo, rec, 1176);
        else
            r = flagged(conn::call(bt(), conn::Op::GetInfo, slot, intptr_t(0), static_cast<void*>(rec)),
                        kBluetooth);
    }
    if (r != 0) return r;
    auto* info = reinterpret_cast<_ADC_INFO*>(rec);
    info->TypeADC = 0;
    // The reported rate and gains are worked out here from the divider and the codes, so the
    // caller does not depend on what the device stored for them.
    Osc_RecalcFreq(info);
    snapGains(info);
    info->PreAmplify[0] = 1.0;
    info->PreAmplify[1] = 1.0;
    // Reached only after success; on an error the caller's record is untouched.
    std::memcpy(record, rec, 1176);
    return 0;
}

// The caller should already hold the lock, since this one reads the device and then writes to it.
// It corrects the given record in place, so afterwards the caller sees the divider, rate and gains
// that were sent. An error in the read carries kStep1.
int32_t Osc_ApplyInfo(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t scratch[2048];
    std::memset(scratch, 0, sizeof scratch);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(scratch));
    if (r != 0) return r | kStep1;
    if (oscHolds().heldByOther(slot, 1)) return kFailed;
    // A caller cannot change the mode word: the device's stays, with the owner mark.
    uint16_t deviceModa = reinterpret_cast<_ADC_INFO*>(scratch)->ModaADC;
    record->ModaADC = uint16_t(deviceModa | (uint16_t(oscHolds().ownerMark(slot)) << 8));
    record->MaxFreqADC = kMaxRate;
    record->TypeADC = 0;
    Osc_RecalcFreq(record);
    snapGains(record);
    alignas(8) uint8_t buf[2048];
    // The record supplies 1176 bytes; the rest of the 2048-byte buffer goes out as zeros.
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, record, 1176);
    if (auto* h = F().handle(slot)) return requestStatus(h, req::kApplyInfo, buf, 1176);
    return flagged(conn::call(bt(), conn::Op::PutInfo, slot, intptr_t(0), static_cast<void*>(buf)),
                   kBluetooth);
}

int32_t Osc_PutInfo(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    if (oscHolds().heldByOther(slot, 1)) return kFailed;
    FamilyLock lock(F(), slot);
    return Osc_ApplyInfo(slot, record);
}

int32_t Osc_StopADC(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    if (oscHolds().heldByOther(slot, 1)) return kFailed;
    alignas(8) uint8_t rec[2048];
    ownerMarked(rec);
    markOwner(slot, rec);
    FamilyLock lock(F(), slot);
    if (auto* h = F().handle(slot)) return requestStatus(h, req::kStop, rec, 1176);
    return btResult(conn::call(bt(), conn::Op::Stop, slot, intptr_t(0), static_cast<void*>(rec)), kBluetooth);
}

namespace {
// Sends one 32-bit word at a given byte offset of an otherwise empty, marked record. It takes no
// lock, which lets changeWord call it while holding one.
int32_t setWord(int32_t slot, uint32_t code, std::size_t offset, uint32_t word, conn::Op op, int32_t flag) {
    if (oscHolds().heldByOther(slot, 1)) return kFailed;
    alignas(8) uint8_t rec[2048];
    ownerMarked(rec);
    markOwner(slot, rec);
    std::memcpy(rec + offset, &word, 4);
    if (auto* h = F().handle(slot)) return requestStatus(h, code, rec, 1176);
    return flagged(conn::call(bt(), op, slot, intptr_t(0), static_cast<void*>(rec)), flag);
}

// Holds the lock from the read to the apply so that no other holder can slip a change in between.
// kStep1 marks a failed read and kStep2 a failed apply.
template <typename Change> int32_t readChangeApply(int32_t slot, Change change) {
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    if (r != 0) return r | kStep1;
    change(reinterpret_cast<_ADC_INFO*>(rec));
    r = Osc_ApplyInfo(slot, reinterpret_cast<_ADC_INFO*>(rec));
    return r != 0 ? (r | kStep2) : 0;
}

// Read, change and write one digital word under the lock; written only when it changes.
template <bool Enable, typename Form> int32_t changeWord(int32_t slot, Form form) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    if (r != 0) return r;
    auto* info = reinterpret_cast<_ADC_INFO*>(rec);
    uint32_t old = Enable ? info->DigitalOutEnable : info->DigitalOutput;
    uint32_t now = form(old);
    // Nothing to send: r is 0 here, so an unchanged word counts as success without a write.
    if (now == old) return r;
    return Enable ? Osc_SetDigOutEnable(slot, now) : Osc_SetDigOutput(slot, now);
}
// With an old word of 0101 and a mask of 0011, setting gives 0111 and clearing gives 0100; bits
// outside the mask keep their value.
template <bool Enable, bool Set> int32_t bitMask(int32_t slot, uint32_t mask) {
    return changeWord<Enable>(slot, [&](uint32_t old) { return Set ? (old | mask) : (old & ~mask); });
}
} // namespace

int32_t Osc_SetDigOutEnable(int32_t slot, uint32_t word) {
    // Family G's source of a Bluetooth error, not the Ethernet flag.
    return setWord(slot, req::kSetDigOutEnable, 1120, word, conn::Op::SetDigOutEnable, kBluetooth);
}
int32_t Osc_SetDigOutput(int32_t slot, uint32_t word) {
    return setWord(slot, req::kSetDigOutput, 1104, word, conn::Op::SetDigOutput, kBluetooth);
}
int32_t Osc_SetBitMaskDigOutEnable(int32_t slot, uint32_t mask) {
    return bitMask<true, true>(slot, mask);
}
int32_t Osc_ClrBitMaskDigOutEnable(int32_t slot, uint32_t mask) {
    return bitMask<true, false>(slot, mask);
}
int32_t Osc_SetBitMaskDigOutput(int32_t slot, uint32_t mask) {
    return bitMask<false, true>(slot, mask);
}
int32_t Osc_ClrBitMaskDigOutput(int32_t slot, uint32_t mask) {
    return bitMask<false, false>(slot, mask);
}

int32_t Osc_SetRateADC(int32_t slot, uint32_t divider) {
    if (badSlot(slot)) return kBadIndex;
    // Out-of-range dividers are refused here, because Osc_RecalcFreq would otherwise limit them
    // silently and set a rate nobody asked for.
    if (divider < 1 || divider > 65535) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) { r->Rate = divider; });
}

int32_t Osc_SetChannelADC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    // One bit per channel, so 1, 2 and 3 are the valid choices and at least one channel stays on.
    if (mask < 1 || mask > 3) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) { r->Channel = mask; });
}

int32_t Osc_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (channel < 0 || channel > 1) return kHeld;
    // The code is not checked here since the apply snaps it: -1 becomes 0xFFFF and then 3, a gain
    // of 1000.
    return readChangeApply(slot, [&](_ADC_INFO* r) { r->KodAmplify[channel] = uint16_t(code); });
}

int32_t Osc_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled) {
    if (enabled) *enabled = 0;
    if (badSlot(slot)) return kBadIndex;
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    if (r != 0) return r | kStep1;
    // Checked after the read, so with an unreadable device a bad channel yields the read error
    // instead.
    if (channel < 0 || channel > 1) return kHeld;
    // With a mask of 2, channel 0 answers 0 and channel 1 answers 1.
    if (enabled) *enabled = int32_t((reinterpret_cast<_ADC_INFO*>(rec)->Channel >> channel) & 1u);
    return 0;
}

int32_t Osc_InitDSP(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    // The result is ignored; a slot held by another process is reported by Osc_GetInfo just below.
    Osc_StopADC(slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    auto* r = reinterpret_cast<_ADC_INFO*>(rec);
    // Starting from the device's own record keeps the fields that are not reset below, such as the
    // interrupt maxima copied further down.
    int32_t st = Osc_GetInfo(slot, r);
    if (st != 0) return st | kStep1;
    r->Channel = 3;
    r->Start = 0;
    r->TypeADC = 0;
    r->HCPChannel = 0;
    r->ChannelExtra = 0;
    r->NumberInput = 2;
    // Clears all 32 entries of the record's arrays, then the two real channels get a gain of 1 to
    // match their code 0.
    for (int c = 0; c < 32; ++c) {
        r->KodAmplify[c] = 0;
        r->Amplify[c] = 0;
        r->PRUS[c] = 0;
        r->PreAmplify[c] = 0;
    }
    r->Amplify[0] = r->Amplify[1] = 1.0;
    r->PreAmplify[0] = r->PreAmplify[1] = 1.0;
    std::memset(rec + 672, 0, 40);
    r->EnaExtStart = 0;
    r->EnaExtFreq = 0;
    r->BaseFreqADC = kBaseClock;
    r->ExtOporFreq = kBaseClock;
    r->FreqADC = 1'000'000.0;
    // Must agree with the rate above: 100 MHz / 100 = 1 MHz. The apply at the end computes it
    // again from this divider.
    r->Rate = 100;
    uint32_t one = 1;
    std::memcpy(rec + 716, &one, 4);
    r->InterruptADC = r->MaxInterruptADC;
    r->InterruptDAC = r->MaxInterruptDAC;
    r->MaxFreqADC = kMaxRate;
    r->PointerADC = 0;
    r->PointerDAC = 0;
    r->Reserved792 = 0;
    std::memset(rec + 840, 0, 8);
    std::memset(rec + 856, 0, 16);
    r->ErrorCode = 0;
    r->ModifyCode = 0;
    r->StartDAC = 0;
    r->DigitalInput = 0;
    r->DigitalOutput = 0;
    r->DigitalOutEnable = 0;
    {
        FamilyLock lock(F(), slot);
        st = Osc_PutData(slot, r);
        if (st != 0) return st;
        // ErrorCode was cleared above, so a nonzero value here was written during the put and is
        // returned as the status.
        if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
    }
    // A second lock, taken after the first was released at the end of its block; between the two
    // another process may get in.
    FamilyLock lock(F(), slot);
    st = Osc_ApplyInfo(slot, r);
    return st != 0 ? (st | kStep2) : 0;
}

namespace {

// The device interface's own handling of type 13, over the operations above.

// A fresh raw record, or the read's status (with `flag` added).
int32_t readRecord(int32_t slot, uint8_t* rec, int32_t flag = 0) {
    std::memset(rec, 0, 2048);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    return r != 0 ? (r | flag) : 0;
}

// Shared by the single-value getters. The output is 0 on failure, and a null pointer is allowed,
// in which case only the status comes back.
template <typename T, typename Field> int32_t readField(int32_t slot, T* out, Field field) {
    if (out) *out = 0;
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec);
    if (r != 0) return r;
    if (out) *out = field(reinterpret_cast<_ADC_INFO*>(rec));
    return 0;
}

int32_t getFreqADC(int32_t slot, double* freq) {
    return readField(slot, freq, [](_ADC_INFO* r) {
        // Recomputed from clock and divider instead of trusting the rate stored in the record.
        Osc_RecalcFreq(r);
        return r->FreqADC;
    });
}

int32_t getRateADC(int32_t slot, uint32_t* rate) {
    return readField(slot, rate, [](_ADC_INFO* r) { return r->Rate; });
}

int32_t getDigOutput(int32_t slot, uint32_t* word) {
    return readField(slot, word, [](_ADC_INFO* r) { return r->DigitalOutput; });
}

int32_t getDigOutEnable(int32_t slot, uint32_t* word) {
    return readField(slot, word, [](_ADC_INFO* r) { return r->DigitalOutEnable; });
}

int32_t getQuantityChannelDigPort(int32_t slot, int32_t* count) {
    return readField(slot, count, [](_ADC_INFO* r) { return int32_t(r->QuantityChannelDigPort); });
}

// The divider nearest below the base clock over the request, and the rate it gives.
int32_t setFreqADC(int32_t slot, double request, double* freq) {
    if (freq) *freq = 0;
    if (badSlot(slot)) return kBadIndex;
    // Also refuses NaN, for which every comparison is false.
    if (!(request > 0)) return kHeld;
    alignas(8) uint8_t rec[2048];
    int32_t r = readRecord(slot, rec, kStep1);
    if (r != 0) return r;
    auto* info = reinterpret_cast<_ADC_INFO*>(rec);
    Osc_RecalcFreq(info);
    double base = info->BaseFreqADC;
    // A request of 3 MHz gives 33.3, so divider 33 and about 3.03 MHz. A request above the base
    // clock gives 0, which the setter refuses.
    double d = base / request;
    uint32_t divider = d >= 4294967295.0 ? UINT32_MAX : uint32_t(d); // out of range: the setter refuses it
    r = Osc_SetRateADC(slot, divider);
    if (r != 0) return r | kStep2;
    // The setter has accepted the divider by now, so it lies in 1..65535 and the division cannot
    // be by zero.
    if (freq) *freq = base / double(divider);
    return 0;
}

int32_t setDigOutputIfChanged(int32_t slot, uint32_t word) {
    // Ignores the old value when forming the new one; changeWord still compares the two and skips
    // the write when they match.
    return changeWord<false>(slot, [&](uint32_t) { return word; });
}

int32_t setDigOutEnableIfChanged(int32_t slot, uint32_t word) {
    return changeWord<true>(slot, [&](uint32_t) { return word; });
}

// The reset: the process's own lock and kind-2 hold are given back, the
// record's hold flags cleared, then the signal processor is stopped.
int32_t resetDSP(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = F();
    auto* h = f.handle(slot);
    // Given back before the lock is taken below, so the reset does not start with a lock this
    // process still had.
    if (h) releaseIfMine(f, slot);
    oscHolds().clearBit(slot, 2);
    alignas(8) uint8_t rec[2048] = {};
    {
        // Locked only when there is a USB handle; optional lets the same block serve Bluetooth
        // without one. The lock ends with the block, before the stop request.
        std::optional<FamilyLock> lock;
        if (h) lock.emplace(f, slot);
        Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
        // Clears the high byte, where markOwner puts the hold word, and keeps the mode: 0x0205
        // becomes 0x0005.
        reinterpret_cast<_ADC_INFO*>(rec)->ModaADC &= 0x00FF;
        Osc_PutData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    }
    alignas(8) uint8_t request[2048] = {};
    if (h) return requestStatus(h, req::kStopDsp, request, 1176);
    return flagged(conn::call(bt(), conn::Op::StopDSP, slot, intptr_t(0)), kBluetooth);
}

// Gives the table's untyped record pointers their type; it changes nothing else.
_ADC_INFO* info(void* record) {
    return static_cast<_ADC_INFO*>(record);
}

} // namespace

// Functions whose signature already matches are stored directly, the others through a lambda that
// converts the record pointer. Entries not assigned here keep the value they had.
void fillOscOperations(Family& f) {
    f.open = Osc_Open;
    f.close = Osc_Close;
    f.getData = [](int32_t s, void* r) { return Osc_GetData(s, info(r)); };
    f.putData = [](int32_t s, void* r) { return Osc_PutData(s, info(r)); };
    f.getInfo = [](int32_t s, void* r) { return Osc_GetInfo(s, info(r)); };
    f.putInfo = [](int32_t s, void* r) { return Osc_PutInfo(s, info(r)); };
    f.applyInfo = [](int32_t s, void* r) { return Osc_ApplyInfo(s, info(r)); };
    f.recalcFreq = [](void* r) { return Osc_RecalcFreq(info(r)); };
    f.stopADC = Osc_StopADC;
    // The table's stop of the signal processor is the full reset, so it also gives up this
    // process's lock and hold.
    f.stopDSP = resetDSP;
    f.initDSP = [](int32_t s, const char*) { return Osc_InitDSP(s); }; // no firmware: its defaults only
    f.setRateADC = Osc_SetRateADC;
    f.setChannelADC = Osc_SetChannelADC;
    f.getInputADC = Osc_GetInputADC;
    f.setAmplifyADC = Osc_SetAmplifyADC;
    f.setDigOutput = Osc_SetDigOutput;
    f.setDigOutEnable = Osc_SetDigOutEnable;
    f.setBitMaskDigOutput = Osc_SetBitMaskDigOutput;
    f.clrBitMaskDigOutput = Osc_ClrBitMaskDigOutput;
    f.setBitMaskDigOutEnable = Osc_SetBitMaskDigOutEnable;
    f.clrBitMaskDigOutEnable = Osc_ClrBitMaskDigOutEnable;
    f.getFreqADC = getFreqADC;
    f.getRateADC = getRateADC;
    f.setFreqADC = setFreqADC;
    f.getDigOutput = getDigOutput;
    f.getDigOutEnable = getDigOutEnable;
    f.setDigOutputIfChanged = setDigOutputIfChanged;
    f.setDigOutEnableIfChanged = setDigOutEnableIfChanged;
    f.getQuantityChannelDigPort = getQuantityChannelDigPort;
}

} // namespace varnik::quorin
