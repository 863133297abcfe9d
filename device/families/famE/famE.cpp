// Family E back-end (type 15): compact devices with two ADC inputs and one
// DAC output, on their USB driver or on the family's Ethernet library. The
// shape of family A with its own clocks, tables, two-input channel model,
// attenuation codes and settings commands. Slots 0..136.
#include <algorithm>
#include <cmath>

#include "family.h"
#include "family_row.h"
#include "shared.h"

namespace varnik::quorin {

namespace {

using namespace fam;

// The names tell the mode: Off is used in mode 0 with a 1 MHz ADC clock, On otherwise with 500
// kHz. Both ADC tables end at 250 Hz, as 1 MHz / 4000 and 500 kHz / 2000.
constexpr uint32_t kAdcOff[] = {4, 20, 40, 200, 400, 2000, 4000};
constexpr uint32_t kAdcOn[] = {10, 20, 100, 200, 1000, 2000};
// Both DAC tables divide 1 MHz, so the other mode only loses the 500 kHz step of divider 2.
constexpr uint32_t kDacOff[] = {2, 5, 10};
constexpr uint32_t kDacOn[] = {5, 10};
// Indexed by the gain code, so a code has to be limited to 2 before it is used here.
constexpr double kGains[3] = {1.0, 10.0, 100.0};
constexpr double kAttenCodes[3] = {1.0, 0.1, 0.01};

Family& F() {
    return famE();
}

Table adcTable(const Rec* r) {
    return modeOf(r) != 0 ? tableOf(kAdcOn) : tableOf(kAdcOff);
}
Table dacTable(const Rec* r) {
    return modeOf(r) != 0 ? tableOf(kDacOn) : tableOf(kDacOff);
}

// Works out the frequencies from the mode and the dividers. Zero dividers become 1 first because
// both are divided by.
int32_t recalc(Rec* r) {
    if (r->Rate == 0) r->Rate = 1;
    if (r->RateDAC == 0) r->RateDAC = 1;
    const bool on = modeOf(r) != 0;
    const double clock = on ? 500'000.0 : 1'000'000.0;
    r->BaseFreqADC = clock;
    // For a clock master the reference is the nominal clock, so the external branch on the next
    // line leaves the base frequency as it is.
    if (r->MasterSynchr != 0) r->ExtOporFreq = clock;
    if (r->EnaExtFreq != 0 && r->ExtOporFreq > 1.0) r->BaseFreqADC = r->ExtOporFreq;
    // The limit is the base clock over the smallest table divider: 1 MHz / 4 = 250 kHz, or 500 kHz
    // / 10 = 50 kHz.
    r->MaxFreqADC = on ? r->BaseFreqADC / 10 : r->BaseFreqADC * 0.25;
    r->FreqADC = r->BaseFreqADC / double(r->Rate);
    r->ExtFreqDAC = 1'000'000.0 / double(r->RateDAC);
    if (r->MasterSynchr != 0) {
        r->ExtOporFreqDAC = r->ExtFreqDAC;
    } else if (r->EnaExtFreqDAC != 0 && r->ExtOporFreqDAC > 1.0) {
        // An external DAC clock is used as it is, without division. The divider is parked on the
        // first entry of the mode's table, where setNextFreq also holds it.
        r->ExtFreqDAC = r->ExtOporFreqDAC;
        r->RateDAC = on ? 5 : 2;
    }
    r->FreqDAC = r->ExtFreqDAC;
    r->MaxFreqDAC = on ? 200'000.0 : 500'000.0;
    return 0;
}

// Gains of the two inputs and the attenuation of the output, by the flags of `device`.
void derived(Rec* r, const Rec* device) {
    for (int i = 0; i < 2; ++i) {
        // A code above 2 falls back to the highest gain: 7 becomes 2, which is 100. The clamped
        // code is stored too, so that code and gain agree.
        uint16_t code = std::min<uint16_t>(r->KodAmplify[i], 2);
        r->KodAmplify[i] = code;
        r->Amplify[i] = kGains[code];
        r->PreAmplify[i] = 1.0;
        r->PRUS[i] = 0;
    }
    // The attenuator flag and the revision are taken from `device`, since the caller's record may
    // carry other values.
    if (!hasAttenuator(device)) {
        r->Atten[0] = 0;
        r->AttenFactorDAC[0] = 1.0;
    } else if (device->Revision >= 3) {
        // From revision 3 on Atten is a linear 16-bit factor: 0x8000 gives 0.5, and the top value
        // 0xFFFF stays just below 1. Before that it is a code from 0 to 2 for 1, 0.1 and 0.01.
        r->AttenFactorDAC[0] = r->Atten[0] / kTwoTo16;
    } else {
        if (r->Atten[0] > 2) r->Atten[0] = 2;
        r->AttenFactorDAC[0] = kAttenCodes[r->Atten[0]];
    }
}

int32_t apply(int32_t slot, void* p) {
    if (badSlot(slot)) return kBadIndex;
    Rec* r = rec(p);
    Record cur;
    int32_t st = F().getData(slot, cur.bytes);
    if (st != 0) return st | kStep1;
    // Hold bits are never written through an apply.
    r->ModaADC &= 0x00FF;
    r->Rate = snap(adcTable(r), r->Rate);
    r->RateDAC = snap(dacTable(r), r->RateDAC);
    // External start and external clocks are switched off by each apply. This must come before
    // recalc, which would otherwise take the external frequencies as its base.
    r->EnaExtStart = r->EnaExtFreq = r->EnaExtStartDAC = r->EnaExtFreqDAC = 0;
    r->ModaADC = modeOf(cur.get()); // the device keeps its mode
    recalc(r);
    double perAdc = double(r->NumberInput) * r->FreqADC;
    if (r->SizePacketADC != 0) perAdc /= r->SizePacketADC;
    // Two inputs at 250 kHz in packets of 250 give 2000 packets a second, and a hundredth of that
    // is 20. Slow rates would truncate to 0, so at least one packet is kept.
    r->QuantityPacketsADC = std::max<uint16_t>(1, trunc16(perAdc / 100));
    double perDac = double(r->NumberOutDAC) * r->FreqDAC;
    if (r->SizePacketDAC != 0) perDac /= r->SizePacketDAC;
    // The output uses a tenth instead: 500 kHz in packets of 250 gives 2000 a second and so 200
    // packets.
    r->QuantityPacketsDAC = std::max<uint16_t>(1, trunc16(perDac / 10));
    // Runs on the device's current record, so gains and attenuation follow the real revision and
    // flags.
    derived(r, cur.get());
    return exchange(F(), slot, req::kApplyInfo, conn::Op::PutInfo, r, Answer::ErrorCode, Answer::ErrorCode);
}

constexpr FamilyRow kRecord{.family = famE,
                            .apply = apply,
                            .recalc = recalc,
                            .derived = derived,
                            .adcMaskFirst = 1,
                            .adcMaskLast = 3,
                            .inputsCheck = InputsCheck::None,
                            .dacMaskLast = 1,
                            .inputs = 2,
                            .outputs = 1,
                            .lastGainCode = 2};
const OpenRules kOpen{kIdentityNewer, true, false, nullptr};
const Gains& gains() {
    static const Gains g{kGains, [](const Rec*) { return 2; }, rowSetAmplifyADC<kRecord>};
    return g;
}

// The callback changes the loaded record and returns kApply to have it sent, or 0 when there is
// nothing to do.
template <typename Change> int32_t setter(int32_t slot, Change change) {
    return rowSetter(kRecord, slot, change);
}

// Searches the mode's table for the first divider below 1.1 times the request.
int32_t setFreq(int32_t slot, double request, double* out, bool dac) {
    // In mode 0 an ADC request of 50000 Hz sets the limit at 55000 Hz: divider 4 gives 250 kHz and
    // is passed over, and divider 20 gives 50 kHz and is taken.
    return changeRate(kRecord, slot, out, dac, [&](Rec* r) {
        // This is a reference into the record, so the comparison after the search sees the divider
        // the search stored.
        uint32_t& divider = dac ? r->RateDAC : r->Rate;
        const uint32_t old = divider;
        searchBelow(kRecord, dac ? dacTable(r) : adcTable(r), request * 1.1, dac, r,
                    [dac](Rec* x, uint32_t d) { (dac ? x->RateDAC : x->Rate) = d; });
        return divider != old ? kApplyMarked : kKeep;
    });
}

int32_t setNextFreq(int32_t slot, int32_t step, double* out, bool dac) {
    return changeRate(kRecord, slot, out, dac, [&](Rec* r) {
        uint32_t& divider = dac ? r->RateDAC : r->Rate;
        const Table t = dac ? dacTable(r) : adcTable(r);
        std::size_t i = stepIndex(firstNotBelow(t, divider), step, t.n, true);
        // Under an external DAC clock recalc forces the first entry, so a step stays there. A
        // clock master is left out because recalc then ignores the external clock.
        if (dac && r->EnaExtFreqDAC != 0 && r->MasterSynchr == 0 && r->ExtOporFreqDAC > 1.0) i = 0;
        // Must be worked out before the assignment, since `divider` refers to the record field
        // itself.
        const bool changed = t.v[i] != divider;
        divider = t.v[i];
        recalc(r);
        return changed ? kApplyMarked : kKeep;
    });
}

int32_t setAttenDAC(int32_t slot, int32_t n, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (n != 0) return kHeld;
    return setter(slot, [&](Rec* r) {
        // Without an attenuator, or with the code already set, the call succeeds and nothing is
        // sent.
        if (!hasAttenuator(r) || int32_t(r->Atten[0]) == code) return 0;
        uint16_t v = uint16_t(code);
        // Older revisions have three codes only, so 5 is stored as 2, while from revision 3 the
        // full 16-bit value is kept.
        if (v > 2 && r->Revision < 3) v = 2;
        r->Atten[0] = v;
        r->ModifyCode = 0xFFFF;
        return kApply;
    });
}
// The output is zeroed before any check, so a failed call leaves 0 in it. The slot is read before
// n is checked, so a read error is reported ahead of a wrong n.
int32_t getAttenDAC(int32_t slot, int32_t n, double* out) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st;
    if (n != 0) return kHeld;
    // A device without an attenuator passes the signal unchanged, hence a factor of 1.
    if (out) *out = hasAttenuator(r.get()) ? r->AttenFactorDAC[0] : 1.0;
    return 0;
}
int32_t setHCPADC(int32_t slot, int32_t n, int32_t on) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 1) return kHeld;
    return setter(slot, [&](Rec* r) {
        // Input 1 is bit 0x2. When the mask does not change, no apply follows.
        uint32_t now = on ? (r->HCPChannel | (1u << n)) : (r->HCPChannel & ~(1u << n));
        if (now == r->HCPChannel) return 0;
        r->HCPChannel = now;
        return kApply;
    });
}
// The divider setter of the device interface for this family: the apply snaps it to the table.
int32_t setRateADC(int32_t slot, uint32_t v) {
    if (badSlot(slot)) return kBadIndex;
    return setter(slot, [&](Rec* r) {
        // The value is not compared with the old one, so setting the same divider again still asks
        // for an apply.
        r->Rate = v;
        return kApply;
    });
}

