// Fuzz target of a device's replies to the blocks the interface builds
// itself: the sensor-memory blocks of family A (4, 5, 7), family B's
// calibration table (19) and its PTP store (1026). Byte 0 picks the export
// (and byte 1 a capacity or a channel); the rest, cut or padded with zeros
// to 512 bytes, is the reply the simulated device gives, its code word
// replaced by the code asked when byte 2 is even so the replies also get
// past the code check.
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
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

namespace {

uint8_t gReply[512];

void openOnce() {
    static const bool opened = [] {
        varnik::quorin::fuzz::useSimulatedDrivers();
        varnik::quorin::fuzz::answerFrom(gReply, 14, {4, 5, 7});
        varnik::quorin::fuzz::answerFrom(gReply, 19, {19, 20, 1026});
        for (int32_t type : {14, 19})
            varnik::quorin::fuzz::openOrStop("quorin_network_replies", type);
        // Sensor memories on four inputs.
        const uint16_t options = 0x100, inputs = 4;
        varnik::sim::SimControl::setRecordBytes(14, 0, offsetof(_ADC_INFO_EXT, OptionFlags), &options, 2);
        varnik::sim::SimControl::setRecordBytes(14, 0, offsetof(_ADC_INFO_EXT, QuantityChannelADC), &inputs,
                                                2);
        return true;
    }();
    (void)opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    openOnce();
    if (size < 2) return 0;
    const uint8_t pick = data[0], arg = data[1];
    std::memset(gReply, 0, sizeof gReply);
    std::memcpy(gReply, data + 2, std::min<size_t>(size - 2, sizeof gReply));
    switch (pick % 6) {
    case 0: {
        uint32_t identity[2];
        KOpenTEDS(14, 0, arg % 4, identity);
        break;
    }
    case 1: {
        uint8_t buffer[8];
        int32_t length = arg;
        KReadTEDS(14, 0, 0, buffer, &length);
        if (length < 0 || length > 8 || length > arg) std::abort(); // never more than asked or 8
        break;
    }
    case 2:
        KCloseTEDS(14, 0);
        break;
    case 3: {
        double scale, offset;
        KGetCalibrDataADC(19, 0, arg % 32, &scale, &offset);
        KGetCalibrDataDAC(19, 0, 0, &scale, &offset);
        break;
    }
    case 4:
        KSetCalibrDataADC(19, 0, arg % 32, 0.5, double(int8_t(arg)));
        break;
    default:
        KSaveSettingsPTP(19, 0, arg & 1, arg & 2, 1, 2, 3);
        break;
    }
    return 0;
}
