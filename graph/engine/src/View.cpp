// The visible window: its normalisation and its exchange with the settings
// block, the per-frame layout, and the Size and Number changes.
#include "graphengine/GraphEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace graphengine {

namespace {
bool finite(double v) {
    return std::isfinite(v);
}
} // namespace

// ---- view

void GraphEngine::ClampViewIndices() {
    if (m_LeftIndex < 0 || m_LeftIndex > m_Size - 1) m_LeftIndex = 0;
    if (m_RightIndex < 0 || m_RightIndex > m_Size - 1) m_RightIndex = m_Size - 1;
    if (m_RightIndex < m_LeftIndex) {
        m_LeftIndex = 0;
        m_RightIndex = m_Size - 1;
    }
}

int32_t GraphEngine::firstPositiveFrom(int32_t i) const {
    const int32_t n = m_XCoords.Size();
    for (i = std::max(i, 0); i < n; ++i)
        if (m_XCoords[i] > 0) return i;
    return -1;
}

// Brings the extent, axis type, indices and cursor into agreement, in that order, since each step
// relies on the ones before. It returns false when the X array doesn't match the size or the
// extent is empty; the indices are then not checked.
bool GraphEngine::NormalizeView() {
    if (m_XCoords.Size() != m_Size || m_Size <= 1 || m_AltCoords < 0 || m_AltCoords > 2) return false;
    const double a = m_XCoords[0], e = m_XCoords[m_Size - 1];
    if (m_AltCoords == 2 && a == 1 && e == 1) {
        m_LeftIndex = 0;
        m_RightIndex = m_Size - 1;
    }
    if (a < e) {
        m_Xfirst = a;
        m_Xend = e;
    }
    if (m_Xend <= m_Xfirst) return false;
    // The alternative coordinates fix the axis type. Otherwise type 1, the logarithmic axis, is
    // kept only if the data end above zero.
    if (m_AltCoords == 1)
        m_TypeXAxis = 2;
    else if (m_AltCoords == 2)
        m_TypeXAxis = 0;
    else if (m_TypeXAxis < 0 || m_TypeXAxis > 1 || (m_TypeXAxis == 1 && m_Xend <= 0))
        m_TypeXAxis = 0;
    ClampViewIndices();
    // A view needs two points. With 100 points, 99..99 grows to the left into 98..99 and 40..40 to
    // the right into 40..41.
    if (m_RightIndex - m_LeftIndex + 1 < 2) {
        if (m_RightIndex == m_Size - 1)
            m_LeftIndex = m_RightIndex - 1;
        else
            m_RightIndex = m_LeftIndex + 1;
    }
    // Points at or below zero have no place on a logarithmic axis, so the left edge skips them but
    // stops while two points remain.
    if (m_AltCoords == 0 && m_TypeXAxis == 1)
        while (m_LeftIndex < m_RightIndex - 1 && m_XCoords[m_LeftIndex] <= 0)
            ++m_LeftIndex;
    // Comes last because the indices may have moved above, and clamp needs them in order.
    m_Px = std::clamp(m_Px, m_LeftIndex, m_RightIndex);
    return true;
}

void GraphEngine::ApplyPendingView() {
    NormalizeView();
    StoreView(m_Settings);
}

// Not a plain copy: on a logarithmic axis it can move m_LeftIndex past points at or below zero,
// and it must do so before the indices are stored.
void GraphEngine::StoreView(Struct_belvar& b) {
    b.alt_coords = m_AltCoords;
    b.size = m_Size;
    b.x_first = m_Xfirst;
    b.x_end = m_Xend;
    b.spectr = m_Spectr;
    if (m_AltCoords == 1) {
        b.type_x_axis = 2;
    } else if (m_AltCoords == 2) {
        b.type_x_axis = 0;
    } else if (m_TypeXAxis == 0 || m_TypeXAxis == 1) {
        if (m_TypeXAxis == 1 && m_XCoords.Size() == m_Size)
            while (m_LeftIndex < m_RightIndex - 1 && m_XCoords[m_LeftIndex] <= 0)
                ++m_LeftIndex;
        b.type_x_axis = m_TypeXAxis;
    }
    b.indexViewX_left = m_LeftIndex;
    b.indexViewX_rigth = m_RightIndex;
    b.position_of_cursor = m_Px;
}

// The reverse of StoreView. A block with the wrong size mark, fewer than two points or an empty
// extent is refused before anything is changed. Bad indices are corrected in the block as well, so
// block and engine agree.
bool GraphEngine::LoadView(Struct_belvar& b) {
    if (b.sizeofgrid != kBelvarBlockSize || b.size <= 1 || !(b.x_end > b.x_first)) return false;
    m_AltCoords = b.alt_coords;
    m_Xfirst = b.x_first;
    m_Xend = b.x_end;
    m_Px = b.position_of_cursor;
    UpdateStepX();
    // A block of another type_struct gives only its extent and cursor; its indices are not read
    // and the whole range is shown.
    if (b.type_struct != kBelvarTypeStruct) {
        m_LeftIndex = 0;
        m_RightIndex = b.size - 1;
        return true;
    }
    if (b.alt_coords == 0)
        m_TypeXAxis = std::clamp(b.type_x_axis, 0, 1);
    else
        m_TypeXAxis = b.alt_coords == 1 ? 2 : 0;
    if (b.indexViewX_left < 0) b.indexViewX_left = 0;
    if (b.indexViewX_rigth >= b.size) b.indexViewX_rigth = b.size - 1;
    // Equal indices open the whole range here, whereas NormalizeView would widen them by one
    // point.
    if (b.indexViewX_left >= b.indexViewX_rigth) {
        b.indexViewX_left = 0;
        b.indexViewX_rigth = b.size - 1;
    }
    m_LeftIndex = b.indexViewX_left;
    m_RightIndex = b.indexViewX_rigth;
    return true;
}

