// Family F back-end (type 18): four-input devices of the older generation,
// on their USB driver (whose own device lock serves as the command lock) or
// on the older synchronous Ethernet library. Slots 0..136.
#include <algorithm>

#include "clock_dividers.h"
#include "family.h"
#include "family_row.h"
#include "shared.h"

namespace varnik::quorin {

namespace {

using namespace fam;

constexpr uint32_t kIdentity = 0x40003;
const OpenRules kOpen{kIdentity, false, true, nullptr};

// Declared ahead because kRecord stores its address, while the body needs kClock, which is itself
// built from kRecord.
int32_t apply(int32_t slot, void* p);
constexpr FamilyRow kRecord{.family = famF,
                            .apply = apply,
                            .recalc = recalcClock,
                            .derived = clockNeutral,
                            .adcMaskFirst = 1,
                            .adcMaskLast = 15,
                            .inputsCheck = InputsCheck::None,
                            .dacMaskLast = 15,
                            .inputs = 4,
                            .outputs = 4,
                            .lastGainCode = -1};
constexpr ClockRow kClock{kRecord, true, false};
int32_t apply(int32_t slot, void* p) {
    return clockApply(kClock, slot, p);
}

// The reset enables the inputs the device reports, four when it reports none or more.
const DefaultsRow kDefaults{kRecord, [](Rec* r, uint8_t*) {
                                // A reported count of 0 or 7 becomes 4, which also bounds the
                                // shift below: four inputs give mask 15, the adcMaskLast of
                                // kRecord, and two give 3.
                                if (r->QuantityChannelADC < 1 || r->QuantityChannelADC > 4)
                                    r->QuantityChannelADC = 4;
                                r->Channel = (1u << r->QuantityChannelADC) - 1;
                                r->NumberInput = r->QuantityChannelADC;
                                clockDefaults(r);
                            }};

// Stores one factor for channel n, 0 to 3, by reading the slot's record, replacing that element
// and sending the whole 2048-byte record with kReqCalibration. The ratio is narrowed to float on
// the way.
int32_t setCalibrData(int32_t slot, int32_t n, double ratio, bool dac) {
    if (badSlot(slot)) return kBadIndex;
    if (n < 0 || n > 3) return kHeld;
    // One lock covers the read and the request, since the request sends back the other fields as
    // they were read.
    FamilyLock lock(famF(), slot);
    Record r;
    int32_t st = famF().getData(slot, r.bytes);
    if (st != 0) return st | kStep1;
    // Marks which side the request is for: 1 for the DAC array, 0 for the ADC array.
    r->TypeADC = dac ? 1 : 0;
    (dac ? r->DigitalResolChanDAC[n] : r->DigitalResolChanADC[n]) = float(ratio);
    if (!driverRequest(famF().handle(slot), kReqCalibration, r.bytes, 2048)) return kFailed;
    // A request the driver accepts can still leave an error in the record, so its ErrorCode is the
    // result.
    return int32_t(r->ErrorCode);
}

} // namespace

// The shared entries go in first; the assignments after them win for the members they name, so the
// order matters.
void fillFamFOperations(Family& f) {
    fillCommonEntries<famF, kOpen>(f);
    fillRecordEntries<kRecord, unitGains<kRecord>>(f);
    fillClockEntries<kClock>(f);
    f.getInfo = rowGetInfo<kRecord>;
    f.initDSP = rowReset<kDefaults>;
    f.readSettingsEthernet = [](int32_t s, uint8_t* a, uint16_t* p, uint8_t* m, uint8_t* g, uint8_t* mac,
                                uint8_t* o1, uint8_t* o2, uint16_t* w1, uint16_t* w2) {
        return shared::readNet(famF(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    f.saveSettingsEthernet = [](int32_t s, const uint8_t* a, const uint16_t* p, const uint8_t* m,
                                const uint8_t* g, const uint8_t* mac, const uint8_t* o1, const uint8_t* o2,
                                uint16_t w1, uint16_t w2) {
        return shared::saveNet(famF(), s, {a, p, m, g, mac, o1, o2, w1, w2});
    };
    // The last parameter is ignored: one ratio per channel is stored.
    f.setCalibrDataADC = [](int32_t s, int32_t n, double ratio, double) {
        return setCalibrData(s, n, ratio, false);
    };
    f.setCalibrDataDAC = [](int32_t s, int32_t n, double ratio, double) {
        return setCalibrData(s, n, ratio, true);
    };
    f.setDefaultCalibrData = [](int32_t s) { return shared::setDefaultCalibration(famF(), s, 4, 4, true); };
}

} // namespace varnik::quorin
