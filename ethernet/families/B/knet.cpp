// The Ethernet driver library of family B: the shared core with the family's
// traits, exporting the family's set of calls.
#define KNET_LETTER B
#define KNET_WITH_SUBSCRIBE 1
#define KNET_WITH_RESOLUTION 0
#define KNET_WITH_FAMILY_B_COMMANDS 1
#include "varnik/knet/exports.inc"

// After the common exports, whose family look-up it uses.
#include "varnik/knet/device_commands.inc"
