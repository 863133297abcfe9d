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
inline constexpr int32_t kRefused = 2048;
inline constexpr int32_t kNotReady = 2049;
inline constexpr int32_t kNoArgumentKind = 3840;
inline constexpr int32_t kTimedOut = 0x80202;
} // namespace status

// The arguments an export passes after its device number, each widened to a
// pointer-sized word (texts and records as addresses, numbers as values).
struct ExportArgs {
    uintptr_t a[4] = {};
};

// The subscriber's callback: device, event bit, the event's data and length,
// and the caller's pointer-sized value.
using SubscriberCallback = void (*)(uint32_t device, uint32_t event, const void* data, uint32_t length,
                                    uintptr_t user);

int32_t DispatchExport(const FamilyTraits& family, uint32_t device, uint32_t code,
                       const ExportArgs& args) noexcept;
// The record checks of the process-command export, then operation 23.
int32_t ExportProcessCommand(const FamilyTraits& family, uint32_t device, uint32_t limit,
                             void* record) noexcept;
// Stops the ADC, then the DAC; 0 when both stops succeed.
int32_t ExportStopDSP(const FamilyTraits& family, uint32_t device) noexcept;
int32_t ExportSubscribe(const FamilyTraits& family, uint32_t flags, SubscriberCallback callback,
                        uintptr_t user) noexcept;

} // namespace varnik::knet
