// Simulated kernel drivers: one node per interface class and position, served
// through the narrow driver interface of platform/os. A node's state (record,
// driver lock, holds, ring and producer position) lives in a shared block of
// the runtime directory under a robust mutex, so every process sees one
// device. By default one device of every type is present; the settings store
// (machine root, key kSimKey/<class>, value "Count") turns any off or adds
// more. A started ADC is fed by a thread of the process that started it
// (named "sim-producer"): the tones of the settings "Tone1Hz" and "Tone2Hz"
// (1000 and 7000) at "Amplitude" (8000), sample k of a run being
// round(Amplitude sin(2 pi tone k / FreqADC)), paced by the monotonic clock
// ("FreeRunning" 1: as fast as it can). A producer that falls more than half
// a ring behind the clock drops what it missed and sets the record's
// Overflow until the next start. Rings hold up to 64 Mi samples.
// The functions below are the test and tool controls; they act on the
// shared state, so a control set in one process is seen by all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "varnik/os/driver.h"
#include "varnik/os/export.h"

namespace varnik::sim {

inline constexpr std::string_view kSimKey = "SOFTWARE/KYT/Varnik/SimDevices";
inline constexpr uint32_t kBluetoothBase = 8;

// A command-block handler of one device type: gets the 512-byte request block
// and writes the reply block (code repeated, status, payload).
using CommandHandler = std::function<void(int32_t type, const uint8_t* request, uint8_t* reply)>;

struct VARNIK_API SimControl {
    // Plugging out makes every request of the node fail and the node vanish
    // from the enumeration; plugging in again gives it a new generation, so
    // handles opened before fail.
    static bool plug(int32_t type, uint32_t position, bool present);
    // Fails the next `count` requests of `code` (0: any code).
    static bool failNext(int32_t type, uint32_t position, uint32_t code, uint32_t count = 1);
    // Writes bytes into the device's stored record.
    static bool setRecordBytes(int32_t type, uint32_t position, std::size_t offset, const void* data,
                               std::size_t size);
    static bool getRecordBytes(int32_t type, uint32_t position, std::size_t offset, void* data,
                               std::size_t size);
    // The device manager's view of the node: instance identifier and problem (0: none).
    static bool setUsbNode(int32_t type, uint32_t position, std::string_view instanceId, uint32_t problem);
    // The next `count` ring-mapping requests answer with another process id.
    static bool answerForeignPid(int32_t type, uint32_t position, uint32_t count);
    // Number of requests the node answered (for "without a request" checks).
    static uint64_t requestCount(int32_t type, uint32_t position);
    // Extra device-manager nodes (no interface of their own) for the diagnosis.
    static void addExtraNode(std::string_view instanceId, uint32_t problem);
    static void clearExtraNodes();
    static void registerCommandHandler(int32_t type, uint16_t code, CommandHandler handler);
    static uint32_t presentCount(int32_t type);
    // A handle on a node whatever the enumeration shows: the Bluetooth
    // stand-in reaches its oscilloscopes at positions kBluetoothBase + slot.
    static std::unique_ptr<os::driver::Device> openNode(int32_t type, uint32_t position);
};

} // namespace varnik::sim
