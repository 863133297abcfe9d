// The plan of a run, from the node's settings and its record.
#include "run_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "types.h"

namespace varnik::sim::drivers {
namespace {

// A signed setting (a millivolt offset) is kept as the DWORD of its 32 bits.
double signedSetting(const Node& n, std::string_view name, int32_t fallback) {
    return double(int32_t(nodeSetting(n, name, uint32_t(fallback))));
}

} // namespace

Tones readTones(const Node& n) {
    const SimType& t = *n.type;
    Tones tones{};
    const auto amplitude = nodeSettingIfSet(n, "Amplitude");
    tones.amplitude = double(amplitude.value_or(8000));
    tones.amplitudeSet = amplitude.has_value();
    tones.freeRunning = nodeSetting(n, "FreeRunning", 0) != 0;
    for (int c = 0; c < 2; ++c) {
        const ChannelDefaults& d = t.signal[c];
        const std::string k = std::to_string(c + 1);
        // A streamed tone keeps the converters' default; a sweep its board's.
        tones.hz[c] = double(nodeSetting(n, "Tone" + k + "Hz", kTones[c].hz));
        signal::Wave& w = tones.wave[c];
        w.shape = nodeSetting(n, "Wave" + k, d.shape);
        w.hz = double(nodeSetting(n, "Tone" + k + "Hz", d.hz));
        w.amplitude = signedSetting(n, "Level" + k + "mV", d.levelMv) / 1000.0;
        w.offset = signedSetting(n, "Offset" + k + "mV", d.offsetMv) / 1000.0;
        w.duty = std::clamp(double(nodeSetting(n, "Duty" + k, d.duty)), 0.0, 100.0) / 100.0;
        w.noise = double(nodeSetting(n, "Noise" + k + "mV", d.noiseMv)) / 1000.0;
    }
    return tones;
}

SweepRun planRun(const _ADC_INFO_EXT& r, const Tones& tones, const double gain[2]) {
    SweepRun run;
    const quorin::OscSettings s = quorin::oscSettings(&r);
    run.sweep.divider = std::clamp<int32_t>(s.Divider, 1, signal::kMaxDivider);
    run.sweep.keep = uint16_t(std::clamp<int>(s.CycleSamples, 1, signal::kCycle));
    run.sweep.duration = s.SweepDuration;
    const double points = double(run.sweep.divider) * run.sweep.keep;
    run.sweep.interval = s.SweepDuration > 0 && std::isfinite(s.SweepDuration)
                             ? double(s.SweepDuration) / points
                             : (r.FreqADC > 0 ? 1.0 / r.FreqADC : 1e-6);
    float range[2];
    std::memcpy(range, reinterpret_cast<const uint8_t*>(&r) + 60, sizeof range);
    for (int c = 0; c < 2; ++c) {
        // The channel's input range (volts over the converter's full scale).
        const double volts = range[c] > 0 && std::isfinite(range[c]) ? double(range[c]) : 2.0;
        const double perVolt = 65536.0 / volts * gain[c];
        signal::Wave w = tones.wave[c];
        w.amplitude = tones.amplitudeSet ? tones.amplitude * gain[c] : w.amplitude * perVolt;
        w.offset *= perVolt;
        w.noise *= perVolt;
        run.wave[c] = w;
    }
    // The trigger: the source crosses the level on its edge at the middle of
    // the sweep, moved by the delay, in every sweep alike.
    const int source = s.TriggerSource == 2 ? 1 : 0;
    const auto at = signal::crossing(run.wave[source], double(int16_t(s.TriggerLevel)), s.TriggerEdge != 0);
    if (at) {
        const double total = run.sweep.interval * points;
        double delay = std::isfinite(s.TriggerDelay) ? double(s.TriggerDelay) : 0.0;
        const double where = std::clamp(total / 2 + delay, 0.0, total);
        run.start = *at - where;
    }
    return run;
}

} // namespace varnik::sim::drivers
