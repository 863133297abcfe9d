// The icon button under Xvfb: hover messages to the parent, the hand
// cursor, clicks and their callback, check-box mode, the menu, the link
// (through a stand-in xdg-open), the pressed styles, the colours, the icon
// copies and the drawing of the states.
#include "widgets/ButtonST.h"

#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "varnik/ui/gdi.h"

namespace fs = std::filesystem;

namespace {

// Alternates event pumping with 10 ms sleeps until the sleeps add up to ms, so 150 means 15
// rounds. Pumping time is not counted, which makes ms a lower bound. The pauses matter because
// simulated pointer events travel through the X server and posted messages wait in the queue;
// checking straight after an action would see the state before it.
void settle(int ms = 150) {
    for (int waited = 0; waited < ms; waited += 10) {
        varnik::ui::pumpWx(2);
        wxMilliSleep(10);
    }
}

wxBitmap square(int side, wxColour c) {
    wxImage img(side, side);
    img.SetRGB(wxRect(0, 0, side, side), c.Red(), c.Green(), c.Blue());
    return wxBitmap(img);
}

wxColour pixel(const wxImage& img, int x, int y) {
    return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

// A menu whose first submenu holds the commands 501 and 502.
MenuTemplate twoCommands() {
    MenuItemTemplate one, two, popup;
    one.id = 501;
    one.text = u"one";
    two.id = 502;
    two.text = u"two";
    popup.text = u"popup";
    popup.isPopup = true;
    // Takes copies of both entries, so they have to be filled in before this line. The same holds
    // for the popup itself two lines further down.
    popup.popup = {one, two};
    MenuTemplate menu;
    menu.id = 7;
    menu.items = {popup};
    return menu;
}

// Fixture with a shown frame and a panel but no button yet: each test calls make() itself, so it
// can pick the style, the caption or a derived class.
class Button : public ::testing::Test {
public:
    wxFrame* frame = nullptr;
    wxPanel* parent = nullptr;
    CButtonST* button = nullptr;
    // Holds the two values of interest by copy, because the event object does not outlive its
    // handler.
    struct Message {
        UINT message;
        WPARAM wParam;
    };
    std::vector<Message> messages;
    int clicks = 0;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "button", wxPoint(40, 40), wxSize(320, 200));
        parent = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(320, 200));
        // The message number doubles as the event id of the binding, so only these two hover
        // messages reach the list and tests may compare its exact size.
        for (UINT m : {kMsgButtonHoverIn, kMsgButtonHoverOut})
            parent->Bind(
                varnik::ui::EVT_WINDOW_MESSAGE,
                [this](varnik::ui::WindowMessageEvent& e) {
                    messages.push_back({e.GetMessage(), e.GetWParam()});
                },
                static_cast<int>(m));
        frame->Show();
        settle(200);
    }
    // The frame is still null when SetUp stopped at its first assertion. Destroy() only schedules
    // a top-level window for deletion, and the panel and button go with it; the pumping afterwards
    // lets that happen before the next test opens its own frame.
    void TearDown() override {
        if (frame) frame->Destroy();
        settle(50);
    }
    CButtonST* make(UINT style = BS_PUSHBUTTON, const wxString& caption = wxString(),
                    CButtonST* b = nullptr) {
        // A caller's own button, such as a derived one, is taken over here. Once created it
        // belongs to the parent panel, so no test deletes it.
        button = b ? b : new CButtonST;
        EXPECT_TRUE(button->Create(parent, 200, caption, wxPoint(20, 20), wxSize(40, 30), style));
        button->SetClickCallback([this] { ++clicks; });
        settle();
        return button;
    }
    // Renders through DrawInto into a bitmap of the client size instead of grabbing the screen.
    // Pixel positions in the result are therefore the button's own client coordinates.
    wxImage draw() {
        wxBitmap bmp(button->GetClientSize().x, button->GetClientSize().y, 24);
        {
            // The inner scope ends the memory DC, and with it the selection of the bitmap, before
            // the pixels are read back.
            wxMemoryDC dc(bmp);
            button->DrawInto(dc);
        }
        return bmp.ConvertToImage();
    }
    // Half of the 40 x 30 size that make() gives the button.
    wxPoint centre() const { return button->ClientToScreen(wxPoint(20, 15)); }
    void moveTo(wxPoint p) {
        wxUIActionSimulator sim;
        sim.MouseMove(p);
        settle(200);
    }
    // Moving and settling first lets the button handle the pointer's arrival before the press
    // comes.
    void clickAt(wxPoint p) {
        moveTo(p);
        wxUIActionSimulator sim;
        sim.MouseClick();
        settle(200);
    }
};

