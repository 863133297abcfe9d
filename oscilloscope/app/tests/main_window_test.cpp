// The main window on the simulated type-13 device: the front-panel events
// run through the hosted controls (the state is put into the control, the
// handler reads it back as the control's event would make it), the screen's
// drag report, the two layouts, the window's messages and the start and
// exit sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fft_frame.h"
#include "main_window.h"
#include "shown_text.h"
#include "unit2/unit2_block.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/postoffice.h"

#include "varnik/ui/test_app.h"
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <wx/frame.h>

using namespace quillmar;
using varnik::com::Variant;

namespace {

double number(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::R8, o) == 0 ? o.asR8() : -1e300;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        InitTranslation();
    }
    void TearDown() override {
        if (w && !w->Exited()) w->ExitSequence();
        if (w) w->Destroy();
        varnik::ui::pumpWx();
    }
    bool open() {
        CKOscillographDlg::Options o;
        o.args = args;
        o.messageSink = [this](const std::string& m) { messages.push_back(m); };
        o.driveMeasureDialog = [this](CMeasureDlg& d) {
            if (drive) drive(d);
            d.End(IDCANCEL); // nothing is left open
        };
        o.chooseRecordFile = [this](const std::string& folder, const std::string& proposed,
                                    const std::string&) {
            proposals.push_back(proposed);
            return chooseFile ? chooseFile(folder, proposed) : std::string();
        };
        if (driveAbout) o.driveAbout = [this](CDialog& d) { driveAbout(d); };
        o.driveColourSheet = [this](CKOscPropSheet& sheet) {
            if (driveSheet) driveSheet(sheet);
            sheet.End(IDCANCEL);
        };
        w = new CKOscillographDlg(std::move(o));
        const bool ok = w->OnInitDialog();
        if (!ok) w = nullptr; // it destroyed itself
        varnik::ui::pumpWx();
        return ok;
    }
    double screen(const char* property) { return number(w->Control(1000)->Get(property)); }

    std::vector<std::string> args;
    // The record's save dialog: the path chosen (empty: cancelled).
    std::function<std::string(const std::string& folder, const std::string& proposed)> chooseFile;
    std::vector<std::string> proposals;
    std::function<void(CKOscPropSheet&)> driveSheet;
    std::function<void(CDialog&)> driveAbout;
    // What the measurement dialog's user does once it is up.
    std::function<void(CMeasureDlg&)> drive;
    CKOscillographDlg* w = nullptr;
    std::vector<std::string> messages;
};

// With no type-13 device the start-up shows error 4 once, runs the exit
// sequence and closes the window.
TEST_F(MainWindow, WithoutADeviceShowsError4AndCloses) {
    // The simulated USB oscilloscope off, and no Bluetooth slot answering.
    const std::string key =
        std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(kDeviceType));
    ASSERT_TRUE(varnik::os::settings::setDword(varnik::os::Root::Machine, key, "Count", 0));
    ::setenv("VARNIK_SIM_BT_OSC_SLOTS", "0", 1);
    const bool opened = open();
    ::unsetenv("VARNIK_SIM_BT_OSC_SLOTS");
    varnik::os::settings::deleteValue(varnik::os::Root::Machine, key, "Count");
    EXPECT_FALSE(opened);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], TranslateText(DeviceErrorText(kNotFound)));
    EXPECT_EQ(w, nullptr);
    // The device was released: a window started afterwards opens it.
    messages.clear();
    ASSERT_TRUE(open()) << (messages.empty() ? "" : messages.front());
}

TEST_F(MainWindow, StartsAcquiringWithTheResetPanel) {
    ASSERT_TRUE(open());
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(w->State().m_bDeviceOpen);
    EXPECT_EQ(w->State().m_nRunState, 1);
    EXPECT_NE(number(w->Control(1099)->Get("Down")), 0);
    EXPECT_EQ(w->regulatorText(ctl::kVoltsPerDiv1),
              w->State().m_VoltScales[1].Texts()[std::size_t(w->State().m_VoltScales[1].IndexOfValue(0.2f))]);
    EXPECT_DOUBLE_EQ(w->indicatorValue(1039), 2.5);
    EXPECT_DOUBLE_EQ(w->indicatorValue(1040), 3.0);
    EXPECT_FALSE(w->ControlEnabled(1051)); // the math channel starts hidden
    EXPECT_TRUE(w->ControlEnabled(1039));
    EXPECT_EQ(w->GetMinSize(), wxSize(500, 300));
    // The timers move the engine on: a tick reads the ring.
    for (int i = 0; i < 5; ++i) {
        wxMilliSleep(100);
        varnik::ui::pumpWx();
    }
    EXPECT_GT(w->State().m_nPointsShown, 0);
}

// A selection runs the regulator's handlers once, whether the control fires
// its own change event or the window has to run them itself.
TEST_F(MainWindow, ASelectionRunsItsHandlersOnce) {
    ASSERT_TRUE(open());
    for (int id : {ctl::kTimeBase, 1160, ctl::kTriggerSource}) {
        const uint64_t before = w->ControlEvents();
        w->SelectEntry(id, 1);
        EXPECT_EQ(w->ControlEvents() - before, 1u) << id;
        EXPECT_EQ(w->regulatorIndex(id), 1) << id;
        EXPECT_EQ(number(w->Control(id)->Get("ItemIndex")), 1) << id;
    }
}

