// The list, entry and navigation controls under Xvfb: what each keeps and
// what it tells its handler.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include "varnik/ui/commctrl.h"
#include "varnik/ui/test_app.h"

namespace {

// Gives each test its own visible frame to parent controls on and an empty `seen`. Controls are
// locals of the test body, so they are destroyed before TearDown takes the frame away.
class CommCtrl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        frame = new wxFrame(nullptr, wxID_ANY, "commctrl", wxDefaultPosition, wxSize(600, 400));
        frame->Show();
    }
    void TearDown() override {
        // Destroying a top-level window merely schedules its deletion. Pumping the event loop
        // afterwards lets it happen before the next test builds another frame.
        frame->Destroy();
        varnik::ui::pumpWx();
    }
    wxFrame* frame = nullptr;
    std::vector<std::pair<UINT, int>> seen;
    // Appends one (code, value) pair per notification, so a test can check how many were sent, in
    // what order and with what value. The lambda captures the fixture, which therefore has to
    // outlive the control holding it.
    varnik::ui::NotifyHandler record() {
        return [this](UINT code, int v) { seen.emplace_back(code, v); };
    }
};

TEST_F(CommCtrl, TabsKeepTextsDataAndTheSelection) {
    CTabCtrl tab;
    ASSERT_TRUE(tab.Create(frame, CRect(0, 0, 400, 300), 1000));
    tab.OnNotify(record());
    // InsertItem returns the index it used. The first tab inserted becomes the current one without
    // a notification, which the empty `seen` below covers too.
    EXPECT_EQ(tab.InsertItem(0, u"График", 11), 0);
    EXPECT_EQ(tab.InsertItem(1, u"Таблица", 22), 1);
    EXPECT_EQ(tab.InsertItem(2, u"Статистика", 33), 2);
    EXPECT_EQ(tab.GetCurSel(), 0);
    EXPECT_EQ(tab.GetItemData(1), 22);
    EXPECT_EQ(tab.GetItemText(2), u"Статистика");
    // SetCurSel returns the previous selection, 0 here. An index out of range gives -1 and leaves
    // the selection where it was, on tab 2.
    EXPECT_EQ(tab.SetCurSel(2), 0);
    EXPECT_TRUE(seen.empty()) << "a program's own change sends nothing";
    EXPECT_EQ(tab.SetCurSel(5), -1);
    EXPECT_EQ(tab.GetCurSel(), 2);
    // Stands in for the user's click. Unlike SetCurSel it notifies, and the value sent is the
    // newly selected index.
    tab.ClickTab(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(TCN_SELCHANGE, 1));
    CRect r(0, 0, 400, 300);
    // With false the window rectangle is turned into the area left for the page, so its top moves
    // down past the row of tabs.
    tab.AdjustRect(false, &r);
    EXPECT_GT(r.top, 0);
    tab.DeleteAllItems();
    EXPECT_EQ(tab.GetItemCount(), 0);
    EXPECT_EQ(tab.GetCurSel(), -1);
}

TEST_F(CommCtrl, ScrollBarPositionsStayWithinTheLimit) {
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(frame, CRect(0, 0, 20, 200), 1004, SBS_VERT));
    bar.OnNotify(record());
    bar.SetScrollRange(0, 100);
    bar.SetPage(5);
    // The limit is max - page + 1 = 100 - 5 + 1 = 96. At that position the page covers 96 to 100,
    // so the end of the range is in view.
    EXPECT_EQ(bar.GetScrollLimit(), 96);
    struct Case {
        int set;
        int kept;
    };
    // Positions outside 0 to 96 are pulled to the nearer end rather than refused. The comma
    // expression sets first, then reads back what was kept.
    for (const Case c : {Case{50, 50}, Case{-3, 0}, Case{96, 96}, Case{200, 96}})
        EXPECT_EQ((bar.SetScrollPos(c.set), bar.GetScrollPos()), c.kept) << c.set;
    bar.SetScrollPos(10);
    struct Action {
        UINT code;
        int thumb;
        int to;
    };
    // Targets are worked out from position 10: a line moves by 1 (11 or 9), a page by the page
    // size 5 (15 or 5). Thumb actions carry their own position, and 500 is cut to the limit 96.
    for (const Action a : {Action{SB_LINEDOWN, 0, 11}, Action{SB_LINEUP, 0, 9}, Action{SB_PAGEDOWN, 0, 15},
                           Action{SB_PAGEUP, 0, 5}, Action{SB_THUMBTRACK, 70, 70}, Action{SB_BOTTOM, 0, 96},
                           Action{SB_TOP, 0, 0}, Action{SB_THUMBPOSITION, 500, 96}}) {
        // The recording handler never moves the bar, so the position is still 10 for the next
        // action and the cases do not depend on their order.
        seen.clear();
        bar.Scroll(a.code, a.thumb);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, a.code);
        EXPECT_EQ(seen[0].second, a.to) << a.code;
        EXPECT_EQ(bar.GetScrollPos(), 10) << "the handler sets the position";
    }
    // The page of 5 is now larger than the range: 3 - 5 + 1 = -1. The position must stop at the
    // minimum 0 instead of following the limit below it.
    bar.SetScrollRange(0, 3);
    EXPECT_EQ(bar.GetScrollPos(), 0) << "a smaller range pulls the position in";
}

