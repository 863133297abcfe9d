// Helpers shared by the Venmor sources and reachable by its tests through the
// object library; nothing here is exported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace venmor {

inline constexpr uint32_t kNsPerSecond = 1'000'000'000;
inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr uint64_t kMaxTimeSeconds = 32'503'680'000ull;

// The zone's standard bias in minutes (UTC = local + bias), read afresh: a
// changed TZ takes effect on the next call. Daylight saving is not in it.
int32_t biasMinutes();

// seconds = floor(x), nanoseconds = truncated fraction; NaN gives 0, values
// past the int64 range saturate with 0 ns.
void spanFromDouble(double x, int64_t& seconds, uint32_t& nanoseconds);

// The program's file name with and without extension, read once.
const std::string& programFileName();
const std::string& programBaseName();

// Shared rounding rules on a (seconds, nanoseconds) pair; `carry` adds one second.
template <typename Carry> void roundTenths(uint32_t& n, bool up, Carry carry) {
    const uint32_t q = n / 100'000'000, r = n % 100'000'000;
    if (r == 0) return;
    if (!up && r < 50'000'000) {
        n = q * 100'000'000;
        return;
    }
    if (q == 9) {
        carry();
        n = 0;
    } else {
        n = (q + 1) * 100'000'000;
    }
}

template <typename Carry> void roundToMultiple(uint32_t& n, uint32_t unit, Carry carry) {
    uint32_t m = n - n % unit;
    if (n % unit >= unit / 2) m += unit;
    if (m >= kNsPerSecond) {
        carry();
        m = 0;
    }
    n = m;
}

// zlib's CRC-32 of `data` continued from `crc` (0 to start), the same value
// crc32_z gives, computed by carry-less multiplication where the processor
// has it. A null `data` with length 0 returns `crc`.
uint32_t crc32(uint32_t crc, const void* data, size_t length);

} // namespace venmor
