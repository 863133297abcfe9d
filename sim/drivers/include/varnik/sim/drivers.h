// Simulated kernel drivers: one node per interface class and position, served
// through the narrow driver interface of platform/os. A node's state (record,
// driver lock, holds, ring and producer position) lives in a shared block of
// the runtime directory under a robust mutex, so every process sees one
// device. By default one device of every type is present; the settings store
// (machine root, key kSimKey/<class>, value "Count") turns any off or adds
// more. A started ADC of any type is fed by a thread of the process that
// started it (named "sim-producer"): the tones of the settings "Tone1Hz" and
// "Tone2Hz" (1000 and 7000) at "Amplitude" (8000) times the factor the
// board's gain table gives for the channel's code, sample k of a run being
// round(gain Amplitude sin(2 pi tone k / FreqADC)), paced by the monotonic
// clock ("FreeRunning" 1: as fast as it can). A producer that falls more than
// half a ring behind the clock drops what it missed and sets the record's
// Overflow until the next start. Rings hold up to 64 Mi samples.
//
// The oscilloscope board (type 13) streams so too until a program gives its
// inputs a range (+60, +64: volts over full scale, as the oscilloscope does
// before every configuration), and then records triggered sweeps. From the
// duration its record asks at +372 and its clock divider `Rate` (of
// `BaseFreqADC`) it plans whole 126-sample cycles at a rate it can sample
// (slowing the clock for a sweep longer than 4096 cycles; for one shorter
// than a cycle, speeding it up until one cycle covers it, down to 5 MHz,
// and below that sampling one cycle in equivalent time) and
// reports the divider at +388, the samples kept per cycle at +394, the
// duration it covers at +372 and the clock in `Rate` and `FreqADC`. Each
// channel plays, per settings "WaveN" (0 sine, 1 square, 2 triangle),
// "ToneNHz", "LevelNmV" (peak), "OffsetNmV" (signed, as its 32 bits),
// "DutyN" (percent) and "NoiseNmV" (standard deviation), at the channel's
// input range (+60, +64: volts over full scale) and gain; "Amplitude", when
// set, gives both peaks in counts instead. Channel 1 is by default a 1 kHz
// square from -0.9 V to +0.7 V, channel 2 a 2 kHz sine of 0.4 V peak. Every
// sweep puts the trigger source's crossing of the trigger level (+376, +378,
// +380) at the middle of the sweep moved by the delay (+384); a level the
// signal never crosses lets the sweeps run free. A configuration of a stopped
// board starts its ring at position 0.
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
    // A sweep board (the oscilloscope) reports `divider` cycles keeping `keep`
    // samples of each (0: 126) over the duration its record asks, whatever
    // that duration; divider 0 gives back the board's own plan. Any values
    // are reported, so a test can show the program a geometry it must
    // refuse; the board records at most 4096 cycles of at most 126.
    static bool fixSweep(int32_t type, uint32_t position, int32_t divider, uint16_t keep);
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
