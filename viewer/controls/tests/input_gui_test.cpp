// What the grid wrapper and the notifying edits tell the page they sit in:
// the grid's wheel (sent, 1028 away and 1029 towards) and right-button
// release (posted, 1030) over the real grid component, Enter and Escape kept
// from the page's OK and Cancel; the edits' key, focus and button messages.
// The page is a child dialog, as the viewer's pages are.
#include "GridPointer.h"
#include "HostedControls.h"
#include "NotifyingEdits.h"

#include "varnik/ui/dialog.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "wx_assertions.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

using lorvane::testing::findGrid;
using varnik::ui::waitFor;

DialogTemplate pageTemplate() {
    DialogTemplate t;
    t.id = 103;
    t.cx = 400;
    t.cy = 250;
    t.style = 0x40000000;
    t.face = u"MS Shell Dlg";
    // Field 1002 is the plain edit of the page. The tests use it to show what Enter and Escape do
    // when nothing holds them back, and later hand it to a CMyEdit.
    t.items = {{1002, "EDIT", u"", 4, 4, 80, 12, 0}};
    return t;
}

// The page: notes the window messages it gets and its OK and Cancel.
class Page : public CDialog {
public:
    Page() : CDialog(kTemplate, nullptr) {}
    std::vector<std::string> log;
    // Neither override calls the base class, so the dialog stays open and a test can go on after
    // an OK or a Cancel.
    void OnOK() override { log.push_back("OK"); }
    void OnCancel() override { log.push_back("Cancel"); }

protected:
    bool OnInitDialog() override {
        // Each message is bound by its own number and logged as decimal text, in the same list as
        // OK and Cancel, so one comparison covers both what arrived and in what order. A message
        // that is not in this list would go unnoticed.
        for (UINT m : {WM_GRID_WHEEL_AWAY, WM_GRID_WHEEL_TOWARDS, WM_GRID_RBUTTON_UP, WM_RICHEDIT_KILLFOCUS,
                       WM_EDIT_ENTER, WM_RICHEDIT_KEYUP, WM_RICHEDIT_ENTER, WM_RICHEDIT_RBUTTON_DOWN})
            window()->Bind(
                varnik::ui::EVT_WINDOW_MESSAGE,
                [this](varnik::ui::WindowMessageEvent& e) { log.push_back(std::to_string(e.GetMessage())); },
                m);
        return true;
    }

private:
    // Static, because the CDialog base takes the template before any ordinary member of Page would
    // have been constructed.
    static inline const DialogTemplate kTemplate = pageTemplate();
};

// Sets up a frame with the page inside it. The assertion catcher goes in before the first window
// is made and is asked last of all, so that trouble while the windows are being taken down counts
// too.
class Input : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    Page page;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        lorvane::testing::catchWxAssertions();
        frame = new wxFrame(nullptr, wxID_ANY, "page", wxPoint(0, 0), wxSize(900, 700));
        frame->Show();
        ASSERT_TRUE(page.Create(frame));
        page.MoveWindow(CRect(0, 0, 880, 660));
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        page.DestroyWindow();
        // TearDown runs even when SetUp stopped at an assertion, and then there may be no frame
        // yet.
        if (frame) frame->Destroy();
        // A frame's Destroy only marks it for deletion; running the loop here really removes it
        // before the next test starts.
        varnik::ui::pumpWx();
        lorvane::testing::expectNoWxAssertions();
    }
};

// A key press as GTK starts it: the hook event, from the focused window up.
// True when the key goes on to that window as a key-down.
bool pressHook(wxWindow* at, int key) {
    // Only the hook event is sent, never the key-down that would follow. A key nobody handles
    // gives true, and so does one that is handled but allowed on, as the grid does with Enter. A
    // key that the page takes for OK gives false.
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = key;
    e.SetEventObject(at);
    const bool handled = at->GetEventHandler()->ProcessEvent(e);
    return !handled || e.IsNextEventAllowed();
}

