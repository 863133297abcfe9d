// Belvar's passes over the curves, in the frame's order: the cursors, the
// header and legend, the colour-line strips, the marks, the tooltips and the
// additional windows.
#include "belvar.h"

void CBelvarCtrl::DrawOverlays(const CRect& bounds) {
    DrawHeaderAndLegend();
    DrawColorLines(bounds);
}
