// Fuzz target of a caller's record on its way into a device: the input is
// the record a program passes to KPutInfo (AdcPutInfo when its first byte is
// odd), cut or padded with zeros to the record's 1176 bytes. A simulated
// oscilloscope (type 13) is opened once per process; the record is merged,
// normalised by the back-end and applied to the simulated board, and then
// read back by every record reader, as a program does after it writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

constexpr int32_t kType = 13;

// The simulated drivers only, and named objects and holds of this process's
// own, so parallel fuzzing processes never share a device.
std::string scratchDirectory(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void openOnce() {
    static const bool opened = [] {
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
        if (KOpen(kType, 0) != 0) {
            std::fprintf(stderr, "quorin_put_info: the simulated type %d does not open\n", int(kType));
            std::abort();
        }
        return true;
    }();
    (void)opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    openOnce();
    alignas(8) _ADC_INFO record{};
    std::memcpy(&record, data, std::min(size, sizeof record));
    if (size > 0 && (data[0] & 1))
        AdcPutInfo(kType, 0, &record);
    else
        KPutInfo(kType, 0, &record);
    alignas(8) _ADC_INFO back{};
    KGetInfo(kType, 0, &back);
    KGetData(kType, 0, &back);
    alignas(8) _ADC_INFO_EXT ext{};
    KGetInfoExt(kType, 0, &ext);
    KGetDataExt(kType, 0, &ext);
    return 0;
}
