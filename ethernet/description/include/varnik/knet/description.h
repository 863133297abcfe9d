// Family descriptions of the Ethernet driver libraries: what differs between
// device families A to E, as pure functions over the device's 512-byte
// configuration block and the 2048-byte device record. They turn a block into
// the record's defaults and current configuration, build the configuration
// command from a record, check and take over a caller's record, apply the
// device's calibration block and (family B) compare two configurations. They
// run on the host's loop thread, never block, allocate or talk to the
// network, and never divide by a value a device or a caller gave without
// checking it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "varnik/knet/config_block.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::knet {

// Bits of DescriptionState::featureBits.
namespace feature {
inline constexpr uint32_t kAdc32 = 1;            // 32-bit ADC sample path
inline constexpr uint32_t kAdc16 = 2;            // 16-bit ADC sample path
inline constexpr uint32_t kGainsAsZero = 4;      // gain codes are sent as zero
inline constexpr uint32_t kFamilyA = 8;          // set by every family A description
inline constexpr uint32_t kOldStreamTiming = 16; // older family B firmware
inline constexpr uint32_t kFirmwareKnown = 32;   // the firmware identification matched (family A)
} // namespace feature

// What a description tells the core about a device; the core clears the
// feature bits before every MakeDefaultInfo.
struct DescriptionState {
    uint32_t serialNumber = 0;
    uint32_t calibrationLength = 0; // bytes of the calibration read; 0 = none
    uint32_t featureBits = 0;
};

// Family A reports what a configuration reply says: the device's error bits,
// and an overload (channel mask, value). Either may be absent.
struct DeviceReports {
    void (*deviceError)(void* context, uint32_t errorBits) = nullptr;
    void (*overload)(void* context, uint32_t mask, uint32_t value) = nullptr;
    void* context = nullptr;
};

// AcceptNewInfo's results besides 0.
namespace accept {
inline constexpr int32_t kBadAdcMask = 3;
inline constexpr int32_t kBadDacMask = 4;
} // namespace accept

// One family's operations. `description` is always a whole 512-byte block.
struct FamilyDescription {
    char letter;
    // 0 when the block describes a device of this family, else the device's
    // model number (at least 14); nothing is written then.
    int32_t (*MakeDefaultInfo)(DescriptionState& state, _ADC_INFO_EXT& record, const uint8_t* description);
    // reports: family A only; nullptr for none.
    void (*ApplyDeviceConfig)(DescriptionState& state, _ADC_INFO_EXT& record, const uint8_t* description,
                              const DeviceReports* reports);
    void (*BuildConfigCommand)(const DescriptionState& state, const _ADC_INFO_EXT& record, uint8_t* block,
                               uint16_t firstArg, uint16_t secondArg);
    // 0, or accept::kBadAdcMask / kBadDacMask with the record unchanged.
    int32_t (*AcceptNewInfo)(_ADC_INFO_EXT& record, const _ADC_INFO_EXT& newInfo);
    // Families A, B and E (else nullptr). A block of another length than
    // calibrationBytes changes nothing and gives false.
    bool (*ApplyCalibration)(_ADC_INFO_EXT& record, const uint8_t* block, std::size_t length);
    uint32_t calibrationBytes;
    // Family B (else nullptr): true when both blocks describe the same device
    // in the same configuration. The first difference is written to the debug
    // output as a MISMATCH line.
    bool (*CompareDeviceConfigs)(const uint8_t* saved, const uint8_t* fresh);
};

// The row of a family letter 'A' to 'E'; nullptr for any other.
const FamilyDescription* familyDescription(char letter);

// Family B's comparison, with the MISMATCH line (empty when none) handed back.
bool CompareDeviceConfigsB(const uint8_t* saved, const uint8_t* fresh, std::string* mismatch);

// The byte rate R of a family B device that the stream logic and the resume
// window work with: the Rate code's table value times the number of enabled
// ADC inputs (NumberInput, which the configuration block carries at +36).
uint32_t FamilyBByteRate(const _ADC_INFO_EXT& record);

// Record +836. The descriptions read it as the first usable ADC input, the
// family A back-end as the number of virtual channels; both uses count the
// real channels as QuantityChannelADC minus this value.
inline uint16_t firstUsableInput(const _ADC_INFO_EXT& record) {
    return record.QuantityChannelVirtual;
}
inline void setFirstUsableInput(_ADC_INFO_EXT& record, uint16_t value) {
    record.QuantityChannelVirtual = value;
}

// The plausibility rule: a value from a device replaces a record value only
// when the top four bits of its pattern (sign and the three highest exponent
// bits) equal the reference's. A pattern with a zero exponent (zero or
// subnormal) never passes: no resolution or factor is that small, and it is
// what an empty block holds. For a double the float is converted first and the
// double patterns are compared.
bool plausibleFloat(float value, float reference);
bool plausibleDouble(float value, double reference);

} // namespace varnik::knet
