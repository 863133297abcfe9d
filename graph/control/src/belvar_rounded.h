// The rounded box the readout bubble is drawn with: two rectangles and four
// quarter disks of a GLU quadric, made at the first use in the frame's
// OpenGL context and released with it.
#pragma once

class BelvarRoundedBox {
public:
    // Fills the box l..r x t..b (window pixels, y down) with corners of the
    // radius, in the colour set.
    void Fill(double l, double t, double r, double b, double radius);
    // Deletes the quadric when its context is current; forgets it either way.
    void Release(bool contextCurrent);

private:
    void* m_Quadric = nullptr;
};
