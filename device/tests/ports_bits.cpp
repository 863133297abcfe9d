// A helper of the digital-port process test: one process that sets and clears
// its own bit of a device's digital output word, and checks after each change
// that the bit reads as it left it (another process changing other bits of the
// same word must never undo it).
//   ports_bits TYPE BIT COUNT    COUNT rounds, then exit 0; 1 at the first lost bit
//   ports_bits TYPE BIT 0        forever, with the mask exports; "ready" after the first round
#include <cstdio>
#include <cstdlib>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int32_t type = std::atoi(argv[1]);
    const int32_t bit = std::atoi(argv[2]);
    const long count = std::atol(argv[3]);
    const uint32_t mask = 1u << (uint32_t(bit) & 31u);
    varnik::os::driver::registerProvider(varnik_driver_provider());
    if (KOpen(type, 0) != 0) return 3;
    for (long round = 0; count == 0 || round < count; ++round) {
        uint32_t word = 0;
        const bool masks = count == 0;
        if ((masks ? KSetBitMaskDigOutput(type, 0, mask) : KSetBitDigOutput(type, 0, bit)) != 0) return 4;
        if (KGetDigOutput(type, 0, &word) != 0 || !(word & mask)) return 1;
        if (round + 1 == count) break; // the last round leaves the bit set
        if ((masks ? KClrBitMaskDigOutput(type, 0, mask) : KClrBitDigOutput(type, 0, bit)) != 0) return 4;
        if (KGetDigOutput(type, 0, &word) != 0 || (word & mask)) return 1;
        if (round == 0 && masks) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    KClose(type, 0);
    return 0;
}
