// The graph control's input in a window under a display: the property sheet
// opened by ShowPropSheet, its apply through the posted message with the
// values clamped and the next frame taking them, its cancel; key F's
// snapshots; a smooth wheel sequence run by its timer; the mouse cursor a
// zone sets; the focus taken by a mouse move from a window of the same frame.
#include "belvar.h"

#include "propsheet/PropSheet.h"
#include "varnik/os/pathlib.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/test_events.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

using namespace varnik::com;
namespace fs = std::filesystem;

namespace {

class InputWindow : public ::testing::Test {
protected:
    static constexpr int kW = 400, kH = 300;
    wxFrame* host = nullptr;
    CBelvarCtrl* ctl = nullptr;
    varnik::ui::EventLines sink;
    uint32_t cookie = 0;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        belvarApp().ensureStarted();
        host = new wxFrame(nullptr, wxID_ANY, "belvar input", wxPoint(0, 0), wxSize(kW + 40, kH + 80));
        host->Show();
        ctl = new CBelvarCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(host, Rect{0, 0, kW, kH}), S_OK);
        sink.ctl = ctl;
        ctl->connectionPoint().advise(&sink, &cookie);
        std::vector<float> data(100);
        for (int i = 0; i < 100; ++i)
            data[i] = float(i % 10);
        ctl->Paint(data.data());
        ctl->Zones().SetAltOverride(false);
        // The grid's layout comes with the first frame.
        ASSERT_TRUE(
            pumpUntil([&] { return !ctl->m_GlContextPending && ctl->engine().m_Settings.width_x > 80; }));
    }
    void TearDown() override {
        if (ctl) {
            ctl->connectionPoint().unadvise(cookie);
            ctl->close();
            ctl->release();
        }
        if (host) host->Destroy();
        varnik::ui::pumpWx(2);
    }
    // Pumps the UI thread until `done` holds or a few seconds passed.
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            varnik::ui::pumpWx(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int64_t callInt(DispId id) {
        Variant r;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, {}, &r), S_OK);
        return r.asInt();
    }
    void post(UINT message, WPARAM wParam = 0) {
        wxQueueEvent(ctl->GetSafeHwnd(),
                     new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, wParam, 0));
    }
    int count(const char* line) const { return int(std::count(sink.lines.begin(), sink.lines.end(), line)); }
};

TEST_F(InputWindow, SheetAppliesItsValuesClampedAtTheNextFrame) {
    ctl->m_IsShowPropSheet = 0;
    EXPECT_EQ(callInt(47), 0);
    EXPECT_FALSE(ctl->PropSheet().Sheet()) << "IsShowPropSheet false: no sheet";
    ctl->m_IsShowPropSheet = -1;
    EXPECT_EQ(callInt(47), 0);
    ASSERT_TRUE(ctl->PropSheet().Sheet());
    ASSERT_NE(ctl->PropSheet().Sheet()->window(), nullptr);
    EXPECT_TRUE(ctl->PropSheet().Shown());
    EXPECT_TRUE(ctl->PropSheet().Sheet()->window()->IsShown());

    propsheet::CPropSheet& sheet = *ctl->PropSheet().Sheet();
    sheet.m_Page1.block->line_width[0] = 9;
    sheet.m_Page1.block->type_line[0] = 7;
    sheet.m_Page4.scale.yType = 3;
    sheet.m_Page4.scale.xType = -1;
    sheet.m_Page2.lowerY = 1;
    sheet.m_Page2.upperY = 1000;
    sheet.m_Page2.leftX = 10;
    sheet.m_Page2.rightX = 20;
    sheet.m_Page3.fontSize = 40;
    sheet.m_Page3.fontSizeLegend = 2;
    sheet.m_Page5.headerShown = true;
    sheet.m_Page5.headerText = u"Заголовок";
    post(propsheet::kMsgApply);
    ASSERT_TRUE(pumpUntil([&] { return !ctl->PropSheet().Shown(); }));
    const Struct_belvar& p = ctl->engine().m_PendingSettings;
    EXPECT_EQ(p.line_width[0], 5);
    EXPECT_EQ(sheet.m_Page1.block->line_width[0], 5) << "written back into the sheet";
    EXPECT_EQ(p.type_line[0], 4);
    EXPECT_EQ(p.type_y_axis, 1);
    EXPECT_EQ(ctl->engine().m_TypeYAxis, 1);
    EXPECT_EQ(p.type_x_axis, 0);
    EXPECT_DOUBLE_EQ(p.math_min_y, 0);
    EXPECT_DOUBLE_EQ(p.math_width_y, 3);
    // X runs 0..100 over 100 points: the first point at or past 10 and 20.
    EXPECT_EQ(p.indexViewX_left, 10);
    EXPECT_EQ(p.indexViewX_rigth, 20);
    EXPECT_EQ(p.font_size, 30);
    EXPECT_EQ(p.fontSizeLegend, 8);
    EXPECT_EQ(p.draw_header, 1);
    EXPECT_EQ(std::u16string(p.caption), u"Заголовок");

    ASSERT_TRUE(pumpUntil([&] { return count("ChangeSetting") == 1; })) << "the next frame applies the block";
    EXPECT_EQ(ctl->engine().m_Settings.line_width[0], 5);
    EXPECT_EQ(ctl->engine().m_Settings.type_y_axis, 1);
    EXPECT_TRUE(pumpUntil([&] { return ctl->PropSheet().Sheet()->window() == nullptr; }))
        << "the sheet closes";
}

