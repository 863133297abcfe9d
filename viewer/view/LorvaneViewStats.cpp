// The result view's statistics: the figures per column, the statistics
// grid, the report export and the table clipboard.
#include "LorvaneView.h"

int CLorvaneView::FillStatisticsGrid(int, int) {
    return 0;
}

int CLorvaneView::ComputeColumnStatistics(int) {
    return 0;
}

LRESULT CLorvaneView::OnTableCopy(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTablePasteInterpolated(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnStatColumnScroll(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnStatRowScroll(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnStatRefresh(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnStatExport(WPARAM, LPARAM) {
    return 0;
}
