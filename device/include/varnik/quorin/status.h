// Status codes of the device interface. Flags are disjoint bits, so OR and
// addition give the same value (0x10FF01: an Ethernet library function is
// missing; 0x20FF01: a Bluetooth library function is missing).
#pragma once

#include <cstdint>

namespace varnik::quorin::status {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kOtherHalf = 2;       // the board half works as the other converter
inline constexpr int32_t kBadIndex = 0x100;    // index or argument out of range
inline constexpr int32_t kHeld = 0x200;        // exclusive flag already set; value out of range
inline constexpr int32_t kLockRefused = 0x300; // the driver's device lock request failed
inline constexpr int32_t kWriteBack = 0x400;   // writing the record back failed
inline constexpr int32_t kUnidentifiedUsb = 0x500;
inline constexpr int32_t kProblemStart = 0x501;
inline constexpr int32_t kProblemInstall = 0x502;
inline constexpr int32_t kProblemUnsigned = 0x503;
inline constexpr int32_t kProblemOther = 0x504;
inline constexpr int32_t kFailed = 0x800;   // request or transport failed; held by another process
inline constexpr int32_t kOverflow = 0x900; // Overflow set; wrong reply
inline constexpr int32_t kNotFound = 0xA00;
inline constexpr int32_t kIdentification = 0xB00;
inline constexpr int32_t kWrongIdentity = 0xC00;
inline constexpr int32_t kRecordRead = 0x1800; // a record read inside an operation failed
inline constexpr int32_t kNotSupported = 0xFF00;
inline constexpr int32_t kMissing = 0xFF01; // transport library or function missing
inline constexpr int32_t kStep1 = 0x1000;
inline constexpr int32_t kStep2 = 0x2000;
inline constexpr int32_t kStep3 = 0x4000;
inline constexpr int32_t kEthernet = 0x100000;
inline constexpr int32_t kBluetooth = 0x200000;

// Adds a library flag to a non-zero library result.
constexpr int32_t flagged(int32_t result, int32_t flag) {
    return result == 0 ? 0 : (result | flag);
}

} // namespace varnik::quorin::status
