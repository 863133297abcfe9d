// Oscilloscope family back-end (type 13): a two-channel device on its USB
// driver, or on the Bluetooth library when no USB device answers. Slots 0 to 4.
#include <cmath>
#include <cstring>

#include "../../interface/core.h"

namespace varnik::quorin {

namespace {

constexpr double kGainFactors[4] = {1.0, 10.0, 100.0, 1000.0};
constexpr double kBaseClock = 100'000'000.0;
constexpr double kMaxRate = 50'000'000.0;

Family& F() {
    return famOsc();
}
conn::Internal::Dll& bt() {
    return *F().transport();
}
bool badSlot(int32_t slot) {
    return slot < 0 || slot > 4;
}

// A zeroed request record carrying this process's hold word in the high byte of ModaADC.
void ownerMarked(uint8_t* rec) {
    std::memset(rec, 0, 2048);
    (void)rec;
}
void markOwner(int32_t slot, uint8_t* rec) {
    uint16_t mark = uint16_t(uint16_t(oscHolds().ownerMark(slot)) << 8);
    uint16_t moda;
    std::memcpy(&moda, rec + 720, 2);
    moda = uint16_t((moda & 0x00FF) | mark);
    std::memcpy(rec + 720, &moda, 2);
}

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
    if (badSlot(slot)) return kBadIndex;
    return famOpen(F(), slot);
}

int32_t Osc_Close(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    return famClose(F(), slot);
}

int32_t Osc_GetData(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    return famGetData(F(), slot, record);
}

int32_t Osc_PutData(int32_t slot, _ADC_INFO* record) {
    if (badSlot(slot)) return kBadIndex;
    return famPutData(F(), slot, record);
}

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
    Osc_RecalcFreq(info);
    snapGains(info);
    info->PreAmplify[0] = 1.0;
    info->PreAmplify[1] = 1.0;
    std::memcpy(record, rec, 1176);
    return 0;
}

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
int32_t setWord(int32_t slot, uint32_t code, std::size_t offset, uint32_t word, conn::Op op, int32_t flag) {
    if (oscHolds().heldByOther(slot, 1)) return kFailed;
    alignas(8) uint8_t rec[2048];
    ownerMarked(rec);
    markOwner(slot, rec);
    std::memcpy(rec + offset, &word, 4);
    if (auto* h = F().handle(slot)) return requestStatus(h, code, rec, 1176);
    return flagged(conn::call(bt(), op, slot, intptr_t(0), static_cast<void*>(rec)), flag);
}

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

template <bool Enable, bool Set> int32_t bitMask(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    if (r != 0) return r;
    auto* info = reinterpret_cast<_ADC_INFO*>(rec);
    uint32_t old = Enable ? info->DigitalOutEnable : info->DigitalOutput;
    uint32_t now = Set ? (old | mask) : (old & ~mask);
    if (now == old) return r;
    return Enable ? Osc_SetDigOutEnable(slot, now) : Osc_SetDigOutput(slot, now);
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
    if (divider < 1 || divider > 65535) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) { r->Rate = divider; });
}

int32_t Osc_SetChannelADC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    if (mask < 1 || mask > 3) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) { r->Channel = mask; });
}

int32_t Osc_SetAmplifyADC(int32_t slot, int32_t channel, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (channel < 0 || channel > 1) return kHeld;
    return readChangeApply(slot, [&](_ADC_INFO* r) { r->KodAmplify[channel] = uint16_t(code); });
}

int32_t Osc_GetInputADC(int32_t slot, int32_t channel, int32_t* enabled) {
    if (badSlot(slot)) return kBadIndex;
    *enabled = 0;
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    int32_t r = Osc_GetData(slot, reinterpret_cast<_ADC_INFO*>(rec));
    if (r != 0) return r | kStep1;
    if (channel < 0 || channel > 1) return kHeld;
    *enabled = int32_t((reinterpret_cast<_ADC_INFO*>(rec)->Channel >> channel) & 1u);
    return 0;
}

int32_t Osc_InitDSP(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    Osc_StopADC(slot);
    alignas(8) uint8_t rec[2048];
    std::memset(rec, 0, sizeof rec);
    auto* r = reinterpret_cast<_ADC_INFO*>(rec);
    int32_t st = Osc_GetInfo(slot, r);
    if (st != 0) return st | kStep1;
    r->Channel = 3;
    r->Start = 0;
    r->TypeADC = 0;
    r->HCPChannel = 0;
    r->ChannelExtra = 0;
    r->NumberInput = 2;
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
        if (r->ErrorCode != 0) return int32_t(r->ErrorCode);
    }
    FamilyLock lock(F(), slot);
    st = Osc_ApplyInfo(slot, r);
    return st != 0 ? (st | kStep2) : 0;
}

} // namespace varnik::quorin
