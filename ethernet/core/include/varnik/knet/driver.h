// The shared core of the Ethernet driver libraries KnetA .. KnetE. Each
// library's exports are thin wrappers over these entries: they pass their
// family's traits, the device number, the operation code and their arguments,
// and return what the core returns. The core starts its event loop and watcher
// thread at the first call, answers from any thread, never lets an exception
// out, and shares each device of the family between processes through one
// elected host process.
#pragma once

#include <cstdint>

#include "varnik/knet/family.h"

namespace varnik::knet {

namespace status {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kLengthMismatch = 2; // DAC multiplexer data: no buffer and no length, or too long
inline constexpr int32_t kSizeOutOfRange = 3;
inline constexpr int32_t kStateHeld = 4; // the device is in, or has just left, the lost state
inline constexpr int32_t kBlockTooSmall = 5;
inline constexpr int32_t kOpenCancelled = 13;
inline constexpr int32_t kStartRefused = 257;
inline constexpr int32_t kIdentification = 773; // the device is of another model
inline constexpr int32_t kRefused = 2048;
inline constexpr int32_t kNotReady = 2049;
inline constexpr int32_t kNoArgumentKind = 3840;
inline constexpr int32_t kTimedOut = 0x80202;
} // namespace status

// The operation an export asks for: its code in the operation table. Every
// export passes one; codes 1 to 30 have rows, 0 is the empty row.
enum class Op : uint32_t {
    None = 0,
    GetReady = 1,
    GetReadyExt = 2,
    Open = 3,
    Close = 4,
    GetData = 5,
    PutData = 6,
    GetInfo = 7,
    PutInfo = 8,
    LockCommands = 9,
    UnLockCommands = 10,
    SendCommand = 11,
    ReceiveCommand = 12,
    Buffer = 13,
    RemBuffer = 14,
    BufferSize = 15,
    Start = 16,
    Stop = 17,
    Flag = 18,
    StartAgain = 19, // no export calls it; it starts as Start does
    GetDigInput = 20,
    SetDigOutput = 21,
    SetDigOutEnable = 22,
    ProcessCommand = 23,
    GetDataDacMux = 24,
    GetResolution = 25,
    SetResolution = 26,
    SaveResolution = 27,
    CancelOpen = 28,
    SetDefaultInfo = 29,
    Bind = 30,
};
inline constexpr uint32_t kOperationCount = 31; // rows of the table, the empty one included

// The subscriber's event bits, and what raises each.
namespace event {
inline constexpr uint32_t kMessage6 = 1;      // message type 6 from the host, no data
inline constexpr uint32_t kMessage7 = 2;      // message type 7, 8 bytes
inline constexpr uint32_t kState = 4;         // the slot's state changed, the new state
inline constexpr uint32_t kMessage8 = 8;      // message type 8, 16 bytes
inline constexpr uint32_t kMessage9 = 16;     // message type 9, 16 bytes
inline constexpr uint32_t kDeviceError = 32;  // the device's error code
inline constexpr uint32_t kMessage11 = 64;    // message type 11, 8 bytes
inline constexpr uint32_t kAdcProgress = 128; // the ADC's progress, 32 bytes
} // namespace event

// The arguments an export passes after its device number, each widened to a
// pointer-sized word (texts and records as addresses, numbers as values).
struct ExportArgs {
    uintptr_t a[4] = {};
};

// The subscriber's callback: device, event bit, the event's data and length,
// and the caller's pointer-sized value.
using SubscriberCallback = void (*)(uint32_t device, uint32_t event, const void* data, uint32_t length,
                                    uintptr_t user);

// code is an Op; any other value is answered as the table says (2048 beyond
// the table).
int32_t DispatchExport(const FamilyTraits& family, uint32_t device, uint32_t code,
                       const ExportArgs& args) noexcept;
inline int32_t DispatchExport(const FamilyTraits& family, uint32_t device, Op op,
                              const ExportArgs& args) noexcept {
    return DispatchExport(family, device, static_cast<uint32_t>(op), args);
}
// The record checks of the process-command export, then Op::ProcessCommand.
int32_t ExportProcessCommand(const FamilyTraits& family, uint32_t device, uint32_t limit,
                             void* record) noexcept;
// Stops the ADC, then the DAC; 0 when both stops succeed.
int32_t ExportStopDSP(const FamilyTraits& family, uint32_t device) noexcept;
int32_t ExportSubscribe(const FamilyTraits& family, uint32_t flags, SubscriberCallback callback,
                        uintptr_t user) noexcept;

} // namespace varnik::knet
