// The viewer shell's windows under Xvfb: the progress window driven by the
// frame's messages, the frame's errors and status, the child frames' menus,
// the about box, the keys and the exit command.
#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/weakref.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "LorvaneApp.h"
#include "LorvaneTestApp.h"
#include "MainFrame.h"
#include "Menus.h"
#include "ProgressDlg.h"
#include "ShellDocument.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/test_app.h"
#include <wx/dialog.h>

namespace {

using varnik::ui::waitFor;

// Runs f inside the next modal loop (or the next event round).
template <class F> void soon(F f) {
    // Queue this before the call that opens a window: that call blocks until the window closes, so
    // code after it runs too late to act on the open window.
    wxTheApp->CallAfter(std::move(f));
}

const lorvane::testing::AppStart kStart{"lorvane-gui-test"};

// The application object without its start-up: the tests make the frame.
class ShellGui : public lorvane::testing::MainFrameTest {
protected:
    ShellGui() : MainFrameTest(kStart) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        CProgressDlg& p = CProgressDlg::Instance();
        // The progress window is one object for the whole process, so flags left by an earlier
        // test would change how the next window opens. The stored status text is not reset here.
        p.marquee = false;
        p.showStatusOnOpen = false;
    }
    // A test may have closed the frame itself (the exit command).
    void TearDown() override {
        if (app->m_pMainWnd) {
            app->GetDocManager()->CloseAllDocuments();
            frame->Destroy();
        }
        // Destroying a frame only schedules its deletion, so the events are pumped to let it
        // finish before the pointer is cleared.
        varnik::ui::pumpWx();
        app->m_pMainWnd = nullptr;
    }
};

TEST_F(ShellGui, TheFrameWritesItsHandleAndKeepsItsMinimumSize) {
    EXPECT_NE(frame->Handle(), 0u);
    EXPECT_EQ(block.frameHandle, frame->Handle());
    EXPECT_EQ(frame->GetMinSize(), wxSize(640, 360));
    // The size asked for is below the minimum in both directions, so the checks after it show that
    // the limit is applied and not merely stored.
    frame->SetSize(200, 100);
    varnik::ui::pumpWx();
    EXPECT_GE(frame->GetSize().x, 640);
    EXPECT_GE(frame->GetSize().y, 360);
    EXPECT_EQ(frame->GetTitle().utf8_string(), "Просмотр Результатов");
    EXPECT_TRUE(frame->DirectoriesHosted());
}

TEST_F(ShellGui, APositionOpensTheWindowLaterOnesMoveItAndHundredClosesIt) {
    CProgressDlg& p = CProgressDlg::Instance();
    bool seen = false;
    // The lambda is queued first and runs inside the window that the call with 10 opens below. It
    // must end with a closing position, or that call would never return.
    soon([&] {
        seen = p.IsOpen();
        EXPECT_EQ(p.Bar().GetPos(), 0); // the opening position is not the bar's yet
        frame->OnProgressPos(40);
        EXPECT_EQ(p.Bar().GetPos(), 40);
        EXPECT_TRUE(frame->WatchdogRunning());
        frame->OnProgressPos(100);
    });
    frame->OnProgressPos(10); // runs the window
    EXPECT_TRUE(seen);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(frame->WatchdogRunning());
}

TEST_F(ShellGui, MarqueeRulesOfThePositions) {
    CProgressDlg& p = CProgressDlg::Instance();
    struct Step {
        int position;
        bool marquee;
    };
    // From normal: -1 starts the marquee; in marquee a negative position keeps it, 0 or more ends it.
    const Step steps[] = {{30, false}, {-1, true}, {-1, true}, {0, false},
                          {50, false}, {-1, true}, {60, false}};
    soon([&] {
        for (const Step& s : steps) {
            frame->OnProgressPos(s.position);
            EXPECT_EQ(p.marquee, s.marquee) << s.position;
            // The flag, the running animation and the style bit are three records of one mode, and
            // setMarqueeMode has to keep the last two in step with the first after every step.
            EXPECT_EQ(p.Bar().IsMarqueeRunning(), s.marquee) << s.position;
            EXPECT_EQ((p.Bar().GetStyle() & PBS_MARQUEE) != 0, s.marquee) << s.position;
        }
        frame->OnProgressPos(-2); // below -1: closes
    });
    frame->OnProgressPos(5);
    EXPECT_FALSE(p.IsOpen());
}