TEST_F(Button, PostsHoverMessagesShowsTheHandCursorAndCallsItsCallbackOnEveryClick) {
    make();
    button->SetColor(CButtonST::BTNST_COLOR_BK_IN, 0xFFFFFF);
    button->SetColor(CButtonST::BTNST_COLOR_BK_OUT, 0xFFFFFF);
    ASSERT_EQ(button->SetIcon(square(16, *wxRED)), BTNST_OK);
    button->SetBtnCursor(1);
    // Parks the pointer well away from the button, which covers (20, 20) to (60, 50) of the panel.
    // Clearing afterwards drops whatever the pointer's starting place caused, so the counts below
    // start from zero.
    moveTo(frame->ClientToScreen(wxPoint(200, 150)));
    messages.clear();

    moveTo(centre());
    EXPECT_TRUE(button->IsPointerOn());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kMsgButtonHoverIn);
    // The wParam carries the button's address as a wxWindow pointer. The inner cast has to stay,
    // since a base class pointer may differ in value from the CButtonST pointer.
    EXPECT_EQ(messages[0].wParam, reinterpret_cast<WPARAM>(static_cast<wxWindow*>(button)));
    ASSERT_TRUE(button->BtnCursor().IsOk());
    EXPECT_TRUE(button->GetCursor().IsSameAs(button->BtnCursor())) << "the hand cursor over the button";

    clickAt(centre());
    clickAt(centre());
    EXPECT_EQ(clicks, 2);

    moveTo(frame->ClientToScreen(wxPoint(200, 150)));
    EXPECT_FALSE(button->IsPointerOn());
    // Two in total, the entry and the exit: the two clicks in between added no hover message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].message, kMsgButtonHoverOut);

    button->SetBtnCursor(0);
    EXPECT_FALSE(button->BtnCursor().IsOk());
}

TEST_F(Button, ANonFlatButtonDoesNotTrackAndDisabledClicksDoNothing) {
    make();
    button->SetFlat(false);
    moveTo(centre());
    EXPECT_FALSE(button->IsPointerOn());
    EXPECT_TRUE(messages.empty());
    button->EnableClicks(false);
    // Called directly, so the result depends on EnableClicks alone and not on where the pointer
    // is.
    button->OnClicked();
    EXPECT_EQ(clicks, 0);
}

TEST_F(Button, PressedStylesAndColours) {
    make();
    struct Case {
        int style;
        DWORD answer;
        CPoint offset;
    };
    // The order of the rows matters. Style 1 moves the offset to (0, 2) and style 0 brings it back
    // to (1, 1); the refused styles 2 and -1 answer 6 and must leave that (1, 1) in place.
    const Case cases[] = {{1, BTNST_OK, {0, 2}}, {0, BTNST_OK, {1, 1}}, {2, 6, {1, 1}}, {-1, 6, {1, 1}}};
    for (const Case& c : cases) {
        EXPECT_EQ(button->SetPressedStyle(c.style), c.answer) << c.style;
        EXPECT_EQ(button->PressedOffset(), c.offset) << c.style;
    }
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    for (int i = 0; i < 6; ++i) {
        COLORREF c = 1;
        ASSERT_EQ(button->GetColor(i, &c), BTNST_OK);
        // Even indexes are backgrounds and odd ones text colours. Each default is read before its
        // own index is set but after the lower ones were, so a SetColor that spilled into a later
        // index would show up here.
        EXPECT_EQ(c, i % 2 ? text : face) << "colour " << i;
        // Gives each index a different colour, from 0x010203 up to 0x060C12 for index 5, so that
        // SetDefaultColors has something to undo.
        EXPECT_EQ(button->SetColor(i, 0x010203 * static_cast<COLORREF>(i + 1)), BTNST_OK);
    }
    EXPECT_EQ(button->SetColor(6, 0), BTNST_INVALIDINDEX);
    EXPECT_EQ(button->SetColor(-1, 0), BTNST_INVALIDINDEX);
    button->SetDefaultColors();
    COLORREF c = 0;
    button->GetColor(5, &c);
    EXPECT_EQ(c, text);
}

