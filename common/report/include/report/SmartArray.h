// SmartArray<T>: the growable array of the graph control's sample, pixel and
// X buffers (and of the spectrogram control and the results viewer), and
// CSpaceSimple<T>, a closed pixel interval.
//
// Elements are trivially copyable: uint8_t, int32_t, float, double. The block
// is aligned to 64 bytes; after a reallocation the capacity is exactly the
// request, and a shrink never reallocates. A growth that keeps the contents
// and cannot get its new block keeps the old block and the old size and
// answers false, so the owner goes on with what it had.
#pragma once

#include "report/Report.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

// The allocator of every SmartArray block; a test installs a failing one.
using SmartArrayAllocFn = void* (*)(std::size_t bytes);
inline void* SmartArrayDefaultAlloc(std::size_t bytes) {
    constexpr std::size_t kAlign = 64;
    const std::size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    if (rounded < bytes) return nullptr;
    return std::aligned_alloc(kAlign, rounded);
}
inline std::atomic<SmartArrayAllocFn>& smartArrayAllocSlot() {
    static std::atomic<SmartArrayAllocFn> fn{&SmartArrayDefaultAlloc};
    return fn;
}
inline SmartArrayAllocFn SetSmartArrayAllocator(SmartArrayAllocFn fn) {
    return smartArrayAllocSlot().exchange(fn ? fn : &SmartArrayDefaultAlloc);
}

inline constexpr std::string_view kSmartArrayFile = "Buffer/SmartArray";

template <class T> struct SmartArrayName;
template <> struct SmartArrayName<uint8_t> {
    static constexpr std::string_view resize = "SmartArray<unsigned char>::ReSize";
};
template <> struct SmartArrayName<int32_t> {
    static constexpr std::string_view resize = "SmartArray<int32_t>::ReSize";
};
template <> struct SmartArrayName<float> {
    static constexpr std::string_view resize = "SmartArray<float>::ReSize";
};
template <> struct SmartArrayName<double> {
    static constexpr std::string_view resize = "SmartArray<double>::ReSize";
};

template <class T> class SmartArray {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8);