TEST_F(ShellGui, TwoSecondsWithoutAPositionTurnTheBarIntoAMarquee) {
    CProgressDlg& p = CProgressDlg::Instance();
    bool turned = false;
    soon([&] {
        // No position is sent while this waits, so the change cannot come from OnPosition. waitFor
        // returns whether the condition was met, and the result is checked after the window has
        // closed.
        turned = waitFor([&] { return p.marquee && p.Bar().IsMarqueeRunning(); });
        frame->OnProgressPos(20);
        EXPECT_FALSE(p.marquee);
        frame->OnProgressPos(100);
    });
    frame->OnProgressPos(5);
    EXPECT_TRUE(turned);
}

TEST_F(ShellGui, CancelCountsOnceAndTheStatusLineIsLaidOutOnce) {
    CProgressDlg& p = CProgressDlg::Instance();
    soon([&] {
        // The rectangles are taken before the first cancel, since that call moves the controls.
        // ItemRect answers for hidden controls too.
        const CRect bar = p.ItemRect(IDC_PROGRESS);
        const CRect st = p.ItemRect(IDC_STATUS);
        const CRect cb = p.ItemRect(IDCANCEL);
        const CSize before = p.ClientSize();
        EXPECT_FALSE(p.StatusShown());
        // The overlap is what makes applyStatus move the controls; without it the layout checks
        // below would test nothing.
        ASSERT_LT(cb.top, bar.bottom);
        const int count = p.CancelCount();
        p.OnCancel();
        // The second press returns early because the first one set the pressed flag, so the
        // counter rises by one and not two.
        p.OnCancel();
        EXPECT_EQ(p.CancelCount(), count + 1);
        EXPECT_TRUE(p.cancelRequested);
        EXPECT_TRUE(p.CancelPressed());
        EXPECT_TRUE(p.marquee);
        EXPECT_EQ(p.StatusText(), u"Отмена операции");
        EXPECT_TRUE(p.StatusShown());
        const int h = std::max(st.Height(), cb.Height());
        // These bottoms are exclusive, being top plus height, so they equal GetBottom() + 1 in
        // applyStatus and the same formula applies.
        const int b = std::min(st.bottom, cb.bottom);
        const CRect st2 = p.ItemRect(IDC_STATUS);
        const CRect cb2 = p.ItemRect(IDCANCEL);
        EXPECT_NEAR(st2.top + st2.Height() / 2, b + h, 1);
        EXPECT_NEAR(cb2.top + cb2.Height() / 2, b + h, 1);
        EXPECT_EQ(st2.left, st.left);
        // The division is on whole numbers: a tallest control of 25 pixels makes the window 37
        // pixels higher.
        EXPECT_EQ(p.ClientSize().cy, before.cy + (3 * h) / 2);
        // A second status text only changes the line.
        p.OnStatus(u"дальше");
        EXPECT_EQ(p.ClientSize().cy, before.cy + (3 * h) / 2);
        p.OnClose();
    });
    p.cancelRequested = true;
    p.DoModal(frame);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(p.marquee) << "the close clears the marquee";
    // The next run starts with Cancel unpressed and no request.
    soon([&] {
        // OnClose leaves the request, the pressed state and the status text alone. The first two
        // are reset by DoModal when it opens, and the text kept from the run before makes it show
        // the line at once.
        EXPECT_FALSE(p.cancelRequested);
        EXPECT_FALSE(p.CancelPressed());
        EXPECT_TRUE(p.StatusShown()) << "a stored status is laid out at once";
        p.OnClose();
    });
    p.DoModal(frame);
}

