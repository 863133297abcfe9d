/*
 * Turns what the user does on the table page into member state plus a bare message to the view,
 * and draws nothing of the document itself. Grid, scroll bar, edit and timer events arrive through
 * handlers bound in OnInitDialog; each handler writes its result into members first and then calls
 * tell, because the message carries no arguments. One floating text box serves both grids: a
 * double click places it, and hiding it or losing focus runs endEdit, which uses m_editTarget to
 * sort the text. Rows and columns read from the data grid are relative to what is visible, so the
 * scroll positions are added to get absolute ones.
 */
#include "TabPage2.h"

#include "PageControls.h"
#include "TablePageInput.h"
#include "TablePageMenus.h"

#include "calc/Postfix.h"
#include "table/FormulaColouring.h"

#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/resource.h"

#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using varnik::com::DispId;
using varnik::com::Variant;

namespace {

constexpr int kStaticItem = -1;
// OnSize reserves this strip at the right edge and the bottom of the page.
constexpr int kBar = 17; // width of a scroll bar, pixels

// The view's messages.
constexpr UINT kRowScroll = 1025;
// A drag selection tick and the mouse wheel report through kRowScroll as well, not only the row
// scroll bar.
constexpr UINT kColumnScroll = 1026;
constexpr UINT kCellEdited = 1027;
constexpr UINT kFormulaEdited = 1032;
constexpr UINT kHeaderEdited = 1039;
constexpr UINT kCellSelected = 1040;
constexpr UINT kFormulaEntered = 1042;
constexpr UINT kCommentScroll = 1044;
constexpr UINT kCommentEdited = 1045;

// Events of the grids.
constexpr DispId kSelChangeEvent = 70;
// The negative numbers are the standard COM dispatch ids of the stock DblClick, MouseDown and
// MouseUp events.
constexpr DispId kDblClickEvent = -601;
constexpr DispId kMouseDownEvent = -605;
constexpr DispId kMouseUpEvent = -607;
constexpr int kLeftButton = 1;

// The messages the page's children send it.
constexpr UINT kChildMessages[] = {WM_GRID_WHEEL_AWAY,    WM_GRID_WHEEL_TOWARDS,   WM_GRID_RBUTTON_UP,
                                   WM_RICHEDIT_KILLFOCUS, WM_EDIT_ENTER,           WM_RICHEDIT_KEYUP,
                                   WM_RICHEDIT_ENTER,     WM_RICHEDIT_RBUTTON_DOWN};

// The text-line editor leaves this much of the first column's width free.
constexpr int kTextLineEditorMargin = 26;
// The data-cell editor opens only over columns ending this far inside the page.
constexpr int kEditorRightMargin = 20;
// The formula line's text that is coloured.
constexpr std::size_t kHighlightedCharacters = 1000;

// The grids measure in twips, 1440 to the inch. The cast drops the fraction, so a very small size
// can become 0; callers that divide by the result raise it to at least 1. At 15 twips per pixel,
// 1095 twips give 73 pixels.
int twipsToPixels(int twips) {
    return static_cast<int>(twips / TwipsPerPixel());
}

// The window counts as inside itself, and a null `w`, as when nothing has the focus, gives false.
bool isInside(const wxWindow* w, const wxWindow* ancestor) {
    for (; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}

wxColour colourOf(const TokenColour& c) {
    return wxColour(c.red, c.green, c.blue);
}

// The wx positions (characters) of UTF-16 offsets of `text`.
std::vector<long> characterPositions(const std::u16string& text) {
    // One entry more than the text has units, so the end offset of a run that reaches the end of
    // the text can be looked up too. For "a", a surrogate pair and "b" the table is 0, 1, 1, 2, 3:
    // both halves of the pair share position 1.
    std::vector<long> at(text.size() + 1, 0);
    long n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        at[i] = n;
        // A high surrogate does not advance the count; its second half does. As the last unit it
        // has no second half and counts as a character itself, which happens when HighlightFormula
        // cuts the text in the middle of a pair.
        const bool lead = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
        if (!lead) ++n;
    }
    at[text.size()] = n;
    return at;
}

} // namespace

