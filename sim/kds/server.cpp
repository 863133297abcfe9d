// The one server of the process and the devices' defaults.
#include "server.h"

namespace varnik::sim::kds {

Server g;

void defaultCalibration(Device& d) {
    d.calibration.clear();
    const double adcRes = d.spec.adcResolution(), dacRes = d.spec.dacResolution();
    for (uint32_t c = 0; c < d.spec.adcChannels; ++c)
        for (float gain : d.spec.gains)
            d.calibration.push_back({0, c, gain, float(adcRes), 0.0f});
    for (uint32_t c = 0; c < d.spec.dacChannels * (d.spec.flag(6) ? 2 : 1); ++c)
        d.calibration.push_back({1, c, 1.0f, float(dacRes), 0.0f});
}

} // namespace varnik::sim::kds