const DefaultsRow kDefaults{.record = kRecord,
                            .own =
                                [](Rec* r, uint8_t* bytes) {
                                    r->Channel = 3;
                                    r->NumberInput = 2;
                                    // Cleared by byte offset, so both lines depend on the record
                                    // layout. They run before the fields below are filled in.
                                    std::memset(bytes + 674, 0, 6);
                                    std::memset(bytes + 688, 0, 24);
                                    for (int i = 0; i < 2; ++i) {
                                        r->Amplify[i] = 1.0;
                                        r->PreAmplify[i] = 1.0;
                                    }
                                    if (r->Revision >= 3) {
                                        // Full scale for the linear attenuator is 65535 / 65536,
                                        // slightly under 1. Older revisions reach exactly 1 with
                                        // code 0.
                                        r->Atten[0] = 0xFFFF;
                                        r->AttenFactorDAC[0] = 65535.0 / kTwoTo16;
                                    } else {
                                        r->Atten[0] = 0;
                                        r->AttenFactorDAC[0] = 1.0;
                                    }
                                    const bool on = modeOf(r) != 0;
                                    // The first entry of each table, which is the fastest rate of
                                    // the mode.
                                    r->Rate = on ? 10 : 4;
                                    r->RateDAC = on ? 5 : 2;
                                    recalc(r);
                                    // Set after recalc so that its handling of external clocks and
                                    // of a clock master cannot use or replace these defaults.
                                    r->ExtOporFreq = on ? 500'000.0 : 1'000'000.0;
                                    r->ExtOporFreqDAC = on ? 200'000.0 : 500'000.0;
                                    // Connection types above 3 keep the packet sizes and counts
                                    // the record already has.
                                    if (r->TypeConnection < 3) {
                                        r->SizePacketADC = r->SizePacketDAC = 250;
                                        r->QuantityPacketsADC = on ? 20 : 100;
                                        r->QuantityPacketsDAC = on ? 40 : 100;
                                        // About one second of output, rounded down to whole
                                        // packets: at 500 kHz that is 2000 packets of 250, or
                                        // 500000.
                                        r->SizeBufferDSPDAC = uint32_t(std::trunc(r->FreqDAC / 250)) * 250;
                                    } else if (r->TypeConnection == 3) {
                                        r->SizePacketADC = r->SizePacketDAC = 500;
                                        r->QuantityPacketsADC = on ? 20 : 50;
                                        r->QuantityPacketsDAC = on ? 40 : 50;
                                        // Two seconds here: at 500 kHz 1000000 / 500 = 2000 whole
                                        // packets, so the buffer is 1000000.
                                        r->SizeBufferDSPDAC =
                                            uint32_t(std::trunc(r->FreqDAC * 2 / 500)) * 500;
                                    }
                                    // Packet size times count, so it must follow the choice of
                                    // both. 250 by 100 gives 25000.
                                    r->InterruptADC = uint32_t(r->SizePacketADC) * r->QuantityPacketsADC;
                                    r->InterruptDAC = uint32_t(r->SizePacketDAC) * r->QuantityPacketsDAC;
                                },
                            // The store may leave a change mark the apply must not take.
                            .store =
                                [](int32_t slot, void* p) {
                                    rec(p)->ModifyCode = 0;
                                    return apply(slot, p);
                                }};

