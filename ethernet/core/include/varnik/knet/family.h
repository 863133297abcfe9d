// The traits of each device family served by an Ethernet driver library: the
// family code used in every shared-object name and the constants the device
// link, the stream code and the ring exports read. One row per family; a
// library picks its row by letter and never branches on the family elsewhere.
#pragma once

#include <cstdint>

namespace varnik::knet {

struct FamilyConstants {
    uint32_t updateWhileStreaming; // the record is refreshed while the ADC streams
    uint32_t counterBaseOne;       // device counters start at 1
    uint32_t adcPortOffset;        // the ADC channel's port offset tried first (512 or 1)
    uint16_t channelPairFirst;
    uint16_t channelPairSecond;
    uint16_t adcPacketCount;
    uint16_t dacPacketCount;
    uint16_t adcPacketWords;
    uint16_t dacPacketWords;
    uint32_t adcRingSize; // 16-bit samples
    uint32_t dacRingSize;
    uint32_t reconnectQuery;      // the device is asked for its state after a reconnect
    uint32_t statusBitsInSamples; // samples carry status bits
    uint32_t calibrationCode;     // the family's calibration command code
};

struct FamilyTraits {
    const char* code; // "A" .. "E"
    FamilyConstants constants;
};

// The row of a family letter 'A' to 'E'; nullptr for any other.
const FamilyTraits* familyTraits(char letter);

// Number of set bits among positions 0 .. count - 1 of value.
uint32_t CountBits(uint32_t value, uint32_t count);

} // namespace varnik::knet
