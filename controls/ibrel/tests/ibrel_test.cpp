/*
 * Drives the display control through its dispatch interface and checks its state, its stored form
 * and the pixels it paints. The fixture makes a fresh control for each test; only tests that count
 * repaints or look at the default picture give it a real window, the others draw into a bitmap.
 * Since fitting happens during painting, a test must call paint before it reads the font or the
 * text position.
 */
#include "ibrel.h"

#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

using namespace varnik::com;

namespace {

// Counts the paints the window asks for.
class CountedIbrel : public CIbrelCtrl {
public:
    int paints = 0;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override {
        ++paints;
        CIbrelCtrl::OnDraw(pdc, rcBounds, rcInvalid);
    }
};

// The control is reference counted, so the fixture holds a plain pointer and gives it up with
// release instead of delete.
class Display : public ::testing::Test {
public:
    CountedIbrel* ctl = nullptr;
    wxFrame* frame = nullptr;
    static constexpr int kW = 160, kH = 40;

    void SetUp() override {
        // A failure here leaves SetUp before the control is made, which is why TearDown checks
        // both pointers.
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        ctl = new CountedIbrel();
        // Runs the exchange with its defaults; without it the frame and the bold and italic styles
        // would still be off.
        ctl->initNew();
    }
    void TearDown() override {
        if (ctl) {
            // The control is closed while its parent frame still exists. The last pump lets wx
            // carry out the frame's destruction, which Destroy may only schedule.
            ctl->close();
            ctl->release();
        }
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }
    void windowed() {
        frame = new wxFrame(nullptr, wxID_ANY, "display", wxPoint(0, 0), wxSize(300, 120));
        frame->Show();
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, kW, kH}), S_OK);
        pump();
    }
    // Paint requests arrive as events, so one pass may be too early; four passes with 20 ms pauses
    // give them about 80 ms.
    void pump() {
        for (int i = 0; i < 4; ++i) {
            varnik::ui::pumpWx();
            wxMilliSleep(20);
        }
    }
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK);
        return v;
    }
    HRESULT call(DispId id, std::vector<Variant> args, Variant* out = nullptr) {
        Variant r;
        // A caller that passes no out still needs somewhere for the result, so it lands in the
        // local r.
        return ctl->invoke(id, DISPATCH_METHOD, args, out ? out : &r);
    }
    wxImage paint(int w = kW, int h = kH) {
        wxBitmap bmp(w, h, 24);
        {
            // The inner block ends the memory DC before the bitmap is converted, because wx wants
            // a bitmap deselected before it is used elsewhere.
            wxMemoryDC mdc(bmp);
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, w, h));
        }
        return bmp.ConvertToImage();
    }
    // A COLORREF keeps red in the lowest byte, so pure green of strength 128 reads as 0x8000, the
    // default of ClrDig.
    static COLORREF at(const wxImage& img, int x, int y) {
        return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
    }
};

