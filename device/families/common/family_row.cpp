/*
 * Searches and steps divider tables and runs the record operations that the back-ends fill their
 * entries with. The setters check the slot and their arguments, then hand a small edit to
 * rowSetter, which reads the stored record under the family's lock and applies the result only
 * when the edit answers kApply. The getters work on a local copy, and the rate getter recomputes
 * it first. The reset stops both sides, builds a fresh record from the device's info and the
 * stored data, and lets the family's own defaults run last before storing and applying it.
 */
#include "family_row.h"

#include <algorithm>

namespace varnik::quorin::fam {

// With the table 2, 4, 8, a v of 5 gives index 2 and a v of 9 gives 3, which is past the end, so a
// caller must bound the result before indexing.
std::size_t firstNotBelow(Table t, uint32_t v) {
    for (std::size_t i = 0; i < t.n; ++i)
        if (t.v[i] >= v) return i;
    return t.n;
}

uint32_t snap(Table t, uint32_t v) {
    const std::size_t i = firstNotBelow(t, v);
    // With 2, 4, 8, a v of 9 ends at 8. The table must hold at least one entry, since n - 1 would
    // wrap on an empty one.
    return t.v[i < t.n ? i : t.n - 1];
}

std::size_t stepIndex(std::size_t i, int32_t step, std::size_t n, bool fromLast) {
    // The signed type lets a step below index 0 be clamped instead of wrapping. With n = 3, i = 3
    // and a step up in speed, the result is index 2, or index 1 with fromLast, because the start
    // then counts as 2.
    int64_t k = int64_t(fromLast ? std::min(i, n - 1) : i);
    if (step > 0) --k;
    if (step < 0) ++k;
    return std::size_t(std::clamp<int64_t>(k, 0, int64_t(n) - 1));
}

uint32_t stepIn(Table t, uint32_t current, int32_t step, bool fromLast) {
    // A divider between two entries counts as the larger one: with 2, 4, 8 and a current 5, faster
    // gives 4 and slower stays at 8.
    return t.v[stepIndex(firstNotBelow(t, current), step, t.n, fromLast)];
}

void neutral(Rec* r, const Rec* device, int inputs, int outputs, bool preamplifiers) {
    for (int i = 0; i < inputs; ++i) {
        r->KodAmplify[i] = 0;
        r->Amplify[i] = 1.0;
        if (preamplifiers) {
            r->PRUS[i] = 0;
            r->PreAmplify[i] = 1.0;
        }
    }
    // An attenuator the device has keeps the word its setter wrote, so the value reaches the device.
    for (int o = 0; o < outputs; ++o) {
        if (hasAttenuator(device)) {
            // A word of 0 is raised to 256, a factor of 0.00390625; the top word 65280 gives
            // 0.99609375.
            r->Atten[o] = std::clamp<uint16_t>(r->Atten[o], 256, 65280);
            r->AttenFactorDAC[o] = r->Atten[o] / kTwoTo16;
        } else {
            r->Atten[o] = 0;
            r->AttenFactorDAC[o] = 1.0;
        }
    }
}

int32_t getInfo(const FamilyRow& row, int32_t slot, void* out) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = row.family();
    Record r;
    int32_t st;
    {
        // The lock covers only the exchange; the recomputation after it works on the local record.
        FamilyLock lock(f, slot);
        st = exchange(f, slot, req::kGetInfo, conn::Op::GetInfo, r.bytes, Answer::ErrorCode, Answer::Zero);
    }
    if (st != 0) return st;
    row.recalc(r.get());
    // The record has just come from the device, so it also serves as the source of the device's
    // flags.
    row.derived(r.get(), r.get());
    if (out) std::memcpy(out, r.bytes, sizeof(_ADC_INFO));
    return 0;
}

int32_t getFreq(const FamilyRow& row, int32_t slot, double* out, bool dac) {
    return readField(row.family(), slot, out, [&](Rec* r) {
        row.recalc(r);
        return rateOf(r, dac);
    });
}

int32_t setExtFreq(const FamilyRow& row, int32_t slot, double hz) {
    return rowSetter(row, slot, [&](Rec* r) {
        r->ExtOporFreq = hz;
        return kApply;
    });
}

namespace {
// The inputs a device reports, as a mask, by the row's rule.
uint32_t reportedInputs(InputsCheck check, uint16_t n) {
    // The shift is done in 64 bits because shifting a 32-bit one by 32 is undefined. A count of 4
    // gives 0xF, and 32 or more gives 0xFFFFFFFF.
    const uint32_t first = uint32_t((uint64_t(1) << std::min<uint16_t>(n, 32)) - 1);
    return check == InputsCheck::FirstAlways && n < 2 ? 1u : first;
}
} // namespace

int32_t setChannelADC(const FamilyRow& row, int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    if (mask < row.adcMaskFirst || mask > row.adcMaskLast) return kHeld;
    return rowSetter(row, slot, [&](Rec* r) {
        // One reported input in the mask is enough. On a device reporting 4 inputs 0x10 is
        // refused, while 0x11 passes and is stored whole.
        if (row.inputsCheck != InputsCheck::None &&
            (mask & reportedInputs(row.inputsCheck, r->QuantityChannelADC)) == 0)
            return kHeld;
        r->Channel = mask;
        return kApply;
    });
}

