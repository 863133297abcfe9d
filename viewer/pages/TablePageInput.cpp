/*
 * Computes scroll positions, drag speeds and grid hits from plain numbers, with no state kept
 * between calls.
 */
#include "TablePageInput.h"

#include "varnik/ui/commctrl.h"

#include <algorithm>

namespace tablepage {

int ScrollTarget(UINT code, int pos, int limit, int page, int thumb) {
    switch (code) {
    case SB_LINEUP:
        return std::max(pos - 1, 0);
    case SB_LINEDOWN:
        return std::min(pos + 1, limit);
    case SB_PAGEUP:
        return std::max(pos - page, 0);
    case SB_PAGEDOWN:
        return std::min(pos + page, limit);
    case SB_THUMBPOSITION:
        return thumb;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return limit;
    default:
        return pos;
    }
}

int DragScrollStep(int q, int gridRows) {
    long long a = 0;
    // The speed grows with the square of the distance: row 2 gives -1, row 0 gives -9, and row -1
    // gives -16, cut to -10. With 20 rows, row 18 gives 1 and row 20 gives 9. On a very small grid
    // the upward case wins.
    if (q <= 2)
        a = -static_cast<long long>(3 - q) * (3 - q);
    else if (q > gridRows - 3)
        a = static_cast<long long>(q - gridRows + 3) * (q - gridRows + 3);
    return static_cast<int>(std::clamp(a, -10LL, 10LL));
}

GridCell CellUnderPoint(std::span<const int> columnWidths, int rowHeight, int x, int y) {
    GridCell cell;
    cell.column = static_cast<int>(columnWidths.size());
    long long right = 0;
    for (std::size_t c = 0; c < columnWidths.size(); ++c) {
        right += columnWidths[c];
        // A right edge belongs to the next column: widths 50 and 30 put x = 50 in column 1 and x =
        // 80 in column 2, the count.
        if (right > x) {
            cell.column = static_cast<int>(c);
            break;
        }
    }
    // A row height below one pixel counts as one.
    cell.row = y / std::max(rowHeight, 1);
    return cell;
}

bool HoldsNumberCharacter(std::u16string_view text) {
    return text.find_first_of(u"1234567890.-") != std::u16string_view::npos;
}

} // namespace tablepage