const DialogTemplate& TablePageTemplate103() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The rectangles are only starting places; OnSize lays the page out again in
    // pixels.
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 103;
        d.cx = 466;
        d.cy = 298;
        d.face = u"VARNIK";
        d.pointSize = 8;
        const std::string grid(CMshflexgrid1::kClassId);
        d.items = {
            {CTabPage2::kTextGridItem, grid, u"", 0, 0, 455, 44, 0},
            {CTabPage2::kTextScrollItem, "SCROLLBAR", u"", 455, 0, 11, 44, 0},
            {kStaticItem, "STATIC", u"<X>", 13, 44, 27, 12, 0},
            {CTabPage2::kEqualsItem, "STATIC", u"=", 40, 44, 13, 12, 0},
            {CTabPage2::kDataGridItem, grid, u"", 0, 56, 455, 231, 0},
            {CTabPage2::kRowScrollItem, "SCROLLBAR", u"", 455, 56, 11, 231, 0},
            {CTabPage2::kColumnScrollItem, "SCROLLBAR", u"", 1, 287, 452, 11, 0},
        };
        return d;
    }();
    return t;
}

CTabPage2::CTabPage2(CWnd* view) : CDialog(TablePageTemplate103(), nullptr), view_(view) {}

CTabPage2::~CTabPage2() = default;

bool CTabPage2::Create(wxWindow* parentTab) {
    return CDialog::Create(parentTab);
}

wxWindow* CTabPage2::ViewWindow() const {
    return PageViewWindow(view_);
}

void CTabPage2::InitFormulaNames() {
    // Assigning the whole table clears earlier names, so calling this again rebuilds the tables
    // rather than adding to them.
    m_functionNames.assign(kFunctionNameRoom, std::u16string());
    const char16_t* functions[] = {u"ln", u"lg", u"exp", u"sqr", u"sqrt", u"sin", u"cos", u"min", u"max"};
    m_functionCount = 0;
    for (const char16_t* f : functions)
        m_functionNames[m_functionCount++] = f;

    // "X", "Y1" .. "Y200", then "#" over the last: the table ends with the
    // name of column 199 followed by "#".
    m_operandNames.assign(kOperandNameRoom, std::u16string());
    m_operandNames[0] = u"X";
    for (int i = 1; i <= 200; ++i) {
        const std::string name = "Y" + std::to_string(i);
        m_operandNames[i] = std::u16string(name.begin(), name.end());
    }
    m_operandNames[200] = u"#";
    m_operandCount = 201;
    // HighlightFormula reads this UTF-8 copy, not m_operandNames. A later change to m_operandNames
    // has no effect on the colouring until the copy is rebuilt, whereas function names are
    // converted afresh on each colouring.
    operandNames_.clear();
    for (int i = 0; i < m_operandCount; ++i)
        operandNames_.push_back(varnik::os::utf16ToUtf8(m_operandNames[static_cast<std::size_t>(i)]));
}