// Values and their units read in the language of the captions: the time
// base regulator and the legends carry the unit of the dictionary's block.
TEST_F(MainWindow, UnitsAreShownInTheCaptionsLanguage) {
    ASSERT_TRUE(open());
    const std::string unit = TranslateText("мкс");
    const std::string shown = varnik::os::utf16ToUtf8(w->Control(ctl::kTimeBase)->Get("Value").asText());
    EXPECT_EQ(shown, "250 " + unit);
    if (unit != "мкс") {
        EXPECT_EQ(shown.find("мкс"), std::string::npos);
    }
    EXPECT_EQ(ShownText("1.00 кГц"), "1.00 " + TranslateText("кГц"));
    EXPECT_EQ(ShownText("Нет ошибок"), TranslateText("Нет ошибок"));
    EXPECT_EQ(ShownText("12 qq"), "12 qq"); // a unit without a row stays as it is
}

TEST_F(MainWindow, ProbeTenKeepsTheEntryIndex) {
    ASSERT_TRUE(open());
    const int before = w->regulatorIndex(ctl::kVoltsPerDiv1);
    w->SelectEntry(1044, 1);
    EXPECT_FLOAT_EQ(w->State().m_VoltScales[1].Min(), 0.02f);
    EXPECT_FLOAT_EQ(w->State().m_VoltScales[1].Max(), 50.0f);
    EXPECT_EQ(w->regulatorIndex(ctl::kVoltsPerDiv1), before);
    EXPECT_EQ(number(w->Control(1102)->Get("ItemIndex")), before);
    EXPECT_TRUE(w->State().m_bReconfigure);
}

TEST_F(MainWindow, AfterglowEntries) {
    ASSERT_TRUE(open());
    w->PressButton(1099, false);
    struct Case {
        int entry, graphs, style;
    };
    for (const Case c :
         {Case{0, 1, 0}, Case{1, 10, 0}, Case{2, 20, 0}, Case{3, 50, 0}, Case{4, 10, 1}, Case{5, 10, 2}}) {
        w->SelectEntry(1160, c.entry);
        EXPECT_EQ(w->State().m_nAfterglow, c.graphs) << c.entry;
        EXPECT_EQ(screen("AfterGlowGraphs"), c.graphs) << c.entry;
        EXPECT_EQ(screen("AFTERGLOWSTYLE"), c.style) << c.entry;
    }
}

TEST_F(MainWindow, FastTimeBaseDisablesAcquisitionControls) {
    ASSERT_TRUE(open());
    const CValueScale& tb = w->State().m_TimeBaseScale;
    const int fast = tb.IndexOfValue(1e-5f), slow = tb.IndexOfValue(1e-3f);
    ASSERT_FLOAT_EQ(tb.ValueAt(fast), 1e-5f);
    struct Case {
        int mode;
        bool averages; // 1155 enabled again above the threshold
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        w->SelectEntry(1153, c.mode);
        w->SelectEntry(1104, fast);
        EXPECT_TRUE(w->State().m_bFastTimebase);
        for (int id : {1153, 1155, 1154, 1078})
            EXPECT_FALSE(w->ControlEnabled(id)) << id;
        w->SelectEntry(1104, slow);
        EXPECT_FALSE(w->State().m_bFastTimebase);
        EXPECT_TRUE(w->ControlEnabled(1153));
        EXPECT_EQ(w->ControlEnabled(1155), c.averages) << c.mode;
        EXPECT_EQ(w->ControlEnabled(1078), c.averages) << c.mode;
    }
}

TEST_F(MainWindow, InvertedTriggerSourceMovesTheMarker) {
    ASSERT_TRUE(open());
    w->SelectEntry(1106, 0);
    w->PressButton(1042, true);
    w->SetIndicator(1039, 2);
    w->SetIndicator(1040, 1);
    w->SetIndicator(1039, 3);
    EXPECT_NEAR(w->SynchLevelMarker(), 0.7, 1e-9);
    EXPECT_NEAR(screen("SynchLevelPos"), 0.7, 1e-9);
    // Not inverted: (3 + 1) / 10 + 0.5.
    w->PressButton(1042, false);
    EXPECT_NEAR(w->SynchLevelMarker(), 0.9, 1e-9);
    EXPECT_GT(w->State().g_ChannelFactor[1], 0);
}

TEST_F(MainWindow, DraggedDelayAndLevel) {
    ASSERT_TRUE(open());
    w->SelectEntry(1106, 0);
    w->SetIndicator(1039, 2);
    w->State().m_bReconfigure = false;
    CHostedCtrl* sc = w->Control(1000);
    sc->Put("DelayPos", Variant(0.7));
    w->OnParametersChanged();
    EXPECT_NEAR(w->Data().delay, 2.0, 1e-6);
    EXPECT_NEAR(w->indicatorValue(1054), 2.0, 1e-6);
    EXPECT_TRUE(w->State().m_bReconfigure);
    // A level dragged to 0.8: M = 3 divisions over the channel's 2 gives 1.
    w->State().m_bReconfigure = false;
    sc->Put("SynchLevelPos", Variant(0.8));
    w->OnParametersChanged();
    EXPECT_NEAR(w->Data().level, 1.0, 1e-6);
    EXPECT_NEAR(w->indicatorValue(1040), 1.0, 1e-6);
    EXPECT_TRUE(w->State().m_bReconfigure);
    // A delay beyond the indicator's limits is limited by it.
    sc->Put("DelayPos", Variant(1.5));
    w->OnParametersChanged();
    EXPECT_NEAR(w->Data().delay, 5.0, 1e-6);
}

