// Any bytes a client writes on the pipe: checked, never trusted, never a fault.
#include "path_change_service.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto change = varnik::sim::checkPathChange(data, size, why);
    if (change && (change->code < 1 || change->code > 5 || change->value.empty())) std::abort();
    if (!change && why.empty()) std::abort();
    return 0;
}
