// Fuzz target of a device's replies to the UART and calibration command
// blocks of families C and B: the input, cut or padded with zeros to 512
// bytes, is the reply block the simulated devices give to the UART read and
// write (773, 772), family B's calibration read (19) and its read-from
// command (776); its code word is replaced by the code asked when the first
// byte is even, so the replies also get past the code check. The UART reads
// and writes of both families, family B's record read with its calibration
// fetch and the read-from command then decode it into buffers of several sizes.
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
        for (int32_t type : {16, 19})
            varnik::quorin::fuzz::answerFrom(gReply, type, {772, 773, 19, 776});
        for (int32_t type : {16, 19})
            varnik::quorin::fuzz::openOrStop("quorin_uart_replies", type);
        return true;
    }();
    (void)opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    openOnce();
    std::memset(gReply, 0, sizeof gReply);
    std::memcpy(gReply, data, std::min(size, sizeof gReply));
    for (int32_t type : {16, 19}) {
        for (int32_t want : {0, 3, 504, 600}) {
            uint8_t buffer[600];
            int32_t n = want;
            KReadUART(type, 0, want ? buffer : nullptr, &n);
            n = want;
            KWriteUART(type, 0, buffer, &n);
        }
    }
    _ADC_INFO_EXT record{};
    KGetDataExt(19, 0, &record);
    for (int32_t want : {1, 504}) {
        uint8_t buffer[504];
        int32_t n = want;
        KReadFromUART(19, 0, buffer, &n);
    }
    return 0;
}
