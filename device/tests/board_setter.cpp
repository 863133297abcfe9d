// A helper of the boards' process test: sets one field of a type-0 board
// over and over for some seconds, each time to a new value, and prints the
// last value the board accepted, how many it accepted, and how often the
// board was found holding another value than this process wrote last (a
// change lost to another process's write).
//   board_setter rate-adc|rate-dac|atten INDEX SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string_view op = argv[1];
    int32_t index = std::atoi(argv[2]);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(std::atof(argv[3]) * 1000));
    varnik::os::driver::registerProvider(varnik_driver_provider());
    if (AdcOpen(0, index) != 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    uint32_t last = 0, accepted = 0, lost = 0;
    for (uint32_t k = 0; std::chrono::steady_clock::now() < until; ++k) {
        _ADC_INFO rec{};
        if (accepted && AdcGetData(0, index, &rec) == 0) {
            uint32_t now = op == "atten" ? rec.Atten[0] : op == "rate-dac" ? rec.RateDAC : rec.Rate;
            if (now != last) ++lost;
        }
        uint32_t v;
        int32_t r;
        if (op == "atten") {
            uint32_t n = 4 + k % 4000; // a normalised code: stored as given
            v = ((n ^ 0x800) << 4) & 0xFFFF;
            r = AdcAtten(0, index, 0, int32_t(v));
        } else {
            v = 1 + (k * 7919) % 65535;
            r = op == "rate-dac" ? AdcRateDac(0, index, v) : AdcRate(0, index, v);
        }
        if (r == 0) {
            last = v;
            ++accepted;
        }
    }
    std::printf("last %u accepted %u lost %u\n", last, accepted, lost);
    return 0;
}
