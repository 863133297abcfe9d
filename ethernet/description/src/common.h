// Helpers shared by the family descriptions: little-endian access to the
// configuration block and to record offsets the record's field list does not
// name, channel masks, and the operations of each family.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "varnik/knet/description.h"
#include "varnik/os/bytes.h"

namespace varnik::knet::detail {

template <typename T> inline T get(const uint8_t* block, uint32_t offset) {
    return os::loadLE<T>(block + offset);
}
template <typename T> inline void put(uint8_t* block, uint32_t offset, T value) {
    os::storeLE<T>(block + offset, value);
}
inline uint8_t* bytes(_ADC_INFO_EXT& r) {
    return reinterpret_cast<uint8_t*>(&r);
}
inline const uint8_t* bytes(const _ADC_INFO_EXT& r) {
    return reinterpret_cast<const uint8_t*>(&r);
}
template <typename T> inline T at(const _ADC_INFO_EXT& r, uint32_t offset) {
    return os::loadLE<T>(bytes(r) + offset);
}
template <typename T> inline void setAt(_ADC_INFO_EXT& r, uint32_t offset, T value) {
    os::storeLE<T>(bytes(r) + offset, value);
}

// The lowest `width` bits of value (all of it from 32 up).
inline uint32_t cut(uint32_t value, uint32_t width) {
    return width >= 32 ? value : value & ((uint32_t(1) << width) - 1);
}
inline uint32_t lowBits(uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1;
}
// value < 2^width, for any width.
inline bool below(uint32_t value, uint32_t width) {
    return width >= 32 || value < (uint32_t(1) << width);
}
inline uint32_t countBits(uint32_t value, uint32_t width) {
    return static_cast<uint32_t>(std::popcount(cut(value, width)));
}
// Bits 1, 3, 5, ... of value moved to bits 0, 1, 2, ... (the four-pair mode).
inline uint32_t packOdd(uint32_t value) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 16; ++k)
        if (value & (uint32_t(1) << (2 * k + 1))) out |= uint32_t(1) << k;
    return out;
}
// Bit k of value (k below width) to bit 2k + 1.
inline uint32_t spreadOdd(uint32_t value, uint32_t width) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 16 && k < width; ++k)
        if (value & (uint32_t(1) << k)) out |= uint32_t(1) << (2 * k + 1);
    return out;
}
inline float floatAt(const uint8_t* block, uint32_t offset) {
    return get<float>(block, offset);
}
inline uint16_t clampU16(uint32_t value, uint32_t low, uint32_t high) {
    return static_cast<uint16_t>(value < low ? low : value > high ? high : value);
}
// The 31 bytes of the identification text, up to its first NUL.
inline std::string versionText(const uint8_t* description) {
    const char* p = reinterpret_cast<const char*>(description + block::kVersionText);
    std::size_t n = 0;
    while (n < block::kVersionTextLength && p[n] != '\0')
        ++n;
    return std::string(p, n);
}
void copyText(char* field, std::size_t fieldSize, const char* text);
// The model name of the block when the revision allows it and it has 2 to 15
// characters, else nullptr.
const char* reportedModelName(const uint8_t* description, uint16_t revision);
uint16_t descriptionRevision(const uint8_t* description);
// Copies the identification text into the record (31 bytes, then a NUL).
void takeVersionText(_ADC_INFO_EXT& record, const uint8_t* description);
void clearEndOfDefaults(_ADC_INFO_EXT& record);
// The shared model number rule: 0 when accepted, else the number, at least 14.
int32_t otherModel(uint32_t modelNumber);

extern const FamilyDescription kFamilyA;
extern const FamilyDescription kFamilyB;
extern const FamilyDescription kFamilyC;
extern const FamilyDescription kFamilyD;
extern const FamilyDescription kFamilyE;

} // namespace varnik::knet::detail
