// The Ethernet driver library of family A: the shared core with the family's
// traits, exporting the family's set of calls.
#define KNET_LETTER A
#define KNET_WITH_SUBSCRIBE 1
#define KNET_WITH_RESOLUTION 1
#include "varnik/knet/exports.inc"
