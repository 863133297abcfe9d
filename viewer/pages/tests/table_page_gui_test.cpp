// The table page under a display, over the real grids: the scroll bars,
// the wheel, the drag selection, both in-place editors with their end
// rules, the data grid's popup with its selection rule, the commands of
// both popups and the formula line's colouring. The view is a window that
// records the messages the page sends it.
#include "GridPointer.h"
#include "TablePageInput.h"
#include "TablePageMenus.h"
#include "TabPage2.h"

#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/wnd.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using lorvane::testing::cellPoint;
using lorvane::testing::findGrid;
using lorvane::testing::px;
using varnik::os::utf16ToUtf8;
using varnik::ui::waitFor;

// The view as the page sees it: a window that records what it is sent.
class ViewStandIn : public CWnd {
public:
    // Each message is recorded before the hook runs, so code in `onMessage` already finds it at
    // the end of `messages`. The constructor also creates the child window, because the page needs
    // a real window to send to.
    explicit ViewStandIn(wxWindow* parent) {
        CreateChild(parent, CRect(0, 0, 10, 10));
        GetSafeHwnd()->Bind(varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent& e) {
            messages.push_back(e.GetMessage());
            if (onMessage) onMessage(e.GetMessage());
        });
    }
    // The messages among `wanted`, in order.
    std::vector<UINT> only(std::initializer_list<UINT> wanted) const {
        // Repeats are kept, so an edit that tells the view twice comes out as two equal entries.
        std::vector<UINT> out;
        for (UINT m : messages)
            if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) out.push_back(m);
        return out;
    }
    // Grows until a test clears it; tests clear it right before the action whose messages they
    // compare.
    std::vector<UINT> messages;
    // Runs inside the page's send, so it sees the page's state at the moment of the message. It
    // may be empty.
    std::function<void(UINT)> onMessage;
};

// Builds a page with a data grid of 20 rows and 6 columns, three text lines and a row bar, then
// drives it with simulated pointer and key input. The input reaches the page through the event
// loop, so tests wait for its effect with `waitFor` and then compare the page's fields with what
// the view recorded. The view has to exist before the page and outlive it, since the page is built
// on its pointer.
class TablePage : public ::testing::Test {
protected:
    // A failed ASSERT here leaves `SetUp` at once and the test body is not run, so the bodies can
    // rely on the page, its grids and its bars being there.
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        frame = new wxFrame(nullptr, wxID_ANY, "table page", wxPoint(0, 0), wxSize(900, 700));
        frame->Show();
        view = std::make_unique<ViewStandIn>(frame);
        page = std::make_unique<CTabPage2>(view.get());
        ASSERT_TRUE(page->Create(frame));
        ASSERT_TRUE(page->m_dataGrid.IsCreated()) << utf16ToUtf8(page->ControlMessage());
        page->MoveWindow(CRect(0, 0, 800, 600));
        page->ShowWindow(true);
        CMshflexgrid1& g = page->m_dataGrid;
        g.SetRows(20);
        g.SetCols(6);
        for (int c = 0; c < 6; ++c)
            g.SetColWidth(c, 1200);
        // Each cell holds its own "row.column", so a wrong cell shows in its text. The text also
        // reads as a number: cell (6, 3) holds "6.3", which the letters-only edit relies on.
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 6; ++c)
                g.SetTextMatrix(r, c, varnik::os::utf8ToUtf16(std::to_string(r) + "." + std::to_string(c)));
        CMshflexgrid1& t = page->m_textGrid;
        t.SetRows(3);
        t.SetCols(1);
        t.SetColWidth(0, 9000);
        t.SetTextMatrix(1, 0, u"second line");
        // With range 0 .. 1000 and page 5 the furthest position is 1000 - 5 + 1 = 996, which the
        // scroll bar cases expect at the bottom.
        page->m_rowScroll.SetScrollRange(0, 1000);
        page->m_rowScroll.SetPage(5);
        // Simulated clicks go to points on the screen, so the grid has to be visible before a test
        // starts.
        ASSERT_TRUE(waitFor([&] { return g.GetSafeHwnd()->IsShownOnScreen(); }));
        varnik::ui::pumpWx();
    }
    // The page goes before the view it points to, and the frame that holds both windows goes last.
    void TearDown() override {
        page.reset();
        view.reset();
        frame->Destroy();
        // `Destroy` on a frame puts the deletion off until the event loop is idle; pumping here
        // lets it happen before the next test opens its own frame.
        varnik::ui::pumpWx();
    }

    void moveTo(wxPoint screen, wxWindow* target) { lorvane::testing::moveTo(sim, screen, target); }
    // wxGrid draws its cells in an inner window of its own, and that window gets the mouse events
    // over them, so it is the target for pointer moves rather than the control's outer window.
    wxWindow* cells(CMshflexgrid1& g) { return findGrid(g.GetSafeHwnd())->GetGridWindow(); }
    // One editor serves both grids; `m_editTarget` tells which one is being edited, 1 for the data
    // grid and 2 for the text lines.
    bool editorShown() { return page->m_cellEditor.wxtext()->IsShown(); }
    // One pump does not promise that the page has handled the click, so callers still wait for the
    // editor or for the edit row and column.
    void doubleClick(CMshflexgrid1& g, int row, int col) {
        moveTo(cellPoint(g, row, col), cells(g));
        sim.MouseDblClick();
        varnik::ui::pumpWx();
    }
    // The order matters: in a FlexGrid, setting the row or column collapses the selection onto
    // that cell, so the far corner has to be set last.
    void select(int row, int col, int rowSel, int colSel) {
        CMshflexgrid1& g = page->m_dataGrid;
        g.SetRow(row);
        g.SetCol(col);
        g.SetRowSel(rowSel);
        g.SetColSel(colSel);
    }
    // The colour of the formula line's character at `pos`.
    wxColour colourAt(long pos) {
        // `pos` counts characters from 0; `GetStyle` hands the attributes back through its
        // argument.
        wxTextAttr a;
        page->m_formulaLine.wxtext()->GetStyle(pos, a);
        return a.GetTextColour();
    }

    wxFrame* frame = nullptr;
    std::unique_ptr<ViewStandIn> view;
    std::unique_ptr<CTabPage2> page;
    // Sends pointer and key input through the system, at screen coordinates and to whichever
    // window has the focus. That is why tests check visibility and focus before they click or
    // type.
    wxUIActionSimulator sim;
};