class GridInput : public Input {
protected:
    CMshflexgrid1 grid;
    wxGrid* native = nullptr;
    std::vector<std::string> events;
    void SetUp() override {
        Input::SetUp();
        // Set before Create, so events raised while the grid is made and sized are noted as well.
        // Tests must therefore look for the entry they want and not compare the whole list. An
        // entry is the event's name followed by its arguments, for example "MouseUp 2" and then
        // the rest.
        grid.SetEventHandler([this](DispId, const std::string& name, std::span<Variant> args) {
            std::string s = name;
            for (auto& a : args)
                s += " " + a.toDisplay();
            events.push_back(s);
        });
        ASSERT_EQ(grid.Create(page.window(), CRect(100, 40, 700, 440), 1042), S_OK)
            << std::string(grid.LastError().begin(), grid.LastError().end());
        // 200 rows are far more than a control 400 pixels high can show, which gives the wheel
        // something to scroll.
        grid.SetRows(200);
        grid.SetCols(5);
        native = findGrid(grid.GetSafeHwnd());
        ASSERT_NE(native, nullptr);
        varnik::ui::pumpWx();
    }
    // A wxGrid draws its cells in an inner window and gets their mouse events there, so events are
    // sent to that window and not to the wxGrid itself.
    wxWindow* cells() const { return native->GetGridWindow(); }
    // ProcessEvent runs the handlers before it returns, so what the grid sends to the page is in
    // the log at once, while what it posts is not. With a delta of 120, a rotation of 120 or -120
    // is one notch.
    void mouse(wxEventType t, int rotation = 0) {
        wxMouseEvent e(t);
        e.SetPosition(wxPoint(30, 30));
        if (t == wxEVT_MOUSEWHEEL) {
            e.m_wheelRotation = rotation;
            e.m_wheelDelta = 120;
            e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        }
        e.SetEventObject(cells());
        cells()->GetEventHandler()->ProcessEvent(e);
    }
};

TEST_F(GridInput, TheWheelIsSentToThePageBeforeTheGridScrolls) {
    struct Case {
        int rotation;
        std::string message;
    };
    // The order matters: the grid starts at its top, where a notch away from the user could not
    // scroll. Two notches down make room for the one up.
    for (const Case& c : {Case{-120, "1029"}, Case{-120, "1029"}, Case{120, "1028"}}) {
        page.log.clear();
        const int before = native->GetScrollPos(wxVERTICAL);
        mouse(wxEVT_MOUSEWHEEL, c.rotation);
        EXPECT_EQ(page.log, std::vector<std::string>{c.message}) << "sent: there before the call returns";
        varnik::ui::pumpWx();
        const int after = native->GetScrollPos(wxVERTICAL);
        EXPECT_EQ(after<before, c.rotation> 0) << "the grid still scrolls: " << before << " -> " << after;
        // The comparison above would also hold for -120 if nothing moved, since false equals
        // false; this line rules that out.
        EXPECT_NE(after, before);
    }
}

TEST_F(GridInput, TheRightButtonsReleaseIsPostedAndTheGridStillHandlesIt) {
    mouse(wxEVT_RIGHT_DOWN);
    mouse(wxEVT_RIGHT_UP);
    EXPECT_TRUE(page.log.empty()) << "posted: not there before the loop runs";
    ASSERT_TRUE(waitFor([&] { return !page.log.empty(); }));
    EXPECT_EQ(page.log, std::vector<std::string>{"1030"}) << "the press sends nothing";
    // Only the beginning of the entry is compared, as further arguments follow the button number.
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const std::string& s) { return s.rfind("MouseUp 2", 0) == 0; }),
              events.end())
        << "the grid's own MouseUp of button 2";
}

TEST_F(GridInput, EnterAndEscapeStayWithTheGridAndNeverReachThePage) {
    for (int key : {WXK_RETURN, WXK_NUMPAD_ENTER, WXK_ESCAPE}) {
        EXPECT_TRUE(pressHook(cells(), key)) << key << ": goes on to the grid as a key-down";
    }
    EXPECT_TRUE(page.log.empty()) << "neither OK nor Cancel";
    // The same keys in the page's plain field are OK and Cancel: what the grid keeps them from.
    pressHook(page.item(1002), WXK_RETURN);
    pressHook(page.item(1002), WXK_ESCAPE);
    // This half shows that the page does react to these keys, so the empty log above is the grid's
    // doing and not that of a deaf page.
    EXPECT_EQ(page.log, (std::vector<std::string>{"OK", "Cancel"}));
}