TEST_F(MainWindow, ChannelSwitchesAndStartStop) {
    ASSERT_TRUE(open());
    struct Case {
        int button, k;
        int column; // a control of the channel's column
    };
    for (const Case c : {Case{1034, 1, 1102}, Case{1035, 2, 1094}, Case{1036, 0, 1105}}) {
        for (bool on : {false, true}) {
            w->PressButton(c.button, on);
            EXPECT_EQ(w->channelShown(c.k), on) << c.button;
            EXPECT_EQ(w->ControlEnabled(c.column), on) << c.button;
            EXPECT_EQ(number(w->Control(1000)->Call("GetChannelVisible", {Variant(int32_t(c.k))})) != 0, on)
                << c.button;
        }
    }
    w->PressButton(1099, false);
    EXPECT_EQ(w->State().m_nRunState, 0);
    w->PressButton(1099, true);
    EXPECT_EQ(w->State().m_nRunState, 1);
    // Recording while running ends with acquisition running again.
    w->PressButton(1158, true);
    EXPECT_EQ(w->State().m_nRunState, 1);
    EXPECT_EQ(number(w->Control(1158)->Get("Down")), 0);
}

TEST_F(MainWindow, LayoutSwitchesRestoreEveryPlace) {
    ASSERT_TRUE(open());
    std::map<int, Box> normal;
    for (int id : NormalLayout())
        normal[id] = w->ControlRect(id);
    w->PressButton(1127, true);
    varnik::ui::pumpWx();
    EXPECT_EQ(w->ViewMode(), 0);
    EXPECT_FALSE(w->ControlShown(1039));
    EXPECT_TRUE(w->ControlShown(1110));
    const Box r1 = w->ControlRect(1127), r2 = w->ControlRect(1100);
    EXPECT_EQ(r1.top, r2.top);
    EXPECT_EQ(r2.left - r1.left, (normal[1110].right - normal[1127].left) / 7);
    EXPECT_EQ(w->ControlRect(1000).right, w->GetClientSize().x);
    w->PressButton(1127, false);
    varnik::ui::pumpWx();
    EXPECT_EQ(w->ViewMode(), 1);
    for (int id : NormalLayout()) {
        EXPECT_EQ(w->ControlRect(id), normal[id]) << id;
        EXPECT_TRUE(w->ControlShown(id)) << id;
    }
    w->PressButton(1127, true);
    w->PressButton(1127, false);
    varnik::ui::pumpWx();
    for (int id : NormalLayout())
        EXPECT_EQ(w->ControlRect(id), normal[id]) << id;
}

TEST_F(MainWindow, NormalLayoutScalesWithTheWindow) {
    ASSERT_TRUE(open());
    const wxSize c = w->GetClientSize();
    const Box before = w->ControlRect(1110);
    w->SetClientSize(c.x * 2, c.y);
    for (int i = 0; i < 10; ++i)
        varnik::ui::pumpWx();
    if (w->GetClientSize().x != c.x * 2) GTEST_SKIP() << "the window manager kept the size";
    const Box after = w->ControlRect(1110);
    EXPECT_NEAR(after.left, 2 * before.left, 1);
    EXPECT_NEAR(after.right, 2 * before.right, 1);
}

TEST_F(MainWindow, HiddenWindowMovesNothing) {
    ASSERT_TRUE(open());
    const Box before = w->ControlRect(1110);
    w->Hide();
    varnik::ui::pumpWx();
    const wxSize c = w->GetClientSize();
    w->SetClientSize(c.x * 2, c.y * 2);
    for (int i = 0; i < 5; ++i)
        varnik::ui::pumpWx();
    EXPECT_EQ(w->ControlRect(1110), before);
}

TEST_F(MainWindow, SecondaryWindowsClosedReleaseTheirButtons) {
    ASSERT_TRUE(open());
    w->PressButton(1182, true);
    w->PressButton(1100, true);
    EXPECT_EQ(w->OnSpectrumClosed(), 0);
    EXPECT_EQ(w->OnMeasureClosed(), 0);
    EXPECT_EQ(number(w->Control(1182)->Get("Down")), 0);
    EXPECT_EQ(number(w->Control(1100)->Get("Down")), 0);
}

TEST_F(MainWindow, ExitRunsOnceAndReleasesTheDevice) {
    ASSERT_TRUE(open());
    w->ExitSequence();
    w->ExitSequence();
    EXPECT_EQ(w->ExitCount(), 1);
    EXPECT_EQ(w->State().m_Device.m_pRing, nullptr);
    // A second window opens the device again.
    CKOscillographDlg* first = w;
    w = nullptr;
    ASSERT_TRUE(open()) << (messages.empty() ? "" : messages.front());
    EXPECT_TRUE(w->State().m_bDeviceOpen);
    first->Destroy();
}

TEST_F(MainWindow, AboutShowsTheCompiledVersion) {
    ASSERT_TRUE(open());
    w->ShowAbout();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("1.0.0.0"), std::string::npos) << messages.back();
}

// The About box itself: its version line is the whole translated text, in
// a static wide enough to show it; the screen is kept for a look.
TEST_F(MainWindow, TheAboutBoxDrawsItsVersionLine) {
    ::setenv("VARNIK_SHOW_DIALOGS", "1", 1);
    std::u16string shown;
    int width = 0, needed = 0;
    driveAbout = [&](CDialog& d) {
        shown = d.GetDlgItemText(1268);
        if (wxWindow* st = d.item(1268)) {
            width = st->GetSize().x;
            needed = st->GetBestSize().x;
        }
        if (const char* dir = std::getenv("QUILLMAR_SHOTS")) {
            const std::string out = std::string(dir) + "/about.png";
            std::system(("import -window root " + out + " 2>/dev/null").c_str());
        }
        d.EndDialog(IDOK);
    };
    ASSERT_TRUE(open());
    w->ShowAbout();
    ::unsetenv("VARNIK_SHOW_DIALOGS");
    const std::string expected = AboutLine(TranslateText("Quillmar версия %d.%d.%d.%d"), 1, 0, 0, 0);
    EXPECT_EQ(varnik::os::utf16ToUtf8(shown), expected);
    EXPECT_GE(width, needed) << "the version line is cut";
}

} // namespace

