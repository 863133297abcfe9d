// Family F back-end (type 18): four-input devices of the older generation,
// on their USB driver (whose own device lock serves as the command lock) or
// on the older synchronous Ethernet library. Slots 0..136.
#include "famF.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "family.h"

namespace varnik::quorin {

namespace {

using namespace fam;

constexpr uint32_t kIdentity = 0x40003;
constexpr uint32_t kOld[] = {1, 2, 10, 20};
constexpr uint32_t kMode01[] = {1, 2, 4, 10, 20, 40, 100};
constexpr uint32_t kMode23[] = {1, 2, 3, 4, 6, 10, 20, 40};
constexpr uint32_t kOldDac[] = {1, 2};

Family& F() {
    return famF();
}
bool oldRevision(const Rec* r) {
    return r->Revision <= 1;
}
bool currentRevision(const Rec* r) {
    return r->Revision == 2 || r->Revision == 3;
}

struct Table {
    const uint32_t* v;
    std::size_t n;
};
// The ADC dividers of a record by the revision of `device` and the record's mode.
Table adcTable(const Rec* device, const Rec* r) {
    if (oldRevision(device)) return {kOld, std::size(kOld)};
    return modeOf(r) < 2 ? Table{kMode01, std::size(kMode01)} : Table{kMode23, std::size(kMode23)};
}
std::size_t firstNotBelow(Table t, uint32_t v) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (t.v[i] >= v) return i;
    return t.n;
}
uint32_t snap(Table t, uint32_t v) {
    std::size_t i = firstNotBelow(t, v);
    return t.v[i < t.n ? i : t.n - 1];
}
std::size_t stepIndex(std::size_t i, int32_t step, std::size_t n) {
    int64_t k = int64_t(std::min(i, n - 1));
    if (step > 0) --k;
    if (step < 0) ++k;
    return size_t(std::clamp<int64_t>(k, 0, int64_t(n) - 1));
}
// The DAC divider of an old device for an ADC divider: 1 for 1 or 10, else 2.
uint32_t oldDacFor(uint32_t adc) {
    return (adc == 1 || adc == 10) ? 1 : 2;
}
// The ADC divider of an old device that gives DAC divider `dac`.
uint32_t oldAdcFor(uint32_t adc, uint32_t dac) {
    if (dac == 2 && (adc == 1 || adc == 10)) return adc * 2;
    if (dac == 1 && (adc == 2 || adc == 20)) return adc / 2;
    return adc;
}

// Gains, preamplifiers and attenuation: none on these devices. An attenuator
// a device reports keeps its stored word, so its setter reaches the device.
void neutral(Rec* r, const Rec* device) {
    for (int i = 0; i < 4; ++i) {
        r->KodAmplify[i] = 0;
        r->Amplify[i] = 1.0;
        r->PRUS[i] = 0;
        r->PreAmplify[i] = 1.0;
        if (hasAttenuator(device)) {
            r->Atten[i] = std::clamp<uint16_t>(r->Atten[i], 256, 65280);
            r->AttenFactorDAC[i] = r->Atten[i] / kTwoTo16;
        } else {
            r->Atten[i] = 0;
            r->AttenFactorDAC[i] = 1.0;
        }
    }
}

int32_t apply(int32_t slot, void* p) {
    if (badSlot(slot)) return kBadIndex;
    Rec* r = rec(p);
    Record cur;
    int32_t st = F().getData(slot, cur.bytes);
    if (st != 0) return st | kStep1;
    r->ModaADC &= 0x00FF;
    if (r->ModaADC > 3) r->ModaADC = 3;
    r->Channel &= 0xF;
    r->ChannelDAC &= 0xF;
    r->NumberInput = uint16_t(std::max(1, std::popcount(r->Channel)));
    r->NumberOutDAC = uint16_t(std::max(1, std::popcount(r->ChannelDAC)));
    if (oldRevision(cur.get())) {
        r->Rate = snap({kOld, std::size(kOld)}, r->Rate);
        r->RateDAC = oldDacFor(r->Rate);
    } else if (currentRevision(cur.get())) {
        r->Rate = r->RateDAC = snap(adcTable(cur.get(), r), r->Rate);
    }
    r->EnaExtStartDAC = r->EnaExtStart;
    r->EnaExtFreqDAC = r->EnaExtFreq;
    if (modeOf(r) < 2) {
        if (r->MasterSynchr != 0) r->ExtOporFreq = 12'800'000.0;
        r->ExtOporFreqDAC = r->ExtOporFreq;
    } else if (r->MasterSynchr != 0) {
        r->ExtOporFreq = r->ExtOporFreqDAC = 12'288'000.0;
    } else {
        r->ExtOporFreqDAC = r->ExtOporFreq;
    }
    // The synchronisation lines of the digital port: bit 7 the start, bit 6 the clock.
    if (r->MasterSynchr != 0) {
        if (r->EnaExtStart) {
            r->DigitalOutput |= 0x80;
            r->DigitalOutEnable |= 0x80;
        }
        if (r->EnaExtFreq) {
            r->DigitalOutput |= 0x40;
            r->DigitalOutEnable |= 0x40;
        }
    } else {
        if (r->EnaExtStart) r->DigitalOutEnable &= 0x7F;
        if (r->EnaExtFreq) r->DigitalOutEnable &= 0xBF;
    }
    FamF_RecalcFreq(r);
    neutral(r, cur.get());
    return exchange(F(), slot, req::kApplyInfo, conn::Op::PutInfo, r, Answer::ErrorCode, Answer::ErrorCode);
}

template <typename Change> int32_t setter(int32_t slot, Change change) {
    return readChangeApply(F(), slot, apply, change);
}

int32_t open(int32_t slot) {
    static const OpenRules rules{kIdentity, false, true, nullptr};
    return openSlot(F(), slot, rules);
}

int32_t getInfo(int32_t slot, void* out) {
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st;
    {
        FamilyLock lock(F(), slot);
        st = exchange(F(), slot, req::kGetInfo, conn::Op::GetInfo, r.bytes, Answer::ErrorCode, Answer::Zero);
    }
    if (st != 0) return st;
    FamF_RecalcFreq(r.get());
    neutral(r.get(), r.get());
    if (out) std::memcpy(out, r.bytes, sizeof(_ADC_INFO));
    return 0;
}

int32_t setRateADC(int32_t slot, uint32_t v) {
    return setter(slot, [&](Rec* r) {
        r->Rate = v;
        if (oldRevision(r))
            r->RateDAC = oldDacFor(v);
        else if (currentRevision(r))
            r->RateDAC = modeOf(r) < 2 ? (v < 10 ? v : v / 10) : v;
        return kApply;
    });
}

int32_t setRateDAC(int32_t slot, uint32_t v) {
    return setter(slot, [&](Rec* r) {
        if (oldRevision(r)) {
            r->RateDAC = v == 1 ? 1 : 2;
            r->Rate = oldAdcFor(r->Rate, r->RateDAC);
        } else if (currentRevision(r)) {
            r->Rate = modeOf(r) < 2 ? (r->Rate < 10 ? v : v * 10) : v;
        }
        return kApply;
    });
}

int32_t setFreq(int32_t slot, double request, double* out, bool dac) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    const uint32_t oldRate = r->Rate, oldDac = r->RateDAC;
    auto rate = [&] { return dac ? r->FreqDAC : r->FreqADC; };
    if (oldRevision(r.get())) {
        const double target = request * 1.5; // the old devices' coarse steps take a wider margin
        if (dac) {
            for (uint32_t d : kOldDac) {
                r->RateDAC = d;
                r->Rate = r->Rate < 10 ? d : d * 10;
                FamF_RecalcFreq(r.get());
                if (rate() < target) break;
            }
        } else {
            for (uint32_t d : kOld) {
                r->Rate = d;
                FamF_RecalcFreq(r.get());
                if (rate() < target) break;
            }
        }
    } else if (currentRevision(r.get())) {
        const double target = request * 1.1;
        const Table t = adcTable(r.get(), r.get());
        for (std::size_t i = 0; i < t.n; ++i) {
            r->Rate = r->RateDAC = t.v[i];
            FamF_RecalcFreq(r.get());
            if (rate() < target) break;
        }
    } else {
        FamF_RecalcFreq(r.get());
    }
    if ((dac ? r->RateDAC != oldDac : r->Rate != oldRate)) {
        r->ModifyCode = 0;
        st = apply(slot, r.bytes);
        if (st != 0) return st | kStep2;
    }
    if (out) *out = rate();
    return 0;
}

