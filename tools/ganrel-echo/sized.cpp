// The exchange sizes of ganrel-echo-sized.
#include "unit2/unit2_program.h"

VARNIK_UNIT2_SIZES(4096, 1000000);
