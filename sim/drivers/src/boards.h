// The simulated direct boards' part of a node's requests (boards.cpp). The
// node's request handler offers every request here first, under the node's
// lock.
#pragma once

#include <cstdint>
#include <string>

namespace varnik::sim::boards {

struct Context {
    int32_t type;
    const std::string& tag;
    bool older;
    uint8_t* record;    // the node's record (2048 bytes)
    uint16_t* halfMode; // 0 ADC, 1 DAC per sub-device
    uint32_t pointer;   // the node's write position
};

enum class Outcome { NotMine, Done, Failed };
Outcome serve(const Context& c, uint32_t code, uint8_t* buf, uint32_t size);

} // namespace varnik::sim::boards
