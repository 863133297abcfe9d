// Window messages inside the process (sent with the handler's result, posted
// through the loop, dropped for a window that is gone) and the modeless child
// form of a dialog: its items in a panel of the parent, hosted-control items
// left to the page, size, timers, the horizontal scroll bar, Enter and Escape,
// and the window's end.
#include "varnik/ui/commctrl.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using varnik::ui::EVT_WINDOW_MESSAGE;
using varnik::ui::waitFor;
using varnik::ui::WindowMessageEvent;

// Gives each test a shown top-level frame to hang windows on. Panels made with new under it belong
// to the frame and are not deleted by the tests.
class Gui : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "dialogs", wxPoint(0, 0), wxSize(640, 480));
        frame->Show();
        // Lets the events from showing the frame run before the test body starts.
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        // frame is still null if SetUp stopped at its assertion, since TearDown runs even then.
        // Destroying a top-level window is deferred, so the loop is pumped once more to let it go.
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
};

TEST_F(Gui, ASentMessageAnswersTheHandlersResultAndAPostedOneComesThroughTheLoop) {
    auto* target = new wxPanel(frame);
    std::vector<std::string> seen;
    target->Bind(
        EVT_WINDOW_MESSAGE,
        [&](WindowMessageEvent& e) {
            seen.push_back(std::to_string(e.GetMessage()) + " " + std::to_string(e.GetWParam()) + " " +
                           std::to_string(e.GetLParam()));
            e.SetResult(static_cast<LRESULT>(e.GetWParam() * 2));
        },
        1028);
    // The handler doubles the WPARAM, so 21 comes back as 42; the negative LPARAM checks that the
    // sign survives.
    EXPECT_EQ(varnik::ui::sendWindowMessage(target, 1028, 21, -3), 42);
    EXPECT_EQ(seen, std::vector<std::string>{"1028 21 -3"}) << "handled before the call returns";
    // The message number serves as the event id, so the handler bound for 1028 does not see 1029
    // and the result keeps its default.
    EXPECT_EQ(varnik::ui::sendWindowMessage(target, 1029, 5, 0), 0) << "no handler: 0";
    EXPECT_EQ(varnik::ui::sendWindowMessage(nullptr, 1028, 1, 0), 0);

    seen.clear();
    varnik::ui::postWindowMessage(target, 1028, 7, 8);
    EXPECT_TRUE(seen.empty()) << "a posted message waits for the loop";
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"1028 7 8"});

    // From another thread, as workers post.
    seen.clear();
    // join() waits just for the posting. The handler itself runs on this thread, inside waitFor,
    // so seen needs no lock.
    std::thread([target] { varnik::ui::postWindowMessage(target, 1028, 9, 0); }).join();
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"1028 9 0"});
}

TEST_F(Gui, AHandlerPushedOntoTheWindowSeesSentAndPostedMessagesFirst) {
    auto* target = new wxPanel(frame);
    std::vector<std::string> order;
    target->Bind(
        EVT_WINDOW_MESSAGE, [&](WindowMessageEvent&) { order.push_back("window"); }, 1030);
    wxEvtHandler pushed;
    pushed.Bind(
        EVT_WINDOW_MESSAGE,
        [&](WindowMessageEvent& e) {
            order.push_back("pushed");
            // Without Skip the message would stop here and the window's own handler would not run.
            e.Skip();
        },
        1030);
    target->PushEventHandler(&pushed);
    varnik::ui::sendWindowMessage(target, 1030, 0, 0);
    varnik::ui::postWindowMessage(target, 1030, 0, 0);
    // Two messages with two handlers each make four entries; the posted pair arrives while this
    // waits.
    ASSERT_TRUE(waitFor([&] { return order.size() == 4; }));
    // pushed is a local, so it has to leave the window's chain before it goes out of scope.
    target->RemoveEventHandler(&pushed);
    EXPECT_EQ(order, (std::vector<std::string>{"pushed", "window", "pushed", "window"}));
}

