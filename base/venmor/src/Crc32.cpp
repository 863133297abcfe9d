// CRC-32 (the zlib polynomial, reflected, 0xEDB88320) by carry-less
// multiplication where the processor has it. Every structure a reader meets
// is checked by its CRC before it is trusted, so a time search over a large
// file spends much of its time here; folding 64 bytes a step is several times
// faster than zlib's table loop. The result equals zlib's for every input
// (tested against it), and zlib still does the short inputs and the tail.
#include <cstring>
#include <immintrin.h>
#include <zlib.h>

#include "internal.h"

namespace venmor {
namespace {

// Powers of x modulo the polynomial, bit-reflected, that move a 128-bit lane
// forward by 512 bits (fold by four), by 128 bits (fold by one), and reduce
// 64 bits to 32; then the Barrett pair: the polynomial with its x^32 term and
// floor(x^64 / P).
alignas(16) constexpr uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr uint64_t kFold64[2] = {0x0163cd6124, 0};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

// Moves `acc` forward by the distance its constants stand for and adds `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The register form of the CRC (not inverted) over `length` bytes, a multiple
// of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldBlocks(uint32_t state, const uint8_t* p,
                                                             size_t length) {
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i a = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(state)));
    __m128i b = load(p + 16), c = load(p + 32), d = load(p + 48);
    p += 64;
    length -= 64;
    const __m128i k4 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    for (; length >= 64; p += 64, length -= 64) {
        a = fold(a, k4, load(p));
        b = fold(b, k4, load(p + 16));
        c = fold(c, k4, load(p + 32));
        d = fold(d, k4, load(p + 48));
    }
    const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    a = fold(a, k1, b);
    a = fold(a, k1, c);
    a = fold(a, k1, d);
    for (; length >= 16; p += 16, length -= 16)
        a = fold(a, k1, load(p));

    // 128 bits to 64: the low half times x^64's residue, added to the high half.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, k1, 0x10));
    // 64 bits to a 32-bit remainder's worth.
    const __m128i k64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00));
    // Barrett reduction to 32 bits.
    const __m128i pu = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), pu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), pu, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool haveClmul() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have;
}

} // namespace

uint32_t crc32(uint32_t crc, const void* data, size_t length) {
    auto* p = static_cast<const uint8_t*>(data);
    if (length >= 64 && haveClmul()) {
        const size_t blocks = length & ~size_t(15);
        crc = ~foldBlocks(~crc, p, blocks);
        p += blocks;
        length -= blocks;
    }
    return uint32_t(crc32_z(crc, p, length));
}

} // namespace venmor