TEST(IconCopies, GreyByLuminanceAndDarkerByThreeQuartersKeepBlackAndTheMask) {
    struct Case {
        unsigned char r, g, b;
        unsigned char grey, dr, dg, db;
    };
    // Columns are the source colour, its grey and its darker copy, rounded to the nearest whole
    // number. For (200, 100, 50) the grey is 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2,
    // giving 124, and three quarters of 50 is 37.5, giving 38. Pure green shows the rounding up:
    // 149.7 becomes 150.
    const Case cases[] = {
        {200, 100, 50, 124, 150, 75, 38}, {0, 0, 0, 0, 0, 0, 0},       {255, 255, 255, 255, 191, 191, 191},
        {255, 0, 0, 76, 191, 0, 0},       {0, 255, 0, 150, 0, 191, 0}, {0, 0, 1, 0, 0, 0, 1},
    };
    wxImage icon(static_cast<int>(std::size(cases)), 1);
    // A new wxImage has no alpha channel, and SetAlpha needs one.
    icon.InitAlpha();
    for (int x = 0; x < icon.GetWidth(); ++x) {
        icon.SetRGB(x, 0, cases[x].r, cases[x].g, cases[x].b);
        // Alpha runs 0, 40, ... 200 over the six pixels, all different and within a byte, so a
        // copy that reset or shifted the mask would be noticed.
        icon.SetAlpha(x, 0, static_cast<unsigned char>(x * 40));
    }
    const wxImage grey = widgets::greyCopy(icon), darker = widgets::darkerCopy(icon);
    ASSERT_EQ(grey.GetSize(), icon.GetSize());
    ASSERT_EQ(darker.GetSize(), icon.GetSize());
    for (int x = 0; x < icon.GetWidth(); ++x) {
        const Case& c = cases[x];
        EXPECT_EQ(pixel(grey, x, 0), wxColour(c.grey, c.grey, c.grey)) << x;
        EXPECT_EQ(pixel(darker, x, 0), wxColour(c.dr, c.dg, c.db)) << x;
        EXPECT_EQ(grey.GetAlpha(x, 0), icon.GetAlpha(x, 0));
        EXPECT_EQ(darker.GetAlpha(x, 0), icon.GetAlpha(x, 0));
    }
}

TEST_F(Button, SecondIconIsNoneDarkerOrGrey) {
    make();
    const wxBitmap in = square(16, wxColour(200, 100, 50));
    button->SetIcon(in, 0);
    EXPECT_FALSE(button->IconOut().IsOk());
    button->SetIcon(in, BTNST_AUTO_DARKER);
    EXPECT_EQ(pixel(button->IconOut().ConvertToImage(), 3, 3), wxColour(150, 75, 38));
    button->SetIcon(in, BTNST_AUTO_GRAY);
    EXPECT_EQ(pixel(button->IconOut().ConvertToImage(), 3, 3), wxColour(124, 124, 124));
    EXPECT_EQ(button->SetIcon(wxBitmap()), BTNST_INVALIDRESOURCE);
    EXPECT_EQ(button->SetIcon(5, 16, 16), BTNST_INVALIDRESOURCE) << "no resources";
}

