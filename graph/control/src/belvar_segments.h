// Belvar's curves on their way to OpenGL. The line segments of every curve
// of a frame join one queue and go to OpenGL together, each vertex in its
// curve's colour (the same pixels in the same order as one list per curve,
// at the cost of one draw for all of them); every other primitive is drawn
// at once, after the queue. Vertices are window pixels (y down), drawn a
// little off their pixel's centre so that the window and an off-screen
// picture light the same pixels. The object owns the queue.
#pragma once

#include "belvar_curves.h"

#include <cstdint>
#include <vector>

class BelvarSegments {
public:
    // Sends a curve's batch: its line segments (and the dashes of a
    // stippled strip) join the queue, every other primitive is drawn after
    // the queue was drawn.
    void Send(const CurveBatch& batch);
    // Adds `count` vertices (pairs of them segments) of a colour and width;
    // a width other than the queue's draws the queue first.
    void Queue(const float* xy, uint32_t count, uint32_t colour, float width);
    // Draws what the queue holds and empties it.
    void Flush();
    // Draws a primitive of an OpenGL mode at once.
    static void DrawVertices(uint32_t mode, const float* xy, uint32_t count, uint32_t colour, float width);

private:
    struct Pending {
        std::vector<float> xy;
        std::vector<uint8_t> rgba;
        float width = 1;
    } m_Pending;
};

// The dashes of a stippled line strip of `count` vertices as separate line
// segments (pairs of vertices): the pixels OpenGL's line stipple of that
// factor and pattern would keep, each run of them one segment.
std::vector<float> StippledSegments(const float* xy, uint32_t count, int32_t factor, uint16_t pattern);
