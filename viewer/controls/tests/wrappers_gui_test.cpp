// Every wrapper over its real control: made by class id (registered from
// lib/ when the settings store does not know it), typed members reaching the
// control's dispatch numbers with the control's own argument types, an empty
// wrapper answering nothing, and a control that cannot be made telling the
// user which one in words.
#include "ControlRegistry.h"
#include "HostedControls.h"

#include "varnik/com/module.h"
#include "varnik/os/settings.h"
#include "varnik/translation.h"
#include "varnik/ui/test_app.h"
#include "wx_assertions.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

// Gives each test a bare frame to put controls in. The assertion check comes last in TearDown,
// after the loop has carried out the frame's delayed deletion, so that faults while controls are
// going away are caught.
class Wrappers : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        lorvane::testing::catchWxAssertions();
        frame = new wxFrame(nullptr, wxID_ANY, "wrappers", wxPoint(0, 0), wxSize(800, 600));
        frame->Show();
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
        lorvane::testing::expectNoWxAssertions();
    }
};

// The raw answer of a property, for comparing with what the typed member sent.
Variant raw(CHostedControlWrapper& w, DispId id, std::vector<Variant> args = {}) {
    // Goes to the control by number, past the typed members. A getter and a setter that shared one
    // wrong number would still agree with each other; comparing with this answer shows the
    // mistake.
    return w.GetProperty(id, std::move(args));
}

struct WrapperCase {
    const char* name;
    std::function<std::unique_ptr<CHostedControlWrapper>()> make;
    bool window; // shown at run time (the directories control is not)
    // Typed calls, checked against the control's own answers.
    std::function<void(CHostedControlWrapper&)> exercise;
};

// Returns a function that makes the wrapper, not the wrapper itself. The table is built before any
// test has started wx, and each test then gets a fresh object.
template <class W> std::function<std::unique_ptr<CHostedControlWrapper>()> make() {
    return [] { return std::make_unique<W>(); };
}

// The cast is unchecked: the exercise function in a table row must name the same class as that
// row's make.
template <class W> W& as(CHostedControlWrapper& w) {
    return static_cast<W&>(w);
}

void graph(CHostedControlWrapper& base) {
    auto& g = as<CBelvarctrl1>(base);
    g.SetClrFon(RGB(10, 20, 30));
    // Compared as Variants and not as plain numbers, here and below, so that the expected value is
    // written in the type the control should hold.
    EXPECT_EQ(raw(g, 1), Variant(uint32_t(RGB(10, 20, 30))));
    EXPECT_EQ(g.GetClrFon(), RGB(10, 20, 30));
    g.SetNumber(2);
    g.SetSize(4);
    EXPECT_EQ(raw(g, 7), Variant(int32_t(4)));
    EXPECT_EQ(g.GetNumber(), 2);
    g.SetXfirst(0.25);
    g.SetXend(8.5);
    EXPECT_EQ(raw(g, 11), Variant(0.25)) << "a double, not cut to an integer";
    EXPECT_EQ(raw(g, 12), Variant(8.5));
    g.SetTextXAxis(u"Время, с");
    EXPECT_EQ(raw(g, 46), Variant(std::u16string(u"Время, с")));
    EXPECT_EQ(g.GetTextXAxis(), u"Время, с");
    g.SetAltCoords(0);
    EXPECT_EQ(raw(g, 48), Variant(int32_t(0)));

    // The call passes only the address. The array lives to the end of this function, past the
    // later calls such as Display.
    const float samples[4] = {1, 2, 3, 4};
    g.Paint(samples);
    // What Paint returns is not judged. S_OK says that the number exists and that the arguments
    // were accepted in these types, and the calls below are checked in the same way.
    EXPECT_EQ(g.LastCallResult(), S_OK) << "the buffer travels as an address";
    const float xs[4] = {0, 1, 2, 4};
    g.AltC(xs);
    EXPECT_EQ(g.LastCallResult(), S_OK);
    // No particular answer is expected, only that the same text for the same index gives the same
    // one twice.
    EXPECT_EQ(g.PutChnText(u"Канал 1", 0), g.PutChnText(u"Канал 1", 0));
    EXPECT_EQ(g.LastCallResult(), S_OK);
    g.FormatX(u" = %8.9g ");
    EXPECT_EQ(g.LastCallResult(), S_OK);
    g.Display();
    EXPECT_EQ(g.LastCallResult(), S_OK);
    g.AutoScaleY();
    EXPECT_EQ(g.LastCallResult(), S_OK);
    g.getStartPoint();
    EXPECT_EQ(g.LastCallResult(), S_OK);
    g.GetPointerToXCoords();
    EXPECT_EQ(g.LastCallResult(), S_OK) << "an address comes back as a pointer";
}

