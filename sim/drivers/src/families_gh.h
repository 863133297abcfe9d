// The simulated boards of families G (types 10 and 4106) and H (type 12)
// beside the generic newer-driver node: their records at power-on (family
// G: 96 MHz clock, 16 channels, the digital mode and file store capabilities,
// the slow variant when the class's setting "Slow" is 1; family H: 80 MHz,
// one channel, mode 0) and the requests only they answer (family G's
// pulse-width block). The node's request handler offers every request here
// first, under the node's lock.
#pragma once

#include <cstdint>

namespace varnik::sim::familiesGH {

enum class Outcome { NotMine, Done, Failed };

void initialise(int32_t type, bool slow, uint8_t* record);
Outcome serve(int32_t type, uint32_t code, uint8_t* record, uint8_t* buf, uint32_t size);

} // namespace varnik::sim::familiesGH
