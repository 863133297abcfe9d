// The simulated drivers for a device fuzz target, prepared once per process:
// scratch runtime and driver directories of its own, removed at exit, and the
// simulated drivers' provider registered.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "varnik/os/driver.h"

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

} // namespace varnik::quorin::fuzz