void spectrogram(CHostedControlWrapper& base) {
    auto& s = as<CCindralctrl1>(base);
    s.SetColorMin(1.5f);
    // 1.5 and 0.125 have exact binary forms, so comparing for equality is sound here.
    EXPECT_EQ(raw(s, 40), Variant(1.5f)) << "a float";
    EXPECT_EQ(s.GetColorMin(), 1.5f);
    s.SetDeltaT(0.125);
    EXPECT_EQ(raw(s, 6), Variant(0.125));
    s.SetCommentInd(2);
    EXPECT_EQ(raw(s, 29), Variant(int32_t(2)));
    s.SetCommentSTR(u"Комментарий");
    EXPECT_EQ(s.GetCommentSTR(), u"Комментарий");
    s.Display();
    EXPECT_EQ(s.LastCallResult(), S_OK);
    s.GetFormatXY();
    EXPECT_EQ(s.LastCallResult(), S_OK);
    s.GetPointAt(0, 0);
    EXPECT_EQ(s.LastCallResult(), S_OK) << "two 32-bit integers";
    s.GetPointerOfLineData();
    EXPECT_EQ(s.LastCallResult(), S_OK);
}

void colourScale(CHostedControlWrapper& base) {
    auto& c = as<CWendractrl1>(base);
    c.SetMathly(-2.5);
    c.SetMathdy(40.0);
    EXPECT_EQ(raw(c, 1), Variant(-2.5));
    EXPECT_EQ(raw(c, 2), Variant(40.0));
    c.SetBlack(1);
    EXPECT_EQ(raw(c, 3), Variant(int32_t(1)));
    c.SetAutoColor(0);
    EXPECT_EQ(c.GetAutoColor(), 0);
    c.Redraw();
    EXPECT_EQ(c.LastCallResult(), S_OK);
}

void directories(CHostedControlWrapper& base) {
    auto& d = as<CDDurnel>(base);
    const std::u16string signals = d.Durnel(u"DirSignal");
    EXPECT_EQ(d.LastCallResult(), S_OK) << "one text";
    EXPECT_EQ(d.DurnelW(u"DirSignal"), signals);
    EXPECT_EQ(d.LastCallResult(), S_OK);
    // The file found is not checked, as it depends on what lies in that directory; only the
    // passing of three texts is.
    d.GetNextFileInDir(signals, u"signal", u"dtu");
    EXPECT_EQ(d.LastCallResult(), S_OK) << "three texts";
}

void dataServer(CHostedControlWrapper& base) {
    base.InvokeMethod(1);
    EXPECT_EQ(base.LastCallResult(), DISP_E_MEMBERNOTFOUND) << "the data server answers nothing";
}