// The time-synchronisation exchange: no reply check over USB; the library's
// send and receive, its error as it is, and the reply's code checked over Ethernet.
int32_t ptpExchange(int32_t slot, CommandBlockData& b) {
    // Kept aside because the reply is received into the same block and overwrites the code.
    const uint16_t sent = b.code;
    // Held across the send and the receive, so that another holder of the lock cannot slip its own
    // command in between.
    FamilyLock lock(F(), slot);
    if (auto* h = F().handle(slot)) {
        if (!driverRequest(h, req::kProcessBlock, &b, 512)) return kFailed;
        return b.status;
    }
    uint32_t cap = 512;
    int32_t st = blockCall(F(), slot, conn::Op::SendCommand, &b, cap);
    if (st != 0) return st;
    // Set afresh for the receive, so nothing the send may have left in it carries over.
    cap = 512;
    st = blockCall(F(), slot, conn::Op::ReceiveCommand, &b, cap);
    if (st != 0) return st;
    if (b.code != sent) return kOverflow;
    return b.status;
}

int32_t readSettingsPTP(int32_t slot, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, uint8_t* e) {
    const PtpOut out{a, b, c, d, e};
    // The outputs are cleared before the slot check, so a failed call leaves zeros and not old
    // values.
    out.zero();
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData blk = makeCommand(command::kReadTimeSync, 252);
    int32_t st = ptpExchange(slot, blk);
    if (st != 0) return st;
    // The tag is compared before anything is copied out, so a reply of another kind is reported as
    // an error.
    if (std::memcmp(blk.payload, kPtpTag, 4) != 0) return kOverflow;
    out.fill(blk);
    return 0;
}
int32_t saveSettingsPTP(int32_t slot, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
    if (badSlot(slot)) return kBadIndex;
    CommandBlockData blk = ptpSaveBlock(a, b, c, d, e);
    return ptpExchange(slot, blk);
}