void GraphEngine::LoadTypeY(const Struct_belvar& b) {
    m_TypeYAxis = b.type_y_axis;
    ScaleToMathY();
}

void GraphEngine::ClampTypeY(Struct_belvar& b) {
    b.type_y_axis = std::clamp(b.type_y_axis, 0, 1);
}

// The finite tests are needed beside the comparison, since an infinite x_end is also greater than
// x_first. A null pointer counts as invalid.
bool GraphEngine::IsViewBlockValid(const Struct_belvar* b) {
    return b && b->size > 1 && finite(b->x_first) && finite(b->x_end) && b->x_end > b->x_first &&
           b->indexViewX_left >= 0 && b->indexViewX_left < b->indexViewX_rigth &&
           b->indexViewX_rigth < b->size;
}

// If either X has no nearest point, the view stays as it was. A left value beyond the right one
// ends as the whole range, through NormalizeView.
void GraphEngine::SetViewX(double left, double right) {
    const int32_t l = NearestIndex(left), r = NearestIndex(right);
    if (l < 0 || r < 0) return;
    m_LeftIndex = l;
    m_RightIndex = r;
    NormalizeView();
}

void GraphEngine::UpdateLineKinds() {
    m_HasStepGraphs = m_HasLineGraphs = false;
    const int32_t number = std::clamp(m_Settings.number, 0, static_cast<int32_t>(kBelvarMaxGraphs));
    for (int c = 0; c < number; ++c) {
        if (!m_Settings.valid[c]) continue;
        if (m_Settings.type_line[c] == 0) m_HasStepGraphs = true;
        if (m_Settings.type_line[c] >= 1 && m_Settings.type_line[c] <= 4) m_HasLineGraphs = true;
    }
}

// Settles the view and the line kinds first, because the key is built from them. Pixels and
// columns are worked out again only if the scale or part of the key has changed.
bool GraphEngine::LayoutFrame() {
    NormalizeView();
    StoreView(m_Settings);
    UpdateLineKinds();
    bool changed = false;
    if (!UpdateScaleX(changed)) return false;
    const LayoutKey key{m_XVersion,        m_Settings.indexViewX_left, m_Settings.indexViewX_rigth,
                        m_Settings.left_x, m_Settings.width_x,         m_HasStepGraphs,
                        m_HasLineGraphs};
    if (changed || !(key == m_Laid)) {
        UpdatePointPixels();
        UpdateColumns();
        m_Laid = key;
    }
    return true;
}

// ---- model changes

void GraphEngine::ChangeSize(int32_t requested) {
    Struct_belvar& s = m_Settings;
    m_Size = requested;
    if (m_Size == s.size) return;
    if (m_Size < 2) {
        m_Size = s.size;
        return;
    }
    m_Size = std::min(m_Size, kBelvarMaxPoints);
    m_Reallocating = true;
    if (AxisX_CreateArrays()) {
        s.size = m_Size;
        m_LeftIndex = 0;
        m_RightIndex = s.size - 1;
        UpdateStepX();
        NormalizeView();
        NeutraliseMouseEvent();
    } else {
        m_Size = s.size;
        m_Host->PostToContainer(kNoMemoryMessage, 0, 0);
    }
    // Set after a failure as well as after a success.
    s.update |= kUpdateBuffers;
    m_Reallocating = false;
}

void GraphEngine::ChangeNumber(int32_t requested) {
    Struct_belvar& s = m_Settings;
    if (requested < 1 || requested > kBelvarMaxGraphs || requested == s.number) {
        m_Number = s.number;
        return;
    }
    m_Number = requested;
    m_Reallocating = true;
    m_DrawnColumns.resize(static_cast<std::size_t>(m_Number));
    const int32_t old = s.number;
    if (m_Samples.ReSize(m_Size * m_Number, true)) {
        // Samples lie curve after curve, so going from 2 to 3 curves of 100 points leaves 200..299
        // to be filled. NaN marks them as having no value yet.
        if (m_Number > old) {
            constexpr uint32_t kNaN = 0x7FC00000;
            float nan;
            std::memcpy(&nan, &kNaN, sizeof nan);
            for (int32_t i = old * m_Size; i < m_Number * m_Size; ++i)
                m_Samples[i] = nan;
        }
        MarkAllSamplesChanged();
        s.number = m_Number;
        // A position chosen among more curves could lie beyond the new count.
        if (m_ChosenPos >= s.number) m_ChosenPos = 0;
        UpdateAxisUse();
        AssignCurveColors();
    } else {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Cant allocate memory for Belvar 0x%llx in OnNumberChanged, m_Number = %d\n",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), m_Number);
        m_Host->DebugTrace(line);
        m_Number = s.number;
        m_Host->PostToContainer(kNoMemoryMessage, m_Host->WindowHandle(), 0);
    }
    s.update |= kUpdateBuffers;
    m_Reallocating = false;
}

} // namespace graphengine