TEST_F(InputWindow, SheetTurningAWindowThroughZeroLogarithmicAsksForAnAutoscale) {
    ctl->engine().m_Settings.math_min_y = -5;
    ctl->engine().m_Settings.math_width_y = 20;
    ctl->ShowPropertySheetAt(0, 0);
    ASSERT_TRUE(ctl->PropSheet().Sheet());
    propsheet::CPropSheet& sheet = *ctl->PropSheet().Sheet();
    sheet.m_Page4.scale.yType = 1;
    sheet.m_Page2.lowerY = -5;
    sheet.m_Page2.upperY = 15;
    post(propsheet::kMsgApply);
    ASSERT_TRUE(pumpUntil([&] { return count("ChangeSetting") == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return !ctl->PropSheet().AutoScaleYRequested(); }))
        << "the curves pass takes the request";
    EXPECT_EQ(ctl->engine().m_Settings.type_y_axis, 1);
    EXPECT_NE(ctl->engine().m_Settings.math_min_y, -5) << "scaled to the data, not the old window";
}

// A curve picked on the sheet's curve page becomes the chosen curve at the
// next frame, once: a later choice on the graph is not undone by it.
TEST_F(InputWindow, SheetsCurvePageChoosesTheCurveAtTheNextFrame) {
    Variant three(int32_t(3));
    ASSERT_EQ(ctl->invoke(8, DISPATCH_PROPERTYPUT, {&three, 1}, nullptr), S_OK); // Number
    ctl->engine().m_ChosenGraphs.clear();
    ctl->ShowPropertySheetAt(0, 0);
    ASSERT_TRUE(ctl->PropSheet().Sheet());
    ctl->PropSheet().Sheet()->m_Page1.selectedGraph = 2;
    ctl->InvalidateControl();
    ASSERT_TRUE(pumpUntil([&] { return ctl->GetSelectedGraph() == 2; }));
    EXPECT_EQ(ctl->engine().m_ChosenGraphs, std::vector<int32_t>{2});
    ctl->engine().m_ChosenGraphs = {0};
    ctl->engine().m_ChosenPos = 0;
    ctl->InvalidateControl();
    varnik::ui::pumpWx(5);
    EXPECT_EQ(ctl->GetSelectedGraph(), 0) << "the page's old choice is taken once";
    ctl->PropSheet().Sheet()->m_Page1.selectedGraph = 1;
    ctl->InvalidateControl();
    EXPECT_TRUE(pumpUntil([&] { return ctl->GetSelectedGraph() == 1; })) << "it replaces the current entry";
}

TEST_F(InputWindow, SheetCancelHidesAndEndsIt) {
    ctl->ShowPropertySheetAt(0, 0);
    ASSERT_TRUE(ctl->PropSheet().Sheet() && ctl->PropSheet().Sheet()->window());
    post(propsheet::kMsgEnd, 1);
    ASSERT_TRUE(pumpUntil([&] { return !ctl->PropSheet().Shown(); }));
    ASSERT_NE(ctl->PropSheet().Sheet()->window(), nullptr) << "kept, hidden";
    EXPECT_FALSE(ctl->PropSheet().Sheet()->window()->IsShown());
    post(propsheet::kMsgEnd, 0);
    EXPECT_TRUE(pumpUntil([&] { return ctl->PropSheet().Sheet()->window() == nullptr; }));
    EXPECT_FALSE(ctl->m_ApplyPending);
}

