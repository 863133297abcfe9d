// The result view under Xvfb with the real controls: its place in the
// program, the first update (the frame's least size, the tabs and the graph
// tab's page, the spectrogram's comment lines, a control that cannot be
// made), the graph cursor and the table row kept in step across tab
// switches, the placement of a new window beside others, and the print and
// preview commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "import/DocumentImport.h"
#include "import/RefineRequests.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "Menus.h"
#include "TabPage1.h"
#include "TabPage2.h"
#include "TabPage3.h"
#include "TabPage4.h"
#include "TabPage5.h"
#include "varnik/com/module.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;
namespace settings = varnik::os::settings;
using varnik::os::Root;

namespace {

using varnik::ui::waitFor;

// The view with the timers and the print hooks open to the test.
class ProbeView : public CLorvaneView {
public:
    std::vector<UINT> timers;
    int prints = 0;
    int previews = 0;
    void OnTimer(UINT id) override {
        CLorvaneView::OnTimer(id);
        timers.push_back(id);
    }
    bool Ran(UINT id) const { return std::find(timers.begin(), timers.end(), id) != timers.end(); }

protected:
    void RunPrint() override { ++prints; }
    void RunPrintPreview() override { ++previews; }
};

// A child frame restored to a given rectangle before the view's first update.
class RestoredFrame : public CChildFrame {
public:
    explicit RestoredFrame(CRect r) : r_(r) {}
    void OnCreateFrame() override {
        CChildFrame::OnCreateFrame();
        SetNormalRect(r_);
    }

private:
    CRect r_;
};

fs::path examples() {
    return fs::path(std::getenv("VARNIK_SOURCE")) / "viewer/examples";
}

class ViewGui : public lorvane::testing::MainFrameTest {
protected:
    ViewGui() : MainFrameTest({"lorvane-view-test"}, CSize(1100, 800)) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        dir = freshFolder("view");
    }
    void TearDown() override {
        for (auto& t : probes) {
            const std::vector<CDocument*> docs = t->Documents();
            for (CDocument* d : docs)
                d->OnCloseDocument();
        }
        closeDocuments();
        probes.clear();
        closeFrame();
        fs::remove_all(dir);
    }
    fs::path copy(const std::string& example, const std::string& as) {
        const fs::path to = dir / as;
        fs::copy_file(examples() / example, to, fs::copy_options::overwrite_existing);
        return to;
    }
    // A spectrogram file of 2 × 2 values with nine distinct comment lines.
    fs::path gru(const std::string& as) {
        const fs::path to = dir / as;
        std::ofstream f(to, std::ios::binary);
        for (const char* c : {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})
            f << c << "\n";
        f << "0\n2\t2\n0.0\t1.0\n0.0\t2.0\nx=%7.1f y=%7.1f z=%7.1f\n1.0\t2.0\t\n3.0\t4.0\t\n";
        return to;
    }
    // Opens through a template of the test's own with the probe view (and
    // the given frame); the view, null when the document did not open.
    ProbeView* open(const fs::path& p, CDocTemplate::FrameFactory makeFrame = {}) {
        const LorvaneClassTable& classes = LorvaneClasses();
        // The template outlives this call (Window / New window makes views later).
        probes.push_back(std::make_unique<CMultiDocTemplate>(
            1, u"\nProbe\nProbe\n\n\n\n", classes.document, makeFrame ? makeFrame : classes.frame,
            [this]() -> CView* { return made = new ProbeView; }));
        made = nullptr;
        CDocument* d = probes.back()->OpenDocumentFile(varnik::os::utf8ToUtf16(p.string()));
        return d ? made : nullptr;
    }
    static CLorvaneDoc* docOf(CLorvaneView* v) { return dynamic_cast<CLorvaneDoc*>(v->GetDocument()); }
    static CChildFrame* frameOf(CLorvaneView* v) { return dynamic_cast<CChildFrame*>(v->GetParentFrame()); }

    fs::path dir;
    std::vector<std::unique_ptr<CMultiDocTemplate>> probes;
    ProbeView* made = nullptr; // the probe templates' last view
};

