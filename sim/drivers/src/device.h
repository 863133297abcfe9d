// A handle on a simulated node through the narrow driver interface. Every
// request is answered under the node's lock: the direct boards and the
// families first, then the older and newer drivers' own requests, the
// command blocks, the ring mappings and the driver lock. A handle opened
// before its node was plugged in again fails every request.
#pragma once

#include <cstdint>
#include <memory>

#include "node.h"
#include "varnik/os/driver.h"

namespace varnik::sim::drivers {

std::unique_ptr<os::driver::Device> openDevice(std::shared_ptr<Node> node, uint32_t generation);

} // namespace varnik::sim::drivers