namespace {

// What a user changes survives the exit and the next start: the panel, the
// measurement table, the colours and the spectrum window's words; a fast
// stored time base comes back with its controls disabled. A damaged file
// gives the reset panel.
TEST_F(MainWindow, TheSettingsFileRestoresThePanelAtTheNextStart) {
    ASSERT_TRUE(open());
    const int fast = w->State().m_TimeBaseScale.IndexOfValue(1e-5f);
    const int reset = w->State().m_TimeBaseScale.IndexOfValue(0.00025f);
    w->SelectEntry(1104, fast);
    w->SelectEntry(1050, 1);      // channel 2's probe 10x
    w->SelectEntry(1106, 1);      // trigger on channel 2
    w->SetIndicator(1039, -1.25); // channel 1's position
    w->PressButton(1035, false);  // channel 2 off
    w->PressButton(1036, true);   // math on
    w->State().m_nTableMode = kTableXMarkers;
    w->State().m_MeasureRows[2] = MeasureRow::Measuring(1, 9);
    w->SaveMeasureRows();
    w->Colours().channel[0] = 0x00AA00;
    const std::filesystem::path file = w->SettingsFile();
    w->ExitSequence();
    w->Destroy();
    w = nullptr;
    varnik::ui::pumpWx();
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    ASSERT_TRUE(open()) << (messages.empty() ? "" : messages.front());
    EXPECT_EQ(w->regulatorIndex(1104), fast);
    EXPECT_TRUE(w->State().m_bFastTimebase);
    for (int id : {1153, 1155, 1154, 1078})
        EXPECT_FALSE(w->ControlEnabled(id)) << id;
    EXPECT_EQ(w->regulatorIndex(1050), 1);
    EXPECT_FLOAT_EQ(w->State().m_VoltScales[2].Min(), 0.02f);
    EXPECT_EQ(w->regulatorIndex(1106), 1);
    EXPECT_DOUBLE_EQ(w->indicatorValue(1039), -1.25);
    EXPECT_FALSE(w->channelShown(2));
    EXPECT_TRUE(w->channelShown(0));
    EXPECT_EQ(w->State().m_nTableMode, kTableXMarkers);
    EXPECT_EQ(screen("VisibleMarkerX"), 1);
    EXPECT_EQ(screen("VisibleMarkerY"), 0);
    EXPECT_EQ(w->State().m_MeasureRows[2], MeasureRow::Measuring(1, 9));
    EXPECT_EQ(w->Colours().channel[0], 0x00AA00u);
    EXPECT_EQ(w->Record().baseName, "osc_signal_");
    EXPECT_EQ(w->State().m_nRunState, 1); // the start-up starts acquisition whatever was stored

    // A damaged file: the reset panel.
    w->ExitSequence();
    w->Destroy();
    w = nullptr;
    varnik::ui::pumpWx();
    std::filesystem::resize_file(file, 1000);
    ASSERT_TRUE(open());
    EXPECT_EQ(w->regulatorIndex(1104), reset);
    EXPECT_TRUE(w->channelShown(2));
    EXPECT_EQ(w->State().m_nTableMode, kTableMeasure);
    EXPECT_EQ(w->Colours().channel[0], 0x0000FFu);
    EXPECT_EQ(w->Record().filePath, w->Record().resultDir + "osc_signal.dtu");
}

} // namespace

