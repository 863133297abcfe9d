// The device commands of families B, C and D: quartz synchronisation, the
// device's UART, the recorder mode, the reset, the service values and the
// asynchronous gate. None has an operation of its own: each builds a 512-byte
// command block from the caller's 2048-byte record, sends it as an outside
// process command (so an exclusive hold of the device refuses every one of
// them), and copies back into the record what its command answers. The
// family libraries export them by name; which family exports which is the
// libraries' own export list.
#pragma once

#include <cstdint>

#include "varnik/knet/family.h"

namespace varnik::knet {

enum class DeviceCommand : uint32_t {
    ConfigSynhrQuartz,
    GetSynhrTimeQuartz,
    ConfigUART,
    ReadUART,
    WriteUART,
    SwitchUART,
    ReadFromUART,
    SetRegistratorMode,
    ResetAM,
    ReadUT,
    AsynchrGate,
};

// The command's export: device number, time limit in milliseconds (0 means
// 10000) and the caller's record. The result is the process command's, or
// what the command's own rules answer without a device exchange.
int32_t ExportDeviceCommand(const FamilyTraits& family, uint32_t device, DeviceCommand command,
                            uint32_t limit, void* record) noexcept;

namespace testing {
// The command's fill and copy-back around `answer` (512 bytes) in place of a
// device exchange that ended with `result`; the result is the export's.
int32_t answerDeviceCommand(DeviceCommand command, void* record, const uint8_t* answer,
                            int32_t result) noexcept;
} // namespace testing

} // namespace varnik::knet
