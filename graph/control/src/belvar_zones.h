// Belvar's zones under the mouse: every point of the window falls into the
// quarter bands left of and below the grid, the strips of the additional
// value axes, the legend's button, the grid itself or an additional window,
// and each zone has its mouse cursor. The object owns the cursor of the last
// hit test, the one the window was last given and the tests' stand-in for
// the Alt key; it reads the graph only through the ZoneGraph it is given.
// The mouse handlers act by the zone it answers.
#pragma once

#include "graphengine/GraphEngine.h"
#include "graphsettings/Struct_belvar.h"
#include "varnik/ui/afx.h"

#include <cstdint>
#include <optional>
#include <vector>

class wxCursor;

// What the zones read of the graph.
class ZoneGraph {
public:
    virtual ~ZoneGraph() = default;
    virtual const Struct_belvar& Block() const = 0;
    // Whether a window point is on the legend's toggle button, or on a
    // tooltip, as the last frame drew them.
    virtual bool OnLegendToggle(int32_t x, int32_t y) const = 0;
    virtual bool OnToolTip(int32_t x, int32_t y) const = 0;
    // The pixel breakpoints of the step curves and of the line curves; null
    // when there are no such curves or no breakpoints.
    virtual const std::vector<graphengine::ColumnRun>* StepEdges() const = 0;
    virtual const std::vector<graphengine::ColumnRun>* LineColumns() const = 0;
    // Whether a curve passes near row y in the step column and line segment
    // given (-1: none).
    virtual bool HitCurve(int32_t y, int32_t step, int32_t line, int curve) const = 0;
    // The additional window under a window point (the lowest-numbered one)
    // and the point's offset from its centre; false when there is none.
    virtual bool WindowAt(int32_t x, int32_t y, int& window, CPoint& offset) const = 0;
};

class BelvarZones {
public:
    static constexpr int32_t kCursorArrow = 32512, kCursorHand = 32649;

    explicit BelvarZones(ZoneGraph& graph) : m_Graph(graph) {}

    // The zone of a client point (-1 none, 0 the grid, 1..22 the bands,
    // strips and the button, 30 an additional window, whose index and the
    // point's offset from its centre go to the outputs); it keeps the
    // zone's cursor as HitCursor.
    int32_t HitTest(int32_t x, int32_t y, int* window = nullptr, CPoint* offset = nullptr);
    // The segment i of the pixel breakpoints with breakpoint[i] <= x <
    // breakpoint[i + 1]; the last index when there is none.
    static int32_t FindPixelSegment(int32_t x, const std::vector<graphengine::ColumnRun>& breakpoints);

    int32_t HitCursor() const { return m_HitCursor; }
    void SetHitCursor(int32_t cursor) { m_HitCursor = cursor; }
    // The cursor the window was last given.
    int32_t ShownCursor() const { return m_ShownCursor; }
    // The picture of the last hit test's cursor, which becomes the one
    // shown; made once per process from the pictures in res/.
    const wxCursor& ShowHitCursor();

    bool AltHeld() const;
    // Tests: the Alt key's state (none: the keyboard's).
    void SetAltOverride(std::optional<bool> held) { m_AltOverride = held; }

private:
    ZoneGraph& m_Graph;
    int32_t m_HitCursor = kCursorArrow;
    int32_t m_ShownCursor = 0;
    std::optional<bool> m_AltOverride;
};
