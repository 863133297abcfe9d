// Belvar's additional windows: up to 240 boxes over the grid, each tied to a
// point of a curve by a leader line and showing a text made from its
// template, whose tags (<Name>, <ValueX>, <ValueY>, and the differences to
// another window, <DeltaY><Ln> and <DeltaX><Ln>) become the point's
// readouts. The window records live in the settings block; the object owns
// what the mouse does with them (the selected window, the one dragged and
// the grip's offset from its centre), the last window added, the tag
// templates and the rounded box the windows are drawn with, and reads the
// graph only through the OverlayGraph it is given.
//
// The windows are drawn in black text on the control's background, 7 %
// darker for the selected one; these colours are worked out at draw time
// and never written into the records, so what a host set stays as it set it.
#pragma once

#include "belvar_overlay_graph.h"
#include "belvar_readouts.h"
#include "belvar_rounded.h"
#include "belvar_text.h"
#include "graphsettings/Struct_belvar.h"
#include "varnik/ui/afx.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class BelvarWindows {
public:
    using Measure = std::function<TextExtent(const std::u16string&)>;

    explicit BelvarWindows(OverlayGraph& graph);

    // ---- the records
    // A window's place from its point: 200 pixels aside and up (or down)
    // where that stays in the grid, the grid's centre for a point that has
    // no pixel.
    void Place(AdditionalWindowRecord& w) const;
    // The first free window record at the point (a negative point: the one
    // under the last mouse x); its index, -1 when all are in use.
    int AddAtPoint(int32_t point);
    int Current() const { return m_Current; }
    // Whether a window is shown: visible, of a valid curve, its point in
    // the visible points.
    bool IsPointShown(const AdditionalWindowRecord& w) const;
    // The pixel of the window's point into (x, y); the window's position
    // kept 12 pixels inside the grid for a box of width x height.
    CPoint Anchor(const AdditionalWindowRecord& w, int32_t& x, int32_t& y, int32_t width,
                  int32_t height) const;
    // A window's template with its tags replaced.
    std::u16string ExpandText(int curve, int window, int32_t point, const std::u16string& tpl) const;
    // The tag templates by number (501 <Name>, 502 <ValueX>, 503 <ValueY>,
    // 504 <DeltaY>, 505 <DeltaX>).
    std::map<int32_t, std::u16string>& Tags() { return m_Tags; }
    const std::map<int32_t, std::u16string>& Tags() const { return m_Tags; }

    // ---- what the mouse and keys do with them
    // The window under a window point (its box or its number tab; the
    // lowest-numbered one where several lie) and the point's offset from its
    // centre; false when there is none.
    bool HitAt(int32_t x, int32_t y, const Measure& measure, int& window, CPoint& offset) const;
    int Selected() const { return m_Selected; }
    void Select(int window) { m_Selected = window; }
    // Hides the selected window and empties its text; false when none is
    // selected.
    bool DeleteSelected();
    // A press on a window grips it at an offset from its centre.
    void StartDrag(int window, CPoint offset);
    // The gripped window follows a move with the left button inside the
    // grid; false when no window is gripped.
    bool DragTo(CPoint p);
    // The release: nothing is gripped.
    void EndDrag();
    // A move without the left button lets go of a gripped window.
    void LetGo();
    bool Dragging() const { return m_Dragging; }
    int Dragged() const { return m_Dragged; }

    // ---- drawing
    // The background a window is drawn with: the control's, 7 % darker for
    // the selected window.
    uint32_t Background(int index) const;
    // Draws the leader lines, then the boxes with their number tabs, in the
    // frame's OpenGL context.
    void Draw(const Measure& measure, const BelvarReadouts::Print& print);
    // Releases the box's quadric (see BelvarRoundedBox::Release).
    void Release(bool contextCurrent) { m_Box.Release(contextCurrent); }

private:
    bool ValueY(const AdditionalWindowRecord& w, double& out) const;
    double ValueX(const AdditionalWindowRecord& w) const;
    bool DeltaText(int a, int b, int32_t tag, std::u16string& out) const;

    OverlayGraph& m_Graph;
    std::map<int32_t, std::u16string> m_Tags;
    int m_Current = -1;
    int m_Selected = -1;
    int m_Dragged = -1;
    CPoint m_DragOffset;
    bool m_Dragging = false;
    BelvarRoundedBox m_Box;
};
