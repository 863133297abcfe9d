// A device's configuration reply (the first 512 bytes) and a caller's record
// (the next 2048) through every family's description: defaults, the reply,
// the command built from the result, the caller's record and the comparison.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "varnik/knet/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnik::knet;
    uint8_t reply[kConfigBlockSize] = {};
    _ADC_INFO_EXT caller{};
    std::memcpy(reply, data, size < sizeof reply ? size : sizeof reply);
    if (size > sizeof reply)
        std::memcpy(&caller, data + sizeof reply, std::min(size - sizeof reply, sizeof caller));
    DeviceReports reports;
    reports.deviceError = [](void*, uint32_t) {};
    reports.overload = [](void*, uint32_t, uint32_t) {};
    for (char letter : {'A', 'B', 'C', 'D', 'E'}) {
        const FamilyDescription* d = familyDescription(letter);
        _ADC_INFO_EXT r = caller;
        DescriptionState s;
        d->ApplyDeviceConfig(s, r, reply, nullptr);
        s.featureBits = 0;
        d->MakeDefaultInfo(s, r, reply);
        d->ApplyDeviceConfig(s, r, reply, &reports);
        uint8_t command[kConfigBlockSize];
        d->BuildConfigCommand(s, r, command, 1, 0);
        d->AcceptNewInfo(r, caller);
        d->BuildConfigCommand(s, r, command, 0, 1);
        if (d->CompareDeviceConfigs) d->CompareDeviceConfigs(reply, command);
        FamilyBByteRate(r);
    }
    return 0;
}
