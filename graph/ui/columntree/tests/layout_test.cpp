// The column tree's layout and row geometry as functions of the sizes.
#include "columntree/ColumnTreeLayout.h"

#include <gtest/gtest.h>

using namespace columntree;

namespace {

constexpr int kHeader = 24, kBar = 16;

// One row of the table below: an input and the layout expected for it. Rows are filled by
// position, so a member added or moved here or in LayoutInput shifts the values in every row.
struct LayoutCase {
    const char* label;
    LayoutInput in;
    int offset;
    bool scrollShown, cornerShown;
    CRect header, tree;
};

class LayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCases, PlacesTheWindows) {
    const LayoutCase& c = GetParam();
    const Layout l = computeLayout(c.in);
    EXPECT_EQ(l.offset, c.offset) << c.label;
    EXPECT_EQ(l.scrollShown, c.scrollShown) << c.label;
    EXPECT_EQ(l.cornerShown, c.cornerShown) << c.label;
    EXPECT_EQ(l.header, c.header) << c.label;
    EXPECT_EQ(l.tree, c.tree) << c.label;
    // Range, page, corner and the scroll bar's bottom edge are compared in every row, also where
    // the bar or the corner is hidden, so computeLayout has to fill them in regardless of
    // visibility.
    EXPECT_EQ(l.rangeMax, l.fullWidth) << c.label;
    EXPECT_EQ(l.page, c.in.width) << c.label;
    EXPECT_EQ(l.corner, CRect(c.in.width - kBar, 0, c.in.width, kHeader)) << c.label;
    EXPECT_EQ(l.scroll.bottom, c.in.height) << c.label;
}

// The input values run width, height, header height, content width, vertical bar shown, two bar
// sizes, old offset. In the third row 220 plus the 16 of the vertical bar makes 236, and 236 - 200
// leaves 36, so the old offset 100 drops to 36; the header then runs from -36 to 200 - 16 = 184.
// The last two rows pin the height limit: 39 hides the bar yet keeps offset 10, while 40 shows it
// and leaves the tree no height.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutCases,
    ::testing::Values(LayoutCase{"columns that fit hide the bar and drop an old offset",
                                 {400, 300, kHeader, 220, false, kBar, kBar, 50},
                                 0,
                                 false,
                                 false,
                                 CRect(0, 0, 400, kHeader),
                                 CRect(0, kHeader, 400, 300)},
                      LayoutCase{"columns that fit beside a vertical bar show the corner header",
                                 {400, 300, kHeader, 220, true, kBar, kBar, 0},
                                 0,
                                 false,
                                 true,
                                 CRect(0, 0, 400 - kBar, kHeader),
                                 CRect(0, kHeader, 400, 300)},
                      LayoutCase{"too narrow: the bar shows and the offset is limited to what is left",
                                 {200, 300, kHeader, 220, true, kBar, kBar, 100},
                                 36,
                                 true,
                                 true,
                                 CRect(-36, 0, 184, kHeader),
                                 CRect(-36, kHeader, 200, 300 - kBar)},
                      LayoutCase{"too low for header and bar: the bar stays hidden",
                                 {100, kHeader + kBar - 1, kHeader, 220, false, kBar, kBar, 10},
                                 10,
                                 false,
                                 false,
                                 CRect(-10, 0, 100, kHeader),
                                 CRect(-10, kHeader, 100, kHeader + kBar - 1)},
                      LayoutCase{"just high enough for header and bar",
                                 {100, kHeader + kBar, kHeader, 220, false, kBar, kBar, 0},
                                 0,
                                 true,
                                 false,
                                 CRect(0, 0, 100, kHeader),
                                 CRect(0, kHeader, 100, kHeader)}));

