// Family D back-end (type 17): four-input, four-output devices counting
// their rates from the clocks family F uses, on their USB driver or on the
// family's Ethernet library, with a UART and a quartz clock. Slots 0..136.
#include "clock_dividers.h"
#include "family.h"
#include "family_row.h"
#include "shared.h"
#include "uart.h"

namespace varnik::quorin {

namespace {

using namespace fam;

constexpr uint32_t kIdentity = 0x4000B;
const OpenRules kOpen{kIdentity, true, false, nullptr};
const uart::Rules kUart{famD, "FamD", false};

// Declared ahead to break a circle: kRecord holds the address of apply, kClock is built on
// kRecord, and the body of apply needs kClock.
int32_t apply(int32_t slot, void* p);
// Both channel masks run up to 15, one bit for each of the four inputs and outputs, so they have
// to change together with the two counts. The rates and the derived fields come from the shared
// clock functions.
constexpr FamilyRow kRecord{.family = famD,
                            .apply = apply,
                            .recalc = recalcClock,
                            .derived = clockNeutral,
                            .adcMaskFirst = 1,
                            .adcMaskLast = 15,
                            .inputsCheck = InputsCheck::Reported,
                            .dacMaskLast = 15,
                            .inputs = 4,
                            .outputs = 4,
                            .lastGainCode = -1};
constexpr ClockRow kClock{kRecord, false, true};
// Everything specific to this family reaches the shared apply through kClock.
int32_t apply(int32_t slot, void* p) {
    return clockApply(kClock, slot, p);
}

const DefaultsRow kDefaults{kRecord, [](Rec* r, uint8_t*) {
                                // The mask and the count must agree: 0xF enables four inputs.
                                r->Channel = 0xF;
                                r->NumberInput = 4;
                                clockDefaults(r);
                            }};

} // namespace

// fillClockEntries takes the place of rate setters of this family's own. The direct assignments
// come after the shared fills and so replace an entry both of them set.
void fillFamDOperations(Family& f) {
    fillCommonEntries<famD, kOpen>(f);
    fillRecordEntries<kRecord, unitGains<kRecord>>(f);
    fillClockEntries<kClock>(f);
    // Closing gets the same UART rules as the UART entries filled at the end, so both work with
    // one set.
    f.close = [](int32_t s) { return shared::closeAfterWorkers(famD(), kUart, s); };
    f.getInfo = rowGetInfo<kRecord>;
    f.initDSP = rowReset<kDefaults>;
    f.readSettingsEthernet = [](int32_t s, uint8_t* a, uint16_t* p, uint8_t* m, uint8_t* g, uint8_t* mac,
                                uint8_t* o1, uint8_t* o2, uint16_t* w1, uint16_t* w2) {
        return shared::readNet(famD(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.saveSettingsEthernet = [](int32_t s, const uint8_t* a, const uint16_t* p, const uint8_t* m,
                                const uint8_t* g, const uint8_t* mac, const uint8_t* o1, const uint8_t* o2,
                                uint16_t w1, uint16_t w2) {
        return shared::saveNet(famD(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.setDefaultCalibrData = [](int32_t s) { return shared::setDefaultCalibration(famD(), s, 4, 4); };
    fillCommandEntries<famD>(f);
    f.processCommand = [](int32_t s, void* b, int32_t* n) { return shared::processCommand(famD(), s, b, n); };
    // The UART entries are given this family's apply, so a record they send goes through
    // clockApply as well.
    shared::fillUartEntries<kUart, apply>(f);
}

} // namespace varnik::quorin
