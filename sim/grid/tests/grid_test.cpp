// The grid control in a window: its members by DISPID with their argument
// types, twips at the display's pixels, the redraw switch, the mouse and its
// events, and what its host window sees first.
#include "grid_ctrl.h"
#include "grid_view.h"

#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/grid.h>

#include <algorithm>

using namespace varnik::com;

namespace {

// Pushed onto the control's window as a host's wrapper would push itself:
// notes what reaches it into the shared log and lets the control go on.
class RecordingHost final : public wxEvtHandler {
public:
    // Each handler writes its line and skips the event, so the search for a handler goes on to the
    // control's window.
    explicit RecordingHost(std::vector<std::string>& log) : log_(log) {
        Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { note("host wheel", e); });
        Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { note("host right down", e); });
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { note("host right up", e); });
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
            log_.push_back("host key " + std::to_string(e.GetKeyCode()));
            e.Skip();
        });
    }

private:
    void note(const char* what, wxMouseEvent& e) {
        log_.push_back(what);
        e.Skip();
    }
    std::vector<std::string>& log_;
};

// Events, into the same log as the host's lines.
struct LoggingSink final : IDispatch {
    std::vector<std::string>* log = nullptr;
    const COleControl* ctl = nullptr;
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    // The sink is a member of the fixture, so the counts are fixed numbers and release never
    // deletes it.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    // Writes an event as its name and arguments parted by blanks, such as "MouseDown 1 0 40 25",
    // so tests can compare whole lines. ctl has to be set before the first event arrives.
    HRESULT invoke(DispId id, uint16_t, std::span<Variant> args, Variant*) override {
        std::string s = ctl->eventName(id);
        for (auto& a : args)
            s += " " + a.toDisplay();
        log->push_back(s);
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
};

class Grid : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    CVarnikGridCtrl* ctl = nullptr;
    std::vector<std::string> log;
    LoggingSink sink;
    uint32_t cookie = 0;

    void SetUp() override {
        // A failed assertion here ends SetUp, but TearDown still runs, which is why it checks both
        // pointers for null.
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0), wxSize(800, 600));
        frame->Show();
        ctl = new CVarnikGridCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, 760, 560}), S_OK);
        // The sink's pointers are filled in before advise, since from then on an event may call
        // it.
        sink.log = &log;
        sink.ctl = ctl;
        ctl->connectionPoint().advise(&sink, &cookie);
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        if (ctl) {
            // The control closes its window and gives up the test's reference while the frame, the
            // parent of that window, still stands.
            ctl->close();
            ctl->release();
        }
        if (frame) frame->Destroy();
        // wx deletes a destroyed frame later, from its event loop, so the loop is run before the
        // next test starts.
        varnik::ui::pumpWx(2);
    }
    // The arguments are the indices in order with the new value last: {3, 2, text} writes row 3,
    // column 2.
    HRESULT put(DispId id, std::vector<Variant> args) {
        return ctl->invoke(id, DISPATCH_PROPERTYPUT, args, nullptr);
    }
    HRESULT get(DispId id, std::vector<Variant> args, Variant& out) {
        return ctl->invoke(id, DISPATCH_PROPERTYGET, args, &out);
    }
    int32_t getInt(DispId id, std::vector<Variant> args = {}) {
        Variant v;
        // A failed read is noted and the test goes on, with the number taken from whatever the
        // variant then holds.
        EXPECT_EQ(get(id, args, v), S_OK) << "member " << id;
        return int32_t(v.asInt());
    }
    wxGrid* grid() {
        // Relies on the wxGrid being the first child of the control's window; without a window the
        // answer is null.
        return ctl->GetSafeHwnd() ? dynamic_cast<wxGrid*>(ctl->GetSafeHwnd()->GetChildren()[0]) : nullptr;
    }
    wxWindow* cells() { return grid()->GetGridWindow(); }
    // The pixel point in the middle of a cell, on the cells' window.
    wxPoint middleOf(int row, int col) {
        // CellToRect answers in coordinates of the whole scrolled area, so the point is turned
        // into one on the visible window, the reverse of what the view does on a click.
        wxRect r = grid()->CellToRect(row, col);
        int x = 0, y = 0;
        grid()->CalcScrolledPosition(r.x + r.width / 2, r.y + r.height / 2, &x, &y);
        return wxPoint(x, y);
    }
    void mouse(wxEventType t, wxPoint at, bool left = true) {
        wxMouseEvent e(t);
        e.SetPosition(at);
        e.SetEventObject(cells());
        // The view extends a drag only while the event says the left button is down, so motion
        // events need this flag and a button-up must not have it.
        e.m_leftDown = left && t != wxEVT_LEFT_UP;
        e.m_rightDown = t == wxEVT_RIGHT_DOWN;
        if (t == wxEVT_MOUSEWHEEL) {
            // -120 over a delta of 120 is one notch towards the user, which scrolls down.
            e.m_wheelRotation = -120;
            e.m_wheelDelta = 120;
            e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        }
        // The event goes straight to the cell window's handlers and is done when this returns, so
        // no pumping is needed before the checks.
        cells()->GetEventHandler()->ProcessEvent(e);
    }
    void key(int code) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(cells());
        cells()->GetEventHandler()->ProcessEvent(e);
    }
    std::size_t indexOf(const std::string& prefix) const {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return i;
        // A missing line gives the log's size, so "less than log.size()" means the line was
        // written, and a missing line never counts as coming before another.
        return log.size();
    }
};

