/*
 * Drives the Palvin control from the inside: most tests call its dispatch members and mouse
 * handlers directly, without a window, and compare the event lines a sink has collected. The
 * drawing tests paint the control into a bitmap and read single pixels back. Two tables of cases
 * cover event order and frame edges, while separate tests cover flags, font fitting, persistence,
 * the cursor and the registered description. Everything builds on one fixture that creates,
 * initialises and connects a fresh control for each test, so no state passes from one case to the
 * next.
 */
#include "palvin.h"

#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>

using namespace varnik::com;

namespace {

using Sink = varnik::ui::EventLines;

// Owns one control through its COM reference count. The members are public because the lambdas in
// the sequence table reach them through a Button reference from outside the class. The sink is
// connected after initNew, so events fired during initialisation would not be recorded.
class Button : public ::testing::Test {
public:
    CPalvinCtrl* ctl = nullptr;
    Sink sink;
    uint32_t cookie = 0;
    static constexpr int kW = 120, kH = 40;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        ctl = new CPalvinCtrl();
        ctl->initNew();
        sink.ctl = ctl;
        ctl->connectionPoint().advise(&sink, &cookie);
    }
    void TearDown() override {
        // The control is reference counted, so it is released and never deleted directly. The
        // pointer is null if SetUp failed before creating it.
        if (ctl) ctl->release();
    }
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK);
        return v;
    }
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // step.
    void call(DispId id, std::vector<Variant> args = {}) {
        ASSERT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, nullptr), S_OK);
    }
    // Calls the handler as the window procedure would, which lets a press be tested on a control
    // that has no window. The point (10, 10) lies inside the 120 by 40 area and reappears in the
    // expected MouseUp line.
    void press() { ctl->OnLButtonDown(MK_LBUTTON, CPoint(10, 10)); }
    void release() { ctl->OnLButtonUp(0, CPoint(10, 10)); }
    // Paints the control and returns one pixel at x 60, y 34: the middle column, six rows up from
    // the bottom, clear of the frame drawn along the edges. The inner block ends before the
    // conversion because the bitmap must be deselected from its memory DC before it is read.
    COLORREF face() {
        wxBitmap bmp(kW, kH, 24);
        {
            wxMemoryDC mdc(bmp);
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, kW, kH));
        }
        wxImage img = bmp.ConvertToImage();
        return RGB(img.GetRed(kW / 2, kH - 6), img.GetGreen(kW / 2, kH - 6), img.GetBlue(kW / 2, kH - 6));
    }
};

// One row per case: what the host sets, then the user's actions, and the
// event lines that must come out.
struct Sequence {
    const char* label;
    std::function<void(Button&)> run;
    std::vector<std::string> events;
};

class ButtonSequences : public Button, public ::testing::WithParamInterface<Sequence> {};

