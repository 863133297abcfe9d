// Shared steps of the exports: the readers every status export uses (board
// request, board read, family read), the locked start, and the text helpers.
#pragma once

#include <cstring>

#include "core.h"

namespace varnik::quorin {

inline bool indexOk(const TypeTraits& t, int32_t index) {
    return index >= 0 && index <= t.maxIndex;
}

// Board request R of the older boards: a zeroed record with the half and the
// side; 0x800 for a failed request, else ErrorCode.
int32_t boardRequest(const TypeTraits& t, int32_t index, uint32_t code, int16_t side, RequestRecord& rr);
// Board read of types 6, 9, 11 and 12: the whole record, 0 or 0x800.
int32_t boardRead(const TypeTraits& t, int32_t index, RequestRecord& rr);
// Family read: the back-end's raw reader into rr (after the G index check).
int32_t familyRead(const TypeTraits& t, int32_t index, RequestRecord& rr);

// Copies a text with truncation: at most size - 1 characters and a zero.
inline void copyText(char* dst, int32_t size, const char* src, std::size_t srcMax) {
    if (!dst || size <= 0) return;
    std::size_t n = strnlen(src, srcMax);
    if (n > std::size_t(size - 1)) n = std::size_t(size - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace varnik::quorin