TEST_F(Button, DrawsTheStateColoursTheOutsideIconAndMovesThePressedImage) {
    make();
    button->SetColor(CButtonST::BTNST_COLOR_BK_IN, RGB(0, 0, 255));
    button->SetColor(CButtonST::BTNST_COLOR_BK_OUT, RGB(0, 255, 0));
    // A 16 x 16 icon centred in 40 x 30 starts at ((40 - 16) / 2, (30 - 16) / 2) = (12, 7). The
    // probes below use that corner pixel, so a shift by one to the right or down already fails,
    // while (2, 2) lies outside the icon.
    button->SetIcon(square(16, wxColour(200, 100, 50)), BTNST_AUTO_GRAY);
    wxImage img = draw();
    EXPECT_EQ(pixel(img, 2, 2), wxColour(0, 255, 0)) << "outside: background colour 2";
    EXPECT_EQ(pixel(img, 12, 7), wxColour(124, 124, 124)) << "outside: the grey icon, centred";

    moveTo(centre());
    ASSERT_TRUE(button->IsPointerOn());
    img = draw();
    EXPECT_EQ(pixel(img, 2, 2), wxColour(0, 0, 255)) << "inside: background colour 0";
    EXPECT_EQ(pixel(img, 12, 7), wxColour(200, 100, 50)) << "inside: the normal icon";
    EXPECT_NE(pixel(img, 0, 0), wxColour(0, 0, 255)) << "a flat button's raised border under the pointer";

    // While the menu is shown the button is pressed: the icon moves by the pressed offset.
    const MenuTemplate menu = twoCommands();
    ASSERT_EQ(button->SetMenu(&menu, frame), BTNST_OK);
    button->SetPressedStyle(1);
    wxImage pressed;
    // The tracker stands in for the real popup menu and runs while the button counts as pressed,
    // the one moment at which the pressed drawing can be captured. Returning wxID_NONE means that
    // nothing was chosen.
    button->SetMenuTracker([&](wxMenu&, const wxPoint&) {
        pressed = draw();
        return wxID_NONE;
    });
    button->OnClicked();
    ASSERT_TRUE(pressed.IsOk());
    // Icon at (12, 7) normally; (12, 9) pressed: its top row moves down by 2.
    EXPECT_EQ(pixel(pressed, 12, 8), wxColour(0, 0, 255));
    EXPECT_EQ(pixel(pressed, 12, 9), wxColour(200, 100, 50));
    // The icon's last row, 9 + 15 = 24, shows that the full height moved.
    EXPECT_EQ(pixel(pressed, 12, 24), wxColour(200, 100, 50));
}

TEST_F(Button, TheMenuSendsTheCallbackFirstAndPostsTheChosenCommandToItsReceiver) {
    make();
    std::vector<std::string> seen;
    frame->Bind(wxEVT_MENU,
                [&](wxCommandEvent& e) { seen.push_back("command " + std::to_string(e.GetId())); });
    // Both receivers are bound on the frame, the window handed to SetMenu and SetMenuCallback, not
    // on the button's parent panel.
    frame->Bind(
        varnik::ui::EVT_WINDOW_MESSAGE,
        [&](varnik::ui::WindowMessageEvent& e) {
            seen.push_back("callback " + std::to_string(e.GetLParam()));
        },
        5000);
    const MenuTemplate menu = twoCommands();
    ASSERT_EQ(button->SetMenu(&menu, frame), BTNST_OK);
    button->SetMenuCallback(frame, 5000, 42);
    wxPoint where;
    button->SetMenuTracker([&](wxMenu& m, const wxPoint& p) {
        EXPECT_TRUE(button->IsMenuShown());
        EXPECT_EQ(m.GetMenuItemCount(), 2u) << "the first submenu";
        where = p;
        seen.push_back("menu");
        // Looks the entry up by its label and answers its id, 502, which the button then posts as
        // the command.
        return m.FindItem("two");
    });
    button->OnClicked();
    settle();
    // The callback must arrive before the tracker runs, inside OnClicked; if it were only queued,
    // "menu" would come first. The command is posted, hence the settle() before this check.
    EXPECT_EQ(seen, (std::vector<std::string>{"callback 42", "menu", "command 502"}));
    EXPECT_EQ(where, wxPoint(0, button->GetClientSize().y)) << "below the bottom-left corner";
    EXPECT_FALSE(button->IsMenuShown());
    // A button with a menu still runs its ordinary click callback, once.
    EXPECT_EQ(clicks, 1);
}

