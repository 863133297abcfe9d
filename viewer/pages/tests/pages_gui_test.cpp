// The tab pages under a display, over the real controls: the graph page's
// scroll bar from the graph control's window, a scroll to the right end and
// the re-send it asks of the view, the timer after scrolling, the size and
// destroy handling, the graph's refused point count shown as an error box,
// the XY page's opening settings and points, every page with its controls,
// and pages whose control's library is missing opening with their message.
#include "TabPage1.h"
#include "TabPage2.h"
#include "TabPage3.h"
#include "TabPage4.h"
#include "TabPage5.h"

#include "slices/LinkedAxes.h"
#include "text/UiTextTable.h"

#include "varnik/com/module.h"
#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/commctrl.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"
#include "varnik/ui/wnd.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace {

using varnik::ui::waitFor;

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The view as the pages see it: a window that records what is posted to it.
class ViewStandIn : public CWnd {
public:
    explicit ViewStandIn(wxWindow* parent) {
        CreateChild(parent, CRect(0, 0, 10, 10));
        GetSafeHwnd()->Bind(varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent& e) {
            posted.push_back({e.GetMessage(), e.GetWParam(), e.GetLParam()});
        });
    }
    std::vector<Posted> posted;
};

class PagesGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        frame = new wxFrame(nullptr, wxID_ANY, "pages", wxDefaultPosition, wxSize(900, 700));
        frame->Show();
        view = std::make_unique<ViewStandIn>(frame);
    }
    void TearDown() override {
        view.reset();
        frame->Destroy();
        varnik::ui::pumpWx();
    }
    wxFrame* frame = nullptr;
    std::unique_ptr<ViewStandIn> view;
};

// A graph page of 1,000 points over [0, 1000) showing [100, 300).
class GraphPageGui : public PagesGui {
protected:
    void SetUp() override {
        PagesGui::SetUp();
        page = std::make_unique<CTabPage1>(view.get());
        ASSERT_TRUE(page->Create(frame));
        ASSERT_TRUE(page->m_graph.IsCreated()) << varnik::os::utf16ToUtf8(page->ControlMessage());
        page->MoveWindow(CRect(0, 0, 640, 400));
        page->ShowWindow(true);
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        page.reset();
        PagesGui::TearDown();
    }
    // Uniform X of `size` points over [first, end], the window [left, left + width).
    void show(int32_t size, double first, double end, double left, double width) {
        CBelvarctrl1& g = page->m_graph;
        g.SetSize(size);
        g.SetXfirst(first);
        g.SetXend(end);
        g.SetMathlx(left);
        g.SetMathdx(width);
        page->m_xFirst = first;
        page->m_xEnd = end;
        page->m_pointCount = size;
        page->m_xStep = (end - first) / size;
    }
    std::unique_ptr<CTabPage1> page;
};

TEST_F(GraphPageGui, ScrollBarFollowsTheControlsVisibleWindow) {
    show(1000, 0, 1000, 100, 200);
    const double left = page->m_graph.GetMathlx();
    const double width = page->m_graph.GetMathdx();
    page->UpdateScrollBar();
    EXPECT_EQ(page->GetHorizontalScrollPos(), static_cast<int>(left / 1000 * 10000));
    EXPECT_NEAR(left, 100, 1);
    EXPECT_NEAR(width, 200, 2);

    // No document shown yet: the end is the control's own.
    page->m_xFirst = -1;
    page->m_xEnd = -1;
    page->m_graph.SetXend(499);
    page->m_graph.SetMathlx(page->m_graph.GetXfirst());
    page->UpdateScrollBar();
    const double l = page->m_graph.GetMathlx();
    EXPECT_EQ(page->GetHorizontalScrollPos(), static_cast<int>((l + 1) / 500 * 10000));

    // A range of no width shows the whole bar.
    page->m_xFirst = 5;
    page->m_xEnd = 5;
    page->UpdateScrollBar();
    EXPECT_EQ(page->GetHorizontalScrollPos(), 0);
}