TEST_F(ViewGui, EveryTemplateMakesTheResultViewAndTheDocumentBindsToItsOwn) {
    const LorvaneClassTable& classes = LorvaneClasses();
    ASSERT_TRUE(classes.view);
    std::unique_ptr<CView> made(classes.view());
    EXPECT_NE(dynamic_cast<CLorvaneView*>(made.get()), nullptr)
        << "the shell's minimal view is still registered";

    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    auto* a = dynamic_cast<CLorvaneDoc*>(
        first.OpenDocumentFile(varnik::os::utf8ToUtf16(copy("numeric.dtu", "a.dtu").string())));
    auto* b = dynamic_cast<CLorvaneDoc*>(
        first.OpenDocumentFile(varnik::os::utf8ToUtf16(copy("dates.dtu", "b.dtu").string())));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->Views().size(), 1u);
    EXPECT_EQ(a->m_data.view, dynamic_cast<CLorvaneView*>(a->Views().front()));
    EXPECT_EQ(b->m_data.view, dynamic_cast<CLorvaneView*>(b->Views().front()));
    EXPECT_NE(a->m_data.view, b->m_data.view);
    // The active window's view is what the save and help reach.
    ASSERT_TRUE(waitFor([&] { return FindActiveLorvaneView() == b->m_data.view; }));
}

TEST_F(ViewGui, TheFirstUpdateMakesTheTabsAndShowsTheGraph) {
    ProbeView* v = open(copy("numeric.dtu", "n.dtu"));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->m_tab.GetItemCount(), 3);
    EXPECT_EQ(v->m_tab.GetItemText(0), u"График");
    EXPECT_EQ(v->m_tab.GetItemText(1), u"Таблица");
    EXPECT_EQ(v->m_tab.GetItemText(2), u"Статистика");
    EXPECT_EQ(v->m_tab.GetItemData(0), reinterpret_cast<LPARAM>(v->m_pPage1.get()));
    EXPECT_EQ(v->m_tab.GetItemData(1), reinterpret_cast<LPARAM>(v->m_pPage2.get()));
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage1.get());
    for (CDialog* page : {static_cast<CDialog*>(v->m_pPage1.get()), static_cast<CDialog*>(v->m_pPage2.get()),
                          static_cast<CDialog*>(v->m_pPage3.get()), static_cast<CDialog*>(v->m_pPage4.get()),
                          static_cast<CDialog*>(v->m_pPage5.get())})
        EXPECT_NE(page->window(), nullptr);
    EXPECT_TRUE(v->m_pPage1->window()->IsShown());
    EXPECT_FALSE(v->m_pPage3->window()->IsShown());
    // The document went into the real graph control.
    ASSERT_TRUE(v->m_pPage1->m_graph.IsCreated());
    EXPECT_EQ(v->m_bDocumentShown, 1);
    EXPECT_EQ(v->m_pPage1->m_graph.GetSize(), 200);
    const std::vector<std::u16string> labels = {
        u"По всем данным",   u"Мин. значение",      u"Макс. значение",   u"Ср. арифм. значение",
        u"Ср. кв. значение", u"Ср. кв. отклонение", u"Основная частота", u"",
        u"По видимой части", u"Мин. значение",      u"Макс. значение",   u"Ср. арифм. значение",
        u"Ср. кв. значение", u"Ср. кв. отклонение", u"Основная частота"};
    EXPECT_EQ(v->m_statisticsLabels, labels);
    // Timer 5 decides the placement: the only window opens maximised.
    ASSERT_TRUE(waitFor([&] { return v->Ran(CLorvaneView::kPlacementTimer); }));
    EXPECT_TRUE(frameOf(v)->Placement().maximized);
    // Maximising lays the pages out: the graph page spans the view's width.
    CRect client;
    v->GetClientRect(&client);
    const wxRect page = v->m_pPage1->window()->GetRect();
    EXPECT_EQ(page.x, 0);
    EXPECT_EQ(page.width, client.Width() - 4);
    EXPECT_GE(page.y, 20) << "below the tab strip";
}

TEST_F(ViewGui, AFrameRestoredSmallIsEnlargedAtTheFirstUpdate) {
    struct Case {
        CRect restored;
        CRect expected;
    };
    const Case cases[] = {
        {CRect(0, 0, 300, 200), CRect(0, 0, 700, 500)},
        {CRect(40, 30, 340, 230), CRect(40, 30, 740, 530)},
        // Only the right and bottom edges count: a frame reaching 700 × 500 stays.
        {CRect(100, 100, 750, 560), CRect(100, 100, 750, 560)},
        {CRect(0, 0, 900, 400), CRect(0, 0, 700, 500)},
    };
    for (const Case& c : cases) {
        ProbeView* v =
            open(copy("numeric.dtu", "small.dtu"), [r = c.restored] { return new RestoredFrame(r); });
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(frameOf(v)->Placement().normal, c.expected)
            << c.restored.left << "," << c.restored.top << " " << c.restored.Width() << "×"
            << c.restored.Height();
        v->GetDocument()->OnCloseDocument();
        varnik::ui::pumpWx();
    }
}