// Steps are clamped at both ends: page up from 4 would give -6 and gives 0, page down from 88
// would give 98 and gives 91. A limit of 91 is what a bar of range 0 .. 100 with page 10 has.
TEST(TablePageInput, ScrollActionsLeadWhereTheBarSays) {
    struct Case {
        UINT code;
        int pos;
        // Read for SB_THUMBPOSITION, which moves to it; SB_THUMBTRACK gets 70 as well and still
        // stays at 50.
        int thumb;
        int expected;
    };
    // Limit 91, page 10.
    const Case cases[] = {
        {SB_LINEUP, 50, 0, 49},         {SB_LINEUP, 0, 0, 0},     {SB_LINEDOWN, 50, 0, 51},
        {SB_LINEDOWN, 91, 0, 91},       {SB_PAGEUP, 50, 0, 40},   {SB_PAGEUP, 4, 0, 0},
        {SB_PAGEDOWN, 50, 0, 60},       {SB_PAGEDOWN, 88, 0, 91}, {SB_THUMBTRACK, 50, 70, 50},
        {SB_THUMBPOSITION, 50, 70, 70}, {SB_TOP, 50, 0, 0},       {SB_BOTTOM, 50, 0, 91},
        {SB_ENDSCROLL, 50, 0, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tablepage::ScrollTarget(c.code, c.pos, 91, 10, c.thumb), c.expected)
            << c.code << " from " << c.pos;
}

// The step is the square of the distance from the nearest still row, negative upwards and capped
// at ten. With 20 rows, row 0 lies 3 above row 3 and gives -9, row 19 lies 2 below row 17 and
// gives 4, and row 21 would give 16 and gives 10. The square of the distance for row 400000 does
// not fit a 32-bit int, so the cap has to hold there too.
TEST(TablePageInput, DragScrollsFasterTheFurtherOutsideAndAtMostTen) {
    struct Case {
        int q;
        int expected;
    };
    // A grid of 20 rows: rows 3 .. 17 hold still.
    const Case cases[] = {{-2, -10}, {-1, -10}, {0, -9}, {1, -4}, {2, -1},  {3, 0},
                          {17, 0},   {18, 1},   {19, 4}, {20, 9}, {21, 10}, {400000, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(tablepage::DragScrollStep(c.q, 20), c.expected) << c.q;
}

TEST(TablePageInput, TheCellUnderAPointAndTheNumberCharacters) {
    // The column edges lie at 30, 110 and 190 pixels; the rows are 20 pixels high in the cases
    // below.
    const int widths[] = {30, 80, 80};
    struct Case {
        int x, y;
        int column, row;
    };
    // A point on an edge belongs to the next cell: x 29 is column 0 and x 30 is column 1. Past the
    // last column, at x 190, the result is 3, the number of columns, so a caller can get an index
    // that names no column.
    const Case cases[] = {{0, 0, 0, 0}, {29, 19, 0, 0}, {30, 20, 1, 1}, {189, 45, 2, 2}, {190, 60, 3, 3}};
    for (const Case& c : cases) {
        const tablepage::GridCell cell = tablepage::CellUnderPoint(widths, 20, c.x, c.y);
        EXPECT_EQ(cell.column, c.column) << c.x;
        EXPECT_EQ(cell.row, c.row) << c.y;
    }
    EXPECT_EQ(tablepage::CellUnderPoint(widths, 0, 5, 7).row, 7) << "a row below a pixel counts as one";
    // This is a test for one telling character, not for a valid number: "-" and "x1" pass, while
    // "e" alone does not, although it may stand inside a number such as "1e5".
    for (auto [text, number] : {std::pair{u"abc", false},
                                {u"", false},
                                {u"e", false},
                                {u"-", true},
                                {u".", true},
                                {u"x1", true},
                                {u"1e5", true}})
        EXPECT_EQ(tablepage::HoldsNumberCharacter(text), number) << utf16ToUtf8(text);
}

// Each bar sets its new position, then tells the view which bar moved.
TEST_F(TablePage, ScrollBarsMoveAndTellTheView) {
    struct Case {
        const char* name;
        // A reference to the page's own bar, so the case table has to be built inside the test,
        // once the page exists.
        CScrollBar& bar;
        UINT code;
        int thumb;
        int expected;
        UINT message;
    };
    page->m_columnScroll.SetScrollRange(0, 99);
    page->m_columnScroll.SetPage(2);
    page->m_textScroll.SetScrollRange(0, 9);
    page->m_textScroll.SetPage(1);
    page->m_rowScroll.SetScrollPos(500);
    // The cases build on one another and cannot be reordered: the rows go from 500 to 501, back by
    // a page of 5 to 496, stay there while tracked, then jump to 10 and to 996. The columns go 0,
    // 2, 98, 0.
    const Case cases[] = {
        {"rows down", page->m_rowScroll, SB_LINEDOWN, 0, 501, 1025},
        {"rows page up", page->m_rowScroll, SB_PAGEUP, 0, 496, 1025},
        {"rows tracked", page->m_rowScroll, SB_THUMBTRACK, 10, 496, 1025},
        {"rows thumb", page->m_rowScroll, SB_THUMBPOSITION, 10, 10, 1025},
        {"rows bottom", page->m_rowScroll, SB_BOTTOM, 0, 996, 1025},
        {"columns page down", page->m_columnScroll, SB_PAGEDOWN, 0, 2, 1026},
        {"columns bottom", page->m_columnScroll, SB_BOTTOM, 0, 98, 1026},
        {"columns left", page->m_columnScroll, SB_TOP, 0, 0, 1026},
        {"text lines down", page->m_textScroll, SB_LINEDOWN, 0, 1, 1044},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->messages.clear();
        c.bar.Scroll(c.code, c.thumb);
        EXPECT_EQ(c.bar.GetScrollPos(), c.expected);
        // Compares the whole record, so one action must send exactly one message. Tracking sends
        // it too, although the position does not change.
        EXPECT_EQ(view->messages, std::vector<UINT>{c.message});
    }
}

// The wheel moves the row bar only while the data grid has the focus; the
// view is told in every case.
TEST_F(TablePage, TheWheelMovesTheBarOnlyWithFocusButAlwaysTellsTheView) {
    struct Case {
        const char* name;
        bool gridFocused;
        UINT message;
        int expected;
    };
    // Towards the user adds one row and away takes one off; without the focus the position stays
    // at 500.
    const Case cases[] = {
        {"towards, grid focused", true, WM_GRID_WHEEL_TOWARDS, 501},
        {"away, grid focused", true, WM_GRID_WHEEL_AWAY, 499},
        {"towards, formula focused", false, WM_GRID_WHEEL_TOWARDS, 500},
        {"away, formula focused", false, WM_GRID_WHEEL_AWAY, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->m_rowScroll.SetScrollPos(500);
        if (c.gridFocused) {
            // A click on a cell gives the grid the focus, as the user gives it.
            moveTo(cellPoint(page->m_dataGrid, 5, 2), cells(page->m_dataGrid));
            sim.MouseClick();
            // The focus lands on a window inside the grid control, so the search climbs from the
            // focused window through its parents until it meets the control.
            ASSERT_TRUE(waitFor([&] {
                for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                    if (w == page->m_dataGrid.GetSafeHwnd()) return true;
                return false;
            }));
            // The click also starts a drag selection. Its ticks can move the row bar and send
            // 1025, so it has to be over before the wheel is measured.
            ASSERT_TRUE(waitFor([&] { return page->m_bSelecting == 0; }));
            page->m_rowScroll.SetScrollPos(500);
        } else {
            page->m_formulaLine.wxtext()->SetFocus();
            ASSERT_TRUE(waitFor([&] { return wxWindow::FindFocus() == page->m_formulaLine.wxtext(); }));
        }
        view->messages.clear();
        // The checks follow without a wait, so they rely on the page having handled the message by
        // the time this call returns.
        varnik::ui::sendWindowMessage(page->window(), c.message, 0, 0);
        EXPECT_EQ(page->m_rowScroll.GetScrollPos(), c.expected);
        EXPECT_EQ(view->messages, std::vector<UINT>{1025});
    }
}

// A data-cell edit, by double click and typing, ended by the focus moving
// away or by Enter or Escape.
TEST_F(TablePage, CellEditsEndByTheirRules) {
    enum class End { kFocusAway, kEnter, kEscape };
    struct Case {
        const char* name;
        int row, col;
        const char* typed;
        End end;
        std::vector<UINT> told;
        std::u16string editText; // m_editText or m_headerText after the edit
        float value;
    };
    // Text without a number character sends nothing, and `m_editText` and `m_editValue` hold the
    // cell's old 6.3. Enter and Escape each lead to two messages, and Escape hands over the typed
    // 8.5 rather than dropping it. Rows 1 and 2 hold names and units: their edits go to
    // `m_headerText` with message 1039 and no number is demanded.
    const Case cases[] = {
        {"a number", 5, 2, "-2.25", End::kFocusAway, {1027}, u"-2.25", -2.25f},
        {"letters only: the cell stays", 6, 3, "abc", End::kFocusAway, {}, u"6.3", 6.3f},
        {"Enter tells twice", 4, 1, "7", End::kEnter, {1027, 1027}, u"7", 7},
        {"Escape keeps the text", 7, 2, "8.5", End::kEscape, {1027, 1027}, u"8.5", 8.5f},
        {"a name", 1, 2, "Volts", End::kFocusAway, {1039}, u"Volts", 0},
        {"a unit", 2, 4, "mV", End::kFocusAway, {1039}, u"mV", 0},
    };
    // The messages an edit can end with: 1027 for a data cell, 1039 for a name or unit, 1045 for a
    // text line. Filtering by them keeps scrolling or selection messages out of the comparison.
    const std::initializer_list<UINT> edits{1027, 1039, 1045};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->messages.clear();
        doubleClick(page->m_dataGrid, c.row, c.col);
        ASSERT_TRUE(waitFor([&] { return editorShown(); }));
        EXPECT_EQ(page->m_editTarget, 1);
        EXPECT_EQ(page->m_editRow, c.row);
        EXPECT_EQ(page->m_editColumn, c.col);
        wxTextCtrl* editor = page->m_cellEditor.wxtext();
        // Simulated keys go to the focused window, so typing before the editor has the focus would
        // lose letters or send them elsewhere.
        ASSERT_TRUE(waitFor([&] { return wxWindow::FindFocus() == editor; }));
        // The editor lies over its cell and holds its text, all selected.
        const wxPoint middle = editor->ScreenToClient(cellPoint(page->m_dataGrid, c.row, c.col));
        EXPECT_TRUE(wxRect(editor->GetSize()).Contains(middle));
        EXPECT_EQ(page->m_cellEditor.GetWindowText(), page->m_dataGrid.GetTextMatrix(c.row, c.col));
        EXPECT_EQ(page->m_cellEditor.GetLimitText(), 99);
        sim.Text(c.typed);
        // The edit may end only once the last typed letter has arrived, or the page would take a
        // shortened text.
        ASSERT_TRUE(waitFor([&] { return utf16ToUtf8(page->m_cellEditor.GetWindowText()) == c.typed; }));
        switch (c.end) {
        case End::kFocusAway:
            page->m_formulaLine.wxtext()->SetFocus();
            break;
        case End::kEnter:
            sim.Char(WXK_RETURN);
            break;
        case End::kEscape:
            sim.Char(WXK_ESCAPE);
            break;
        }
        ASSERT_TRUE(waitFor([&] { return !editorShown(); }));
        // A second message may still be on its way when the editor disappears; pumping lets it
        // arrive before the exact count is compared.
        varnik::ui::pumpWx();
        EXPECT_EQ(view->only(edits), c.told);
        // The value is checked for data rows only; the 0 in the two header cases is a filler.
        if (c.row > 2) {
            EXPECT_EQ(page->m_editText, c.editText);
            EXPECT_FLOAT_EQ(page->m_editValue, c.value);
        } else {
            EXPECT_EQ(page->m_headerText, c.editText);
        }
    }
}

// The label row and the row numbers open no editor and tell the view nothing.
TEST_F(TablePage, LabelsAndRowNumbersAreNotEdited) {
    const std::pair<int, int> cells[] = {{0, 2}, {5, 0}};
    for (auto [row, col] : cells) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
        view->messages.clear();
        doubleClick(page->m_dataGrid, row, col);
        // The page notes the row and column of the double click even where it opens no editor.
        // Waiting for them proves the click was handled; without that, the checks for no editor
        // could pass before it arrived.
        ASSERT_TRUE(waitFor([&] { return page->m_editRow == row && page->m_editColumn == col; }));
        varnik::ui::pumpWx();
        EXPECT_FALSE(editorShown());
        EXPECT_TRUE(view->only({1027, 1039, 1045}).empty());
    }
}

// The text lines use the same editor as the data cells, with target 2, and report with 1045 and
// `m_commentText`.
TEST_F(TablePage, ATextLineEditTellsTheViewTheWholeText) {
    view->messages.clear();
    doubleClick(page->m_textGrid, 1, 0);
    ASSERT_TRUE(waitFor([&] { return editorShown(); }));
    EXPECT_EQ(page->m_editTarget, 2);
    EXPECT_EQ(page->m_cellEditor.GetWindowText(), u"second line");
    // The old text is selected when the editor opens, so typing replaces it; otherwise the result
    // would hold "second line" as well.
    sim.Text("note");
    ASSERT_TRUE(waitFor([&] { return page->m_cellEditor.GetWindowText() == u"note"; }));
    page->m_formulaLine.wxtext()->SetFocus();
    ASSERT_TRUE(waitFor([&] { return !editorShown(); }));
    EXPECT_EQ(view->only({1027, 1039, 1045}), std::vector<UINT>{1045});
    EXPECT_EQ(page->m_commentText, u"note");
}

// Held left button, cursor two and a half rows above the grid: every tick
// moves the row bar up by ten and tells the view; the selection's end
// follows the grid's plus the bars.
TEST_F(TablePage, DraggingAboveTheGridScrollsTenRowsATick) {
    page->m_rowScroll.SetScrollPos(500);
    std::vector<int> positions;
    view->onMessage = [&](UINT m) {
        // The page moves the bar before it sends 1025, so the position read here is the one after
        // the tick.
        if (m == 1025) positions.push_back(page->m_rowScroll.GetScrollPos());
    };
    moveTo(cellPoint(page->m_dataGrid, 6, 2), cells(page->m_dataGrid));
    sim.MouseDown();
    ASSERT_TRUE(waitFor([&] { return page->m_bSelecting != 0; }));
    // The anchor is a row of the table, not of the grid: grid row 6 with the bar at 500 is row
    // 506. The column bar stands at 0, so the column stays 2.
    EXPECT_EQ(page->m_anchorRow, 6 + 500);
    EXPECT_EQ(page->m_anchorColumn, 2);
    const int h = px(page->m_dataGrid.GetRowHeight(0));
    const wxPoint top = page->m_dataGrid.GetSafeHwnd()->ClientToScreen(wxPoint(100, 0));
    // Two and a half rows above the grid is at least five rows from row 3, the first that holds
    // still; the square, 25, is capped at ten rows a tick.
    sim.MouseMove(top.x, top.y - 2 * h - h / 2);
    ASSERT_TRUE(waitFor([&] { return positions.size() >= 3; }));
    sim.MouseUp();
    ASSERT_TRUE(waitFor([&] { return page->m_bSelecting == 0; }));
    // The hook refers to the local `positions`, so it must be gone before this function returns
    // and the fixture is torn down.
    view->onMessage = nullptr;
    // The first tick may come before the pointer left the grid's row.
    ASSERT_GE(positions.size(), 3u);
    // Looks at the last two differences, which take three positions; this is why at least three
    // ticks are demanded above. The position falls, so the earlier minus the later is +10.
    for (std::size_t i = positions.size() - 2; i < positions.size(); ++i)
        EXPECT_EQ(positions[i - 1] - positions[i], 10) << i;
    EXPECT_EQ(page->m_selEndRow, page->m_dataGrid.GetRowSel() + page->m_rowScroll.GetScrollPos());
    EXPECT_EQ(page->m_selEndColumn, page->m_dataGrid.GetColSel());
}

// A right click inside the selection keeps it; outside it, on a data cell,
// the cell becomes the selection; the header rows leave it; the text lines
// get no menu.
TEST_F(TablePage, RightClickSelectsByItsRuleAndShowsMenu134) {
    struct Case {
        const char* name;
        CMshflexgrid1& grid;
        int row, col;
        bool menu;
        int row0, col0, row1, col1; // the selection after
    };
    // The selection before each click covers rows 4 to 6 and columns 2 to 3, so cell (5, 3) lies
    // inside it and (8, 1) outside.
    const Case cases[] = {
        {"inside", page->m_dataGrid, 5, 3, true, 4, 2, 6, 3},
        {"outside", page->m_dataGrid, 8, 1, true, 8, 1, 8, 1},
        {"header row", page->m_dataGrid, 2, 4, true, 4, 2, 6, 3},
        {"text lines", page->m_textGrid, 1, 0, false, 4, 2, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> shown;
        // Takes the place of the popup on the screen, notes the menu's number and answers with the
        // delete-row command. That command sends 1038, so the message proves the choice went on to
        // the view.
        page->choosePopupCommand = [&](int menu, CPoint) {
            shown.push_back(menu);
            return tablepage::kDeleteRowCommand;
        };
        select(4, 2, 6, 3);
        varnik::ui::pumpWx();
        view->messages.clear();
        moveTo(cellPoint(c.grid, c.row, c.col), cells(c.grid));
        // The selection is set once more after the pointer's move, so the click is judged against
        // a known one whatever the move did.
        select(4, 2, 6, 3);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        if (c.menu)
            ASSERT_TRUE(waitFor([&] { return !shown.empty(); }));
        else
            waitFor([&] { return !shown.empty(); }, std::chrono::seconds(1));
        EXPECT_EQ(shown, c.menu ? std::vector<int>{134} : std::vector<int>{});
        EXPECT_EQ(view->only({1038}), c.menu ? std::vector<UINT>{1038} : std::vector<UINT>{});
        CMshflexgrid1& g = page->m_dataGrid;
        // The selection may run in either direction, with the current cell at any corner, so the
        // corners are compared after sorting.
        EXPECT_EQ(std::min(g.GetRow(), g.GetRowSel()), c.row0);
        EXPECT_EQ(std::min(g.GetCol(), g.GetColSel()), c.col0);
        EXPECT_EQ(std::max(g.GetRow(), g.GetRowSel()), c.row1);
        EXPECT_EQ(std::max(g.GetCol(), g.GetColSel()), c.col1);
    }
}

TEST_F(TablePage, MenusCarryTheInterfaceTextsAndTheirCommandsReachTheView) {
    const UiTexts& texts = GetUiTexts();
    struct Text {
        UINT command;
        std::u16string expected;
    };
    // The "&" marks the access key and the text after the tab is the shortcut shown at the right;
    // of these items, copy and paste have them.
    const Text items[] = {
        {tablepage::kCopyCommand, u"&" + texts[UiText::kCopy] + u"\tCtrl+C"},
        {tablepage::kPasteCommand, u"&" + texts[UiText::kPaste] + u"\tCtrl+V"},
        {tablepage::kPasteLinearCommand, texts[UiText::kLinear]},
        {tablepage::kDeleteColumnCommand, texts[UiText::kDeleteColumn]},
        {tablepage::kDeleteRowCommand, texts[UiText::kDeleteRow]},
    };
    for (const Text& t : items)
        EXPECT_EQ(tablepage::MenuItemText(page->m_gridMenu, t.command), t.expected) << t.command;
    const MenuTemplate grid = tablepage::RelabelledGridMenu();
    // A submenu has no command to look it up by, so its caption is checked by its place in the
    // template.
    EXPECT_EQ(grid.items[0].popup[2].text, texts[UiText::kPasteInterpolated]);
    const MenuTemplate formula = tablepage::RelabelledFormulaMenu();
    const UiText captions[] = {UiText::kColumns, UiText::kOperations, UiText::kMathFunctions,
                               UiText::kMeasureFunctions};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(formula.items[0].popup[i].text, texts[captions[i]]) << i;
    // The label has two hyphens, while the command puts a single "-" into the formula line.
    EXPECT_EQ(tablepage::MenuItemText(page->m_formulaMenu, 32822), u"--");

    struct Command {
        UINT command;
        UINT message;
    };
    // The messages run from 1034 to 1038 in the order of the menu, but the command numbers do not:
    // 32784, the item in the submenu, comes third.
    const Command commands[] = {{32779, 1034}, {32780, 1035}, {32784, 1036}, {32781, 1037}, {32782, 1038}};
    for (const Command& c : commands) {
        view->messages.clear();
        page->OnCommand(c.command);
        EXPECT_EQ(view->messages, std::vector<UINT>{c.message}) << c.command;
    }
}

// The popups are shown with their submenus, captions and items as the page
// relabelled them and the view filled them, each item giving its command.
TEST_F(TablePage, PopupsShowTheirSubmenusWithTheirCommands) {
    CMenu* columns = page->m_formulaMenu.GetSubMenu(0)->GetSubMenu(0);
    ASSERT_NE(columns, nullptr);
    // The test plays the view's part here and adds the column items, with commands from 999 on.
    columns->AppendMenu(MF_STRING, 999, u"<#>");
    columns->AppendMenu(MF_STRING, 1000, u"<X>");
    const UiTexts& texts = GetUiTexts();
    // Keeps the "&" and the shortcut part of the label, unlike `GetItemLabelText`, which strips
    // both.
    auto label = [](const wxMenuItem* i) { return varnik::os::utf8ToUtf16(i->GetItemLabel().utf8_string()); };

    // Filled by `BuildNativePopup` in menu order, submenus included. The native items are numbered
    // from the given 100, and the number less 100 is the index here: item 101 stands for
    // `commands[1]`, which is 1000, the item "<X>".
    std::vector<UINT> commands;
    auto formula = tablepage::BuildNativePopup(
        *page->m_formulaMenu.GetSubMenu(0), tablepage::RelabelledFormulaMenu().items[0].popup, 100, commands);
    ASSERT_EQ(formula->GetMenuItemCount(), 4u);
    const UiText captions[] = {UiText::kColumns, UiText::kOperations, UiText::kMathFunctions,
                               UiText::kMeasureFunctions};
    // The two columns added above, four operations, seven mathematical and two measuring
    // functions: 15 in all, the length of the command list below.
    const std::size_t sizes[] = {2, 4, 7, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const wxMenuItem* sub = formula->FindItemByPosition(i);
        ASSERT_TRUE(sub->IsSubMenu()) << i;
        EXPECT_EQ(label(sub), texts[captions[i]]);
        EXPECT_EQ(sub->GetSubMenu()->GetMenuItemCount(), sizes[i]) << i;
    }
    EXPECT_EQ(label(formula->FindItemByPosition(0)->GetSubMenu()->FindItemByPosition(1)), u"<X>");
    const std::vector<UINT> formulaCommands{999,   1000,  32809, 32822, 32811, 32812, 32813, 32814,
                                            32815, 32816, 32817, 32818, 32819, 32820, 32821};
    EXPECT_EQ(commands, formulaCommands);
    ASSERT_NE(formula->FindItem(101), nullptr);
    EXPECT_EQ(label(formula->FindItem(101)), u"<X>");

    // The same vector is handed in again and ends up with the grid's five commands alone, so the
    // builder has to drop what it held.
    auto grid = tablepage::BuildNativePopup(*page->m_gridMenu.GetSubMenu(0),
                                            tablepage::RelabelledGridMenu().items[0].popup, 100, commands);
    ASSERT_EQ(grid->GetMenuItemCount(), 5u);
    const wxMenuItem* interpolated = grid->FindItemByPosition(2);
    ASSERT_TRUE(interpolated->IsSubMenu());
    EXPECT_EQ(label(interpolated), texts[UiText::kPasteInterpolated]);
    EXPECT_EQ(commands, (std::vector<UINT>{32779, 32780, 32784, 32781, 32782}));
    const wxMenuItem* copy = grid->FindItem(100);
    EXPECT_EQ(varnik::os::utf8ToUtf16(copy->GetItemLabelText().utf8_string()), texts[UiText::kCopy]);
    EXPECT_EQ(label(copy), u"&" + texts[UiText::kCopy] + u"\tCtrl+C");
}

// The formula line's commands write over its selection; the column items
// are those the view put into the first submenu.
TEST_F(TablePage, FormulaCommandsWriteOverTheSelection) {
    CMenu* columns = page->m_formulaMenu.GetSubMenu(0)->GetSubMenu(0);
    ASSERT_NE(columns, nullptr);
    columns->AppendMenu(MF_STRING, 999, u"<#>");
    columns->AppendMenu(MF_STRING, 1000, u"<X>");
    columns->AppendMenu(MF_STRING, 1001, u"<Y5>");
    struct Case {
        UINT command;
        std::u16string expected;
    };
    const Case cases[] = {
        {32809, u"ab+ef"},      {32822, u"ab-ef"},     {32811, u"ab*ef"},     {32812, u"ab/ef"},
        {32813, u"abLn()ef"},   {32814, u"abLg()ef"},  {32815, u"abExp()ef"}, {32816, u"abSqr()ef"},
        {32817, u"abSqrt()ef"}, {32818, u"abSin()ef"}, {32819, u"abCos()ef"}, {32820, u"abMin()ef"},
        {32821, u"abMax()ef"},  {999, u"ab<#>ef"},     {1000, u"ab<X>ef"},    {1001, u"ab<Y5>ef"},
        {1002, u"abcdef"}, // an item the view did not make
    };
    for (const Case& c : cases) {
        page->m_formulaLine.SetWindowText(u"abcdef");
        // Selects "cd", from position 2 up to but not including 4; each command must replace just
        // that and leave "ab" and "ef". The unknown 1002 must not even delete the selection.
        page->m_formulaLine.SetSel(2, 4);
        page->OnCommand(c.command);
        EXPECT_EQ(page->m_formulaLine.GetWindowText(), c.expected) << c.command;
    }
    // The inserted token is coloured at once.
    page->m_formulaLine.SetWindowText(u"");
    page->OnCommand(1001);
    // Position 1 is the "Y" of the inserted "<Y5>"; the test does not call `HighlightFormula`
    // itself, so the command has to do the colouring.
    EXPECT_EQ(colourAt(1), wxColour(0, 0, 255));
}

TEST_F(TablePage, FormulaTokensAreColouredAndTheSelectionKept) {
    const std::u16string text = u"<y5>+<Y200>*SIN(1.5)^<Stack1> x";
    page->m_formulaLine.SetWindowText(text);
    // This selection starts inside "<y5>" and ends inside "<Y200>", so it would show if colouring
    // token by token moved it.
    page->m_formulaLine.SetSel(3, 7);
    page->HighlightFormula();
    struct Case {
        std::u16string_view token;
        wxColour colour;
    };
    // Case does not matter: "<y5>" is coloured as "<Y5>" is. "<Y200>", "<Stack1>", "^" and "x"
    // share the red, and the bracket shares its colour with the blank.
    const Case cases[] = {
        {u"<y5>", wxColour(0, 0, 255)},       {u"<Y200>", wxColour(255, 40, 40)},
        {u"<Stack1>", wxColour(255, 40, 40)}, {u"SIN", wxColour(0, 150, 50)},
        {u"+", wxColour(0, 200, 150)},        {u"*", wxColour(0, 200, 150)},
        {u"1.5", wxColour(100, 0, 180)},      {u"(", wxColour(255, 100, 0)},
        {u" ", wxColour(255, 100, 0)},        {u"^", wxColour(255, 40, 40)},
        {u"x", wxColour(255, 40, 40)},
    };
    for (const Case& c : cases) {
        // `find` gives the first place, so a token added to the table must not occur earlier in
        // the text as part of another one.
        const std::size_t at = text.find(c.token);
        ASSERT_NE(at, std::u16string::npos);
        for (std::size_t i = at; i < at + c.token.size(); ++i)
            EXPECT_EQ(colourAt(static_cast<long>(i)), c.colour)
                << utf16ToUtf8(std::u16string(c.token)) << " at " << i;
    }
    int start = 0, end = 0;
    page->m_formulaLine.GetSel(start, end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 7);

    // Text written into the line (a paste) is coloured as it arrives.
    page->m_formulaLine.SetWindowText(u"");
    page->m_formulaLine.wxtext()->WriteText("1+");
    EXPECT_EQ(colourAt(0), wxColour(100, 0, 180));
    EXPECT_EQ(colourAt(1), wxColour(0, 200, 150));

    // Typed letters are coloured when the key is released.
    page->m_formulaLine.SetWindowText(u"");
    page->m_formulaLine.wxtext()->SetFocus();
    ASSERT_TRUE(waitFor([&] { return wxWindow::FindFocus() == page->m_formulaLine.wxtext(); }));
    sim.Text("cos");
    // Waits for text and colour together, because the colour follows on the key's release and may
    // come after the letters. It also shows that "cos" in lower case counts as a function.
    ASSERT_TRUE(waitFor([&] {
        return page->m_formulaLine.GetWindowText() == u"cos" && colourAt(0) == wxColour(0, 150, 50);
    }));
}

// The formula line's focus loss and Enter reach the view; the right button
// over it shows menu 135.
TEST_F(TablePage, FormulaLineMessagesReachTheView) {
    std::vector<int> shown;
    page->choosePopupCommand = [&](int menu, CPoint) {
        shown.push_back(menu);
        // The answer is a command number; 32809 is the "+" item, whose effect is checked at the
        // end.
        return 32809u;
    };
    struct Case {
        UINT from;
        std::vector<UINT> told;
    };
    // The first two are passed on to the view as 1032 and 1042. The right button sends neither,
    // but opens the menu and carries out its command inside the page.
    const Case cases[] = {
        {WM_RICHEDIT_KILLFOCUS, {1032}}, {WM_RICHEDIT_ENTER, {1042}}, {WM_RICHEDIT_RBUTTON_DOWN, {}}};
    for (const Case& c : cases) {
        view->messages.clear();
        varnik::ui::sendWindowMessage(page->window(), c.from, 0, 0);
        EXPECT_EQ(view->only({1032, 1042}), c.told) << c.from;
    }
    // Checked after the loop, so it also proves that focus loss and Enter opened no menu.
    EXPECT_EQ(shown, std::vector<int>{135});
    // The line starts empty, so the chosen command leaves a single "+" in it.
    EXPECT_EQ(page->m_formulaLine.GetWindowText(), u"+");
}

// Checks the page as `SetUp` leaves it, before any click or scroll: no selection under way, no
// anchor or end, and no editor open.
TEST_F(TablePage, OpensWithItsStateCleared) {
    EXPECT_EQ(page->m_bSelecting, 0);
    EXPECT_EQ(page->m_dataGrid.GetMember47(), 0);
    for (int32_t v : {page->m_anchorColumn, page->m_anchorRow, page->m_selEndColumn, page->m_selEndRow})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(page->m_columnScroll.GetScrollPos(), 0);
    // Slot 0 belongs to X, so the Y names start at slot 1.
    EXPECT_EQ(page->m_operandNames[0], u"X");
    EXPECT_EQ(page->m_operandNames[1], u"Y1");
    EXPECT_FALSE(editorShown());
}

} // namespace
