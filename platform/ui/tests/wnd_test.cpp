/*
 * Checks how a CWnd child turns wx events into Windows-style handler calls, and how CMenu and
 * CDialog behave on top of wx. The window tests send hand-made wx events straight to the child's
 * event handler; a recording subclass stores what its overrides receive, and the test compares
 * those lists. The menu tests read the marks back through CMenu and the wx menu beneath it, and
 * the About box tests inspect a template and the controls of a dialog built from it.
 */
#include "varnik/ui/dialog.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/wnd.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each override appends to a list, so both the number and the order of calls can be checked. There
// is no override for a right double click, which the double-click test relies on.
struct Recorder : CWnd {
    std::vector<std::pair<short, CPoint>> wheels;
    std::vector<UINT> keysDown, keysUp, commands, timers;
    std::vector<std::pair<UINT, CPoint>> downs;
    std::vector<CPoint> menus;
    BOOL OnMouseWheel(UINT, short delta, CPoint screen) override {
        wheels.emplace_back(delta, screen);
        return TRUE;
    }
    void OnKeyDown(UINT vk, UINT, UINT) override { keysDown.push_back(vk); }
    void OnKeyUp(UINT vk, UINT, UINT) override { keysUp.push_back(vk); }
    BOOL OnCommand(WPARAM w, LPARAM) override {
        commands.push_back(static_cast<UINT>(w));
        return TRUE;
    }
    void OnLButtonDown(UINT flags, CPoint p) override { downs.emplace_back(flags, p); }
    std::vector<std::string> buttons;
    void OnRButtonDown(UINT, CPoint p) override { buttons.push_back("right down " + std::to_string(p.x)); }
    void OnMButtonDown(UINT, CPoint p) override { buttons.push_back("middle down " + std::to_string(p.x)); }
    void OnMButtonDblClk(UINT, CPoint p) override {
        buttons.push_back("middle double " + std::to_string(p.x));
    }
    void OnContextMenu(CWnd*, CPoint screen) override { menus.push_back(screen); }
};

class Windows : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    Recorder wnd;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        frame = new wxFrame(nullptr, wxID_ANY, "w", wxPoint(0, 0), wxSize(300, 200));
        frame->Show();
        // The child's offset within the frame keeps its client coordinates different from the
        // screen's, which the wheel test checks.
        ASSERT_TRUE(wnd.CreateChild(frame, CRect(30, 40, 130, 80)));
        varnik::ui::pumpWx();
    }
    // The child window goes first, while its parent still exists; wnd itself is a fixture member
    // and outlives both windows.
    void TearDown() override {
        wnd.DestroyWindow();
        frame->Destroy();
        varnik::ui::pumpWx();
    }
    // ProcessEvent runs the handlers before it returns, so results can be checked at once without
    // pumping.
    void send(wxEvent& e) { wnd.GetSafeHwnd()->GetEventHandler()->ProcessEvent(e); }
};

TEST_F(Windows, TouchpadDeltasAddUpToOneNotchWithTheScreenPoint) {
    // Three turns of 40 make one notch of 120, so the first two produce no call.
    for (int i = 0; i < 3; ++i) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.m_wheelRotation = 40;
        e.m_wheelDelta = 120;
        e.SetPosition(wxPoint(5, 6));
        send(e);
    }
    ASSERT_EQ(wnd.wheels.size(), 1u);
    EXPECT_EQ(wnd.wheels[0].first, 120);
    CPoint expected(5, 6);
    wnd.ClientToScreen(&expected);
    EXPECT_EQ(wnd.wheels[0].second, expected);
    EXPECT_NE(expected, CPoint(5, 6)) << "the point is on the screen, not in the client";
    wxMouseEvent down(wxEVT_MOUSEWHEEL);
    // -240 is two notches: two calls of -120 join the earlier one, making three.
    down.m_wheelRotation = -240;
    down.m_wheelDelta = 120;
    send(down);
    ASSERT_EQ(wnd.wheels.size(), 3u) << "one call per notch";
    EXPECT_EQ(wnd.wheels[2].first, -120);
}

