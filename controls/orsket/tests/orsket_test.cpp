/*
 * Drives the control as a host and a user would, through dispatch ids, wheel messages, popup
 * commands and paints into a bitmap, then checks events, properties and pixels. The Regulator
 * fixture makes a new control for each test and attaches a Sink that turns events into text lines.
 * A table of sequences covers selection and its events, while separate tests cover translation,
 * counting, colours, font fitting, storage and registration. Wheel tests paint first, because the
 * control tests the pointer against its last painted rectangle.
 */
#include "orsket.h"

#include "varnik/os/settings.h"
#include "varnik/translation.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <functional>

using namespace varnik::com;

namespace {

// Records each event as "Name arg".
struct Sink final : IDispatch {
    std::vector<std::u16string> lines;
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    // The counts are fixed because the fixture owns the sink as a plain member; releasing it must
    // not destroy it.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    HRESULT invoke(DispId id, uint16_t, std::span<Variant> args, Variant*) override {
        // An unexpected event id is recorded as "?", so it makes the comparison of lines fail
        // instead of going unnoticed.
        std::u16string s = id == 1 ? u"Modify" : u"?";
        for (auto& a : args)
            s += u" " + a.asText();
        lines.push_back(s);
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
};

// Tests create the control directly, without a window, and talk to it mostly through the put, get
// and call helpers.
class Regulator : public ::testing::Test {
public:
    COrsketCtrl* ctl = nullptr;
    Sink sink;
    uint32_t cookie = 0;
    // The expected font sizes, text positions and wheel edges below are all worked out from this
    // size.
    static constexpr int kW = 120, kH = 40;

    void SetUp() override {
        // A failed start leaves SetUp before the control exists, which is why TearDown checks ctl
        // for null.
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        ctl = new COrsketCtrl();
        ctl->initNew();
        ctl->connectionPoint().advise(&sink, &cookie);
        // The counter is static and outlives a control, so a leftover count from an earlier test
        // would shift every wheel step in this one.
        COrsketCtrl::s_WheelCount = 0;
    }
    void TearDown() override {
        // The control is reference counted, so it is released and not deleted.
        if (ctl) ctl->release();
    }
    // Returns the result for the caller to check, unlike get and call, which expect S_OK
    // themselves.
    HRESULT put(DispId id, Variant v) { return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); }
    Variant get(DispId id) {
        Variant v;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_PROPERTYGET, {}, &v), S_OK);
        return v;
    }
    Variant call(DispId id, std::vector<Variant> args = {}) {
        Variant r;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, &r), S_OK);
        return r;
    }
    // Fills the list through the dispatch method, so the popup and the string count grow with it.
    void entries() {
        for (auto* s : {u"one", u"two", u"three"})
            call(2, {Variant(s)});
    }
    // No window: screen and client points agree.
    void notch(int delta, CPoint p = CPoint(kW / 2, kH / 2)) {
        ctl->OnMouseWheel(0, static_cast<short>(delta), p);
    }
    wxImage paint() {
        wxBitmap bmp(kW, kH, 24);
        {
            // The inner scope ends the memory DC before the bitmap is converted, because a bitmap
            // should not be read while still selected into a DC.
            wxMemoryDC mdc(bmp);
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, kW, kH));
        }
        return bmp.ConvertToImage();
    }
    std::u16string value() { return get(13).asText(); }
};

// The two letters look the same on screen, so the test compares code points and spells one as an
// escape.
TEST_F(Regulator, TheTwoDefaultTextsDifferInTheirLastLetter) {
    const std::u16string cyrillic = kOrsketDefaultValue, latin = kOrsketNoEntryValue;
    // An assertion, since the checks below index the fourth character.
    ASSERT_EQ(cyrillic.size(), 4u);
    EXPECT_EQ(cyrillic.substr(0, 3), latin.substr(0, 3));
    EXPECT_EQ(cyrillic[3], u'\u0441') << "Cyrillic es";
    EXPECT_EQ(latin[3], u'c') << "Latin c";
}