TEST_F(ShellGui, AnEarlyCloseEndsOnlyItsOwnRun) {
    CProgressDlg& p = CProgressDlg::Instance();
    const uint64_t first = p.BeginRun();
    // Joining the thread guarantees that the close is recorded and queued before DoModal starts,
    // so it really is an early one.
    std::thread([&p, first] { p.PostClose(first); }).join();
    const auto started = std::chrono::steady_clock::now();
    p.DoModal(frame); // closed as soon as it opened
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    const uint64_t second = p.BeginRun();
    // The first token goes back into the set of early closes although its run is over. When the
    // second run opens it must discard that lower token without closing.
    std::thread([&p, first] {
        p.PostClose(first); // late: for a run that is over
        p.PostPosition(first, 77);
    }).join();
    bool stillOpen = false;
    soon([&] {
        // The stale posts were queued before this check runs.
        soon([&] {
            // Asking for both an open window and the second token shows that the stale close
            // neither ended this run nor changed which run is current.
            stillOpen = p.IsOpen() && p.CurrentRun() == second;
            EXPECT_NE(p.Bar().GetPos(), 77);
            // The run is ended by a post with its own token, which shows that the matching close
            // still works after the stale ones were dropped.
            std::thread([&p, second] { p.PostClose(second); }).detach();
        });
    });
    p.DoModal(frame);
    EXPECT_TRUE(stillOpen);
}

TEST_F(ShellGui, ErrorsAndStatusReachTheUserAndTheirTextsAreFreed) {
    // The old text is there so that the empty pane checked later proves that an import error
    // clears it.
    frame->StatusBar().SetPaneText(0, u"old");
    // With neither an owned nor a plain text the frame falls back to its general message.
    frame->OnImportError(nullptr, nullptr);
    auto logged = varnik::ui::loggedMessageBoxes();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), u"Неизвестная ошибка импорта данных");
    EXPECT_TRUE(frame->StatusBar().GetPaneText(0).empty());
    frame->OnImportError(nullptr, u"wide");
    EXPECT_EQ(varnik::ui::loggedMessageBoxes().back(), u"wide");
    // Posted from a worker: the owned text wins and is freed by the frame.
    std::thread([] {
        // The string is allocated here and its ownership passes with the message, so the worker
        // must not delete it or use it again.
        CMainFrame::Post(WM_IMPORT_ERROR, reinterpret_cast<WPARAM>(new std::u16string(u"owned")),
                         reinterpret_cast<LPARAM>(u"wide"));
        CMainFrame::Post(WM_IMPORT_STATUS, reinterpret_cast<WPARAM>(new std::u16string(u"статус")), 0);
    }).join();
    // The status was posted after the error, so once it appears the error is expected to have been
    // handled, and the log can be read without another wait.
    ASSERT_TRUE(waitFor([&] { return frame->StatusBar().GetPaneText(0) == u"статус"; }));
    EXPECT_EQ(varnik::ui::loggedMessageBoxes().back(), u"owned");
    frame->OnImportStatus(nullptr, nullptr);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), u"статус") << "no text: nothing changes";
}