TEST_F(GraphPageGui, RightEndShowsTheLastWindowAndAsksForTheResend) {
    show(1000, 0, 1000, 100, 200);
    const double width = page->m_graph.GetMathdx();
    page->OnHScroll(SB_BOTTOM, 0);
    const double p = std::floor(width / page->m_xStep + 0.5) * page->m_xStep;
    EXPECT_NEAR(page->m_graph.GetMathlx(), 1000 - p, 1.5);
    EXPECT_NEAR(page->m_graph.GetMathdx(), p, 1.5);
    ASSERT_TRUE(waitFor([&] { return !view->posted.empty(); }));
    EXPECT_EQ(view->posted[0].message, 1026u);
    EXPECT_EQ(view->posted[0].wParam, 1u);
    EXPECT_EQ(view->posted[0].lParam, 0);

    // The end of scrolling puts the bar at the kept position (0: the data
    // start did not move), then 100 ms later where the control's window is.
    EXPECT_EQ(page->m_scrollPos, 0);
    page->OnHScroll(SB_ENDSCROLL, 0);
    EXPECT_EQ(page->GetHorizontalScrollPos(), 0);
    const int expected = static_cast<int>(page->m_graph.GetMathlx() / 1000 * 10000);
    EXPECT_GT(expected, 0);
    EXPECT_TRUE(waitFor([&] { return page->GetHorizontalScrollPos() == expected; }));
}

TEST_F(GraphPageGui, ScrollingARangeOfNoWidthChangesNothing) {
    show(1000, 0, 1000, 100, 200);
    page->m_xEnd = page->m_xFirst;
    const double left = page->m_graph.GetMathlx();
    for (UINT code : {SB_LINEDOWN, SB_PAGEDOWN, SB_THUMBTRACK, SB_BOTTOM})
        page->OnHScroll(code, 5000);
    varnik::ui::pumpWx();
    EXPECT_DOUBLE_EQ(page->m_graph.GetMathlx(), left);
    EXPECT_TRUE(view->posted.empty());
}

// A key on the graph reaches the page's hook with the event, and the bar
// follows the control's window after it.
TEST_F(GraphPageGui, TheGraphsEventsReachTheHookAndTheScrollBar) {
    show(1000, 0, 1000, 100, 200);
    std::vector<varnik::com::DispId> heard;
    page->onGraphEvent = [&](varnik::com::DispId id, std::span<varnik::com::Variant>) {
        heard.push_back(id);
    };
    wxWindow* graph = page->m_graph.GetSafeHwnd();
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RIGHT;
    key.SetEventObject(graph);
    graph->GetEventHandler()->ProcessEvent(key);
    graph->Refresh();
    ASSERT_TRUE(waitFor([&] { return std::count(heard.begin(), heard.end(), -602) > 0; }));
    EXPECT_EQ(page->GetHorizontalScrollPos(), static_cast<int>(page->m_graph.GetMathlx() / 1000 * 10000));
    EXPECT_GT(page->GetHorizontalScrollPos(), 0);
}

TEST_F(GraphPageGui, TheGraphFillsThePage) {
    page->MoveWindow(CRect(0, 0, 500, 300));
    varnik::ui::pumpWx();
    CRect client;
    page->GetClientRect(&client);
    const wxSize graph = page->m_graph.GetSafeHwnd()->GetSize();
    EXPECT_EQ(graph.GetWidth(), client.Width());
    EXPECT_EQ(graph.GetHeight(), client.Height());
}

// Whether the view destroys the page's window or deletes the page, the graph
// window leaves the linked X axes.
TEST_F(GraphPageGui, TheGraphWindowLeavesTheLinkedAxesWithThePage) {
    LinkedAxesRegistry& registry = GetLinkedAxesRegistry();
    auto listed = [&](const void* w) {
        return std::count(registry.windows().begin(), registry.windows().end(), w);
    };
    const std::function<void()> ends[] = {[&] { page->DestroyWindow(); }, [&] { page.reset(); }};
    for (const auto& end : ends) {
        if (!page || !page->window()) {
            page = std::make_unique<CTabPage1>(view.get());
            ASSERT_TRUE(page->Create(frame));
        }
        const void* window = page->m_graph.GetSafeHwnd();
        ASSERT_NE(window, nullptr);
        registry.Register(window, {1000, 0, 1000});
        ASSERT_EQ(listed(window), 1);
        end();
        EXPECT_EQ(listed(window), 0);
        EXPECT_TRUE(registry.groups().empty());
    }
}

