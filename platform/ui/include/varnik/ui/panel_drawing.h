// What the front-panel controls draw alike: the four system-colour pens of a
// bevel, the sunken two-pixel bevel on any of the four edges of a rectangle,
// and a font fitted to a window for a number of characters. Each control
// keeps its own pens and font; these functions only draw and fit with them.
#pragma once

#include "varnik/ui/gdi.h"

#include <functional>
#include <string_view>

namespace varnik::ui {

struct BevelPens {
    CPen shadow, dkShadow, highlight, light;
    // All four `width` pixels wide, in the system colours of this moment.
    void create(int width);
};

struct BevelEdges {
    bool top = false, bottom = false, left = false, right = false;
};

// The sunken frame: horizontal lines from left to right and vertical ones
// from bottom to top, end points excluded, in the order light right, dark
// top, light bottom, dark left, highlight right, shadow top, highlight
// bottom, shadow left, each where its edge is asked for. A pen not created
// yet leaves the pen selected before drawing in its place, as GDI does with
// a null pen. The pen selected before is selected again at the end.
void drawBevel(CDC& dc, const CRect& rc, BevelPens& pens, BevelEdges edges);

struct FontStyle {
    int weight = FW_NORMAL;
    BYTE italic = 0;
    BYTE charSet = 0;
    std::u16string_view face;
};

// Fits a font to the rectangle for n characters: the record is cleared and
// given the style, height h - 8 and width (w - 8) / (n + 1); when the text to
// fit (whose width `measure` gives in the font) is wider than w - 8 the width
// becomes (w - 8)^2 / (n + 1) / that width, in single precision, and the font
// is made again. n + 1 must be at least 1. The fitted font is left selected.
void fitFont(CDC& dc, const CRect& rc, int n, const FontStyle& style, LOGFONT& lf, CFont& font,
             const std::function<int(CDC&)>& measure);

} // namespace varnik::ui