void plotter(CHostedControlWrapper& base) {
    auto& p = as<CPlotterxyctrl1>(base);
    const float x[3] = {1, 2, 3}, y[3] = {10, 20, 5};
    // SetXYPoints sends two addresses and no length, so the count has to be set first, to the
    // three elements each array has.
    p.SetPointCount(3);
    EXPECT_EQ(raw(p, 19), Variant(int32_t(3)));
    EXPECT_EQ(p.SetXYPoints(x, y), 3) << "two arrays as addresses";
    EXPECT_EQ(p.DrawPoints(), 3);
    EXPECT_EQ(p.SetCursor(1, true), 1);
    EXPECT_EQ(p.GetCursor(), 1);
    // The cursor index counts from 0: index 1 is the second point, whose x is 2.
    EXPECT_EQ(p.GetCursorX(), 2.0f);
    EXPECT_EQ(p.FormatX(u"X = %.3f"), 0);
    // A format with a number conversion answers 0, one without any answers -1.
    EXPECT_EQ(p.FormatY(u"no conversion"), -1);
    p.SetTitleX(u"Частота");
    EXPECT_EQ(raw(p, 64), Variant(std::u16string(u"Частота")));
    p.SetShowGrid(false);
    EXPECT_EQ(raw(p, 32), Variant::fromBool(false));
    EXPECT_FALSE(p.GetShowGrid());
    p.SetShowAxes(true);
    EXPECT_TRUE(p.GetShowAxes());
    p.SetFontFace(u"VARNIK");
    EXPECT_EQ(p.GetFontFace(), u"VARNIK");
    p.SetMargin(12);
    EXPECT_EQ(raw(p, 44), Variant(int32_t(12)));
}

void grid(CHostedControlWrapper& base) {
    auto& g = as<CMshflexgrid1>(base);
    g.SetRows(6);
    g.SetCols(4);
    EXPECT_EQ(raw(g, 4), Variant(int32_t(6)));
    EXPECT_EQ(raw(g, 5, {Variant(int32_t(0))}), Variant(int32_t(4))) << "columns of band 0";
    EXPECT_EQ(g.GetCols(), 4);
    g.SetTextMatrix(2, 3, u"ячейка");
    EXPECT_EQ(raw(g, 65, {Variant(int32_t(2)), Variant(int32_t(3))}), Variant(std::u16string(u"ячейка")));
    EXPECT_EQ(g.GetTextMatrix(2, 3), u"ячейка");
    g.SetColWidth(1, 1500);
    EXPECT_EQ(raw(g, 57, {Variant(int32_t(1)), Variant(int32_t(0))}), Variant(int32_t(1500)));
    // Column 2 starts after columns 0 and 1, and column 1 has just been set to 1500.
    EXPECT_EQ(g.GetColPos(2), g.GetColWidth(0) + 1500) << "left edges are the sums of the widths before";
    // Guards the next check, which would hold trivially as 0 = 0 + 0 if the rows had no height.
    EXPECT_GT(g.GetRowHeight(1), 0);
    EXPECT_EQ(g.GetRowPos(2), g.GetRowHeight(0) + g.GetRowHeight(1));
    g.SetRow(3);
    g.SetCol(2);
    g.SetRowSel(4);
    g.SetColSel(3);
    // Setting RowSel and ColSel must leave the current cell alone: Row stays 3 and Col stays 2,
    // while 4 and 3 are the other corner of the selection.
    EXPECT_EQ(raw(g, 10), Variant(int32_t(3)));
    EXPECT_EQ(raw(g, 11), Variant(int32_t(2)));
    EXPECT_EQ(g.GetRowSel(), 4);
    EXPECT_EQ(g.GetColSel(), 3);
    g.SetRedraw(false);
    EXPECT_EQ(raw(g, 25), Variant::fromBool(false)) << "a boolean";
    g.SetRedraw(true);
    g.SetMember47(0);
    EXPECT_EQ(raw(g, 47), Variant(int32_t(0)));
    g.Refresh();
    EXPECT_EQ(g.LastCallResult(), S_OK);
}

// Each row pairs a maker with the exercise written for the same class. The names carry spaces for
// reading and are adapted below for use as test names.
const WrapperCase kWrappers[] = {
    {"graph", make<CBelvarctrl1>(), true, graph},
    {"spectrogram", make<CCindralctrl1>(), true, spectrogram},
    {"colour scale", make<CWendractrl1>(), true, colourScale},
    {"standard directories", make<CDDurnel>(), false, directories},
    {"data server", make<CDSRV>(), true, dataServer},
    {"XY plotter", make<CPlotterxyctrl1>(), true, plotter},
    {"grid", make<CMshflexgrid1>(), true, grid},
};

class EveryWrapper : public Wrappers, public ::testing::WithParamInterface<WrapperCase> {};