TEST_F(ShellGui, TwoChildFramesKeepTheirOwnMenus) {
    CDocTemplate& t = *app->GetDocManager()->Templates().front();
    CDocument* a = t.OpenDocumentFile({});
    CDocument* b = t.OpenDocumentFile({});
    ASSERT_TRUE(a && b);
    auto* fa = dynamic_cast<CChildFrame*>(a->Views().front()->GetParentFrame());
    auto* fb = dynamic_cast<CChildFrame*>(b->Views().front()->GetParentFrame());
    ASSERT_TRUE(fa && fb);
    // Each child needs a menu bar of its own: closing a frame destroys its bar, and a shared one
    // would vanish from the other frame as well.
    ASSERT_NE(fa->GetMenuBar(), fb->GetMenuBar());
    EXPECT_EQ(fa->GetMenuBar()->GetMenuCount(), 4u);
    // Menu items carry the toolkit's ids, so the program's command number has to be translated
    // before the search.
    wxMenuItem* exit = fb->GetMenuBar()->FindItem(varnik::ui::nativeCommandId(ID_EXIT_VIEWER));
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->GetItemLabel().utf8_string(), "&Выход");
    EXPECT_EQ(exit->GetHelp().utf8_string(), "Закройте приложение; предлагаем сохранить документы\nВыход");
    fa->Close();
    varnik::ui::pumpWx();
    // The second frame is checked after the first has been closed and the events pumped, when the
    // first frame's menus may already be gone.
    EXPECT_EQ(fb->GetMenuBar()->GetMenuCount(), 4u);
    EXPECT_NE(fb->GetMenuBar()->FindItem(varnik::ui::nativeCommandId(ID_EDIT_COPY)), nullptr);
    EXPECT_EQ(app->GetDocManager()->DocumentCount(), 1);
}

TEST_F(ShellGui, NewOpensThePendingPathOnceThenAnEmptyDocument) {
    const std::string path = testing::TempDir() + "passed.dtu";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        // One heading line and two rows of numbers, separated by tabs.
        std::fputs("X\tY\n1\t2\n3\t4\n", f);
        std::fclose(f);
    }
    SingleInstance* none = app->Instance();
    ASSERT_EQ(none, nullptr) << "the tests run without a block of the application";
    // Through the frame's block: what a second start writes, then 1533.
    auto instance = SingleInstance::Open("_Lorvane_gui_test_");
    // The block has a name of the test's own, which keeps it apart from the one a running viewer
    // of the same user would hold.
    app->AdoptInstance(std::move(instance));
    // Writing the path directly takes the place of a second process, and the next call takes the
    // place of the message that process would send.
    ASSERT_TRUE(WritePassedPath(*app->Instance()->block(), varnik::os::utf8ToUtf16(path)));
    app->OnOpenPassedFile();
    CDocManager* dm = app->GetDocManager();
    ASSERT_EQ(dm->DocumentCount(), 1);
    CMDIChildWnd* c = frame->MDIGetActiveChild();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetActiveDocument()->GetPathName(), varnik::os::utf8ToUtf16(path));
    // The pending path must be used up by the first document, or the plain New command below would
    // open the same file again.
    EXPECT_TRUE(app->PendingOpenPath().empty());
    app->OnFileNew();
    ASSERT_EQ(dm->DocumentCount(), 2);
    EXPECT_TRUE(frame->MDIGetActiveChild()->GetActiveDocument()->GetPathName().empty());
    // A path that names no regular file is not opened.
    ASSERT_TRUE(WritePassedPath(*app->Instance()->block(), u"/"));
    // The path "/" is not empty and has its terminator, so ReadPassedPath returns it; it is turned
    // down because it names a folder.
    app->OnOpenPassedFile();
    EXPECT_EQ(dm->DocumentCount(), 2);
    // The application object is used by other tests, so the instance is given back, which also
    // restores the state that the check at the start of this test requires.
    app->AdoptInstance(nullptr);
}

