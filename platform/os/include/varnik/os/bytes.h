// Little-endian loads and stores for byte layouts that cross a file, a wire or
// a process. memcpy-based: any alignment is fine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace varnik::os {

// Values move between memory and integers by memcpy in host order, which the assertion makes
// little-endian. The big-endian pair is built on the little-endian one, with a byte swap chosen by
// the size of the type.
static_assert(std::endian::native == std::endian::little, "the byte layouts assume a little-endian host");

template <typename T> inline T loadLE(const void* p) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline void storeLE(void* p, T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(p, &v, sizeof v);
}

// The operand is promoted to int, so the cast must drop the bits shifted past 16: 0x1234 gives
// 0x3412.
inline uint16_t bswap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
inline uint32_t bswap32(uint32_t v) {
    return __builtin_bswap32(v);
}
inline uint64_t bswap64(uint64_t v) {
    return __builtin_bswap64(v);
}

// Bytes 12 34 load as 0x3412 and swap to 0x1234; a one-byte value passes through unchanged.
template <typename T> inline T loadBE(const void* p) {
    static_assert(std::is_integral_v<T>);
    T v = loadLE<T>(p);
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(bswap16(static_cast<uint16_t>(v)));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(bswap32(static_cast<uint32_t>(v)));
    else if constexpr (sizeof(T) == 8)
        return static_cast<T>(bswap64(static_cast<uint64_t>(v)));
    else
        return v;
}

template <typename T> inline void storeBE(void* p, T v) {
    static_assert(std::is_integral_v<T>);
    if constexpr (sizeof(T) == 2)
        v = static_cast<T>(bswap16(static_cast<uint16_t>(v)));
    else if constexpr (sizeof(T) == 4)
        v = static_cast<T>(bswap32(static_cast<uint32_t>(v)));
    else if constexpr (sizeof(T) == 8)
        v = static_cast<T>(bswap64(static_cast<uint64_t>(v)));
    // The swapped value goes out low byte first, so the original high byte lands at p.
    storeLE<T>(p, v);
}

} // namespace varnik::os