TEST_F(ViewGui, TabSwitchesKeepTheGraphCursorAndTheTableRowInStep) {
    ProbeView* v = open(copy("numeric.dtu", "sync.dtu"));
    ASSERT_NE(v, nullptr);
    CBelvarctrl1& graph = v->m_pPage1->m_graph;
    ASSERT_TRUE(graph.IsCreated());
    ASSERT_EQ(graph.GetSize(), 200);
    const int column = v->m_pPage2->m_dataGrid.GetCol();
    struct Case {
        const char* what;
        int startRow;   // m_graphStartRow
        int cursor;     // the graph's cursor before the table tab
        int tableRow;   // the table's first row set before going back
        int cursorBack; // the graph's cursor after the graph tab
    };
    const Case cases[] = {
        {"the table follows the cursor and back", 0, 17, 17, 17},
        {"a scrolled table moves the cursor", 0, 5, 40, 40},
        {"the graph's start row counts", 10, 5, 50, 40},
        // A row past what the graph holds leaves the cursor where it was.
        {"a row beyond the graph", 0, 30, 200 - column, 30},
    };
    for (const Case& c : cases) {
        v->m_graphStartRow = c.startRow;
        graph.SetPx(c.cursor);
        v->m_tab.ClickTab(1);
        EXPECT_EQ(v->m_pCurrentPage, v->m_pPage2.get()) << c.what;
        EXPECT_TRUE(v->IsTablePageShown()) << c.what;
        EXPECT_EQ(v->m_firstRow, c.startRow + c.cursor) << c.what;
        EXPECT_EQ(v->m_pPage2->m_rowScroll.GetScrollPos(), c.startRow + c.cursor) << c.what;
        EXPECT_EQ(v->m_pPage2->m_anchorRow, v->m_firstRow) << c.what;
        EXPECT_EQ(v->m_pPage2->m_selEndRow, v->m_firstRow) << c.what;
        EXPECT_EQ(v->m_pPage2->m_anchorColumn, 1) << c.what;
        EXPECT_EQ(v->m_pPage2->m_selEndColumn, 3) << c.what;
        v->m_firstRow = c.tableRow;
        v->m_tab.ClickTab(0);
        EXPECT_EQ(v->m_pCurrentPage, v->m_pPage1.get()) << c.what;
        EXPECT_EQ(graph.GetPx(), c.cursorBack) << c.what;
    }
    v->m_graphStartRow = 0;
    v->m_tab.ClickTab(2);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage4.get());
    EXPECT_TRUE(v->m_pPage4->window()->IsShown());
    EXPECT_FALSE(v->m_pPage1->window()->IsShown());
}

TEST_F(ViewGui, ANewWindowOpensMaximisedUnlessAnotherIsOpenAndNot) {
    // The first window through the program's own template, where timer 5
    // looks for the other windows; the later ones through the probe's.
    CDocTemplate& program = *app->GetDocManager()->Templates().front();
    CDocument* first =
        program.OpenDocumentFile(varnik::os::utf8ToUtf16(copy("numeric.dtu", "first.dtu").string()));
    ASSERT_NE(first, nullptr);
    auto* firstView = dynamic_cast<CLorvaneView*>(first->Views().front());
    ASSERT_NE(firstView, nullptr);
    ASSERT_TRUE(waitFor([&] { return frameOf(firstView)->Placement().maximized; }))
        << "the only window opens maximised";

    ProbeView* second = open(copy("numeric.dtu", "second.dtu"));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitFor([&] { return second->Ran(CLorvaneView::kPlacementTimer); }));
    EXPECT_TRUE(frameOf(second)->Placement().maximized) << "beside a maximised window";

    frameOf(firstView)->RestoreFrame();
    ProbeView* third = open(copy("dates.dtu", "third.dtu"));
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(waitFor([&] { return third->Ran(CLorvaneView::kPlacementTimer); }));
    EXPECT_FALSE(frameOf(third)->Placement().maximized) << "beside a window that is not maximised";
}

