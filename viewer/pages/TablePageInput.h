// The table page's arithmetic of the mouse and the scroll bars, without
// windows: where a scroll action leads, how fast a dragged selection
// scrolls, which grid cell lies under a point, and whether an edited
// value holds a number's character.
#pragma once

#include "varnik/ui/afx.h"

#include <span>
#include <string_view>

namespace tablepage {

// The position a scroll bar action leads to from `pos` (limit: the last
// position the bar can take, page: its page size; thumb: the tracked
// position of SB_THUMBPOSITION). Thumb tracking and unknown codes keep
// the position.
int ScrollTarget(UINT code, int pos, int limit, int page, int thumb);

// The rows a dragged selection scrolls each tick with the cursor over grid
// row q (negative above the grid) of a grid of `gridRows` rows: upwards
// (3 - q)² at the header rows and above, downwards past the last three
// rows, at most 10 either way.
int DragScrollStep(int q, int gridRows);

struct GridCell {
    int column = 0;
    int row = 0;
};

// The cell under a point given from the grid's top-left corner of cells
// (pixels): the first column whose right edge lies right of x (the column
// count when none does), and the row by the height of row 0.
GridCell CellUnderPoint(std::span<const int> columnWidths, int rowHeight, int x, int y);

// Whether an edited text holds one of "1234567890.-".
bool HoldsNumberCharacter(std::u16string_view text);

} // namespace tablepage