int32_t trunc32(double v) {
    // NaN has to be caught first because clamp would let it through, and converting it to an
    // integer is undefined. The clamp does the same for large values: 3e9 becomes 2147483647,
    // while -2.7 becomes -2.
    if (std::isnan(v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Two kinds of failure come back: kFailed when the request itself fails, otherwise the error code
// the record holds afterwards.
int32_t calibrationWrite(int32_t slot, Rec* r) {
    if (!driverRequest(F().handle(slot), kReqCalibration, r, 2048)) return kFailed;
    return int32_t(r->ErrorCode);
}

int32_t setCalibrData(int32_t slot, int32_t n, double ratio, double offset, bool dac) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 1) return kHeld;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    // Calibration is written through the USB driver only, so a slot without a driver handle is
    // refused.
    if (!F().handle(slot)) return kFailed;
    if (dac) {
        // The old resolution is read before entry 0 is overwritten, since for n = 0 it is the same
        // entry. The values travel in entry 0 whatever n is, and ChannelDAC names the channel.
        const float old = r->DigitalResolChanDAC[n];
        const double factor = r->AttenFactorDAC[n];
        // Turns the offset into converter steps: 10 with a factor of 0.5 and a resolution of 0.25
        // gives 80. A zero resolution or factor yields 0 and avoids a division by zero.
        r->CalibrOffsetDAC[0] = (old == 0 || factor == 0) ? 0 : trunc32(offset / factor / old);
        r->TypeADC = 1;
        r->ChannelDAC = uint32_t(n);
        r->DigitalResolChanDAC[0] = float(ratio);
    } else {
        const float old = r->DigitalResolChanADC[n];
        // The gain multiplies here: an offset of 0.5 at gain 10 with a resolution of 0.25 gives 20
        // steps.
        r->CalibrOffsetADC[0] = old == 0 ? 0 : trunc32(offset * r->Amplify[n] / old);
        r->TypeADC = 0;
        r->Channel = uint32_t(n);
        r->DigitalResolChanADC[0] = float(ratio);
    }
    return calibrationWrite(slot, r.get());
}

int32_t setDefaultCalibrData(int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    auto* h = F().handle(slot);
    int32_t result = 0;
    // Capped at 2 because the loop indexes per-input arrays with it and the family has two inputs.
    const int inputs = std::min<int>(r->QuantityChannelADC, 2);
    constexpr double kSteps[3] = {0, 10.0, 100.0};
    for (int i = 0; i < inputs; ++i) {
        for (int j = 0; j < 3; ++j) {
            r->KodAmplify[i] = uint16_t(j);
            r->Channel = uint32_t(i);
            // Code 0 is written with the device's own resolution, codes 1 and 2 with their nominal
            // gains of 10 and 100.
            r->DigitalResolChanADC[0] = float(j == 0 ? r->DigitalResolADC : kSteps[j]);
            r->CalibrOffsetADC[0] = 0;
            r->TypeADC = 0;
            if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) {
                result = kFailed;
                // Leaves the gain loop only. The next input is still tried, but the result stays
                // kFailed and the DAC part is skipped.
                break;
            }
        }
    }
    if (result == 0 && r->QuantityChannelDAC >= 1) {
        constexpr double kAtten[3] = {0, 0.1, 0.01};
        // Revisions below 3 have three attenuation codes to write. Later ones attenuate linearly
        // and need a single entry.
        const int steps = r->Revision < 3 ? 3 : 1;
        for (int k = 0; k < steps; ++k) {
            r->Atten[0] = uint16_t(k);
            r->ChannelDAC = 0;
            r->DigitalResolChanDAC[0] = float(k == 0 ? r->DigitalResolDAC : kAtten[k]);
            r->CalibrOffsetDAC[0] = 0;
            r->TypeADC = 1;
            if (!driverRequest(h, kReqCalibration, r.bytes, 2048)) {
                result = kFailed;
                break;
            }
        }
    }
    return result;
}

