// Belvar's cursors over the curves: the main cursor, a line at its point in
// the cursor colour (two pixels wide while a valid curve is chosen), which a
// press or a wheel step moves towards the mouse a frame at a time, and the
// additional cursors, markers of five shapes at a point of a curve (or at a
// value), each with a stem down to the grid's bottom if asked. The cursor
// records live in the settings block; the object reads and writes the
// graph only through the OverlayGraph it is given. Where a marker goes is
// worked out apart from its drawing, so that it can be checked without a
// context.
#pragma once

#include "belvar_overlay_graph.h"
#include "graphengine/SupportRecords.h"
#include "graphsettings/Struct_belvar.h"

#include <cstdint>

// Where an additional cursor's marker goes: its pixel, size and the offset
// of its stem below the centre.
struct CursorPlace {
    int32_t x = 0, y = 0;
    double size = 0, offset = 0;
};

class BelvarCursors {
public:
    explicit BelvarCursors(OverlayGraph& graph) : m_Graph(graph) {}

    // The main cursor's point after this frame's mouse event (a wheel step,
    // a quarter of the way to a press while the follow countdown runs),
    // clamped into the visible range.
    int32_t FollowIndex(int32_t index, bool follow, int32_t mouseX, const graphengine::MouseRecord& mouse,
                        int32_t countdown) const;
    // A cursor's column kept inside the grid's frame.
    int32_t LineX(int32_t x) const;
    // Draws the main cursor at its followed point, which becomes the block's
    // cursor point and column; that point, or -1 when it has no column.
    int32_t DrawMain(bool follow, int32_t mouseX, const graphengine::MouseRecord& mouse, int32_t countdown,
                     int chosen);
    // False when the record's marker is not drawn.
    bool Marker(const CursorRecord& r, CursorPlace& out) const;
    void DrawAdditional(const CursorRecord& r) const;

private:
    OverlayGraph& m_Graph;
};
