// The pixel column of every point, as the layout of the last frame mapped
// it, computed when asked rather than stored: the layout takes a snapshot of
// the mapping (the visible range, the X scale and offset, the kind of X) in
// a bounded number of steps, and entry i is worked out from X[i] with that
// snapshot. A view change therefore costs nothing per point; readers see the
// values an array filled by the layout would hold: 2147483647 (outside)
// before and after the visible range, 1 for every point before the first
// layout.
#pragma once

#include "report/SmartArray.h"

#include <cstdint>

namespace graphengine {

class PointPixels {
public:
    enum class Kind : uint8_t { Constant, Even, Linear, Log, Time };

    explicit PointPixels(const SmartArray<double>& x) : m_X(x) {}
    PointPixels(const PointPixels&) = delete;
    PointPixels& operator=(const PointPixels&) = delete;

    // The number of entries (the points per curve).
    bool ReSize(int32_t n, bool /*keep*/) {
        m_Count = n > 0 ? n : 0;
        return true;
    }
    int32_t Size() const { return m_Count; }
    bool HasData() const { return m_Count > 0; }
    // Every entry v, until the next layout.
    void Fill(int32_t v) {
        m_Kind = Kind::Constant;
        m_Constant = v;
        m_Left = 0;
        m_Right = m_Count - 1;
    }
    // Entry i; 2147483647 for an index outside the entries.
    int32_t operator[](int32_t i) const;
    // Entry i, or 0 outside the entries (as SmartArray::SafeAt reads).
    int32_t SafeAt(int32_t i) const { return i >= 0 && i < m_Count ? (*this)[i] : 0; }

    // The snapshot the layout takes. Points [left, right] are mapped:
    // Even: RoundToInt((i - left) x scale + offset), whatever X;
    // Linear: X x scale + offset; Log: log10(X) x scale + offset (a point
    // of X <= 0 is outside); Time: (X - X[left]) x scale + offset; each
    // rounded to nearest.
    void Set(Kind kind, int32_t left, int32_t right, double scale, double offset, double origin);
    // Keeps the mapping, with a new visible range.
    void SetRange(int32_t left, int32_t right) {
        m_Left = left;
        m_Right = right;
    }
    Kind kind() const { return m_Kind; }
    // Asks the memory for the X value entry i reads, ahead of the read.
    void Prefetch(int32_t i) const {
        if (i >= 0 && i < m_X.Size()) __builtin_prefetch(m_X.Data() + i);
    }

private:
    const SmartArray<double>& m_X;
    int32_t m_Count = 0;
    Kind m_Kind = Kind::Constant;
    int32_t m_Constant = 1;
    int32_t m_Left = 0, m_Right = -1;
    double m_Scale = 1, m_Offset = 0, m_Origin = 0;
};

} // namespace graphengine
