#include "varnik/dsp/memory.h"

#include <cstdlib>

namespace varnik::dsp {

void* alignedMalloc(std::size_t bytes) noexcept {
    // aligned_alloc wants a multiple of the alignment; round up, and give a
    // real block for 0 so callers need no special case.
    std::size_t rounded = bytes == 0 ? kAlignment : (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (rounded < bytes) return nullptr;
    return std::aligned_alloc(kAlignment, rounded);
}

void alignedFree(void* block) noexcept {
    std::free(block);
}

} // namespace varnik::dsp