TEST_F(ShellGui, ACapitalSampleFileOpensItsPair) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "pair";
    std::filesystem::create_directories(dir);
    // VARNIK_SOURCE has to be set to the source tree before this test runs, because the sample
    // files are copied from there.
    const std::filesystem::path examples =
        std::filesystem::path(std::getenv("VARNIK_SOURCE")) / "viewer/examples";
    std::filesystem::copy_file(examples / "signal.anp", dir / "X.ANP",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(examples / "signal.ana", dir / "X.ANA",
                               std::filesystem::copy_options::overwrite_existing);
    // The parser answers a samples file with the name of its partner and a small extension, X.anp,
    // while the folder holds only X.ANP. Opening therefore depends on the search that ignores
    // case.
    const LorvaneCommandLine cmd =
        ParseLorvaneCommandLine({varnik::os::utf8ToUtf16((dir / "X.ANA").string())});
    EXPECT_EQ(cmd.fileName, varnik::os::utf8ToUtf16((dir / "X.anp").string()));
    auto* doc = dynamic_cast<CShellDocument*>(app->OpenDocumentFile(cmd.fileName));
    ASSERT_NE(doc, nullptr);
    // A document that exists proves only that the file was found, since OnOpenDocument returns
    // true even after a failed read. The flag tells whether the reader succeeded.
    EXPECT_TRUE(doc->opened);
    EXPECT_FALSE(doc->m_data.columns.empty()) << "the samples of X.ANA were read";
    // No file called Y exists in any case, so OnOpenDocument returns false and no document
    // results.
    EXPECT_EQ(app->OpenDocumentFile(varnik::os::utf8ToUtf16((dir / "Y.anp").string())), nullptr);
}

TEST_F(ShellGui, AKindWithoutAReaderGetsAMessageNotAWindow) {
    const std::string path = testing::TempDir() + "sheet.xls";
    // The file is really created, so the refusal comes from its kind and not from a missing file.
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(app->OpenDocumentFile(varnik::os::utf8ToUtf16(path)), nullptr);
    EXPECT_EQ(varnik::ui::loggedMessageBoxes().back(), u"Формат файла не поддерживается");
    EXPECT_EQ(app->GetDocManager()->DocumentCount(), 0);
}

TEST(About, TheVersionLineOrTheTemplateText) {
    // This test has no fixture, so it starts the application itself before it asks for resources.
    ASSERT_TRUE(lorvane::testing::startApp(kStart));
    // Without version numbers the line keeps its fixed text; with four numbers they are joined by
    // dots, zeros included.
    EXPECT_EQ(AboutVersionLine(nullptr), u"Просмотр Результатов версии 2.0");
    const int v[4] = {2, 1, 0, 7};
    EXPECT_EQ(AboutVersionLine(v), u"Просмотр Результатов версия 2.1.0.7");
    EXPECT_EQ(AboutTemplate100().caption, u"О Программе");
    EXPECT_EQ(AboutTemplate100().items[1].id, 1023);
    ASSERT_NE(LorvaneResources().icon(120), nullptr);
    EXPECT_TRUE(varnik::ui::makeIcon(*LorvaneResources().icon(120)).IsOk());
}

struct TableView : CShellView, ILorvaneTableKeys {
    bool IsTablePageShown() const override { return tableShown; }
    void OnDeleteKey() override { calls.push_back(1037); }
    // Both parameters are added to the message number, so an exact match also shows that they were
    // zero: a w of 2 would be recorded as 1036.
    void OnCopyTable(WPARAM w, LPARAM l) override { calls.push_back(1034 + int(w) + int(l)); }
    void OnPasteTable(WPARAM w, LPARAM l) override { calls.push_back(1035 + int(w) + int(l)); }
    bool tableShown = false;
    std::vector<int> calls;
};