namespace {

// The measurement dialog in the window: the mode buttons exclude each other,
// OK takes the mode and the rows over and shows the markers it needs, the
// dialog reopens in the stored mode, Cancel restores the mode, and both
// release "ИЗМЕРЕНИЯ".
TEST_F(MainWindow, TheMeasurementDialogSetsTheTableMode) {
    ASSERT_TRUE(open());
    bool seen = false;
    drive = [&](CMeasureDlg& d) {
        seen = true;
        EXPECT_FALSE(d.IsDown(mdlg::kXMarkers));
        EXPECT_EQ(d.EntryCount(mdlg::kFirstSource + 1), 17);
        d.Press(mdlg::kXMarkers, true);
        d.Press(mdlg::kYMarkers, true);
        EXPECT_FALSE(d.IsDown(mdlg::kXMarkers));
        EXPECT_EQ(d.EntryCount(mdlg::kFirstSource + 1), 4);
        d.SelectEntry(mdlg::kFirstSource, 1);     // row 1 on channel 2
        d.SelectEntry(mdlg::kFirstSource + 3, 2); // row 2: "Курсор2"
        d.Press(mdlg::kSet, true);
    };
    w->PressButton(1100, true);
    varnik::ui::pumpWx();
    ASSERT_TRUE(seen);
    EXPECT_EQ(w->State().m_nTableMode, kTableYMarkers);
    EXPECT_EQ(w->State().m_MeasureRows[0].SourceIn(kTableYMarkers), 1);
    EXPECT_EQ(w->State().m_MeasureRows[1].KindIn(kTableYMarkers), 2);
    EXPECT_EQ(w->State().m_MeasureRows[0].SourceIn(kTableMeasure), 0); // the other modes keep theirs
    EXPECT_EQ(screen("VisibleMarkerY"), 1);
    EXPECT_EQ(screen("VisibleMarkerX"), 0);
    EXPECT_EQ(w->FieldText(0), TranslateText("Канал 2"));
    EXPECT_EQ(w->FieldText(4), TranslateText("Курсор2"));
    EXPECT_EQ(number(w->Control(1100)->Get("Down")), 0);

    // Reopened: "Верт.курсоры" pressed; switching to the X markers and
    // cancelling keeps the Y-marker mode.
    seen = false;
    drive = [&](CMeasureDlg& d) {
        seen = true;
        EXPECT_TRUE(d.IsDown(mdlg::kYMarkers));
        EXPECT_EQ(d.SelectedEntry(mdlg::kFirstSource), 1);
        d.Press(mdlg::kXMarkers, true);
        EXPECT_EQ(d.Selections().mode, kTableXMarkers);
        d.Press(mdlg::kCancel, true);
    };
    w->PressButton(1100, true);
    varnik::ui::pumpWx();
    ASSERT_TRUE(seen);
    EXPECT_EQ(w->State().m_nTableMode, kTableYMarkers);
    EXPECT_EQ(number(w->Control(1100)->Get("Down")), 0);

    // Releasing the pressed mode button returns to the measurements.
    drive = [&](CMeasureDlg& d) {
        d.Press(mdlg::kYMarkers, false);
        EXPECT_EQ(d.Selections().mode, kTableMeasure);
        d.Press(mdlg::kSet, true);
    };
    w->PressButton(1100, true);
    varnik::ui::pumpWx();
    EXPECT_EQ(w->State().m_nTableMode, kTableMeasure);
    EXPECT_EQ(screen("VisibleMarkerY"), 0);
}

// The rows' read-outs on the screen in each mode (stopped, on the sweep shown).
TEST_F(MainWindow, RowReadoutsFollowTheTableMode) {
    ASSERT_TRUE(open());
    w->PressButton(1099, false);
    w->State().m_MeasureRows[0].KindIn(kTableXMarkers) = 1; // |X1 - X2| x time base
    w->State().m_MeasureRows[1].KindIn(kTableXMarkers) = 6; // the frequency of the span
    w->Data().markerX1 = 0.3f;
    w->Data().markerX2 = -0.1f;
    w->SelectEntry(1104, w->State().m_TimeBaseScale.IndexOfValue(0.001f));
    w->State().m_nTableMode = kTableXMarkers;
    w->SaveMeasureRows();
    EXPECT_NE(w->FieldText(2).find("400"), std::string::npos) << w->FieldText(2);
    EXPECT_NE(w->FieldText(5).find("2.50"), std::string::npos) << w->FieldText(5);
    w->Data().markerX2 = 0.3f;
    w->SaveMeasureRows();
    EXPECT_EQ(w->FieldText(5), "?");
    w->State().m_nTableMode = kTableNone;
    w->SaveMeasureRows();
    for (int f = 0; f < 15; ++f)
        EXPECT_EQ(w->FieldText(f), " ") << f;
    EXPECT_EQ(screen("VisibleMarkerX"), 0);
}

} // namespace

namespace {

// Parameters act as the controls they name; a parameter of another kind
// keeps the previous value; a field number outside 0..4 is ignored.
TEST_F(MainWindow, ParametersActLikeThePanel) {
    ASSERT_TRUE(open());
    const CValueScale& tb = w->State().m_TimeBaseScale;
    w->ApplyParameter(21, 0.001);
    EXPECT_EQ(w->regulatorIndex(1104), tb.IndexOfValue(0.001f));
    w->ApplyParameter(20, 1.5);
    w->ApplyParameter(22, std::nullopt); // a text: the previous value, 1.5
    EXPECT_DOUBLE_EQ(w->indicatorValue(1040), 1.5);
    w->ApplyParameter(1, 0.0); // no channel chosen yet: nothing
    EXPECT_TRUE(w->channelShown(2));
    w->ApplyParameter(0, 2.0);
    w->ApplyParameter(1, 0.0);
    EXPECT_FALSE(w->channelShown(2));
    w->ApplyParameter(4, 1.0); // channel 2's probe 10x
    EXPECT_EQ(w->regulatorIndex(1050), 1);
    w->ApplyParameter(25, 7.0); // beyond the trigger-mode list: ignored
    EXPECT_EQ(w->regulatorIndex(1107), 0);
    w->ApplyParameter(44, 2.0); // X-marker read-outs
    EXPECT_EQ(w->State().m_nTableMode, kTableXMarkers);
    EXPECT_EQ(screen("VisibleMarkerX"), 1);
    w->ApplyParameter(41, 3.0);
    w->ApplyParameter(43, 6.0);
    EXPECT_EQ(w->State().m_MeasureRows[3].KindIn(kTableXMarkers), 6);
    for (double bad : {5.0, -1.0}) {
        w->ApplyParameter(41, bad);
        w->ApplyParameter(43, 2.0);
        EXPECT_EQ(w->State().m_MeasureRows[3].KindIn(kTableXMarkers), 2) << bad; // still field 3
    }
    w->ApplyParameter(43, 8.0); // beyond the X-marker kinds
    EXPECT_EQ(w->State().m_MeasureRows[3].KindIn(kTableXMarkers), 2);
    w->ApplyParameter(300, 1.0); // unknown numbers do nothing
}

// The whole road: a client's block, "-u" with its name, parameters written
// by the client reach the panel through message 1176, and the window stays
// hidden until shown.
// The server control takes the block's name from the process's own command
// line: the test runs as quillmar_window_automation, with "-u" and the name.
std::string BlockNameOfThisProcess() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    const std::size_t u = all.find(std::string("\0-u\0", 4));
    return u == std::string::npos ? std::string() : std::string(all.c_str() + u + 4);
}

