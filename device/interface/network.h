// The entries of the command channel, the network library calls, the
// calibration and sensor-memory reads and writes, and the synchronisation and
// time operations that the families run through the interface's own code
// rather than a back-end operation of theirs. Each family's rules are one row
// of the table in exports_network.cpp; filling a family sets only the entries
// its back-end left empty, so a back-end's own operation always wins.
#pragma once

#include "core.h"

namespace varnik::quorin {

// Sets the row's entries of a family whose back-end left them empty. Runs
// inside the family's construction: it never calls the family's accessor.
void fillNetworkOperations(Family& f);
// The device-server guest's operations with the readiness entries of the
// network exports and the calibration store added.
Operations& guestWithNetwork();

// File times (100 ns since 1601, two 32-bit halves) and record times
// (seconds since 1970); 0 stands for no time in both.
uint64_t fileTimeOf(uint64_t seconds);
// False for a file time before 1970, which has no record time.
bool secondsOf(uint64_t fileTime, uint64_t* seconds);

} // namespace varnik::quorin
