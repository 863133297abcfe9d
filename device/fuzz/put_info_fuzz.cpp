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

#include "fuzz_session.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

namespace {

constexpr int32_t kType = 13;

// The simulated drivers only, and named objects and holds of this process's
// own, so parallel fuzzing processes never share a device.
void openOnce() {
    static const bool opened = [] {
        varnik::quorin::fuzz::useSimulatedDrivers();
        varnik::quorin::fuzz::openOrStop("quorin_put_info", kType);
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
