// Venmor, the time and tools library: time types, time functions and time
// text, the structure header, and the process tools.
#pragma once

#include "venmor/KytHeader.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"
#include "venmor/KytTools.h"