int32_t setNextFreq(int32_t slot, int32_t step, double* out, bool dac) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    bool changed = false;
    if (oldRevision(r.get())) {
        if (dac) {
            Table t{kOldDac, 2};
            uint32_t d = t.v[stepIndex(firstNotBelow(t, r->RateDAC), step, t.n)];
            changed = d != r->RateDAC;
            r->RateDAC = d;
            r->Rate = oldAdcFor(r->Rate, d);
        } else {
            Table t{kOld, std::size(kOld)};
            uint32_t d = t.v[stepIndex(firstNotBelow(t, r->Rate), step, t.n)];
            changed = d != r->Rate;
            r->Rate = d;
            r->RateDAC = oldDacFor(d);
        }
    } else if (currentRevision(r.get())) {
        const Table t = adcTable(r.get(), r.get());
        uint32_t d = t.v[stepIndex(firstNotBelow(t, dac ? r->RateDAC : r->Rate), step, t.n)];
        changed = d != (dac ? r->RateDAC : r->Rate);
        r->Rate = r->RateDAC = d;
    }
    if (changed) {
        r->ModifyCode = 0;
        st = apply(slot, r.bytes);
        if (st != 0) return st | kStep2;
    } else {
        FamF_RecalcFreq(r.get());
    }
    if (out) *out = dac ? r->FreqDAC : r->FreqADC;
    return 0;
}

