// Memory below 4 GiB. Some exported records keep addresses in 32-bit fields
// (rings handed to callers, command blocks); their memory is placed here so
// the field holds the real address.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnik::os {

// Anonymous, zeroed, page-aligned memory whose whole range fits in 32 bits.
// Returns nullptr when none is left there.
void* allocLow(std::size_t size);
void freeLow(void* p, std::size_t size);

// Maps an open file descriptor (shared memory, a file) below 4 GiB, shared.
void* mapLow(int fd, std::size_t size, std::size_t offset = 0);
void unmapLow(void* p, std::size_t size);

inline uint32_t lowAddress(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
inline bool fitsIn32(const void* p, std::size_t size) {
    return reinterpret_cast<uintptr_t>(p) + size <= (uintptr_t(1) << 32);
}

} // namespace varnik::os
