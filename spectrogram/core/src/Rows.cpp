// Rows in and out of the image ring, the time stamps, and the processor-load
// gate that decides whether an append redraws.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <immintrin.h>
#include <sys/mman.h>
#include <time.h>

#include "cindral/CindralModel.h"
#include "venmor/KytTime.h"

namespace cindral {

namespace {

// An append advances current_row and, past the last row, wraps to row 0 and sets ring_full; from
// then on the oldest row is the one after current_row. GetPointAt, GetCindralLine and
// GetCindralColumn use these two fields to turn a line counted from the oldest into a storage row.
// Time stamps live apart in row_times, in time order rather than ring order, so a stamp is set
// after its row is appended, once per row. The image is changed under moduleLock(); gated appends
// then compare the processor load with a threshold before calling invalidate().
constexpr uint32_t kNaNBits = 0x7FC00000u;

// Copying the bits gives exactly this quiet NaN pattern without breaking the aliasing rules a
// pointer cast would.
float nanValue() {
    float v;
    std::memcpy(&v, &kNaNBits, sizeof v);
    return v;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum RowKind { kFloats, kDoubles, kRaw32, kNaNs };

// A ring larger than this is far beyond the processor's caches: a row written
// into it is not read again before it leaves them, so it is written around the
// caches (no read of the old line first), which halves the memory traffic.
constexpr std::size_t kStreamingImageBytes = std::size_t(64) << 20;

// Streams whole 64-byte lines from a 64-byte aligned `to`.
__attribute__((target("avx512f"))) std::size_t streamLines512(float* to, const float* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_stream_ps(to + i, _mm512_loadu_ps(from + i));
    return i;
}

// Same contract as streamLines512, with four 16-byte stores per 64-byte line. The loads accept any
// alignment of the source; the stores need an aligned destination.
std::size_t streamLines128(float* to, const float* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128 a = _mm_loadu_ps(from + i), b = _mm_loadu_ps(from + i + 4);
        const __m128 c = _mm_loadu_ps(from + i + 8), d = _mm_loadu_ps(from + i + 12);
        _mm_stream_ps(to + i, a);
        _mm_stream_ps(to + i + 4, b);
        _mm_stream_ps(to + i + 8, c);
        _mm_stream_ps(to + i + 12, d);
    }
    return i;
}

void copyRow(float* to, const float* from, std::size_t n, bool streaming) {
    if (!streaming) {
        std::memcpy(to, from, n * sizeof(float));
        return;
    }
    // Tested once per process, on the first streamed row.
    static const bool wide = __builtin_cpu_supports("avx512f");
    // Plain copies up to the first 64-byte boundary, since the stream stores fault on unaligned
    // addresses. A row starting 16 bytes past a boundary copies 12 floats here (48 bytes); the
    // last loop takes the fewer than 16 left after the whole lines.
    std::size_t i = 0;
    for (; i < n && reinterpret_cast<uintptr_t>(to + i) % 64 != 0; ++i)
        to[i] = from[i];
    i += wide ? streamLines512(to + i, from + i, n - i) : streamLines128(to + i, from + i, n - i);
    for (; i < n; ++i)
        to[i] = from[i];
    // The streamed lines are seen by every reader before the lock is released.
    _mm_sfence();
}

// The coarse clock is cheaper to read and steps only once per kernel tick, which is fine enough
// for a 50 ms interval.
int64_t coarseNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// ---- buffers ----------------------------------------------------------------------

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
}

// The caller gets zeroed memory or null on failure, and must hand the same byte count to
// freeZeroedBlock, which uses it to choose between free and munmap.
void* allocateZeroedBlock(std::size_t bytes) {
    if (bytes < kLargeBlockBytes) return std::calloc(bytes, 1);
    // Room to start on a 2 MiB boundary; the block's own pages are fresh, so zero.
    const std::size_t length = bytes + kHugePage;
    void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(map);
    // Rounds up to the next 2 MiB boundary: a base of 0x300000 gives 0x400000, and an aligned base
    // stays put. The extra kHugePage in the mapping guarantees that the block still fits after
    // this shift.
    const uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
    // What lies before the boundary and after the block goes back at once.
    if (start > base) ::munmap(map, start - base);
    const uintptr_t end = start + bytes, mapEnd = base + length;
    // The end is rounded up to a whole 4096-byte page because munmap works in pages. What stays
    // mapped is therefore the byte count rounded up, the same length freeZeroedBlock computes.
    const uintptr_t tail = (end + 4095) & ~uintptr_t(4095);
    if (mapEnd > tail) ::munmap(reinterpret_cast<void*>(tail), mapEnd - tail);
    ::madvise(reinterpret_cast<void*>(start), tail - start, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void freeZeroedBlock(void* block, std::size_t bytes) {
    if (bytes < kLargeBlockBytes) {
        std::free(block);
        return;
    }
    ::munmap(block, (bytes + 4095) & ~std::size_t(4095));
}

// ---- processor load ------------------------------------------------------------------

CpuLoadSampler::CpuLoadSampler(std::string path, int64_t minIntervalNs)
    : path_(std::move(path)), minIntervalNs_(minIntervalNs) {}

// The result is the busy share, in percent, between this reading and the previous one, so the
// counters are kept from call to call. Calls inside the minimum interval return the last result
// without touching the file. An unreadable file, or one without a cpu0 line, counts as load 0.
int32_t CpuLoadSampler::sample() {
    const int64_t now = nowNs();
    if (readOnce_ && now - lastReadNs_ < minIntervalNs_) return prevResult_;
    readOnce_ = true;
    lastReadNs_ = now;
    std::ifstream in(path_);
    if (!in) return prevResult_ = 0;
    std::string line;
    while (std::getline(in, line)) {
        // The trailing space matters: it skips the "cpu " line that sums all processors, so only
        // the first processor is measured.
        if (line.rfind("cpu0 ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        uint64_t v[8] = {};
        for (auto& f : v)
            if (!(fields >> f)) f = 0;
        // In /proc/stat the fourth and fifth counters are idle time and time waiting for I/O; both
        // count as not busy.
        const uint64_t idle = v[3] + v[4];
        uint64_t total = 0;
        for (auto f : v)
            total += f;
        const int64_t d = int64_t(total - prevTotal_);
        // No tick has passed since the last reading, so the old result stands; this also avoids
        // dividing by zero below.
        if (d == 0) return prevResult_;
        const int64_t busy = d - int64_t(idle - prevIdle_);
        prevIdle_ = idle;
        prevTotal_ = total;
        // Adding half the divisor rounds to the nearest percent: 2 busy ticks of 3 give (200 + 1)
        // / 3 = 67, where plain division would give 66.
        prevResult_ = int32_t((100 * busy + d / 2) / d);
        return prevResult_;
    }
    return prevResult_ = 0;
}

// Shared by the whole process. The start value 0 of nextSampleNs makes the first call take a
// sample.
int32_t CpuLoadPercent() {
    // Between samples every append only reads the clock and the last result.
    static std::atomic<int64_t> nextSampleNs{0};
    static std::atomic<int32_t> last{0};
    const int64_t now = coarseNowNs();
    if (now < nextSampleNs.load(std::memory_order_relaxed)) return last.load(std::memory_order_relaxed);
    static std::mutex lock;
    // The interval 0 turns off the sampler's own limit, as the limit is applied here through
    // nextSampleNs. The mutex is needed because the sampler's counters are plain fields; threads
    // that pass the check together sample one after another.
    static CpuLoadSampler sampler("/proc/stat", 0);
    std::lock_guard<std::mutex> guard(lock);
    last.store(sampler.sample(), std::memory_order_relaxed);
    nextSampleNs.store(now + 50000000, std::memory_order_relaxed);
    return last.load(std::memory_order_relaxed);
}

// ---- rows in -------------------------------------------------------------------------

int32_t CCindralModel::appendRow(const void* values, int kind, int32_t threshold, bool gate) {
    {
        std::lock_guard<std::recursive_mutex> guard(moduleLock());
        if (!image || (values == nullptr && kind != kNaNs)) return -2;
        const int32_t number = allocNumber_;
        const std::size_t size = std::size_t(allocSize_);
        // ring_full is set by the first append that overwrites a row, not by the one that fills
        // the last. With 3 rows, appends one to three use rows 0, 1 and 2; the fourth sets the
        // flag and lands in row 0.
        if (current_row >= number - 1) {
            ring_full = true;
            current_row = -1;
        }
        ++current_row;
        float* row = image.data() + std::size_t(current_row) * size;
        switch (kind) {
        case kFloats:
        case kRaw32:
            copyRow(row, static_cast<const float*>(values), size,
                    image.size() * sizeof(float) >= kStreamingImageBytes);
            break;
        case kDoubles: {
            const double* d = static_cast<const double*>(values);
            for (std::size_t i = 0; i < size; ++i)
                row[i] = float(d[i]);
            break;
        }
        default:
            std::fill(row, row + size, nanValue());
            break;
        }
        needs_layout = true;
    }
    // Runs after the lock is released, so that reading the load file does not hold up other
    // threads waiting for the image.
    if (gate) redrawGate(threshold);
    return 0;
}

// The first call only arms the gate and never redraws, but it has already asked for the load, so
// later samples have a starting point. After that a redraw needs a load strictly below the
// threshold.
void CCindralModel::redrawGate(int32_t threshold) {
    const int32_t load = CpuLoadPercent();
    if (!redraw_armed) {
        redraw_armed = true;
        return;
    }
    if (load < threshold) invalidate();
}

int32_t CCindralModel::Paint(const float* buffer) {
    return appendRow(buffer, kFloats, 50, true);
}
int32_t CCindralModel::PaintDouble(const double* buffer) {
    return appendRow(buffer, kDoubles, 50, true);
}
// Its higher threshold keeps redraws going longer: at a load of 60 this still redraws, while Paint
// does not.
int32_t CCindralModel::PaintNet(intptr_t address) {
    return appendRow(reinterpret_cast<const void*>(address), kRaw32, 80, true);
}
int32_t CCindralModel::PaintNotDraw(const float* buffer) {
    return appendRow(buffer, kFloats, 0, false);
}
int32_t CCindralModel::PaintNaN() {
    return appendRow(nullptr, kNaNs, 50, true);
}

// Overwrites a storage row by its index in the image, not by its age, and leaves current_row and
// ring_full alone. Returns -2 for no buffer or image, -3 for an index outside the image.
int32_t CCindralModel::PaintLine(int32_t indexLine, const float* buffer) {
    {
        std::lock_guard<std::recursive_mutex> guard(moduleLock());
        if (buffer == nullptr || !image) return -2;
        if (indexLine < 0 || indexLine >= allocNumber_) return -3;
        std::memcpy(image.data() + std::size_t(indexLine) * std::size_t(allocSize_), buffer,
                    std::size_t(allocSize_) * sizeof(float));
        needs_layout = true;
    }
    redrawGate(50);
    return 0;
}

int32_t CCindralModel::PaintAll(const float* buffer, int32_t xsize, int32_t ysize) {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (buffer == nullptr || xsize <= 0 || ysize <= 0 || !image) {
        trace("PaintAll 1. stErr = -8\n");
        return 0;
    }
    // Only whole rows of xsize values that fit into the image are copied.
    const std::size_t capacity = image.size();
    // With room for 100 values, xsize 30 and ysize 5, 100 / 30 gives 3 rows, so 90 values are
    // copied. The division also bounds the product below by the image size.
    const std::size_t rows = std::min<std::size_t>(std::size_t(ysize), capacity / std::size_t(xsize));
    std::memcpy(image.data(), buffer, rows * std::size_t(xsize) * sizeof(float));
    invalidate();
    return 0;
}

// The buffer must hold as many values as x_coords, whose size is fixed elsewhere and not passed
// in.
void CCindralModel::AltC(const float* buffer) {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (buffer == nullptr || x_coords.empty()) return;
    std::copy(buffer, buffer + x_coords.size(), x_coords.begin());
}

void CCindralModel::AltCDouble(const double* buffer) {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (buffer == nullptr || x_coords.empty()) return;
    for (std::size_t i = 0; i < x_coords.size(); ++i)
        x_coords[i] = float(buffer[i]);
}

void CCindralModel::AltCNet(intptr_t address) {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (address == 0 || x_coords.empty()) return;
    // Coordinates past kNetCoordLimit keep their old values.
    const std::size_t n = std::min<std::size_t>(x_coords.size(), kNetCoordLimit);
    std::memcpy(x_coords.data(), reinterpret_cast<const void*>(address), n * sizeof(float));
}

// Needs at least one appended row and a stamp slot for each row, otherwise returns -1. Once the
// ring is full, each call drops the oldest stamp and puts the new one last, so a second call for
// the same row would shift the stamps out of step with the image.
int32_t CCindralModel::SetData(double date) {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (current_row < 0 || row_times.size() < std::size_t(allocNumber_)) return -1;
    const std::size_t n = std::size_t(allocNumber_);
    if (ring_full) {
        std::move(row_times.begin() + 1, row_times.begin() + std::ptrdiff_t(n), row_times.begin());
        row_times[n - 1] = date;
    } else {
        row_times[std::size_t(current_row)] = date;
    }
    return 0;
}

int32_t CCindralModel::SetDataNext() {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    if (current_row < 0 || row_times.size() < std::size_t(allocNumber_)) return -1;
    const std::size_t n = std::size_t(allocNumber_);
    if (ring_full) {
        // The newest stamp before the shift; after it, that is element Number - 2.
        const double previous = row_times[n - 1];
        std::move(row_times.begin() + 1, row_times.begin() + std::ptrdiff_t(n), row_times.begin());
        row_times[n - 1] = previous + delta_t_days;
        return 0;
    }
    // The first row has no predecessor to count from, so its stamp is the current time less one
    // step. The -5 tells the caller so; the stamp is stored all the same.
    if (current_row == 0) {
        CKytTime now;
        now.SetCurrentTime();
        row_times[0] = double(now) - delta_t_days;
        return -5;
    }
    row_times[std::size_t(current_row)] = row_times[std::size_t(current_row) - 1] + delta_t_days;
    return 0;
}

void CCindralModel::SetOrdinateData(bool value) {
    ordinate_dates = value;
    markModified();
}

// Asks for a redraw whatever the processor load, which makes it the counterpart to PaintNotDraw:
// append several rows silently, then show them once.
int32_t CCindralModel::Display() {
    {
        std::lock_guard<std::recursive_mutex> guard(moduleLock());
        needs_layout = true;
    }
    invalidate();
    return 0;
}

// ---- read back ------------------------------------------------------------------------

float CCindralModel::GetPointAt(int32_t x, int32_t y) const {
    if (!image) return 0.0f;
    // Negative coordinates become 0 and large ones wrap round, so no input reads outside the
    // image.
    x = std::max(x, 0) % allocSize_;
    y = std::max(y, 0) % allocNumber_;
    int32_t row = y;
    if (ring_full) {
        row = y + current_row + 1;
        if (row >= allocNumber_) row -= allocNumber_;
    }
    return image[std::size_t(row) * std::size_t(allocSize_) + std::size_t(x)];
}

int32_t CCindralModel::GetCindralLine(int32_t line, float* buffer) const {
    if (!image || buffer == nullptr) return -1;
    if (line < -1) return -2;
    const std::size_t size = std::size_t(allocSize_);
    // Line -1 stands for the x coordinates. When there are fewer of them than allocSize_, the rest
    // of the buffer is left untouched.
    if (line == -1) {
        const std::size_t n = std::min(size, x_coords.size());
        std::copy(x_coords.begin(), x_coords.begin() + std::ptrdiff_t(n), buffer);
        return 0;
    }
    int32_t row = line % allocNumber_;
    if (ring_full) {
        row += current_row + 1;
        if (row >= allocNumber_) row -= allocNumber_;
    } else if (row > current_row) {
        std::fill(buffer, buffer + size, nanValue());
        return 0;
    }
    std::memcpy(buffer, image.data() + std::size_t(row) * size, size * sizeof(float));
    return 0;
}

// Fills allocNumber_ values, oldest first, with NaN for rows not yet appended; the buffer must
// have room for the full row count even when few are used.
int32_t CCindralModel::GetCindralColumn(int32_t column, float* buffer) const {
    if (!image || buffer == nullptr) return -1;
    if (column < 0) return -2;
    const std::size_t size = std::size_t(allocSize_);
    const std::size_t c = std::size_t(column % allocSize_);
    const int32_t number = allocNumber_;
    if (ring_full) {
        for (int32_t i = 0; i < number; ++i) {
            int32_t row = current_row + 1 + i;
            if (row >= number) row -= number;
            buffer[i] = image[std::size_t(row) * size + c];
        }
    } else {
        for (int32_t i = 0; i < number; ++i)
            buffer[i] = i <= current_row ? image[std::size_t(i) * size + c] : nanValue();
    }
    return 0;
}

intptr_t CCindralModel::GetMassivePointer(int32_t i, int32_t j) const {
    if (!image) return 0;
    const int64_t total = int64_t(allocNumber_) * allocSize_;
    int64_t k = int64_t(i) * int64_t(j);
    if (ring_full) k += int64_t(current_row) * allocSize_;
    // Wrapped into the image, so the address never leaves it (not even one past its end).
    k %= total;
    // The remainder keeps the sign of the dividend: with total 12, an offset of -1 stays -1 and
    // becomes 11 here.
    if (k < 0) k += total;
    return reinterpret_cast<intptr_t>(image.data() + k);
}

intptr_t CCindralModel::GetPointerLineMassive(int32_t iLine) const {
    if (!image || iLine < 0) return 0;
    const bool inside = ring_full ? iLine < allocNumber_ : iLine <= current_row;
    if (!inside) return 0;
    return reinterpret_cast<intptr_t>(image.data() + std::size_t(iLine) * std::size_t(allocSize_));
}

int32_t CCindralModel::GetQuantityUsedLines() const {
    // An empty ring has current_row -1 and so reports 0.
    return ring_full ? allocNumber_ : current_row + 1;
}

intptr_t CCindralModel::GetPointerOfLineData() {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    const int32_t number = allocNumber_;
    if (!ordinate_dates || row_times.size() < std::size_t(number) || current_row < 0 || current_row >= number)
        return 0;
    // Rows not yet appended get stamps extrapolated from the first one, so the caller sees a
    // complete time axis of allocNumber_ values. These are placeholders that SetData and
    // SetDataNext overwrite as rows arrive.
    if (!ring_full)
        for (int32_t i = current_row + 1; i < number; ++i)
            row_times[std::size_t(i)] = row_times[0] + i * delta_t_days;
    return reinterpret_cast<intptr_t>(row_times.data());
}

} // namespace cindral
