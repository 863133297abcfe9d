// Where the column tree's windows go and where a row's parts are drawn, as
// pure functions of the sizes involved, so the view only applies them. The
// inner tree is moved left by the horizontal offset: its client coordinates
// are content coordinates.
#pragma once

#include <vector>

#include "varnik/ui/afx.h"

namespace columntree {

struct LayoutInput {
    int width = 0, height = 0; // client size of the control
    int headerHeight = 0;
    int contentWidth = 0;     // sum of the column widths
    bool verticalBar = false; // the inner tree shows a vertical scroll bar
    int cxVScroll = 0, cyHScroll = 0;
    int offset = 0; // the horizontal offset kept from before
};

struct Layout {
    int offset = 0;
    int fullWidth = 0;          // content width plus the vertical bar
    int rangeMax = 0, page = 0; // the scroll bar's range 0..rangeMax and page
    bool scrollShown = false;
    bool cornerShown = false;
    CRect header, corner, tree, scroll; // left, top, right, bottom in the control
};

Layout computeLayout(const LayoutInput& in);

// Scroll-bar codes.
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr int kLineScroll = 15;

// The offset after a scroll code, kept within 0 .. fullWidth - width.
int scrollOffset(int code, int thumb, int offset, int width, int fullWidth);

// The check-all box's square on header item 0.
CRect checkAllBoxRect(int dpiX);

// Where the parts of one row go, for its item rectangle `row` and label
// rectangle `label` (both in content coordinates) and the column widths.
struct RowGeometry {
    // The cell of column i: from the label's left (column 0) or the column's
    // start to its end - 1, over the row's height.
    static CRect cellRect(const CRect& row, const CRect& label, const std::vector<int>& widths, int column);
    // A swatch's coloured square inside its cell.
    static CRect swatchRect(const CRect& cell);
    // The rectangle a cell control is moved to.
    static CRect controlRect(const CRect& cell);
    // The label's rectangle: as wide as the text plus 4, cut 4 pixels before column 0 ends.
    static CRect labelRect(const CRect& label, int textWidth, int column0Width);
    // The text rectangle of column o (from 1): empty when it has no width or a negative side.
    static CRect partRect(const CRect& label, const std::vector<int>& widths, int column, int inset);
};

// The text inset of columns 1 and up.
inline constexpr int kTextInset = 9;

} // namespace columntree