int32_t setExtFreq(int32_t slot, double hz) {
    return setter(slot, [&](Rec* r) {
        r->ExtOporFreq = hz;
        return kApply;
    });
}
int32_t setChannelADC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    if (mask < 1 || mask > 15) return kHeld;
    return setter(slot, [&](Rec* r) {
        r->Channel = mask;
        return kApply;
    });
}
int32_t setChannelDAC(int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    if (mask > 15) return kHeld;
    return setter(slot, [&](Rec* r) {
        r->ChannelDAC = mask;
        return kApply;
    });
}
int32_t getInputADC(int32_t slot, int32_t input, int32_t* out) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    if (input < 0 || input > 3) return kHeld;
    if (out) *out = int32_t((r->Channel >> input) & 1u);
    return 0;
}
int32_t setAmplifyADC(int32_t slot, int32_t input, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (input < 0 || input > 3) return kHeld;
    return setter(slot, [&](Rec* r) {
        r->KodAmplify[input] = uint16_t(code);
        return kApply;
    });
}
int32_t setAttenDAC(int32_t slot, int32_t n, int32_t value) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 3) return kHeld;
    return setter(slot, [&](Rec* r) {
        if (!hasAttenuator(r) || value == int32_t(r->Atten[n])) return 0;
        r->Atten[n] = uint16_t(std::clamp(value, 256, 65280));
        return kApply;
    });
}