TEST_F(MainWindow, AClientsParametersArriveByMessage) {
    const std::string name = BlockNameOfThisProcess();
    if (name.empty()) GTEST_SKIP() << "runs as quillmar_window_automation, with -u and a block name";
    int32_t code = 0;
    auto client = varnik::unit2::Unit2Block::create(name, 8, 200000, code);
    ASSERT_TRUE(client) << code;
    auto* host = new wxFrame(nullptr, wxID_ANY, "client");
    client->header().clientHost = varnik::ui::registerWindow(host);
    args = {"-u", name};
    ASSERT_TRUE(open());
    ASSERT_TRUE(w->State().m_bAutomation);
    EXPECT_FALSE(w->IsShown());
    auto send = [&](int32_t number, double v) {
        const varnik::unit2::Unit2Block::Piece p{&v, 8};
        return client->write(varnik::unit2::Kind::F64, number, 1, {&p, 1});
    };
    auto pumpUntil = [](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            varnik::ui::pumpWx(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    const int want = w->State().m_TimeBaseScale.IndexOfValue(0.005f);
    ASSERT_EQ(send(21, 0.005), 0);
    EXPECT_TRUE(pumpUntil([&] { return w->regulatorIndex(1104) == want; })) << w->regulatorIndex(1104);
    ASSERT_EQ(send(10, 1), 0); // the math channel on
    EXPECT_TRUE(pumpUntil([&] { return w->channelShown(0); }));
    EXPECT_FALSE(w->IsShown());
    w->Show();
    EXPECT_TRUE(w->State().m_bShowWindow);
    w->ExitSequence();
    EXPECT_FALSE(w->State().m_bAutomation);
    host->Destroy();
}

} // namespace

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Split(const std::string& s, const std::string& by) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t next; (next = s.find(by, at)) != std::string::npos; at = next + by.size())
        out.push_back(s.substr(at, next - at));
    out.push_back(s.substr(at));
    return out;
}

// "ЗАПИСЬ": the proposed names count on, a cancelled dialog writes nothing,
// the record holds the header, the columns of the shown channels and their
// samples in microseconds and millivolts, and acquisition runs afterwards
// even when it was stopped before.
TEST_F(MainWindow, RecordingTheShownChannels) {
    ASSERT_TRUE(open());
    std::string written;
    Sweep recorded; // channel 1 as the record sees it (the restart afterwards clears it)
    chooseFile = [&](const std::string& folder, const std::string& proposed) {
        written = (std::filesystem::path(folder) / proposed).string();
        recorded = w->State().g_Display[1];
        return written;
    };
    for (int i = 0; i < 5; ++i) {
        wxMilliSleep(100);
        varnik::ui::pumpWx();
    }
    w->PressButton(1035, false); // channel 2 off
    w->PressButton(1099, false); // stopped before recording
    w->PressButton(1158, true);
    EXPECT_EQ(w->State().m_nRunState, 1);
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], "osc_signal_1.dtu");
    EXPECT_EQ(w->Record().filePath, written);
    EXPECT_EQ(w->Record().baseName, "osc_signal_");
    EXPECT_EQ(number(w->Control(1158)->Get("Down")), 0);

    const std::string text = ReadAll(written);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines = Split(text.substr(3), "\r\n");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], TranslateText("Временная реализация сигнала\n").substr(0, lines[0].size()));
    EXPECT_EQ(lines[1].rfind(TranslateText("Дата") + " :   ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(TranslateText("Время") + ":  ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], TranslateText("Время") + "\t" + TranslateText("Канал") + "1");
    EXPECT_EQ(lines[4], TranslateText("мкc") + "\t" + TranslateText("мВ"));
    EXPECT_EQ(text.find("\n\n"), std::string::npos); // every line end is CR LF
    const OscState& s = w->State();
    ASSERT_EQ(lines.size(), std::size_t(5 + s.m_nSweepLength + 1));
    EXPECT_EQ(lines.back(), "");
    const double factor = 10000.0 * s.m_VoltScales[1].ValueAt(w->regulatorIndex(ctl::kVoltsPerDiv1));
    float duration = 0;
    std::memcpy(&duration, reinterpret_cast<const uint8_t*>(s.m_Device.m_pInfo) + 372, 4);
    double peak = 0;
    for (double x : recorded)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak * factor, 50) << "the simulated tone is in the record";
    for (int i : {0, 1, s.m_nSweepLength / 2, s.m_nSweepLength - 1}) {
        const std::vector<std::string> cells = Split(lines[std::size_t(5 + i)], "\t");
        ASSERT_EQ(cells.size(), 2u) << i;
        EXPECT_NEAR(std::stod(cells[0]), i * double(duration) / s.m_nSweepLength * 1e6,
                    1e-5 * (1 + i * double(duration) / s.m_nSweepLength * 1e6))
            << i;
        const double mv = factor * recorded.at(std::size_t(i));
        EXPECT_NEAR(std::stod(cells[1]), mv, 1e-5 * (1 + std::fabs(mv))) << i;
    }

    // The math channel and both channels: four columns; the next name counts on.
    w->PressButton(1035, true);
    w->PressButton(1036, true);
    w->PressButton(1158, true);
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[1], "osc_signal_2.dtu");
    lines = Split(ReadAll(written).substr(3), "\r\n");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], TranslateText("Время") + "\t" + TranslateText("Мат.канал") + "\t" +
                            TranslateText("Канал") + "1\t" + TranslateText("Канал") + "2");
    EXPECT_EQ(lines[4], TranslateText("мкc") + "\t1\t" + TranslateText("мВ") + "\t" + TranslateText("мВ"));
    EXPECT_EQ(Split(lines[5], "\t").size(), 4u);

    // Cancelled: nothing written, the strings as they were.
    const CWriteSignalSaves before = w->Record();
    chooseFile = nullptr;
    w->PressButton(1158, true);
    EXPECT_EQ(proposals.size(), 3u);
    EXPECT_EQ(proposals[2], "osc_signal_3.dtu");
    EXPECT_EQ(w->Record().filePath, before.filePath);
    EXPECT_EQ(w->Record().resultDir, before.resultDir);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(written).parent_path() / "osc_signal_3.dtu"));
    EXPECT_EQ(w->State().m_nRunState, 1);
}

