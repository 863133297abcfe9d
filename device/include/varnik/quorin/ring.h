// The caller's side of a sample ring: how many samples a new write position
// makes available, and a wrap-aware copy that splits interleaved channels.
// The producer publishes the position after the samples, so everything
// before it may be read without a lock.
#pragma once

#include <cstdint>
#include <cstring>

namespace varnik::quorin {

// Samples written since readPos when the producer's position is writePos.
inline uint32_t ringAvailable(uint32_t readPos, uint32_t writePos, uint32_t size) {
    if (size == 0) return 0;
    int64_t n = int64_t(writePos) - int64_t(readPos);
    if (n < 0) n += size;
    return uint32_t(n);
}

// Copies `frames` frames of two interleaved channels from readPos on into two
// arrays and returns the new read position. The ring holds whole frames.
inline uint32_t ringSplit2(const int16_t* ring, uint32_t size, uint32_t readPos, uint32_t frames, int16_t* first,
                           int16_t* second) {
    for (uint32_t f = 0; f < frames; ++f) {
        first[f] = ring[readPos];
        second[f] = ring[readPos + 1 == size ? 0 : readPos + 1];
        readPos += 2;
        if (readPos >= size) readPos -= size;
    }
    return readPos;
}

} // namespace varnik::quorin