TEST_F(Button, CheckBoxModeToggles) {
    make(BS_AUTOCHECKBOX);
    ASSERT_TRUE(button->IsCheckBox());
    button->OnClicked();
    EXPECT_EQ(button->GetCheck(), 1);
    button->OnClicked();
    EXPECT_EQ(button->GetCheck(), 0);
    // Any value other than 0 and 1 is not kept as such: 2 reads back as 1.
    button->SetCheck(2);
    EXPECT_EQ(button->GetCheck(), 1);
    button->SetCheck(0);
    EXPECT_EQ(button->GetCheck(), 0);
    // Only the two OnClicked calls count; setting the check from code does not run the callback.
    EXPECT_EQ(clicks, 2);
}

TEST_F(Button, StylesSetTheDefaultFlagAndTheDialogCode) {
    make(BS_DEFPUSHBUTTON);
    EXPECT_TRUE(button->IsDefault());
    EXPECT_EQ(button->OnGetDlgCode(), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    button->SetButtonStyle(BS_PUSHBUTTON);
    EXPECT_FALSE(button->IsDefault());
    EXPECT_EQ(button->OnGetDlgCode(), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    button->SetButtonStyle(BS_CHECKBOX); // no other style changes the flag
    EXPECT_FALSE(button->IsDefault());
    // The BS_CHECKBOX passed to SetButtonStyle above did not turn the push button into a check box
    // either.
    button->SetCheck(1);
    EXPECT_EQ(button->GetCheck(), 0) << "a push button keeps no check";
}

TEST_F(Button, TheLinkOpensThroughXdgOpenWithTheLinkAsOneArgument) {
    const fs::path dir = fs::path(std::getenv("VARNIK_DATA_DIR")) / "fake-opener";
    fs::create_directories(dir);
    const fs::path out = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string()
               << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
    make();
    // The space, the question mark and the semicolon would each mean something to a shell; the
    // link has to arrive unchanged.
    const std::u16string link = u"https://example.org/a b?c=1;touch x";
    button->SetURL(link);
    button->OnClicked();
    // The opener runs as a process of its own, so the test waits for its file, for at most 200 *
    // 10 ms = 2 s.
    for (int i = 0; i < 200 && !fs::exists(out); ++i)
        wxMilliSleep(10);
    // The environment belongs to the whole process, so later tests need the old PATH back.
    setenv("PATH", path.c_str(), 1);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "https://example.org/a b?c=1;touch x\n");
    EXPECT_EQ(clicks, 1);
    // A link that is too long is still accepted, but cut: of 300 characters 259 are kept.
    EXPECT_EQ(button->SetURL(std::u16string(300, u'x')), BTNST_OK);
    EXPECT_EQ(button->URL().size(), 259u);
}

TEST_F(Button, DisablingMovesTheFocusOnAndEndsTheHover) {
    make();
    // Gives the focus another control to move to once the first button is disabled.
    auto* next = new CButtonST;
    ASSERT_TRUE(next->Create(parent, 201, "next", wxPoint(100, 20), wxSize(60, 30)));
    frame->Raise();
    button->SetFocus();
    settle();
    moveTo(centre());
    ASSERT_TRUE(button->IsPointerOn());
    // Drops the entry message. The pointer stays where it is from here on, so the one message
    // expected below comes from disabling.
    messages.clear();
    button->Disable();
    settle();
    EXPECT_FALSE(button->HasFocus());
    EXPECT_FALSE(button->IsPointerOn());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kMsgButtonHoverOut);
}

TEST_F(Button, ACellButtonPostsItsRowValueToItsParentsParent) {
    std::vector<WPARAM> rows;
    frame->Bind(
        varnik::ui::EVT_WINDOW_MESSAGE,
        [&](varnik::ui::WindowMessageEvent& e) { rows.push_back(e.GetWParam()); },
        static_cast<int>(kMsgCellIconButtonClicked));
    // The button's parent is the panel, whose parent is the frame; that is why the handler above
    // is bound on the frame.
    auto* cell = new CMyButtonST(7);
    make(BS_DEFPUSHBUTTON, wxString(), cell);
    cell->OnClicked();
    cell->SetValue(3);
    cell->OnClicked();
    settle();
    // Each message carries the value the button had at its click: the 7 survives although
    // SetValue(3) ran before the events were pumped.
    EXPECT_EQ(rows, (std::vector<WPARAM>{7, 3}));
}

} // namespace