bool CTabPage2::OnInitDialog() {
    CDialog::OnInitDialog();
    wxWindow* page = window();
    CreatePageControl(*this, m_textGrid, kTextGridItem, controlMessage_);
    CreatePageControl(*this, m_dataGrid, kDataGridItem, controlMessage_);
    m_textScroll.Create(page, ItemRect(kTextScrollItem), kTextScrollItem, SBS_VERT);
    m_rowScroll.Create(page, ItemRect(kRowScrollItem), kRowScrollItem, SBS_VERT);
    m_columnScroll.Create(page, ItemRect(kColumnScrollItem), kColumnScrollItem, SBS_HORZ);
    // Created with no size and hidden; startCellEdit or startTextLineEdit gives it a place before
    // showing it.
    m_cellEditor.Create(page, CRect(0, 0, 0, 0), kCellEditorItem);
    if (m_cellEditor.wxtext()) m_cellEditor.wxtext()->Show(false);
    m_formulaLine.Create(page, CRect(80, 70, 180, 90), kFormulaItem);
    if (wxTextCtrl* line = m_formulaLine.wxtext()) line->SetFont(page->GetFont());

    gridMenuShape_ = tablepage::RelabelledGridMenu();
    formulaMenuShape_ = tablepage::RelabelledFormulaMenu();
    m_gridMenu.LoadMenu(gridMenuShape_);
    m_formulaMenu.LoadMenu(formulaMenuShape_);
    SetTimer(kSelectionTimer, kSelectionTimerMs);

    // Each message in kChildMessages has its case in onChildMessage. A new child message needs an
    // entry in both, or it is either not delivered or ignored.
    for (UINT message : kChildMessages)
        page->Bind(varnik::ui::EVT_WINDOW_MESSAGE, &CTabPage2::onChildMessage, this,
                   static_cast<int>(message));
    m_dataGrid.SetEventHandler(
        [this](DispId id, const std::string&, std::span<Variant> args) { onDataGridEvent(id, args); });
    m_textGrid.SetEventHandler(
        [this](DispId id, const std::string&, std::span<Variant>) { onTextGridEvent(id); });
    m_rowScroll.OnNotify([this](UINT code, int to) { onBarScroll(m_rowScroll, code, to, kRowScroll); });
    m_columnScroll.OnNotify(
        [this](UINT code, int to) { onBarScroll(m_columnScroll, code, to, kColumnScroll); });
    m_textScroll.OnNotify([this](UINT code, int to) { onBarScroll(m_textScroll, code, to, kCommentScroll); });
    // Text written into the formula line (a paste, a token) is coloured too.
    m_formulaLine.OnNotify([this](UINT code, int) {
        if (code == EN_CHANGE) HighlightFormula();
    });
    // Clicking elsewhere therefore commits the edit instead of dropping it.
    m_cellEditor.OnNotify([this](UINT code, int) {
        if (code == EN_KILLFOCUS) endEdit();
    });

    // Called here rather than in the constructor because it is virtual: a constructor would not
    // reach a derived class's override.
    InitFormulaNames();
    m_bSelecting = 0;
    m_dataGrid.SetMember47(0);
    m_anchorColumn = m_anchorRow = m_selEndColumn = m_selEndRow = 0;
    m_rowScroll.SetScrollPos(0);
    m_columnScroll.SetScrollPos(0);
    return true;
}

void CTabPage2::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (!PageTakesSize(*this, type)) return;
    // The box lies at fixed page coordinates over one cell, and the grids are about to move from
    // under it, so an open edit is committed first.
    hideEditor();
    auto rect = [](int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); };
    // The offsets interlock and must change together. On a 600 by 400 page the data grid covers x
    // 0 to 583 and y 90 to 383, the column bar starts at y 383 and the row bar at x 583. The 90
    // pixels above hold the text lines (70) and the formula line (20).
    PlaceWindow(m_rowScroll.wxbar(), rect(cx - kBar, 90, kBar, cy - 110));
    PlaceWindow(m_columnScroll.wxbar(), rect(2, cy - kBar, cx - 20, kBar));
    m_dataGrid.MoveWindow(rect(0, 90, cx - kBar, cy - 107));
    m_textGrid.MoveWindow(rect(0, 0, cx - kBar, 70));
    PlaceWindow(m_textScroll.wxbar(), rect(cx - kBar, 0, kBar, 70));
    PlaceWindow(m_formulaLine.wxtext(), rect(80, 70, cx - 80, 20));
    PlaceItem(*this, kEqualsItem, CRect(60, 70, 80, 90));
    PlaceItem(*this, kStaticItem, CRect(20, 70, 60, 90));
}

void CTabPage2::OnTimer(UINT id) {
    if (id == kSelectionTimer) {
        // The timer ticks all the time, but a tick does work only while the left button is held
        // after a press on the data grid.
        if (m_bSelecting) onDragTick();
        return;
    }
    CDialog::OnTimer(id);
}

void CTabPage2::OnDestroyWindow() {
    KillTimer(kSelectionTimer);
    // Cleared before the windows go, so that a focus loss during their destruction finds no open
    // edit and endEdit sends nothing to the view.
    editOpen_ = false;
    CDialog::OnDestroyWindow();
}

void CTabPage2::tell(UINT message) {
    if (wxWindow* view = ViewWindow()) varnik::ui::sendWindowMessage(view, message, 0, 0);
}

void CTabPage2::onChildMessage(varnik::ui::WindowMessageEvent& e) {
    switch (e.GetMessage()) {
    case WM_GRID_WHEEL_AWAY:
        onWheel(-1);
        break;
    case WM_GRID_WHEEL_TOWARDS:
        onWheel(1);
        break;
    case WM_GRID_RBUTTON_UP:
        showGridPopup();
        break;
    case WM_RICHEDIT_KILLFOCUS:
        tell(kFormulaEdited);
        break;
    case WM_EDIT_ENTER:
        // Hiding the editor ends the edit; Escape keeps what was typed too.
        hideEditor();
        // Sent whichever grid was being edited, and after any message endEdit has sent itself, so
        // the view can receive it twice for one data cell.
        tell(kCellEdited);
        break;
    case WM_RICHEDIT_KEYUP:
        HighlightFormula();
        break;
    case WM_RICHEDIT_ENTER:
        tell(kFormulaEntered);
        break;
    case WM_RICHEDIT_RBUTTON_DOWN:
        showFormulaPopup();
        break;
    default:
        break;
    }
}