TEST_F(Windows, ButtonsCarryTheClientPointAndMkFlags) {
    wxMouseEvent e(wxEVT_LEFT_DOWN);
    e.SetPosition(wxPoint(7, 9));
    // A hand-made event carries no button or key state of its own, so what should show up in the
    // flags is set here.
    e.SetLeftDown(true);
    e.SetShiftDown(true);
    send(e);
    ASSERT_EQ(wnd.downs.size(), 1u);
    EXPECT_EQ(wnd.downs[0].first, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(wnd.downs[0].second, CPoint(7, 9));
    wxMouseEvent up(wxEVT_RIGHT_UP);
    up.SetPosition(wxPoint(1, 2));
    send(up);
    ASSERT_EQ(wnd.menus.size(), 1u) << "the context menu follows the right button's release";
    CPoint s(1, 2);
    wnd.ClientToScreen(&s);
    EXPECT_EQ(wnd.menus[0], s);
}

TEST_F(Windows, DoubleClicksOfTheMiddleAndRightButtons) {
    for (wxEventType t : {wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK}) {
        wxMouseEvent e(t);
        e.SetPosition(wxPoint(4, 5));
        send(e);
    }
    // The middle one has its own handler; a window without a right one
    // takes the right double click as another press.
    EXPECT_EQ(wnd.buttons,
              (std::vector<std::string>{"middle down 4", "middle double 4", "right down 4", "right down 4"}));
}

TEST_F(Windows, KeysArriveAsVirtualKeyCodes) {
    struct Key {
        int wx;
        UINT vk;
    };
    // Letters map to their upper-case code and digits to their own, '7' being 55; keypad digits
    // count from VK_NUMPAD0, 96, so keypad 3 gives 99.
    for (Key k :
         {Key{'7', 55}, Key{'a', 'A'}, Key{WXK_NUMPAD3, 99}, Key{WXK_BACK, VK_BACK}, Key{WXK_SHIFT, VK_SHIFT},
          Key{WXK_RETURN, VK_RETURN}, Key{WXK_LEFT, VK_LEFT}, Key{WXK_F1, VK_F1}})
        EXPECT_EQ(varnik::ui::virtualKeyOf(k.wx), k.vk) << k.wx;
    wxKeyEvent e(wxEVT_KEY_UP);
    e.m_keyCode = WXK_NUMPAD5;
    send(e);
    EXPECT_EQ(wnd.keysUp, std::vector<UINT>{VK_NUMPAD0 + 5});
}

TEST_F(Windows, MenusKeepCommandsAndRadioMarks) {
    CMenu menu;
    menu.CreatePopupMenu();
    // The separator takes position 0, so removing by position must leave four entries with 60386
    // first.
    menu.AppendMenu(MF_SEPARATOR);
    for (UINT id = 60386; id < 60390; ++id)
        menu.AppendMenu(MF_STRING, id, u"entry");
    menu.RemoveMenu(0, MF_BYPOSITION);
    EXPECT_EQ(menu.GetMenuItemCount(), 4);
    EXPECT_EQ(menu.GetMenuItemID(0), 60386u);
    // The range may reach past the entries present: only 60386 to 60389 exist.
    EXPECT_TRUE(menu.CheckMenuRadioItem(60386, 60436, 60388, MF_BYCOMMAND));
    EXPECT_TRUE(menu.IsChecked(60388));
    // 60385 lies outside the range, so the call returns false, and it still clears the mark set on
    // 60388.
    EXPECT_FALSE(menu.CheckMenuRadioItem(60386, 60436, 60385, MF_BYCOMMAND));
    for (UINT id = 60386; id < 60390; ++id)
        EXPECT_FALSE(menu.IsChecked(id));
}

// What the user sees: plain items until a one-of-several choice is made,
// then radio items with the mark on the chosen one, and plain items again
// when the mark goes (a native radio group cannot show none).
TEST_F(Windows, RadioMarksShowAsRadioItems) {
    CMenu menu;
    menu.CreatePopupMenu();
    for (UINT id = 60386; id < 60389; ++id)
        menu.AppendMenu(MF_STRING, id, u"entry");
    // One letter per item in menu order: R a marked radio item, r an unmarked one, - a plain one,
    // ? any other kind.
    auto kinds = [&] {
        std::string k;
        for (wxMenuItem* mi : menu.wxmenu()->GetMenuItems())
            k += mi->GetKind() == wxITEM_RADIO    ? (mi->IsChecked() ? 'R' : 'r')
                 : mi->GetKind() == wxITEM_NORMAL ? '-'
                                                  : '?';
        return k;
    };
    EXPECT_EQ(kinds(), "---");
    menu.CheckMenuRadioItem(60386, 60436, 60387, MF_BYCOMMAND);
    EXPECT_EQ(kinds(), "rRr");
    menu.AppendMenu(MF_STRING, 60389, u"later");
    EXPECT_EQ(kinds(), "rRr-") << "an item added later is plain until the next choice";
    // Choosing 60389 turns the plain late entry into a radio item and moves the mark to it from
    // 60387.
    menu.CheckMenuRadioItem(60386, 60436, 60389, MF_BYCOMMAND);
    EXPECT_EQ(kinds(), "rrrR");
    menu.CheckMenuRadioItem(60386, 60436, 60385, MF_BYCOMMAND);
    EXPECT_EQ(kinds(), "----");
}

TEST(AboutBox, NamesTheTypeAndVersion) {
    DialogTemplate t = varnik::ui::aboutBoxTemplate(u"Tressik Control", u"1.0", u"second");
    EXPECT_EQ(t.id, 1);
    EXPECT_EQ(t.caption, u"About Tressik Control");
    EXPECT_EQ(t.cx, 260);
    EXPECT_EQ(t.cy, 55);
    ASSERT_EQ(t.items.size(), 4u);
    EXPECT_EQ(t.items[1].text, u"Tressik Control, Version 1.0");
    EXPECT_EQ(t.items[3].text, u"OK");
    EXPECT_EQ(t.items[3].id, IDOK);
}

// A 4 x 3 picture: red, transparent, and a white corner.
const char* const kTinyIcon[] = {"4 3 3 1", "  c None", "r c #FF0000", "w c #FFFFFF", "rr  ", "rr  ", "   w"};

// Opens the About box for a moment and reports where its icon and first line are.
struct AboutProbe : CDialog {
    using CDialog::CDialog;
    wxBitmap icon;
    // -1 means not found. Positions and bitmap are copied while the dialog's controls exist, so
    // they can be read after DoModal() returns.
    int iconX = -1, textX = -1;
    bool OnInitDialog() override {
        for (wxWindow* w : wxdialog()->GetChildren()) {
            if (auto* b = dynamic_cast<wxStaticBitmap*>(w)) {
                icon = b->GetBitmap();
                iconX = b->GetPosition().x;
            } else if (dynamic_cast<wxStaticText*>(w) && textX < 0) {
                // Once textX is 0 or more, later text children are ignored, so this is the first
                // line's position.
                textX = w->GetPosition().x;
            }
        }
        return false; // inspected, never shown
    }
};

TEST_F(Windows, TheAboutBoxShowsIconOneAtTheLeft) {
    ResourceTable res;
    res.icons.push_back({1, kTinyIcon});
    const DialogTemplate t = varnik::ui::aboutBoxTemplate(u"Tressik Control", u"1.0", u"second");
    setenv("VARNIK_SHOW_DIALOGS", "1", 1);
    AboutProbe withIcon(t, nullptr, &res);
    withIcon.DoModal();
    AboutProbe without(t, nullptr, nullptr);
    without.DoModal();
    // Cleared before the first ASSERT, which returns on failure and would otherwise leave the
    // variable set for later tests.
    unsetenv("VARNIK_SHOW_DIALOGS");
    ASSERT_TRUE(withIcon.icon.IsOk()) << "icon 1 of the module's resources";
    EXPECT_EQ(withIcon.icon.GetSize(), wxSize(4, 3));
    const wxImage img = withIcon.icon.ConvertToImage();
    EXPECT_EQ(img.GetRed(0, 0), 255);
    // wx may hold transparency as a mask or as an alpha channel, so either one passes.
    EXPECT_TRUE(img.HasMask() || img.HasAlpha()) << "None is transparent";
    EXPECT_GE(withIcon.iconX, 0);
    EXPECT_LT(withIcon.iconX, withIcon.textX) << "the icon sits left of the text";
    EXPECT_FALSE(without.icon.IsOk()) << "a dialog given no resources shows no icon and still opens";
}

} // namespace