TEST_P(EveryWrapper, MakesItsControlByClassIdAndCallsItInItsOwnTypes) {
    const WrapperCase& c = GetParam();
    std::unique_ptr<CHostedControlWrapper> w = c.make();
    ASSERT_EQ(w->Create(frame, CRect(10, 10, 410, 310), 1007), S_OK)
        << c.name << ": " << w->LastError().size();
    ASSERT_TRUE(w->IsCreated());
    EXPECT_TRUE(w->LastError().empty());
    ASSERT_NE(w->Host(), nullptr);
    // The class id must parse as a GUID, since the result is dereferenced unchecked. Comparing it
    // with the host's registration shows that this class was made and not merely some control.
    EXPECT_EQ(w->Host()->registration().clsid, *Guid::parse(w->ClassId())) << "made by its class id";
    EXPECT_EQ(w->GetDlgCtrlID(), 1007u);
    if (c.window) {
        ASSERT_NE(w->GetSafeHwnd(), nullptr);
        EXPECT_EQ(w->GetSafeHwnd()->GetParent(), frame);
        EXPECT_EQ(w->GetSafeHwnd()->GetId(), 1007);
        w->MoveWindow(CRect(20, 30, 220, 130));
        // CRect holds left, top, right and bottom, wxRect holds position and size: 220 - 20 gives
        // the width 200, 130 - 30 the height 100.
        EXPECT_EQ(w->GetSafeHwnd()->GetRect(), wxRect(20, 30, 200, 100));
        w->ShowWindow(false);
        EXPECT_FALSE(w->GetSafeHwnd()->IsShown());
        w->ShowWindow(true);
    } else {
        EXPECT_EQ(w->GetSafeHwnd(), nullptr) << "invisible at run time: no window";
        // With no window these two calls have nothing to act on; they must simply return.
        w->MoveWindow(CRect(20, 30, 220, 130));
        w->ShowWindow(true);
    }
    c.exercise(*w);
    w->DestroyWindow();
    EXPECT_FALSE(w->IsCreated());
    EXPECT_EQ(w->GetSafeHwnd(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryWrapper, ::testing::ValuesIn(kWrappers),
                         [](const ::testing::TestParamInfo<WrapperCase>& i) {
                             std::string n = i.param.name;
                             // gtest allows only letters, digits and underscores here, so "XY
                             // plotter" becomes "XY_plotter".
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(Wrappers, AWrapperWithoutAControlAnswersNothingAndChangesNothing) {
    CBelvarctrl1 g;
    EXPECT_FALSE(g.IsCreated());
    EXPECT_EQ(g.GetSafeHwnd(), nullptr);
    EXPECT_EQ(g.Host(), nullptr);
    EXPECT_EQ(g.GetDlgCtrlID(), 0u);
    g.SetSize(10);
    // Still 0 after SetSize(10): the wrapper keeps no copy of a value, and without a control the
    // value is lost.
    EXPECT_EQ(g.GetSize(), 0);
    EXPECT_EQ(g.GetXend(), 0.0);
    EXPECT_EQ(g.GetTextXAxis(), u"");
    EXPECT_EQ(g.GetPointerToXCoords(), nullptr);
    g.AutoScaleY();
    g.MoveWindow(CRect(0, 0, 10, 10));
    g.ShowWindow(true);
    EXPECT_EQ(g.LastCallResult(), E_UNEXPECTED);
    CMshflexgrid1 grid;
    EXPECT_EQ(grid.GetTextMatrix(1, 1), u"");
    grid.SetTextMatrix(1, 1, u"x");
    EXPECT_EQ(grid.GetRows(), 0);
}

TEST_F(Wrappers, AControlWhoseParentWentFirstHasNoWindowAndGoesQuietly) {
    auto* holder = new wxWindow(frame, wxID_ANY);
    auto g = std::make_unique<CMshflexgrid1>();
    ASSERT_EQ(g->Create(holder, CRect(0, 0, 200, 100), 1042), S_OK);
    // A child window is deleted at once by Destroy, and the grid's window goes with it while the
    // wrapper is still in use. The wrapper has to notice this and answer null instead of a stale
    // pointer.
    holder->Destroy(); // the page's panel, taken by its tab control
    EXPECT_EQ(g->GetSafeHwnd(), nullptr);
    g->MoveWindow(CRect(0, 0, 10, 10));
    g->ShowWindow(true);
    g->SetRows(3);
    EXPECT_EQ(g->GetRows(), 3) << "the control object itself is still there";
    // Released here, inside the test, so that an attempt to delete the vanished window a second
    // time would show up in this test.
    g.reset();
}

TEST_F(Wrappers, ARefusedCallLeavesTheTypedAnswerEmptyAndSaysWhy) {
    CMshflexgrid1 g;
    ASSERT_EQ(g.Create(frame, CRect(0, 0, 300, 200), 1042), S_OK);
    g.SetRows(3);
    g.SetCols(3);
    g.SetTextMatrix(1, 1, u"12");
    EXPECT_EQ(g.GetTextMatrix(1, 1), u"12");
    // Row 100 lies outside the three rows. A typed getter can only return an empty text, which a
    // blank cell gives too, so LastCallResult is what tells the two apart.
    EXPECT_EQ(g.GetTextMatrix(100, 1), u"");
    EXPECT_EQ(g.LastCallResult(), DISP_E_BADINDEX);
    g.SetTextMatrix(100, 1, u"lost");
    EXPECT_EQ(g.LastCallResult(), DISP_E_BADINDEX);
    EXPECT_EQ(g.GetColWidth(-5), 0);
    EXPECT_EQ(g.GetTextMatrix(1, 1), u"12") << "nothing else changed";
}

TEST_F(Wrappers, EventsOfTheControlReachTheHandlerSetBeforeOrAfterCreation) {
    // Declared before the wrapper and so destroyed after it: the handlers hold these by reference,
    // and an event raised while the grid goes away still finds them.
    std::vector<std::string> before, after;
    CMshflexgrid1 g;
    g.SetEventHandler([&](DispId, const std::string& name, std::span<Variant>) { before.push_back(name); });
    ASSERT_EQ(g.Create(frame, CRect(0, 0, 300, 200), 1042), S_OK);
    g.SetRows(4);
    g.SetCols(3);
    g.SetRow(2);
    EXPECT_FALSE(before.empty()) << "the current cell moved";
    g.SetEventHandler([&](DispId, const std::string& name, std::span<Variant>) { after.push_back(name); });
    const std::size_t seen = before.size();
    g.SetRow(3);
    // A new handler replaces the old one and is not added to it: the first list no longer grows
    // once the second is set.
    EXPECT_EQ(before.size(), seen);
    EXPECT_FALSE(after.empty());
}

// Each 16-bit unit is cut to a char, so Cyrillic does not survive; comparisons must use the
// original text.
std::string utf8(const std::u16string& s) {
    return std::string(s.begin(), s.end()); // for failure messages only
}

TEST_F(Wrappers, AControlThatCannotBeMadeLeavesTheWrapperEmptyAndSaysWhichInWords) {
    // A class nobody registered.
    CBelvarctrl1 unknown;
    const char* const kNobody = "{0BAD0000-1111-2222-3333-444455556666}";
    EXPECT_EQ(unknown.Create(kNobody, frame, CRect(0, 0, 100, 100), 1), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(unknown.IsCreated());
    EXPECT_NE(unknown.LastError().find(u"{0BAD0000-1111-2222-3333-444455556666}"), std::u16string::npos)
        << utf8(unknown.LastError());

    // The grid registered with a library that does not load.
    ASSERT_TRUE(lorvane::controls::EnsureRegistered(CMshflexgrid1::kClassId));
    const std::filesystem::path broken = std::filesystem::temp_directory_path() / "lorvane-broken-grid.so";
    std::ofstream(broken) << "not a library";
    const std::string key = std::string(kClassesKey) + "/CLSID/" + std::string(CMshflexgrid1::kClassId);
    // The class stays registered but now points at a text file. The failure is therefore in
    // loading the library, CO_E_ERRORINDLL, and not REGDB_E_CLASSNOTREG as for the unknown class
    // above.
    ASSERT_TRUE(varnik::os::settings::setString(varnik::os::Root::User, key + "/InprocServer32", "",
                                                broken.string()));
    CMshflexgrid1 grid;
    EXPECT_EQ(grid.Create(frame, CRect(0, 0, 100, 100), 1042), CO_E_ERRORINDLL);
    EXPECT_FALSE(grid.IsCreated());
    // The expected word goes through TranslateText as well, so the check does not depend on the
    // language in use.
    EXPECT_NE(grid.LastError().find(TranslateText(u"таблица")), std::u16string::npos)
        << utf8(grid.LastError());
    // The whole key goes, not just the changed value, so the next Create finds the class
    // unregistered and registers it anew. Left in place, the broken path would spoil that Create
    // and later tests that make a grid.
    varnik::os::settings::deleteKey(varnik::os::Root::User, key);
    std::filesystem::remove(broken);

    // Once its library is back where the program finds it, the control is made.
    CMshflexgrid1 again;
    EXPECT_EQ(again.Create(frame, CRect(0, 0, 100, 100), 1042), S_OK) << utf8(again.LastError());

    CWendractrl1 orphan;
    // A missing parent is refused with a code of its own, and the wrapper still has words for it.
    EXPECT_EQ(orphan.Create(nullptr, CRect(0, 0, 10, 10), 1), E_POINTER);
    EXPECT_FALSE(orphan.LastError().empty());
}

// The words for each way a creation fails: the control's name for the user,
// and for an unregistered one the library that is missing.
struct ErrorCase {
    std::string_view clsid;
    HRESULT why;
    // Pieces that must occur somewhere in the message, so the sentence around them may be reworded
    // freely.
    std::vector<std::u16string> mentions;
};

TEST(CreationErrors, NameTheControlAndTheReason) {
    // The rows cover each kind of answer: an unregistered class names its library, one that fails
    // to load needs only the control's name, and E_FAIL shows its code as 0x80004005. The grid is
    // looked up by program id and by GUID, and an id nobody knows is quoted as it is.
    const ErrorCase cases[] = {
        {CBelvarctrl1::kClassId, REGDB_E_CLASSNOTREG, {TranslateText(u"график"), u"libBelvar.so"}},
        {CCindralctrl1::kClassId, REGDB_E_CLASSNOTREG, {TranslateText(u"спектрограмма"), u"libCindral.so"}},
        {CWendractrl1::kClassId, CO_E_ERRORINDLL, {TranslateText(u"цветовая шкала")}},
        {CDDurnel::kClassId, E_FAIL, {TranslateText(u"стандартные директории"), u"0x80004005"}},
        {CDSRV::kClassId, REGDB_E_CLASSNOTREG, {TranslateText(u"сервер данных"), u"libVarnikDataServer.so"}},
        {CPlotterxyctrl1::kClassId,
         REGDB_E_CLASSNOTREG,
         {TranslateText(u"XY-график"), u"libVarnikXYPlotter.so"}},
        {"VARNIKGRID.VarnikGridCtrl.1",
         REGDB_E_CLASSNOTREG,
         {TranslateText(u"таблица"), u"libVarnikGrid.so"}},
        {"{0ECD9B64-23aa-11d0-b351-00a0c9055d8e}", CO_E_ERRORINDLL, {TranslateText(u"таблица")}},
        {"NOBODY.Nothing.1", REGDB_E_CLASSNOTREG, {u"NOBODY.Nothing.1"}},
    };
    for (const ErrorCase& c : cases) {
        const std::u16string text = lorvane::controls::CreationError(c.clsid, c.why);
        // A leftover %s would mean that a placeholder in the sentence was never filled in.
        EXPECT_EQ(text.find(u"%s"), std::u16string::npos) << c.clsid;
        for (const std::u16string& m : c.mentions)
            EXPECT_NE(text.find(m), std::u16string::npos) << c.clsid << ": " << utf8(m);
    }
}

} // namespace