TEST_F(Gui, AMessagePostedToAWindowDestroyedBeforeTheLoopIsDropped) {
    auto* target = new wxPanel(frame);
    bool reached = false;
    target->Bind(
        EVT_WINDOW_MESSAGE, [&](WindowMessageEvent&) { reached = true; }, 1030);
    varnik::ui::postWindowMessage(target, 1030, 0, 0);
    // A panel, unlike a top-level window, is deleted at once, so the message is still in its queue
    // when the queue goes.
    target->Destroy();
    // A later message to a live window shows the loop has run past the first.
    auto* other = new wxPanel(frame);
    bool later = false;
    other->Bind(
        EVT_WINDOW_MESSAGE, [&](WindowMessageEvent&) { later = true; }, 1030);
    varnik::ui::postWindowMessage(other, 1030, 0, 0);
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_FALSE(reached);
}

// One item of each kind the tests need: a label, an edit field, a hosted control named by a class
// id, and a button. Positions and sizes are in dialog units, which dialogToPixels converts.
DialogTemplate pageTemplate() {
    DialogTemplate t;
    t.id = 102;
    t.cx = 200;
    t.cy = 120;
    t.style = 0x40000000; // a child: no caption
    t.face = u"MS Shell Dlg";
    t.items = {
        {1001, "STATIC", u"Подпись", 4, 4, 60, 8, 0},
        {1002, "EDIT", u"текст", 4, 16, 60, 12, 0},
        {1007, "{4B8E1D20-7C3A-4F95-B2E6-91A0C5D37002}", u"", 70, 4, 120, 100, 0},
        {1019, "BUTTON", u"Кнопка", 4, 40, 50, 14, 0},
    };
    return t;
}

// A page: records what its handlers are told.
class Page : public CDialog {
public:
    Page() : CDialog(kTemplate, nullptr) {}
    // One line for each handler call, in order. Tests compare these strings exactly, so the
    // formats below are part of the checks.
    std::vector<std::string> log;
    bool initSawItems = false;
    void OnSize(UINT type, int cx, int cy) override {
        log.push_back("size " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnTimer(UINT id) override { log.push_back("timer " + std::to_string(id)); }
    void OnHScroll(UINT code, UINT pos) override {
        log.push_back("hscroll " + std::to_string(code) + " " + std::to_string(pos));
    }
    void OnDestroyWindow() override { log.push_back("destroy"); }
    // Replaces the default action, so the form stays as it is and the call can be counted.
    void OnOK() override { log.push_back("ok"); }
    void OnCancel() override { log.push_back("cancel"); }
    bool has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    // rfind with position 0 can match only at the start of the line, which makes it a starts-with
    // test.
    bool hasPrefix(const std::string& p) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(p, 0) == 0; });
    }

protected:
    bool OnInitDialog() override {
        // Item 1007 is left out on purpose: no window is made for a hosted control.
        initSawItems = item(1001) && item(1002) && item(1019);
        return true;
    }

private:
    // Static because the CDialog base is constructed before any ordinary member of Page would
    // exist.
    static inline const DialogTemplate kTemplate = pageTemplate();
};

TEST_F(Gui, AChildFormBuildsItsItemsInAPanelOfTheParentAndLeavesHostedControlsToThePage) {
    Page page;
    ASSERT_TRUE(page.Create(frame));
    EXPECT_FALSE(page.Create(frame)) << "the window exists already";
    ASSERT_NE(page.window(), nullptr);
    EXPECT_EQ(page.window()->GetParent(), frame);
    EXPECT_EQ(page.wxdialog(), nullptr) << "no dialog window of its own";
    EXPECT_TRUE(page.initSawItems) << "OnInitDialog runs after the items exist";
    EXPECT_EQ(page.item(1001)->GetParent(), page.window());
    EXPECT_EQ(page.GetDlgItemText(1002), u"текст");
    EXPECT_EQ(page.item(1007), nullptr) << "a class id in the class field: the page's own control";
    // The place is known although there is no window, so the page can put its own control there.
    // An id that is not in the template gives an empty rectangle.
    const CRect hosted = page.ItemRect(1007);
    EXPECT_EQ(hosted, varnik::ui::dialogToPixels(pageTemplate(), 70, 4, 120, 100));
    EXPECT_FALSE(hosted.IsRectEmpty());
    EXPECT_TRUE(page.ItemRect(4242).IsRectEmpty());
    for (wxWindow* w : page.window()->GetChildren())
        EXPECT_NE(w->GetRect(), wxRect(hosted.left, hosted.top, hosted.Width(), hosted.Height()))
            << "nothing was made at the hosted control's place";
    Page noParent;
    EXPECT_FALSE(noParent.Create(nullptr));
}

