// Stand-in for the family-G entries (_G) of the outside Bluetooth driver
// library: a simulated family-G device on a slot that has no USB board.
// Slot s (0..273) is the node of type 10 (s < 137) or 4106 (s - 137) at sim
// position kBluetoothBase + its index, so a board that is switched off on
// USB (Count 0) can still be reached here. Records are 2048 bytes; command
// blocks travel by the 32-bit address and capacity of the record's command
// fields (+892, +896). LockCommands takes a per-slot lock shared between
// processes. Results are 0 for success.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "varnik/os/sync.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"

namespace {

using varnik::os::driver::Device;
namespace req = varnik::quorin::req;

constexpr int32_t kFailed = 0x800;
constexpr int32_t kSlots = 274;
constexpr int32_t kSecondRange = 137;
constexpr uint32_t kMaxPosition = 16;

struct Slot {
    std::unique_ptr<Device> device;
    int opens = 0;
    std::unique_ptr<varnik::os::NamedMutex> lock;
};
std::mutex gMutex;
Slot gSlots[kSlots];

bool badSlot(int32_t slot) {
    return slot < 0 || slot >= kSlots;
}
Device* slotDevice(int32_t slot) {
    if (badSlot(slot)) return nullptr;
    std::lock_guard l(gMutex);
    return gSlots[slot].device.get();
}

int32_t exchange(int32_t slot, uint32_t code, void* record) {
    Device* d = slotDevice(slot);
    if (!d || !record) return kFailed;
    if (!d->request(code, record, 2048)) return kFailed;
    uint32_t e;
    std::memcpy(&e, static_cast<uint8_t*>(record) + 880, 4);
    return int32_t(e);
}
int32_t raw(int32_t slot, uint32_t code, void* record) {
    return exchange(slot, code, record) == kFailed ? kFailed : 0;
}

// A command block named by the record: its address below 4 GiB and capacity.
int32_t block(int32_t slot, uint32_t code, void* record) {
    Device* d = slotDevice(slot);
    if (!d || !record) return kFailed;
    auto* r = static_cast<_ADC_INFO*>(record);
    auto* b = reinterpret_cast<uint8_t*>(uintptr_t(r->CommandBlock));
    uint32_t capacity = r->CommandBlockSize;
    if (!b || capacity < 512) return kFailed;
    if (code == req::kSendBlock) capacity = 512;
    if (capacity > 1024) capacity = 1024;
    if (!d->request(code, b, capacity)) return kFailed;
    r->CommandBlockSize = capacity;
    return 0;
}

} // namespace

#define KBTH_EXPORT extern "C" __attribute__((visibility("default"))) int32_t

KBTH_EXPORT KbthOpen_G(int32_t slot, intptr_t, intptr_t, intptr_t) {
    if (badSlot(slot)) return kFailed;
    const int32_t type = slot < kSecondRange ? 10 : 4106;
    const uint32_t position = varnik::sim::kBluetoothBase + uint32_t(slot % kSecondRange);
    if (position >= kMaxPosition) return kFailed;
    std::lock_guard l(gMutex);
    Slot& s = gSlots[slot];
    if (!s.device) {
        s.device = varnik::sim::SimControl::openNode(type, position);
        // The library reaches the device before it reports it open.
        uint8_t probe[2048] = {};
        if (s.device && !s.device->request(req::kGetData, probe, sizeof probe)) s.device.reset();
    }
    if (!s.device) return kFailed;
    ++s.opens;
    return 0;
}
KBTH_EXPORT KbthClose_G(int32_t slot, intptr_t) {
    if (badSlot(slot)) return kFailed;
    std::lock_guard l(gMutex);
    Slot& s = gSlots[slot];
    if (s.opens > 0 && --s.opens == 0) s.device.reset();
    return 0;
}
KBTH_EXPORT KbthLockCommands_G(int32_t slot) {
    if (badSlot(slot)) return kFailed;
    varnik::os::NamedMutex* m;
    {
        std::lock_guard l(gMutex);
        Slot& s = gSlots[slot];
        if (!s.lock) {
            std::error_code ec;
            s.lock = varnik::os::NamedMutex::open("Local\\Varnik.Kbth.G.Lock." + std::to_string(slot), ec);
        }
        m = s.lock.get();
    }
    if (m) m->lock(varnik::os::kInfinite);
    return 0;
}
KBTH_EXPORT KbthUnLockCommands_G(int32_t slot) {
    if (badSlot(slot)) return kFailed;
    std::lock_guard l(gMutex);
    if (gSlots[slot].lock) gSlots[slot].lock->unlock();
    return 0;
}
KBTH_EXPORT KbthGetData_G(int32_t slot, intptr_t, void* r) {
    return raw(slot, req::kGetData, r);
}
KBTH_EXPORT KbthPutData_G(int32_t slot, intptr_t, void* r) {
    return raw(slot, req::kPutData, r);
}
KBTH_EXPORT KbthGetInfo_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kGetInfo, r);
}
KBTH_EXPORT KbthPutInfo_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kApplyInfo, r);
}
KBTH_EXPORT KbthStart_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kStart, r);
}
KBTH_EXPORT KbthStop_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kStop, r);
}
KBTH_EXPORT KbthBufferSize_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kSetBufferSize, r);
}
KBTH_EXPORT KbthBuffer_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kMapRing, r);
}
KBTH_EXPORT KbthRemBuffer_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kUnmapRing, r);
}
KBTH_EXPORT KbthSetDigOutEnable_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kSetDigOutEnable, r);
}
KBTH_EXPORT KbthSetDigOutput_G(int32_t slot, intptr_t, void* r) {
    return exchange(slot, req::kSetDigOutput, r);
}
KBTH_EXPORT KbthGetDigInput_G(int32_t slot, intptr_t, void* r) {
    return raw(slot, req::kGetData, r);
}
KBTH_EXPORT KbthStopDSP_G(int32_t slot, intptr_t) {
    uint8_t r[2048] = {};
    return exchange(slot, req::kStopDsp, r);
}
KBTH_EXPORT KbthSendCommand_G(int32_t slot, intptr_t, void* r) {
    return block(slot, req::kSendBlock, r);
}
KBTH_EXPORT KbthReceiveCommand_G(int32_t slot, intptr_t, void* r) {
    return block(slot, req::kReceiveBlock, r);
}
KBTH_EXPORT KbthGetReady_G(int32_t slot) {
    return slotDevice(slot) ? 0 : kFailed;
}
KBTH_EXPORT KbthFlag_G(int32_t, intptr_t, void*) {
    return 0;
}
KBTH_EXPORT KbthExclusive1Open_G(int32_t) {
    return 0;
}
KBTH_EXPORT KbthExclusive1Close_G(int32_t) {
    return 0;
}