int32_t setChannelDAC(const FamilyRow& row, int32_t slot, uint32_t mask) {
    if (badSlot(slot)) return kBadIndex;
    if (mask > row.dacMaskLast) return kHeld;
    return rowSetter(row, slot, [&](Rec* r) {
        r->ChannelDAC = mask;
        return kApply;
    });
}

int32_t getInputADC(const FamilyRow& row, int32_t slot, int32_t input, int32_t* out) {
    if (out) *out = 0;
    if (badSlot(slot)) return kBadIndex;
    Record r;
    int32_t st = row.family().getData(slot, r.bytes);
    // The read comes before the input check, so a failed read is answered even when the input is
    // out of range.
    if (st != 0) return st | kStep1;
    if (input < 0 || input >= row.inputs) return kHeld;
    if (out) *out = int32_t((r->Channel >> input) & 1u);
    return 0;
}

int32_t setAmplifyADC(const FamilyRow& row, int32_t slot, int32_t input, int32_t code) {
    if (badSlot(slot)) return kBadIndex;
    if (input < 0 || input >= row.inputs) return kHeld;
    return rowSetter(row, slot, [&](Rec* r) {
        // With a last code of 3, a 7 becomes 3 and a -1 becomes 0; with a last code of -1 nothing
        // is clamped and -1 is stored as 65535.
        r->KodAmplify[input] = uint16_t(row.lastGainCode < 0 ? code : std::clamp(code, 0, row.lastGainCode));
        return kApply;
    });
}

int32_t setAttenWord(const FamilyRow& row, int32_t slot, int32_t output, int32_t value) {
    if (badSlot(slot)) return kBadIndex;
    if (output < 0 || output >= row.outputs) return kHeld;
    return rowSetter(row, slot, [&](Rec* r) {
        // Answering 0 ends the setter as a success without an apply. The comparison uses the value
        // before clamping, so asking for 0 when 256 is stored still applies 256.
        if (!hasAttenuator(r) || value == int32_t(r->Atten[output])) return 0;
        r->Atten[output] = uint16_t(std::clamp(value, 256, 65280));
        return kApply;
    });
}

namespace {
// The fields every family's reset sets alike.
void resetCommon(Rec* r, uint8_t* bytes, bool keepsDifferential) {
    r->Start = 0;
    r->StartDAC = 0;
    r->HCPChannel = 0;
    r->ChannelExtra = 0;
    if (!keepsDifferential) r->ChannelDiff = 0;
    // A device with a DAC starts with output 0 alone selected and a count of 1; without one both
    // are 0.
    r->ChannelDAC = r->NumberOutDAC = r->EnableDAC != 0 ? 1 : 0;
    for (int i = 0; i < 32; ++i) {
        r->KodAmplify[i] = 0;
        r->Amplify[i] = 0;
        r->PRUS[i] = 0;
        r->PreAmplify[i] = 0;
    }
    r->EnaExtStart = r->EnaExtFreq = r->EnaExtStartDAC = r->EnaExtFreqDAC = 0;
    r->CycleADC = 1;
    r->MasterSynchr = 0;
    r->CycleDAC = 1;
    r->ExtCycle = 1;
    r->PointerADC = r->PointerDAC = 0;
    r->Reserved792 = 0;
    std::memset(bytes + 840, 0, 8);
    std::memset(bytes + 856, 0, 16);
    r->ErrorCode = 0;
    r->ModifyCode = 0;
    r->DigitalInput = 0;
    r->DigitalOutput = 0;
    r->DigitalOutEnable = 0;
}
} // namespace

int32_t resetRecord(const DefaultsRow& d, int32_t slot) {
    if (badSlot(slot)) return kBadIndex;
    Family& f = d.record.family();
    // The results of the stops are not used, so a failed stop does not end the reset.
    stopSide(f, slot, 0);
    stopSide(f, slot, 1);
    Record info;
    int32_t st = f.getInfo(slot, info.bytes);
    if (st == 0 && d.infoErrorFails) st = int32_t(info->ErrorCode);
    if (st != 0) return st | kStep1;
    Record w;
    std::memcpy(w.bytes, info.bytes, sizeof(_ADC_INFO));
    // The stored record is read over the info copied before, and the reset goes on whatever this
    // read answers.
    f.getData(slot, w.bytes);
    resetCommon(w.get(), w.bytes, d.keepsDifferential);
    // The family's defaults come after the common ones so that they can replace them, such as the
    // gain factors left at 0.
    d.own(w.get(), w.bytes);
    FamilyLock lock(f, slot);
    f.putData(slot, w.bytes);
    st = d.store ? d.store(slot, w.bytes) : d.record.apply(slot, w.bytes);
    return st != 0 ? (st | kStep2) : 0;
}

} // namespace varnik::quorin::fam
