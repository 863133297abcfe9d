// netdev-sim's UART, quartz, recorder and service answers for the device
// commands of families B, C and D: a UART whose output loops to its input,
// its switch and read-from, the quartz start, trim and time read with the
// device's own counters, the recorder mode, the reset, the service values and
// the asynchronous gate. Each command taken is printed as one more line
// after netdev-sim's "cmd" line, with what its payload said.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace varnik::sim::netdev {

// The option bits (the record's +8) a device of the family reports: the
// UART (0x200) on families B, C and D.
uint16_t optionBits(char family);

// Answers the command block into reply (1024 bytes, zeroed); false when the
// command is none of these.
bool answerUartQuartz(const uint8_t* command, uint8_t* reply);

// The control lines of these commands:
//   uart-greedy on|off   a UART read answers all it holds (up to 504 bytes), not what was asked
//   service-length N     the length field of the service values' answer
// false when the verb is none of them.
bool uartQuartzControl(const std::string& verb, std::istream& args);

} // namespace varnik::sim::netdev
