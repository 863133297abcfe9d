// Calls every export for every type code at indices 0, 5 and 137 with one
// argument value for all the plain numbers and one zeroed block for all the
// pointers, on the simulated devices, and prints a line per call: export,
// type, index, the answer and a hash of what it left in the block. Two runs
// of the sweep on two builds of the library are compared line by line.
//
// export_sweep VALUE [null]: VALUE is the number every numeric argument
// takes; with `null` every pointer argument is null.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using namespace varnik::quorin;

int32_t kUnknownType = 0;
int32_t kIndex = 0;
double gValue = 0;
template <typename T> T arg() {
    return T(gValue);
}

struct ExportCall {
    const char* name;
    int32_t (*call)(void* canary);
};
const ExportCall kEveryExport[] = {
#include "export_sweep.inc"
};

uint64_t fnv(const uint8_t* p, std::size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: export_sweep VALUE [null]\n");
        return 2;
    }
    gValue = std::strtod(argv[1], nullptr);
    const bool null = argc > 2 && std::strcmp(argv[2], "null") == 0;
    varnik::os::driver::registerProvider(varnik_driver_provider());
    // The block is larger than any count of the sweep's values asks for; the
    // first 64 KiB are cleared before and hashed after each call.
    constexpr std::size_t kBlock = 1 << 16, kRoom = 1 << 23;
    std::vector<uint8_t> block(kRoom + 64);
    auto* canary =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.data()) + 63) & ~uintptr_t(63));
    const int32_t types[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 4106,
                             11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -1, 21};
    for (int32_t t : types) {
        for (int32_t index : {0, 5, 137}) {
            kUnknownType = t;
            kIndex = index;
            KOpen(t, index);
            for (const auto& e : kEveryExport) {
                std::memset(canary, 0, kBlock);
                const int32_t st = e.call(null ? nullptr : canary);
                std::printf("%s %d %d %d %016" PRIx64 "\n", e.name, t, index, st, fnv(canary, kBlock));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