TEST_F(Grid, SizesReadBackAsSet) {
    ASSERT_EQ(put(4, {Variant(int32_t(52))}), S_OK);
    // Member 5 takes a band index ahead of the value; band 0 is the one that exists.
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(50))}), S_OK);
    EXPECT_EQ(getInt(4), 52);
    EXPECT_EQ(getInt(5, {Variant(int32_t(0))}), 50);
    EXPECT_EQ(grid()->GetNumberRows(), 52);
    EXPECT_EQ(grid()->GetNumberCols(), 50);
    EXPECT_EQ(put(5, {Variant(int32_t(1)), Variant(int32_t(7))}), DISP_E_BADINDEX) << "band 1 does not exist";
    // The band may be left out when reading, and the refused put has not stored 7.
    EXPECT_EQ(getInt(5), 50);
}

TEST_F(Grid, TextMatrixRoundTripsCyrillicAndRefusesOutsideCells) {
    ASSERT_EQ(put(4, {Variant(int32_t(10))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(5))}), S_OK);
    // The value comes in and goes out as UTF-16 while the model keeps UTF-8, so Cyrillic text
    // checks the conversion both ways.
    ASSERT_EQ(put(65, {Variant(int32_t(3)), Variant(int32_t(2)), Variant(u"Напряжение, мВ")}), S_OK);
    Variant v;
    ASSERT_EQ(get(65, {Variant(int32_t(3)), Variant(int32_t(2))}, v), S_OK);
    ASSERT_EQ(v.type(), VarType::Text);
    EXPECT_EQ(v.asText(), u"Напряжение, мВ");
    EXPECT_EQ(grid()->GetCellValue(3, 2), wxString::FromUTF8("Напряжение, мВ"));
    // With 10 rows and 5 columns, row 10 and column 5 are the first ones outside. Below, one index
    // too few and a text as an index get answers of their own.
    EXPECT_EQ(put(65, {Variant(int32_t(10)), Variant(int32_t(2)), Variant(u"x")}), DISP_E_BADINDEX);
    EXPECT_EQ(get(65, {Variant(int32_t(3)), Variant(int32_t(5))}, v), DISP_E_BADINDEX);
    EXPECT_EQ(get(65, {Variant(int32_t(3))}, v), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(get(65, {Variant(u"three"), Variant(int32_t(2))}, v), DISP_E_TYPEMISMATCH);
}

