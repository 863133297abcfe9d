// The pointer over the wrapped grid in GUI tests: the grid window inside a
// wrapper, a cell's middle on the screen, and a pointer move that waits
// until the window under it has seen it (a simulated move reaches X, and
// then the window, some time later).
#pragma once

#include <gtest/gtest.h>

#include <wx/grid.h>
#include <wx/uiaction.h>

#include "HostedControls.h"
#include "varnik/ui/test_app.h"

namespace lorvane::testing {

// The first wxGrid in the tree below `w` (`w` itself included), or null.
inline wxGrid* findGrid(wxWindow* w) {
    if (!w) return nullptr;
    if (auto* g = dynamic_cast<wxGrid*>(w)) return g;
    for (wxWindow* c : w->GetChildren())
        if (wxGrid* g = findGrid(c)) return g;
    return nullptr;
}

// Twips of the grid's positions and sizes in pixels.
inline int px(int twips) {
    return static_cast<int>(twips / TwipsPerPixel());
}

// The screen point at the middle of a cell of the grid.
inline wxPoint cellPoint(CMshflexgrid1& g, int row, int col) {
    const int x = px(g.GetColPos(col)) + px(g.GetColWidth(col)) / 2;
    const int y = px(g.GetRowPos(row)) + px(g.GetRowHeight(row)) / 2;
    return g.GetSafeHwnd()->ClientToScreen(wxPoint(x, y));
}

// Moves the pointer to `screen` until `target` (when given) has seen it
// there, nudging it by a pixel until then.
inline void moveTo(wxUIActionSimulator& sim, wxPoint screen, wxWindow* target) {
    bool entered = false;
    auto seen = [&](wxMouseEvent& e) {
        entered = true;
        e.Skip();
    };
    if (target) target->Bind(wxEVT_MOTION, seen);
    ASSERT_TRUE(varnik::ui::waitFor([&] {
        sim.MouseMove(screen.x + (entered ? 0 : 1), screen.y);
        return entered || !target;
    }));
    if (target) target->Unbind(wxEVT_MOTION, seen);
    sim.MouseMove(screen);
    varnik::ui::pumpWx();
}

} // namespace lorvane::testing
