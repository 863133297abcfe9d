// The simulated drivers for a device fuzz target, prepared once per process:
// scratch runtime and driver directories of its own, removed at exit, and the
// simulated drivers' provider registered; the replies of chosen command
// blocks taken from the fuzz input, and the open of the devices it drives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace varnik::quorin::fuzz {

inline std::string scratchDirectory(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

inline void useSimulatedDrivers() {
    static const std::string runtime = scratchDirectory("quorin-fuzz-run");
    static const std::string drivers = scratchDirectory("quorin-fuzz-drivers");
    ::setenv("VARNIK_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("VARNIK_DRIVER_DIR", drivers.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
        std::filesystem::remove_all(drivers, ec);
    });
    varnik::os::driver::registerProvider(varnik_driver_provider());
}

// The simulated device of `type` answers each command block of `codes` with
// the 512 bytes of `reply`, whose code word becomes the code asked when the
// reply's first byte is even (so the replies also get past the code check).
inline void answerFrom(const uint8_t* reply, int32_t type, std::initializer_list<uint16_t> codes) {
    for (uint16_t code : codes)
        varnik::sim::SimControl::registerCommandHandler(
            type, code, [reply](int32_t, const uint8_t* request, uint8_t* out) {
                std::memcpy(out, reply, 512);
                if ((reply[0] & 1) == 0) std::memcpy(out, request, 2);
            });
}

// Opens device 0 of `type`; a target whose device does not open stops at once.
inline void openOrStop(const char* target, int32_t type) {
    if (KOpen(type, 0) == 0) return;
    std::fprintf(stderr, "%s: the simulated type %d does not open\n", target, int(type));
    std::abort();
}

} // namespace varnik::quorin::fuzz
