/*
 * Draws the sunken two-line edge of a panel and finds a font that fills it. The pens and the font
 * belong to the caller: BevelPens::create has to run before drawBevel, which passes over pens not
 * yet created, and fitFont leaves its font selected in the context.
 */
#include "varnik/ui/panel_drawing.h"

namespace varnik::ui {

void BevelPens::create(int width) {
    shadow.CreatePen(PS_SOLID, width, GetSysColor(COLOR_BTNSHADOW));
    dkShadow.CreatePen(PS_SOLID, width, GetSysColor(COLOR_3DDKSHADOW));
    highlight.CreatePen(PS_SOLID, width, GetSysColor(COLOR_BTNHIGHLIGHT));
    light.CreatePen(PS_SOLID, width, GetSysColor(COLOR_3DLIGHT));
}

void drawBevel(CDC& dc, const CRect& rc, BevelPens& pens, BevelEdges e) {
    const int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
    CPen* old = dc.SelectObject(static_cast<CPen*>(nullptr));
    auto select = [&](CPen& pen) {
        if (pen.IsCreated()) dc.SelectObject(&pen);
    };
    auto vline = [&](CPen& pen, int x) {
        select(pen);
        dc.MoveTo(x, B);
        dc.LineTo(x, T);
    };
    auto hline = [&](CPen& pen, int y) {
        select(pen);
        dc.MoveTo(L, y);
        dc.LineTo(R, y);
    };
    // The inner lines come first because they run the full length of the rectangle; the outer ones
    // then cover their ends at the corners. In a box from 0 to 100 the right edge is drawn at 98,
    // then at 99.
    if (e.right) vline(pens.light, R - 2);
    if (e.top) hline(pens.dkShadow, T + 1);
    if (e.bottom) hline(pens.light, B - 2);
    if (e.left) vline(pens.dkShadow, L + 1);
    if (e.right) vline(pens.highlight, R - 1);
    if (e.top) hline(pens.shadow, T);
    if (e.bottom) hline(pens.highlight, B - 1);
    if (e.left) vline(pens.shadow, L);
    dc.SelectObject(old);
}

void fitFont(CDC& dc, const CRect& rc, int n, const FontStyle& style, LOGFONT& lf, CFont& font,
             const std::function<int(CDC&)>& measure) {
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    CFont* previous = dc.GetCurrentFont();
    font.DeleteObject();
    lf = LOGFONT{};
    lf.lfHeight = h - 8;
    lf.lfWidth = (w - 8) / (n + 1);
    lf.lfWeight = style.weight;
    lf.lfItalic = style.italic;
    lf.lfCharSet = style.charSet;
    setFaceName(lf, style.face);
    font.CreateFontIndirect(&lf);
    dc.SelectObject(&font);
    const int cx = measure ? measure(dc) : 0;
    // A window narrower than the margin has no width to narrow to.
    if (cx > w - 8 && cx > 0) {
        // Scales the first guess by the room over the measured width. With w = 108 and n = 9 the
        // guess is 100 / 10 = 10; if the text measures 125, the new width is 100 * 100 / 10 / 125
        // = 8.
        lf.lfWidth = static_cast<LONG>(static_cast<float>(w - 8) * static_cast<float>(w - 8) /
                                       static_cast<float>(n + 1) / static_cast<float>(cx));
        // The earlier font goes back first, since a font must not be deleted while a context has
        // it selected.
        dc.SelectObject(previous);
        font.DeleteObject();
        font.CreateFontIndirect(&lf);
        dc.SelectObject(&font);
    }
}

} // namespace varnik::ui
