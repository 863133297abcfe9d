// What kds-sim sends its clients: packets written to one client or broadcast
// to every client past the handshake, answers to requests as the fault
// switches allow, and the notices that tell a device, its settings, its
// run state and its write position.
#pragma once

#include <cstdint>
#include <vector>

#include "server.h"

namespace varnik::sim::kds {

void write(Client* c, Bytes packet);
void broadcast(const Bytes& packet);

// The answer to a request: its data packets and its final result, as the fault switches allow.
void answer(Client* c, uint32_t seq, uint32_t device, std::vector<Bytes> data, int32_t result);

Bytes parameters(const Device& d);
Bytes calibrationNotice(const Device& d, const std::vector<Calibration>& entries);
Bytes runState(const Device& d, uint32_t stream);
// The words of the ADC buffer that hold whole frames.
uint32_t ringWords(const Device& d);
Bytes position(const Device& d);
// Every device's notices, to a client that has just shaken hands.
void announceAll(Client* c);

} // namespace varnik::sim::kds
