// A helper of the channels' end-to-end check, one process using a device.
//   channels_helper atten TYPE INDEX FACTOR   sets the DAC attenuation of a board half working
//                                            as a DAC, prints the factor reported and keeps the
//                                            device open until a line comes on standard input
//   channels_helper toggle TYPE CHANNEL N     switches the channel of device 0 off and on N times,
//                                            reading it back after each switch, and prints how
//                                            often it did not read as left; channel 15 stays on,
//                                            so the mask never empties
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

int atten(int32_t type, int32_t index, double factor) {
    int32_t r = KOpen(type, index);
    if (r == 0) r = AdcSetTypeDac(type, index);
    double obtained = 0;
    if (r == 0) r = KSetAttenDAC(type, index, 0, factor, &obtained);
    if (r != 0) {
        KClose(type, index);
        return std::fprintf(stderr, "0x%X\n", unsigned(r)), 1;
    }
    std::printf("%.17g\n", obtained);
    std::fflush(stdout);
    char line[16];
    (void)!std::fgets(line, sizeof line, stdin);
    KClose(type, index);
    return 0;
}

int toggle(int32_t type, int32_t channel, long count) {
    int32_t r = KOpen(type, 0);
    if (r == 0) r = KSetInputADC(type, 0, 15, 1);
    if (r != 0) return std::fprintf(stderr, "0x%X\n", unsigned(r)), 1;
    long lost = 0;
    for (long i = 0; i < count; ++i) {
        for (int32_t want : {0, 1}) {
            int32_t on = -1;
            if (KSetInputADC(type, 0, channel, want) != 0 || KGetInputADC(type, 0, channel, &on) != 0 ||
                on != want)
                ++lost;
        }
    }
    KClose(type, 0);
    std::printf("%ld\n", lost);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    varnik::os::driver::registerProvider(varnik_driver_provider());
    if (argc == 5 && std::strcmp(argv[1], "atten") == 0)
        return atten(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "toggle") == 0)
        return toggle(std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]));
    std::fprintf(stderr, "usage: channels_helper atten TYPE INDEX FACTOR | toggle TYPE CHANNEL N\n");
    return 2;
}