// Compares every line recorded since SetUp, in order, so an additional event fails a row just as a
// missing one does. Rows that care only about later steps clear the lines themselves.
TEST_P(ButtonSequences, FireInOrder) {
    GetParam().run(*this);
    EXPECT_EQ(sink.lines, GetParam().events) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonSequences,
    ::testing::Values(Sequence{"push press and release",
                               [](Button& b) {
                                   b.press();
                                   b.release();
                               },
                               {"Press 1", "Press 0", "MouseUp 1 0 10 10", "Click"}},
                      Sequence{"right and middle clicks fire no mouse event",
                               [](Button& b) {
                                   b.ctl->OnRButtonDown(MK_RBUTTON, CPoint(10, 10));
                                   b.ctl->OnRButtonUp(0, CPoint(10, 10));
                                   b.ctl->OnMButtonDown(MK_MBUTTON, CPoint(10, 10));
                                   b.ctl->OnMButtonUp(0, CPoint(10, 10));
                               },
                               {}},
                      Sequence{"toggle first click latches down",
                               [](Button& b) {
                                   // With member 11 set to 1 the button latches: the release fires
                                   // MouseUp and Click but no Press 0, because the button stays
                                   // down.
                                   b.put(11, Variant(int16_t(1)));
                                   b.press();
                                   b.release();
                               },
                               {"Press 1", "MouseUp 1 0 10 10", "Click"}},
                      Sequence{"toggle second click comes up on release",
                               [](Button& b) {
                                   b.put(11, Variant(int16_t(1)));
                                   b.press();
                                   b.release();
                                   // Drops the lines of the first click, which only brings the
                                   // button into its latched state. What remains expected is the
                                   // second click, where Press 0 comes with the release and not
                                   // with the press.
                                   b.sink.lines.clear();
                                   b.press();
                                   EXPECT_TRUE(b.sink.lines.empty()) << "the second press fires nothing";
                                   b.release();
                               },
                               {"Press 0", "MouseUp 1 0 10 10", "Click"}},
                      Sequence{"Down 1 then a click on a push button",
                               [](Button& b) {
                                   // Setting Down from the host changes the state silently. The
                                   // click that follows still runs the full push sequence and ends
                                   // with the button drawn up, so the Down value and the drawn
                                   // look may differ.
                                   b.put(10, Variant(int32_t(1)));
                                   EXPECT_TRUE(b.sink.lines.empty());
                                   b.press();
                                   b.release();
                                   EXPECT_EQ(b.get(10).asInt(), 1) << "Down stays";
                                   EXPECT_EQ(b.ctl->m_Flat, 0) << "drawn up";
                               },
                               {"Press 1", "Press 0", "MouseUp 1 0 10 10", "Click"}},
                      Sequence{"three entries and the second chosen",
                               [](Button& b) {
                                   for (auto* s : {u"one", u"two", u"three"})
                                       b.call(13, {Variant(s)});
                                   EXPECT_TRUE(b.sink.lines.empty());
                                   // Entries take consecutive command identifiers from 60386, so
                                   // 60387 stands for index 1, the second entry. Choosing it moves
                                   // the index, the caption and the radio mark together, and fires
                                   // a single Modify.
                                   b.ctl->OnCommand(60387, 0);
                                   EXPECT_EQ(b.get(12).asInt(), 1);
                                   EXPECT_EQ(b.get(DISPID_CAPTION).asText(), u"two");
                                   CMenu* p = b.ctl->Popup();
                                   EXPECT_FALSE(p->IsChecked(60386));
                                   EXPECT_TRUE(p->IsChecked(60387));
                                   EXPECT_FALSE(p->IsChecked(60388));
                                   for (wxMenuItem* mi : p->wxmenu()->GetMenuItems())
                                       EXPECT_EQ(mi->GetKind(), wxITEM_RADIO) << "a one-of-several choice";
                               },
                               {"Modify two"}},
                      Sequence{"ItemIndex 7 with three entries keeps the caption",
                               [](Button& b) {
                                   for (auto* s : {u"one", u"two", u"three"})
                                       b.call(13, {Variant(s)});
                                   b.put(DISPID_CAPTION, Variant(u"three"));
                                   // Index 7 is out of range for three entries, so the control
                                   // looks for the current caption among them: "three" is found at
                                   // position 2, while "other" is not found and gives -1. In both
                                   // cases the caption stays and no Modify is fired, which is why
                                   // only the two caption changes appear in the expected lines.
                                   b.put(12, Variant(int32_t(7)));
                                   EXPECT_EQ(b.get(12).asInt(), 2) << "the caption's position";
                                   b.put(DISPID_CAPTION, Variant(u"other"));
                                   b.put(12, Variant(int32_t(7)));
                                   EXPECT_EQ(b.get(12).asInt(), -1);
                                   EXPECT_EQ(b.get(DISPID_CAPTION).asText(), u"other");
                               },
                               {"Modify three", "Modify other"}},
                      Sequence{"ItemIndex chooses and -1 clears",
                               [](Button& b) {
                                   for (auto* s : {u"one", u"two"})
                                       b.call(13, {Variant(s)});
                                   b.put(12, Variant(int32_t(0)));
                                   EXPECT_TRUE(b.ctl->Popup()->IsChecked(60386));
                                   // Clearing the choice also empties the caption, so the expected
                                   // line is "Modify " with its trailing space and an empty value
                                   // after it.
                                   b.put(12, Variant(int32_t(-1)));
                                   EXPECT_FALSE(b.ctl->Popup()->IsChecked(60386));
                               },
                               {"Modify one", "Modify "}},
                      Sequence{"Reset with a caption",
                               [](Button& b) {
                                   b.put(DISPID_CAPTION, Variant(u"Старт"));
                                   b.call(13, {Variant(u"x")});
                                   // Reset empties the menu, the index and the caption, and sets
                                   // the next command identifier back to 60386. Without that last
                                   // step the first entry added afterwards would not match index
                                   // 0.
                                   b.call(14);
                                   EXPECT_EQ(b.ctl->Popup()->GetMenuItemCount(), 0);
                                   EXPECT_EQ(b.get(12).asInt(), -1);
                                   EXPECT_EQ(b.ctl->m_NextCommand, 60386);
                               },
                               {"Modify Старт", "Modify "}},
                      Sequence{"an entry past the radio range is chosen without a mark",
                               [](Button& b) {
                                   // Creates indices 0 to 51, so the last entry has the command
                                   // 60386 + 51 = 60437. It must still be choosable by command
                                   // although no radio mark can be set on it.
                                   for (int i = 0; i < 52; ++i)
                                       b.call(13, {Variant::text("e" + std::to_string(i))});
                                   b.ctl->OnCommand(60386 + 51, 0);
                                   EXPECT_EQ(b.get(12).asInt(), 51);
                                   EXPECT_FALSE(b.ctl->Popup()->IsChecked(60386 + 51));
                               },
                               {"Modify e51"}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // everything else becomes an underscore. Labels must stay distinct after this replacement.
        // The cast to unsigned char is needed because isalnum is undefined for negative values.
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// Members 2 and 3 hold the normal and the pressed face colour. The same pixel is read before,
// during and after a press, so the test also shows that the release restores the normal colour.
TEST_F(Button, PressedLookDrawsThePressedColour) {
    put(2, Variant(uint32_t(0x112233)));
    put(3, Variant(uint32_t(0x445566)));
    EXPECT_EQ(face(), 0x112233u);
    press();
    EXPECT_EQ(face(), 0x445566u);
    release();
    EXPECT_EQ(face(), 0x112233u);
}

struct FrameCase {
    const char* label;
    int32_t down, flat;
    int leftPen, rightPen; // COLOR_ index of the edge's pen, 0 for the face colour
};

class ButtonFrames : public Button, public ::testing::WithParamInterface<FrameCase> {};

// The 4-pixel pens straddle their lines: two pixels of the left edge (x 0
// and 1) and three of the right (R - 3 to R - 1) show inside the window.
TEST_P(ButtonFrames, RaisedSunkenOrNone) {
    const auto& c = GetParam();
    const COLORREF face = 0x112233, pressed = 0x445566;
    // With equal highlight and shadow colours a raised edge cannot be told from a sunken one, so
    // the case is skipped instead of passing without proof.
    if (GetSysColor(COLOR_BTNHIGHLIGHT) == GetSysColor(COLOR_BTNSHADOW))
        GTEST_SKIP() << "the theme gives highlight and shadow alike";
    put(2, Variant(uint32_t(face)));
    put(3, Variant(uint32_t(pressed)));
    put(10, Variant(c.down));
    put(9, Variant(c.flat));
    wxBitmap bmp(kW, kH, 24);
    {
        wxMemoryDC mdc(bmp);
        CDC dc(mdc);
        ctl->DrawInto(dc, CRect(0, 0, kW, kH));
    }
    const wxImage img = bmp.ConvertToImage();
    auto at = [&](int x, int y) { return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); };
    // Pen 0 means that no frame is drawn there, so the expected pixel is the face itself, in the
    // pressed colour when the case is down.
    auto want = [&](int pen) { return pen ? GetSysColor(pen) : (c.down ? pressed : face); };
    // Row 20 is the middle of the height, far from the top and bottom edges, so only the vertical
    // edges can colour these pixels.
    for (int x : {0, 1})
        EXPECT_EQ(at(x, kH / 2), want(c.leftPen)) << c.label << " x " << x;
    EXPECT_EQ(at(2, kH / 2), c.down ? pressed : face) << c.label << ": the pen is four pixels wide";
    for (int x : {kW - 3, kW - 2, kW - 1})
        EXPECT_EQ(at(x, kH / 2), want(c.rightPen)) << c.label << " x " << x;
    // At x 116 the face must begin again, which bounds the right edge to the three pixels 117 to
    // 119.
    EXPECT_EQ(at(kW - 4, kH / 2), c.down ? pressed : face) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonFrames,
    ::testing::Values(FrameCase{"up: raised, light at the left", 0, 0, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
                      FrameCase{"down: sunken, dark at the left", 1, 0, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
                      FrameCase{"flat and up: no frame", 0, 1, 0, 0},
                      FrameCase{"flat but down: still sunken", 1, 1, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}),
    [](const auto& info) { return std::to_string(info.index); });

// The four flags are normalised by testing for greater than 0, not for non-zero: 5 is read back as
// 1, but -1 as 0. Code that sets them must not rely on a raw -1 meaning true.
TEST_F(Button, FlagsAreKeptAsZeroOrOne) {
    for (DispId id : {6, 7, 9, 10}) {
        put(id, Variant(int32_t(5)));
        EXPECT_EQ(get(id).asInt(), 1) << id;
        put(id, Variant::rawBool(-1));
        EXPECT_EQ(get(id).asInt(), 0) << id << ": a raw -1 is not above 0";
    }
    Variant v;
    EXPECT_EQ(ctl->invoke(4, DISPATCH_PROPERTYGET, {}, &v), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(ctl->invoke(5, DISPATCH_PROPERTYGET, {}, &v), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Button, ALongCaptionShrinksTheFontToFit) {
    call(15, {Variant(int16_t(1))});
    put(DISPID_CAPTION, Variant(u"WWWWWWWWWWWWWWWWWWWWWWWW"));
    // Called for its drawing alone; the colour it returns is ignored. The font width is read only
    // after the control has been painted with the long caption.
    face();
    const LONG narrow = ctl->m_LogFont.lfWidth;
    // The text area is 120 - 8 = 112 pixels wide, and 112 / 25 is 4 in integer division, so the
    // fitted width must be below 4.
    EXPECT_LT(narrow, (kW - 8) / 25);
    wxBitmap bmp(8, 8, 24);
    wxMemoryDC mdc(bmp);
    CDC dc(mdc);
    dc.SelectObject(&ctl->m_Font);
    // Measures the caption with the font the control really created. Rounding of the character
    // width is tolerated up to one pixel per character beyond the 112 available.
    EXPECT_LE(dc.GetTextExtent(ctl->m_Caption).cx, kW - 8 + static_cast<int>(ctl->m_Caption.size()));
    Variant n;
    ASSERT_EQ(ctl->invoke(16, DISPATCH_METHOD, {}, &n), S_OK);
    EXPECT_EQ(n.asInt(), 1);
}

TEST_F(Button, BagKeepsThePressedLookAsFlat) {
    put(10, Variant(int32_t(1)));
    put(DISPID_CAPTION, Variant(u"Go"));
    PropertyBag bag;
    ctl->save(bag, true);
    // Flat in the bag is the drawn look, -1 for pressed, and not the Down value, which is saved
    // under its own name. Setting Down to 1 is enough to change it, without any drawing.
    EXPECT_EQ(bag.get("Flat"), "-1");
    EXPECT_EQ(bag.get("Caption"), "Go");
    auto names = bag.names();
    std::vector<std::string> expected{
        "_ExtentX", "_ExtentY", "Caption", "ClrText", "ClrBgr",     "ClrPressed", "TextCenter", "TextTop",
        "FontFace", "Italic",   "Bold",    "Flat",    "FlatButton", "Down",       "PressStyle", "ItemIndex"};
    // Vector equality compares the order too, so moving a property within the save routine fails
    // here just as dropping one does.
    EXPECT_EQ(names, expected);
    CPalvinCtrl* other = new CPalvinCtrl();
    // Loading takes the place of initNew for a control that is restored from a bag.
    other->load(bag);
    EXPECT_EQ(other->m_Flat, -1);
    EXPECT_EQ(other->m_Caption, u"Go");
    other->release();
}

// A host saves and loads a page again and again: the control's extent must
// come back the same each time, and any stored extent must load.
TEST_F(Button, TheExtentSurvivesSavesAndLoads) {
    for (int w : {1, 37, 99, 240, 1000}) {
        // Height is one more than width, for instance 37 by 38, so swapped axes would show up. The
        // sizes are saved, loaded into a second control and saved again; any drift from converting
        // between pixels and stored units would make the two bags differ.
        ctl->setRect(Rect{0, 0, w, w + 1});
        PropertyBag first;
        ctl->save(first, true);
        CPalvinCtrl* other = new CPalvinCtrl();
        other->load(first);
        PropertyBag second;
        other->save(second, true);
        other->release();
        EXPECT_EQ(second.get("_ExtentX"), first.get("_ExtentX")) << w;
        EXPECT_EQ(second.get("_ExtentY"), first.get("_ExtentY")) << w;
    }
    PropertyBag huge;
    // The largest and smallest 32-bit values would overflow careless scaling arithmetic. No result
    // is compared: loading and releasing the control is the whole check.
    huge.set("_ExtentX", "2147483647");
    huge.set("_ExtentY", "-2147483648");
    CPalvinCtrl* other = new CPalvinCtrl();
    other->load(huge);
    other->release();
}

// Windows kept the hand as the cursor of the control's window class; here
// it belongs to each control's own window, set as the pointer moves over it.
TEST_F(Button, TheHandBecomesTheCursorOfItsOwnWindowOnly) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "cursor", wxPoint(0, 0), wxSize(300, 120));
    frame->Show();
    CPalvinCtrl* other = new CPalvinCtrl();
    other->initNew();
    ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, kW, kH}), S_OK);
    // The second button starts at x 150, beyond the first one's right edge at 120, so the two
    // windows do not overlap.
    ASSERT_EQ(other->createWindow(frame, Rect{150, 0, 150 + kW, kH}), S_OK);
    varnik::ui::pumpWx();
    wxWindow* mine = ctl->GetSafeHwnd();
    wxWindow* theirs = other->GetSafeHwnd();
    ASSERT_TRUE(ctl->m_Hand.IsOk()) << "loaded with the window";
    EXPECT_FALSE(mine->GetCursor().IsSameAs(ctl->m_Hand));
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition(wxPoint(10, 10));
    // The motion event goes straight to the window's handler, so the test does not depend on where
    // the real pointer is.
    mine->GetEventHandler()->ProcessEvent(move);
    EXPECT_TRUE(mine->GetCursor().IsSameAs(ctl->m_Hand));
    // A window that was never given a cursor may return an invalid one, so IsOk is asked before
    // the comparison.
    EXPECT_FALSE(theirs->GetCursor().IsOk() && theirs->GetCursor().IsSameAs(other->m_Hand))
        << "another button keeps its cursor until the pointer moves over it";
    EXPECT_FALSE(frame->GetCursor().IsOk() && frame->GetCursor().IsSameAs(ctl->m_Hand));
    // Both controls close their windows while the parent frame still exists, since destroying the
    // frame destroys its children too. Only the second control is released here; TearDown releases
    // the first.
    ctl->close();
    other->close();
    other->release();
    frame->Destroy();
    varnik::ui::pumpWx();
}

TEST_F(Button, DescribesItselfAsRegistered) {
    EXPECT_EQ(ctl->GetMiscStatus(), 0x20191u);
    EXPECT_FALSE(ctl->GetControlFlags() & pointerInactive);
    // The page's identifier is the module's base identifier, ending in 2000, with 3 added at the
    // end. Changing the base in the module declaration changes this expectation as well.
    EXPECT_EQ(ctl->GetPropPageIDs(),
              std::vector<Guid>{*Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2003}")});
    const TypeLibrary& lib = *ctl->typeLibrary();
    EXPECT_EQ(lib.problem(), "");
    EXPECT_EQ(lib.findInterface("_DPalvinEvents")->find(2), nullptr) << "Press is in the event map only";
    EXPECT_EQ(lib.findEnum("PressStyle")->values.size(), 2u);
    EXPECT_EQ(ctl->Popup()->GetMenuItemCount(), 0) << "the resource's separator is gone";
}

} // namespace