void CTabPage2::onBarScroll(CScrollBar& bar, UINT code, int thumb, UINT message) {
    // Must come before the position changes: the edited cell is known by its visible row and
    // column, which mean another document cell once the bar has moved.
    hideEditor();
    const int to =
        tablepage::ScrollTarget(code, bar.GetScrollPos(), bar.GetScrollLimit(), bar.GetPage(), thumb);
    // The new position has to be in the bar before the view is told, since the message does not
    // carry it.
    bar.SetScrollPos(to);
    tell(message);
}

bool CTabPage2::dataGridHasFocus() const {
    const wxWindow* grid = m_dataGrid.GetSafeHwnd();
    return grid && isInside(wxWindow::FindFocus(), grid);
}

void CTabPage2::onWheel(int direction) {
    // The wheel moves the bar by one row, and only while the focus is in the data grid or a child
    // of it; the view is told in either case.
    if (dataGridHasFocus()) m_rowScroll.SetScrollPos(m_rowScroll.GetScrollPos() + direction);
    tell(kRowScroll);
}

void CTabPage2::onDataGridEvent(DispId id, std::span<Variant> args) {
    switch (id) {
    case kSelChangeEvent:
        tell(kCellSelected);
        break;
    case kDblClickEvent:
        startCellEdit();
        break;
    case kMouseDownEvent:
        if (!args.empty() && args[0].asInt() == kLeftButton) {
            m_bSelecting = 1;
            // Visible column plus scroll position gives the absolute column: visible column 3 with
            // the bar at 40 is stored as 43. The anchor thus keeps its meaning while the drag
            // scrolls the grid.
            m_anchorColumn = m_dataGrid.GetCol() + m_columnScroll.GetScrollPos();
            m_anchorRow = m_dataGrid.GetRow() + m_rowScroll.GetScrollPos();
        }
        break;
    case kMouseUpEvent:
        if (!args.empty() && args[0].asInt() == kLeftButton) m_bSelecting = 0;
        break;
    default:
        break;
    }
}

void CTabPage2::onTextGridEvent(DispId id) {
    if (id == kDblClickEvent) startTextLineEdit();
}

CPoint CTabPage2::cursorOnPage() const {
    wxWindow* page = window();
    if (!page) return CPoint(0, 0);
    // This is where the mouse is when the handler runs, not a position carried by the event.
    const wxPoint p = page->ScreenToClient(wxGetMousePosition());
    return CPoint(p.x, p.y);
}

// The grids draw their cells from the control window's corner, so the
// page's offsets follow the grid window wherever the layout puts it.
CPoint CTabPage2::gridOrigin(const CMshflexgrid1& grid) const {
    wxWindow* page = window();
    const wxWindow* w = grid.GetSafeHwnd();
    if (!page || !w) return CPoint(0, 0);
    const wxPoint p = page->ScreenToClient(w->ClientToScreen(wxPoint(0, 0)));
    return CPoint(p.x, p.y);
}

void CTabPage2::onDragTick() {
    if (!m_dataGrid.IsCreated()) return;
    const int rowHeight = m_dataGrid.GetRowHeight(0);
    const int rows = m_dataGrid.GetRows();
    if (m_dataGrid.LastCallResult() != varnik::com::S_OK) return;
    const CPoint cursor = cursorOnPage();
    // How many rows below the grid's top the cursor is, taking row 0's height for every row. With
    // 15 twips per pixel and rows of 240 twips, a cursor 200 pixels down gives 12. Above the grid
    // the result turns negative once the distance reaches a full row.
    const int q =
        static_cast<int>((cursor.y - gridOrigin(m_dataGrid).y) * TwipsPerPixel() / std::max(rowHeight, 1));
    m_rowScroll.SetScrollPos(m_rowScroll.GetScrollPos() + tablepage::DragScrollStep(q, rows));
    const int colSel = m_dataGrid.GetColSel();
    const int rowSel = m_dataGrid.GetRowSel();
    if (m_dataGrid.LastCallResult() != varnik::com::S_OK) return;
    // Added after the bar has moved in this tick, so the selection end matches the new scroll
    // position.
    m_selEndColumn = colSel + m_columnScroll.GetScrollPos();
    m_selEndRow = rowSel + m_rowScroll.GetScrollPos();
    tell(kRowScroll);
}