TEST_F(GridInput, ARealEnterAndEscapeInTheGridStayThereAndOtherKeysGoOn) {
    std::vector<int> reachedFrame;
    // The frame stands above the page, so a key hook that the grid stops never gets here, and one
    // it lets pass does.
    frame->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
        reachedFrame.push_back(e.GetKeyCode());
        e.Skip();
    });
    ASSERT_TRUE(waitFor([&] { return cells()->IsShownOnScreen(); }));
    // A click on a cell gives the grid the focus, as the user gives it; the
    // pointer is moved there first until the grid sees it inside.
    wxUIActionSimulator sim;
    const wxPoint inside = cells()->ClientToScreen(wxPoint(120, 60));
    bool entered = false;
    cells()->Bind(wxEVT_MOTION, [&](wxMouseEvent& e) {
        entered = true;
        e.Skip();
    });
    ASSERT_TRUE(waitFor([&] {
        // Until the grid reports a motion, each poll puts the pointer one pixel right of the
        // target; once it has, the poll puts it on the target itself and the wait ends.
        sim.MouseMove(inside.x + (entered ? 0 : 1), inside.y);
        return entered;
    }));
    sim.MouseClick();
    ASSERT_TRUE(waitFor([&] { return grid.GetRow() > 1; })) << "the click made a cell current";
    ASSERT_TRUE(waitFor([&] {
        // FindFocus gives the innermost window, which may be the cell window inside the control,
        // so the search climbs the parents until it meets the hosting window.
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == grid.GetSafeHwnd()) return true;
        return false;
    })) << "the grid has the focus";
    sim.Char(WXK_RETURN);
    sim.Char(WXK_ESCAPE);
    // F2 is the marker. Keys arrive in the order they were typed, so once it reaches the frame the
    // two before it have been dealt with; without it an empty list could mean that they were still
    // waiting.
    sim.Char(WXK_F2);
    ASSERT_TRUE(waitFor([&] { return !reachedFrame.empty(); })) << "the last key went on up";
    EXPECT_EQ(reachedFrame, std::vector<int>{WXK_F2}) << "Enter and Escape stopped at the grid";
    EXPECT_TRUE(page.log.empty()) << "neither OK nor Cancel";
}

// The edits: each event as the field gets it, and what reaches the page.
struct EditCase {
    const char* name;
    // True makes a CMyRichEditCtrl for the case, false a CMyEdit.
    bool rich;
    std::function<void(wxTextCtrl*)> act;
    std::vector<std::string> page; // messages (sent: there at once) and OK or Cancel
};

void hook(wxTextCtrl* t, int key) {
    EXPECT_TRUE(pressHook(t, key)) << "the key goes on to the field";
}
void keyUp(wxTextCtrl* t) {
    wxKeyEvent e(wxEVT_KEY_UP);
    e.m_keyCode = 'A';
    e.SetEventObject(t);
    t->GetEventHandler()->ProcessEvent(e);
}
void focusLost(wxTextCtrl* t) {
    wxFocusEvent e(wxEVT_KILL_FOCUS, t->GetId());
    e.SetEventObject(t);
    t->GetEventHandler()->ProcessEvent(e);
}
void rightDown(wxTextCtrl* t) {
    wxMouseEvent e(wxEVT_RIGHT_DOWN);
    e.SetEventObject(t);
    t->GetEventHandler()->ProcessEvent(e);
}
// Enter can reach a field as a key hook and also as this command event. A command event climbs to
// the parents when nobody handles it, which is how the page would take it for OK, so both routes
// need a test.
void textEnter(wxTextCtrl* t) {
    wxCommandEvent e(wxEVT_TEXT_ENTER, t->GetId());
    e.SetEventObject(t);
    t->GetEventHandler()->ProcessEvent(e);
}