public:
    explicit SmartArray(int32_t count = 0) {
        if (count > 0 && ReSize(count, false)) Zero();
    }
    ~SmartArray() { std::free(m_Data); }
    SmartArray(const SmartArray&) = delete;
    SmartArray& operator=(const SmartArray&) = delete;

    int32_t Size() const { return m_Size; }
    int32_t Capacity() const { return m_Capacity; }
    T* Data() { return m_Data; }
    const T* Data() const { return m_Data; }
    static constexpr int32_t ElementSize() { return static_cast<int32_t>(sizeof(T)); }

    bool ReSize(int32_t n, bool keep) {
        if (n < 0) return false;
        if (n == m_Size) return true;
        if (n <= m_Capacity) {
            if (keep && n < m_Size) std::memset(m_Data + n, 0, std::size_t(m_Size - n) * sizeof(T));
            m_Size = n;
            return true;
        }
        const std::size_t bytes = std::size_t(n) * sizeof(T);
        if (keep && m_Data) {
            ReportElementRequest<sizeof(T)>(uint64_t(n), kReportPoint1, ReportApplicationName(),
                                            kSmartArrayFile, SmartArrayName<T>::resize);
            T* block = static_cast<T*>(smartArrayAllocSlot().load()(bytes));
            if (!block) {
                CheckCreated(nullptr, kReportNewArrayNotCreated, ReportApplicationName(), kSmartArrayFile,
                             SmartArrayName<T>::resize);
                return false; // the old block and size stay
            }
            if (m_Size > 0) std::memcpy(block, m_Data, std::size_t(m_Size) * sizeof(T));
            std::memset(block + m_Size, 0, bytes - std::size_t(m_Size) * sizeof(T));
            std::free(m_Data);
            m_Data = block;
            m_Size = m_Capacity = n;
            return true;
        }
        std::free(m_Data);
        m_Data = static_cast<T*>(smartArrayAllocSlot().load()(bytes));
        if (!m_Data) {
            m_Size = m_Capacity = 0;
            return false;
        }
        std::memset(m_Data, 0, bytes);
        m_Size = m_Capacity = n;
        return true;
    }

    T* At(int32_t i) { return m_Data + i; }
    const T* At(int32_t i) const { return m_Data + i; }
    T& operator[](int32_t i) { return m_Data[i]; }
    const T& operator[](int32_t i) const { return m_Data[i]; }

    // Element i, or a scratch element reset to 0 when i is outside the array.
    T* SafeAt(int32_t i) {
        if (i >= 0 && i < m_Size && m_Data) return m_Data + i;
        static thread_local T scratch{};
        scratch = T{};
        return &scratch;
    }

    void FillNoData() {
        if (m_Data) std::memset(m_Data, 0xFF, std::size_t(m_Size) * sizeof(T));
    }
    bool CopyFrom(const T* source, int32_t count) {
        if (!source || count <= 0) {
            m_Size = 0;
            return true;
        }
        if (!ReSize(count, false) || !m_Data) {
            m_Size = 0;
            return false;
        }
        std::memcpy(m_Data, source, std::size_t(count) * sizeof(T));
        return true;
    }
    bool SetLast(T x) {
        if (m_Size <= 0 || !m_Data) return false;
        m_Data[m_Size - 1] = x;
        return true;
    }
    bool IsEmpty() const { return m_Size == 0 || !m_Data; }
    bool HasData() const { return !IsEmpty(); }
    bool CanHold(int32_t n) const { return m_Capacity >= n; }
    void Zero() {
        if (m_Capacity != 0) std::memset(m_Data, 0, std::size_t(m_Size) * sizeof(T));
    }
    void Fill(T value) {
        if (!HasData()) return;
        for (int32_t i = 0; i < m_Size; ++i)
            m_Data[i] = value;
    }
    T First() const { return m_Size > 0 ? m_Data[0] : noValue(); }
    T Last() const { return m_Size > 0 ? m_Data[m_Size - 1] : noValue(); }
    // Elements n.. moved to the front; the size stays.
    bool DropFront(int32_t n) {
        if (n == 0) return m_Size > 0;
        if (n < 0 || n >= m_Size) return false;
        std::memmove(m_Data, m_Data + n, std::size_t(m_Size - n) * sizeof(T));
        return true;
    }

private:
    static T noValue() {
        if constexpr (std::is_floating_point_v<T>)
            return std::numeric_limits<T>::quiet_NaN();
        else
            return T{};
    }
    int32_t m_Size = 0;
    int32_t m_Capacity = 0;
    T* m_Data = nullptr;
};

static_assert(sizeof(int32_t) == 4, "pixel and count elements are 4 bytes");

// Resizes a byte array to count doubles (contents not kept).
inline bool ResizeDoubleBuffer(SmartArray<uint8_t>& bytes, double*& out, int32_t count) {
    out = nullptr;
    if (count <= 0 || count > std::numeric_limits<int32_t>::max() / 8) return false;
    if (!bytes.ReSize(count * 8, false) || !bytes.Data()) return false;
    out = reinterpret_cast<double*>(bytes.Data());
    return true;
}

template <class T> class CSpaceSimple {
public:
    CSpaceSimple(T low = 0, T high = -1) : low(low), high(high) {}
    virtual ~CSpaceSimple() = default;
    bool IsValid() const { return high >= low; }
    bool Intersects(const CSpaceSimple& o) const {
        return IsValid() && o.IsValid() && high >= o.low && o.high >= low;
    }
    bool ContainsEither(const CSpaceSimple& o) const {
        return IsValid() && o.IsValid() &&
               ((low <= o.low && o.high <= high) || (o.low <= low && high <= o.high));
    }
    T low;
    T high;
};
static_assert(sizeof(CSpaceSimple<int32_t>::low) == 4);