// On a fresh setup the result folder does not exist yet: the recording
// makes it, the dialog opens in it and the record lands there.
TEST_F(MainWindow, RecordingOnAFreshSetupMakesTheResultFolder) {
    const char* old = std::getenv("VARNIK_DATA_DIR");
    const std::string kept = old ? old : "";
    char tmpl[] = "/tmp/quillmar-fresh-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path data(tmpl);
    ::setenv("VARNIK_DATA_DIR", tmpl, 1);
    const std::string stored = varnik::os::queryDir(varnik::os::StdDir::Result);
    const bool fromData = stored.rfind(data.string(), 0) == 0;
    const bool opened = open();
    if (old)
        ::setenv("VARNIK_DATA_DIR", kept.c_str(), 1);
    else
        ::unsetenv("VARNIK_DATA_DIR");
    ASSERT_TRUE(opened);
    if (!fromData) GTEST_SKIP() << "the settings name a result folder of their own: " << stored;
    ASSERT_FALSE(std::filesystem::exists(data / "result"));
    std::string dialogFolder, written;
    chooseFile = [&](const std::string& folder, const std::string& proposed) {
        dialogFolder = folder;
        written = (std::filesystem::path(folder) / proposed).string();
        return written;
    };
    w->PressButton(1158, true);
    EXPECT_TRUE(std::filesystem::is_directory(data / "result"));
    EXPECT_EQ(std::filesystem::weakly_canonical(dialogFolder),
              std::filesystem::weakly_canonical(data / "result"));
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], "osc_signal_1.dtu");
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "result" / "osc_signal_1.dtu")) << written;
    std::filesystem::remove_all(data);
}

} // namespace

namespace {

uint32_t colour(CHostedCtrl* c, const char* property) {
    return uint32_t(number(c->Get(property)));
}

// "ВИД": the sheet opens on the defaults; OK applies what was picked, in
// order and by kind; a colour picked and then cancelled, and a cancelled
// sheet, change nothing.
TEST_F(MainWindow, TheColourSheetAppliesWhatWasPicked) {
    ASSERT_TRUE(open());
    auto* scr = w->Control(1000);
    ASSERT_FALSE(w->ControlEnabled(1051)); // the math column starts disabled
    const uint32_t grid = colour(scr, "ClrGrid");
    bool seen = false;
    driveSheet = [&](CKOscPropSheet& sheet) {
        seen = true;
        EXPECT_EQ(sheet.Model().channel, 1);
        EXPECT_EQ(sheet.SwatchFace(1211), 0x8CE6F0u);
        sheet.SelectChannel(0);
        sheet.Picked(1211, 0x00AA00); // " Матем"
        sheet.SelectMarker(1);
        sheet.Picked(1212, 0x123456); // "Горизонтальные": the Y markers
        sheet.Picked(1225, 0x0A0B0C); // text of disabled controls
        sheet.Picked(1214, 0x111111);
        sheet.Picked(1214, std::nullopt); // cancelled: the grid stays
        sheet.Picked(1208, 0x00C0C0);     // function buttons' text
        sheet.End(IDOK);
    };
    w->PressButton(1223, true);
    ASSERT_TRUE(seen);
    EXPECT_EQ(number(w->Control(1223)->Get("Down")), 0);
    EXPECT_EQ(uint32_t(number(scr->Call("GetChannelColor", {Variant(int32_t(0))}))), 0x00AA00u);
    EXPECT_EQ(w->Colours().channel[0], 0x00AA00u);
    // The trigger source is channel 1: the level marker keeps its colour.
    EXPECT_EQ(colour(scr, "ClrSynchLevel"),
              uint32_t(number(scr->Call("GetChannelColor", {Variant(int32_t(1))}))));
    EXPECT_EQ(colour(scr, "ClrMarkerY"), 0x123456u);
    EXPECT_EQ(colour(scr, "ClrMarkerX"), 0x0000FFu);
    EXPECT_EQ(colour(scr, "ClrGrid"), grid);
    EXPECT_EQ(colour(w->Control(1051), "ClrText"), 0x0A0B0Cu); // disabled
    EXPECT_EQ(colour(w->Control(1039), "ClrText"), 0x20A5DAu); // enabled: untouched
    EXPECT_EQ(colour(w->Control(1099), "ClrText"), 0x00C0C0u);
    // A control disabled later takes the stored disabled colour.
    w->PressButton(1034, false);
    EXPECT_EQ(colour(w->Control(1039), "ClrText"), 0x0A0B0Cu);

    // Cancel discards.
    driveSheet = [&](CKOscPropSheet& sheet) {
        sheet.Picked(1213, 0x222222);
        sheet.End(IDCANCEL);
    };
    w->PressButton(1223, true);
    EXPECT_EQ(colour(scr, "ClrBgr"), 0u);
    EXPECT_EQ(w->Colours().background, 0u);
}

} // namespace

namespace {

// The device selection window: "-" without devices, the serial numbers in
// slot order, the first choice ends it with its index, the close box with -1.
TEST_F(MainWindow, TheDeviceSelectionWindow) {
    ASSERT_TRUE(open());
    EXPECT_EQ(w->DeviceSelection().m_SerialTexts, w->State().m_SerialTexts); // filled at the enumeration
    struct Case {
        std::vector<std::string> serials;
        int choose; // -1: the close box
        std::vector<std::string> entries;
        int result, selection;
    } cases[] = {{{}, 0, {"-"}, IDOK, 0},
                 {{"1021", "1187", "2050"}, 2, {"1021", "1187", "2050"}, IDOK, 2},
                 {{"1021", "1187", "2050"}, -1, {"1021", "1187", "2050"}, IDCANCEL, -1}};
    for (const Case& c : cases) {
        CDevSelDlg d(w);
        d.m_SerialTexts = c.serials;
        std::vector<std::string> entries;
        const int r = d.DoModal([&](CDevSelDlg& dlg) {
            entries = dlg.Entries();
            if (c.choose < 0)
                dlg.CloseBox();
            else
                dlg.Choose(c.choose);
        });
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(r, c.result) << c.choose;
        EXPECT_EQ(d.Selection(), c.selection) << c.choose;
    }
}

} // namespace

