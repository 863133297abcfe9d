// Shared steps of the exports: the dispatch through a type's operations, the
// readers every status export uses (board request, board read, family read),
// the board steps the frame runs inline, and the text helpers.
#pragma once

#include <cstring>

#include "core.h"

namespace varnik::quorin {

inline bool indexOk(const TypeTraits& t, int32_t index) {
    return index >= 0 && index <= t.maxIndex;
}

// An export's dispatch: the type's row, its entry (0xFF00 without one), the
// index check of a type whose slots start at slotBase, then the entry with
// the slot. No exception leaves.
template <auto Entry, typename... A> int32_t dispatch(int32_t type, int32_t index, A... a) noexcept {
    return guarded([&]() -> int32_t {
        const TypeTraits* t = traitsOf(type);
        Operations* ops = t ? t->ops : nullptr;
        if (!ops || !(ops->*Entry)) return kNotSupported;
        if (t->has(kFrontIndex) && !indexOk(*t, index)) return kBadIndex;
        return (ops->*Entry)(t->slotBase + index, a...);
    });
}
// The same for the exports that name a type without a device.
template <auto Entry, typename... A> int32_t dispatchType(int32_t type, A... a) noexcept {
    return guarded([&]() -> int32_t {
        const TypeTraits* t = traitsOf(type);
        Operations* ops = t ? t->ops : nullptr;
        if (!ops || !(ops->*Entry)) return kNotSupported;
        return (ops->*Entry)(a...);
    });
}
// The mask of a bit number, taken modulo 32.
inline uint32_t bitMask(int32_t bit) {
    return 1u << (uint32_t(bit) & 31u);
}

// Board request R of the older boards: a zeroed record with the half and the
// side; 0x800 for a failed request, else ErrorCode.
int32_t boardRequest(const TypeTraits& t, int32_t index, uint32_t code, int16_t side, RequestRecord& rr);
// Board read of types 6, 9, 11 and 12: the whole record, 0 or 0x800.
int32_t boardRead(const TypeTraits& t, int32_t index, RequestRecord& rr);
// Family read: the back-end's raw reader into rr (after the G index check).
int32_t familyRead(const TypeTraits& t, int32_t index, RequestRecord& rr);

// Board steps run inline, entries of the rows of the boards that have them.
int32_t olderBoardHalt(const TypeTraits& t, int32_t index);
int32_t driverBoardReset(const TypeTraits& t, int32_t index, bool unlockAgain);
int32_t olderDspMemory(const TypeTraits& t, int32_t index, void* data, int32_t size, int32_t value,
                       bool load);

// Copies a text with truncation: at most size - 1 characters and a zero.
inline void copyText(char* dst, int32_t size, const char* src, std::size_t srcMax) {
    if (!dst || size <= 0) return;
    std::size_t n = strnlen(src, srcMax);
    if (n > std::size_t(size - 1)) n = std::size_t(size - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace varnik::quorin
