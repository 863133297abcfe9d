// Belvar's passes over the curves, in the frame's order: the cursors, the
// header and legend, the colour-line strips, the marks, the tooltips and the
// additional windows.
#include "belvar.h"

#include <algorithm>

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
    if (!m_Marks.empty()) DrawMarks();
    if (!m_ToolTips.empty()) DrawToolTips();
    DrawAdditionalWindows();
}