TEST_F(CommCtrl, EditFieldsLimitReplaceAndReadLines) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(frame, CRect(0, 0, 100, 20), 1038));
    edit.OnNotify(record());
    // The limit also applies to text set by the program: seven characters go in and the first five
    // stay.
    edit.LimitText(5);
    edit.SetWindowText(u"1234567");
    EXPECT_EQ(edit.GetWindowText(), u"12345");
    // 0 to -1 selects the whole text, so ReplaceSel swaps all of it instead of inserting at the
    // caret.
    edit.SetSel(0, -1);
    edit.ReplaceSel(u"60");
    EXPECT_EQ(edit.GetWindowText(), u"60");
    CRichEditCtrl rich;
    ASSERT_TRUE(rich.Create(frame, CRect(0, 30, 200, 60), 1020));
    rich.SetWindowText(u"<Y1>*2\nвторая");
    EXPECT_EQ(rich.GetLineCount(), 2);
    std::u16string line;
    // GetLine returns the number of characters delivered, without the line break. The third
    // argument caps it: 6 are available, a cap of 3 gives "<Y1". A line past the end gives 0.
    EXPECT_EQ(rich.GetLine(0, line, 200), 6);
    EXPECT_EQ(line, u"<Y1>*2");
    EXPECT_EQ(rich.GetLine(0, line, 3), 3);
    EXPECT_EQ(line, u"<Y1");
    EXPECT_EQ(rich.GetLine(5, line, 200), 0);
}

TEST_F(CommCtrl, ComboBoxesSortFindAndSelect) {
    CComboBox list;
    ASSERT_TRUE(list.Create(frame, CRect(0, 0, 150, 100), 1036, CBS_DROPDOWNLIST | CBS_SORT));
    list.OnNotify(record());
    // The expected order ignores case. By plain code units the capital М would put "Минимум" ahead
    // of "максимум", and the checks on items 1 and 2 would fail.
    for (const char16_t* t : {u"Среднее", u"максимум", u"Минимум", u"Arith"})
        list.AddString(t);
    EXPECT_EQ(list.GetLBText(0), u"Arith");
    EXPECT_EQ(list.GetLBText(1), u"максимум");
    EXPECT_EQ(list.GetLBText(2), u"Минимум");
    EXPECT_EQ(list.FindStringExact(-1, u"МАКСИМУМ"), 1);
    EXPECT_EQ(list.FindStringExact(-1, u"none"), CB_ERR);
    // A bad index is reported with CB_ERR, and the box stays without a selection.
    EXPECT_EQ(list.SetCurSel(9), CB_ERR);
    EXPECT_EQ(list.GetCurSel(), -1);
    list.SetItemData(2, 42);
    // Acts as the user's pick: it selects, shows the text and notifies. It accounts for the single
    // entry in `seen`, so the calls before it sent nothing.
    list.Choose(2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.GetItemData(2), 42);
    EXPECT_EQ(list.GetWindowText(), u"Минимум");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(CBN_SELCHANGE, 2));
    // Removing item 0 moves "Минимум" from index 2 to 1. The index has to drop with it or it would
    // point past the end.
    list.DeleteString(0);
    EXPECT_EQ(list.GetCurSel(), 1) << "the selection follows its item";

    CComboBox edit;
    ASSERT_TRUE(edit.Create(frame, CRect(0, 30, 150, 100), 1024, CBS_DROPDOWN));
    edit.AddString(u"b");
    edit.AddString(u"a");
    EXPECT_EQ(edit.GetLBText(0), u"b") << "unsorted keeps the order";
    // A CBS_DROPDOWN box has an editable field, so its text need not match an item. Selecting an
    // item later overwrites what was typed.
    edit.SetWindowText(u"127.0.0.1");
    EXPECT_EQ(edit.GetWindowText(), u"127.0.0.1");
    edit.SetCurSel(1);
    EXPECT_EQ(edit.GetWindowText(), u"a");
}

