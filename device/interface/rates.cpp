// The rate table of the device types and the rate operations the interface
// runs itself; see rates.h.
#include "rates.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards.h"
#include "dispatch.h"
#include "guest.h"

namespace varnik::quorin::rates {

namespace {

using Rec = _ADC_INFO_EXT;
using L = std::span<const double>;

// ---- the lists, in list order ----
constexpr double kList0Adc[] = {25000, 20000, 10000, 5000, 2500};
constexpr double kList0Dac[] = {200000, 100000, 50000, 25000, 20000, 10000, 5000};
constexpr double kList2Adc[] = {250000, 125000};
constexpr double kList2Dac[] = {500000, 250000, 125000};
constexpr double kList3Adc[] = {250000};
constexpr double kList3Dac[] = {500000, 250000};
constexpr double kList4[] = {48000, 40000, 30000, 25000, 20000, 10000, 8000};
constexpr double kList5[] = {4000000, 3200000, 2000000, 1000000, 500000, 100000};
constexpr double kList6Dac[] = {100000, 50000, 25000, 20000, 10000, 5000};
// Divided by the fixed 15625 Hz clock of the Usb7 row: 15625 / 125 gives divider 125, and the last
// entry, 5 Hz, gives 3125.
constexpr double kList7Adc[] = {125, 25, 5};
constexpr double kList7Dac[] = {625, 125, 25};
constexpr double kList8[] = {200000, 100000, 50000, 25000};
// getList hands the entries out as they stand, so the walk begins at 100000. setNext sorts a copy
// of its own and does not depend on this order.
constexpr double kList11[] = {100000, 500000, 1000000}; // rising
constexpr double kList13[] = {50e6, 25e6, 10e6, 5e6, 2e6, 1e6, 500000};

// Type 12 by the low byte m of ModaADC: the rate-mode lists.
constexpr double kMode0[] = {500000, 400000, 250000, 200000, 100000};
constexpr double kMode1[] = {50000, 25000, 5000, 2500, 500};
// Any mode byte from 16 to 31 lands on this one entry, because modeRate limits its index to the
// last value.
constexpr double kMode16[] = {50000};
// The unsorted order carries meaning: modeRate takes entry m - 32, so m = 34 reads 500 and m = 40
// to 47 read the last value, 25000. Moving an entry changes the rate reported for that mode.
constexpr double kMode32[] = {5000, 2500, 500, 1000, 10000, 50000, 250, 100, 25000};
// Indexed by m - 48 in modeRate, with m = 57 to 63 all reading 500.
constexpr double kMode48[] = {500000, 400000, 250000, 200000, 100000, 50000, 25000, 5000, 2500, 500};
constexpr double kModeDecimation[] = {10, 20, 100, 200, 1000}; // m = 1, 2, 3, 4, 5 and more

// Family G.
constexpr double kGSlowAdc[] = {10000, 5000, 4000, 3200, 2000, 1600};
constexpr double kGSlowDac[] = {16000, 10000, 5000, 4000, 3200, 2000};
constexpr double kGList[] = {1000000, 500000, 400000, 320000, 200000, 160000, 100000, 50000, 40000,
                             32000,   20000,  16000,  10000,  5000,   4000,   3200,   2000,  1600};

// Divider (or mode) values of types 14 to 19.
constexpr double kAModes[] = {1, 2, 3, 4};
// Dividers, not rates in Hz. getList writes each into a copy of the record and lets the back-end's
// recalcFreq turn it into the rate that is answered.
constexpr double kARates[] = {160, 200, 320, 400, 800};
constexpr double kADac24[] = {800, 1600, 3200, 8000};
constexpr double kADacMode[] = {400, 800, 1600, 3200, 8000};
constexpr double kEAdc0[] = {4, 20, 40, 200, 400, 2000, 4000};
constexpr double kEAdc1[] = {10, 20, 100, 200, 1000, 2000};
constexpr double kEDac0[] = {2, 5, 10};
constexpr double kEDac1[] = {5, 10};
constexpr double kCOld[] = {1, 10, 100};
constexpr double kCMode0[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};
constexpr double kCIn1[] = {1, 2, 4, 8, 16, 32, 80, 160, 320, 800, 1600, 3200, 8000};
constexpr double kCIn2[] = {1, 2, 4, 8, 16, 40, 80, 160, 400, 800, 1600, 4000};
constexpr double kCIn4[] = {1, 2, 4, 8, 20, 40, 80, 200, 400, 800, 2000};
constexpr double kCIn8[] = {1, 2, 4, 10, 20, 40, 100, 200, 400, 1000};
constexpr double kCInMore[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
constexpr double kCDac[] = {1, 2, 4, 8, 20, 40, 80};
constexpr double kDOld[] = {1, 2, 10, 20};
constexpr double kDLow[] = {1, 2, 4, 10, 20, 40, 100};
constexpr double kDHigh[] = {1, 2, 3, 4, 6, 10, 20, 40};
constexpr double kDOldDac[] = {1, 2};
constexpr double kBRates[] = {0, 1, 2, 3, 4, 5};
// setFreqTable stores the position of the matching entry in Rate, so the order here must stay that
// of the device's Rate index.
constexpr double kBTable[] = {2500, 1000, 500, 250, 100, 50}; // the rate of each Rate index
constexpr double kBDac[] = {1};

// A cast that drops the fraction. A negative or too large double would be undefined behaviour,
// which the small whole numbers of the lists above cannot cause.
uint32_t u32(double v) {
    return uint32_t(v);
}
void storeRate(Rec& r, double v) {
    r.Rate = u32(v);
}
void storeRateDac(Rec& r, double v) {
    r.RateDAC = u32(v);
}
void storeMode(Rec& r, double v) { // the mode byte, with Rate 160
    // Keeps the high byte of ModaADC and replaces the low one, so 0x0302 with entry 4 becomes
    // 0x0304. The value must fit into a byte.
    r.ModaADC = uint16_t((r.ModaADC & 0xFF00) | u32(v));
    r.Rate = 160;
}
// Gives both directions the same divider before the recalculation, so the rate answered for a DAC
// entry is computed with the ADC at that divider too.
void storeBoth(Rec& r, double v) {
    r.Rate = r.RateDAC = u32(v);
}
// Revision 0 and 1 of types 17 and 18: the DAC divider 1 or 2 moves the ADC divider with it.
void storeOldDac(Rec& r, double v) {
    r.RateDAC = u32(v);
    // Keeps the ADC divider in step: entry 2 turns Rate 1 into 2 and 10 into 20, and entry 1 below
    // turns them back. Any other Rate stays as it was.
    if (v == 2 && (r.Rate == 1 || r.Rate == 10)) r.Rate *= 2;
    if (v == 1 && (r.Rate == 2 || r.Rate == 20)) r.Rate /= 2;
}

// Looks at the low byte alone. With ModaADC 0x0100 it answers 0, while the tests of the whole
// field in clockOf and listOf see a nonzero mode.
uint8_t modeByte(const Rec& r) {
    return uint8_t(r.ModaADC & 0xFF);
}
// True when an external clock above 1.0 is enabled and MasterSynchr is 0. getList then gives the
// first entry and refuses the later ones with kLockRefused.
bool externalCut(int16_t enabled, double reference, const Rec& r) {
    return enabled != 0 && reference > 1.0 && r.MasterSynchr == 0;
}

// Besides feeding getList, this choice serves modeRate, which indexes the returned values for m
// from 16 to 63 and therefore needs them not to be empty. From 64 on there are no values: getList
// answers kHeld.
ListView mode12(const Rec& r) {
    const uint8_t m = modeByte(r);
    if (m == 0) return {kMode0};
    if (m < 16) return {kMode1};
    if (m < 32) return {kMode16};
    if (m < 48) return {kMode32};
    if (m < 64) return {kMode48};
    return {.endless = true};
}
// A record with NumberInput 0 counts as one input, which keeps the divisions by this value
// defined.
double inputsOrOne(const Rec& r) {
    return r.NumberInput ? r.NumberInput : 1;
}
ListView famGAdc(const Rec& r) {
    if (r.TypeConnection == 4) return {kGSlowAdc, inputsOrOne(r)};
    // Below mode 64 the walk starts at entry 1 and skips 1 MHz. With two inputs, entry 0 of
    // getList then answers 500000 / 2 = 250000 and the next call 400000 / 2 = 200000. From mode 64
    // on it starts at 1000000 / 2.
    return {kGList, inputsOrOne(r), modeByte(r) < 64 ? 1 : 0};
}
ListView famGDac(const Rec& r) {
    if (r.TypeConnection == 4) return {kGSlowDac};
    return {kGList, 1, modeByte(r) < 64 ? 1 : 0};
}
// The entries change meaning with the mode byte: when it is not 0 they are modes that storeMode
// writes into ModaADC, otherwise they are dividers for Rate. The external clock cuts the list in
// the second case alone.
ListView famAAdc(const Rec& r) {
    if (modeByte(r) != 0) return {.values = kAModes, .store = storeMode};
    return {.values = kARates, .cut = externalCut(r.EnaExtFreq, r.ExtOporFreq, r), .store = storeRate};
}
ListView famADac(const Rec& r) {
    // More than 16 bits takes precedence over the mode byte. The casts to L are needed because the
    // arrays differ in length and the conditional operator needs one common type.
    L v = r.BitsADC > 16 ? L(kADac24) : modeByte(r) ? L(kADacMode) : L(kARates);
    return {.values = v, .cut = externalCut(r.EnaExtFreqDAC, r.ExtOporFreqDAC, r), .store = storeRateDac};
}
ListView famEAdc(const Rec& r) {
    return {.values = modeByte(r) ? L(kEAdc1) : L(kEAdc0), .store = storeRate};
}
ListView famEDac(const Rec& r) {
    return {.values = modeByte(r) ? L(kEDac1) : L(kEDac0),
            .cut = externalCut(r.EnaExtFreqDAC, r.ExtOporFreqDAC, r),
            .store = storeRateDac};
}
// The order of the tests matters: an old revision decides before the mode, and mode 0 before the
// inputs. Input counts between the steps take the next larger list, so 3 inputs use kCIn4 and 5
// use kCIn8, and a count of 0 is treated as 1.
ListView famCAdc(const Rec& r) {
    L v;
    if (r.Revision <= 2)
        v = kCOld;
    else if (modeByte(r) == 0)
        v = kCMode0;
    else if (r.NumberInput <= 1)
        v = kCIn1;
    else if (r.NumberInput == 2)
        v = kCIn2;
    else if (r.NumberInput <= 4)
        v = kCIn4;
    else if (r.NumberInput <= 8)
        v = kCIn8;
    else
        v = kCInMore;
    return {.values = v, .store = storeRate};
}
ListView famCDac(const Rec& r) {
    return {.values = kCDac, .cut = externalCut(r.EnaExtFreqDAC, r.ExtOporFreqDAC, r), .store = storeRateDac};
}
// Compares the whole ModaADC, so modes 0 and 1 share the low list and a value in the high byte
// selects the other.
L famDRates(const Rec& r) {
    return r.ModaADC < 2 ? L(kDLow) : L(kDHigh);
}
// Revisions above 3 have no list: getList answers kHeld for every entry, and a step finds no
// values and gets kNotSupported.
ListView famDAdc(const Rec& r) {
    if (r.Revision <= 1) return {.values = kDOld, .store = storeRate};
    if (r.Revision <= 3) return {.values = famDRates(r), .store = storeRate};
    return {.endless = true};
}
ListView famDDac(const Rec& r) {
    if (r.Revision <= 1) return {.values = kDOldDac, .store = storeOldDac};
    if (r.Revision <= 3) return {.values = famDRates(r), .store = storeBoth};
    return {.endless = true};
}
ListView famBAdc(const Rec&) {
    return {.values = kBRates, .store = storeRate};
}
ListView famBDac(const Rec& r) {
    // With the DAC disabled the list is empty, so even entry 0 answers kHeld.
    if (r.EnableDAC == 0) return {};
    return {.values = kBDac, .store = storeRateDac};
}

// ---- the rows ----
std::span<const Row> rows() {
    // Built on the first call and constant afterwards, so the references in Target and the
    // pointers from rowOf stay valid for the whole process. The initialisation of a local static
    // also makes a first call from several threads run the lambda once.
    static const std::vector<Row> table = [] {
        using M = Model;
        using R = Read;
        using I = Interrupt;
        using N = Nearest;
        // Index 0 and 1 of its lists become list[0] and list[1] of the Usb9 sides, between which
        // listOf chooses by whether ModaADC is 0.
        const direct::BoardType* b9 = direct::boardType(9);
        // Base clock and pre-divider: 8 MHz / 5 = 1.6 MHz, so divider 64 gives 25000 Hz, the top
        // of kList0Adc. The second clock has no pre-division, and divider 40 gives the 200000 of
        // kList0Dac.
        constexpr Clock k8x5{8e6, 5, Ext::Always}, k8{8e6, 1, Ext::Always};
        Side olderAdc{.model = M::Divider,
                      .listRead = R::Older,
                      .listFail = kRecordRead,
                      .step = Step::Divider,
                      .interrupt = I::Back};
        Side olderDac = olderAdc;
        // Fills both list positions with the same list, so ModaADC makes no difference to what
        // these boards offer.
        auto older = [&](Clock adc, std::span<const double> la, Clock dac, std::span<const double> ld) {
            Side a = olderAdc, d = olderDac;
            a.clock = adc;
            a.list[0] = a.list[1] = la;
            d.clock = dac;
            d.list[0] = d.list[1] = ld;
            return std::pair{a, d};
        };
        auto [a0, d0] = older(k8x5, kList0Adc, k8, kList0Dac);
        // 2 MHz / 2 leaves 1 MHz, so the ADC rates 250000 and 125000 are dividers 4 and 8. With
        // Ext::NonZero an enabled external clock of 0 leaves the internal clock in use.
        auto [a2, d2] = older({2e6, 2, Ext::NonZero}, kList2Adc, {8e6, 1, Ext::NonZero}, kList2Dac);
        auto [a3, d3] = older({2e6, 2, Ext::NonZero}, kList3Adc, {8e6, 1, Ext::NonZero}, kList3Dac);
        // With nr as R::None setFreq asks the device for nothing before it writes, which suits a
        // clock that takes nothing from the record. A Hertz side also steps by writing the rate
        // itself instead of a divider.
        auto plain = [](M m, Clock c, std::span<const double> l, N n, R nr) {
            return Side{.model = m,
                        .clock = c,
                        .list = {l, l},
                        .step = m == M::Hertz ? Step::Hertz : Step::Divider,
                        .nearest = n,
                        .nearestRead = nr,
                        .interrupt = I::Back};
        };
        Side a8 = plain(M::Divider, {8e6, 1, Ext::None, false, Inputs::IfNonZero}, kList8, N::DividerHalf,
                        R::Older);
        // The listed rates are divided by NumberInput, so the record has to be read first: with 4
        // inputs the entry 200000 is answered as 50000.
        a8.listRead = R::Older;
        // These sides read with the newer request, and their interrupt setter accepts the record's
        // largest size and no other. `fail` is the answer of getList when that request fails.
        auto newer = [](Clock c, std::span<const double> l0, std::span<const double> l1, int32_t fail,
                        Step s) {
            return Side{.model = M::Divider,
                        .clock = c,
                        .list = {l0, l1},
                        .listRead = R::Newer,
                        .listFail = fail,
                        .step = s,
                        .nearest = N::Divider,
                        .nearestRead = R::Newer,
                        .interrupt = I::BoardMax};
        };
        // The tenfold flag makes this 80 MHz when ModaADC is not 0, the same test that selects the
        // second list.
        const Clock k9{8e6, 1, Ext::NonZero, true};
        // For these sides `fail` is not an answer by itself: getList ORs it into a nonzero status
        // of the back-end, so 0 passes that status on unchanged.
        auto family = [](ListView (*l)(const Rec&), int32_t fail, I i) {
            return Side{
                .model = M::Recalc, .listOf = l, .listRead = R::Family, .listFail = fail, .interrupt = i};
        };
        // The two clocks, 96 MHz and the 6 MHz chosen by bit 0x40 of ModaADC, stand again as
        // numbers in setFreqSlow. A change here has to be made there too.
        Side aG{.model = M::Divider,
                .clock = {96e6, 1, Ext::None, false, Inputs::ZeroIsOne, 6e6},
                .listOf = famGAdc,
                .listRead = R::Family,
                .listFail = 0,
                .nearest = N::SlowClock,
                .nearestRead = R::Family};
        // Copied once the ADC side is complete, then changed where the DAC differs: its rate is
        // not shared among the inputs, and a failed list read carries kStep1.
        Side dG = aG;
        dG.clock.inputs = Inputs::None;
        dG.listOf = famGDac;
        dG.listFail = kStep1;
        Side a12{.model = M::Mode,
                 .clock = {80e6, 1, Ext::NonZero},
                 .listOf = mode12,
                 .listRead = R::Newer,
                 .interrupt = I::BoardMax};
        // Without a list function listOf falls back to list[], so both positions are set here. The
        // entries are rates in Hz, and setNext takes the clock for its divider from the
        // recalculated record instead of clock.base.
        Side a13 = family(nullptr, 0, I::FamilyMax);
        a13.list[0] = a13.list[1] = kList13;
        a13.step = Step::Divider;
        a13.clock.baseFromRecord = true;
        Side a14 = family(famAAdc, 0, I::FamilyMax), d14 = family(famADac, kStep1, I::FamilyMax);
        // No dividerRange on this side, so setDivider clamps a DAC divider instead of refusing it:
        // 0 becomes 1 and 70000 becomes 65535.
        d14.inlineDivider = true;
        Side a15 = family(famEAdc, 0, I::Accept), d15 = family(famEDac, kStep1, I::Accept);
        // dividerRange makes setDivider refuse a DAC divider outside 1 to 65535 with kHeld before
        // the device is touched.
        a15.inlineDivider = d15.inlineDivider = d15.dividerRange = true;
        Side a16 = family(famCAdc, 0, I::Accept), d16 = family(famCDac, kStep1, I::Accept);
        a16.inlineDivider = d16.inlineDivider = d16.dividerRange = true;
        d16.nearest = N::Search;
        // Used by both the FamD and the FamF row. Without inlineDivider the interface adds no
        // divider setter, so writes go through the entry the back-end filled.
        Side a17 = family(famDAdc, 0, I::Accept), d17 = family(famDDac, 0, I::Accept);
        Side a19 = family(famBAdc, 0, I::Accept), d19 = family(famBDac, kStep1, I::Accept);
        // The range check is for the DAC alone: on the ADC side Rate is an index, and 0 is its
        // valid fastest entry.
        a19.inlineDivider = d19.inlineDivider = d19.dividerRange = true;
        a19.step = d19.step = Step::Index;
        a19.nearest = N::Table;
        d19.nearest = N::Single;
        Side guest{.model = M::Back};
        Side none{};
        // Rows are found by their tag, which must equal the tag of the type table, so their order
        // is free. The position becomes the template argument of the row's entries, and there may
        // be no more than kRateRows of them.
        std::vector<Row> v = {
            {.tag = "Usb0",
             .read = R::Older,
             .freqFail = kRecordRead,
             .adc = a0,
             .dac = d0,
             .extRequest = 0x222084,
             .maxStatusIsError = true},
            {.tag = "Usb1",
             .read = R::Older,
             .adc = a0,
             .dac = d0,
             .extRequest = 0x222098,
             .maxStatusIsError = true},
            {.tag = "Usb2",
             .read = R::Older,
             .adc = a2,
             .dac = d2,
             .extRequest = 0x222084,
             .maxStatusIsError = true},
            {.tag = "Usb3", .read = R::Older, .adc = a3, .dac = d3, .extRequest = 0x22208C},
            {.tag = "Usb4",
             .read = R::Older,
             .adc = plain(M::Hertz, {}, kList4, N::Hertz, R::None),
             .dac = plain(M::Hertz, {}, kList4, N::Hertz, R::None),
             .maxStatusIsError = true},
            {.tag = "Usb5",
             .read = R::Older,
             .adc = plain(M::Divider, {32e6, 1, Ext::Always}, kList5, N::Divider, R::Older),
             .dac = plain(M::Divider, {32e6, 1, Ext::Always}, kList5, N::Divider, R::Older)},
            {.tag = "Usb6",
             .read = R::Newer,
             .adc = newer({8e6, 5, Ext::NonZero}, kList0Adc, kList0Adc, kFailed, Step::Divider),
             .dac = newer({8e6, 1, Ext::NonZero}, kList6Dac, kList6Dac, kRecordRead, Step::Divider)},
            {.tag = "Usb7",
             .read = R::Older,
             .adc = plain(M::Divider, {15625}, kList7Adc, N::Divider, R::None),
             .dac = plain(M::Divider, {500000}, kList7Dac, N::Divider, R::None),
             .maxStatusIsError = true},
            {.tag = "Usb8",
             .read = R::Older,
             .adc = a8,
             .dac = plain(M::Divider, {8e6}, kList8, N::Divider, R::Older),
             .maxStatusIsError = true},
            {.tag = "Usb9",
             .read = R::Newer,
             .adc = newer(k9, b9->nextAdc[0], b9->nextAdc[1], kFailed, Step::Back),
             .dac = newer(k9, b9->nextDac[0], b9->nextDac[1], kRecordRead, Step::Back)},
            {.tag = "FamG", .read = R::Family, .adc = aG, .dac = dG},
            {.tag = "Usb11",
             .read = R::Newer,
             .adc = newer({50e6, 1, Ext::NonZero}, kList11, kList11, kFailed, Step::Divider),
             .dac = none},
            {.tag = "FamH", .read = R::Newer, .adc = a12, .dac = none},
            {.tag = "Osc", .read = R::Family, .adc = a13, .dac = none},
            {.tag = "FamA",
             .read = R::Family,
             .adc = a14,
             .dac = d14,
             .extInline = true,
             .modifyCode = true,
             .dacCap = true},
            {.tag = "FamE", .read = R::Family, .adc = a15, .dac = d15, .extInline = true, .modifyCode = true},
            {.tag = "FamC", .read = R::Family, .adc = a16, .dac = d16, .extInline = true},
            {.tag = "FamD", .read = R::Family, .adc = a17, .dac = d17},
            {.tag = "FamF", .read = R::Family, .adc = a17, .dac = d17},
            {.tag = "FamB", .read = R::Family, .adc = a19, .dac = d19, .extInline = true},
            {.tag = "Kds", .read = R::Guest, .adc = guest, .dac = guest},
        };
        return v;
    }();
    return table;
}

// The list cursors: one per type row and direction, for the whole process.
std::array<std::array<std::atomic<int32_t>, 2>, kTypeRows>& cursors() {
    // All slots and callers of a type share its cursor, so two walks of the same list at once take
    // entries from each other. It starts at 0, so a step made before any call with entry 0 reads
    // position 1.
    static std::array<std::array<std::atomic<int32_t>, 2>, kTypeRows> c{};
    return c;
}

// ---- shared steps ----

// The type and rules an operation entry serves: the rows of `T`; a slot of
// family G's second block belongs to its second type.
struct Target {
    const TypeTraits& t;
    const Row& row;
    int32_t slot;
    const Side& side(bool dac) const { return dac ? row.dac : row.adc; }
    // The exports check the index of a type whose slots start at slotBase; the others are checked here.
    bool badIndex() const { return !t.has(kFrontIndex) && !indexOk(t, slot); }
    int32_t cursorType() const {
        // Gives the second block of slots a cursor of its own, so walking the list of one type
        // does not move the other's.
        return t.family && t.family->inSecondRange(slot) ? t.family->secondType : t.code;
    }
};
Target target(int32_t type, int32_t slot) {
    // Both lookups are dereferenced at once, so the type must be known and have a rate row. The
    // bound entries get theirs from codeAt.
    return {*traitsOf(type), *rowOf(type), slot};
}

// Reads the record: a driver request (`fail` when it fails) or the
// back-end's read (its status OR `orMask`).
int32_t readRecord(const Target& x, Read how, RequestRecord& rr, int32_t fail, int32_t orMask) {
    // Begins with a new record, so nothing left in rr from an earlier use reaches the request.
    rr = RequestRecord(x.t, x.slot);
    switch (how) {
    case Read::Older:
        // The driver's reason for a failure is not passed on: the caller sees the `fail` code it
        // chose.
        return driverRequest(boardHandle(x.t, x.slot), req::kOldGetData, rr.bytes, 1176) ? 0 : fail;
    case Read::Newer: {
        os::driver::Device* h = x.t.board ? boardHandle(x.t, x.slot) : x.t.family->handle(x.slot);
        return driverRequest(h, req::kGetData, rr.bytes, x.t.recordSize) ? 0 : fail;
    }
    case Read::Family: {
        // Here the status of the back-end survives, with orMask marking the step that failed.
        int32_t s = x.t.ops->getData(x.slot, rr.bytes);
        return s == 0 ? 0 : (s | orMask);
    }
    default:
        // Read::None and Read::Guest succeed without a request, and rr stays as constructed.
        return 0;
    }
}
// A half of a two-device board answers only for its role.
bool otherRole(const Target& x, const Rec& r, bool dac) {
    // On a board with halves a nonzero TypeADC answers the DAC calls and 0 the ADC calls: TypeADC
    // 1 with dac false is the other role.
    return x.t.halves && ((r.TypeADC != 0) != dac);
}

// Answers at least 1 under every rule, so callers divide by it without a test.
double inputsOf(Inputs in, const Rec& r) {
    switch (in) {
    case Inputs::IfNonZero:
        return r.NumberInput ? r.NumberInput : 1;
    case Inputs::ZeroIsOne:
        return inputsOrOne(r);
    default:
        return 1;
    }
}
// The clock before the divider; false for an external clock of 0 that the rule takes as it is.
bool clockOf(const Clock& c, const Rec& r, bool withInputs, double* hz) {
    // The steps below build on each other: the external clock replaces the base, the tenfold rule
    // multiplies the result, the slow base overrides both, and the divisions come last.
    double clock = c.base;
    // An enabled external clock of 0 is handled in two ways: Ext::Always gives up, which the
    // callers answer with kHeld, while Ext::NonZero goes on with the internal base.
    if (c.ext != Ext::None && r.EnaExtFreq != 0) {
        if (r.ExtOporFreq != 0)
            clock = r.ExtOporFreq;
        else if (c.ext == Ext::Always)
            return false;
    }
    if (c.tenfold && r.ModaADC != 0) clock *= 10;
    const bool slow = c.slowBase != 0 && (r.ModaADC & 0x40) != 0;
    if (slow) clock = c.slowBase;
    clock /= c.pre;
    // With 4 inputs an 8 MHz clock becomes 2 MHz per input. Callers pass false when they apply the
    // inputs themselves, and the slow clock is not divided here.
    if (withInputs && !slow) clock /= inputsOf(c.inputs, r);
    *hz = clock;
    return true;
}

int32_t modeRate(const Clock& c, const Rec& r, double* hz) {
    const uint8_t m = modeByte(r);
    if (m >= 64) return kHeld; // no rate mode: no rate
    if (m >= 16) {
        ListView l = mode12(r);
        // Turns the mode byte into a position in its list: m = 34 gives 34 - 32 = 2, the value
        // 500. The limit on the next line holds modes beyond the end at the last value.
        const std::size_t base = m < 32 ? 16 : m < 48 ? 32 : 48;
        *hz = l.values[std::min<std::size_t>(m - base, l.values.size() - 1)];
        return 0;
    }
    double clock = 0;
    // The result can be ignored because this clock uses Ext::NonZero, which does not fail on an
    // external clock of 0.
    clockOf(c, r, false, &clock);
    // Modes 1 to 15 decimate: at 80 MHz, m = 2 and Rate 8 give 80e6 / 20 / 8 = 500000. The second
    // test reads the whole ModaADC, so a set high byte turns the decimation off.
    if (m != 0 && r.ModaADC < 16) clock /= kModeDecimation[std::min<int>(m, 5) - 1];
    *hz = clock / dividerOf(r.Rate);
    return 0;
}

// Takes the record by a non-const reference because the Recalc model has the back-end write the
// computed rates into it.
int32_t rateOf(const Target& x, const Side& s, Rec& r, bool dac, double* hz) {
    switch (s.model) {
    case Model::Divider: {
        double clock;
        // The inputs divide the ADC clock but not the DAC's. For Usb0 without an external clock,
        // Rate 64 gives 8e6 / 5 / 64 = 25000 Hz.
        if (!clockOf(s.clock, r, !dac, &clock)) return kHeld;
        *hz = clock / dividerOf(dac ? r.RateDAC : r.Rate);
        return 0;
    }
    case Model::Hertz:
        *hz = double(dac ? r.RateDAC : r.Rate);
        return 0;
    case Model::Recalc:
        // Must run before the rate is taken, since it derives FreqADC and FreqDAC from the other
        // fields of the record.
        x.t.ops->recalcFreq(&r);
        *hz = dac ? r.FreqDAC : r.FreqADC;
        return 0;
    case Model::Mode:
        return modeRate(s.clock, r, hz);
    default:
        return kNotSupported;
    }
}

ListView listOf(const Side& s, const Rec& r, bool dac) {
    // A rule function takes precedence and sets divisor, start and cut itself. The fixed lists
    // below depend on ModaADC and, for the ADC, on the inputs.
    if (s.listOf) return s.listOf(r);
    return {s.list[r.ModaADC != 0 ? 1 : 0], dac ? 1.0 : inputsOf(s.clock.inputs, r)};
}

// ---- the operations ----

int32_t getFreq(int32_t type, int32_t slot, double* out, bool dac) {
    if (!out) return kHeld;
    *out = 0;
    // The output is already 0 here and is written again at the very end, so every failure on the
    // way leaves 0 behind.
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    RequestRecord rr(x.t, slot);
    if (int32_t s = readRecord(x, x.row.read, rr, x.row.freqFail, 0)) return s;
    // The role of a half is known from the record alone, so this test has to follow the read.
    if (otherRole(x, *rr.rec(), dac)) return kOtherHalf;
    double hz = 0;
    if (int32_t s = rateOf(x, x.side(dac), *rr.rec(), dac, &hz)) return s;
    *out = hz;
    return 0;
}

int32_t getRate(int32_t type, int32_t slot, uint32_t* out, bool dac) {
    if (!out) return kHeld;
    *out = 0;
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    RequestRecord rr(x.t, slot);
    // The older boards answer the divider through a request of its own that is told the direction,
    // 1 for the DAC and 0 for the ADC. The others take it from the whole record.
    int32_t s = x.row.read == Read::Older ? boardRequest(x.t, slot, req::kApplyInfo, int16_t(dac), rr)
                                          : readRecord(x, x.row.read, rr, kFailed, 0);
    if (s != 0) return s;
    *out = dac ? rr.rec()->RateDAC : rr.rec()->Rate;
    return 0;
}

// Read, change and apply under the device's command lock.
template <typename F> int32_t changeRecord(const Target& x, F change) {
    // Held until the function returns, so no other holder of this lock can change the record
    // between the read and the apply and have its change overwritten.
    FamilyLock lock(*x.t.family, x.slot);
    RequestRecord rr(x.t, x.slot);
    // kStep1 marks a failed read and kStep2, further down, a failed apply, so a caller can tell
    // whether the device may have been written.
    if (int32_t s = readRecord(x, Read::Family, rr, kFailed, kStep1)) return s;
    Rec& r = *rr.rec();
    bool write = change(r);
    // A change that returns false has altered nothing worth writing, and the call succeeds without
    // an apply.
    if (!write) return 0;
    if (x.row.modifyCode) r.ModifyCode = 0;
    int32_t s = x.t.ops->applyInfo(x.slot, rr.bytes);
    return s == 0 ? 0 : (s | kStep2);
}

int32_t setDivider(int32_t type, int32_t slot, uint32_t divider, bool dac) {
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    const Side& side = x.side(dac);
    if (side.dividerRange && (divider < 1 || divider > 65535)) return kHeld;
    // The ADC divider is stored as given, while the DAC divider is clamped to 1 to 65535 for sides
    // that did not refuse it above.
    return changeRecord(x, [&](Rec& r) {
        if (!dac) {
            r.Rate = divider;
            return true;
        }
        r.RateDAC = std::clamp<uint32_t>(divider, 1, 65535);
        if (x.row.dacCap && r.BitsADC > 16) {
            double rate = 80e6 / r.RateDAC;
            // Holds the DAC at 25000 Hz when a large divider would put it below the ADC. Divider
            // 5000 means 16000 Hz: with FreqADC 20000 it is replaced by 3200, and with FreqADC
            // 10000 it stays.
            if (r.RateDAC > 3200 && rate < r.FreqADC) {
                r.RateDAC = 3200;
                rate = 25000;
            }
            r.ExtFreqDAC = r.FreqDAC = rate;
        }
        return true;
    });
}

int32_t setExtFreq(int32_t type, int32_t slot, double hz, bool dac) {
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    if (x.row.extRequest != 0) {
        // Written as a negation so that NaN is refused along with 0 and negative values.
        if (!(hz > 0)) return kHeld;
        RequestRecord rr(x.t, slot, int16_t(dac));
        // The request uses this one field for both directions; the direction itself went into the
        // record's constructor.
        rr.rec()->ExtOporFreq = hz;
        return requestStatus(boardHandle(x.t, slot), x.row.extRequest, rr.bytes, 1176);
    }
    return changeRecord(x, [&](Rec& r) {
        (dac ? r.ExtOporFreqDAC : r.ExtOporFreq) = hz;
        return true;
    });
}

int32_t getList(int32_t type, int32_t slot, int32_t entry, double* out, bool dac) {
    if (!out) return kHeld;
    *out = 0;
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    const Side& side = x.side(dac);
    RequestRecord rr(x.t, slot);
    if (side.listRead != Read::None) {
        // listFail has two uses: it replaces the status of a failed driver request, but is ORed
        // into that of a family back-end.
        int32_t fail = side.listRead == Read::Family ? 0 : side.listFail;
        int32_t orMask = side.listRead == Read::Family ? side.listFail : 0;
        if (int32_t s = readRecord(x, side.listRead, rr, fail, orMask)) return s;
        if (otherRole(x, *rr.rec(), dac)) return kOtherHalf;
    }
    const ListView l = listOf(side, *rr.rec(), dac);
    std::atomic<int32_t>& cursor = cursors()[typePosition(*traitsOf(x.cursorType()))][dac ? 1 : 0];
    int32_t at;
    // Entry 0 restarts the walk; any other value means the next one and is not used as an index.
    // Calls with 0, 5, 5 therefore give the first three entries.
    if (entry == 0) {
        at = l.start;
        cursor.store(at, std::memory_order_relaxed);
    } else {
        at = cursor.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // Tested after the cursor has moved, so refused calls advance it too and a walk past the end
    // stays there until entry 0 is asked again.
    if (l.endless) return kHeld;
    if (l.cut && at > 0) return kLockRefused;
    if (at < 0 || std::size_t(at) >= l.values.size()) return kHeld;
    // Without a store function the values are rates already and need just the divisor.
    if (!l.store) {
        *out = l.values[std::size_t(at)] / l.divisor;
        return 0;
    }
    // The entry is tried on a copy: recalcFreq computes the rate the device would have, and
    // nothing is written to the device.
    Rec copy = *rr.rec();
    l.store(copy, l.values[std::size_t(at)]);
    x.t.ops->recalcFreq(&copy);
    *out = dac ? copy.FreqDAC : copy.FreqADC;
    return 0;
}

// Goes through the type's own setter entry, whether the back-end or this table filled it, so that
// entry must be set. For a Hertz side the number passed is the rate itself.
int32_t writeDivider(const Target& x, uint32_t divider, bool dac) {
    int32_t s = (dac ? x.t.ops->setRateDAC : x.t.ops->setRateADC)(x.slot, divider);
    return s == 0 ? 0 : (s | kStep2);
}

int32_t stepIndexed(const Target& x, int32_t step, double* out, bool dac) {
    double answer = 0;
    int32_t s = changeRecord(x, [&](Rec& r) {
        const uint32_t oldDac = r.RateDAC;
        if (dac) {
            r.RateDAC = 1; // the only DAC rate
        } else if (step > 0) {
            // A lower index is a faster rate: from Rate 2 (500 Hz) a step above 0 goes to Rate 1
            // (1000 Hz).
            if (r.Rate > 0) --r.Rate; // the fastest entry stays
        } else if (step < 0) {
            ++r.Rate; // the rate computation keeps it at the slowest entry
        }
        x.t.ops->recalcFreq(&r);
        answer = dac ? r.FreqDAC : r.FreqADC;
        // The ADC is applied on every call, even for a step of 0, but the DAC is written only when
        // its divider was not 1 already.
        return !dac || oldDac != 1;
    });
    if (s == 0 && out) *out = answer;
    return s;
}

int32_t setNext(int32_t type, int32_t slot, int32_t step, double* out, bool dac) {
    if (out) *out = 0;
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    const Side& side = x.side(dac);
    // Leaves before the read below, because stepIndexed does its own read under the lock.
    if (side.step == Step::Index) return stepIndexed(x, step, out, dac);
    RequestRecord rr(x.t, slot);
    if (int32_t s = readRecord(x, x.row.read, rr, kRecordRead, kStep1)) return s;
    Rec& r = *rr.rec();
    if (otherRole(x, r, dac)) return kOtherHalf;
    const ListView l = listOf(side, r, dac);
    // Covers modes and revisions without a list as well as a disabled DAC.
    if (l.values.empty()) return kNotSupported;
    // The entries from the fastest down, so that a step above 0 is always faster.
    std::vector<double> entries(l.values.begin(), l.values.end());
    std::sort(entries.begin(), entries.end(), std::greater<>());
    const double current = dac ? r.FreqDAC : r.FreqADC;
    const auto n = std::ptrdiff_t(entries.size());
    std::ptrdiff_t i = 0;
    // Finds the fastest entry that is not above the current rate. The negated test also moves on
    // for a NaN rate, which then ends past the last entry.
    while (i < n && !(current >= entries[std::size_t(i)] / l.divisor))
        ++i;
    // Just the sign of step counts. With entries 200000, 100000, 50000 and a current rate of
    // 150000, i is 1: a step up gives 200000, a step down 50000 and 0 settles on 100000. The clamp
    // below keeps both ends in place.
    i += step > 0 ? -1 : step < 0 ? 1 : 0;
    const double entry = entries[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, n - 1))];
    if (side.step == Step::Hertz) {
        if (int32_t s = writeDivider(x, uint32_t(entry), dac)) return s;
        if (out) *out = entry;
        return 0;
    }
    double clock;
    if (side.clock.baseFromRecord) {
        // BaseFreqADC is taken after the recalculation so that it matches the settings in the
        // record just read.
        x.t.ops->recalcFreq(&r);
        // The inputs are left out because `entry` is not divided by them either; they enter in the
        // answer. With 4 inputs on Usb8, entry 100000 gives divider 80, and out becomes 8e6 / 80 /
        // 4 = 25000.
        clock = r.BaseFreqADC;
    } else if (!clockOf(side.clock, r, false, &clock)) {
        return kHeld;
    }
    const uint32_t divider = clampDivider(clock / entry);
    if (int32_t s = writeDivider(x, divider, dac)) return s;
    if (out) *out = clock / divider / (dac ? 1.0 : inputsOf(side.clock.inputs, r));
    return 0;
}

int32_t setFreqHertz(const Target& x, double request, double* out, bool dac) {
    // NaN has to be caught first, since it would pass the clamp below and its conversion to an
    // integer is undefined.
    if (std::isnan(request)) return kHeld;
    // Negative requests mean the top rate, 48000; others are limited, so 0 gives 8000 and 96000
    // gives 48000.
    const uint32_t v = request < 0 ? 48000 : uint32_t(std::clamp(request, 8000.0, 48000.0));
    if (int32_t s = writeDivider(x, v, dac)) return s;
    if (out) *out = v;
    return 0;
}

int32_t setFreqSlow(const Target& x, const Rec& r, double request, double* out, bool dac) {
    const double n = inputsOrOne(r);
    if (!dac) {
        const double k = (r.ModaADC & 0x40) ? 6e6 : 96e6;
        // Adding 0.5 rounds the divider to the nearest whole number, while the DAC path below
        // truncates. At 96 MHz, 5000 Hz on two inputs gives 9600.
        const uint32_t divider = clampDivider(k / request / n + 0.5);
        // Compares the total over all inputs with the DAC rate: divider 9600 makes 10000, which
        // passes under a DAC at 16000. When it does not pass, nothing is written and the call
        // still succeeds with the current rate.
        if (r.TypeConnection == 4 && 96e6 / divider >= r.FreqDAC) {
            if (out) *out = r.FreqADC; // the slow link keeps the ADC below its DAC
            return 0;
        }
        if (int32_t s = writeDivider(x, divider, false)) return s;
        if (out) *out = k / divider / n;
        return 0;
    }
    const uint32_t divider = clampDivider(96e6 / request);
    // The reverse of the ADC rule: with FreqADC 5000 on two inputs the DAC must stay above 10000,
    // so a request of exactly 10000 is not written and the current DAC rate is answered.
    if (r.TypeConnection == 4 && 96e6 / divider <= r.FreqADC * r.NumberInput) {
        if (out) *out = r.FreqDAC;
        return 0;
    }
    if (int32_t s = writeDivider(x, divider, true)) return s;
    if (out) *out = 96e6 / divider;
    return 0;
}

int32_t setFreqTable(const Target& x, double request, double* out, bool dac) {
    double answer = 0;
    int32_t s = changeRecord(x, [&](Rec& r) {
        const uint32_t old = dac ? r.RateDAC : r.Rate;
        if (dac) {
            r.RateDAC = 1; // the only DAC rate
        } else {
            // Accepts a request within 1 % of an entry: 995 lies between 990 and 1010 and selects
            // index 1. A request near no entry, such as 1020, leaves Rate alone, and the call
            // answers the current rate without writing.
            for (std::size_t i = 0; i < std::size(kBTable); ++i)
                if (0.99 * kBTable[i] < request && request < 1.01 * kBTable[i]) {
                    r.Rate = uint32_t(i);
                    break;
                }
        }
        x.t.ops->recalcFreq(&r);
        answer = dac ? r.FreqDAC : r.FreqADC;
        return (dac ? r.RateDAC : r.Rate) != old;
    });
    if (s == 0 && out) *out = answer;
    return s;
}

int32_t setFreqSearch(const Target& x, double request, double* out) {
    double answer = 0;
    int32_t s = changeRecord(x, [&](Rec& r) {
        const uint32_t old = r.RateDAC;
        // The dividers rise, so the rates fall until one is below 1.1 times the request. If
        // dividers 1, 2 and 4 gave 8000, 4000 and 2000 Hz, a request of 3800 would stop at 2, as
        // 4000 < 4180. When none qualifies, the last divider, 80, stays.
        for (double d : kCDac) {
            r.RateDAC = uint32_t(d);
            x.t.ops->recalcFreq(&r);
            if (r.FreqDAC < 1.1 * request) break;
        }
        answer = r.FreqDAC;
        return r.RateDAC != old;
    });
    if (s == 0 && out) *out = answer;
    return s;
}

int32_t setFreq(int32_t type, int32_t slot, double request, double* out, bool dac) {
    if (out) *out = 0;
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    const Side& side = x.side(dac);
    // These rules run before the check for a positive request because they treat such values
    // themselves: a negative one means 48000 on a Hertz side, and the single DAC rate ignores the
    // request.
    switch (side.nearest) {
    case Nearest::Hertz:
        return setFreqHertz(x, request, out, dac);
    case Nearest::Table:
    case Nearest::Single:
        return setFreqTable(x, request, out, dac);
    case Nearest::Search:
        return setFreqSearch(x, request, out);
    default:
        break;
    }
    // Refuses 0, which would divide by zero below, and negative or NaN requests.
    if (!(request > 0)) return kHeld;
    RequestRecord rr(x.t, slot);
    if (int32_t s = readRecord(x, side.nearestRead, rr, kRecordRead, kStep1)) return s;
    const Rec& r = *rr.rec();
    if (side.nearest == Nearest::SlowClock) return setFreqSlow(x, r, request, out, dac);
    double clock;
    if (!clockOf(side.clock, r, !dac, &clock)) return kHeld;
    // Rounds to nearest instead of down. On Usb8 with 3 inputs a request of 30000 gives 88.9, so
    // divider 89 instead of 88.
    const double half = side.nearest == Nearest::DividerHalf ? 0.5 : 0.0;
    const uint32_t divider = clampDivider(clock / request + half);
    if (int32_t s = writeDivider(x, divider, dac)) return s;
    if (out) *out = clock / divider;
    return 0;
}

// ---- interrupt sizes and presence ----

int32_t setInterrupt(int32_t type, int32_t slot, int32_t size, bool dac) {
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    const Interrupt rule = x.side(dac).interrupt;
    // Any size is accepted and dropped, without a request to the device.
    if (rule == Interrupt::Accept) return 0;
    RequestRecord rr(x.t, slot);
    const Read how = rule == Interrupt::BoardMax ? Read::Newer : Read::Family;
    if (int32_t s = readRecord(x, how, rr, kRecordRead, kStep1)) return s;
    const uint32_t only = dac ? rr.rec()->MaxInterruptDAC : rr.rec()->MaxInterruptADC;
    // Nothing is written: the call just confirms the one size the record names as its largest. A
    // negative size becomes a huge unsigned number and normally fails to match.
    return uint32_t(size) == only ? 0 : kHeld;
}

// Reads a size or presence field: `request` for the older boards.
template <typename F> int32_t readField(int32_t type, int32_t slot, int32_t* out, F field) {
    if (!out) return kHeld;
    *out = 0;
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    RequestRecord rr(x.t, slot);
    int32_t s = readRecord(x, x.row.read, rr, kFailed, 0);
    // Called even when the read failed, so each field function must look at the status before it
    // uses the record.
    return field(x, *rr.rec(), s, out);
}

int32_t getInterruptSize(int32_t type, int32_t slot, int32_t* out, bool dac) {
    if (!out) return kHeld;
    *out = 0;
    Target x = target(type, slot);
    if (x.badIndex()) return kBadIndex;
    RequestRecord rr(x.t, slot);
    // As in getRate, the older boards have a request per direction for this; the other types read
    // the whole record.
    int32_t s = x.row.read == Read::Older ? boardRequest(x.t, slot, req::kMapRing, int16_t(dac), rr)
                                          : readRecord(x, x.row.read, rr, kFailed, 0);
    if (s == 0) *out = int32_t(dac ? rr.rec()->InterruptDAC : rr.rec()->InterruptADC);
    return s;
}

int32_t getMaxInterruptSize(int32_t type, int32_t slot, int32_t* out, bool dac) {
    return readField(type, slot, out, [&](const Target& x, const Rec& r, int32_t s, int32_t* o) {
        if (s != 0) return s;
        *o = int32_t(dac ? r.MaxInterruptDAC : r.MaxInterruptADC);
        // With this flag the record's ErrorCode becomes the status, so the size can be set
        // although the call returns a nonzero status.
        return x.row.maxStatusIsError ? int32_t(r.ErrorCode) : 0;
    });
}

int32_t getPresence(int32_t type, int32_t slot, int32_t* out, bool dac) {
    // The guest has no record: a slot counts as present when its readiness call returns 0, for the
    // ADC and the DAC alike.
    if (rowOf(type)->read == Read::Guest) {
        if (!out) return kHeld;
        *out = 0;
        kds::Guest* g = kds::KdsEnsureGuest();
        if (!g) return 1; // the guest could not be made
        uint32_t state = 0;
        int32_t s = g->GetReady(uint32_t(slot), &state).code;
        if (s == 0) *out = 1;
        return s;
    }
    return readField(type, slot, out, [&](const Target&, const Rec& r, int32_t s, int32_t* o) {
        if (s == 0) *o = int32_t(dac ? r.EnableDAC : r.EnableADC);
        return s;
    });
}

// ---- the entries, bound to their type row ----
// The type code an entry of rate row R serves: the first type row of the row's tag.
template <std::size_t R> int32_t codeAt() {
    // The entries are plain function pointers with no room for a type, so the row is a template
    // argument and its code is looked up once, at the first call.
    static const int32_t code = [] {
        std::size_t n;
        const TypeTraits* t = typeTable(&n);
        for (std::size_t i = 0; i < n; ++i)
            if (std::strcmp(t[i].tag, rows()[R].tag) == 0) return t[i].code;
        return -1;
    }();
    return code;
}
template <std::size_t P, bool D> int32_t eGetFreq(int32_t s, double* o) {
    return getFreq(codeAt<P>(), s, o, D);
}
template <std::size_t P, bool D> int32_t eGetRate(int32_t s, uint32_t* o) {
    return getRate(codeAt<P>(), s, o, D);
}
template <std::size_t P, bool D> int32_t eSetRate(int32_t s, uint32_t v) {
    return setDivider(codeAt<P>(), s, v, D);
}
template <std::size_t P, bool D> int32_t eSetExt(int32_t s, double hz) {
    return setExtFreq(codeAt<P>(), s, hz, D);
}
template <std::size_t P, bool D> int32_t eList(int32_t s, int32_t e, double* o) {
    return getList(codeAt<P>(), s, e, o, D);
}
template <std::size_t P, bool D> int32_t eNext(int32_t s, int32_t step, double* o) {
    return setNext(codeAt<P>(), s, step, o, D);
}
template <std::size_t P, bool D> int32_t eSetFreq(int32_t s, double f, double* o) {
    return setFreq(codeAt<P>(), s, f, o, D);
}
template <std::size_t P, bool D> int32_t eSetInterrupt(int32_t s, int32_t size) {
    return setInterrupt(codeAt<P>(), s, size, D);
}
template <std::size_t P, bool D> int32_t eGetInterrupt(int32_t s, int32_t* o) {
    return getInterruptSize(codeAt<P>(), s, o, D);
}
template <std::size_t P, bool D> int32_t eGetMax(int32_t s, int32_t* o) {
    return getMaxInterruptSize(codeAt<P>(), s, o, D);
}
template <std::size_t P, bool D> int32_t eEnable(int32_t s, int32_t* o) {
    return getPresence(codeAt<P>(), s, o, D);
}

// Sets an entry only while it is empty, which is how an operation of the back-end keeps
// precedence.
template <typename P> void fill(P& entry, P value) {
    if (!entry) entry = value;
}

template <std::size_t P> void fillSide(Operations& o, const Row& row, bool dac) {
    const Side& s = dac ? row.dac : row.adc;
    auto pick = [dac](auto adc, auto dacEntry) { return dac ? dacEntry : adc; };
    // Stands before the early return, so the guest and sides without a model get a presence entry
    // too.
    fill(dac ? o.getEnableDAC : o.getEnableADC, pick(&eEnable<P, false>, &eEnable<P, true>));
    if (row.read == Read::Guest || s.model == Model::None) return;
    const bool rated = s.model != Model::Back;
    // A rate the clock rule computes from the divider is always the interface's, whatever the
    // record's FreqADC says; a rate the back-end computes is its own entry where it has one.
    auto& freq = dac ? o.getFreqDAC : o.getFreqADC;
    if (s.model != Model::Recalc) freq = nullptr;
    if (rated) fill(freq, pick(&eGetFreq<P, false>, &eGetFreq<P, true>));
    fill(dac ? o.getRateDAC : o.getRateADC, pick(&eGetRate<P, false>, &eGetRate<P, true>));
    // For other sides the divider setter stays whatever the back-end made it, and writeDivider
    // calls that one.
    if (s.inlineDivider)
        fill(dac ? o.setRateDAC : o.setRateADC, pick(&eSetRate<P, false>, &eSetRate<P, true>));
    if (row.extRequest || row.extInline)
        fill(dac ? o.setExtFreqDAC : o.setExtFreqADC, pick(&eSetExt<P, false>, &eSetExt<P, true>));
    fill(dac ? o.getListFreqDAC : o.getListFreqADC, pick(&eList<P, false>, &eList<P, true>));
    if (s.step != Step::Back)
        fill(dac ? o.setNextFreqDAC : o.setNextFreqADC, pick(&eNext<P, false>, &eNext<P, true>));
    if (s.nearest != Nearest::Back)
        fill(dac ? o.setFreqDAC : o.setFreqADC, pick(&eSetFreq<P, false>, &eSetFreq<P, true>));
    // Both excluded rules leave the setter as the back-end left it, which may be empty.
    if (s.interrupt != Interrupt::Back && s.interrupt != Interrupt::None)
        fill(dac ? o.setInterruptDAC : o.setInterruptADC,
             pick(&eSetInterrupt<P, false>, &eSetInterrupt<P, true>));
    fill(dac ? o.getInterruptDAC : o.getInterruptADC,
         pick(&eGetInterrupt<P, false>, &eGetInterrupt<P, true>));
    fill(dac ? o.getMaxInterruptDAC : o.getMaxInterruptADC, pick(&eGetMax<P, false>, &eGetMax<P, true>));
}

template <std::size_t P> void fillType(Operations& o) {
    const Row& row = rows()[P];
    fillSide<P>(o, row, false);
    fillSide<P>(o, row, true);
}

template <std::size_t... P> void fillAny(std::size_t position, Operations& o, std::index_sequence<P...>) {
    ((position == P ? fillType<P>(o) : void()), ...);
}

// The rate rows there are at most.
constexpr std::size_t kRateRows = 24;

} // namespace

// Null for an unknown type code and for a type whose tag has no rate row.
const Row* rowOf(int32_t type) {
    const TypeTraits* t = traitsOf(type);
    if (!t) return nullptr;
    for (const Row& r : rows())
        if (std::strcmp(r.tag, t->tag) == 0) return &r;
    return nullptr;
}

uint32_t clampDivider(double q) {
    // Has to come before the conversion, which is undefined for values outside the integer's
    // range. Below it a quotient such as 0.4 truncates to 0 and is raised to 1.
    if (!(q >= 0) || q >= 65536) return 65535; // negative, NaN or too large
    return std::clamp<uint32_t>(uint32_t(q), 1, 65535);
}
uint32_t dividerOf(uint32_t field) {
    // A field of 0 counts as 1, so the clock rules can divide by the result.
    return std::clamp<uint32_t>(field, 1, 65535);
}

void fillRateOperations(const char* tag, Operations& ops) {
    const auto all = rows();
    if (all.size() > kRateRows) std::abort(); // a row past the entries' bound would serve nothing
    // Turns the position found at run time into the template argument: fillAny compiles a fillType
    // for each of the kRateRows positions and runs the matching one. A tag without a row leaves
    // ops unchanged.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::strcmp(all[i].tag, tag) == 0) return fillAny(i, ops, std::make_index_sequence<kRateRows>{});
}

} // namespace varnik::quorin::rates