TEST_F(Gui, AChildFormMovesShowsAndReportsItsSize) {
    Page page;
    ASSERT_TRUE(page.Create(frame));
    // Right and bottom are exclusive: 310 - 10 and 220 - 20 give the 300 by 200 expected below.
    page.MoveWindow(CRect(10, 20, 310, 220));
    varnik::ui::pumpWx();
    EXPECT_EQ(page.window()->GetRect(), wxRect(10, 20, 300, 200));
    CRect client;
    page.GetClientRect(&client);
    EXPECT_EQ(client.left, 0);
    EXPECT_GT(client.Width(), 0);
    // The expected line is built from the client area, not from 300 by 200, because borders or a
    // scroll bar may take part of the window.
    EXPECT_TRUE(page.has("size 0 " + std::to_string(client.Width()) + "x" + std::to_string(client.Height())));
    page.ShowWindow(false);
    EXPECT_FALSE(page.window()->IsShown());
    page.ShowWindow(true);
    EXPECT_TRUE(page.window()->IsShown());
}

TEST_F(Gui, AChildFormsTimersTickUntilKilled) {
    Page page;
    EXPECT_EQ(page.SetTimer(1, 10), 0u) << "no window yet";
    ASSERT_TRUE(page.Create(frame));
    EXPECT_EQ(page.SetTimer(1, 10), 1u);
    ASSERT_TRUE(waitFor([&] { return page.has("timer 1"); }));
    EXPECT_TRUE(page.KillTimer(1));
    EXPECT_FALSE(page.KillTimer(1));
    // Drops the ticks logged before the kill, so that a later "timer 1" could come only from a
    // timer still running.
    page.log.clear();
    // Nothing more arrives: a second timer's ticks show the loop ran meanwhile.
    page.SetTimer(2, 10);
    ASSERT_TRUE(waitFor([&] { return page.has("timer 2"); }));
    EXPECT_FALSE(page.has("timer 1"));
}

TEST_F(Gui, AChildFormsScrollBarKeepsWindowsPositionsAndReportsTheUsersActions) {
    Page page;
    ASSERT_TRUE(page.Create(frame));
    page.SetHorizontalScrollBar(0, 10000, 100, 500);
    EXPECT_EQ(page.GetHorizontalScrollPos(), 500);
    EXPECT_EQ(page.window()->GetScrollPos(wxHORIZONTAL), 500);
    // Both ends count: 10000 - 0 + 1 positions.
    EXPECT_EQ(page.window()->GetScrollRange(wxHORIZONTAL), 10001);
    EXPECT_EQ(page.window()->GetScrollThumb(wxHORIZONTAL), 100);
    page.SetHorizontalScrollBar(0, 10000, 100, 20000);
    // 20000 is cut to the last position at which a full page still fits: 10000 - 100 + 1 = 9901.
    EXPECT_EQ(page.GetHorizontalScrollPos(), 9901) << "max - page + 1";
    page.SetHorizontalScrollBar(100, 200, 0, 50);
    EXPECT_EQ(page.GetHorizontalScrollPos(), 100) << "below the range: its start";

    // Position 40 differs from every position sent below, so a bar that moved by itself would
    // show.
    page.SetHorizontalScrollBar(0, 1000, 10, 40);
    struct Case {
        wxEventType type;
        int position;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {wxEVT_SCROLLWIN_LINEDOWN, 0, {"hscroll 1 0", "hscroll 8 0"}},
        {wxEVT_SCROLLWIN_LINEUP, 0, {"hscroll 0 0", "hscroll 8 0"}},
        {wxEVT_SCROLLWIN_PAGEDOWN, 0, {"hscroll 3 0", "hscroll 8 0"}},
        {wxEVT_SCROLLWIN_PAGEUP, 0, {"hscroll 2 0", "hscroll 8 0"}},
        {wxEVT_SCROLLWIN_THUMBTRACK, 300, {"hscroll 5 300"}},
        {wxEVT_SCROLLWIN_THUMBRELEASE, 320, {"hscroll 4 320", "hscroll 8 0"}},
        {wxEVT_SCROLLWIN_TOP, 0, {"hscroll 6 0", "hscroll 8 0"}},
        {wxEVT_SCROLLWIN_BOTTOM, 0, {"hscroll 7 0", "hscroll 8 0"}},
    };
    // A finished action is followed by a second call with code 8. THUMBTRACK has none, because the
    // drag is still going on; the release brings it. Just the two thumb cases carry a position,
    // 300 and 320.
    for (const Case& c : cases) {
        page.log.clear();
        wxScrollWinEvent e(c.type, c.position, wxHORIZONTAL);
        e.SetEventObject(page.window());
        page.window()->GetEventHandler()->ProcessEvent(e);
        EXPECT_EQ(page.log, c.expected) << c.type;
        EXPECT_EQ(page.GetHorizontalScrollPos(), 40) << "the handler, not the bar, moves the position";
    }
    page.log.clear();
    wxScrollWinEvent vertical(wxEVT_SCROLLWIN_LINEDOWN, 0, wxVERTICAL);
    page.window()->GetEventHandler()->ProcessEvent(vertical);
    EXPECT_TRUE(page.log.empty()) << "only the horizontal bar is the page's";
}

