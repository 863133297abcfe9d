// qdev rates: walks a device's ADC and DAC rate lists, steps the ADC up and
// down, and sets a series of requested rates, printing each answer with the
// divider the device then reports, one line each:
//   list adc|dac HZ            an entry of the list
//   end adc|dac STATUS         the status that ended the walk
//   step adc STEP STATUS HZ RATE
//   set adc REQUEST STATUS HZ RATE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace {

void walk(int type, int index, bool dac) {
    const char* side = dac ? "dac" : "adc";
    for (int entry = 0; entry < 1000; ++entry) { // every list ends well before
        double hz = 0;
        int32_t r = (dac ? KGetListFreqDAC : KGetListFreqADC)(type, index, entry, &hz);
        if (r != 0) {
            std::printf("end %s 0x%X\n", side, unsigned(r));
            return;
        }
        std::printf("list %s %.17g\n", side, hz);
    }
    std::printf("end %s none\n", side);
}

void report(const char* what, double argument, int32_t r, double hz, int type, int index) {
    uint32_t rate = 0;
    AdcGetRate(type, index, &rate);
    std::printf("%s adc %.17g 0x%X %.17g %u\n", what, argument, unsigned(r), hz, rate);
}

} // namespace

// TYPE INDEX [--set HZ]: with --set only that request is made.
int rates(int type, int index, const char* only) {
    int32_t r = KOpen(type, index);
    if (r != 0) return std::fprintf(stderr, "KOpen: 0x%X\n", unsigned(r)), 1;
    std::vector<double> requests;
    if (only) {
        char* end = nullptr;
        double v = std::strtod(only, &end);
        if (!end || *end != 0) {
            KClose(type, index);
            return std::fprintf(stderr, "qdev rates: --set needs a number, not %s\n", only), 2;
        }
        requests.push_back(v);
    } else {
        walk(type, index, false);
        walk(type, index, true);
        for (int step : {+1, +1, -1, -1, -1, 0}) {
            double hz = 0;
            r = KSetNextFreqADC(type, index, step, &hz);
            report("step", step, r, hz, type, index);
        }
        requests = {1e6, 333333, 250000, 12345.6, 1000, 1, 0, -5};
    }
    bool failed = false;
    for (double want : requests) {
        double hz = 0;
        r = KSetFreqADC(type, index, want, &hz);
        report("set", want, r, hz, type, index);
        failed = failed || (only && r != 0);
    }
    KClose(type, index);
    if (failed) return std::fprintf(stderr, "KSetFreqADC: 0x%X\n", unsigned(r)), 1;
    return 0;
}
