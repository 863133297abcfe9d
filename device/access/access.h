// Device access primitives: opening the n-th present interface of a driver
// class, the per-slot cross-process command lock, the USB driver diagnosis,
// one driver request call whose failure is 0x800, and the 512-byte command
// block. They keep no device state; the slot tables belong to the back-ends.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "varnik/os/driver.h"
#include "varnik/os/sync.h"
#include "varnik/quorin/status.h"

namespace varnik::quorin {

using DriverHandle = std::unique_ptr<os::driver::Device>;
// Shared: a thread inside a command keeps the mutex alive while another
// thread's close drops the slot's cell.
using LockHandle = std::shared_ptr<os::NamedMutex>;

// The interface at position n of the class, opened for reading and writing; null when absent.
DriverHandle OpenDeviceInterface(std::string_view interfaceClass, uint32_t n);

// The named command lock "<prefix><slot>" (recursive for its owner thread,
// robust, silent when a non-owner releases it); null when it cannot be made.
LockHandle CreateDeviceMutex(std::string_view prefix, int32_t slot);

// 0, or 0x501..0x504 for a maker's device with a driver problem, 0x500 for a
// USB device with vendor id 0000; the first that applies in that order.
int32_t DiagnoseUsbDrivers();

// One buffered request; false when the handle is null or the driver failed it.
inline bool driverRequest(os::driver::Device* h, uint32_t code, void* buffer, uint32_t size) {
    return h && h->request(code, buffer, size);
}
// The same as a status: 0x800 for a failed request, else the record's ErrorCode.
int32_t requestStatus(os::driver::Device* h, uint32_t code, void* record, uint32_t size);

// Takes a slot's command lock for a scope, through a shared handle of the
// mutex that the lock keeps until its release: a close that resets the
// slot's handle meanwhile cannot pull the mutex away. A null handle (a lock
// that could not be created) leaves the operation unlocked, as the drivers
// expect.
class CommandLock {
public:
    CommandLock() = default;
    explicit CommandLock(LockHandle m);
    ~CommandLock() { release(); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;
    void release();

private:
    LockHandle m_;
};

// The 512-byte command block exchanged with a device's firmware.
struct CommandBlockData {
    uint16_t code;
    uint16_t status;
    uint32_t length;
    uint8_t payload[504];
};
static_assert(sizeof(CommandBlockData) == 512);
static_assert(offsetof(CommandBlockData, code) == 0);
static_assert(offsetof(CommandBlockData, status) == 2);
static_assert(offsetof(CommandBlockData, length) == 4);
static_assert(offsetof(CommandBlockData, payload) == 8);

namespace command {
inline constexpr uint16_t kReadCalibration = 19, kWriteCalibration = 20;
inline constexpr uint16_t kReadNetwork = 21, kSaveNetwork = 22;
inline constexpr uint16_t kReadLabel = 23, kWriteLabel = 24;
inline constexpr uint16_t kListFiles = 261, kListFilesMore = 262;
inline constexpr uint16_t kReadFile = 272, kReadFilePart = 273, kReadFileEnd = 274;
inline constexpr uint16_t kWriteFileOpen = 278, kWriteFilePart = 279, kWriteFileClose = 280;
inline constexpr uint16_t kReadFileWindow = 282;
inline constexpr uint16_t kWriteMemory = 512, kReadMemory = 513;
inline constexpr uint16_t kUartWrite = 772, kUartRead = 773;
inline constexpr uint16_t kUartSwitch = 775, kUartReadChannel = 776, kAsynchrGate = 777;
inline constexpr uint16_t kReadTimeSync = 1025, kSaveTimeSync = 1026;
inline constexpr uint16_t kVibrationParams = 1301, kVibrationDiagnostics = 1302;
inline constexpr uint16_t kActuatorRead = 1537, kActuatorWrite = 1538;
} // namespace command

// A request block: zeroed, the code written as 32 bits (code and a zero status).
inline CommandBlockData makeCommand(uint16_t code, uint32_t length = 0) {
    CommandBlockData b;
    std::memset(&b, 0, sizeof b);
    uint32_t word = code;
    std::memcpy(&b, &word, 4);
    b.length = length;
    return b;
}

enum class ReplyState { Done, NothingYet, Failed };
// Checks a reply: code 0 means nothing yet; another code gives 0x900; a
// non-zero status is the device's error.
inline ReplyState checkReply(const CommandBlockData& reply, uint16_t sentCode, int32_t& result) {
    if (reply.code == 0) {
        result = 0;
        return ReplyState::NothingYet;
    }
    if (reply.code != sentCode) {
        result = status::kOverflow;
        return ReplyState::Failed;
    }
    result = reply.status;
    return reply.status == 0 ? ReplyState::Done : ReplyState::Failed;
}

} // namespace varnik::quorin
