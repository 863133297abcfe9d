// The result view's table: filling the data and text-line grids, their
// scroll ranges, and the edits the table page reports.
#include "LorvaneView.h"

int CLorvaneView::SizeCommentGrid() {
    return 0;
}

int CLorvaneView::UpdateTableScrollRanges() {
    return 0;
}

int CLorvaneView::FillTableHeaders() {
    return 0;
}

int CLorvaneView::FillTableGrid(int, int) {
    return 0;
}

LRESULT CLorvaneView::OnTableRowScroll(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTableColumnScroll(WPARAM w, LPARAM l) {
    if (w == 1) {
        // The graph page scrolled past what the control holds: re-send the curves.
        if (const CLorvaneDocCore* doc = GetCoreDocument())
            m_graphStartRow = ResendFromFraction(*doc, l, DisplayTargets());
    }
    return 0;
}

LRESULT CLorvaneView::OnTableCellEdited(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTableDeleteColumn(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTableDeleteRows(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTableHeaderEdited(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTableCellSelected(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnCommentScroll(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnCommentEdited(WPARAM, LPARAM) {
    return 0;
}
