// The column tree's layout and row geometry.
#include "columntree/ColumnTreeLayout.h"

#include <algorithm>

namespace columntree {

// Places the header, tree, scroll bar and corner from the control's size, and finds the rectangles
// inside a row. computeLayout clamps the scroll offset to the content width and moves header and
// tree left by it, while scrollOffset turns a scroll bar code into the next offset under the same
// clamp. The RowGeometry functions keep no state and work from the label rectangle and column
// widths they are given.
Layout computeLayout(const LayoutInput& in) {
    Layout out;
    const int W = in.width, H = in.height, h = in.headerHeight;
    const int v = in.verticalBar ? in.cxVScroll : 0;
    out.fullWidth = in.contentWidth + v;
    out.offset = std::max(0, std::min(in.offset, out.fullWidth - W));
    out.rangeMax = out.fullWidth;
    out.page = W;
    const bool tooNarrow = W < out.fullWidth;
    const int f = tooNarrow ? out.offset : 0;
    // Widening by the shift keeps the right edge in place: with W 300 and an offset of 40 the tree
    // runs from -40 to 300.
    const int visibleWidth = W + f;
    out.scrollShown = tooNarrow && H >= h + in.cyHScroll;
    out.header = CRect(-f, 0, -f + visibleWidth - v, h);
    out.corner = CRect(W - in.cxVScroll, 0, W, h);
    out.tree = CRect(-f, h, -f + visibleWidth, H - (out.scrollShown ? in.cyHScroll : 0));
    out.scroll = CRect(0, H - in.cyHScroll, W - v, H);
    out.cornerShown = v != 0;
    return out;
}

int scrollOffset(int code, int thumb, int offset, int width, int fullWidth) {
    int next = offset;
    switch (code) {
    case SB_LINELEFT:
        next = offset - kLineScroll;
        break;
    case SB_LINERIGHT:
        next = offset + kLineScroll;
        break;
    case SB_PAGELEFT:
        next = offset - width;
        break;
    case SB_PAGERIGHT:
        next = offset + width;
        break;
    case SB_THUMBTRACK:
        next = thumb;
        break;
    case SB_LEFT:
        next = 0;
        break;
    case SB_RIGHT:
        next = fullWidth - width;
        break;
    default:
        break;
    }
    // Columns that fit leave no room to scroll: the offset stays 0.
    return std::max(0, std::min(next, fullWidth - width));
}

CRect checkAllBoxRect(int dpiX) {
    // Integer division rounds down, so 144 dpi gives 19 rather than 19.5.
    const int side = 13 * dpiX / 96;
    return CRect(4, 4, 4 + side, 4 + side);
}

CRect RowGeometry::cellRect(const CRect& row, const CRect& label, const std::vector<int>& widths,
                            int column) {
    int x = 0;
    for (int i = 0; i <= column && i < static_cast<int>(widths.size()); ++i)
        x += widths[static_cast<std::size_t>(i)];
    // Column 0 starts at the label, past the tree's indent. With widths 100 and 50, column 1 runs
    // from 100 to 149; a column above 0 must exist in widths.
    const int left = column == 0 ? label.left : x - widths[static_cast<std::size_t>(column)];
    return CRect(left, row.top, x - 1, row.bottom);
}

CRect RowGeometry::swatchRect(const CRect& cell) {
    return CRect(cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 2);
}

CRect RowGeometry::controlRect(const CRect& cell) {
    return CRect(cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 2);
}

CRect RowGeometry::labelRect(const CRect& label, int textWidth, int column0Width) {
    CRect r = label;
    r.right = std::min(label.left + textWidth + 4, column0Width - 4);
    return r;
}

CRect RowGeometry::partRect(const CRect& label, const std::vector<int>& widths, int column, int inset) {
    int x = 0;
    for (int i = 0; i < column && i < static_cast<int>(widths.size()); ++i)
        x += widths[static_cast<std::size_t>(i)];
    const int width = column < static_cast<int>(widths.size()) ? widths[static_cast<std::size_t>(column)] : 0;
    CRect r(x + 1 + inset, label.top + 1, x + width - 3, label.bottom - 1);
    // Parts too narrow for their margins come back empty: width 3 without inset has its right edge
    // left of its left.
    if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0 || r.Width() <= 0) return CRect();
    return r;
}

} // namespace columntree