// Allocations above this fail while the guard lives: the graph's buffers
// for 240 curves of 600,000 points (576 MB) cannot be had.
class AllocationCeiling {
public:
    static constexpr rlim_t kRoom = 256ull << 20;
    AllocationCeiling() {
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer build refuses large blocks through ASAN_OPTIONS.
        getrlimit(RLIMIT_AS, &old_);
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        rlimit r = old_;
        r.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kRoom;
        set_ = setrlimit(RLIMIT_AS, &r) == 0;
#endif
    }
    ~AllocationCeiling() {
        if (set_) setrlimit(RLIMIT_AS, &old_);
    }

private:
    rlimit old_{};
    bool set_ = false;
};

TEST_F(GraphPageGui, ARefusedPointCountTellsTheUserTheFileIsTooLarge) {
    const std::u16string text = GetUiTexts()[UiText::kFileTooLarge];
    CBelvarctrl1& g = page->m_graph;
    g.SetNumber(240);
    ASSERT_EQ(g.GetNumber(), 240);
    const int32_t before = g.GetSize();
    {
        AllocationCeiling ceiling;
        g.SetSize(600000);
    }
    ASSERT_EQ(g.GetSize(), before) << "the control took the point count";
    auto shown = [&] {
        const auto boxes = varnik::ui::loggedMessageBoxes();
        return std::count(boxes.begin(), boxes.end(), text);
    };
    ASSERT_TRUE(waitFor([&] { return shown() > 0; }));
    varnik::ui::pumpWx();
    EXPECT_EQ(shown(), 1) << "one refusal, one box";
}

TEST_F(PagesGui, TheXYPageOpensThePlotterAndHandsItThePoints) {
    CTabPage5 page(view.get());
    ASSERT_TRUE(page.Create(frame));
    CPlotterxyctrl1& p = page.m_plotter;
    ASSERT_TRUE(p.IsCreated()) << varnik::os::utf16ToUtf8(page.ControlMessage());
    EXPECT_EQ(p.GetLineWidth(), 4);
    EXPECT_EQ(p.GetPointSize(), 5);
    EXPECT_EQ(p.GetFontSize(), 12);
    EXPECT_EQ(p.GetMargin(), 0);
    EXPECT_TRUE(p.GetShowGrid());
    EXPECT_TRUE(p.GetShowAxes());
    EXPECT_FALSE(p.GetShowLegend());
    EXPECT_EQ(p.GetFontFace(), u"VARNIK");

    const float xs[] = {1, 2, 3};
    const float ys[] = {4, 5, 6};
    auto cursor = [&] { return p.GetCursor(); };
    // A point count of 0 in the plotter passes nothing.
    page.SetXYData(xs, ys, 3);
    EXPECT_EQ(cursor(), -1);
    // More points than handed over would be read past the arrays.
    p.SetPointCount(3);
    page.SetXYData(xs, ys, 2);
    EXPECT_EQ(cursor(), -1);
    page.SetXYData(nullptr, ys, 3);
    EXPECT_EQ(cursor(), -1);
    page.SetXYData(xs, ys, 3);
    EXPECT_GE(cursor(), 0) << "the plotter has its points";
}

