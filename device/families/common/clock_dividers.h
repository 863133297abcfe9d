// The rates of families D (type 17) and F (type 18): both count from the
// same two clocks, 12.8 MHz for modes 0 and 1 and 12.288 MHz for modes 2 and
// 3, divided by 128 and the record's divider. Revisions 0 and 1 have four ADC
// dividers and a DAC divider tied to the ADC's; revisions 2 and 3 one divider
// for both sides from a table by mode. The record's normalisation, the
// divider setters, the rate search and stepping and the reset's clock and
// packet defaults are written here once over the family's row.
#pragma once

#include <cstdint>

#include "family_row.h"

namespace varnik::quorin::fam {

struct ClockRow {
    const FamilyRow& record;
    bool stepFromLast;   // a divider past the table steps from the table's last entry
    bool usbPacketLimit; // an apply over USB keeps at least five interrupts a second
};

// Recomputes BaseFreqADC, FreqADC, MaxFreqADC, ExtFreqDAC, MaxFreqDAC and
// FreqDAC from the mode, the external reference and the dividers; the DAC
// divider follows the ADC divider on revisions 0 to 3. No device access.
int32_t recalcClock(Rec* record);
// The gains and attenuation a record read or an apply takes: four neutral
// inputs, four outputs whose attenuator keeps its word.
void clockNeutral(Rec* record, const Rec* device);

// The apply: mode, masks and dividers normalised against the device's
// current record, the synchronisation lines, the rates, then the record sent.
int32_t clockApply(const ClockRow& c, int32_t slot, void* record);
int32_t clockSetRateADC(const ClockRow& c, int32_t slot, uint32_t divider);
int32_t clockSetRateDAC(const ClockRow& c, int32_t slot, uint32_t divider);
// The first divider whose rate falls below the request with a margin (1.5
// on the old revisions' coarse steps, 1.1 on the others).
int32_t clockSetFreq(const ClockRow& c, int32_t slot, double request, double* out, bool dac);
int32_t clockSetNextFreq(const ClockRow& c, int32_t slot, int32_t step, double* out, bool dac);
// The reset's defaults after the family's input mask: four neutral inputs
// and outputs, mode 1, divider 2, the 12.8 MHz references and the packets.
void clockDefaults(Rec* record);

template <const ClockRow& C> void fillClockEntries(Family& f) {
    f.applyInfo = [](int32_t s, void* r) { return clockApply(C, s, r); };
    f.setRateADC = [](int32_t s, uint32_t v) { return clockSetRateADC(C, s, v); };
    f.setRateDAC = [](int32_t s, uint32_t v) { return clockSetRateDAC(C, s, v); };
    f.setFreqADC = [](int32_t s, double request, double* out) {
        return clockSetFreq(C, s, request, out, false);
    };
    f.setFreqDAC = [](int32_t s, double request, double* out) {
        return clockSetFreq(C, s, request, out, true);
    };
    f.setNextFreqADC = [](int32_t s, int32_t step, double* out) {
        return clockSetNextFreq(C, s, step, out, false);
    };
    f.setNextFreqDAC = [](int32_t s, int32_t step, double* out) {
        return clockSetNextFreq(C, s, step, out, true);
    };
    f.setExtFreq = [](int32_t s, double hz) { return setExtFreq(C.record, s, hz); };
    f.setExtFreqADC = f.setExtFreq;
    f.setExtFreqDAC = f.setExtFreq;
    f.setAttenDAC = rowSetAttenWord<C.record>;
}

} // namespace varnik::quorin::fam