TEST_F(Grid, SizeAboveTenMillionCellsIsRefused) {
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(100))}), S_OK);
    // 100,001 rows by 100 columns make 10,000,100 cells. The refusal must leave both the model and
    // the shown grid at their 2 rows.
    EXPECT_EQ(put(4, {Variant(int32_t(100'001))}), DISP_E_BADINDEX);
    EXPECT_EQ(getInt(4), 2);
    EXPECT_EQ(grid()->GetNumberRows(), 2);
}

TEST_F(Grid, TenMillionCellsFitAndOnlyTheVisibleAreRead) {
    // With the default 2 columns this is exactly ten million cells, and (4,999,999, 1) is the last
    // of them.
    ASSERT_EQ(put(4, {Variant(int32_t(5'000'000))}), S_OK);
    EXPECT_EQ(grid()->GetNumberRows(), 5'000'000);
    ASSERT_EQ(put(65, {Variant(int32_t(4'999'999)), Variant(int32_t(1)), Variant(u"last")}), S_OK);
    ASSERT_EQ(put(10, {Variant(int32_t(4'999'999))}), S_OK);
    // Lets the grid paint with the far row current, so drawing at this size is exercised as well.
    varnik::ui::pumpWx();
    EXPECT_EQ(grid()->GetCellValue(4'999'999, 1), "last");
    // The current row 4,999,999 is cut to 2, the last row of three.
    ASSERT_EQ(put(4, {Variant(int32_t(3))}), S_OK);
    EXPECT_EQ(getInt(10), 2) << "the current row stays inside";
}

TEST_F(Grid, WidthsAreTwipsAtTheDisplaysPixels) {
    ASSERT_EQ(ctl->pixelsPerInch(), 96) << "the virtual display has 96 pixels per inch";
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(4))}), S_OK);
    ASSERT_EQ(put(57, {Variant(int32_t(1)), Variant(int32_t(0)), Variant(int32_t(1000))}), S_OK);
    EXPECT_EQ(getInt(57, {Variant(int32_t(1)), Variant(int32_t(0))}), 1000);
    // 1000 twips at 96 pixels per inch are 66.67 pixels, cut to 66. The member above still answers
    // 1000, because twips are kept and not worked back from pixels.
    EXPECT_EQ(grid()->GetColSize(1), 66);
    EXPECT_EQ(put(57, {Variant(int32_t(4)), Variant(int32_t(0)), Variant(int32_t(1000))}), DISP_E_BADINDEX);
    const int32_t h = getInt(58, {Variant(int32_t(0))});
    EXPECT_GT(h, 0) << "row 0 has a height";
    // An inch is 1440 twips, so at 96 pixels per inch one pixel is 15 twips.
    EXPECT_EQ(h, grid()->GetRowSize(0) * 15) << "the font's row height, in twips";
    Variant v;
    // A new grid has rows 0 and 1, so row 2 is the first one missing.
    EXPECT_EQ(get(58, {Variant(int32_t(2))}, v), DISP_E_BADINDEX);
}

TEST_F(Grid, PositionsAreSumsOfSizesBefore) {
    ASSERT_EQ(put(4, {Variant(int32_t(6))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(6))}), S_OK);
    ASSERT_EQ(put(57, {Variant(int32_t(0)), Variant(int32_t(0)), Variant(int32_t(1000))}), S_OK);
    ASSERT_EQ(put(57, {Variant(int32_t(2)), Variant(int32_t(0)), Variant(int32_t(2100))}), S_OK);
    // Running sums in twips: with widths of 1000, 960 and 2100, column 3 starts at 4060. No pixel
    // rounding enters, unlike in the drawn grid.
    int32_t top = 0, left = 0;
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(getInt(87, {Variant(i)}), top) << "row " << i;
        EXPECT_EQ(getInt(88, {Variant(i)}), left) << "column " << i;
        top += getInt(58, {Variant(i)});
        left += getInt(57, {Variant(i), Variant(int32_t(0))});
    }
}