TEST_F(Display, DefaultPictureIsBoldItalicGreenOnBlackInASunkenFrame) {
    windowed();
    const wxImage img = paint();
    EXPECT_EQ(ctl->m_Shown, u"Ibrel");
    EXPECT_EQ(ctl->m_LogFont.lfWeight, FW_BOLD);
    EXPECT_EQ(ctl->m_LogFont.lfItalic, 1);
    EXPECT_EQ(std::u16string(ctl->m_LogFont.lfFaceName), u"VARNIK");
    int black = 0, green = 0;
    // Leaves out the two outermost pixels on every side, which belong to the frame.
    for (int y = 2; y < kH - 2; ++y)
        for (int x = 2; x < kW - 2; ++x) {
            black += at(img, x, y) == 0;
            green += at(img, x, y) == 0x8000;
        }
    // Inside the frame lie 156 * 36 = 5616 pixels, so more than 2808 must be plain background.
    EXPECT_GT(black, (kW - 4) * (kH - 4) / 2);
    EXPECT_GT(green, 30);
    // A sunken look has its dark edges at the top and left and its light ones at the bottom and
    // right. The frame is two pixels deep: the first four checks read the outer ring, the last two
    // the ring inside it.
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), high = GetSysColor(COLOR_BTNHIGHLIGHT);
    EXPECT_EQ(at(img, kW / 2, 0), shadow) << "top";
    EXPECT_EQ(at(img, 0, kH / 2), shadow) << "left";
    EXPECT_EQ(at(img, kW / 2, kH - 1), high) << "bottom";
    EXPECT_EQ(at(img, kW - 1, kH / 2), high) << "right";
    EXPECT_EQ(at(img, kW / 2, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(at(img, kW / 2, kH - 2), GetSysColor(COLOR_3DLIGHT));
}

TEST_F(Display, FrameAndStyleAreOffUntilTheExchange) {
    // Made apart from the fixture's control, which has already been through initNew, to see the
    // members as the constructor leaves them.
    CIbrelCtrl* fresh = new CIbrelCtrl();
    for (int32_t v :
         {fresh->m_Rup, fresh->m_Rdown, fresh->m_Rleft, fresh->m_Rright, fresh->m_Bold, fresh->m_Itallic})
        EXPECT_EQ(v, 0);
    EXPECT_FALSE(fresh->m_Pens.shadow.IsCreated()) << "the pens come with the window";
    fresh->initNew();
    for (int32_t v :
         {fresh->m_Rup, fresh->m_Rdown, fresh->m_Rleft, fresh->m_Rright, fresh->m_Bold, fresh->m_Itallic})
        EXPECT_EQ(v, 1);
    Variant n;
    ASSERT_EQ(fresh->invoke(12, DISPATCH_METHOD, {}, &n), S_OK);
    EXPECT_EQ(n.asInt(), -1);
    fresh->release();
}

TEST_F(Display, SetTextOfTheShownTextPaintsNothingWhileBstrTextDoes) {
    windowed();
    // Cleared first, so that a set flag later on can only come from the calls under test.
    ctl->SetModifiedFlag(false);
    const int before = ctl->paints;
    ASSERT_EQ(call(10, {Variant(u"Ibrel")}), S_OK);
    pump();
    EXPECT_EQ(ctl->paints, before) << "an equal text changes nothing";
    EXPECT_FALSE(ctl->IsModified());
    ASSERT_EQ(call(10, {Variant(u"ibrel")}), S_OK);
    pump();
    EXPECT_GT(ctl->paints, before) << "the comparison is exact";
    EXPECT_FALSE(ctl->IsModified()) << "SetText never marks modified";
    const int after = ctl->paints;
    ASSERT_EQ(put(13, Variant(u"ibrel")), S_OK);
    pump();
    EXPECT_GT(ctl->paints, after) << "BstrText repaints the same text";
    EXPECT_TRUE(ctl->IsModified());
    EXPECT_EQ(get(13).asText(), u"ibrel");
}

TEST_F(Display, MinimumLengthNarrowsTheFontButTheTextIsMeasured) {
    ctl->SetText(u"12345");
    paint();
    // Five characters are fitted as six: (160 - 8) / 6 = 25.
    EXPECT_EQ(ctl->m_LogFont.lfWidth, (kW - 8) / 6);
    ASSERT_EQ(call(11, {Variant(int16_t(20))}), S_OK);
    Variant n;
    ASSERT_EQ(call(12, {}, &n), S_OK);
    EXPECT_EQ(n.asInt(), 20);
    paint();
    // The minimum of 20 replaces the length 5, again with one added: 152 / 21 = 7.
    EXPECT_EQ(ctl->m_LogFont.lfWidth, (kW - 8) / 21) << "as if 20 characters had to fit";
    EXPECT_EQ(ctl->m_TextCenter, kW / 2);
    // The fitted height is 40 - 8 = 32, which puts the top at 8 / 2 - 1 = 3.
    EXPECT_EQ(ctl->m_TextTop, (kH - (kH - 8)) / 2 - 1);
}

TEST_F(Display, AWideTextNarrowsTheFontToFit) {
    ctl->SetText(u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    paint();
    // By count alone 30 characters would get 152 / 31 = 4, so the width has to end below 4 for
    // letters this wide.
    EXPECT_LT(ctl->m_LogFont.lfWidth, (kW - 8) / 31);
    // The bitmap's size does not matter, as the context serves only to measure the text.
    wxBitmap bmp(8, 8, 24);
    wxMemoryDC mdc(bmp);
    CDC dc(mdc);
    dc.SelectObject(&ctl->m_Font);
    // Leaves one pixel of tolerance per character: 152 + 30 = 182 at most.
    EXPECT_LE(dc.GetTextExtent(ctl->m_Shown).cx, kW - 8 + static_cast<int>(ctl->m_Shown.size()));
}

TEST_F(Display, TheCaptionIsCopiedIntoTheTextNeverBack) {
    ASSERT_EQ(put(DISPID_CAPTION, Variant(u"Канал 1")), S_OK);
    EXPECT_EQ(ctl->m_Shown, u"Канал 1");
    ctl->SetText(u"other");
    EXPECT_EQ(get(DISPID_CAPTION).asText(), u"Канал 1");
    put(13, Variant(u"third"));
    EXPECT_EQ(get(DISPID_CAPTION).asText(), u"Канал 1");
}

// The type library declares a text by reference, the dispatch map read a
// narrow one: both are taken, and a kind that is neither is refused.
TEST_F(Display, TextTakesANarrowCp1251TextAndAUtf16OneAlike) {
    // The code page uses one byte for each Cyrillic letter, hence size 6, where UTF-8 would take
    // 12.
    const std::string narrow = varnik::os::utf8ToCp1251("Привет");
    ASSERT_EQ(narrow.size(), 6u);
    Variant r;
    // The cast to const void* makes the Variant an address, so the call takes the narrow branch of
    // Text.
    ASSERT_EQ(call(9, {Variant(static_cast<const void*>(narrow.c_str()))}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 0);
    EXPECT_EQ(ctl->m_Shown, u"Привет");
    std::u16string wide = u"Пока";
    ASSERT_EQ(call(9, {Variant::byRef(VarType::Text, &wide)}), S_OK);
    EXPECT_EQ(ctl->m_Shown, u"Пока");
    EXPECT_EQ(wide, u"Пока") << "handed back unchanged";
    ASSERT_EQ(call(9, {Variant(u"Да")}), S_OK);
    EXPECT_EQ(ctl->m_Shown, u"Да");
    EXPECT_EQ(call(9, {Variant(int32_t(5))}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call(9, {Variant(static_cast<const void*>(nullptr))}), E_POINTER);
    // The two refused calls before this must leave the last accepted text in place.
    EXPECT_EQ(ctl->m_Shown, u"Да");
    // Text ends in SetText on both of its branches, so it does not mark the control modified
    // either.
    EXPECT_FALSE(ctl->IsModified());
}

TEST_F(Display, BagKeepsEightPropertiesAfterTheCaption) {
    put(DISPID_CAPTION, Variant(u"x"));
    // Differs from the default of 1, so the 0 found after loading must come from the bag; Bold
    // stays at 1 for contrast.
    put(7, Variant(int32_t(0)));
    PropertyBag bag;
    ASSERT_EQ(ctl->save(bag, true), S_OK);
    // The names come in the order of the exchange: the base control's extents and caption first,
    // then the display's own.
    EXPECT_EQ(bag.names(), (std::vector<std::string>{"_ExtentX", "_ExtentY", "Caption", "ClrFon", "ClrDig",
                                                     "Rup", "Rdown", "Rleft", "Rright", "Bold", "Itallic"}));
    CIbrelCtrl* other = new CIbrelCtrl();
    ASSERT_EQ(other->load(*PropertyBag::fromText(bag.toText())), S_OK);
    EXPECT_EQ(other->m_Itallic, 0);
    EXPECT_EQ(other->m_Bold, 1);
    EXPECT_EQ(other->m_Shown, u"x");
    other->release();
}

TEST_F(Display, DescribesItselfAsRegistered) {
    EXPECT_EQ(ctl->GetMiscStatus(), 0x20191u);
    EXPECT_FALSE(ibrelApp().info().insertable);
    EXPECT_EQ(ctl->GetUserTypeName(), u"Ibrel Control");
    const TypeLibrary& lib = *ctl->typeLibrary();
    EXPECT_EQ(lib.problem(), "");
    const TypeInterface* itf = lib.findInterface("_DIbrel");
    for (DispId id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, DISPID_CAPTION, DISPID_ABOUTBOX})
        EXPECT_NE(itf->find(id), nullptr) << id;
    EXPECT_EQ(itf->find(9)->params.at(0).type, "BSTR*");
    EXPECT_TRUE(lib.findInterface("_DIbrelEvents")->members.empty());
    DispId id = 0;
    // The name is asked for in lower case although the row says "Itallic", so the lookup must
    // ignore case.
    EXPECT_EQ(ctl->getIdOfName("itallic", &id), S_OK);
    EXPECT_EQ(id, 7);
    CIbrelPropPage page(ibrelApp());
    EXPECT_EQ(page.helpFile(), u"");
    page.addRef();
}

} // namespace
