// The record operations that families A to F share, written once over a row
// that states what differs: how the family applies and recomputes a record,
// the neutral gains a read takes, the channel masks and input counts its
// setters accept, and the steps of a device reset. The rate changes run in
// one frame (lock, read, change, apply when it moved) around each family's
// own choice of dividers, with the divider tables' search and stepping here.
// A family's back-end gives its row and fills the entries with the templates
// at the end; what stays in the back-end is its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "family.h"

namespace varnik::quorin::fam {

// How a family checks an ADC mask against the inputs its device reports.
enum class InputsCheck {
    None,        // any mask in the row's range
    FirstAlways, // the device's first min(n, 32) inputs, and input 0 on a device reporting fewer than 2
    Reported,    // the device's first min(n, 32) inputs (none on a device reporting 0)
};

struct FamilyRow {
    Family& (*family)();
    int32_t (*apply)(int32_t slot, void* record);
    int32_t (*recalc)(Rec* record);
    // The gains and attenuation a record read takes, by the flags of `device`.
    void (*derived)(Rec* record, const Rec* device);
    uint32_t adcMaskFirst, adcMaskLast; // a mask outside is refused (0x200)
    InputsCheck inputsCheck;
    uint32_t dacMaskLast; // a larger mask is refused (0x200)
    int32_t inputs;       // the inputs the input getter and the gain setter take
    int32_t outputs;      // the outputs the attenuation setter takes
    int32_t lastGainCode; // a gain code is clamped to 0..lastGainCode; -1 keeps its low 16 bits
};

// A divider table, fastest first.
struct Table {
    const uint32_t* v;
    std::size_t n;
};
template <std::size_t N> constexpr Table tableOf(const uint32_t (&v)[N]) {
    return {v, N};
}
// The index of the first entry not below v (the table length when none).
std::size_t firstNotBelow(Table t, uint32_t v);
// The first entry not below v, else the last.
uint32_t snap(Table t, uint32_t v);
// One step from index i: faster (step > 0) is the entry before, slower the one
// after; clamped. With `fromLast`, an index past the table counts as its last entry.
std::size_t stepIndex(std::size_t i, int32_t step, std::size_t n, bool fromLast = false);
// The next divider of `t` from `current` by `step`.
uint32_t stepIn(Table t, uint32_t current, int32_t step, bool fromLast = false);

inline double rateOf(const Rec* r, bool dac) {
    return dac ? r->FreqDAC : r->FreqADC;
}
// Sets each entry of `t` in turn (through `set`) and recomputes, until the
// side's rate falls below `target`; the last entry stays when none does.
template <typename Set>
void searchBelow(const FamilyRow& row, Table t, double target, bool dac, Rec* r, Set set) {
    for (std::size_t i = 0; i < t.n; ++i) {
        set(r, t.v[i]);
        row.recalc(r);
        if (rateOf(r, dac) < target) break;
    }
}

// What a rate change asks of its frame: keep the record as it is, apply it
// (its failure | 0x2000), or apply it and answer the apply's status as it is
// with the rate the record then holds.
inline constexpr int32_t kKeep = -1, kApplyMarked = -2, kApplyPlain = -3;
// The frame of a rate change: `out` 0, the slot check, under the family's
// lock the read (failure | 0x1000), `change` (kKeep, kApplyMarked,
// kApplyPlain, or a status of its own), the apply, and the side's rate.
// With `recalcAfter` the record is recomputed before its rate is answered.
template <typename Change>
int32_t changeRate(const FamilyRow& row, int32_t slot, double* out, bool dac, Change change,
                   bool recalcAfter = false) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    Family& f = row.family();
    FamilyLock lock(f, slot);
    Record r;
    int32_t st = f.getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    const int32_t step = change(r.get());
    if (step >= 0) return step;
    if (step != kKeep) {
        r->ModifyCode = 0;
        st = row.apply(slot, r.bytes);
        if (step == kApplyPlain) {
            if (out) *out = rateOf(r.get(), dac);
            return st;
        }
        if (st != 0) return st | kStep2;
    }
    if (recalcAfter) row.recalc(r.get());
    if (out) *out = rateOf(r.get(), dac);
    return 0;
}

// The family's read-change-apply with the row's apply.
template <typename Change> int32_t rowSetter(const FamilyRow& row, int32_t slot, Change change) {
    return readChangeApply(row.family(), slot, row.apply, change);
}

// Gains and preamplifiers of the first `inputs` inputs neutral; the first
// `outputs` attenuators keep their word (256..65280, factor word / 65536)
// when the device has an attenuator, else word 0 and factor 1.0.
void neutral(Rec* r, const Rec* device, int inputs, int outputs, bool preamplifiers = true);

// The record entries over the row.
int32_t getInfo(const FamilyRow& row, int32_t slot, void* out);
int32_t getFreq(const FamilyRow& row, int32_t slot, double* out, bool dac);
int32_t setExtFreq(const FamilyRow& row, int32_t slot, double hz);
int32_t setChannelADC(const FamilyRow& row, int32_t slot, uint32_t mask);
int32_t setChannelDAC(const FamilyRow& row, int32_t slot, uint32_t mask);
int32_t getInputADC(const FamilyRow& row, int32_t slot, int32_t input, int32_t* out);
int32_t setAmplifyADC(const FamilyRow& row, int32_t slot, int32_t input, int32_t code);
// The attenuation word of an output on a device with an attenuator (256..65280; the same word: 0).
int32_t setAttenWord(const FamilyRow& row, int32_t slot, int32_t output, int32_t value);

