// Test controls of the simulated family B, C and D boards (types 19, 16, 17):
// request counts, the UART's device side (its buffer, how much of a write it
// takes, a delay of each UART exchange, bytes put into its input), the
// quartz counts, the service values and the family B calibration table.
// They act on the node's shared state, so a control set in one process is
// seen by all.
#pragma once

#include <cstdint>

#include "varnik/os/export.h"

namespace varnik::sim {

struct VARNIK_API SimFamiliesBCD {
    // Requests of `code` (0x222000..0x2220FC) the node answered.
    static uint64_t requests(int32_t type, uint32_t position, uint32_t code);
    // Command blocks of `code` (772, 773, 19, 20) the node answered, and the length field of the last.
    static uint64_t commands(int32_t type, uint32_t position, uint16_t code, uint32_t* lastLength = nullptr);
    // The UART: bytes waiting in the device's input (capacity default 4096,
    // at most 8192), at most `accept` bytes taken per write (default 504),
    // and a delay of every UART exchange in milliseconds (default 0).
    static bool setUart(int32_t type, uint32_t position, uint32_t capacity, uint32_t accept,
                        uint32_t delayMs);
    static bool feedUart(int32_t type, uint32_t position, const uint8_t* data, uint32_t n);
    static uint32_t uartPending(int32_t type, uint32_t position);
    // Bytes the pty bridge (class setting "UartPty" 1) brought into the device's input.
    static uint64_t uartBridged(int32_t type, uint32_t position);
    // The last UART configuration (+904..+911 of its record).
    static bool uartConfig(int32_t type, uint32_t position, uint8_t* bytes8);
    // Quartz requests seen: starts, stops, trims and the last trim value (signed).
    struct Quartz {
        uint32_t starts, stops, trims;
        int32_t lastTrim;
    };
    static bool quartz(int32_t type, uint32_t position, Quartz* out);
    // Service values of family B: four readings, a signed one and the two scales.
    static bool setService(int32_t type, uint32_t position, const uint16_t readings[4], int16_t signedReading,
                           float scale, float signedScale);
    // Family B's calibration table (32 ratios, 32 offsets) and the code its reply carries (default 19).
    static bool setCalibration(int32_t type, uint32_t position, const float ratios[32],
                               const int32_t offsets[32], uint16_t replyCode);
    // The payload of the last block 20 (264 bytes: ratios, offsets, DAC ratio and offset).
    static bool lastDefaultCalibration(int32_t type, uint32_t position, uint8_t* bytes264);
    // Forgets the counts and restores the UART's defaults.
    static bool reset(int32_t type, uint32_t position);
};

} // namespace varnik::sim
