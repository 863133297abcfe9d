// Test controls of the simulated family A, E and F boards (types 14, 15, 18):
// how many requests of a code a node answered, what its command blocks last
// carried and stored, and the replies it gives. They act on the node's shared
// state, so a control set in one process is seen by all.
#pragma once

#include <cstdint>

#include "varnik/os/export.h"

namespace varnik::sim {

struct VARNIK_API SimFamilies {
    // Requests of `code` (0x222000..0x2220FC) the node answered.
    static uint64_t requests(int32_t type, uint32_t position, uint32_t code);
    // The last request block of a command (21, 22, 23, 24, 1025, 1026, 1301, 1302); false when none came.
    static bool lastCommand(int32_t type, uint32_t position, uint16_t code, uint8_t* block512);
    // The stored label: 32 bytes and the length the last save gave.
    static bool label(int32_t type, uint32_t position, uint8_t* bytes32, uint32_t* length);
    // The length of the diagnostics reply (default 40; above 504 the payload is cut, the length kept).
    static bool setDiagnosticsLength(int32_t type, uint32_t position, uint32_t length);
    // The tag the time-synchronisation reply carries (default "KYT0").
    static bool setPtpTag(int32_t type, uint32_t position, const char* tag4);
    // Forgets the counts and the last blocks.
    static bool reset(int32_t type, uint32_t position);
};

} // namespace varnik::sim