TEST_F(ViewGui, PrintAndPreviewEachRunOnlyTheirOwnAfterTheirTimer) {
    struct Case {
        UINT command;
        UINT timer;
        int prints;
        int previews;
    };
    const Case cases[] = {
        {ID_PREVIEW_REPORT, CLorvaneView::kPreviewTimer, 0, 1},
        {ID_PRINT_REPORT, CLorvaneView::kPrintTimer, 1, 0},
    };
    for (const Case& c : cases) {
        ProbeView* v = open(copy("numeric.dtu", "print.dtu"));
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(v->GetParentFrame()->RouteCommand(c.command));
        EXPECT_EQ(v->prints + v->previews, 0) << c.command << ": nothing runs before the timer";
        ASSERT_TRUE(waitFor([&] { return v->Ran(c.timer); })) << c.command;
        EXPECT_EQ(v->prints, c.prints) << c.command;
        EXPECT_EQ(v->previews, c.previews) << c.command;
        v->GetDocument()->OnCloseDocument();
        varnik::ui::pumpWx();
    }
}

TEST_F(ViewGui, ASpectrogramFileShowsTheSpectrogramPageWithNineCommentLines) {
    ProbeView* v = open(gru("s.gru"));
    ASSERT_NE(v, nullptr);
    CLorvaneDoc* doc = docOf(v);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->m_data.spectrogram, 1);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage3.get());
    EXPECT_TRUE(v->m_pPage3->window()->IsShown());
    EXPECT_FALSE(v->m_pPage1->window()->IsShown());
    ASSERT_TRUE(v->m_pPage3->m_spectrogram.IsCreated());
    EXPECT_EQ(doc->m_spectrogramControl, v->m_pPage3->m_spectrogram.Host());
    EXPECT_TRUE(v->SpectrogramMessage().empty());
    // Eight comment slots: index 8 answers with slot 7.
    const std::vector<std::string> lines = {"one", "two",   "three", "four", "five",
                                            "six", "seven", "eight", "eight"};
    EXPECT_EQ(doc->m_textLines, lines);
    EXPECT_EQ(v->m_pPage3->m_spectrogram.GetSize(), 2);
    // The table tab of a spectrogram leaves the first row alone.
    v->m_firstRow = 1;
    v->m_tab.ClickTab(1);
    EXPECT_EQ(v->m_firstRow, 1);
    v->m_tab.ClickTab(0);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage3.get());
}

TEST_F(ViewGui, ClosingOneOfTwoWindowsLeavesTheDocumentBoundToTheOther) {
    ProbeView* first = open(gru("two.gru"));
    ASSERT_NE(first, nullptr);
    CLorvaneDoc* doc = docOf(first);
    ASSERT_EQ(doc->m_data.view, first);
    ASSERT_TRUE(first->GetParentFrame()->RouteCommand(ID_WINDOW_NEW));
    ASSERT_EQ(doc->Views().size(), 2u);
    auto* second = dynamic_cast<CLorvaneView*>(doc->Views().back());
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->m_pPage3->m_spectrogram.IsCreated());
    // The newest window's control saves the spectrogram, as its first update bound it.
    EXPECT_EQ(doc->m_spectrogramControl, second->m_pPage3->m_spectrogram.Host());
    // The window the data set was bound to goes; the other stays in its place.
    first->GetParentFrame()->DestroyFrame();
    varnik::ui::pumpWx();
    ASSERT_EQ(doc->Views().size(), 1u);
    EXPECT_EQ(doc->m_data.view, second);
    EXPECT_EQ(doc->m_spectrogramControl, second->m_pPage3->m_spectrogram.Host());
    // A new window, then the one holding the control goes: the control is the other's.
    ASSERT_TRUE(second->GetParentFrame()->RouteCommand(ID_WINDOW_NEW));
    auto* third = dynamic_cast<CLorvaneView*>(doc->Views().back());
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(doc->m_spectrogramControl, third->m_pPage3->m_spectrogram.Host());
    // (wx's GTK MDI asserts on its next idle when the active child is
    // destroyed while another child of the frame is open: another goes first.)
    second->GetParentFrame()->Activate();
    varnik::ui::pumpWx();
    third->GetParentFrame()->DestroyFrame();
    varnik::ui::pumpWx();
    EXPECT_EQ(doc->m_spectrogramControl, second->m_pPage3->m_spectrogram.Host());
    EXPECT_EQ(doc->m_data.view, second);
}

