// The simulated boards of families B, C and D (types 19, 16, 17): their
// records at power-on, and what only they answer: the network settings and
// calibration requests, the quartz requests (start, stop and trim counted,
// the time read giving the counts back), the UART configuration, the service
// values and the recorder requests of family B, and the command blocks of
// their UART (whatever is written loops back to the input, within a device
// buffer and a per-write acceptance that a test may narrow) and of family B's
// calibration table. The node's request handler offers each request here
// under the node's lock.
#pragma once

#include <cstdint>
#include <string>

namespace varnik::sim::familiesBCD {

enum class Outcome { NotMine, Done, Failed };

void initialise(int32_t type, uint8_t* record);
// Counts every request of the families' nodes and serves their own.
Outcome serve(int32_t type, const std::string& tag, uint8_t* record, uint32_t code, uint8_t* buf,
              uint32_t size);
// Writes the reply block of a UART or calibration command; false for another.
bool answer(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* reply);

} // namespace varnik::sim::familiesBCD
