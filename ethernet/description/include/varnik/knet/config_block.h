// The device's 512-byte configuration block: every configuration exchange
// carries one, the request as the configuration command (code 18) and the
// reply as the device's current configuration. Its header is the command
// block's (code, status, two arguments); its payload has a part shared by all
// families and two family layouts: one of family A, one of families B to E.
// The offsets below are those of the whole block, header included.
#pragma once

#include <cstdint>

namespace varnik::knet {

inline constexpr uint32_t kConfigBlockSize = 512;
inline constexpr uint16_t kSetConfiguration = 18;
inline constexpr uint16_t kQueryConfiguration = 0;

// Header and the payload shared by every family.
namespace block {
inline constexpr uint32_t kCode = 0;      // u16
inline constexpr uint32_t kStatus = 2;    // u16
inline constexpr uint32_t kFirstArg = 4;  // u16; in the calibration read: byte count
inline constexpr uint32_t kSecondArg = 6; // u16
inline constexpr uint32_t kPayload = 8;
inline constexpr uint32_t kEnableADC = 8;           // u16
inline constexpr uint32_t kEnableDAC = 10;          // u16
inline constexpr uint32_t kOptions = 12;            // u16, the record's +8
inline constexpr uint32_t kQuantityChannelADC = 14; // u16
inline constexpr uint32_t kQuantityChannelDAC = 16; // u16
inline constexpr uint32_t kTypeDataADC = 18;        // byte, 1 = 32-bit samples
inline constexpr uint32_t kTypeDataDAC = 19;        // byte
inline constexpr uint32_t kChannel = 20;            // u32
inline constexpr uint32_t kChannelDAC = 24;         // u32
inline constexpr uint32_t kHCPChannel = 28;         // u32
inline constexpr uint32_t kChannelExtra = 32;       // u32, the record's +20
inline constexpr uint32_t kNumberInput = 36;        // u16
inline constexpr uint32_t kNumberOutDAC = 38;       // u16
inline constexpr uint32_t kAtten = 168;             // u16[4]
inline constexpr uint32_t kModaADC = 186;           // u16
inline constexpr uint32_t kRate = 188;              // u16
inline constexpr uint32_t kRateDAC = 190;           // u16
inline constexpr uint32_t kSizePacketADC = 192;     // u16
inline constexpr uint32_t kSizePacketDAC = 194;     // u16
inline constexpr uint32_t kSizeBufferDSPDAC = 196;  // u32, the record's +1316
inline constexpr uint32_t kDigitalInput = 216;      // u32, the record's +1100
inline constexpr uint32_t kDigitalOutput = 220;     // u32
inline constexpr uint32_t kTestCode = 224;          // u16[3], the record's +904..+908
inline constexpr uint32_t kVersionText = 236;       // 31 bytes, zero-padded
inline constexpr uint32_t kVersionTextLength = 31;
inline constexpr uint32_t kModelName = 268; // NUL-terminated, 2 to 15 characters
inline constexpr uint32_t kModelNameLength = 16;
inline constexpr uint32_t kSerialNumber = 300;         // u32
inline constexpr uint32_t kModelNumber = 304;          // u32
inline constexpr uint32_t kDigitalOutEnable = 316;     // u32
inline constexpr uint32_t kResolutionADC = 320;        // float, 0 = not given
inline constexpr uint32_t kResolutionDAC = 328;        // float
inline constexpr uint32_t kChannelResolutionADC = 336; // float[32]
inline constexpr uint32_t kChannelResolutionDAC = 464; // float[4]
inline constexpr uint32_t kRevision = 504;             // u16; 0 or above 1000 count as 1
} // namespace block

// Family A's layout of the rest.
namespace blockA {
inline constexpr uint32_t kKodAmplify = 40;  // u16[32]; in the four-pair mode the odd entries carry the pairs
inline constexpr uint32_t kPRUS = 104;       // u16[32]
inline constexpr uint32_t kOptionBits = 176; // u16
inline constexpr uint32_t kCycleDAC = 182;   // u16, the record's +1064
inline constexpr uint32_t kExtCycle = 184;   // u16, the record's +1068
inline constexpr uint32_t kReserved212 = 212;
inline constexpr uint32_t kStatusBytes = 214;         // 2 bytes, the record's +1512, +1513
inline constexpr uint32_t kStartTime = 284;           // u32
inline constexpr uint32_t kTime1504 = 288;            // u64
inline constexpr uint32_t kTime1496 = 296;            // i32, x 100
inline constexpr uint32_t kWord1524 = 400;            // u32, u32
inline constexpr uint32_t kGenerator = 408;           // u16 +1532, u16 +1534, u32 +1536, +1540, +1544
inline constexpr uint32_t kDacMuxMode = 426;          // u16, the record's +1550
inline constexpr uint32_t kWord1554 = 430;            // u16
inline constexpr uint32_t kDacMuxWaitRequest = 436;   // u16, the record's +1564
inline constexpr uint32_t kAttenEx = 438;             // u16, the record's +1640 (32-bit devices)
inline constexpr uint32_t kWord1612 = 440;            // u32
inline constexpr uint32_t kDeviceErrors = 444;        // u32: bit 0 and bit 1 are counted
inline constexpr uint32_t kDacOutputFlags = 448;      // int8[4]
inline constexpr uint32_t kDacOutputValues = 452;     // int8[4]
inline constexpr uint32_t kExternalStopButton = 456;  // u32, the record's +1652
inline constexpr uint32_t kChannelStatusFilter = 460; // u32, the record's +1648
inline constexpr uint32_t kFirstInput = 488;          // u16
inline constexpr uint32_t kChargeChannel = 492;       // u32
inline constexpr uint32_t kOverloadValue = 496;       // u32
inline constexpr uint32_t kOverloadMask = 500;        // u32
inline constexpr uint32_t kStatusBytes2 = 506;        // 3 bytes, the record's +1514, +1515, +1608
} // namespace blockA

// The layout of families B to E.
namespace blockBE {
inline constexpr uint32_t kKodAmplify = 40;   // u16[16]
inline constexpr uint32_t kStartTime = 72;    // u64, the low 32 bits sent
inline constexpr uint32_t kTime1496 = 80;     // u64
inline constexpr uint32_t kTime1504 = 88;     // u64
inline constexpr uint32_t kStatusBytes = 96;  // 6 bytes (B) or 4, the record's +1512..
inline constexpr uint32_t kWord1518 = 102;    // u16 (B)
inline constexpr uint32_t kPRUS = 104;        // u16[16]
inline constexpr uint32_t kWord1520 = 136;    // u16, u16 (B)
inline constexpr uint32_t kWord1524 = 140;    // u32, u32
inline constexpr uint32_t kByte1608 = 148;    // byte
inline constexpr uint32_t kWord1612 = 164;    // u32
inline constexpr uint32_t kOptionBits = 184;  // u16, the bits of family A's +176
inline constexpr uint32_t kWord914 = 234;     // u16 (B)
inline constexpr uint32_t kChannelDiff = 312; // u32 (B, C, D)
} // namespace blockBE

// Option bits (family A's +176, families B to E's +184).
namespace optionBit {
inline constexpr uint16_t kExtStart = 1;
inline constexpr uint16_t kExtStartDAC = 2;
inline constexpr uint16_t kExtFreq = 4;
inline constexpr uint16_t kExtFreqDAC = 8;
inline constexpr uint16_t kNoExtCycle = 16; // the record's +1068 is 0
inline constexpr uint16_t kStartTime = 32;  // a start time is set
} // namespace optionBit

} // namespace varnik::knet