namespace {

// The data grid's column widths in pixels, and the cell under `p` (page
// coordinates) of a grid whose cells start at `origin`.
struct CellHit {
    std::vector<int> widths;
    tablepage::GridCell cell;
    int rowHeight = 0;
    // Stays false when a grid call fails part way; `widths` may then be incomplete and `cell` is
    // not set, so callers check this first.
    bool ok = false;
};

CellHit cellUnder(CMshflexgrid1& grid, CPoint origin, CPoint p) {
    CellHit hit;
    const int cols = grid.GetCols();
    if (grid.LastCallResult() != varnik::com::S_OK) return hit;
    for (int c = 0; c < cols; ++c) {
        hit.widths.push_back(twipsToPixels(grid.GetColWidth(c)));
        if (grid.LastCallResult() != varnik::com::S_OK) return hit;
    }
    // Raised to 1 so that a row height of zero is not passed on.
    hit.rowHeight = std::max(twipsToPixels(grid.GetRowHeight(0)), 1);
    if (grid.LastCallResult() != varnik::com::S_OK) return hit;
    hit.cell = tablepage::CellUnderPoint(hit.widths, hit.rowHeight, p.x - origin.x, p.y - origin.y);
    hit.ok = true;
    return hit;
}

} // namespace

void CTabPage2::startCellEdit() {
    wxWindow* page = window();
    wxTextCtrl* editor = m_cellEditor.wxtext();
    if (!page || !editor || !m_dataGrid.IsCreated()) return;
    const CPoint origin = gridOrigin(m_dataGrid);
    const CellHit hit = cellUnder(m_dataGrid, origin, cursorOnPage());
    if (!hit.ok) return;
    m_editColumn = hit.cell.column;
    m_editRow = hit.cell.row;
    long long right = 0;
    for (int c = 0; c <= hit.cell.column && c < static_cast<int>(hit.widths.size()); ++c)
        right += hit.widths[static_cast<std::size_t>(c)];
    // Opens the box only when the column ends far enough inside the page and the cell is outside
    // column 0 and row 0. On a page 600 pixels wide the column must end before 580; one ending
    // exactly there is refused.
    if (right < page->GetClientSize().x - kEditorRightMargin && m_editColumn > 0 && m_editRow > 0) {
        const int left = twipsToPixels(m_dataGrid.GetColPos(m_editColumn));
        const int top = twipsToPixels(m_dataGrid.GetRowPos(m_editRow));
        const int width = twipsToPixels(m_dataGrid.GetColWidth(m_dataGrid.GetCol())) - 1;
        const int height = twipsToPixels(m_dataGrid.GetRowHeight(m_dataGrid.GetRow())) - 1;
        const std::u16string text = m_dataGrid.GetTextMatrix(m_editRow, m_editColumn);
        if (m_dataGrid.LastCallResult() != varnik::com::S_OK) return;
        PlaceWindow(editor, CRect(origin.x + left, origin.y + top, origin.x + left + std::max(width, 1),
                                  origin.y + top + std::max(height, 1)));
        m_cellEditor.LimitText(kEditLimit);
        m_cellEditor.SetWindowText(text);
        m_cellEditor.SetSel(0, -1);
        editor->Show(true);
        editor->Raise();
        editOpen_ = true;
        editor->SetFocus();
    }
    // Set even when the box was not opened; endEdit checks editOpen_ before it looks at the
    // target.
    m_editTarget = 1;
}