// The reset of a device to the family's defaults: both sides stopped, the
// record read (failure | 0x1000), the fields every family resets, then the
// family's own defaults; the record stored under the lock, then applied
// (failure | 0x2000).
struct DefaultsRow {
    const FamilyRow& record;
    void (*own)(Rec* record, uint8_t* bytes); // channels, gains, attenuation, clocks and packets
    int32_t (*store)(int32_t slot, void* record) = nullptr; // after the store; null: the row's apply
    bool infoErrorFails = false; // a record read whose error word is not 0 fails the reset
    bool keepsDifferential = false;
};
int32_t resetRecord(const DefaultsRow& d, int32_t slot);

// Input and output masks, their counts and the gain codes.
template <const FamilyRow& R> int32_t rowSetChannelADC(int32_t s, uint32_t mask) {
    return setChannelADC(R, s, mask);
}
template <const FamilyRow& R> int32_t rowSetChannelDAC(int32_t s, uint32_t mask) {
    return setChannelDAC(R, s, mask);
}
template <const FamilyRow& R> int32_t rowSetAmplifyADC(int32_t s, int32_t input, int32_t code) {
    return setAmplifyADC(R, s, input, code);
}
template <const FamilyRow& R> int32_t rowApply(int32_t s, void* record) {
    return R.apply(s, record);
}
template <const FamilyRow& R> int32_t rowGetInfo(int32_t s, void* out) {
    return getInfo(R, s, out);
}
template <const FamilyRow& R> int32_t rowSetAttenWord(int32_t s, int32_t output, int32_t value) {
    return setAttenWord(R, s, output, value);
}
template <const DefaultsRow& D> int32_t rowReset(int32_t s, const char*) {
    return resetRecord(D, s);
}

// The single-factor gain steps of the families without selectable gains.
inline constexpr double kUnitGain[] = {1.0};
template <const FamilyRow& R> const Gains& unitGains() {
    static const Gains g{kUnitGain, [](const Rec*) { return 0; }, rowSetAmplifyADC<R>};
    return g;
}

// Fills the record entries of a family's row: the rate getters, the channel
// masks, single channels, the input getter and the gain setters with `G`.
template <const FamilyRow& R, const Gains& (*G)()> void fillRecordEntries(Family& f) {
    f.recalcFreq = [](void* r) { return R.recalc(rec(r)); };
    f.getFreqADC = [](int32_t s, double* out) { return getFreq(R, s, out, false); };
    f.getFreqDAC = [](int32_t s, double* out) { return getFreq(R, s, out, true); };
    f.setChannelADC = rowSetChannelADC<R>;
    f.setChannelDAC = rowSetChannelDAC<R>;
    f.getInputADC = [](int32_t s, int32_t input, int32_t* out) { return getInputADC(R, s, input, out); };
    f.setAmplifyADC = rowSetAmplifyADC<R>;
    f.setInputADC = [](int32_t s, int32_t c, int32_t on) {
        return setOneChannel(R.family(), rowSetChannelADC<R>, false, s, c, on);
    };
    f.setOutputDAC = [](int32_t s, int32_t c, int32_t on) {
        return setOneChannel(R.family(), rowSetChannelDAC<R>, true, s, c, on);
    };
    f.setAmplifyFactorADC = [](int32_t s, int32_t c, double wanted, double* factor) {
        return setAmplifyFactor(R.family(), G(), s, c, wanted, factor);
    };
    f.setNextAmplifyADC = [](int32_t s, int32_t c, int32_t direction, double* factor) {
        return setNextAmplify(R.family(), G(), s, c, direction, factor);
    };
}

// The entries every family of A to F has: open, lock, stops and the digital outputs.
template <Family& (*F)(), const OpenRules& O> void fillCommonEntries(Family& f) {
    f.open = [](int32_t s) { return openSlot(F(), s, O); };
    f.lockCommands = [](int32_t s) { return lockCommands(F(), s); };
    f.unLockCommands = [](int32_t s) { return unLockCommands(F(), s); };
    f.stopADC = [](int32_t s) { return stopSide(F(), s, 0); };
    f.stopDAC = [](int32_t s) { return stopSide(F(), s, 1); };
    f.setDigOutput = [](int32_t s, uint32_t w) { return writeWord(F(), s, false, w); };
    f.setDigOutEnable = [](int32_t s, uint32_t w) { return writeWord(F(), s, true, w); };
    f.setDigOutputIfChanged = f.setDigOutput;
    f.setDigOutEnableIfChanged = f.setDigOutEnable;
    f.setBitMaskDigOutput = [](int32_t s, uint32_t b) { return changeBits(F(), s, false, true, b); };
    f.clrBitMaskDigOutput = [](int32_t s, uint32_t b) { return changeBits(F(), s, false, false, b); };
    f.setBitMaskDigOutEnable = [](int32_t s, uint32_t b) { return changeBits(F(), s, true, true, b); };
    f.clrBitMaskDigOutEnable = [](int32_t s, uint32_t b) { return changeBits(F(), s, true, false, b); };
}

// The command block entries: the raw send and receive of a 512-byte block.
template <Family& (*F)()> void fillCommandEntries(Family& f) {
    f.sendCommand = [](int32_t s, void* b, int32_t* n) { return sendCommand(F(), s, b, n); };
    f.receiveCommand = [](int32_t s, void* b, int32_t* n) { return receiveCommand(F(), s, b, n); };
}

} // namespace varnik::quorin::fam
