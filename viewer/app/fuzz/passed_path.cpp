// The single-instance block as another process may have left it: whatever
// its 1040 bytes hold, the receiver reads a path of at most 259 units or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SingleInstanceBlock block;
    std::memset(&block, 0, sizeof block);
    std::memcpy(&block, data, size < sizeof block ? size : sizeof block);
    const auto path = ReadPassedPath(block);
    if (path && (path->empty() || path->size() >= kPassedPathUnits)) std::abort();
    if (path && WritePassedPath(block, *path) && ReadPassedPath(block) != path) std::abort();
    return 0;
}