void CTabPage2::startTextLineEdit() {
    wxTextCtrl* editor = m_cellEditor.wxtext();
    if (!window() || !editor || !m_textGrid.IsCreated()) return;
    const CPoint origin = gridOrigin(m_textGrid);
    const int rowHeight = std::max(twipsToPixels(m_textGrid.GetRowHeight(0)), 1);
    if (m_textGrid.LastCallResult() != varnik::com::S_OK) return;
    // With rows 16 pixels high, a cursor 35 pixels below the grid's top gives row 2, and the box
    // then covers 32 to 48. If the grid refuses that row, the function returns before the box is
    // touched.
    const int b = (cursorOnPage().y - origin.y) / rowHeight;
    const int width = twipsToPixels(m_textGrid.GetColWidth(0)) - kTextLineEditorMargin;
    const std::u16string text = m_textGrid.GetTextMatrix(b, 0);
    if (m_textGrid.LastCallResult() != varnik::com::S_OK) return;
    m_cellEditor.LimitText(kEditLimit);
    PlaceWindow(editor, CRect(origin.x, origin.y + b * rowHeight, origin.x + std::max(width, 1),
                              origin.y + (b + 1) * rowHeight));
    m_cellEditor.SetWindowText(text);
    m_cellEditor.SetSel(0, -1);
    editor->Show(true);
    editor->Raise();
    editOpen_ = true;
    editor->SetFocus();
    m_editTarget = 2;
}

void CTabPage2::endEdit() {
    if (!editOpen_) return;
    // Cleared before the box is hidden below, because hiding a focused window can raise the
    // focus-loss notice and call this function again; the second call then returns at once.
    editOpen_ = false;
    wxTextCtrl* editor = m_cellEditor.wxtext();
    if (!editor) return;
    std::u16string whole = m_cellEditor.GetWindowText();
    // Cells and headings take the first line only, "12" from "12" and "34" on two lines. Without a
    // line break, find gives npos and substr keeps everything. The text-line grid uses `whole`
    // instead.
    std::u16string text = whole.substr(0, whole.find(u'\n'));
    if (text.size() > static_cast<std::size_t>(kEditLimit)) text.resize(kEditLimit);
    editor->Show(false);

    if (m_editTarget == 1) {
        m_editValue = 0;
        // Rows 1 and 2 hold the headings and data starts at row 3; showGridPopup draws the same
        // border with `r > 2`.
        if (m_editRow > 2 && m_editColumn > 0) {
            const bool kept = tablepage::HoldsNumberCharacter(text);
            if (!kept) {
                // Input without any number character is rejected: the cell's present text is taken
                // back into the members, and no message is sent from here.
                text = m_dataGrid.GetTextMatrix(m_editRow, m_editColumn);
                if (m_dataGrid.LastCallResult() != varnik::com::S_OK) return;
            }
            // strtod reads the leading number and stops at the first character that does not fit,
            // so "12abc" gives 12 and text with no leading number gives 0.
            m_editValue = static_cast<float>(std::strtod(varnik::os::utf16ToUtf8(text).c_str(), nullptr));
            m_editText = text;
            if (kept) tell(kCellEdited);
        } else if ((m_editRow == 1 || m_editRow == 2) && m_editColumn > 0) {
            m_headerText = text;
            tell(kHeaderEdited);
        }
    } else if (m_editTarget == 2) {
        m_commentText = whole;
        tell(kCommentEdited);
    }
}

void CTabPage2::hideEditor() {
    endEdit();
    // endEdit returns early when no edit is open, so the box is hidden here for that case.
    if (wxTextCtrl* editor = m_cellEditor.wxtext()) editor->Show(false);
}

UINT CTabPage2::choosePopup(int menuId, CPoint client) {
    if (choosePopupCommand) return choosePopupCommand(menuId, client);
    const bool grid = menuId == tablepage::kGridMenuId;
    CMenu& menu = grid ? m_gridMenu : m_formulaMenu;
    const MenuTemplate& shape = grid ? gridMenuShape_ : formulaMenuShape_;
    // The live popup and the first item of its template describe the same menu and are passed on
    // together, so the two have to keep the same shape.
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup || shape.items.empty()) return 0;
    return tablepage::ChooseFromPopup(window(), *popup, shape.items[0].popup, client);
}