TEST_F(ViewGui, ASpectrogramTheControlCannotReadShowsItsMessage) {
    const fs::path p = dir / "broken.gru";
    std::ofstream(p, std::ios::binary) << "only a line\n";
    ProbeView* v = open(p);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage3.get());
    EXPECT_NE(v->SpectrogramMessage().find(u"Не удалось открыть файл"), std::u16string::npos);
    EXPECT_NE(v->SpectrogramMessage().find(u"broken.gru"), std::u16string::npos);
    EXPECT_EQ(docOf(v)->m_textLines.size(), 9u) << "the comment lines are read all the same";
}

TEST_F(ViewGui, AGraphControlNotRegisteredLeavesItsPageWithAMessage) {
    // The settings store of this test names a library that does not load.
    fs::create_directories(dir / "gone");
    std::ofstream(dir / "gone/libBelvar.so", std::ios::binary) << "not a library";
    const std::string clsid =
        settings::getString(Root::User, std::string(varnik::com::kClassesKey) + "/BELVAR.BelvarCtrl.1/CLSID",
                            "")
            .value_or("");
    ASSERT_FALSE(clsid.empty());
    ASSERT_TRUE(settings::setString(
        Root::User, std::string(varnik::com::kClassesKey) + "/CLSID/" + clsid + "/InprocServer32", "",
        (dir / "gone/libBelvar.so").string()));
    ProbeView* v = open(copy("numeric.dtu", "nograph.dtu"));
    ASSERT_NE(v, nullptr) << "the view opens without its graph";
    EXPECT_FALSE(v->m_pPage1->m_graph.IsCreated());
    EXPECT_NE(v->m_pPage1->ControlMessage().find(u"«график»"), std::u16string::npos);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage1.get());
    EXPECT_EQ(v->m_bDocumentShown, 0) << "nothing was pushed";
    // The other pages and the tabs work on.
    v->m_tab.ClickTab(1);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage2.get());
    v->m_tab.ClickTab(0);
    EXPECT_EQ(v->m_pCurrentPage, v->m_pPage1.get());
}

TEST_F(ViewGui, TheViewsMessagesReachTheirHandlers) {
    ProbeView* v = open(copy("numeric.dtu", "messages.dtu"));
    ASSERT_NE(v, nullptr);
    wxWindow* w = v->GetSafeHwnd();
    // Every routed message is handled and answers 0.
    for (UINT m :
         {WM_TABLE_ROW_SCROLL, WM_TABLE_CELL_EDITED, WM_TABLE_FORMULA_EDITED, WM_TABLE_COPY, WM_TABLE_PASTE,
          WM_TABLE_PASTE_INTERPOLATED, WM_TABLE_HEADER_EDITED, WM_TABLE_CELL_SELECTED, WM_TABLE_FORMULA,
          WM_COMMENT_SCROLL, WM_COMMENT_EDITED, WM_DOC_DATA_CHANGED, WM_STAT_COLUMN_SCROLL,
          WM_STAT_ROW_SCROLL, WM_STAT_REFRESH, WM_STAT_EXPORT})
        EXPECT_EQ(varnik::ui::sendWindowMessage(w, m, 0, 0), 0) << m;
    // The graph's re-send from the middle keeps the first row sent.
    EXPECT_EQ(varnik::ui::sendWindowMessage(w, WM_TABLE_COLUMN_SCROLL, 1, 500000), 0);
    EXPECT_EQ(v->m_graphStartRow, 100);
    EXPECT_EQ(v->m_pPage1->m_graph.GetSize(), 100);
    // The data-changed notice pushes the whole document again.
    v->m_bDocumentShown = 0;
    docOf(v)->PostDataChanged();
    ASSERT_TRUE(waitFor([&] { return v->m_bDocumentShown == 1; }));
    EXPECT_EQ(v->m_pPage1->m_graph.GetSize(), 200);
    // Deleting the current cell's column and rows changes the document, so they go last.
    for (UINT m : {WM_TABLE_DELETE_COLUMN, WM_TABLE_DELETE_ROWS})
        EXPECT_EQ(varnik::ui::sendWindowMessage(w, m, 0, 0), 0) << m;
}

