// Fuzz target of a device's replies to the family A command blocks: the
// input, cut or padded with zeros to 512 bytes, is the reply block the
// simulated family A device gives to every command (its code word replaced
// by the code asked when the first byte is even, so the replies also get
// past the code check). The label, time-synchronisation, diagnostics and
// network readers then decode it, as a program reading those settings does.
#include <algorithm>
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
#include "varnik/sim/drivers.h"

namespace {

constexpr int32_t kType = 14;
uint8_t gReply[512];

void openOnce() {
    static const bool opened = [] {
        varnik::quorin::fuzz::useSimulatedDrivers();
        varnik::quorin::fuzz::answerFrom(gReply, kType, {21, 23, 1025, 1302});
        varnik::quorin::fuzz::openOrStop("quorin_family_replies", kType);
        return true;
    }();
    (void)opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    openOnce();
    std::memset(gReply, 0, sizeof gReply);
    std::memcpy(gReply, data, std::min(size, sizeof gReply));
    char16_t label[40];
    KGetDeviceLabel(kType, 0, label, 40);
    KGetDeviceLabel(kType, 0, label, 32);
    uint8_t v[5];
    KReadSettingsPTP(kType, 0, v, v + 1, v + 2, v + 3, v + 4);
    uint8_t diagnostics[600];
    int32_t length = int32_t(sizeof diagnostics);
    KGetVibrationControlDiagnostics(kType, 0, diagnostics, &length);
    length = 16;
    KGetVibrationControlDiagnostics(kType, 0, diagnostics, &length);
    return 0;
}
