// Any bytes as a read-out format, applied to a few values: the check must
// never hand printf more than the one conversion it rebuilt.
#include "readout_format.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varnik::sim::ReadoutFormat f;
    f.set(std::string_view(reinterpret_cast<const char*>(data), size));
    for (double v : {0.0, -1.5, 1e308, double(NAN), double(INFINITY)})
        (void)f.apply(v);
    return 0;
}