int32_t initDSP(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    stopSide(F(), slot, 0);
    stopSide(F(), slot, 1);
    Record info;
    int32_t st = getInfo(slot, info.bytes);
    if (st != 0) return st | kStep1;
    Record w;
    std::memcpy(w.bytes, info.bytes, sizeof(_ADC_INFO));
    F().getData(slot, w.bytes);
    Rec* r = w.get();
    r->Start = 0;
    r->StartDAC = 0;
    r->HCPChannel = 0;
    r->ChannelExtra = 0;
    r->ChannelDiff = 0;
    if (r->QuantityChannelADC < 1 || r->QuantityChannelADC > 4) r->QuantityChannelADC = 4;
    r->Channel = (1u << r->QuantityChannelADC) - 1;
    r->NumberInput = r->QuantityChannelADC;
    r->ChannelDAC = r->NumberOutDAC = r->EnableDAC != 0 ? 1 : 0;
    for (int i = 0; i < 32; ++i) {
        r->KodAmplify[i] = 0;
        r->Amplify[i] = 0;
        r->PRUS[i] = 0;
        r->PreAmplify[i] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        r->Amplify[i] = 1.0;
        r->PreAmplify[i] = 1.0;
        r->Atten[i] = 0;
        r->AttenFactorDAC[i] = 1.0;
    }
    r->EnaExtStart = r->EnaExtFreq = r->EnaExtStartDAC = r->EnaExtFreqDAC = 0;
    r->CycleADC = 1;
    r->MasterSynchr = 0;
    r->CycleDAC = 1;
    r->ExtCycle = 1;
    r->ModaADC = uint16_t((r->ModaADC & 0xFF00) | 1);
    r->Rate = 2;
    r->RateDAC = 2;
    FamF_RecalcFreq(r);
    r->ExtOporFreq = r->ExtOporFreqDAC = 12'800'000.0;
    r->PointerADC = r->PointerDAC = 0;
    r->Reserved792 = 0;
    std::memset(w.bytes + 840, 0, 8);
    std::memset(w.bytes + 856, 0, 16);
    r->ErrorCode = 0;
    r->ModifyCode = 0;
    r->DigitalInput = 0;
    r->DigitalOutput = 0;
    r->DigitalOutEnable = 0;
    r->QuantityPacketsADC = r->QuantityPacketsDAC = 32;
    if (r->TypeConnection < 3) {
        r->SizePacketADC = r->SizePacketDAC = 240;
        r->InterruptADC = r->InterruptDAC = 7680;
        r->SizeBufferDSPDAC = 30720;
    } else if (r->TypeConnection == 3) {
        r->SizePacketADC = r->SizePacketDAC = 480;
        r->InterruptADC = r->InterruptDAC = 15360;
        r->SizeBufferDSPDAC = 245760;
    }
    FamilyLock lock(F(), slot);
    F().putData(slot, w.bytes);
    st = apply(slot, w.bytes);
    return st != 0 ? (st | kStep2) : 0;
}

int32_t readSettingsEthernet(int32_t slot, uint8_t* address, uint16_t* port, uint8_t* mask, uint8_t* gateway,
                             uint8_t* mac, uint8_t* option1, uint8_t* option2, uint16_t* word1,
                             uint16_t* word2) {
    const NetOut out{address, port, mask, gateway, mac, option1, option2, word1, word2};
    if (!out.complete()) return kBadIndex;
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    if (!F().handle(slot)) return kFailed;
    return readNetUsb(F(), slot, out);
}
int32_t saveSettingsEthernet(int32_t slot, const uint8_t* address, const uint16_t* port, const uint8_t* mask,
                             const uint8_t* gateway, const uint8_t* mac, const uint8_t* option1,
                             const uint8_t* option2, uint16_t word1, uint16_t word2) {
    if (badSlot(slot)) return kBadIndex;
    const NetIn in{address, port, mask, gateway, mac, option1, option2, word1, word2};
    if (!in.complete()) return kBadIndex;
    if (!portAccepted(*port)) return kHeld;
    FamilyLock lock(F(), slot);
    if (!F().handle(slot)) return kFailed;
    return saveNetUsb(F(), slot, in);
}

int32_t setCalibrData(int32_t slot, int32_t n, double ratio, bool dac) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 3) return kHeld;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    r->TypeADC = dac ? 1 : 0;
    (dac ? r->DigitalResolChanDAC[n] : r->DigitalResolChanADC[n]) = float(ratio);
    if (!driverRequest(F().handle(slot), kReqCalibration, r.bytes, 2048)) return kFailed;
    return int32_t(r->ErrorCode);
}

int32_t setDefaultCalibrData(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    auto* h = F().handle(slot);
    for (int i = 0; i < std::min<int>(r->QuantityChannelADC, 4); ++i)
        r->DigitalResolChanADC[i] = float(r->DigitalResolADC);
    r->TypeADC = 0;
    if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) return kFailed;
    for (int o = 0; o < std::min<int>(r->QuantityChannelDAC, 4); ++o)
        r->DigitalResolChanDAC[o] = float(r->DigitalResolDAC);
    r->TypeADC = 1;
    if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) return kFailed;
    return 0;
}

int32_t getFreq(int32_t slot, double* out, bool dac) {
    return readField(F(), slot, out, [&](Rec* r) {
        FamF_RecalcFreq(r);
        return dac ? r->FreqDAC : r->FreqADC;
    });
}

constexpr double kGainSteps[] = {1.0};
const Gains kGainTable{kGainSteps, [](const Rec*) { return 0; }, setAmplifyADC};

} // namespace