TEST(HorizontalScroll, EachCodeMovesTheOffsetWithinItsLimits) {
    const int W = 200, full = 236;
    struct Case {
        int code, thumb, from, to;
    };
    // The largest offset is 236 - 200 = 36. A line step is 15, so 30 + 15 stops at 36 and 10 - 15
    // stops at 0. SB_THUMBTRACK takes over the thumb position within the same limits, whereas
    // SB_THUMBPOSITION with thumb 3 leaves the offset at 12.
    const Case cases[] = {
        {SB_LINERIGHT, 0, 0, 15},   {SB_LINERIGHT, 0, 30, 36},     {SB_LINELEFT, 0, 20, 5},
        {SB_LINELEFT, 0, 10, 0},    {SB_PAGERIGHT, 0, 0, 36},      {SB_PAGELEFT, 0, 36, 0},
        {SB_THUMBTRACK, 25, 0, 25}, {SB_THUMBTRACK, 90, 0, 36},    {SB_LEFT, 0, 30, 0},
        {SB_RIGHT, 0, 0, 36},       {SB_THUMBPOSITION, 3, 12, 12}, {SB_ENDSCROLL, 0, 12, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollOffset(c.code, c.thumb, c.from, W, full), c.to)
            << "code " << c.code << " from " << c.from;
    // Full width minus window width is negative here, 236 - 400, and the right end must still come
    // out as 0, not -164.
    EXPECT_EQ(scrollOffset(SB_RIGHT, 0, 0, 400, 236), 0) << "columns that fit do not scroll";
}

TEST(HorizontalScroll, RightEndPutsTheLastColumnAtTheEdgeBesideTheVerticalBar) {
    LayoutInput in{200, 300, kHeader, 220, true, kBar, kBar, 0};
    // The bar's width has to be part of the full width: the limit is then 236 - 200 = 36 and the
    // last column ends at 220 - 36 = 184, just where the bar begins. With 220 alone the limit
    // would be 20 and the column would end at 200, beneath the bar.
    in.offset = scrollOffset(SB_RIGHT, 0, 0, in.width, in.contentWidth + kBar);
    const Layout l = computeLayout(in);
    EXPECT_EQ(l.header.left + in.contentWidth, in.width - kBar);
}

TEST(RowGeometry, CellsSwatchesControlsLabelsAndParts) {
    const std::vector<int> widths{100, 60, 40};
    const CRect row(0, 20, 300, 38), label(36, 20, 70, 38);
    // Column 0 starts at the label's left edge, not at the row's, and a cell ends one pixel before
    // the next column: 100 - 1 = 99.
    EXPECT_EQ(RowGeometry::cellRect(row, label, widths, 0), CRect(36, 20, 99, 38));
    EXPECT_EQ(RowGeometry::cellRect(row, label, widths, 2), CRect(160, 20, 199, 38));
    EXPECT_EQ(RowGeometry::swatchRect(CRect(160, 20, 199, 38)), CRect(161, 21, 198, 36));
    EXPECT_EQ(RowGeometry::controlRect(CRect(100, 20, 159, 38)), CRect(101, 21, 158, 36));
    // The right edge is 36 + 20 + 4 = 60 while that fits in the column.
    EXPECT_EQ(RowGeometry::labelRect(label, 20, 100), CRect(36, 20, 60, 38));
    EXPECT_EQ(RowGeometry::labelRect(label, 200, 100).right, 96) << "cut 4 pixels before column 0 ends";
    // Column 1 spans 100 to 160. The part starts 10 pixels in and stops 3 before the end; with a
    // width of 10 that would be 110 to 107, so the result is the empty rectangle.
    EXPECT_EQ(RowGeometry::partRect(label, widths, 1, kTextInset), CRect(110, 21, 157, 37));
    EXPECT_EQ(RowGeometry::partRect(label, std::vector<int>{100, 10}, 1, kTextInset), CRect())
        << "a part with no room is skipped";
    EXPECT_EQ(checkAllBoxRect(96), CRect(4, 4, 17, 17));
    // The box side grows with the DPI and is cut to whole pixels, 13 * 144 / 96 = 19.5 giving 19,
    // while the margin of 4 stays the same.
    EXPECT_EQ(checkAllBoxRect(144), CRect(4, 4, 23, 23));
}

} // namespace
