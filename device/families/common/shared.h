// What families B, C and D share beyond the helpers of the other families:
// the start time, the network settings and default calibration that go only
// over USB (family F's too), the command exchange of C and D, the packets a
// reset gives B and C, the quartz requests and the signal-processor stop
// that first ends the UART workers. The fill template sets the entries
// of a family's row that these give, so each back-end states only its own.
#pragma once

#include <cstdint>

#include "family.h"
#include "family_row.h"
#include "uart.h"

namespace varnik::quorin::fam::shared {

inline constexpr uint32_t kReqQuartz = 0x222094, kReqQuartzTime = 0x222098;
// The ADC clocks of B and C: mode 0 and mode 1.
inline constexpr double kRecorderClock0 = 12'800'000.0, kRecorderClock1 = 14'880'000.0;
inline constexpr uint64_t kFileTimeTo1970 = 11'644'473'600ull; // seconds from 1601 to 1970

// The start time: 100-ns intervals since 1601 to seconds since 1970 (0, 0: none).
// A time before 1970 is refused with 0x200 and nothing is written.
int32_t setStartTime(Family& f, int32_t slot, uint32_t low, uint32_t high, int32_t (*apply)(int32_t, void*));

// Network settings, USB only (0x800 over Ethernet), under the family's lock.
int32_t readNet(Family& f, int32_t slot, const NetOut& out);
int32_t saveNet(Family& f, int32_t slot, const NetIn& in);
// The default calibration of C, D and F: the resolution as every input's and
// output's ratio, USB only. The outputs' request follows a failed inputs'
// request unless `stopsAtFailure` (F), which answers the failure at once.
int32_t setDefaultCalibration(Family& f, int32_t slot, int inputs, int outputs, bool stopsAtFailure = false);
// The references and synchronisation lines an apply of B or C sets: a
// change of mode against the device's record `cur`, or a master, takes the
// mode's clock and the DAC clock; the master drives the start, clock and DAC
// clock lines (bits 7, 6 and 5 of the digital port), a slave listens on them.
void recorderLines(Rec* r, const Rec* cur, double dacClock);
// The packet sizes, counts and interrupt sizes a reset gives B and C, by the connection.
void recorderPackets(Rec* r);
// The command exchange of C and D under the lock: one request over USB, the
// library's SendCommand then ReceiveCommand over Ethernet.
int32_t processCommand(Family& f, int32_t slot, void* block, int32_t* size);

// Quartz synchronisation: the sub-command in +904, +906 and +908, request
// 0x222094 or the library's ConfigSynhrQuartz, under the family's lock.
int32_t quartz(Family& f, int32_t slot, uint16_t command, uint16_t sub, uint32_t value);
// The time read: out (64 bytes) is zeroed, then request 0x222098 or GetSynhrTimeQuartz; it gets
// the 64-bit words at +872, +848, +856, +864, then the 32-bit words at +28, +32, +36.
int32_t quartzTime(Family& f, int32_t slot, void* out);

// The signal-processor stop: the UART workers first (writing, then
// reading), then request 0x222000 or the library's StopDSP, then the start
// time 0 under the lock. The result is the stop's.
int32_t stopDSP(Family& f, const uart::Rules& u, int32_t slot, int32_t (*apply)(int32_t, void*));

// The close of C and D, whose last USB close also closes the command lock:
// the slot's UART workers end first, so none is left holding that lock.
int32_t closeAfterWorkers(Family& f, const uart::Rules& u, int32_t slot);

// Fills the UART, quartz and stop entries of a family's row.
template <const uart::Rules& U, int32_t (*Apply)(int32_t, void*)> void fillUartEntries(Family& f) {
    f.readUART = [](int32_t s, void* b, int32_t* n) { return uart::read(U, s, b, n); };
    f.writeUART = [](int32_t s, const void* b, int32_t* n) { return uart::write(U, s, b, n); };
    f.setConfigUART = [](int32_t s, uint32_t speed, int32_t format, int32_t flags) {
        return uart::configure(U, s, speed, format, flags);
    };
    f.startBufReadingUART = [](int32_t s) { return uart::startReading(U, s); };
    f.startBufWritingUART = [](int32_t s) { return uart::startWriting(U, s); };
    f.stopBufReadingUART = [](int32_t s) { return uart::stopReading(U, s); };
    f.stopBufWritingUART = [](int32_t s) { return uart::stopWriting(U, s); };
    f.readBufUART = [](int32_t s, void* b, int32_t* n) { return uart::readBuffered(U, s, b, n); };
    f.writeBufUART = [](int32_t s, const void* b, int32_t* n) { return uart::writeBuffered(U, s, b, n); };
    f.findUART = [](int32_t s, int32_t* free) { return uart::find(U, s, free); };
    f.startSynhrQuartz = [](int32_t s) { return quartz(U.family(), s, 1, 1, 0); };
    f.stopSynhrQuartz = [](int32_t s) { return quartz(U.family(), s, 1, 2, 0); };
    f.trimmingQuartz = [](int32_t s, int32_t v) {
        if (v < -65535 || v > 65535) return kHeld; // the magnitude travels in 16 bits
        return quartz(U.family(), s, 2, v < 0 ? 1 : 0, v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v));
    };
    f.getSynhrTimeQuartz = [](int32_t s, void* out) { return quartzTime(U.family(), s, out); };
    f.stopDSP = [](int32_t s) { return stopDSP(U.family(), U, s, Apply); };
}

} // namespace varnik::quorin::fam::shared
