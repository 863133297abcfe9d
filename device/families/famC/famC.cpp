// Family C back-end (type 16): acquisition devices with 16 ADC inputs, which
// pair into differential inputs, and two DAC outputs, on their USB driver or
// on the family's Ethernet library. Two ADC modes: mode 0 takes one
// differential input from a 12.8 MHz clock divided by 256, mode 1 several
// inputs from a 14.88 MHz clock divided by 1860 and by a divisor that grows
// with the number of inputs. Slots 0..136.
#include <algorithm>
#include <bit>

#include "family.h"
#include "family_row.h"
#include "shared.h"
#include "uart.h"

namespace varnik::quorin {

namespace {

using namespace fam;

constexpr uint32_t kIdentity = 0x4000B;
constexpr double kClock0 = shared::kRecorderClock0, kClock1 = shared::kRecorderClock1, kDacClock = 200'000.0;
constexpr uint32_t kShort[] = {1, 10, 100};
// The undivided rate of mode 0 is 12.8 MHz / 256 = 50000 Hz, so the entries run from 50000 Hz at
// divider 1 down to 1 Hz at divider 50000.
constexpr uint32_t kMode0[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};
// Each mode 1 table ends where the rate per input reaches 1 Hz. One input starts at 14.88 MHz /
// 1860 = 8000 Hz and ends at divider 8000, two start at 4000 Hz and end at 4000, and more than
// eight start at 500 Hz and end at 500. The tables therefore depend on the steps of divisor().
constexpr uint32_t kMode1One[] = {1, 2, 4, 8, 16, 32, 80, 160, 320, 800, 1600, 3200, 8000};
constexpr uint32_t kMode1Two[] = {1, 2, 4, 8, 16, 40, 80, 160, 400, 800, 1600, 4000};
constexpr uint32_t kMode1Four[] = {1, 2, 4, 8, 20, 40, 80, 200, 400, 800, 2000};
constexpr uint32_t kMode1Eight[] = {1, 2, 4, 10, 20, 40, 100, 200, 400, 1000};
constexpr uint32_t kMode1Many[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
constexpr uint32_t kDac[] = {1, 2, 4, 8, 20, 40, 80};
constexpr int kInputs = 16, kOutputs = 2;

// The mode 1 tables by the number of inputs, in ascending order of their ranges.
struct Mode1 {
    // Both ends are inclusive. The rows leave no gap from 0 to 0xFFFF, so a count has exactly one
    // table.
    uint16_t low, high;
    Table t;
};
constexpr Mode1 kMode1[] = {
    {0, 1, {kMode1One, std::size(kMode1One)}},        {2, 2, {kMode1Two, std::size(kMode1Two)}},
    {3, 4, {kMode1Four, std::size(kMode1Four)}},      {5, 8, {kMode1Eight, std::size(kMode1Eight)}},
    {9, 0xFFFF, {kMode1Many, std::size(kMode1Many)}},
};

Family& F() {
    return famC();
}
const uart::Rules kUart{famC, "FamC", false};
const OpenRules kOpen{kIdentity, true, false, nullptr};

// The channel divisor of mode 1: the inputs share the converter in powers of two.
uint32_t divisor(uint16_t n) {
    // No inputs count as one, so recalc never divides by zero here. The steps must stay in line
    // with the ranges of kMode1: three inputs pay for four, and both use the table of 3 to 4.
    if (n <= 1) return 1;
    if (n == 2) return 2;
    if (n <= 4) return 4;
    if (n <= 8) return 8;
    return 16;
}
Table mode1Table(uint16_t n) {
    for (const Mode1& m : kMode1)
        if (n >= m.low && n <= m.high) return m.t;
    return kMode1[std::size(kMode1) - 1].t;
}
// The ADC dividers of record r on the device whose current record is `device`.
Table adcTable(const Rec* device, const Rec* r) {
    // The revision comes from the device's record while mode and input count come from r, so a
    // caller's record cannot pick a table by its own revision field. Up to revision 2 the short
    // table serves both modes.
    if (device->Revision <= 2) return {kShort, std::size(kShort)};
    if (modeOf(r) == 0) return {kMode0, std::size(kMode0)};
    return mode1Table(r->NumberInput);
}

// Derives the frequencies from the dividers, the mode and NumberInput, so those must be final
// before the call. Zero dividers become 1 because both are divided by below.
int32_t recalc(Rec* r) {
    if (r->Rate == 0) r->Rate = 1;
    if (r->RateDAC == 0) r->RateDAC = 1;
    double c = modeOf(r) == 0 ? kClock0 : kClock1;
    r->BaseFreqADC = c;
    // A clock master gets the nominal clock as its reference, so the external branch below then
    // changes nothing even when EnaExtFreq is set.
    if (r->MasterSynchr != 0) r->ExtOporFreq = c;
    if (r->EnaExtFreq != 0 && r->ExtOporFreq > 1.0) {
        r->BaseFreqADC = r->ExtOporFreq;
        c = r->ExtOporFreq;
    }
    if (modeOf(r) == 0) {
        r->MaxFreqADC = c / 256.0;
        r->FreqADC = c / 256.0 / double(r->Rate);
    } else {
        // With four inputs and Rate 10 the limit is 14.88 MHz / 1860 / 4 = 2000 Hz per input and
        // the rate is 200 Hz.
        const double k = double(divisor(r->NumberInput));
        r->MaxFreqADC = c / 1860.0 / k;
        r->FreqADC = c / 1860.0 / double(r->Rate) / k;
    }
    r->ExtFreqDAC = r->MaxFreqDAC = kDacClock;
    double d = kDacClock / double(r->RateDAC);
    r->ExtFreqDAC = d;
    if (r->MasterSynchr != 0) {
        r->ExtOporFreqDAC = d;
    } else if (r->EnaExtFreqDAC != 0 && r->ExtOporFreqDAC > 1.0) {
        // An external DAC clock is used undivided. RateDAC goes to 1 so that the record does not
        // claim a division that is not applied.
        r->ExtFreqDAC = r->MaxFreqDAC = d = r->ExtOporFreqDAC;
        r->RateDAC = 1;
    }
    r->FreqDAC = d;
    return 0;
}

// An empty mask gives 0 where countr_zero would give 32, which would be too large for the shifts
// in apply.
int lowestBit(uint32_t v) {
    return v == 0 ? 0 : std::countr_zero(v);
}

// Brings the caller's record into a state the device accepts, then sends it. The order matters:
// the mode settles the channel mask, the mask gives NumberInput, the count picks the divider
// table, and recalc needs the snapped dividers.
int32_t apply(int32_t slot, void* p) {
    if (badSlot(slot)) return kBadIndex;
    Rec* r = rec(p);
    Record cur;
    int32_t st = F().getData(slot, cur.bytes);
    if (st != 0) return st | kStep1;
    r->ModaADC &= 0x00FF;
    if (r->ModaADC > 1) r->ModaADC = 1;
    r->ChannelDAC &= 3;
    r->Channel &= 0xFFFF;
    // A differential input is enabled by either of its inputs and kept as its even one.
    for (int k = 0; k < 8; ++k) {
        // Pair k is inputs 2k and 2k+1. With ChannelDiff 0x2 and Channel 0x8, input 3 first widens
        // the mask to 0xC, and the next loop drops the odd bit to leave 0x4.
        if (!(r->ChannelDiff & (1u << k))) continue;
        if (r->Channel & (3u << (2 * k))) r->Channel |= 3u << (2 * k);
    }
    for (int k = 0; k < 8; ++k)
        if (r->ChannelDiff & (1u << k)) r->Channel &= ~(1u << (2 * k + 1));
    if (modeOf(r) == 0) {
        // Mode 0 takes one differential input: the newly set one, else the lowest set.
        const uint32_t fresh = r->Channel & ~cur->Channel;
        // If the device has Channel 0x1 and the caller sends 0x21, the fresh bit is input 5. That
        // selects pair 2, so ChannelDiff becomes 0x4 and Channel 0x10.
        const int i = r->Channel != cur->Channel ? lowestBit(fresh) : lowestBit(r->Channel);
        r->ChannelDiff = 1u << (i / 2);
        r->Channel = 1u << (i & ~1);
    }
    // Counted after the odd inputs were dropped, so a differential pair counts once. The minimum
    // of 1 covers an empty mask.
    r->NumberInput = uint16_t(std::max(1, std::popcount(r->Channel & 0xFFFFu)));
    r->Rate = snap(adcTable(cur.get(), r), r->Rate);
    r->RateDAC = snap({kDac, std::size(kDac)}, r->RateDAC);
    // A packet size of 0 is taken as 1 to avoid dividing by zero. RateDAC 1 with packets of 500
    // gives 400000 / 500 * 0.25 = 200 packets.
    r->QuantityPacketsDAC =
        trunc16(400'000.0 / double(r->RateDAC) / (r->SizePacketDAC ? double(r->SizePacketDAC) : 1.0) * 0.25);
    shared::recorderLines(r, cur.get(), kDacClock);
    recalc(r);
    neutral(r, cur.get(), kInputs, kOutputs);
    return exchange(F(), slot, req::kApplyInfo, conn::Op::PutInfo, r, Answer::ErrorCode, Answer::ErrorCode);
}

constexpr FamilyRow kRecord{
    .family = famC,
    .apply = apply,
    .recalc = recalc,
    .derived = [](Rec* r, const Rec* device) { neutral(r, device, kInputs, kOutputs); },
    .adcMaskFirst = 1,
    .adcMaskLast = 0xFFFF,
    .inputsCheck = InputsCheck::FirstAlways,
    .dacMaskLast = 3,
    .inputs = kInputs,
    .outputs = kOutputs,
    .lastGainCode = -1};

// Takes the first divider whose rate is below 1.5 times the request. In mode 0 a request of 4000
// Hz sets the limit at 6000 Hz, so 50000, 25000 and 10000 are passed over and divider 10 gives
// 5000 Hz. An unchanged divider is not sent to the device.
int32_t setFreqADC(int32_t slot, double request, double* out) {
    return changeRate(kRecord, slot, out, false, [&](Rec* r) {
        const uint32_t old = r->Rate;
        searchBelow(kRecord, adcTable(r, r), request * 1.5, false, r,
                    [](Rec* x, uint32_t d) { x->Rate = d; });
        return r->Rate != old ? kApplyMarked : kKeep;
    });
}

int32_t setNextFreqADC(int32_t slot, int32_t step, double* out) {
    return changeRate(kRecord, slot, out, false, [&](Rec* r) {
        // Applies the new divider at once instead of leaving that to changeRate, which is why the
        // outer callback ends with kKeep. A step that leaves the divider as it was sends nothing.
        auto stepOnce = [&](Table t) -> int32_t {
            const uint32_t d = stepIn(t, r->Rate, step);
            if (d == r->Rate) return 0;
            r->Rate = d;
            recalc(r);
            r->ModifyCode = 0;
            return apply(slot, r);
        };
        if (modeOf(r) != 0 && r->Revision > 2) {
            // Each table in turn while the count the last apply left falls in its range.
            for (const Mode1& m : kMode1) {
                // NumberInput is read again on each turn because apply recounts it from the
                // channel mask.
                if (r->NumberInput < m.low || r->NumberInput > m.high) continue;
                const int32_t st = stepOnce(m.t);
                if (st != 0) return st | kStep2;
            }
        } else {
            const int32_t st = stepOnce(adcTable(r, r));
            if (st != 0) return st | kStep2;
        }
        // Refreshes the frequencies also when no step was applied.
        recalc(r);
        return kKeep;
    });
}

int32_t setNextFreqDAC(int32_t slot, int32_t step, double* out) {
    return changeRate(
        kRecord, slot, out, true,
        [&](Rec* r) {
            const Table t = tableOf(kDac);
            std::size_t i = stepIndex(firstNotBelow(t, r->RateDAC), step, t.n);
            // recalc holds RateDAC at 1 under an external DAC clock, so a step must stay on entry
            // 0 or it would be undone.
            if (r->EnaExtFreqDAC != 0 && r->ExtOporFreqDAC > 1.0) i = 0;
            if (t.v[i] == r->RateDAC) return kKeep;
            r->RateDAC = t.v[i];
            recalc(r);
            return kApplyMarked;
        },
        true);
}

int32_t setHCPADC(int32_t slot, int32_t input, int32_t on) {
    if (badSlot(slot)) return kBadIndex;
    if (input < 0 || input >= kInputs) return kHeld;
    // The lock covers the read, the bit change and the apply, so another holder of it cannot
    // change the record in between.
    FamilyLock lock(F(), slot);
    Record r;
    int32_t st = F().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    const uint32_t old = r->HCPChannel;
    r->HCPChannel = on ? (old | (1u << input)) : (old & ~(1u << input));
    // Setting a bit that is already set, or clearing a clear one, succeeds without an exchange.
    if (r->HCPChannel == old) return 0;
    r->ModifyCode = 0;
    st = apply(slot, r.bytes);
    return st != 0 ? (st | kStep1) : 0;
}
const DefaultsRow kDefaults{kRecord, [](Rec* r, uint8_t* bytes) {
                                r->Channel = 0xFFFF;
                                r->NumberInput = 16;
                                // These clears go by byte offset, so they depend on the layout of
                                // the record.
                                std::memset(bytes + 676, 0, 4);
                                std::memset(bytes + 696, 0, 16);
                                for (int i = 0; i < kInputs; ++i)
                                    r->Amplify[i] = r->PreAmplify[i] = 1.0;
                                for (int o = 0; o < kOutputs; ++o) {
                                    r->Atten[o] = 0;
                                    r->AttenFactorDAC[o] = 1.0;
                                }
                                r->ModaADC = 1;
                                r->Rate = 1;
                                r->RateDAC = 1;
                                // With mode 1, 16 inputs and Rate 1 this gives 14.88 MHz / 1860 /
                                // 16 = 500 Hz per input, so the count and mode must be set first.
                                recalc(r);
                                // The external references are set after recalc, which would read
                                // or overwrite them.
                                r->ExtOporFreq = kClock1;
                                r->ExtOporFreqDAC = kDacClock;
                                shared::recorderPackets(r);
                            }};

} // namespace

// The shared fills come first and the family's own assignments after them, so where both set an
// entry the family's function stands.
void fillFamCOperations(Family& f) {
    fillCommonEntries<famC, kOpen>(f);
    fillRecordEntries<kRecord, unitGains<kRecord>>(f);
    f.close = [](int32_t s) { return shared::closeAfterWorkers(famC(), kUart, s); };
    f.getInfo = rowGetInfo<kRecord>;
    f.applyInfo = apply;
    f.initDSP = rowReset<kDefaults>;
    f.setFreqADC = setFreqADC;
    f.setNextFreqADC = setNextFreqADC;
    f.setNextFreqDAC = setNextFreqDAC;
    f.setHCPADC = setHCPADC;
    f.setAttenDAC = rowSetAttenWord<kRecord>;
    f.readSettingsEthernet = [](int32_t s, uint8_t* a, uint16_t* p, uint8_t* m, uint8_t* g, uint8_t* mac,
                                uint8_t* o1, uint8_t* o2, uint16_t* w1, uint16_t* w2) {
        return shared::readNet(famC(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.saveSettingsEthernet = [](int32_t s, const uint8_t* a, const uint16_t* p, const uint8_t* m,
                                const uint8_t* g, const uint8_t* mac, const uint8_t* o1, const uint8_t* o2,
                                uint16_t w1, uint16_t w2) {
        return shared::saveNet(famC(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.setDefaultCalibrData = [](int32_t s) {
        return shared::setDefaultCalibration(famC(), s, kInputs, kOutputs);
    };
    f.setStartTime = [](int32_t s, uint32_t low, uint32_t high) {
        // The family's apply is passed along because the shared helper has no other link to it
        // here.
        return shared::setStartTime(famC(), s, low, high, apply);
    };
    fillCommandEntries<famC>(f);
    f.processCommand = [](int32_t s, void* b, int32_t* n) { return shared::processCommand(famC(), s, b, n); };
    shared::fillUartEntries<kUart, apply>(f);
}

} // namespace varnik::quorin
