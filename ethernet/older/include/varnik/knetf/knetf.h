// libKnetF.so: the older Ethernet driver library of family F. The first
// process that opens a device with an address becomes its owner and runs four
// threads for it (command, ADC data, DAC data, watchdog); every process that
// loads the library reaches the device through one shared section, the named
// locks and events of the device and its command mapping, and waits for the
// answer in its own thread. Device indexes are 0 to 130; every export answers
// an integer code (0 on success) and never throws.
#pragma once

#include <cstdint>

#define KNETF_EXPORT extern "C" __attribute__((visibility("default")))

KNETF_EXPORT int32_t KnetOpen_F(int32_t index, int32_t openTimeout, int32_t callTimeout, const char* address,
                                int32_t port);
KNETF_EXPORT int32_t KnetClose_F(int32_t index, int32_t timeout);
KNETF_EXPORT int32_t KnetGetReady_F(int32_t index);
KNETF_EXPORT int32_t KnetGetReadyExt_F(int32_t index, char* address, int32_t* port);
KNETF_EXPORT int32_t KnetGetData_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetPutData_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetGetInfo_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetPutInfo_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetFlag_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetStart_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetStop_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetStopDSP_F(int32_t index, int32_t timeout);
KNETF_EXPORT int32_t KnetBufferSize_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetBuffer_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetRemBuffer_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetSendCommand_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetReceiveCommand_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetGetDigInput_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetSetDigOutput_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetSetDigOutEnable_F(int32_t index, int32_t timeout, void* record);
KNETF_EXPORT int32_t KnetLockCommands_F(int32_t index);
KNETF_EXPORT int32_t KnetUnLockCommands_F(int32_t index);

namespace varnik::knetf {

inline constexpr int32_t kDevices = 131;

// Results besides 0.
namespace result {
inline constexpr int32_t kBadIndex = 256;
inline constexpr int32_t kStartRefused = 257;
inline constexpr int32_t kBadRing = 258;
inline constexpr int32_t kBadSize = 3;
inline constexpr int32_t kBadDacMask = 4;
inline constexpr int32_t kShortBuffer = 5;
inline constexpr int32_t kThreadsLeft = 768;
inline constexpr int32_t kBadPort = 1024;
inline constexpr int32_t kNoCommandMapping = 1280;
inline constexpr int32_t kNotServed = 2048;
inline constexpr int32_t kRecordLock = 0x80200;    // + 1 command lock, + 2 hand-over, + 3 answer
inline constexpr int32_t kNoDeviceModel = 0x80205; // four replies of another model
inline constexpr int32_t kThreadEnded = 0x700;     // + the command thread's error code
} // namespace result

} // namespace varnik::knetf