int32_t FamF_RecalcFreq(_ADC_INFO_EXT* r) {
    if (r->Rate == 0) r->Rate = 1;
    r->BaseFreqADC = modeOf(r) < 2 ? 12'800'000.0 : 12'288'000.0;
    if (r->MasterSynchr != 0) r->ExtOporFreq = r->BaseFreqADC;
    if (r->EnaExtFreq != 0 && r->ExtOporFreq > 1.0) r->BaseFreqADC = r->ExtOporFreq;
    const double m = r->BaseFreqADC / 128;
    r->MaxFreqADC = m;
    r->MaxFreqDAC = m;
    r->ExtFreqDAC = r->BaseFreqADC;
    r->FreqADC = m / double(r->Rate);
    if (r->Revision <= 1)
        r->RateDAC = r->Rate < 10 ? r->Rate : r->Rate / 10;
    else if (r->Revision <= 3)
        r->RateDAC = r->Rate;
    if (r->RateDAC == 0) r->RateDAC = 1;
    r->FreqDAC = m / double(r->RateDAC);
    return 0;
}

void fillFamFOperations(Family& f) {
    f.open = open;
    f.lockCommands = [](int32_t s) { return lockCommands(famF(), s); };
    f.unLockCommands = [](int32_t s) { return unLockCommands(famF(), s); };
    f.getInfo = getInfo;
    f.applyInfo = apply;
    f.recalcFreq = [](void* r) { return FamF_RecalcFreq(rec(r)); };
    f.stopADC = [](int32_t s) { return stopSide(famF(), s, 0); };
    f.stopDAC = [](int32_t s) { return stopSide(famF(), s, 1); };
    f.initDSP = [](int32_t s, const char*) { return initDSP(s); };
    f.setDigOutput = [](int32_t s, uint32_t w) { return writeWord(famF(), s, false, w); };
    f.setDigOutEnable = [](int32_t s, uint32_t w) { return writeWord(famF(), s, true, w); };
    f.setDigOutputIfChanged = f.setDigOutput;
    f.setDigOutEnableIfChanged = f.setDigOutEnable;
    f.setBitMaskDigOutput = [](int32_t s, uint32_t b) { return changeBits(famF(), s, false, true, b); };
    f.clrBitMaskDigOutput = [](int32_t s, uint32_t b) { return changeBits(famF(), s, false, false, b); };
    f.setBitMaskDigOutEnable = [](int32_t s, uint32_t b) { return changeBits(famF(), s, true, true, b); };
    f.clrBitMaskDigOutEnable = [](int32_t s, uint32_t b) { return changeBits(famF(), s, true, false, b); };
    f.getFreqADC = [](int32_t s, double* out) { return getFreq(s, out, false); };
    f.getFreqDAC = [](int32_t s, double* out) { return getFreq(s, out, true); };
    f.setRateADC = setRateADC;
    f.setRateDAC = setRateDAC;
    f.setFreqADC = [](int32_t s, double request, double* out) { return setFreq(s, request, out, false); };
    f.setFreqDAC = [](int32_t s, double request, double* out) { return setFreq(s, request, out, true); };
    f.setNextFreqADC = [](int32_t s, int32_t step, double* out) { return setNextFreq(s, step, out, false); };
    f.setNextFreqDAC = [](int32_t s, int32_t step, double* out) { return setNextFreq(s, step, out, true); };
    f.setExtFreq = setExtFreq;
    f.setExtFreqADC = setExtFreq;
    f.setExtFreqDAC = setExtFreq;
    f.setChannelADC = setChannelADC;
    f.setChannelDAC = setChannelDAC;
    fillChannelEntries<famF, setChannelADC, setChannelDAC, kGainTable>(f);
    f.getInputADC = getInputADC;
    f.setAmplifyADC = setAmplifyADC;
    f.setAttenDAC = setAttenDAC;
    f.readSettingsEthernet = readSettingsEthernet;
    f.saveSettingsEthernet = saveSettingsEthernet;
    f.setCalibrDataADC = [](int32_t s, int32_t n, double ratio, double) {
        return setCalibrData(s, n, ratio, false);
    };
    f.setCalibrDataDAC = [](int32_t s, int32_t n, double ratio, double) {
        return setCalibrData(s, n, ratio, true);
    };
    f.setDefaultCalibrData = setDefaultCalibrData;
}

} // namespace varnik::quorin
