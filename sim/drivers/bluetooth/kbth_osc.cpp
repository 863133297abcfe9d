// Stand-in for the outside Bluetooth driver library libKbthG.so: the
// oscilloscope-family entries (_Osc) over a second set of simulated
// oscilloscopes, reached at sim positions kBluetoothBase + slot. Records are
// 2048 bytes; results are 0 for success. The family-G entries are in
// kbth_g.cpp. The environment variable VARNIK_SIM_BT_OSC_SLOTS (0..5, default
// 5) says how many slots answer, so a test can run a program with no
// Bluetooth oscilloscope at all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"

namespace {

using varnik::os::driver::Device;
namespace req = varnik::quorin::req;

constexpr int32_t kFailed = 0x800;
std::mutex gMutex;
// A slot's device and its opens: the device interface keeps no count for
// Bluetooth slots, so the library closes the device at its last close.
std::unique_ptr<Device> gSlots[5];
int gOpens[5] = {};

// Slots the stand-in serves: VARNIK_SIM_BT_OSC_SLOTS when it is a number 0..5, else 5.
int32_t servedSlots() {
    const char* v = std::getenv("VARNIK_SIM_BT_OSC_SLOTS");
    if (!v || !*v) return 5;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (*end == 0 && n >= 0 && n <= 5) ? int32_t(n) : 5;
}

Device* slotDevice(int32_t slot) {
    if (slot < 0 || slot > 4) return nullptr;
    std::lock_guard l(gMutex);
    return gSlots[slot].get();
}

int32_t exchange(int32_t slot, uint32_t code, void* record) {
    Device* d = slotDevice(slot);
    if (!d || !record) return kFailed;
    if (!d->request(code, record, 2048)) return kFailed;
    uint32_t e;
    std::memcpy(&e, static_cast<uint8_t*>(record) + 880, 4);
    return int32_t(e);
}

} // namespace

#define KBTH_EXPORT extern "C" __attribute__((visibility("default"))) int32_t

KBTH_EXPORT KbthOpen_Osc(int32_t slot, intptr_t, intptr_t, intptr_t) {
    if (slot < 0 || slot >= servedSlots()) return kFailed;
    std::lock_guard l(gMutex);
    if (!gSlots[slot])
        gSlots[slot] = varnik::sim::SimControl::openNode(13, varnik::sim::kBluetoothBase + uint32_t(slot));
    if (!gSlots[slot]) return kFailed;
    ++gOpens[slot];
    return 0;
}
KBTH_EXPORT KbthClose_Osc(int32_t slot, intptr_t) {
    if (slot < 0 || slot > 4) return kFailed;
    std::lock_guard l(gMutex);
    if (gOpens[slot] > 0 && --gOpens[slot] == 0) gSlots[slot].reset();
    return 0;
}
KBTH_EXPORT KbthGetData_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kGetData, r) == kFailed ? kFailed : 0;
}
KBTH_EXPORT KbthPutData_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kPutData, r) == kFailed ? kFailed : 0;
}
KBTH_EXPORT KbthGetInfo_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kGetInfo, r);
}
KBTH_EXPORT KbthPutInfo_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kApplyInfo, r);
}
KBTH_EXPORT KbthStart_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kStart, r);
}
KBTH_EXPORT KbthStop_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kStop, r);
}
KBTH_EXPORT KbthBufferSize_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kSetBufferSize, r);
}
KBTH_EXPORT KbthBuffer_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kMapRing, r);
}
KBTH_EXPORT KbthRemBuffer_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kUnmapRing, r);
}
KBTH_EXPORT KbthSetDigOutEnable_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kSetDigOutEnable, r);
}
KBTH_EXPORT KbthSetDigOutput_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kSetDigOutput, r);
}
KBTH_EXPORT KbthGetDigInput_Osc(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kGetData, r) == kFailed ? kFailed : 0;
}
KBTH_EXPORT KbthStopDSP_Osc(int32_t slot, intptr_t) {
    uint8_t r[2048] = {};
    return exchange(slot, req::kStopDsp, r);
}
KBTH_EXPORT KbthSendCommand_Osc(int32_t, intptr_t, void*) {
    return kFailed;
}
KBTH_EXPORT KbthReceiveCommand_Osc(int32_t, intptr_t, void*) {
    return kFailed;
}
KBTH_EXPORT KbthLockCommands_Osc(int32_t) {
    return 0;
}
KBTH_EXPORT KbthUnLockCommands_Osc(int32_t) {
    return 0;
}
KBTH_EXPORT KbthGetReady_Osc(int32_t slot) {
    return slotDevice(slot) ? 0 : kFailed;
}
KBTH_EXPORT KbthFlag_Osc(int32_t, intptr_t, void*) {
    return 0;
}
KBTH_EXPORT KbthExclusive1Open_Osc(int32_t) {
    return 0;
}
KBTH_EXPORT KbthExclusive1Close_Osc(int32_t) {
    return 0;
}
KBTH_EXPORT KbthExclusive2Open_Osc(int32_t) {
    return 0;
}
KBTH_EXPORT KbthExclusive2Close_Osc(int32_t) {
    return 0;
}