int32_t getNameDevice(int32_t slot, char* out, int32_t capacity) {
    // A name is stored before the checks, so the buffer holds one even when the call fails. After
    // a good read the name stored in the device takes precedence, and without one the mode
    // decides.
    copyName(out, capacity, "ME3P");
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st;
    if (copyStoredName(r.get(), out, capacity)) return 0;
    copyName(out, capacity, modeOf(r.get()) != 0 ? "ME3P" : "ME6P");
    return 0;
}

} // namespace

void fillFamEOperations(Family& f) {
    f.closesLock = true;
    fillCommonEntries<famE, kOpen>(f);
    fillRecordEntries<kRecord, gains>(f);
    f.getInfo = rowGetInfo<kRecord>;
    f.applyInfo = apply;
    f.initDSP = rowReset<kDefaults>;
    f.getNameDevice = getNameDevice;
    f.setRateADC = setRateADC;
    // ADC and DAC share one function, and the last argument picks the divider, table and frequency
    // it works on.
    f.setFreqADC = [](int32_t s, double request, double* out) { return setFreq(s, request, out, false); };
    f.setFreqDAC = [](int32_t s, double request, double* out) { return setFreq(s, request, out, true); };
    f.setNextFreqADC = [](int32_t s, int32_t step, double* out) { return setNextFreq(s, step, out, false); };
    f.setNextFreqDAC = [](int32_t s, int32_t step, double* out) { return setNextFreq(s, step, out, true); };
    f.setAttenDAC = setAttenDAC;
    f.getAttenDAC = getAttenDAC;
    f.setHCPADC = setHCPADC;
    fillCommandEntries<famE>(f);
    f.processCommand = [](int32_t s, void* b, int32_t* n) { return shared::processCommand(famE(), s, b, n); };
    f.readSettingsEthernet = [](int32_t s, uint8_t* a, uint16_t* p, uint8_t* m, uint8_t* g, uint8_t* mac,
                                uint8_t* o1, uint8_t* o2, uint16_t* w1, uint16_t* w2) {
        return shared::readNet(famE(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.saveSettingsEthernet = [](int32_t s, const uint8_t* a, const uint16_t* p, const uint8_t* m,
                                const uint8_t* g, const uint8_t* mac, const uint8_t* o1, const uint8_t* o2,
                                uint16_t w1, uint16_t w2) {
        return shared::saveNet(famE(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.readSettingsPTP = readSettingsPTP;
    f.saveSettingsPTP = saveSettingsPTP;
    f.setCalibrDataADC = [](int32_t s, int32_t n, double ratio, double offset) {
        return setCalibrData(s, n, ratio, offset, false);
    };
    f.setCalibrDataDAC = [](int32_t s, int32_t n, double ratio, double offset) {
        return setCalibrData(s, n, ratio, offset, true);
    };
    f.setDefaultCalibrData = setDefaultCalibrData;
}

} // namespace varnik::quorin
