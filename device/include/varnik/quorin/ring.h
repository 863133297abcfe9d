// The caller's side of a sample ring: how many samples a new write position
// makes available, and a wrap-aware copy that splits interleaved channels.
// The producer publishes the position after the samples, so everything
// before it may be read without a lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varnik::quorin {

// Samples written since readPos when the producer's position is writePos.
// Positions at or past the ring's end (left over from a larger ring) count
// modulo the size, so the result never reaches past the ring.
inline uint32_t ringAvailable(uint32_t readPos, uint32_t writePos, uint32_t size) {
    if (size == 0) return 0;
    int64_t n = int64_t(writePos % size) - int64_t(readPos % size);
    if (n < 0) n += size;
    return uint32_t(n);
}

// A reader's bookkeeping from poll to poll: the whole frames a new write
// position makes available and where they start, and whether more than a
// ring became due between two polls by the monotonic clock, which the
// position alone cannot show. Times are nanoseconds of a 64-bit monotonic
// clock, so nothing wraps in the life of a run.
class RingPoll {
public:
    RingPoll(uint32_t size, uint32_t frameSamples, double samplesPerSecond, uint32_t readPos, int64_t nowNs)
        : size_(size), frame_(frameSamples ? frameSamples : 1), rate_(samplesPerSecond),
          read_(size ? readPos % size : 0), last_(nowNs) {}

    struct Take {
        uint32_t from;  // ring index of the first sample
        uint32_t count; // samples, whole frames
    };
    // The samples to copy at write position writePos, seen at nowNs; the read
    // position moves past them.
    Take poll(uint32_t writePos, int64_t nowNs) {
        if (size_ && rate_ > 0 && double(nowNs - last_) * rate_ > double(size_) * 1e9) ++overruns_;
        last_ = nowNs;
        uint32_t n = ringAvailable(read_, writePos, size_);
        n -= n % frame_;
        Take t{read_, n};
        if (size_) read_ = uint32_t((uint64_t(read_) + n) % size_);
        return t;
    }
    uint32_t readPos() const { return read_; }
    uint64_t overruns() const { return overruns_; }

private:
    uint32_t size_, frame_;
    double rate_;
    uint32_t read_;
    int64_t last_;
    uint64_t overruns_ = 0;
};

#if defined(__SSE2__)
// Eight frames at a time: the low and high halves of each 32-bit frame. Kept
// out of line, so a caller's small constant arrays do not make the compiler
// warn about loads of a loop that never runs for them.
__attribute__((noinline)) inline uint32_t ringSplit2Sse2(const int16_t* p, uint32_t n, int16_t* first,
                                                         int16_t* second) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 8));
        __m128i lo = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16),
                                     _mm_srai_epi32(_mm_slli_epi32(y, 16), 16));
        __m128i hi = _mm_packs_epi32(_mm_srai_epi32(x, 16), _mm_srai_epi32(y, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i), hi);
    }
    return i;
}
#endif

#if defined(__x86_64__)
// Sixteen frames at a time where the processor has AVX2 (chosen at run time,
// the build targets the baseline): each 32-byte load is shuffled into its
// channel halves, and two loads make one store per channel. Returns the
// frames done; the caller finishes the rest.
__attribute__((target("avx2"), noinline)) inline uint32_t ringSplit2Avx2(const int16_t* p, uint32_t n,
                                                                         int16_t* first, int16_t* second) {
    const __m256i halves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5,
                                            8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i x =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i)), halves);
        __m256i y =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i + 16)), halves);
        x = _mm256_permute4x64_epi64(x, 0xD8); // first 0-7, second 0-7
        y = _mm256_permute4x64_epi64(y, 0xD8); // first 8-15, second 8-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), _mm256_permute2x128_si256(x, y, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second + i), _mm256_permute2x128_si256(x, y, 0x31));
    }
    return i;
}
inline bool ringHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Copies `frames` frames of two interleaved channels from readPos on into two
// arrays and returns the new read position. The ring holds whole frames.
inline uint32_t ringSplit2(const int16_t* ring, uint32_t size, uint32_t readPos, uint32_t frames,
                           int16_t* first, int16_t* second) {
    if (size == 0) return 0;
    readPos %= size;
    if ((size | readPos) & 1u) { // frames that straddle the end: one sample at a time
        for (uint32_t f = 0; f < frames; ++f) {
            first[f] = ring[readPos];
            second[f] = ring[readPos + 1 == size ? 0 : readPos + 1];
            readPos = (readPos + 2) % size;
        }
        return readPos;
    }
    uint32_t done = 0;
    while (done < frames) {
        uint32_t n = std::min(frames - done, (size - readPos) / 2); // whole frames before the wrap
        const int16_t* p = ring + readPos;
        uint32_t i = 0;
#if defined(__x86_64__)
        if (ringHasAvx2()) i = ringSplit2Avx2(p, n, first + done, second + done);
#endif
#if defined(__SSE2__)
        i += ringSplit2Sse2(p + 2 * i, n - i, first + done + i, second + done + i);
#endif
        for (; i < n; ++i) {
            first[done + i] = p[2 * i];
            second[done + i] = p[2 * i + 1];
        }
        done += n;
        readPos += 2 * n;
        if (readPos >= size) readPos -= size;
    }
    return readPos;
}

} // namespace varnik::quorin
