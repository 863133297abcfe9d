/*
 * Turns a record's mode, dividers and external reference into ADC and DAC rates, and normalises
 * the record before it goes to the device. The setters and rate changers edit dividers inside a
 * callback given to rowSetter or changeRate, while clockApply snaps the divider it receives to the
 * table for the device's revision. recalcClock derives the rates, so clockApply runs it after
 * mode, references and dividers are settled. No state is kept here; everything lives in the
 * record.
 */
#include "clock_dividers.h"

#include <algorithm>
#include <bit>

namespace varnik::quorin::fam {

namespace {

constexpr uint32_t kOld[] = {1, 2, 10, 20};
constexpr uint32_t kMode01[] = {1, 2, 4, 10, 20, 40, 100};
constexpr uint32_t kMode23[] = {1, 2, 3, 4, 6, 10, 20, 40};
constexpr uint32_t kOldDac[] = {1, 2};
// Divided by 128 these give top rates of 100,000 and 96,000 Hz; divider 20 brings the first down
// to 5,000 Hz.
constexpr double kClock01 = 12'800'000.0, kClock23 = 12'288'000.0;

bool oldRevision(const Rec* r) {
    return r->Revision <= 1;
}
// A record above revision 3 matches neither test: clockApply then does not snap its dividers, and
// recalcClock keeps its RateDAC.
bool currentRevision(const Rec* r) {
    return r->Revision == 2 || r->Revision == 3;
}
// The ADC dividers of a record by the revision of `device` and the record's mode.
Table adcTable(const Rec* device, const Rec* r) {
    if (oldRevision(device)) return tableOf(kOld);
    return modeOf(r) < 2 ? tableOf(kMode01) : tableOf(kMode23);
}
// The DAC divider of an old device for an ADC divider: 1 for 1 or 10, else 2.
uint32_t oldDacFor(uint32_t adc) {
    return (adc == 1 || adc == 10) ? 1 : 2;
}
// The ADC divider of an old device that gives DAC divider `dac`.
uint32_t oldAdcFor(uint32_t adc, uint32_t dac) {
    // The ADC divider keeps its decade: 10 with DAC divider 2 becomes 20, and 20 with DAC divider
    // 1 becomes 10. A pair that already agrees falls through unchanged.
    if (dac == 2 && (adc == 1 || adc == 10)) return adc * 2;
    if (dac == 1 && (adc == 2 || adc == 20)) return adc / 2;
    return adc;
}

// The synchronisation lines of the digital port: bit 7 the start, bit 6 the clock.
void synchronisationLines(Rec* r) {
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
        // A slave stops driving the line by clearing its enable; the bit in DigitalOutput stays as
        // it was.
        if (r->EnaExtStart) r->DigitalOutEnable &= 0x7F;
        if (r->EnaExtFreq) r->DigitalOutEnable &= 0xBF;
    }
}

// The references of both sides by the mode: a master drives its mode's clock.
void references(Rec* r) {
    r->EnaExtStartDAC = r->EnaExtStart;
    r->EnaExtFreqDAC = r->EnaExtFreq;
    if (modeOf(r) < 2) {
        if (r->MasterSynchr != 0) r->ExtOporFreq = kClock01;
        r->ExtOporFreqDAC = r->ExtOporFreq;
    } else if (r->MasterSynchr != 0) {
        r->ExtOporFreq = r->ExtOporFreqDAC = kClock23;
    } else {
        r->ExtOporFreqDAC = r->ExtOporFreq;
    }
}

} // namespace

int32_t recalcClock(Rec* r) {
    if (r->Rate == 0) r->Rate = 1;
    r->BaseFreqADC = modeOf(r) < 2 ? kClock01 : kClock23;
    if (r->MasterSynchr != 0) r->ExtOporFreq = r->BaseFreqADC;
    // An external reference above 1 Hz replaces the nominal clock as the base of the rates. For a
    // master this changes nothing, since the line before has just made both equal.
    if (r->EnaExtFreq != 0 && r->ExtOporFreq > 1.0) r->BaseFreqADC = r->ExtOporFreq;
    const double m = r->BaseFreqADC / 128;
    r->MaxFreqADC = m;
    r->MaxFreqDAC = m;
    r->ExtFreqDAC = r->BaseFreqADC;
    r->FreqADC = m / double(r->Rate);
    // Old revisions drop the decade: divider 20 gives DAC divider 2, so at 12.8 MHz the ADC runs
    // at 5,000 Hz and the DAC at 50,000 Hz. Above revision 3 RateDAC stays as supplied, so a zero
    // is still caught below.
    if (r->Revision <= 1)
        r->RateDAC = r->Rate < 10 ? r->Rate : r->Rate / 10;
    else if (r->Revision <= 3)
        r->RateDAC = r->Rate;
    if (r->RateDAC == 0) r->RateDAC = 1;
    r->FreqDAC = m / double(r->RateDAC);
    return 0;
}

void clockNeutral(Rec* r, const Rec* device) {
    neutral(r, device, 4, 4);
}

