// The command blocks a node is sent: a handler registered for the type and
// code (SimControl::registerCommandHandler) answers first, then the
// families' own answers; a code nobody knows is answered with status 1.
#pragma once

#include <cstdint>
#include <string>

namespace varnik::sim::drivers {

// Writes the 512-byte reply to a node's 512-byte request block.
void answerBlock(int32_t type, const std::string& tag, const uint8_t* request, uint8_t* reply);

} // namespace varnik::sim::drivers
