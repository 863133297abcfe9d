// The simulated boards of families A, E and F (types 14, 15, 18): their
// record defaults, the requests of theirs beyond the shared ones (network
// settings, calibration) and the command blocks they answer (label, network
// and time-synchronisation settings, vibration control). The node's request
// handler offers each request here under the node's lock.
#pragma once

#include <cstdint>
#include <string>

namespace varnik::sim::families {

struct Context {
    int32_t type;
    const std::string& tag;
    uint8_t* record; // the node's record (2048 bytes)
};

enum class Outcome { NotMine, Done, Failed };

// Sets the family fields of a new node's record.
void initialise(int32_t type, uint32_t position, uint8_t* record);
// Counts every request of the family's nodes and serves its own.
Outcome serve(const Context& c, uint32_t code, uint8_t* buf, uint32_t size);
// Writes the reply block of a command the family's boards know; false for another.
bool answer(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* reply);

} // namespace varnik::sim::families
