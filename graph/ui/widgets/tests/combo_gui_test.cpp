// The drop-down list with disabled entries under Xvfb, driven through the
// pointer and the keyboard as a user drives it: a disabled entry cannot be
// chosen by a click, by its first letter or by the arrow keys, and the text
// before stays; a disabled box draws every entry grey.
#include "widgets/ExtendedComboBox.h"

#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Sleeps in 10 ms steps and pumps events between them. Simulated keys and clicks come back through
// the X server, so their effect is visible only after such a wait.
void settle(int ms = 150) {
    for (int waited = 0; waited < ms; waited += 10) {
        varnik::ui::pumpWx(2);
        wxMilliSleep(10);
    }
}

// Fixture with a focused box of four entries showing Alpha, in which entry 1, Beta, is the
// disabled one. Tests refer to the entries by these positions.
class Combo : public ::testing::Test {
public:
    wxFrame* frame = nullptr;
    CExtendedComboBox* combo = nullptr;
    std::vector<std::string> selections; // what the parent saw, in order

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        frame = new wxFrame(nullptr, wxID_ANY, "combo", wxPoint(40, 40), wxSize(320, 260));
        combo = new CExtendedComboBox;
        ASSERT_TRUE(combo->Create(frame, 101, wxPoint(10, 10), wxSize(160, -1)));
        for (const char* s : {"Alpha", "Beta", "Gamma", "Delta"})
            combo->AddString(s);
        // A new entry starts disabled because its item data is 0, so the usable ones have to be
        // enabled one by one.
        combo->EnableItem(0, true);
        combo->EnableItem(2, true);
        combo->EnableItem(3, true); // Beta stays disabled
        // Command events travel up from the box to its parent, so the frame records what a real
        // owner would be told.
        frame->Bind(wxEVT_COMBOBOX,
                    [this](wxCommandEvent& e) { selections.push_back(e.GetString().ToStdString()); });
        frame->Show();
        frame->Raise();
        settle(300);
        // Choosing from code sends no wxEVT_COMBOBOX, so the recorded selections are still empty
        // when a test begins.
        combo->SetSelection(0);
        combo->SetFocus();
        settle();
    }
    void TearDown() override {
        // An open list is closed before its frame is destroyed.
        if (combo && combo->IsPopupShown()) combo->Dismiss();
        if (frame) frame->Destroy();
        settle(50);
    }
    wxString value() const { return combo->GetValue(); }

    // The screen point in the middle of an entry of the open list.
    wxPoint entryPoint(int item) {
        // Useful only while the list is open, as the position comes from the list window on the
        // screen.
        auto* list = dynamic_cast<CListBoxInsideComboBox*>(combo->GetPopupControl());
        const wxRect r = list->GetItemRect(static_cast<size_t>(item));
        return list->ClientToScreen(wxPoint(r.x + 10, r.y + r.height / 2));
    }
    void open() {
        combo->Popup();
        settle(300);
        ASSERT_TRUE(combo->IsPopupShown());
    }
    void click(wxPoint screen) {
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
        // Lets the list see the pointer arrive before the button goes down.
        settle(50);
        sim.MouseClick();
        settle(300);
    }
    // The key goes to whatever has the focus: the box after SetUp, or the list once it is open.
    void key(int code) {
        wxUIActionSimulator sim;
        sim.Char(code);
        settle(300);
    }
};

// One way to reach an entry, with the text the box must show afterwards and every selection event
// the parent must have seen, passing ones included.
struct Path {
    const char* label;
    std::function<void(Combo&)> act;
    const char* value;
    std::vector<std::string> parentSaw;
};

// Joins the fixture with the table, so each row runs on a fresh box.
class DisabledEntry : public Combo, public ::testing::WithParamInterface<Path> {};

TEST_P(DisabledEntry, IsRefusedOnEveryPath) {
    GetParam().act(*this);
    EXPECT_EQ(value().ToStdString(), GetParam().value) << GetParam().label;
    EXPECT_EQ(selections, GetParam().parentSaw) << GetParam().label;
}

// The two closed-box arrow rows differ from the others: the parent is told of Beta and then of the
// text that came back, so an owner has to expect a short-lived selection of a disabled entry. The
// refused clicks and letters send no event.
INSTANTIATE_TEST_SUITE_P(
    Table, DisabledEntry,
    ::testing::Values(
        Path{"a click on a disabled entry is swallowed and the list stays open",
             [](Combo& c) {
                 c.open();
                 c.click(c.entryPoint(1));
                 EXPECT_TRUE(c.combo->IsPopupShown());
             },
             "Alpha",
             {}},
        Path{"a click on an enabled entry chooses it",
             [](Combo& c) {
                 c.open();
                 c.click(c.entryPoint(2));
                 EXPECT_FALSE(c.combo->IsPopupShown());
             },
             "Gamma",
             {"Gamma"}},
        Path{"typing the first letter of a disabled entry does nothing",
             [](Combo& c) { c.key('b'); },
             "Alpha",
             {}},
        Path{"typing the first letter of an enabled entry chooses it",
             [](Combo& c) { c.key('d'); },
             "Delta",
             {"Delta"}},
        Path{"an arrow key onto a disabled entry is undone by the selection-end check",
             [](Combo& c) { c.key(WXK_DOWN); },
             "Alpha",
             {"Beta", "Alpha"}},
        Path{"the arrow keys stop at a disabled entry and the text before comes back",
             [](Combo& c) {
                 // Starts from Alpha: the letter chooses Gamma, the arrow lands on Beta, and Gamma
                 // comes back. Alpha is not reached, since the arrow does not skip over the
                 // disabled entry.
                 c.key('g');
                 c.key(WXK_UP);
             },
             "Gamma",
             {"Gamma", "Beta", "Gamma"}},
        Path{"in the open list, typing a disabled entry's letter leaves the highlight and Enter refuses it",
             [](Combo& c) {
                 c.open();
                 auto* list = dynamic_cast<CListBoxInsideComboBox*>(c.combo->GetPopupControl());
                 c.key('b');
                 EXPECT_NE(list->highlighted(), 1);
                 // Puts the highlight on Beta by force, because the letter does not, so that Enter
                 // has a disabled entry to refuse.
                 list->SetSelection(1);
                 c.key(WXK_RETURN);
             },
             "Alpha",
             {}}));

