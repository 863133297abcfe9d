// Belvar's passes over the curves, in the frame's order: the cursors, the
// header and legend, the colour-line strips, the marks, the tooltips and the
// additional windows; the legend drawn by its object over the readings at
// the main cursor.
#include "belvar.h"

#include "graphengine/GraphEngine.h"

#include <algorithm>
#include <cmath>

void CBelvarCtrl::DrawOverlays(const CRect& bounds) {
    const Struct_belvar& s = m_Engine.m_Settings;
    const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
    // The cursor pass has to come before the legend: DrawMainCursor can move m_Px, and the
    // legend's readings are taken at that point. In the reverse order the legend would show the
    // values of the previous position.
    if (s.showCursor) {
        if (s.flagUsingAddCursors)
            for (const CursorRecord& r : s.cursors)
                if (r.Visible && (r.IndexGraph == -1 ||
                                  (r.IndexGraph >= 0 && r.IndexGraph < count && s.valid[r.IndexGraph])))
                    DrawAdditionalCursor(r);
        const uint32_t why = m_Engine.m_RedrawFlags;
        // Flags of 0 are treated like a view update. Bit 0x2 makes the main cursor follow the
        // mouse, and without any of the three neither it nor its readout is drawn.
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
    r.x = m_Engine.m_Px >= 0 && m_Engine.m_Px < m_Engine.m_XCoords.Size() ? m_Engine.m_XCoords[m_Engine.m_Px]
                                                                          : 0.0;
    // The function reads m_Px when it is called, not when it is made, and it holds this, so the
    // readings must not outlive the control.
    r.value = [this](int curve) {
        // Samples lie curve after curve, size to a curve: curve 2 at point 15 with a size of 1000
        // is element 2015. The product is taken in 64 bits so that it cannot overflow, and a place
        // outside the samples gives NaN, which ItemText shows as no data.
        const int64_t at = int64_t(curve) * m_Engine.m_Settings.size + m_Engine.m_Px;
        if (m_Engine.m_Px >= 0 && m_Engine.m_Px < m_Engine.m_Settings.size && at < m_Engine.m_Samples.Size())
            return double(m_Engine.m_Samples[static_cast<int32_t>(at)]);
        return double(NAN);
    };
    return r;
}

LegendLayout CBelvarCtrl::LayoutLegend(const LegendMeasure& measure) {
    return m_Legend.Layout(m_Engine.m_Settings, CursorReadings(), measure);
}

void CBelvarCtrl::DrawHeaderAndLegend() {
    const LegendLayout l = LayoutLegend([this](bool bold, const std::u16string& t) {
        return MeasureText(bold ? m_LegendBoldFont : m_LegendFont, t);
    });
    const BelvarLegend::Outcome done =
        m_Legend.Draw(l, m_Engine.m_Settings,
                      [this](bool bold, int32_t x, int32_t yUp, uint32_t c, const std::u16string& t) {
                          // Baselines counted upwards are turned into rows counted downwards: with
                          // a frame 600 high, 555 becomes 45. The faces must match those used for
                          // measuring, or texts would overlap or leave wrong gaps.
                          PrintAt(bold ? m_LegendBoldFont : m_LegendFont, x, m_FrameHeight - yUp, c, t);
                      });
    // Column and row share one number, the column in the low 16 bits: x = 85 and row 45 give 45 *
    // 65536 + 85 = 2949205. Curves the layout left out keep their earlier entry.
    if (l.legend)
        for (const LegendItem& item : l.items)
            m_ReadoutOffsets[std::size_t(item.curve)] =
                uint32_t(item.x & 0xFFFF) | uint32_t(m_FrameHeight - item.y) << 16;
    // This frame was already laid out with the old row count and border, so a change calls for
    // another frame; once both settle, no further one is requested from here.
    if (done.rowsChanged) InvalidateControl();
    if (done.topMoved) {
        MarkVisibleCurvesChanged();
        InvalidateControl();
    }
}

// ---- the cursors

int32_t CBelvarCtrl::FollowCursorIndex(int32_t index, bool follow, int32_t mouseX) const {
    return m_Cursors.FollowIndex(index, follow, mouseX, m_Input.Mouse(), m_Input.Follow().Countdown());
}

int32_t CBelvarCtrl::CursorLineX(int32_t x) const {
    return m_Cursors.LineX(x);
}

void CBelvarCtrl::DrawMainCursor(bool follow, int32_t mouseX) {
    const int32_t i =
        m_Cursors.DrawMain(follow, mouseX, m_Input.Mouse(), m_Input.Follow().Countdown(), GetSelectedGraph());
    // A negative result means no point was found, and the cursor's point stays where it was.
    if (i >= 0) m_Engine.m_Px = i;
}

bool CBelvarCtrl::CursorMarker(const CursorRecord& r, CursorPlace& out) const {
    return m_Cursors.Marker(r, out);
}

void CBelvarCtrl::DrawAdditionalCursor(const CursorRecord& r) {
    m_Cursors.DrawAdditional(r);
}

// ---- the readout bubble

ReadoutView CBelvarCtrl::Readouts() const {
    return {m_Engine.m_Settings, m_Engine.m_Samples, m_Engine.m_XCoords, m_UporNis, m_UporVerh};
}

bool CBelvarCtrl::PointReadout(int curve, int32_t point, std::u16string& name, std::u16string& yText,
                               std::u16string& xText) const {
    return BelvarReadouts::PointReadout(Readouts(), curve, point, name, yText, xText);
}

bool CBelvarCtrl::ReadoutBubble(int curve, const LegendMeasure& measure, BubblePlace& out) const {
    // A curve out of range has no records; its readout says so.
    static const std::vector<PixelRecord> none;
    const std::vector<PixelRecord>& records =
        curve >= 0 && curve < kBelvarMaxGraphs ? m_Curves.Records()[std::size_t(curve)] : none;
    return BelvarReadouts::Bubble(Readouts(), curve, m_Engine.m_Px, records, measure, out);
}

void CBelvarCtrl::DrawCursorReadout(int curve) {
    BubblePlace p;
    // The bold flag is ignored because the bubble is printed in the one text face, so measuring
    // and printing agree.
    const auto measure = [this](bool, const std::u16string& t) { return MeasureText(m_TextFont, t); };
    if (!ReadoutBubble(curve, measure, p)) return;
    m_Readouts.Draw(p, m_Engine.m_Settings.cursor_x, [this](double x, double yDown, const std::u16string& t) {
        PrintAt(m_TextFont, x, yDown, 0, t);
    });
}

// ---- additional windows

uint32_t CBelvarCtrl::WindowBackground(int index) const {
    return m_Windows.Background(index);
}

void CBelvarCtrl::DrawAdditionalWindows() {
    m_Windows.Draw(
        [this](const std::u16string& t) { return MeasureText(m_TextFont, t); },
        [this](double x, double yDown, const std::u16string& t) { PrintAt(m_TextFont, x, yDown, 0, t); });
}

// ---- tooltips and marks

void CBelvarCtrl::PlaceToolTips(bool labels) {
    m_ToolTipSet.Place(m_Engine.m_Settings, m_Engine.m_PointPx, GlyphAdvance(), labels);
}

void CBelvarCtrl::DrawToolTips() {
    // Labels go with a full view redraw; when other flags alone are set they are left out.
    const bool labels = (m_Engine.m_RedrawFlags & graphengine::kUpdateView) || m_Engine.m_RedrawFlags == 0;
    m_ToolTipSet.Draw(m_Engine.m_Settings, m_Engine.m_PointPx, GlyphAdvance(), m_GlyphListBase, labels);
}

BelvarToolTips::Advance CBelvarCtrl::GlyphAdvance() const {
    return [this](const std::u16string& t) {
        // Without a glyph font a width of 8 pixels a character is assumed, so five characters take
        // 40.
        return m_GlyphFont ? m_GlyphFont->advance(t) : double(t.size()) * 8;
    };
}

void CBelvarCtrl::DrawMarks() {
    // The height is passed as 0 until the glyph lists have been made, which tells the marks that
    // there are none.
    const int32_t g = m_GlyphFont && m_GlyphFont->made() ? m_GlyphFont->height() : 0;
    m_Marks.Draw(m_Engine.m_Settings, m_Engine.m_XCoords, m_GlyphListBase, g);
}