TEST_F(InputWindow, KeyFNumbersItsSnapshotsInTheResultsDirectory) {
    const std::string dir = varnik::os::queryDir(varnik::os::StdDir::Result);
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir);
    const std::regex pattern("Velmaris_snapshot_[0-9]{4}\\.png");
    const auto snapshots = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (std::regex_match(e.path().filename().string(), pattern)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const std::string& n : snapshots())
        fs::remove(fs::path(dir) / n);
    for (int k = 0; k < 3; ++k)
        ctl->OnKeyDown('F', 1, 0);
    EXPECT_EQ(snapshots(),
              (std::vector<std::string>{"Velmaris_snapshot_0000.png", "Velmaris_snapshot_0001.png",
                                        "Velmaris_snapshot_0002.png"}));
    EXPECT_GT(fs::file_size(fs::path(dir) / "Velmaris_snapshot_0002.png"), 100u);

    // With 0001 gone the count is 2, whose number is in use: the next free one.
    fs::remove(fs::path(dir) / "Velmaris_snapshot_0001.png");
    const auto before = fs::last_write_time(fs::path(dir) / "Velmaris_snapshot_0002.png");
    EXPECT_EQ(ctl->Input().SaveSnapshot(), 0);
    EXPECT_EQ(snapshots(),
              (std::vector<std::string>{"Velmaris_snapshot_0000.png", "Velmaris_snapshot_0002.png",
                                        "Velmaris_snapshot_0003.png"}));
    EXPECT_EQ(fs::last_write_time(fs::path(dir) / "Velmaris_snapshot_0002.png"), before);
    for (const std::string& n : snapshots())
        fs::remove(fs::path(dir) / n);
}

TEST_F(InputWindow, SmoothWheelSequenceRunsTwentyStepsByItsTimer) {
    varnik::ui::pumpWx(5);
    // What twenty steps do, worked out on a second control.
    CBelvarCtrl twin;
    twin.initNew();
    twin.engine().m_Settings = ctl->engine().m_Settings;
    twin.Zones().SetAltOverride(false);
    const CPoint at(ctl->engine().m_Settings.left_x + 100, ctl->engine().m_Settings.top_y + 50);
    twin.Input().WheelAt(MK_SHIFT, -120, at);
    for (int k = 0; k < 20; ++k)
        twin.Input().SmoothWheelStep(twin.Input().LastWheel(), twin.engine().m_Px);
    const double h0 = ctl->engine().m_Settings.math_width_y, want = twin.engine().m_Settings.math_width_y;
    ASSERT_GT(want, h0);

    ctl->Input().WheelAt(MK_SHIFT, -120, at);
    EXPECT_DOUBLE_EQ(ctl->engine().m_Settings.math_width_y, h0) << "the notch itself waits for the steps";
    ASSERT_TRUE(
        pumpUntil([&] { return std::fabs(ctl->engine().m_Settings.math_width_y - want) < 1e-9 * want; }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end)
        varnik::ui::pumpWx(1);
    EXPECT_NEAR(ctl->engine().m_Settings.math_width_y, want, 1e-9 * want) << "no step past the twentieth";
    EXPECT_GE(count("MouseWheel"), 1);
}

TEST_F(InputWindow, ZonesSetTheWindowCursor) {
    varnik::ui::pumpWx(5);
    const Struct_belvar& s = ctl->engine().m_Settings;
    ctl->OnMouseMove(0, CPoint(s.left_x + 100, s.top_y + 50));
    EXPECT_EQ(ctl->Zones().ShownCursor(), 201);
    ctl->OnMouseMove(0, CPoint(s.left_x, s.top_y));
    EXPECT_EQ(ctl->Zones().ShownCursor(), 202);
    EXPECT_TRUE(ctl->GetSafeHwnd()->GetCursor().IsOk());
    ctl->OnMouseMove(0, CPoint(s.left_x - 1, s.top_y + s.height_y * 2));
    EXPECT_EQ(ctl->Zones().ShownCursor(), CBelvarCtrl::kCursorArrow);
}

TEST_F(InputWindow, MouseMoveTakesTheFocusFromAWindowOfTheSameFrame) {
    auto* edit = new wxTextCtrl(host, wxID_ANY, "", wxPoint(0, kH + 5), wxSize(100, 24));
    host->Raise();
    edit->SetFocus();
    if (!pumpUntil([&] { return wxWindow::FindFocus() == edit; }, 2))
        GTEST_SKIP() << "no focus under this display";
    ctl->OnMouseMove(0, CPoint(100, 100));
    ASSERT_TRUE(pumpUntil([&] {
        wxWindow* f = wxWindow::FindFocus();
        return f && f != edit;
    }));
    wxWindow* f = wxWindow::FindFocus();
    EXPECT_TRUE(f == ctl->GetSafeHwnd() ||
                (ctl->m_Surface && f == static_cast<wxWindow*>(ctl->m_Surface->canvas())));
    // A middle press takes the focus back too.
    edit->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == edit; }, 2));
    ctl->OnMButtonDown(0, CPoint(100, 100));
    EXPECT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() != edit; })) << "a middle press takes the focus";
}

} // namespace