TEST_F(Combo, EnablingOutsideTheListDoesNothingAndAnswersEnabled) {
    // The valid positions are 0 to 3, so 4 and -1 lie just outside on either side. Both calls ask
    // for disabling, yet both positions go on answering enabled.
    combo->EnableItem(4, false);
    combo->EnableItem(-1, false);
    EXPECT_TRUE(combo->IsItemEnabled(4));
    EXPECT_TRUE(combo->IsItemEnabled(-1));
    EXPECT_FALSE(combo->IsItemEnabled(1));
    EXPECT_EQ(combo->GetItemData(1), 0u);
    // 3 is binary 11, so bit 0 is set and the entry is enabled; the 2 further down is binary 10
    // and disables it again, although it is not zero.
    combo->SetItemData(1, 3);
    EXPECT_TRUE(combo->IsItemEnabled(1)) << "bit 0 of the item data";
    combo->SetItemData(1, 2);
    EXPECT_FALSE(combo->IsItemEnabled(1));
    const int added = combo->AddString("Epsilon");
    EXPECT_FALSE(combo->IsItemEnabled(added)) << "a new entry's data is 0";
}

TEST_F(Combo, TheListDropsAsWideAsTheWidestEntryPlusAZero) {
    combo->AddString("A much longer entry than the box is wide");
    wxClientDC dc(combo);
    // The widths agree only if they are measured in the box's own font.
    dc.SetFont(combo->GetFont());
    const int expected =
        dc.GetTextExtent("A much longer entry than the box is wide").x + dc.GetTextExtent("0").x;
    EXPECT_EQ(combo->DroppedWidth(), expected);
    open();
    // Allows the open list to be up to 4 pixels narrower than computed.
    EXPECT_GE(combo->GetPopupControl()->GetControl()->GetSize().x, expected - 4);
}

// The darkest pixel of an entry drawn into a bitmap, and whether every pixel is grey.
struct Ink {
    int darkest = 255;
    bool allGrey = true;
};
// Calls DrawEntry directly on a bitmap, so neither an open list nor the screen is involved.
Ink inkOf(const CExtendedComboBox& combo, int item, int flags) {
    wxBitmap bmp(120, 24, 24);
    {
        wxMemoryDC dc(bmp);
        // White counts as grey and is the lightest value, so the untouched background affects
        // neither result.
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        combo.DrawEntry(dc, wxRect(0, 0, 120, 24), item, flags);
    }
    const wxImage img = bmp.ConvertToImage();
    Ink ink;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x) {
            const int r = img.GetRed(x, y), g = img.GetGreen(x, y), b = img.GetBlue(x, y);
            // Takes the lowest of the three channels, so a strong colour counts as dark too.
            ink.darkest = std::min({ink.darkest, r, g, b});
            // Neighbouring channels may differ by up to 8 before a pixel counts as coloured.
            if (std::abs(r - g) > 8 || std::abs(g - b) > 8) ink.allGrey = false;
        }
    return ink;
}

TEST_F(Combo, DisabledEntriesAndADisabledBoxDrawGrey) {
    const Ink enabled = inkOf(*combo, 0, 0);
    EXPECT_LT(enabled.darkest, 0x60) << "an enabled entry draws in the window text colour";
    const Ink disabled = inkOf(*combo, 1, 0);
    // The accepted range 0x78 to 0x88 is 0x80 plus or minus 8.
    EXPECT_GE(disabled.darkest, 0x78);
    EXPECT_LE(disabled.darkest, 0x88) << "grey 0x808080";
    EXPECT_TRUE(disabled.allGrey);
    combo->Disable();
    // Goes through the enabled entries as well, each with and without the selected flag: a
    // disabled box overrides both.
    for (int item = 0; item < 4; ++item)
        for (int flags : {0, int(wxODCB_PAINTING_SELECTED)}) {
            const Ink ink = inkOf(*combo, item, flags);
            EXPECT_GE(ink.darkest, 0x78) << "entry " << item << " flags " << flags;
            EXPECT_LE(ink.darkest, 0x88) << "entry " << item << " flags " << flags;
            EXPECT_TRUE(ink.allGrey) << "entry " << item << " flags " << flags << ": no highlight";
        }
}

} // namespace