// The plain edit reports Enter, keypad Enter and Escape all as 1033, so the page cannot tell from
// the number which it was. An empty list is a check too: no message, and neither OK nor Cancel.
const EditCase kEditCases[] = {
    {"edit_enter", false, [](wxTextCtrl* t) { hook(t, WXK_RETURN); }, {"1033"}},
    {"edit_keypad_enter", false, [](wxTextCtrl* t) { hook(t, WXK_NUMPAD_ENTER); }, {"1033"}},
    {"edit_escape", false, [](wxTextCtrl* t) { hook(t, WXK_ESCAPE); }, {"1033"}},
    {"edit_letter", false, [](wxTextCtrl* t) { hook(t, 'A'); }, {}},
    {"edit_key_up", false, keyUp, {}},
    {"edit_focus_lost", false, focusLost, {}},
    {"edit_enter_event", false, textEnter, {}},
    {"rich_key_up", true, keyUp, {"1041"}},
    {"rich_focus_lost", true, focusLost, {"1032"}},
    {"rich_right_down", true, rightDown, {"1043"}},
    {"rich_enter", true, [](wxTextCtrl* t) { hook(t, WXK_RETURN); }, {"1042"}},
    {"rich_escape", true, [](wxTextCtrl* t) { hook(t, WXK_ESCAPE); }, {"1042"}},
    {"rich_letter", true, [](wxTextCtrl* t) { hook(t, 'A'); }, {}},
};

class Edits : public Input, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edits, TellThePageWhatTheyShould) {
    const EditCase& c = GetParam();
    CMyEdit edit;
    CMyRichEditCtrl rich;
    wxTextCtrl* field = nullptr;
    if (c.rich) {
        ASSERT_TRUE(rich.Create(page.window(), CRect(10, 100, 300, 200), 1050));
        EXPECT_EQ(rich.GetParent(), page.window());
        field = rich.wxtext();
    } else {
        ASSERT_TRUE(edit.Create(page.window(), CRect(10, 100, 300, 124), 1048));
        EXPECT_EQ(edit.GetParent(), page.window());
        field = edit.wxtext();
    }
    // The log is compared without running the loop in between, so a message that was posted and
    // not sent would fail the case.
    c.act(field);
    EXPECT_EQ(page.log, c.page);
}

INSTANTIATE_TEST_SUITE_P(Table, Edits, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& i) {
                             // The names become part of the test names, where gtest takes only
                             // letters, digits and underscores.
                             return std::string(i.param.name);
                         });

TEST_F(Input, AnEditTakenOverFromTheTemplateKeepsEnterFromThePage) {
    auto* field = dynamic_cast<wxTextCtrl*>(page.item(1002));
    ASSERT_NE(field, nullptr);
    textEnter(field);
    // Shows first that the page really hears this field's Enter; without that, its silence after
    // Attach would prove nothing.
    ASSERT_EQ(page.log, std::vector<std::string>{"OK"}) << "the template's field alone is the page's OK";
    page.log.clear();
    CMyEdit edit;
    edit.Attach(field);
    EXPECT_EQ(edit.GetParent(), page.window());
    textEnter(field);
    hook(field, WXK_RETURN);
    // Two events went in and one message came out: the text-enter event is swallowed, and only the
    // key hook is reported.
    EXPECT_EQ(page.log, std::vector<std::string>{"1033"});
}

TEST_F(Input, ARealEnterInAnEditIsToldToThePageAndKeptFromIt) {
    CMyEdit edit;
    ASSERT_TRUE(edit.Create(page.window(), CRect(10, 100, 300, 124), 1048));
    // The simulator's keys go to whichever window has the focus, so the frame is raised and the
    // focus awaited before anything is typed.
    frame->Raise();
    edit.wxtext()->SetFocus();
    ASSERT_TRUE(waitFor([&] { return wxWindow::FindFocus() == edit.wxtext(); }));
    wxUIActionSimulator sim;
    sim.Text("12");
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(waitFor([&] { return !page.log.empty() && edit.GetWindowText() == u"12"; }));
    // One more turn of the loop, so that a second 1033 or a late OK from the same key press would
    // be in the log before it is compared.
    varnik::ui::pumpWx();
    EXPECT_EQ(page.log, std::vector<std::string>{"1033"});
}

} // namespace
