// Hooks for tests and tools of the driver core: thread counts, running work on
// the loop thread, the host's view of a device, the debug-line sink and the
// stand-in device's script. Nothing here is exported by a driver library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnik::knet::testing {

int loopThreadsStarted();
int watcherThreadsStarted();
// Runs the task on the loop thread and waits for it (nothing when the loop does not run).
void runOnLoop(std::function<void()> task);
// Every line of DebugPrint also goes here (nullptr: none).
void setDebugSink(void (*sink)(const char* line));
// Every message the host sends to one connection also goes here, on the loop
// thread (nullptr: none); connections without a guest behind them included.
void setReplyTap(void (*tap)(uint32_t connection, const uint8_t* message, uint32_t size));
int hostRole();
// Wakes the loop side of a device's slot, as a post or a cancel does.
void wakeSlot(uint32_t device);
int clientState();
// Host side: sets a device's link state and tells every client (loop thread work).
void setLinkState(uint32_t device, int32_t state);
// Host side: sends a message of the given type and body to every client of the device.
void broadcastMessage(uint32_t device, uint8_t type, const std::vector<uint8_t>& body);

// The host of this process answers through the stand-in device below instead
// of the TCP link (before the process first becomes host); a process started
// with VARNIK_KNET_STANDIN set does so too.
void useStandInLink();

// The stand-in device's script, entries separated by ',' or ';':
//   delay:TYPE=MS   answer requests of TYPE after MS milliseconds
//   status:TYPE=N   answer requests of TYPE with status N
//   mute:TYPE       never answer requests of TYPE (the device is freed)
// VARNIK_KNET_STANDIN holds the script of a host started from outside.
void setStandInScript(const std::string& script);
// Requests of a type the stand-in received, and the last one (header and body).
uint32_t standInRequests(uint8_t type);
std::vector<uint8_t> standInLastRequest(uint8_t type);

} // namespace varnik::knet::testing
