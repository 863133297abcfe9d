// Family A record operations: slots, normalisation, rates, attenuation and
// the reset's defaults, with the family's row for the shared setters.
#include <algorithm>
#include <bit>
#include <cmath>

#include "famA.h"
#include "family.h"
#include "family_row.h"

namespace varnik::quorin {

namespace {

using namespace fam;

constexpr double kClock = 80'000'000.0;
// Indexed by the mode. The factors are not in ascending order: mode 5 divides by 5, less than mode
// 1.
constexpr double kDecimation[6] = {1, 10, 20, 100, 200, 5};
// Clock dividers from the fastest rate to the slowest: 160 gives 500 kHz and 800 gives 100 kHz.
constexpr uint32_t kAdcDividers[5] = {160, 200, 320, 400, 800};
constexpr uint32_t kDac16Off[5] = {160, 200, 320, 400, 800};
constexpr uint32_t kDac16On[5] = {400, 800, 1600, 3200, 8000};
constexpr uint32_t kDac24[4] = {800, 1600, 3200, 8000};
constexpr double kGains[4] = {1.0, 10.0, 100.0, 1000.0};
// Modes by growing decimation, 5, 10, 20, 100 and 200, so that the rates fall along the table as
// in the others.
constexpr uint32_t kFastModes[5] = {5, 1, 2, 3, 4};
constexpr uint32_t kModes[4] = {1, 2, 3, 4};

Family& F() {
    return famA();
}
bool is24(const Rec* r) {
    return r->BitsADC > 16;
}
// The highest rate is the only thing that tells such a device, so a recomputation must not lower
// it.
bool fast24(const Rec* r) {
    return is24(r) && r->MaxFreqADC > 50'000.0;
}
// The mode is the low byte; the high byte is kept as it was.
void setMode(Rec* r, uint32_t m) {
    r->ModaADC = uint16_t((r->ModaADC & 0xFF00) | (m & 0xFF));
}

// The width is tested first, as a 24-bit device has one table whatever its mode.
Table dacTable(const Rec* r) {
    if (is24(r)) return tableOf(kDac24);
    return modeOf(r) != 0 ? tableOf(kDac16On) : tableOf(kDac16Off);
}

// The DAC of a 24-bit device cannot run slower than 25 kHz beside a faster ADC.
void dac24Rule(Rec* r, double adcRate) {
    // The test for zero avoids a division by zero, as this can run on a divider that has not been
    // clamped.
    r->ExtFreqDAC = r->RateDAC ? kClock / double(r->RateDAC) : kClock;
    // A divider of 8000 means 10 kHz: beside an ADC at 50 kHz it becomes 3200, beside one at 5 kHz
    // it stays.
    if (r->RateDAC > 3200 && adcRate > r->ExtFreqDAC) {
        r->RateDAC = 3200;
        r->ExtFreqDAC = 25'000.0;
    }
    r->FreqDAC = r->ExtFreqDAC;
}

// Codes above the device's last are lowered, which also keeps the index inside kGains: code 3 on a
// 24-bit device becomes 2, a gain of 100. The pre-amplifiers are set to neutral.
void snapGains(Rec* r, bool bits24) {
    const uint16_t last = bits24 ? 2 : 3;
    for (int i = 0; i < 16; ++i) {
        uint16_t code = std::min(r->KodAmplify[i], last);
        r->KodAmplify[i] = code;
        r->Amplify[i] = kGains[code];
    }
    for (int i = 0; i < 8; ++i) {
        r->PRUS[i] = 0;
        r->PreAmplify[i] = 1.0;
    }
}

void afterUsbOpen(int32_t slot) {
    Record r;
    if (F().getData(slot, r.bytes) != 0) return;
    // Narrowed to float, so an old rate that float cannot hold exactly counts as changed and is
    // stored again even if the recomputation gives the same value.
    const float remembered = float(r->FreqDAC);
    FamA_RecalcFreq(r.get());
    if (r->FreqDAC != double(remembered)) F().putData(slot, r.bytes);
}

int32_t apply(int32_t slot, void* p) {
    return FamA_ApplyInfo(slot, rec(p));
}
constexpr FamilyRow kRecord{.family = famA,
                            .apply = apply,
                            .recalc = FamA_RecalcFreq,
                            .derived = nullptr, // the record read is the family's own
                            .adcMaskFirst = 1,
                            .adcMaskLast = 65535,
                            .inputsCheck = InputsCheck::FirstAlways,
                            .dacMaskLast = 3,
                            .inputs = 16,
                            .outputs = 2,
                            .lastGainCode = -1};
const OpenRules kOpen{kIdentityNewer, true, false, afterUsbOpen};
const Gains& gains() {
    // The last code here must agree with the limit in snapGains, which lowers anything above it at
    // the apply.
    static const Gains g{kGains, [](const Rec* r) { return is24(r) ? 2 : 3; }, rowSetAmplifyADC<kRecord>};
    return g;
}
template <typename Change> int32_t setter(int32_t slot, Change change) {
    return rowSetter(kRecord, slot, change);
}

} // namespace

int32_t FamA_Close(int32_t slot) {
    return famClose(F(), slot);
}
int32_t FamA_GetData(int32_t slot, _ADC_INFO_EXT* record) {
    if (badSlot(slot)) return kBadIndex;
    return famGetData(F(), slot, record);
}
int32_t FamA_PutData(int32_t slot, _ADC_INFO_EXT* record) {
    if (badSlot(slot)) return kBadIndex;
    return famPutData(F(), slot, record);
}

// Derives the rates and limits in place from the dividers, the mode and the synchronisation flags.
// Setters change a divider or the mode and rely on this for the frequencies, so a frequency
// written by hand does not survive it.
int32_t FamA_RecalcFreq(_ADC_INFO_EXT* r) {
    r->Rate = clampDivider(r->Rate);
    r->RateDAC = clampDivider(r->RateDAC);
    // Mode 5 exists only on fast 24-bit devices. Elsewhere a mode above 4 is computed as 4, which
    // also keeps the index inside kDecimation; the record's own mode is not rewritten.
    const uint32_t limit = (is24(r) && r->MaxFreqADC > 50'000.0) ? 6 : 5;
    const uint32_t m = std::min<uint32_t>(modeOf(r), limit - 1);
    r->BaseFreqADC = kClock / double(r->Rate);
    // A master publishes its own clock as the reference before the external clock is considered,
    // so a master with EnaExtFreq set still ends up on its own clock.
    if (r->MasterSynchr != 0) r->ExtOporFreq = r->BaseFreqADC;
    if (r->EnaExtFreq != 0 && r->ExtOporFreq > 1.0) r->BaseFreqADC = r->ExtOporFreq;
    // A divider of 160 in mode 2 gives 500 kHz, then 25 kHz.
    r->FreqADC = r->BaseFreqADC / kDecimation[m];
    r->ExtFreqDAC = kClock / double(r->RateDAC);
    if (r->MasterSynchr != 0) {
        r->ExtOporFreqDAC = r->ExtFreqDAC;
        r->FreqDAC = r->ExtFreqDAC;
    } else if (r->EnaExtFreqDAC != 0 && r->ExtOporFreqDAC > 1.0) {
        r->ExtFreqDAC = r->FreqDAC = r->ExtOporFreqDAC;
        // The external clock sets the rate, so the divider is parked at the first entry of the
        // table that dacTable would pick.
        r->RateDAC = is24(r) ? 800 : (modeOf(r) != 0 ? 400 : 160);
    } else {
        r->FreqDAC = r->ExtFreqDAC;
    }
    if (is24(r)) {
        // A fast device keeps its highest rate: it is what makes mode 5 mean
        // decimation 5 at the next recomputation, the apply's among them.
        if (limit != 6) r->MaxFreqADC = 50'000.0;
        r->MaxFreqDAC = 100'000.0;
    } else if (modeOf(r) != 0) {
        r->MaxFreqADC = 50'000.0;
        r->MaxFreqDAC = 200'000.0;
    } else {
        r->MaxFreqADC = 500'000.0;
        r->MaxFreqDAC = 500'000.0;
    }
    return 0;
}

// Normalises the caller's record in place against the one the device holds, then sends it, so the
// caller sees the corrected values. The order matters: channels and mode settle the rates, and the
// rates settle the packet sizes and counts.
int32_t FamA_ApplyInfo(int32_t slot, _ADC_INFO_EXT* r) {
    if (badSlot(slot)) return kBadIndex;
    Record cur;
    int32_t st = F().getData(slot, cur.bytes);
    // The mark tells a failure of this first read from one of the apply itself.
    if (st != 0) return st | kStep1;
    // Virtual channels do not count as inputs. The 64-bit shift is needed for 32 channels, where a
    // 32-bit one would be undefined.
    const int physical = std::clamp(int(r->QuantityChannelADC) - int(r->QuantityChannelVirtual), 0, 32);
    const uint64_t physicalMask = (uint64_t(1) << physical) - 1;
    // At least one physical input must be on, so channel 0 is added if none is. Without physical
    // channels the mask is 0 and channel 0 is always added.
    if ((r->Channel & physicalMask) == 0) r->Channel |= 1u;
    // Channel 0x0B gives 3 inputs; bits above the sixteenth are not counted.
    r->NumberInput = uint16_t(std::max(1, std::popcount(r->Channel & 0xFFFFu)));
    // Decimation is switched on or off only by the device: the mode within "on" may change.
    const uint8_t curMode = modeOf(cur.get());
    if ((curMode != 0) != (modeOf(r) != 0)) {
        setMode(r, curMode);
        // A device that decimates keeps its own mode and gets the 500 kHz clock; one that does not
        // keeps the requested divider.
        if (curMode != 0) r->Rate = 160;
    }
    r->RateDAC = clampDivider(r->RateDAC);
    r->Rate = clampDivider(r->Rate);
    // Cleared before the recomputation, so the rates below come from the device's own dividers and
    // not from an external clock.
    r->EnaExtStart = r->EnaExtFreq = r->EnaExtStartDAC = r->EnaExtFreqDAC = 0;
    FamA_RecalcFreq(r);
    const uint16_t g = uint16_t(r->NumberInput * r->WordsADC);
    if (g != 0 && r->MaxSizePacketADC > g) {
        // A packet holds whole scans of the inputs. With 3 inputs and WordsADC 2, g is 6, and a
        // limit of 512 gives 85 scans, or 510.
        uint32_t s = uint32_t(g) * (r->MaxSizePacketADC / g);
        if (is24(r) && hasAttenuator(r))
            s = std::min<uint32_t>(s, uint32_t(g) * (r->FreqADC > 50'000.0 ? 40 : 25));
        r->SizePacketADC = uint16_t(s);
    }
    double perAdc = double(g) * r->FreqADC;
    if (r->SizePacketADC != 0) perAdc /= r->SizePacketADC;
    // The requested count is only ever lowered, to a hundredth of a second's packets but not below
    // 1. The DAC's count is replaced outright by a twentieth of a second's.
    r->QuantityPacketsADC =
        std::min<uint16_t>(r->QuantityPacketsADC, std::max<uint16_t>(1, trunc16(perAdc / 100)));
    double perDac = double(r->NumberOutDAC) * r->FreqDAC * double(r->WordsDAC);
    if (r->SizePacketDAC != 0) perDac /= r->SizePacketDAC;
    r->QuantityPacketsDAC = std::max<uint16_t>(1, trunc16(perDac / 20));
    // The width and the attenuator are taken from the device's record, not from the caller's,
    // which may state something else.
    snapGains(r, is24(cur.get()));
    for (int o = 0; o < 2; ++o) {
        if (hasAttenuator(cur.get())) {
            // Revisions below 3 are held at full scale, whatever was asked.
            if (cur->Revision < 3) r->Atten[o] = 0xFFFF;
            r->AttenFactorDAC[o] = r->Atten[o] / kTwoTo16;
        } else {
            r->AttenFactorDAC[o] = 1.0;
            r->Atten[o] = 0xFFFF;
        }
    }
    return exchange(F(), slot, req::kApplyInfo, conn::Op::PutInfo, r, Answer::ErrorCode, Answer::ErrorCode);
}

// For callers that already hold the family's lock. On a failure `out` is left untouched; a null
// `out` only carries out the exchange.
int32_t FamA_GetInfoUnlocked(int32_t slot, _ADC_INFO_EXT* out) {
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st =
        exchange(F(), slot, req::kGetInfo, conn::Op::GetInfo, r.bytes, Answer::ErrorCode, Answer::Zero);
    if (!F().handle(slot)) r->ErrorCode = uint32_t(st);
    if (st != 0) return st;
    // The rates and gains are derived again here, so the caller gets values that match the
    // dividers and codes.
    FamA_RecalcFreq(r.get());
    snapGains(r.get(), is24(r.get()));
    for (int o = 0; o < 2; ++o) {
        if (hasAttenuator(r.get())) {
            r->AttenFactorDAC[o] = r->Atten[o] / kTwoTo16;
        } else {
            r->AttenFactorDAC[o] = 1.0;
            r->Atten[o] = 0xFFFF;
        }
    }
    // Copied last, when all derived fields are in place.
    if (out) std::memcpy(out, r.bytes, 2048);
    return 0;
}

int32_t FamA_GetInfo(int32_t slot, _ADC_INFO_EXT* out) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    return FamA_GetInfoUnlocked(slot, out);
}

int32_t FamA_PutInfo(int32_t slot, const _ADC_INFO* legacy) {
    if (badSlot(slot)) return kBadIndex;
    if (!legacy) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    // The shorter record overlays the start of the stored one, so the fields beyond it keep their
    // stored values.
    std::memcpy(r.bytes, legacy, sizeof(_ADC_INFO));
    // Cleared after the overlay, so neither record's value reaches the apply.
    r->ModifyCode = 0;
    return FamA_ApplyInfo(slot, r.get());
}

int32_t FamA_SetRateADC(int32_t slot, uint32_t v) {
    v = clampDivider(v);
    return setter(slot, [&](Rec* r) {
        r->Rate = v;
        if (modeOf(r) != 0) {
            // The divider is split into a decimation mode and a clock divider of at most 160.
            uint32_t m = 1, q = v;
            // A divider of 3200 tries mode 1, which leaves 320, then mode 2, which leaves 160 and
            // ends the search; the rate stays 25 kHz.
            while (q > 160 && m <= 4) {
                // When a mode does not divide v evenly, the last one that did is used, even if its
                // divider is above 160: 3210 ends in mode 1 with 321.
                if (v % uint32_t(kDecimation[m]) != 0) {
                    --m;
                    q = v / uint32_t(kDecimation[m]);
                    break;
                }
                q = v / uint32_t(kDecimation[m]);
                if (q <= 160) break;
                ++m;
            }
            if (m > 4) { // mode 5 means another factor on some devices: stay at mode 4
                m = 4;
                q = clampDivider(v / 200);
            }
            setMode(r, std::max<uint32_t>(m, 1));
            r->Rate = clampDivider(q);
        }
        if (is24(r)) dac24Rule(r, r->FreqADC);
        return kApply;
    });
}

namespace {

int32_t setFreqADC(int32_t slot, double* out, double f) {
    return changeRate(kRecord, slot, out, false, [&](Rec* r) {
        // Ten percent of headroom: a request of 480 kHz is searched with 528 kHz, under which 500
        // kHz still fits.
        const double target = f * 1.1;
        if (modeOf(r) == 0) {
            const uint32_t oldRate = r->Rate;
            searchBelow(kRecord, tableOf(kAdcDividers), target, false, r,
                        [](Rec* x, uint32_t d) { x->Rate = d; });
            // Only a divider that really changed asks for an apply.
            return r->Rate != oldRate ? kApplyMarked : kKeep;
        }
        // With decimation on, the clock divider stays 160 and the mode is searched.
        const uint8_t oldMode = modeOf(r);
        // Remembered because dac24Rule may move the DAC even when the mode stays, and that also
        // needs an apply.
        const uint32_t oldDac = r->RateDAC;
        const Table modes = fast24(r) ? tableOf(kFastModes) : tableOf(kModes);
        // On the device's own clock, modes 1 to 4 then give 50, 25, 5 and 2.5 kHz; a fast device
        // also has 100 kHz in mode 5.
        r->Rate = 160;
        searchBelow(kRecord, modes, target, false, r, [](Rec* x, uint32_t m) { setMode(x, m); });
        if (is24(r)) dac24Rule(r, r->FreqADC);
        return (modeOf(r) != oldMode || r->RateDAC != oldDac) ? kApplyMarked : kKeep;
    });
}

int32_t setFreqDAC(int32_t slot, double* out, double f) {
    return changeRate(kRecord, slot, out, true, [&](Rec* r) {
        const uint32_t oldDac = r->RateDAC;
        searchBelow(kRecord, dacTable(r), f * 1.1, true, r, [](Rec* x, uint32_t d) { x->RateDAC = d; });
        // Runs after the search and can raise the divider's rate again, so the comparison below
        // looks at the final divider.
        if (is24(r)) dac24Rule(r, r->FreqADC);
        return r->RateDAC != oldDac ? kApplyMarked : kKeep;
    });
}

// Always applied; the apply's status is answered without its mark, as callers of this stepping expect.
int32_t setNextFreqADC(int32_t slot, int32_t step, double* out) {
    return changeRate(kRecord, slot, out, false, [&](Rec* r) {
        // Taken before the step, so the DAC rule compares with the rate the ADC had, not the new
        // one.
        const double deviceRate = r->FreqADC;
        if (modeOf(r) != 0) {
            int m = modeOf(r);
            // A positive step means faster, so the mode goes down: from mode 3 to 2 is from 5 to
            // 25 kHz. Whatever the size of the step, the mode moves by one.
            if (step > 0) --m;
            if (step < 0) ++m;
            setMode(r, uint32_t(std::clamp(m, 1, 4)));
            r->Rate = 160;
        } else {
            const Table t = tableOf(kAdcDividers);
            std::size_t i = stepIndex(firstNotBelow(t, r->Rate), step, t.n);
            // A slave on an external clock does not get its rate from the divider, so stepping
            // puts it back to the first entry.
            if (r->EnaExtFreq != 0 && r->MasterSynchr == 0 && r->ExtOporFreq > 1.0) i = 0;
            r->Rate = t.v[i];
        }
        if (is24(r)) dac24Rule(r, deviceRate);
        FamA_RecalcFreq(r);
        return kApplyPlain;
    });
}

int32_t setNextFreqDAC(int32_t slot, int32_t step, double* out) {
    return changeRate(kRecord, slot, out, true, [&](Rec* r) {
        r->RateDAC = stepIn(dacTable(r), r->RateDAC, step);
        // The rule can undo the step: going from 3200 to 8000 beside an ADC faster than 10 kHz
        // ends at 3200 again.
        if (is24(r)) dac24Rule(r, r->FreqADC);
        FamA_RecalcFreq(r);
        return kApplyMarked;
    });
}

} // namespace

// Turns both values into 16-bit codes, stores them and applies the record only if a code changed.
// `out` gets the value really set, and gets it even when the apply fails, since it is computed
// before.
int32_t FamA_SetAttenDAC(int32_t slot, int32_t n, double value, double* out, double second) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 1) return kHeld;
    double result = 0;
    int32_t st = setter(slot, [&](Rec* r) {
        if (n >= r->QuantityChannelDAC) return kHeld;
        if (!hasAttenuator(r)) {
            // Without an attenuator the output is at full level, so 1.0 is answered as a success
            // and nothing is sent.
            result = 1.0;
            return 0;
        }
        auto fraction = [](double v) {
            // Rounds to the nearest step: 0.5 becomes 32768, while 1.0 becomes 65536 and is held
            // at 65535, so the value answered is just below 1. NaN is tested apart because clamp
            // would let it through and converting it to an integer is undefined.
            double x = std::trunc(v * kTwoTo16 + 0.5);
            return uint16_t(std::isnan(x) ? 0 : std::clamp(x, 0.0, 65535.0));
        };
        uint16_t a = fraction(value), b = fraction(second);
        // These revisions have fixed codes, so the answer is full scale whatever was asked.
        if (r->Revision < 3) {
            a = 0xFFFF;
            b = 0;
        }
        result = a / kTwoTo16;
        if (r->Atten[n] == a && r->AttenEx[n] == b) return 0;
        r->Atten[n] = a;
        r->AttenEx[n] = b;
        r->ModifyCode = 0xFFFF;
        return kApply;
    });
    if (out) *out = result;
    return st;
}

namespace {

void defaults(Rec* r, uint8_t* bytes) {
    if (r->QuantityChannelADC < 1 || r->QuantityChannelADC > 16) r->QuantityChannelADC = 16;
    // Sixteen channels give 0xFFFF, one gives 1.
    r->Channel = r->QuantityChannelADC == 1 ? 1u : (1u << r->QuantityChannelADC) - 1;
    r->NumberInput = r->QuantityChannelADC;
    std::memset(bytes + 672, 0, 40);
    for (int i = 0; i < 16; ++i)
        r->Amplify[i] = 1.0;
    for (int i = 0; i < 8; ++i)
        r->PreAmplify[i] = 1.0;
    for (int o = 0; o < 2; ++o) {
        r->Atten[o] = 0xFFFF;
        r->AttenFactorDAC[o] = hasAttenuator(r) ? 65535.0 / kTwoTo16 : 1.0;
    }
    // Whether decimation is on is kept from the record; only the mode within it is reset.
    const bool decimation = modeOf(r) != 0;
    r->FreqDAC = decimation ? 200'000.0 : 500'000.0;
    if (r->TypeConnection >= 3) r->FreqDAC = 25'000.0;
    // 500 kHz gives 160, 200 kHz gives 400 and the network's 25 kHz gives 3200.
    r->RateDAC = uint32_t(kClock / r->FreqDAC);
    if (decimation) {
        r->FreqADC = 25'000.0;
        r->ExtOporFreq = 500'000.0;
        setMode(r, 2);
        r->Rate = 160;
        r->ExtOporFreqDAC = 200'000.0;
    } else {
        setMode(r, 0);
        r->FreqADC = 250'000.0;
        r->Rate = 320;
        r->ExtOporFreq = 500'000.0;
        r->ExtOporFreqDAC = 500'000.0;
    }
    // Must follow the dividers and the mode, from which it derives the frequencies again; 320
    // without decimation gives 250 kHz.
    FamA_RecalcFreq(r);
    r->SizeBufferDSPDAC = 0x10000;
    const bool network = r->TypeConnection >= 3;
    r->QuantityPacketsADC = network ? 4 : 8;
    r->QuantityPacketsDAC = network ? 4 : 64;
    // Computed after the counts are set: a packet size of 512 with 8 packets gives 4096.
    r->InterruptADC = uint32_t(r->SizePacketADC) * r->QuantityPacketsADC;
    r->InterruptDAC = uint32_t(r->SizePacketDAC) * r->QuantityPacketsDAC;
}

// The reset's record goes to the device through the put of its first 1176
// bytes, unless the store left an error word.
const DefaultsRow kDefaults{.record = kRecord,
                            .own = defaults,
                            .store =
                                [](int32_t slot, void* p) {
                                    if (rec(p)->ErrorCode != 0) return 0;
                                    return FamA_PutInfo(slot, static_cast<const _ADC_INFO*>(p));
                                },
                            .infoErrorFails = true,
                            .keepsDifferential = true};

} // namespace

void fillFamARecordEntries(Family& f) {
    fillCommonEntries<famA, kOpen>(f);
    fillRecordEntries<kRecord, gains>(f);
    f.initDSP = rowReset<kDefaults>;
    // The row's entries take the request before the output pointer and the local functions the
    // other way round, so the arguments are swapped here.
    f.setFreqADC = [](int32_t s, double request, double* out) { return setFreqADC(s, out, request); };
    f.setFreqDAC = [](int32_t s, double request, double* out) { return setFreqDAC(s, out, request); };
    f.setNextFreqADC = setNextFreqADC;
    f.setNextFreqDAC = setNextFreqDAC;
    f.setAttenFactorDAC = [](int32_t s, int32_t channel, double wanted, double* obtained) {
        // The plain form passes 0 as the second value, so it also resets what setAttenExDAC stored
        // there.
        return FamA_SetAttenDAC(s, channel, wanted, obtained, 0.0);
    };
    f.setAttenExDAC = FamA_SetAttenDAC;
    f.setRateADC = FamA_SetRateADC;
}

} // namespace varnik::quorin