TEST_F(ShellGui, TableKeysActOnTheTablePageOnlyAndEscapeIsNeverADialogKey) {
    auto& classes = LorvaneClasses();
    const auto keep = classes.view;
    TableView* view = nullptr;
    // The factory stores the view it makes in a local variable, which lets the test switch the
    // table page on and read the recorded calls.
    CMultiDocTemplate t(1, u"", classes.document, classes.frame, [&] { return view = new TableView; });
    ASSERT_NE(t.OpenDocumentFile({}), nullptr);
    ASSERT_NE(view, nullptr);
    struct Case {
        UINT vk;
        int16_t shift;
        bool table;
        std::vector<int> calls;
    };
    const Case cases[] = {{'C', CTRL_MASK, false, {}},    {'C', CTRL_MASK, true, {1034}},
                          {'V', CTRL_MASK, true, {1035}}, {'V', 0, true, {}},
                          {VK_DELETE, 0, true, {1037}},   {VK_DELETE, 0, false, {}},
                          {'C', SHIFT_MASK, true, {}}};
    // The cases differ in one condition at a time: the shown page, the modifier or the key. Ctrl+C
    // reaches the view only with the table page shown, and V without Ctrl or C with Shift does
    // nothing.
    for (const Case& c : cases) {
        view->calls.clear();
        view->tableShown = c.table;
        // The route is the usual one even when a handler was called, so acting on a table key does
        // not take the key out of normal processing.
        EXPECT_EQ(app->PreTranslateKeyDown(c.vk, c.shift), KeyRoute::Usual) << c.vk;
        EXPECT_EQ(view->calls, c.calls) << c.vk << " table " << c.table;
    }
    EXPECT_EQ(app->PreTranslateKeyDown(VK_ESCAPE, 0), KeyRoute::Untranslated);
    // Escape in a dialog of the program: the filter takes it before the dialog.
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = WXK_ESCAPE;
    EXPECT_EQ(app->FilterEvent(e), wxApp::Event_Processed);
    // In wxWidgets a handled character hook normally suppresses the key events that follow. The
    // allowed flag means that the focused window still receives its key press.
    EXPECT_TRUE(e.IsNextEventAllowed());
    // The frame is closed while the local template and the captured view pointer are still in
    // scope.
    view->GetParentFrame()->Close();
    varnik::ui::pumpWx();
}

class EscapeProbe : public CDialog {
public:
    explicit EscapeProbe(wxWindow* parent) : CDialog(AboutTemplate100(), parent) {}
    bool stillOpen = false;

protected:
    bool OnInitDialog() override {
        // The modal loop has not started during initialisation, so the key press is put off until
        // the dialog is running.
        wxdialog()->CallAfter([this] {
            wxKeyEvent e(wxEVT_CHAR_HOOK);
            e.m_keyCode = WXK_ESCAPE;
            e.SetEventObject(wxdialog());
            wxdialog()->GetEventHandler()->ProcessEvent(e); // as a key press reaches the dialog
            // The state is read one event round later, after the key has been handled. The dialog
            // then ends itself with IDOK, so a cancel caused by Escape would show as a different
            // result.
            wxdialog()->CallAfter([this] {
                stillOpen = wxdialog()->IsModal();
                EndDialog(IDOK);
            });
        });
        return true;
    }
};

TEST_F(ShellGui, EscapeClosesNoDialogOfTheProgram) {
    // The variable is set for this one dialog and removed afterwards, so other tests run without
    // it.
    setenv("VARNIK_SHOW_DIALOGS", "1", 1);
    EscapeProbe probe(frame);
    EXPECT_EQ(probe.DoModal(), IDOK) << "Escape would have cancelled it";
    EXPECT_TRUE(probe.stillOpen);
    unsetenv("VARNIK_SHOW_DIALOGS");
}

TEST_F(ShellGui, ExitClosesTheProgramThroughTheStandardExit) {
    CDocTemplate& t = *app->GetDocManager()->Templates().front();
    ASSERT_NE(t.OpenDocumentFile({}), nullptr);
    // The weak reference becomes null when the frame is deleted, so the condition below can be
    // tested repeatedly without using a dead pointer.
    wxWeakRef<wxWindow> alive(frame);
    frame->MDIGetActiveChild()->RouteCommand(ID_EXIT_VIEWER);
    // Closing runs through queued events, so the test waits for both outcomes: no documents left,
    // and the frame gone or on its way out.
    ASSERT_TRUE(waitFor(
        [&] { return app->GetDocManager()->DocumentCount() == 0 && (!alive || alive->IsBeingDeleted()); }));
    // With the pointer cleared, TearDown does not try to close documents or destroy the frame a
    // second time.
    app->m_pMainWnd = nullptr;
}

} // namespace
