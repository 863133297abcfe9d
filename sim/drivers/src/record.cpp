// The simulated boards' first records and the sweep boards' sweep plans.
#include "record.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "families.h"
#include "families_bcd.h"
#include "signal.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::sim::drivers {

// Fills and updates a board's record in place through its raw bytes. initialiseRecord lays down
// the defaults, and planSweepOf later replaces the sweep settings with a sweep that can be
// recorded, reading the duration the record holds at that moment. The check here needs just one of
// the two floats at byte 60 to be positive and finite, so zero, NaN and infinity count as no
// range.
bool inputsRanged(const uint8_t* bytes) {
    float range[2];
    std::memcpy(range, bytes + 60, sizeof range);
    return (range[0] > 0 && std::isfinite(range[0])) || (range[1] > 0 && std::isfinite(range[1]));
}

void planSweepOf(uint8_t* bytes, int32_t fixedDivider, uint16_t fixedKeep) {
    auto* r = reinterpret_cast<_ADC_INFO_EXT*>(bytes);
    quorin::OscSettings s = quorin::oscSettings(bytes);
    // With a fixed divider the clock fields Rate and FreqADC are left as they are.
    if (fixedDivider > 0) {
        // A geometry set from outside: the requested duration over its points.
        s.Divider = fixedDivider;
        s.CycleSamples = fixedKeep ? fixedKeep : uint16_t(signal::kCycle);
        // Written as a negation so that NaN, too, falls back to 0.01 s.
        if (!(s.SweepDuration > 0) || !std::isfinite(s.SweepDuration)) s.SweepDuration = 0.01f;
        quorin::setOscSettings(bytes, s);
        return;
    }
    const double base = r->BaseFreqADC > 0 && std::isfinite(r->BaseFreqADC) ? r->BaseFreqADC : 100'000'000.0;
    // Rate is the divider asked for here and the one chosen below, so a later plan starts from
    // this result.
    const signal::Sweep p = signal::planSweep(double(s.SweepDuration), base, r->Rate);
    s.Divider = p.divider;
    s.CycleSamples = p.keep;
    s.SweepDuration = p.duration;
    quorin::setOscSettings(bytes, s);
    r->Rate = p.rate;
    r->FreqADC = base / p.rate;
}

void initialiseRecord(const SimType& t, uint32_t position, uint8_t* bytes) {
    // The caller must supply 2048 writable bytes; fields not set below read as zero.
    std::memset(bytes, 0, 2048);
    auto* r = reinterpret_cast<_ADC_INFO_EXT*>(bytes);
    r->EnableADC = 1;
    r->EnableDAC = (t.type == 11 || t.type == 12 || t.type == 13) ? 0 : 1;
    r->Channel = t.channels >= 2 ? 3u : 1u;
    r->NumberInput = t.channels >= 2 ? 2 : 1;
    r->QuantityChannelADC = t.channels;
    r->QuantityChannelDAC = r->EnableDAC ? 2 : 0;
    r->BitsADC = t.bits;
    r->BitsDAC = 16;
    r->WordsADC = t.bits > 16 ? 2 : 1;
    r->WordsDAC = 1;
    r->TypeConnection = t.older ? 1 : 2;
    for (int c = 0; c < 32; ++c) {
        r->Amplify[c] = 1.0;
        r->PreAmplify[c] = 1.0;
    }
    r->FreqADC = 1'000'000.0;
    r->BaseFreqADC = 100'000'000.0;
    r->ExtOporFreq = 100'000'000.0;
    // Agrees with the clocks above: 100 MHz divided by 100 is the 1 MHz in FreqADC.
    r->Rate = 100;
    r->MaxFreqADC = 50'000'000.0;
    r->InterruptADC = 4096;
    r->MaxInterruptADC = 65536;
    r->InterruptDAC = 1024;
    r->MaxInterruptDAC = 8192;
    // For 14 bits the shift is 13, giving 10 / 8192, about 0.00122; widths above 16 use a shift of
    // 16.
    r->DigitalResolADC = 10.0 / double(1u << (t.bits > 16 ? 16 : t.bits - 1));
    r->DigitalResolDAC = 10.0 / 32768.0;
    r->SerialNumberDSP = uint16_t(1000 + t.type * 10 + position);
    r->Revision = 3;
    r->DeviceIdentity = t.identity;
    r->SizeBufferADC = kDefaultRing;
    std::snprintf(r->VersionText, sizeof r->VersionText, "%s v1.3.1a, Aug 29 2024", t.name);
    std::snprintf(r->NameDevice, sizeof r->NameDevice, "%s", t.name);
    std::snprintf(r->DriverVersion, sizeof r->DriverVersion, "Varnik simulated driver 1.0");
    r->TestCode[0] = 0x1234;
    r->TestCode[1] = 0x5678;
    r->TestCode[2] = 0x9ABC;
    if (t.sweeps) {
        quorin::OscSettings s{};
        s.SweepDuration = 0.01f;
        s.TriggerSource = 1;
        s.Divider = 1;
        s.CycleSamples = 126;
        s.Averages = 4;
        quorin::setOscSettings(bytes, s);
    }
    // The family initialisers come last, so what they write to the record replaces the general
    // defaults.
    families::initialise(t.type, position, bytes);
    familiesBCD::initialise(t.type, bytes);
}

} // namespace varnik::sim::drivers