// The default text is drawn in the interface language; what is stored,
// answered and reported stays the Cyrillic text. Any other value is drawn as
// it is.
TEST_F(Regulator, TheDefaultTextIsShownInTheInterfaceLanguage) {
    // The language has to be stored before InitTranslation runs for the control's text to come out
    // in English.
    varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", "en-US");
    varnik::translation::resetForTest();
    InitTranslation();
    EXPECT_EQ(ctl->ShownValue(), u"0.0s");
    // Only ShownValue is translated; property 13 still answers with the stored text.
    EXPECT_EQ(value(), kOrsketDefaultValue);
    call(2, {Variant(u"1.5В")});
    ASSERT_EQ(put(12, Variant(int32_t(0))), S_OK);
    EXPECT_EQ(ctl->ShownValue(), u"1.5В");
    // Takes the setting away again so that later tests do not run in this language.
    varnik::os::settings::deleteValue(varnik::os::Root::Machine, varnik::os::kProductKey, "Language");
    varnik::translation::resetForTest();
}

// One row per case: what the host and the user do, the events that must come
// out, and what the regulator must show and answer afterwards.
struct Sequence {
    const char* label;
    std::function<void(Regulator&)> run;
    // Compared as a whole, so the order and the number of events matter as well as their texts.
    std::vector<std::u16string> events;
    // Checked against the Value property, not against the translated text that gets painted.
    const char16_t* shown;
    int32_t index;
};

class RegulatorSequences : public Regulator, public ::testing::WithParamInterface<Sequence> {};