// Every page opens with its controls when their libraries are there.
TEST_F(PagesGui, EveryPageOpensWithItsControls) {
    CTabPage2 table(view.get());
    ASSERT_TRUE(table.Create(frame));
    CTabPage3 spectrogram(view.get());
    ASSERT_TRUE(spectrogram.Create(frame));
    CTabPage4 statistics(view.get());
    ASSERT_TRUE(statistics.Create(frame));
    struct Case {
        const char* name;
        const CHostedControlWrapper& control;
    };
    const Case cases[] = {
        {"text grid", table.m_textGrid},
        {"data grid", table.m_dataGrid},
        {"spectrogram", spectrogram.m_spectrogram},
        {"colour scale", spectrogram.m_colourScale},
        {"directories", spectrogram.m_directories},
        {"statistics grid", statistics.m_statGrid},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.control.IsCreated())
            << c.name << ": " << varnik::os::utf16ToUtf8(c.control.LastError());
    EXPECT_TRUE(table.ControlMessage().empty());
    EXPECT_TRUE(spectrogram.ControlMessage().empty());
    EXPECT_TRUE(statistics.ControlMessage().empty());
    const wxWindow* directories = spectrogram.m_directories.GetSafeHwnd();
    EXPECT_TRUE(!directories || !directories->IsShown()) << "the directories control is hidden";
    // The buttons carry the interface texts.
    const UiTexts& texts = GetUiTexts();
    struct Label {
        const CDialog& page;
        int item;
        UiText text;
    };
    const Label labels[] = {
        {spectrogram, CTabPage3::kSliceXItem, UiText::kSliceX},
        {spectrogram, CTabPage3::kSliceYItem, UiText::kSliceY},
        {spectrogram, CTabPage3::kAverageXItem, UiText::kAverageX},
        {spectrogram, CTabPage3::kAverageYItem, UiText::kAverageY},
        {statistics, CTabPage4::kRefreshItem, UiText::kRefreshData},
        {statistics, CTabPage4::kReportItem, UiText::kReport},
    };
    for (const Label& l : labels) {
        ASSERT_NE(l.page.item(l.item), nullptr) << l.item;
        // The averages' buttons show their text on two lines.
        std::string label = l.page.item(l.item)->GetLabel().utf8_string();
        std::replace(label.begin(), label.end(), '\n', ' ');
        EXPECT_EQ(label, varnik::os::utf16ToUtf8(texts[l.text])) << l.item;
    }
    ASSERT_NE(spectrogram.m_greyScale, nullptr);
    EXPECT_EQ(spectrogram.m_greyScale->GetLabel().utf8_string(),
              varnik::os::utf16ToUtf8(texts[UiText::kBlackAndWhite]));

    EXPECT_EQ(table.m_operandCount, 201);
    EXPECT_EQ(table.m_operandNames[199], u"Y199");
    EXPECT_EQ(table.m_operandNames[200], u"#");
    EXPECT_EQ(table.m_functionCount, 9);
}