int32_t clockApply(const ClockRow& c, int32_t slot, void* p) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = c.record.family();
    Rec* r = rec(p);
    Record cur;
    int32_t st = f.getData(slot, cur.bytes);
    if (st != 0) return st | kStep1;
    r->ModaADC &= 0x00FF;
    if (r->ModaADC > 3) r->ModaADC = 3;
    r->Channel &= 0xF;
    r->ChannelDAC &= 0xF;
    r->NumberInput = uint16_t(std::max(1, std::popcount(r->Channel)));
    r->NumberOutDAC = uint16_t(std::max(1, std::popcount(r->ChannelDAC)));
    // The table follows the revision the device reports, not the one in the caller's record.
    if (oldRevision(cur.get())) {
        r->Rate = snap(tableOf(kOld), r->Rate);
        r->RateDAC = oldDacFor(r->Rate);
    } else if (currentRevision(cur.get())) {
        r->Rate = r->RateDAC = snap(adcTable(cur.get(), r), r->Rate);
    }
    // The order matters: recalcClock reads ExtOporFreq, which references sets for a master, and
    // the packet limit below reads the FreqADC that recalcClock produces.
    references(r);
    synchronisationLines(r);
    recalcClock(r);
    if (c.usbPacketLimit && r->TypeConnection == 2) {
        // At least five interrupts a second over USB.
        const double size = r->SizePacketADC ? double(r->SizePacketADC) : 1.0;
        // Four inputs at 50,000 Hz with WordsADC 1 and packets of 240 give 4 * 50000 * 1 / 240 /
        // 5, a limit of about 166 packets. The floor of 1 keeps slow rates from yielding none.
        const uint16_t q = std::max<uint16_t>(
            1, trunc16(double(r->NumberInput) * r->FreqADC * double(r->WordsADC) / size / 5.0));
        if (r->QuantityPacketsADC > q) r->QuantityPacketsADC = q;
    }
    clockNeutral(r, cur.get());
    return exchange(f, slot, req::kApplyInfo, conn::Op::PutInfo, r, Answer::ErrorCode, Answer::ErrorCode);
}

int32_t clockSetRateADC(const ClockRow& c, int32_t slot, uint32_t v) {
    return rowSetter(c.record, slot, [&](Rec* r) {
        r->Rate = v;
        if (oldRevision(r))
            r->RateDAC = oldDacFor(v);
        else if (currentRevision(r))
            r->RateDAC = modeOf(r) < 2 ? (v < 10 ? v : v / 10) : v;
        return kApply;
    });
}

int32_t clockSetRateDAC(const ClockRow& c, int32_t slot, uint32_t v) {
    return rowSetter(c.record, slot, [&](Rec* r) {
        if (oldRevision(r)) {
            // A request other than 1 counts as 2, the old devices' other DAC divider.
            r->RateDAC = v == 1 ? 1 : 2;
            r->Rate = oldAdcFor(r->Rate, r->RateDAC);
        } else if (currentRevision(r)) {
            r->Rate = modeOf(r) < 2 ? (r->Rate < 10 ? v : v * 10) : v;
        }
        return kApply;
    });
}

int32_t clockSetFreq(const ClockRow& c, int32_t slot, double request, double* out, bool dac) {
    const FamilyRow& row = c.record;
    return changeRate(row, slot, out, dac, [&](Rec* r) {
        const uint32_t oldRate = r->Rate, oldDac = r->RateDAC;
        if (oldRevision(r)) {
            const double target = request * 1.5; // the old devices' coarse steps take a wider margin
            if (dac)
                searchBelow(row, tableOf(kOldDac), target, true, r, [](Rec* x, uint32_t d) {
                    x->RateDAC = d;
                    // Rate has to move with RateDAC because recalcClock derives RateDAC from it.
                    // It keeps its decade: from 20, d = 1 gives 10.
                    x->Rate = x->Rate < 10 ? d : d * 10;
                });
            else
                searchBelow(row, tableOf(kOld), target, false, r, [](Rec* x, uint32_t d) { x->Rate = d; });
        } else if (currentRevision(r)) {
            // On the 12.8 MHz clock a request of 50,000 Hz becomes a limit of 55,000: divider 1
            // gives 100,000 and is passed over, divider 2 gives 50,000 and is taken.
            searchBelow(row, adcTable(r, r), request * 1.1, dac, r,
                        [](Rec* x, uint32_t d) { x->Rate = x->RateDAC = d; });
        } else {
            row.recalc(r);
        }
        return (dac ? r->RateDAC != oldDac : r->Rate != oldRate) ? kApplyMarked : kKeep;
    });
}

int32_t clockSetNextFreq(const ClockRow& c, int32_t slot, int32_t step, double* out, bool dac) {
    const FamilyRow& row = c.record;
    return changeRate(row, slot, out, dac, [&](Rec* r) {
        bool changed = false;
        if (oldRevision(r) && dac) {
            const uint32_t d = stepIn(tableOf(kOldDac), r->RateDAC, step, c.stepFromLast);
            changed = d != r->RateDAC;
            r->RateDAC = d;
            r->Rate = oldAdcFor(r->Rate, d);
        } else if (oldRevision(r)) {
            const uint32_t d = stepIn(tableOf(kOld), r->Rate, step, c.stepFromLast);
            changed = d != r->Rate;
            r->Rate = d;
            r->RateDAC = oldDacFor(d);
        } else if (currentRevision(r)) {
            const uint32_t current = dac ? r->RateDAC : r->Rate;
            const uint32_t d = stepIn(adcTable(r, r), current, step, c.stepFromLast);
            changed = d != current;
            r->Rate = r->RateDAC = d;
        }
        if (!changed) row.recalc(r);
        return changed ? kApplyMarked : kKeep;
    });
}

void clockDefaults(Rec* r) {
    for (int i = 0; i < 4; ++i) {
        r->Amplify[i] = 1.0;
        r->PreAmplify[i] = 1.0;
        r->Atten[i] = 0;
        r->AttenFactorDAC[i] = 1.0;
    }
    r->ModaADC = uint16_t((r->ModaADC & 0xFF00) | 1);
    r->Rate = 2;
    r->RateDAC = 2;
    recalcClock(r);
    r->ExtOporFreq = r->ExtOporFreqDAC = kClock01;
    // The interrupt sizes below are the packet size times these 32 packets: 240 * 32 = 7680 and
    // 480 * 32 = 15360. A TypeConnection above 3 keeps the sizes it had.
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
}

} // namespace varnik::quorin::fam