TEST_P(RegulatorSequences, FireAndShow) {
    // Gives the control the painted rectangle without which the wheel positions in the rows would
    // have nothing to match.
    paint();
    GetParam().run(*this);
    EXPECT_EQ(sink.lines, GetParam().events) << GetParam().label;
    EXPECT_EQ(value(), std::u16string(GetParam().shown)) << GetParam().label;
    EXPECT_EQ(get(12).asInt(), GetParam().index) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegulatorSequences,
    ::testing::Values(Sequence{"a new regulator ignores the wheel and the popup",
                               [](Regulator& r) {
                                   for (int i = 0; i < 6; ++i)
                                       r.notch(-120);
                                   // Six messages would restart the counter twice and also end at
                                   // 0, so the empty event list is needed as well to show that
                                   // nothing moved.
                                   EXPECT_EQ(COrsketCtrl::s_WheelCount, 0) << "an empty list counts no wheel";
                                   EXPECT_FALSE(r.ctl->PopupAllowed()) << "the popup is empty";
                               },
                               {},
                               kOrsketDefaultValue,
                               -1},
                      Sequence{"ItemIndex 1 then 3",
                               [](Regulator& r) {
                                   r.entries();
                                   EXPECT_TRUE(r.sink.lines.empty()) << "adding chooses nothing";
                                   r.put(12, Variant(int32_t(1)));
                                   EXPECT_EQ(r.value(), u"two");
                                   // Three entries have indexes 0 to 2, so 3 is the first one out
                                   // of range: the index falls back to -1 and the event carries
                                   // the no-entry text.
                                   r.put(12, Variant(int32_t(3)));
                               },
                               {u"Modify two", u"Modify 0.0c"},
                               kOrsketNoEntryValue,
                               -1},
                      Sequence{"three notches down move once, and fire again at the last entry",
                               [](Regulator& r) {
                                   r.entries();
                                   r.put(12, Variant(int32_t(1)));
                                   // The first three messages move from 1 to 2. The next three
                                   // stay at 2, the last entry, and still fire an event.
                                   for (int i = 0; i < 3; ++i)
                                       r.notch(-120);
                                   EXPECT_EQ(r.value(), u"three");
                                   for (int i = 0; i < 3; ++i)
                                       r.notch(-120);
                               },
                               {u"Modify two", u"Modify three", u"Modify three"},
                               u"three",
                               2},
                      Sequence{"up selects the previous entry and stops at the first",
                               [](Regulator& r) {
                                   r.entries();
                                   // Six messages make two steps: the first goes from -1 to 0, the
                                   // second stays at 0, and both fire.
                                   for (int i = 0; i < 6; ++i)
                                       r.notch(120);
                               },
                               {u"Modify one", u"Modify one"},
                               u"one",
                               0},
                      Sequence{"the counted step is lost outside the last paint's rectangle",
                               [](Regulator& r) {
                                   r.entries();
                                   r.notch(-120);
                                   r.notch(-120);
                                   // This third message lies one pixel beyond the right edge, so
                                   // the counter restarts with no move. The corner point then
                                   // counts 1, the point at x = -1 counts 2, and (0, 0) is the
                                   // third and moves from -1 to 0.
                                   r.notch(-120, CPoint(Regulator::kW + 1, 5));
                                   r.notch(-120, CPoint(Regulator::kW, Regulator::kH));
                                   r.notch(-120, CPoint(-1, 5));
                                   r.notch(-120, CPoint(0, 0));
                               },
                               {u"Modify one"},
                               u"one",
                               0},
                      Sequence{"EnaWindow 0 and 2 block wheel and popup",
                               [](Regulator& r) {
                                   r.entries();
                                   // The value 2 is tried as well as 0 because only exactly 1
                                   // enables the control.
                                   for (int32_t e : {0, 2}) {
                                       EXPECT_EQ(r.call(15, {Variant(e)}).asInt(), 0);
                                       for (int i = 0; i < 3; ++i)
                                           r.notch(-120);
                                       EXPECT_FALSE(r.ctl->PopupAllowed()) << e;
                                   }
                                   r.call(15, {Variant(int32_t(1))});
                                   EXPECT_TRUE(r.ctl->PopupAllowed());
                               },
                               {},
                               kOrsketDefaultValue,
                               -1},
                      Sequence{"Reset after a selection fires nothing",
                               [](Regulator& r) {
                                   r.entries();
                                   r.put(12, Variant(int32_t(2)));
                                   // Drops the event caused by the selection, so that the expected
                                   // empty list speaks for Reset alone.
                                   r.sink.lines.clear();
                                   r.call(1);
                                   EXPECT_EQ(r.get(14).asInt(), 0);
                                   EXPECT_EQ(r.ctl->Popup()->GetMenuItemCount(), 0);
                                   // The next entry added after a reset must get the first command
                                   // again, or ids and indexes would drift apart.
                                   EXPECT_EQ(r.ctl->m_NextCommand, COrsketCtrl::kFirstCommand);
                               },
                               {},
                               kOrsketDefaultValue,
                               -1},
                      Sequence{"a popup command takes its index from the low 16 bits",
                               [](Regulator& r) {
                                   r.entries();
                                   // The high word is filled on purpose and must be ignored; 60387
                                   // - 60386 selects index 1.
                                   r.ctl->OnCommand(0x7F0000 | 60387, 0);
                                   CMenu* p = r.ctl->Popup();
                                   EXPECT_TRUE(p->IsChecked(60387));
                                   EXPECT_FALSE(p->IsChecked(60386));
                                   // All entries are expected to be radio items after the choice,
                                   // not only the marked one.
                                   for (wxMenuItem* mi : p->wxmenu()->GetMenuItems())
                                       EXPECT_EQ(mi->GetKind(), wxITEM_RADIO);
                                   // Index 4 is past the end of three entries, so the choice ends
                                   // at -1 with the no-entry text.
                                   r.ctl->OnCommand(60390, 0);
                               },
                               {u"Modify two", u"Modify 0.0c"},
                               kOrsketNoEntryValue,
                               -1},
                      Sequence{"a Value set by the host fires nothing and only marks modified",
                               [](Regulator& r) {
                                   // Cleared first, so that the flag seen afterwards can only come
                                   // from the write to Value.
                                   r.ctl->SetModifiedFlag(false);
                                   r.put(13, Variant(u"7 V"));
                                   EXPECT_TRUE(r.ctl->IsModified());
                               },
                               {},
                               u"7 V",
                               -1}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so other characters become
        // underscores. Labels have to stay distinct after that. The cast matters because
        // std::isalnum must not be given a negative char.
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST_F(Regulator, EntriesPastTheRadioRangeAreChosenWithoutAMark) {
    // With 52 entries the last has index 51, one past the radio range, which ends at 60386 + 50.
    // Choosing it sets the value but no mark; index 50 still gets one.
    for (int i = 0; i < 52; ++i)
        call(2, {Variant::text("e" + std::to_string(i))});
    EXPECT_EQ(ctl->Popup()->GetMenuItemID(51), 60386u + 51);
    ctl->OnCommand(60386 + 51, 0);
    EXPECT_EQ(value(), u"e51");
    EXPECT_FALSE(ctl->Popup()->IsChecked(60386 + 51));
    ctl->OnCommand(60386 + 50, 0);
    EXPECT_TRUE(ctl->Popup()->IsChecked(60386 + 50));
}

TEST_F(Regulator, StringCountReadsTheListSize) {
    entries();
    // The write succeeds, but the control replaces 99 with its own count.
    ASSERT_EQ(put(14, Variant(int32_t(99))), S_OK);
    EXPECT_EQ(get(14).asInt(), 3);
    // Entries go straight into the list to reach 40000 quickly; neither the popup nor the count
    // follows until the next write to property 14.
    for (int i = 0; i < 40000 - 3; ++i)
        ctl->m_List.emplace_back(u"x");
    put(14, Variant(int32_t(0)));
    // 40000 does not fit in a signed 16-bit number and wraps to -25536.
    EXPECT_EQ(get(14).asInt(), 40000 - 65536) << "kept as a 16-bit number";
}

TEST_F(Regulator, TwoRegulatorsShareTheWheelCounter) {
    COrsketCtrl* other = new COrsketCtrl();
    other->initNew();
    entries();
    for (auto* s : {u"a", u"b"})
        other->AddString(s);
    paint();
    {
        wxBitmap bmp(kW, kH, 24);
        wxMemoryDC mdc(bmp);
        CDC dc(mdc);
        // The second control needs a paint of its own, since each one keeps its own last
        // rectangle.
        other->DrawInto(dc, CRect(0, 0, kW, kH));
    }
    // One message goes to the first control and two to the other. The third of them reaches the
    // other control, so only that one moves.
    notch(-120);
    other->OnMouseWheel(0, -120, CPoint(5, 5));
    EXPECT_EQ(other->m_ItemIndex, -1);
    other->OnMouseWheel(0, -120, CPoint(5, 5));
    EXPECT_EQ(other->m_ItemIndex, 0) << "the third message of the process";
    EXPECT_EQ(ctl->m_ItemIndex, -1);
    other->release();
}

// Disabled colours are each channel doubled and held at 255, never a carry
// into the next channel.
TEST_F(Regulator, DisabledColoursAreDoubledPerChannel) {
    struct Case {
        uint32_t in, out;
    };
    // In 0x204080 the channels 0x20 and 0x40 double to 0x40 and 0x80, while 0x80 would reach 0x100
    // and is held at 0xFF. The last case shows that the top byte is dropped.
    for (const Case& c : {Case{0x8000, 0x00FF00}, Case{0x000000, 0x000000}, Case{0x204080, 0x4080FF},
                          Case{0x7F7F7F, 0xFEFEFE}, Case{0x80000005, 0x00000A}})
        EXPECT_EQ(orsketDisabledColour(c.in), c.out) << std::hex << c.in;
    put(7, Variant(uint32_t(0x102030)));
    wxImage img = paint();
    // RGB puts red in the low byte, the same layout as the control's colours, so pixels compare
    // directly with property values.
    auto at = [&](int x, int y) { return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); };
    EXPECT_EQ(at(kW / 2, 3), 0x102030u);
    for (int32_t e : {0, 2}) {
        call(15, {Variant(e)});
        img = paint();
        EXPECT_EQ(at(kW / 2, 3), 0x204060u) << e;
        // Counts pixels of the exact doubled text colour, staying two pixels inside the border.
        // The check is a lower limit because glyph shapes vary with the installed font.
        int text = 0;
        for (int y = 2; y < kH - 2; ++y)
            for (int x = 2; x < kW - 2; ++x)
                text += at(x, y) == 0x00FF00u;
        EXPECT_GT(text, 15) << "the green text doubled and held: " << e;
    }
}

TEST_F(Regulator, ValueSetByTheHostShowsAtTheNextPaint) {
    wxImage before = paint();
    put(13, Variant(u"WWWW"));
    wxImage after = paint();
    // Green is compared because the default text colour has only a green part, so changed glyphs
    // show up there.
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            changed += before.GetGreen(x, y) != after.GetGreen(x, y);
    EXPECT_GT(changed, 20);
}

TEST_F(Regulator, TheWidestEntryAndTheMinimumLengthFitTheFont) {
    paint();
    const LONG twelve = ctl->m_LogFont.lfWidth;
    // The usable width is 120 - 8 = 112, and 112 / 13 gives 8 in whole numbers, with 13 being the
    // minimum length plus one.
    EXPECT_EQ(twelve, (kW - 8) / 13) << "no entries: the minimum length of 12";
    EXPECT_EQ(ctl->m_LogFont.lfHeight, kH - 8);
    EXPECT_EQ(ctl->m_LogFont.lfCharSet, ANSI_CHARSET);
    call(16, {Variant(int16_t(3))});
    EXPECT_EQ(call(17).asInt(), 3);
    call(2, {Variant(u"WWWWWWWWWWWWWWWWWWWW")});
    paint();
    // Counting characters alone would give 112 / 21 = 5; the measured width of twenty wide letters
    // must push the font below that.
    EXPECT_LT(ctl->m_LogFont.lfWidth, (kW - 8) / 21) << "a wide entry narrows the font";
    EXPECT_EQ(ctl->m_TextLeft, kW / 2);
    EXPECT_EQ(ctl->m_TextTop, (kH - (kH - 8)) / 2 - 1);
}

TEST_F(Regulator, BagKeepsFourteenPropertiesInOrderAndTheTextCentre) {
    entries();
    put(12, Variant(int32_t(2)));
    // The text centre is computed while painting, so the paint has to come before the save.
    paint();
    PropertyBag bag;
    ASSERT_EQ(ctl->save(bag, true), S_OK);
    // Fourteen of these names are the control's own; the two extents come first. The comparison
    // also fixes their order.
    const std::vector<std::string> expected{
        "_ExtentX", "_ExtentY", "ClrBgr", "ClrText",   "BevelRight",  "BevelLeft", "BevelUp", "BevelDown",
        "FontFace", "Italic",   "Bold",   "ItemIndex", "StringCount", "TextLeft",  "TextTop", "Value"};
    EXPECT_EQ(bag.names(), expected);
    EXPECT_EQ(bag.get("TextLeft"), std::to_string(kW / 2)) << "the text centre";
    EXPECT_EQ(bag.get("Value"), "three");
    COrsketCtrl* other = new COrsketCtrl();
    // Loading restores index and value as stored without applying the index to the list, which is
    // empty here.
    ASSERT_EQ(other->load(*PropertyBag::fromText(bag.toText())), S_OK);
    EXPECT_EQ(other->m_Value, u"three");
    EXPECT_EQ(other->m_ItemIndex, 2);
    EXPECT_EQ(other->m_StringCount, 3) << "as stored, though the list is not";
    EXPECT_TRUE(other->m_List.empty());
    other->release();
    // A bag with a version but no properties makes the load fall back to defaults, replacing the
    // "three" chosen earlier.
    PropertyBag empty;
    empty.setVersion(makeVersion(1, 0));
    ASSERT_EQ(ctl->load(empty), S_OK);
    EXPECT_EQ(ctl->m_Value, kOrsketDefaultValue) << "the stored default is the Cyrillic text";
    EXPECT_EQ(ctl->m_ClrText, 0x8000u);
    EXPECT_EQ(ctl->m_Bold, 0);
}

TEST_F(Regulator, DescribesItselfAsRegistered) {
    EXPECT_EQ(ctl->GetMiscStatus(), 0x20191u);
    EXPECT_TRUE(orsketApp().info().insertable);
    EXPECT_EQ(ctl->GetPropPageIDs(),
              std::vector<Guid>{*Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C4003}")});
    EXPECT_EQ(ctl->GetUserTypeName(), u"Orsket Control");
    const TypeLibrary& lib = *ctl->typeLibrary();
    EXPECT_EQ(lib.problem(), "");
    // Ids 1 to 17 run without gaps; a row missing from the member table shows up here with its
    // number.
    for (DispId id = 1; id <= 17; ++id)
        EXPECT_NE(lib.findInterface("_DOrsket")->find(id), nullptr) << id;
    EXPECT_NE(lib.findInterface("_DOrsket")->find(DISPID_ABOUTBOX), nullptr);
    EXPECT_EQ(ctl->Popup()->GetMenuItemCount(), 0) << "the resource's separator is gone";
    COrsketPropPage page(orsketApp());
    EXPECT_EQ(page.helpFile(), u"Orsket.HLP");
    page.addRef();
}

} // namespace
