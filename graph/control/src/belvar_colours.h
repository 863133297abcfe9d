// The control's colour arithmetic on COLORREFs (red in the low byte).
#pragma once

#include "varnik/ui/afx.h"

// Each channel c of the colour becomes c - c x x (truncated) for 0 < x <= 1;
// any other x gives the colour unchanged.
COLORREF DarkenColor(COLORREF colour, double x);
// Each channel c becomes c - MulDiv(c, percent, 100), kept within 0..255.
COLORREF DimColorPercent(COLORREF colour, int percent);