namespace {

// "СПЕКТР": a top-level window of its own with channel 1's graph, one
// channel always shown, the frequency axis from the sweep, its close box
// hiding it and releasing the button, and its state kept across a restart.
TEST_F(MainWindow, TheSpectrumWindow) {
    ASSERT_TRUE(open());
    w->PressButton(1182, true);
    CSpectrDlg* sp = w->SpectrumWindow();
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->IsShown());
    EXPECT_EQ(sp->GetParent(), nullptr);
    EXPECT_TRUE(w->SpectrumShown());
    EXPECT_EQ(sp->ChannelFlag(1), 1);
    EXPECT_EQ(sp->ChannelFlag(2), 0);
    EXPECT_TRUE(sp->Graph(1)->Window()->IsShown());
    EXPECT_FALSE(sp->Graph(2)->Window()->IsShown());
    EXPECT_EQ(sp->XFormat(1).rfind(TranslateText("Частота ") + "%8.1f", 0), 0u) << sp->XFormat(1);
    EXPECT_GT(number(sp->Graph(1)->Get("Xend")), 0);
    EXPECT_EQ(number(sp->Graph(1)->Get("Size")), double(w->State().g_SpectrumInputs[1].size()));
    // The ticks hand channel 1's spectrum to its graph: the simulated tone shows as a peak.
    float peak = 0;
    for (int i = 0; i < 50 && peak <= 0; ++i) {
        wxMilliSleep(50);
        varnik::ui::pumpWx();
        const auto* data = static_cast<const float*>(sp->Graph(1)->Call("GetPointerToFloatData").asPtr());
        const int size = int(number(sp->Graph(1)->Get("Size")));
        if (data)
            for (int k = 0; k < size; ++k)
                peak = std::max(peak, std::isfinite(data[k]) ? data[k] : 0.0f);
    }
    EXPECT_GT(peak, 0.0f) << "channel 1's graph got its spectrum";
    // The Y axis was fitted to the shown spectrum: its peak is inside the axis.
    EXPECT_GE(sp->YFits(1), 1);
    const double low = number(sp->Graph(1)->Get("Mathly")), height = number(sp->Graph(1)->Get("Mathdy"));
    EXPECT_LE(low, 0.0);
    EXPECT_GE(low + height, double(peak)) << low << " " << height;
    // A user's zoom stays over the next frames; a change of the channels fits again.
    const int fits = sp->YFits(1);
    for (int i = 0; i < 3; ++i) {
        wxMilliSleep(100);
        varnik::ui::pumpWx();
    }
    EXPECT_EQ(sp->YFits(1), fits);
    sp->PressChannel(2, true);
    sp->PressChannel(2, false);
    for (int i = 0; i < 50 && sp->YFits(1) == fits; ++i) {
        wxMilliSleep(50);
        varnik::ui::pumpWx();
    }
    EXPECT_EQ(sp->YFits(1), fits + 1);

    // Releasing the only channel keeps it; channel 2 alone takes the first place.
    const Box first = sp->GraphRect(1);
    sp->PressChannel(1, false);
    EXPECT_EQ(sp->ChannelFlag(1), 1);
    EXPECT_EQ(number(sp->Button(1)->Get("Down")), 1);
    sp->PressChannel(2, true);
    sp->PressChannel(1, false);
    EXPECT_EQ(sp->ChannelFlag(1), 0);
    EXPECT_EQ(sp->GraphRect(2).top, first.top);
    w->ApplyParameter(52, 2.0); // a client's weighting window: "Хэмминга"
    EXPECT_EQ(sp->WindowCode(), 2);
    w->ApplyParameter(52, 6.0); // beyond the list: ignored
    EXPECT_EQ(sp->WindowCode(), 2);
    sp->SelectWindowCode(5); // "Блэкмана стд"
    for (int i = 0; i < 5; ++i) {
        wxMilliSleep(100);
        varnik::ui::pumpWx();
    }

    // The close box hides it and releases СПЕКТР; pressing again shows the same window.
    sp->Close();
    varnik::ui::pumpWx();
    EXPECT_FALSE(sp->IsShown());
    EXPECT_FALSE(w->SpectrumShown());
    EXPECT_EQ(number(w->Control(1182)->Get("Down")), 0);
    w->PressButton(1182, true);
    EXPECT_EQ(w->SpectrumWindow(), sp);
    EXPECT_EQ(sp->WindowCode(), 5);

    // Kept across a restart: the channels and the window code.
    w->ExitSequence();
    w->Destroy();
    w = nullptr;
    varnik::ui::pumpWx();
    ASSERT_TRUE(open());
    EXPECT_EQ(w->SpectrumSaves().window, 5);
    w->PressButton(1182, true);
    ASSERT_NE(w->SpectrumWindow(), nullptr);
    EXPECT_EQ(w->SpectrumWindow()->WindowCode(), 5);
    EXPECT_EQ(w->SpectrumWindow()->ChannelFlag(1), 0);
    EXPECT_EQ(w->SpectrumWindow()->ChannelFlag(2), 1);
}

} // namespace