TEST_F(Grid, RedrawOffHoldsPaintingAndOnRepaintsOnce) {
    ASSERT_EQ(put(4, {Variant(int32_t(52))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(50))}), S_OK);
    ASSERT_EQ(put(25, {Variant::fromBool(false)}), S_OK);
    // Counted after redrawing went off, so paints caused by the set-up do not matter.
    const int before = ctl->repaintCount();
    // Rows run from 1 to 50 and columns from 1 to 49, which stays inside 52 by 50 and off the
    // fixed row and column.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(put(65, {Variant(int32_t(i % 50 + 1)), Variant(int32_t(i % 49 + 1)), Variant(u"v")}), S_OK);
    EXPECT_EQ(ctl->repaintCount(), before) << "nothing is painted while redrawing is off";
    // The hold is an open batch in wxGrid; it has to be back at zero after switching on, or the
    // grid would stay frozen.
    EXPECT_TRUE(grid()->GetBatchCount() > 0);
    ASSERT_EQ(put(25, {Variant::fromBool(true)}), S_OK);
    // The 500 writes are made up for by a single repaint.
    EXPECT_EQ(ctl->repaintCount(), before + 1);
    EXPECT_EQ(grid()->GetBatchCount(), 0);
    ASSERT_EQ(ctl->invoke(DISPID_REFRESH, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(ctl->repaintCount(), before + 2) << "Refresh repaints";
}

TEST_F(Grid, Member47IsKept) {
    ASSERT_EQ(put(47, {Variant(int32_t(0))}), S_OK);
    EXPECT_EQ(getInt(47), 0);
    // 0 is also the starting value, so a second value is needed to show that the member is stored.
    ASSERT_EQ(put(47, {Variant(int32_t(3))}), S_OK);
    EXPECT_EQ(getInt(47), 3);
}

TEST_F(Grid, AClickMakesTheCellCurrentAndFiresItsEvents) {
    ASSERT_EQ(put(4, {Variant(int32_t(10))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(6))}), S_OK);
    // Setting the sizes may have written lines of its own; the exact comparison below needs an
    // empty log.
    log.clear();
    const wxPoint at = middleOf(3, 2);
    mouse(wxEVT_LEFT_DOWN, at);
    mouse(wxEVT_LEFT_UP, at);
    EXPECT_EQ(getInt(10), 3);
    EXPECT_EQ(getInt(11), 2);
    // The selection moves before the button event goes out. The numbers are button 1, no shift
    // keys, then the point. Grid and cell window both start at the host's corner, as the labels
    // have no size, so the point is the same in each.
    const std::vector<std::string> want{"RowColChange", "SelChange",
                                        "MouseDown 1 0 " + std::to_string(at.x) + " " + std::to_string(at.y),
                                        "MouseUp 1 0 " + std::to_string(at.x) + " " + std::to_string(at.y)};
    EXPECT_EQ(log, want);
    EXPECT_EQ(grid()->GetGridCursorRow(), 3);
    EXPECT_EQ(grid()->GetGridCursorCol(), 2);
}

TEST_F(Grid, ADragExtendsTheSelection) {
    ASSERT_EQ(put(4, {Variant(int32_t(10))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(6))}), S_OK);
    // The press sets the current cell (3, 1); the motions move just the far end, ending at (5, 2).
    mouse(wxEVT_LEFT_DOWN, middleOf(3, 1));
    mouse(wxEVT_MOTION, middleOf(4, 2));
    mouse(wxEVT_MOTION, middleOf(5, 2));
    mouse(wxEVT_LEFT_UP, middleOf(5, 2));
    EXPECT_EQ(getInt(10), 3);
    EXPECT_EQ(getInt(11), 1);
    EXPECT_EQ(getInt(12), 5);
    EXPECT_EQ(getInt(13), 2);
    // The block spans rows 3 to 5 and columns 1 to 2, so (4, 1) is inside although the pointer
    // never touched it.
    EXPECT_TRUE(grid()->IsInSelection(5, 2));
    EXPECT_TRUE(grid()->IsInSelection(4, 1));
}

TEST_F(Grid, MembersMoveTheCursorAndFireTheSameEvents) {
    ASSERT_EQ(put(4, {Variant(int32_t(10))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(6))}), S_OK);
    log.clear();
    // Moving the current row takes the far end along and so fires both events; member 12 moves
    // just the far end and fires SelChange alone.
    ASSERT_EQ(put(10, {Variant(int32_t(4))}), S_OK);
    ASSERT_EQ(put(12, {Variant(int32_t(6))}), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"RowColChange", "SelChange", "SelChange"}));
    // A refused row leaves the current cell and the far end where they were.
    EXPECT_EQ(put(10, {Variant(int32_t(10))}), DISP_E_BADINDEX);
    EXPECT_EQ(getInt(10), 4);
    EXPECT_EQ(getInt(12), 6);
}