// The table, spectrogram and statistics pages place their items from the
// page's client size on every size change.
TEST_F(PagesGui, PagesLayTheirItemsOutOnASizeChange) {
    CTabPage2 table(view.get());
    CTabPage3 spectrogram(view.get());
    CTabPage4 statistics(view.get());
    for (CDialog* page : std::initializer_list<CDialog*>{&table, &spectrogram, &statistics}) {
        ASSERT_TRUE(page->Create(frame));
        page->ShowWindow(true);
        page->MoveWindow(CRect(0, 0, 600, 400));
    }
    varnik::ui::pumpWx();
    CRect client;
    table.GetClientRect(&client);
    ASSERT_EQ(client.Width(), 600);
    ASSERT_EQ(client.Height(), 400);
    struct Case {
        const char* name;
        const wxWindow* window;
        wxRect expected;
    };
    const Case cases[] = {
        {"row bar", table.m_rowScroll.wxbar(), {583, 90, 17, 290}},
        {"column bar", table.m_columnScroll.wxbar(), {2, 383, 580, 17}},
        {"data grid", table.m_dataGrid.GetSafeHwnd(), {0, 90, 583, 293}},
        {"text grid", table.m_textGrid.GetSafeHwnd(), {0, 0, 583, 70}},
        {"text bar", table.m_textScroll.wxbar(), {583, 0, 17, 70}},
        {"formula line", table.m_formulaLine.wxtext(), {80, 70, 520, 20}},
        {"equals", table.item(CTabPage2::kEqualsItem), {60, 70, 20, 20}},
        {"spectrogram", spectrogram.m_spectrogram.GetSafeHwnd(), {0, 0, 520, 400}},
        {"colour scale", spectrogram.m_colourScale.GetSafeHwnd(), {520, 20, 80, 213}},
        {"grey scale", spectrogram.m_greyScale, {521, 236, 79, 25}},
        {"X slice", spectrogram.item(CTabPage3::kSliceXItem), {521, 263, 79, 25}},
        {"Y slice", spectrogram.item(CTabPage3::kSliceYItem), {521, 290, 79, 25}},
        {"X average", spectrogram.item(CTabPage3::kAverageXItem), {521, 317, 79, 35}},
        {"Y average", spectrogram.item(CTabPage3::kAverageYItem), {521, 354, 79, 35}},
        {"refresh", statistics.item(CTabPage4::kRefreshItem), {5, 5, 100, 25}},
        {"report", statistics.item(CTabPage4::kReportItem), {110, 5, 120, 25}},
        {"statistics grid", statistics.m_statGrid.GetSafeHwnd(), {0, 35, 583, 353}},
        {"statistics rows", statistics.m_rowScroll.wxbar(), {583, 30, 17, 350}},
        {"statistics columns", statistics.m_columnScroll.wxbar(), {2, 383, 580, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.window, nullptr);
        EXPECT_EQ(c.window->GetRect(), c.expected);
    }
}

constexpr const char* kWithoutLibraries = "LORVANE_PAGES_WITHOUT_LIBRARIES";

// Runs this test again in a copy of the binary placed where no lib/ folder
// lies beside it, so no control's library can be found and registered.
int runWithoutLibraries(const std::string& test) {
    char folder[] = "/tmp/varnik-pages-XXXXXX";
    if (!mkdtemp(folder)) return -1;
    const std::filesystem::path copy = std::filesystem::path(folder) / "tests" / "pages_gui_copy";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const std::string filter = "--gtest_filter=" + test;
    char* argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    setenv(kWithoutLibraries, "1", 1);
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv, environ) == 0) waitpid(child, &status, 0);
    unsetenv(kWithoutLibraries);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return status;
}

// A page whose control's library is missing opens, with the reason where the
// control would be.
TEST_F(PagesGui, APageWhoseControlIsNotRegisteredOpensWithItsMessage) {
    if (!std::getenv(kWithoutLibraries)) {
        const int status =
            runWithoutLibraries("PagesGui.APageWhoseControlIsNotRegisteredOpensWithItsMessage");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return;
    }
    struct Case {
        const char* name;
        std::function<std::pair<bool, std::u16string>(CWnd*, wxWindow*)> open;
        std::vector<std::u16string> missing; // the libraries the message names
    };
    auto opener = [](auto tag) {
        return [](CWnd* v, wxWindow* parent) {
            typename decltype(tag)::type page(v);
            const bool ok = page.Create(parent);
            return std::make_pair(ok, page.ControlMessage());
        };
    };
    const Case cases[] = {
        {"graph", opener(std::type_identity<CTabPage1>{}), {u"libBelvar.so"}},
        {"table", opener(std::type_identity<CTabPage2>{}), {u"libVarnikGrid.so"}},
        {"spectrogram", opener(std::type_identity<CTabPage3>{}), {u"libCindral.so", u"libWendra.so"}},
        {"statistics", opener(std::type_identity<CTabPage4>{}), {u"libVarnikGrid.so"}},
        {"XY", opener(std::type_identity<CTabPage5>{}), {u"libVarnikXYPlotter.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [opened, message] = c.open(view.get(), frame);
        EXPECT_TRUE(opened);
        for (const std::u16string& library : c.missing)
            EXPECT_NE(message.find(library), std::u16string::npos) << varnik::os::utf16ToUtf8(message);
    }
}

} // namespace
