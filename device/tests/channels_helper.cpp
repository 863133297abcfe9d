// A helper of the channels' end-to-end check: sets the DAC attenuation of a
// board half working as a DAC, prints the factor the export reported and
// keeps the device open until a line comes on standard input.
//   channels_atten TYPE INDEX FACTOR
#include <cstdio>
#include <cstdlib>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int32_t type = std::atoi(argv[1]), index = std::atoi(argv[2]);
    varnik::os::driver::registerProvider(varnik_driver_provider());
    int32_t r = KOpen(type, index);
    if (r == 0) r = AdcSetTypeDac(type, index);
    double obtained = 0;
    if (r == 0) r = KSetAttenDAC(type, index, 0, std::atof(argv[3]), &obtained);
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