void CTabPage2::showGridPopup() {
    if (!window() || !m_dataGrid.IsCreated()) return;
    const CPoint p = cursorOnPage();
    // Only over the data grid: right of its left edge and below the text lines.
    const CPoint origin = gridOrigin(m_dataGrid);
    const CPoint textOrigin = gridOrigin(m_textGrid);
    const wxWindow* textGrid = m_textGrid.GetSafeHwnd();
    // Without a text grid both terms are 0, and the test below then only requires a point below
    // the page's top.
    const int textBottom = textOrigin.y + (textGrid ? textGrid->GetSize().y : 0);
    if (p.x <= origin.x || p.y <= textBottom) return;

    const CellHit hit = cellUnder(m_dataGrid, origin, p);
    if (!hit.ok) return;
    const int row = m_dataGrid.GetRow(), rowSel = m_dataGrid.GetRowSel();
    const int col = m_dataGrid.GetCol(), colSel = m_dataGrid.GetColSel();
    if (m_dataGrid.LastCallResult() != varnik::com::S_OK) return;
    const int c = hit.cell.column, r = hit.cell.row;
    // The selection may have been dragged up or left, so its ends are sorted first: from row 8 to
    // row 5 still contains row 6.
    const bool inside = r >= std::min(row, rowSel) && r <= std::max(row, rowSel) &&
                        c >= std::min(col, colSel) && c <= std::max(col, colSel);
    // A right click inside the selection keeps it, so the command applies to all of it. Outside, a
    // data cell becomes the new selection, while a click on the headings or column 0 changes
    // nothing.
    if (!inside && c > 0 && r > 2) {
        m_dataGrid.SetRedraw(false);
        // Row and Col go first because setting them in a FlexGrid also resets the selection's end;
        // RowSel and ColSel then close it on the one cell.
        m_dataGrid.SetRow(r);
        m_dataGrid.SetCol(c);
        m_dataGrid.SetRowSel(r);
        m_dataGrid.SetColSel(c);
        // Read before Refresh and SetRedraw, whose own calls would replace the result. Drawing is
        // switched on again even after a failure, or the grid would stay frozen.
        const bool failed = m_dataGrid.LastCallResult() != varnik::com::S_OK;
        m_dataGrid.Refresh();
        m_dataGrid.SetRedraw(true);
        if (failed) return;
    }
    if (const UINT command = choosePopup(tablepage::kGridMenuId, p)) OnCommand(command);
}

void CTabPage2::showFormulaPopup() {
    if (!window()) return;
    if (const UINT command = choosePopup(tablepage::kFormulaMenuId, cursorOnPage())) OnCommand(command);
}

void CTabPage2::OnCommand(UINT command) {
    if (const auto message = tablepage::GridCommandMessage(command)) {
        tell(*message);
        return;
    }
    if (const auto text = tablepage::FormulaCommandText(command)) {
        m_formulaLine.ReplaceSel(*text);
        HighlightFormula();
        return;
    }
    if (command >= tablepage::kFirstColumnCommand && command <= tablepage::kLastColumnCommand) {
        InsertColumnToken(command);
        HighlightFormula();
    }
}

void CTabPage2::InsertColumnToken(UINT command) {
    // The text comes from the live menu, so whatever the view last wrote into the columns submenu
    // is what gets inserted. A command without an item inserts nothing.
    if (const auto text = tablepage::MenuItemText(m_formulaMenu, command)) m_formulaLine.ReplaceSel(*text);
}

void CTabPage2::HighlightFormula() {
    wxTextCtrl* line = m_formulaLine.wxtext();
    if (!line) return;
    std::u16string text = m_formulaLine.GetWindowText();
    if (text.size() > kHighlightedCharacters) text.resize(kHighlightedCharacters);
    // Changing styles can raise EN_CHANGE, whose handler calls this function again; the flag stops
    // that recursion. An empty line has nothing to colour.
    if (text.empty() || highlighting_) return;
    highlighting_ = true;
    long selStart = 0, selEnd = 0;
    line->GetSelection(&selStart, &selEnd);

    FunctionNameTable functions;
    for (int i = 0; i < m_functionCount && i < static_cast<int>(m_functionNames.size()); ++i)
        functions.names.push_back(varnik::os::utf16ToUtf8(m_functionNames[static_cast<std::size_t>(i)]));
    const std::vector<long> at = characterPositions(text);
    for (const ColouredRun& run : ColourFormula(text, operandNames_, functions)) {
        // Clipped to the text so that both lookups in `at` stay in range; `end` may equal the
        // text's length, which has its own entry.
        const std::size_t end = std::min(run.start + run.length, text.size());
        if (run.start >= end) continue;
        wxTextAttr colour;
        colour.SetTextColour(colourOf(run.colour));
        line->SetStyle(at[run.start], at[end], colour);
    }
    // Put back last, so that typing continues where the user left the caret.
    line->SetSelection(selStart, selEnd);
    highlighting_ = false;
}
