// Memory below 4 GiB through MAP_32BIT, which places a mapping in the low
// 2 GiB. Every result is checked: a kernel that ignores the flag must not hand
// out an address that a 32-bit field would cut.
#include "varnik/os/lowmem.h"

#include <sys/mman.h>

namespace varnik::os {

namespace {

void* checked(void* p, std::size_t size) {
    if (p == MAP_FAILED) return nullptr;
    if (!fitsIn32(p, size)) {
        munmap(p, size);
        return nullptr;
    }
    return p;
}

} // namespace

void* allocLow(std::size_t size) {
    if (size == 0) return nullptr;
    return checked(
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0), size);
}

void freeLow(void* p, std::size_t size) {
    if (p && size) munmap(p, size);
}

void* mapLow(int fd, std::size_t size, std::size_t offset) {
    if (fd < 0 || size == 0) return nullptr;
    return checked(
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_32BIT, fd, static_cast<off_t>(offset)),
        size);
}

void unmapLow(void* p, std::size_t size) {
    if (p && size) munmap(p, size);
}

} // namespace varnik::os
