// Device interface classes and request codes of the kernel drivers that the
// device library talks to. The classes are the identifiers the drivers
// register (one per direct board type and per USB family; family G has a
// second one for its slots 137 to 273); the request codes are buffered
// requests numbered from 0x222000 in steps of 4, whose meaning depends on the
// driver generation.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnik::quorin {

// Returns the interface class of a device type code, empty for a type without a driver.
constexpr std::string_view interfaceClassOf(int32_t type) {
    switch (type) {
    case 0:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b0}";
    case 1:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b1}";
    case 2:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b2}";
    case 3:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b3}";
    case 4:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b4}";
    case 5:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b5}";
    case 6:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b6}";
    case 7:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b7}";
    case 8:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b8}";
    case 9:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000b9}";
    case 10:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f7}";
    case 4106:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000001f7}";
    case 11:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000bb}";
    case 12:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f8}";
    case 13:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000fc}";
    case 14:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f1}";
    case 15:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f5}";
    case 16:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f3}";
    case 17:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f4}";
    case 18:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f6}";
    case 19:
        return "{6b1f0a00-5d2e-4c31-9a77-0000000000f2}";
    default:
        return {};
    }
}

// The maker's USB vendor id as the device manager shows it in "USB\VID_xxxx&...".
inline constexpr std::string_view kMakerVendorId = "2F1A";

// Identity words that drivers put into DeviceIdentity.
inline constexpr uint32_t kIdentityNewer = 0x4000B;

// Request codes. Newer drivers: types 6 and 9 to 19; older drivers: types 0 to 5, 7, 8.
namespace req {
inline constexpr uint32_t kStopDsp = 0x222000; // newer: stop the DSP; older: half to DAC mode
inline constexpr uint32_t kGetData = 0x222004; // newer: raw record; older: half to ADC mode
inline constexpr uint32_t kPutData = 0x222008; // newer: raw write; older: read a half's mode
inline constexpr uint32_t kGetInfo = 0x22200C;
inline constexpr uint32_t kApplyInfo = 0x222010;
inline constexpr uint32_t kSetBufferSize = 0x222014;
inline constexpr uint32_t kMapRing = 0x222018;
inline constexpr uint32_t kUnmapRing = 0x22201C; // older: map the ring
inline constexpr uint32_t kStart = 0x222020;
inline constexpr uint32_t kStop = 0x222024;
inline constexpr uint32_t kOldStart = 0x222028;
inline constexpr uint32_t kLock = 0x22202C; // older: start state
inline constexpr uint32_t kUnlock = 0x222030;
inline constexpr uint32_t kSetDigOutput = 0x222038;
inline constexpr uint32_t kSetDigOutEnable = 0x22203C; // older type 1: flag word
inline constexpr uint32_t kOldPosition = 0x222040;
inline constexpr uint32_t kOldStop = 0x222044;
inline constexpr uint32_t kOldError = 0x222048;
inline constexpr uint32_t kOldLoadDsp = 0x222060;
inline constexpr uint32_t kOldUnloadDsp = 0x222064;
inline constexpr uint32_t kOldHaltDsp = 0x222068;
inline constexpr uint32_t kOldGetData = 0x22206C;
inline constexpr uint32_t kOldVersion = 0x222070;
inline constexpr uint32_t kOldSetBufferSize = 0x222078;
inline constexpr uint32_t kOldUnmapRing = 0x222080;
inline constexpr uint32_t kOldTestCode = 0x222090;
inline constexpr uint32_t kSendBlock = 0x2220C0;
inline constexpr uint32_t kReceiveBlock = 0x2220C4;
inline constexpr uint32_t kProcessBlock = 0x2220C8;
} // namespace req

} // namespace varnik::quorin
