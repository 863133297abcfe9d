// kds-sim's answers to its clients' requests: the handshake, then each
// request of the device library answered by its row of the request table,
// the data it returns kept per device.
#pragma once

#include <cstdint>

#include "server.h"

namespace varnik::sim::kds {

// One whole request packet of a client.
void request(Client* c, const uint8_t* p, uint32_t length);

} // namespace varnik::sim::kds