TEST_F(Grid, ADoubleClickFiresDblClick) {
    const wxPoint at = middleOf(1, 1);
    mouse(wxEVT_LEFT_DOWN, at);
    mouse(wxEVT_LEFT_UP, at);
    // Drops the lines of the first click, so the double click's own event has to be the first one
    // logged.
    log.clear();
    mouse(wxEVT_LEFT_DCLICK, at);
    // The button-up releases the capture that the double click took.
    mouse(wxEVT_LEFT_UP, at);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "DblClick");
}

TEST_F(Grid, TheHostSeesWheelRightButtonEnterAndEscapeFirst) {
    // 200 rows are far more than the window shows, which leaves the wheel room to scroll.
    ASSERT_EQ(put(4, {Variant(int32_t(200))}), S_OK);
    RecordingHost host(log);
    // A pushed handler stands ahead of the window's own, so it sees the events the view forwards
    // before the control does.
    ctl->GetSafeHwnd()->PushEventHandler(&host);
    log.clear();
    const wxPoint at = middleOf(1, 1);
    mouse(wxEVT_RIGHT_DOWN, at, false);
    mouse(wxEVT_RIGHT_UP, at, false);
    EXPECT_LT(indexOf("host right down"), indexOf("MouseDown 2"))
        << "the host first, then the grid's own handling";
    EXPECT_LT(indexOf("host right up"), indexOf("MouseUp 2"));
    // The comparison above would also hold if "MouseUp 2" were missing, so its presence is checked
    // here.
    EXPECT_LT(indexOf("MouseUp 2"), log.size());
    int before = 0, after = 0, x = 0;
    // The vertical start of the view is compared around the wheel event; x is needed by the call
    // alone.
    grid()->GetViewStart(&x, &before);
    mouse(wxEVT_MOUSEWHEEL, at, false);
    grid()->GetViewStart(&x, &after);
    EXPECT_LT(indexOf("host wheel"), log.size());
    EXPECT_GT(after, before) << "then the grid scrolls";
    key(WXK_RETURN);
    key(WXK_ESCAPE);
    EXPECT_LT(indexOf("host key " + std::to_string(WXK_RETURN)), log.size());
    EXPECT_LT(indexOf("host key " + std::to_string(WXK_ESCAPE)), log.size());
    EXPECT_EQ(getInt(10), 1) << "Enter does not move the current cell";
    // The host lives on the stack, so it has to leave the window's handler chain before it goes
    // out of scope.
    ctl->GetSafeHwnd()->RemoveEventHandler(&host);
}

TEST_F(Grid, ArrowsMoveTheCurrentCellInsideTheGrid) {
    ASSERT_EQ(put(4, {Variant(int32_t(4))}), S_OK);
    ASSERT_EQ(put(5, {Variant(int32_t(0)), Variant(int32_t(4))}), S_OK);
    // The current cell starts at (1, 1), so one step down and one right give (2, 2).
    key(WXK_DOWN);
    key(WXK_RIGHT);
    EXPECT_EQ(getInt(10), 2);
    EXPECT_EQ(getInt(11), 2);
    // Five steps up from row 2 reach row 1 and are then clamped there, one past the header being
    // refused each time.
    for (int i = 0; i < 5; ++i)
        key(WXK_UP);
    EXPECT_EQ(getInt(10), 1) << "the fixed row is never current by the keys";
}

TEST_F(Grid, UnknownMembersAndKindsAreRefused) {
    Variant v;
    EXPECT_EQ(get(99, {}, v), DISP_E_MEMBERNOTFOUND);
    // 87 can be read, as the positions test does, but writing it answers as if there were no such
    // member.
    EXPECT_EQ(put(87, {Variant(int32_t(0)), Variant(int32_t(5))}), DISP_E_MEMBERNOTFOUND)
        << "87 is read only";
    EXPECT_EQ(put(4, {Variant(u"many")}), DISP_E_TYPEMISMATCH);
    // Looking up a name gives the same number the other tests use to write and read cell texts.
    DispId id = 0;
    EXPECT_EQ(ctl->getIdOfName("TextMatrix", &id), S_OK);
    EXPECT_EQ(id, 65);
}

} // namespace
