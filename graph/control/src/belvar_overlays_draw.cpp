// Belvar's passes over the curves, in the frame's order: the cursors, the
// header and legend, the colour-line strips, the marks, the tooltips and the
// additional windows; the legend drawn by its object over the readings at
// the main cursor.
#include "belvar.h"

#include <algorithm>
#include <cmath>

void CBelvarCtrl::DrawOverlays(const CRect& bounds) {
    const Struct_belvar& s = m_Settings;
    const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
    if (s.showCursor) {
        if (s.flagUsingAddCursors)
            for (const CursorRecord& r : s.cursors)
                if (r.Visible && (r.IndexGraph == -1 ||
                                  (r.IndexGraph >= 0 && r.IndexGraph < count && s.valid[r.IndexGraph])))
                    DrawAdditionalCursor(r);
        const uint32_t why = m_RedrawFlags;
        if ((why & graphengine::kUpdateView) || why == 0 || (why & 0x2)) {
            DrawMainCursor((why & 0x2) != 0, s.mouse_x);
            const int chosen = GetSelectedGraph();
            if (chosen >= 0 && chosen < count && s.valid[chosen]) DrawCursorReadout(chosen);
        }
    }
    DrawHeaderAndLegend();
    DrawColorLines(bounds);
    if (!m_Marks.Empty()) DrawMarks();
    if (!m_ToolTipSet.Empty()) DrawToolTips();
    DrawAdditionalWindows();
}

LegendReadings CBelvarCtrl::CursorReadings() const {
    LegendReadings r;
    r.x = m_Px >= 0 && m_Px < m_XCoords.Size() ? m_XCoords[m_Px] : 0.0;
    r.value = [this](int curve) {
        const int64_t at = int64_t(curve) * m_Settings.size + m_Px;
        if (m_Px >= 0 && m_Px < m_Settings.size && at < m_Samples.Size())
            return double(m_Samples[static_cast<int32_t>(at)]);
        return double(NAN);
    };
    return r;
}

LegendLayout CBelvarCtrl::LayoutLegend(const LegendMeasure& measure) {
    return m_Legend.Layout(m_Settings, CursorReadings(), measure);
}

void CBelvarCtrl::DrawHeaderAndLegend() {
    const LegendLayout l = LayoutLegend([this](bool bold, const std::u16string& t) {
        return MeasureText(bold ? m_LegendBoldFont : m_LegendFont, t);
    });
    const BelvarLegend::Outcome done = m_Legend.Draw(
        l, m_Settings, [this](bool bold, int32_t x, int32_t yUp, uint32_t c, const std::u16string& t) {
            PrintAt(bold ? m_LegendBoldFont : m_LegendFont, x, m_FrameHeight - yUp, c, t);
        });
    if (l.legend)
        for (const LegendItem& item : l.items)
            m_ReadoutOffsets[std::size_t(item.curve)] =
                uint32_t(item.x & 0xFFFF) | uint32_t(m_FrameHeight - item.y) << 16;
    if (done.rowsChanged) InvalidateControl();
    if (done.topMoved) {
        MarkVisibleCurvesChanged();
        InvalidateControl();
    }
}
