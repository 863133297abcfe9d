/*
 * Fills in the record that boards of two families hold at power-on, and answers the pulse-width
 * request of the first. Both functions cast the node's raw record bytes and change them in place,
 * so a setting taken from a request stays for later ones. Other types keep their record as it is
 * and get their request handed back.
 */
#include "families_gh.h"

#include <cstring>

#include "varnik/quorin/adc_info.h"

namespace varnik::sim::familiesGH {
namespace {

constexpr uint32_t kPulseWidth = 0x222058;
constexpr uint16_t kFileStore = 0x08;
constexpr uint16_t kDigitalMode = 0x80;
constexpr uint16_t kPulseWidthOutputs = 0x40;

bool familyG(int32_t type) {
    return type == 10 || type == 4106;
}

} // namespace

void initialise(int32_t type, bool slow, uint8_t* record) {
    auto* r = reinterpret_cast<_ADC_INFO_EXT*>(record);
    if (familyG(type)) {
        r->OptionFlags = uint16_t(kFileStore | kDigitalMode | kPulseWidthOutputs);
        r->TypeConnection = slow ? 4 : 2;
        r->QuantityChannelADC = 16;
        r->QuantityChannelDAC = 2;
        r->BaseFreqADC = 96'000'000.0;
        r->ExtOporFreq = 96'000'000.0;
        r->ExtFreqDAC = 96'000'000.0;
        r->Channel = 1;
        r->NumberInput = 1;
        // A rate is the clock divided by the frequency: 96,000,000 / 19,200 = 5,000 when slow,
        // else 96,000,000 / 192 = 500,000. RateDAC pairs with FreqDAC in the same way, so change
        // both of a pair together.
        r->Rate = slow ? 19'200 : 192;
        r->FreqADC = slow ? 5'000.0 : 500'000.0;
        r->MaxFreqADC = slow ? 10'000.0 : 500'000.0;
        r->RateDAC = slow ? 6'000 : 960;
        r->FreqDAC = slow ? 16'000.0 : 100'000.0;
        r->MaxFreqDAC = slow ? 16'000.0 : 500'000.0;
        r->ChannelDAC = 1;
        r->NumberOutDAC = 1;
        r->MaxSizePacketADC = 256;
        r->MaxSizePacketDAC = 256;
        r->SizePacketADC = 256;
        r->SizePacketDAC = 256;
        r->PeriodPWM = 1000;
        r->DividerPWM = 96;
    } else if (type == 12) {
        r->BaseFreqADC = 80'000'000.0;
        r->ExtOporFreq = 80'000'000.0;
        r->Rate = 160;
        r->FreqADC = 500'000.0;
        r->MaxFreqADC = 500'000.0;
        r->Revision = 1; // four gain codes; 2 and above have three
    }
}

Outcome serve(int32_t type, uint32_t code, uint8_t* record, uint8_t* buf, uint32_t size) {
    if (!familyG(type) || code != kPulseWidth) return Outcome::NotMine;
    if (!buf || size < 1176) return Outcome::Failed;
    auto* r = reinterpret_cast<_ADC_INFO_EXT*>(record);
    const auto* in = reinterpret_cast<const _ADC_INFO*>(buf);
    r->ControlPWM = in->ControlPWM;
    std::memcpy(r->OnDutyPWM, in->OnDutyPWM, sizeof r->OnDutyPWM);
    std::memcpy(r->ShiftPWM, in->ShiftPWM, sizeof r->ShiftPWM);
    r->ErrorCode = 0;
    // buf carries both request and reply, so this copy must come after the fields above are taken
    // from it. It returns the whole record, cleared ErrorCode included, cut to the caller's size.
    std::memcpy(buf, record, size < 2048 ? size : 2048);
    return Outcome::Done;
}

} // namespace varnik::sim::familiesGH