// A data module that keeps the requests it is sent.
class RecordingModule : public DataModuleInterface {
public:
    std::vector<SignalDescription> requests;
    void StartOperation(std::shared_ptr<ProgressCallback>) override {}
    const std::vector<std::string>& GetSources() override { return sources_; }
    std::vector<SignalDescription> ConnectSource(uint32_t) override { return {}; }
    int32_t ParseSourceAddress(const std::string&, const std::string&) override { return -1; }
    bool RequestData(uint32_t, uint32_t, const SignalDescription& request) override {
        requests.push_back(request);
        return true;
    }
    void SaveSources(const std::string&) override {}
    void LoadSources(const std::string&) override {}

private:
    std::vector<std::string> sources_;
};

TEST_F(ViewGui, RefinementCommandsFollowTheDocumentsImport) {
    ProbeView* v = open(copy("numeric.dtu", "file.dtu"));
    ASSERT_NE(v, nullptr);
    CLorvaneDoc* doc = docOf(v);
    // A file has no data module: neither command is enabled, and running one sends nothing.
    EXPECT_FALSE(v->IsCommandEnabled(ID_REFINE));
    EXPECT_FALSE(v->IsCommandEnabled(ID_UNDO_REFINE));
    EXPECT_TRUE(v->OnCmdMsg(ID_REFINE));
    EXPECT_TRUE(v->OnCmdMsg(ID_UNDO_REFINE));
    wxMenuBar* bar = v->GetParentFrame()->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxMenuItem* refine = bar->FindItem(varnik::ui::nativeCommandId(ID_REFINE));
    ASSERT_NE(refine, nullptr);
    EXPECT_FALSE(refine->IsEnabled());

    // An imported signal: an hour at 1 kHz, averaged over 1 s.
    auto module = std::make_shared<RecordingModule>();
    SignalDescription signal;
    signal.frequency = 1000;
    signal.duration = 3600;
    signal.startTime = 1700000000;
    SignalDescription request = signal;
    request.frequency = 1;
    request.averageMean = true;
    request.averagingTime = 1;
    RecordImportSource(*doc, module, 0, request, signal);
    EXPECT_TRUE(v->IsCommandEnabled(ID_REFINE));
    EXPECT_FALSE(v->IsCommandEnabled(ID_UNDO_REFINE)) << "nothing refined yet";

    // The graph shows the second quarter of its X range: the request refines that part.
    CBelvarctrl1& g = v->m_pPage1->m_graph;
    const double first = g.GetXfirst(), width = g.GetXend() - g.GetXfirst();
    ASSERT_GT(width, 0);
    g.SetMathlx(first + width / 4);
    g.SetMathdx(width / 4);
    const double a = (g.GetMathlx() - first) / width, b = (g.GetMathlx() + g.GetMathdx() - first) / width;
    const SignalDescription expected = RefineRequest(request, signal, a, b);
    ASSERT_TRUE(expected.startTime != request.startTime || expected.duration != request.duration)
        << "the shown part asks for another request";
    ASSERT_TRUE(v->OnCmdMsg(ID_REFINE));
    ASSERT_EQ(module->requests.size(), 1u);
    EXPECT_EQ(module->requests[0].startTime, expected.startTime);
    EXPECT_EQ(module->requests[0].duration, expected.duration);
    EXPECT_EQ(module->requests[0].averagingTime, expected.averagingTime);
    EXPECT_TRUE(v->IsCommandEnabled(ID_UNDO_REFINE));

    // Cancelling asks for the first request again.
    ASSERT_TRUE(v->OnCmdMsg(ID_UNDO_REFINE));
    ASSERT_EQ(module->requests.size(), 2u);
    EXPECT_EQ(module->requests[1].startTime, request.startTime);
    EXPECT_EQ(module->requests[1].duration, request.duration);
    EXPECT_FALSE(v->IsCommandEnabled(ID_UNDO_REFINE));
    DetachImportCallback(*doc, true);
}

TEST_F(ViewGui, TheSaveTakesTheGraphControlsSettings) {
    ProbeView* v = open(copy("numeric.dtu", "save.dtu"));
    ASSERT_NE(v, nullptr);
    auto block = std::make_unique<Struct_belvar>();
    block->sizeofgrid = 0;
    ASSERT_TRUE(v->FetchGraphSettings(*block));
    EXPECT_EQ(block->sizeofgrid, kBelvarBlockSize) << "the control's block was copied in";
    // The document's save finds its own view for them.
    const fs::path out = dir / "saved.dtx";
    ASSERT_TRUE(docOf(v)->OnSaveDocument(varnik::os::utf8ToUtf16(out.string())));
    EXPECT_TRUE(fs::exists(out));
}

} // namespace
