// The ADC stream of netdev-sim: what its numbered blocks carry (a counter or a
// sine, 16-bit words or 32-bit samples with pulse-per-second and
// critical-error bits), the faults switched into their numbering (gaps,
// repeats, jumps, a restart at block 0), the unpaced pump that sends as fast
// as the socket takes blocks, and the capture of the DAC blocks to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace netdev {

// Takes a command-line option of the stream (value is the next argument, or
// nullptr); returns the number of arguments used beyond the option: 0 or 1,
// -1 when it is none of the stream's, -2 when its value is bad (why in *error).
int streamOption(const std::string& option, const char* value, std::string* error);
// Takes a control line of the stream; false when the verb is none of its.
bool streamControl(const std::string& verb, std::istream& in);
// What the device's description says its samples are: without a
// --sample-words option the stream plays that.
void streamClaims32BitSamples(bool claims);
// A configuration write: the ADC packet size it carries (words), and whether it starts the ADC.
void streamConfigured(uint16_t packetWords, bool starts);
// Fills one 1024-byte block for the stream; *number is the next block number
// (the faults may change it) and goes on to the one after. False when the
// stream's block total is reached (nothing filled).
bool nextBlock(uint8_t* block, uint64_t* number);
// Unpaced streaming: the pump owns the writes on the ADC socket.
bool fastStream();
bool pumpPending();
// Sends blocks until the socket takes no more; false when the socket failed.
bool pump(int fd, bool streaming, uint64_t* number);
// Sends what is left of a block the socket took in part (the stream stops).
void finishPump(int fd);
void dacReceived(const uint8_t* bytes, std::size_t n);
// False once the DAC capture is full: the DAC socket is no longer read, as a
// device whose output buffer is full would not.
bool dacWanted();

} // namespace netdev