// A page that keeps the default OK and Cancel.
class Plain : public CDialog {
public:
    Plain() : CDialog(kTemplate, nullptr) {}

private:
    static inline const DialogTemplate kTemplate = pageTemplate();
};

TEST_F(Gui, EnterAndEscapeInAChildFormAreOkAndCancelAndEndDialogOnlyHidesIt) {
    Page page;
    ASSERT_TRUE(page.Create(frame));
    // The casts give the braced list a single element type, which the loop needs to deduce it. 'A'
    // is there as a key that must leave the log untouched.
    for (int key : {int(WXK_RETURN), int(WXK_ESCAPE), int('A')}) {
        wxKeyEvent e(wxEVT_CHAR_HOOK);
        e.m_keyCode = key;
        e.SetEventObject(page.item(1002));
        // Sent to the edit field, not to the form: the key has to travel up from the focused item
        // to reach the form's handling.
        page.item(1002)->GetEventHandler()->ProcessEvent(e);
    }
    EXPECT_EQ(page.log, (std::vector<std::string>{"ok", "cancel"}));

    Plain plain;
    ASSERT_TRUE(plain.Create(frame));
    // Called directly, without OnOK, to see what it does to a form that is not modal: the window
    // is hidden but still exists.
    plain.EndDialog(IDOK);
    EXPECT_FALSE(plain.window()->IsShown()) << "a modeless form has no result to end with";
    EXPECT_NE(plain.window(), nullptr);
}

TEST_F(Gui, AChildFormsEndIsReportedOnceWhetherThePageOrItsParentDestroysIt) {
    Page page;
    ASSERT_TRUE(page.Create(frame));
    // A timer is left running so that the window ends with one active.
    page.SetTimer(3, 10);
    page.DestroyWindow();
    EXPECT_EQ(page.window(), nullptr);
    EXPECT_EQ(page.item(1001), nullptr);
    EXPECT_EQ(std::count(page.log.begin(), page.log.end(), "destroy"), 1);
    // A second call finds no window and must not report the end again.
    page.DestroyWindow();
    EXPECT_EQ(std::count(page.log.begin(), page.log.end(), "destroy"), 1);

    Page inside;
    auto* holder = new wxPanel(frame);
    ASSERT_TRUE(inside.Create(holder));
    inside.SetTimer(4, 10);
    // Deletes the holder and its children at once, so the form learns of its end from the window's
    // side, without a DestroyWindow call of its own.
    holder->Destroy();
    EXPECT_EQ(inside.window(), nullptr) << "the parent took the panel with it";
    EXPECT_TRUE(inside.has("destroy"));
    // Clears the log so that the check after pumping sees just what arrives once the window is
    // gone.
    inside.log.clear();
    varnik::ui::pumpWx();
    EXPECT_FALSE(inside.hasPrefix("timer")) << "its timers went with it";
    // And the page can be made again in a new parent.
    ASSERT_TRUE(inside.Create(frame));
}

} // namespace