TEST_F(CommCtrl, DatePickersKeepTheDayTimePickersTheTime) {
    CDateTimeCtrl date, time;
    ASSERT_TRUE(date.Create(frame, CRect(0, 0, 150, 25), 1011));
    ASSERT_TRUE(time.Create(frame, CRect(0, 30, 100, 25), 1026, DTS_TIMEFORMAT));
    EXPECT_FALSE(date.IsTimePicker());
    EXPECT_TRUE(time.IsTimePicker());
    // Whole days count from 1899-12-30 and the fraction is the time of day: 0.75 * 24 = 18 hours.
    // The date picker must give the fraction back too.
    const double when = 45000.75; // 2023-03-15 18:00
    EXPECT_TRUE(date.SetTime(when));
    double got = 0;
    EXPECT_EQ(date.GetTime(got), GDT_VALID);
    EXPECT_DOUBLE_EQ(got, when);
    date.SetNone();
    EXPECT_EQ(date.GetTime(got), GDT_NONE);
    // Neither value names a moment: NaN is no number, and 1e9 days lies far beyond the year 9999,
    // where OLE dates end.
    EXPECT_FALSE(time.SetTime(std::nan("")));
    EXPECT_FALSE(time.SetTime(1e9));
}

TEST_F(CommCtrl, UpDownStepsWithinItsRangeAndShowsInItsBuddy) {
    CEdit buddy;
    ASSERT_TRUE(buddy.Create(frame, CRect(0, 0, 60, 20), 1038));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(frame, CRect(60, 0, 14, 20), 1030));
    spin.OnNotify(record());
    spin.SetBuddy(&buddy);
    spin.SetRange32(0, 3);
    spin.SetPos32(2);
    // The first step goes from 2 to 3, the second is held at the upper end. Both are announced,
    // and the value sent is the step, 1, not the new position.
    spin.Step(1);
    spin.Step(1);
    EXPECT_EQ(spin.GetPos32(), 3);
    EXPECT_EQ(buddy.GetWindowText(), u"3");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(UDN_DELTAPOS, 1));
    spin.SetRange32(10, 0); // runs downwards: the up arrow lowers the value
    spin.SetPos32(5);
    spin.Step(1);
    EXPECT_EQ(spin.GetPos32(), 4);
}

TEST_F(CommCtrl, TooltipsShowOnlyWhileActive) {
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(frame));
    auto* field = new wxTextCtrl(frame, wxID_ANY);
    // Adding a tool while the tips are inactive keeps its text but leaves the window's own tooltip
    // empty. Activate(true) then puts it there.
    EXPECT_TRUE(tips.AddTool(field, u"Время начала данных"));
    EXPECT_FALSE(tips.AddTool(nullptr, u"x"));
    EXPECT_EQ(field->GetToolTipText(), "");
    tips.Activate(true);
    EXPECT_EQ(field->GetToolTipText().utf8_string(), "Время начала данных");
    // A window already known gets its text replaced, not a second entry. As the tips are active,
    // the new text shows at once.
    tips.AddTool(field, u"другой");
    EXPECT_EQ(tips.GetToolCount(), 1);
    EXPECT_EQ(field->GetToolTipText().utf8_string(), "другой");
    tips.Activate(false);
    EXPECT_EQ(field->GetToolTipText(), "");
}

} // namespace
