// The viewer's document under Xvfb: every file kind opened through the load
// worker with the progress window run and always closed (a reader done
// before the window shows, a reader left by an exception, a hundred loads
// in a row), the binding to the document's own first view, and Save As:
// the proposed name, Cancel, and a failed save that keeps the old file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "import/DocProgressCallback.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "MainFrame.h"
#include "ProgressDlg.h"
#include "ShellDocument.h"
#include "varnik/com/variant.h"
#include "varnik/os/text.h"
#include "varnik/ui/container.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;

namespace {

using varnik::ui::waitFor;

// Ends a progress window that is still open after a generous deadline, so
// a hang fails the test instead of stopping it.
class Watchdog {
public:
    // The thread sleeps until the destructor sets done_ or the seconds run out. Only the second
    // case sets fired and closes the window.
    explicit Watchdog(int seconds = 60)
        : thread_([this, seconds] {
              std::unique_lock lock(m_);
              // wait_for with a predicate returns the predicate's last value, so a wake-up without
              // done_ goes back to waiting and false means that the whole time has passed.
              if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  fired = true;
                  // The window belongs to the user-interface thread, so the close is queued for
                  // its loop. IsOpen is asked there again because the window may have closed in
                  // the meantime.
                  wxTheApp->CallAfter([] {
                      if (CProgressDlg::Instance().IsOpen()) CProgressDlg::Instance().OnClose();
                  });
              }
          }) {}
    // done_ changes under the lock, so the thread cannot miss it between testing the predicate and
    // falling asleep. The join comes before the members go, and it also happens when a failed
    // ASSERT leaves the test early.
    ~Watchdog() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Atomic because the test reads it while the watchdog's thread may still be running.
    std::atomic<bool> fired{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last: members are constructed in this order, so the mutex, the condition variable
    // and both flags exist before the thread that uses them starts.
    std::thread thread_;
};

// The document with the worker's seams open to the test.
class ProbeDoc : public CLorvaneDoc {
public:
    // Runs on the worker thread in place of the reader; when empty, the real reader runs. What it
    // shares with the test needs its own synchronization until the load returns, which joins the
    // worker.
    std::function<LoadOutcome(ProbeDoc&)> run;
    // Runs on the user-interface thread after the worker has started and before the modal loop, so
    // time spent here delays the window and not the reader.
    std::function<void()> started;
    // Lets run reach the protected reader. The qualified call matters: a virtual RunLoad would
    // come back to run and recurse without end.
    LoadOutcome Base() { return CLorvaneDoc::RunLoad(); }

protected:
    LoadOutcome RunLoad() override { return run ? run(*this) : CLorvaneDoc::RunLoad(); }
    void OnWorkerStarted() override {
        if (started) started();
    }
};

// Reports through the worker's feedback but leaves the reader by a non-standard
// exception at its first position.
class ThrowingFeedback : public DocFeedback {
public:
    explicit ThrowingFeedback(DocFeedback& worker) : worker_(worker) {}
    // An int is no std::exception, so only a catch (...) can take it and there is no what() text
    // to show.
    void ProgressPosition(int) override { throw 42; }
    // The close still goes to the worker's feedback, which tags it with this load's run;
    // swallowing it would leave the window open.
    void ProgressClose() override { worker_.ProgressClose(); }

private:
    DocFeedback& worker_;
};

// VARNIK_SOURCE must be set to the source tree: the path is built straight from what getenv
// returns.
fs::path examples() {
    return fs::path(std::getenv("VARNIK_SOURCE")) / "viewer/examples";
}

std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The program's templates over the viewer's own document.
class DocumentGui : public lorvane::testing::MainFrameTest {
protected:
    DocumentGui()
        : MainFrameTest({.name = "lorvane-document-test",
                         .beforeClasses = [] { RegisterLorvaneDocument([] { return new CLorvaneDoc; }); }}) {}
    // An ASSERT that fails inside the base's SetUp returns from that function only; the wrapper
    // makes this one stop too, before dir is assigned.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        dir = freshFolder("doc");
    }
    // The responder and the resolver outlive a single test, and responders capture the locals of
    // the test that set them, so they are reset first. The probe templates then close their
    // documents while the frame still exists, and the folder is removed once nothing has its files
    // open.
    void TearDown() override {
        CFileDialog::SetResponder({});
        CLorvaneDoc::SetViewResolver(nullptr);
        probes.clear();
        app->GetDocManager()->CloseAllDocuments();
        closeFrame();
        fs::remove_all(dir);
    }
    // Puts a file into the test's folder under the name that selects its kind. An empty example
    // gives a short placeholder text, enough for kinds whose contents the document leaves to a
    // control.
    fs::path copy(const std::string& example, const std::string& as) {
        const fs::path to = dir / as;
        if (example.empty()) {
            std::ofstream(to, std::ios::binary) << "not read by the document";
        } else {
            fs::copy_file(examples() / example, to, fs::copy_options::overwrite_existing);
        }
        return to;
    }
    // Opens through the probe template; the document, null when it failed.
    ProbeDoc* open(const fs::path& p, std::function<void(ProbeDoc&)> prepare = {}) {
        // Cleared so that an open which fails before the factory runs cannot leave the previous
        // document here.
        last = nullptr;
        prepareNext = std::move(prepare);
        // The template calls this while opening, ahead of the read, so run and started are in
        // place before the worker begins. It captures the fixture and not the argument because the
        // template keeps the factory beyond this call.
        auto factory = [this]() -> CDocument* {
            last = new ProbeDoc;
            if (prepareNext) prepareNext(*last);
            return last;
        };
        // The frame and view classes are the registered ones; only the document class is replaced
        // by the probe.
        const auto& classes = LorvaneClasses();
        // A template of its own each time: closing a template closes its documents.
        probes.push_back(std::make_unique<CMultiDocTemplate>(1, u"\nProbe\nProbe\n\n\n\n", factory,
                                                             classes.frame, classes.view));
        // The template's result decides, not last: last is set when the document is made, before
        // it is known whether the file could be opened.
        CDocument* d = probes.back()->OpenDocumentFile(varnik::os::utf8ToUtf16(p.string()));
        return d ? last : nullptr;
    }
    fs::path dir;
    std::vector<std::unique_ptr<CMultiDocTemplate>> probes;
    ProbeDoc* last = nullptr;
    std::function<void(ProbeDoc&)> prepareNext;
};

TEST_F(DocumentGui, EveryKindOpensThroughTheWorkerAndTheWindowClosesEachTime) {
    // The signal kind is a pair of files. This half is in place before the row for s.anp, and the
    // row after that opens s.ana itself with both halves present.
    copy("signal.ana", "s.ana");
    struct Case {
        // Null means that nothing is copied and the file already in the folder is opened.
        const char* example; // "" : a file the document does not read
        const char* name;
        LoadAction action;
        int spectrogram;
        // Whether the load leaves any columns in the data set.
        bool data;
    };
    // The order counts, as the s.ana row relies on the s.anp row before it. The last three rows
    // hold readable contents under names that match no reader: the extension is compared with its
    // case and only the last one counts, so x.DTU and archive.dtx.bak give None, which is not a
    // failure.
    const Case cases[] = {
        {"table.dtn", "t.dtn", LoadAction::Dtn, 0, true},
        {"numeric.dtu", "t.dtu", LoadAction::Dtu, 0, true},
        {"signal.anp", "s.anp", LoadAction::Signal, 0, true},
        {nullptr, "s.ana", LoadAction::Signal, 0, true},
        {"table.dtx", "t.dtx", LoadAction::Dtx, 0, true},
        {"", "r.grn", LoadAction::Spectrogram, 1, false},
        {"", "r.gru", LoadAction::Spectrogram, 1, false},
        {"", "r.grx", LoadAction::Spectrogram, 1, false},
        {"", "r.sgy", LoadAction::Spectrogram, 1, false},
        {"numeric.dtu", "x.DTU", LoadAction::None, 0, false},
        {"table.dtx", "archive.dtx.bak", LoadAction::None, 0, false},
        {"numeric.dtu", "noextension", LoadAction::None, 0, false},
    };
    CProgressDlg& dlg = CProgressDlg::Instance();
    for (const Case& c : cases) {
        const fs::path p = c.example ? copy(c.example, c.name) : dir / c.name;
        // Each windowed load begins a new run, so a number that has not grown would mean that the
        // load went without the window.
        const uint64_t before = dlg.CurrentRun();
        Watchdog dog;
        ProbeDoc* doc = open(p);
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_FALSE(dog.fired) << c.name << ": the window did not close";
        EXPECT_FALSE(dlg.IsOpen()) << c.name;
        EXPECT_GT(dlg.CurrentRun(), before) << c.name << ": the load ran the progress window";
        EXPECT_EQ(doc->LastLoad().action, c.action) << c.name;
        EXPECT_FALSE(doc->LastLoad().failed) << c.name;
        EXPECT_EQ(doc->m_data.spectrogram, c.spectrogram) << c.name;
        EXPECT_EQ(!doc->m_data.columns.empty(), c.data) << c.name;
        EXPECT_EQ(doc->m_loadPath, p.string()) << c.name;
        EXPECT_FALSE(doc->IsModified()) << c.name;
        EXPECT_EQ(doc->GetPathName(), varnik::os::utf8ToUtf16(p.string())) << c.name;
        doc->OnCloseDocument();
    }
}

TEST_F(DocumentGui, TheDataSetIsBoundToTheDocumentsOwnFirstView) {
    const fs::path p = copy("numeric.dtu", "bound.dtu");
    // No result view registered: the data set has no view.
    ProbeDoc* plain = open(p);
    ASSERT_NE(plain, nullptr);
    // With no resolver set, bindFirstView stores null although the document does have a framework
    // view.
    EXPECT_EQ(plain->m_data.view, nullptr);
    // Another document's view, made later, is never taken for this one's.
    CLorvaneDoc::SetViewResolver([](CView* v) { return reinterpret_cast<CLorvaneView*>(v); });
    ProbeDoc* doc = open(copy("numeric.dtu", "bound2.dtu"));
    ASSERT_NE(doc, nullptr);
    ASSERT_FALSE(doc->Views().empty());
    EXPECT_EQ(doc->m_data.view, reinterpret_cast<CLorvaneView*>(doc->Views().front()));
    // The first document is still open here, so a binding that picked a view from the wrong
    // document would show up.
    EXPECT_NE(doc->m_data.view, reinterpret_cast<CLorvaneView*>(plain->Views().front()));
}

TEST_F(DocumentGui, ASecondFileOpensBesideAnActiveDocumentWithItsOwnMenus) {
    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    CDocument* a = first.OpenDocumentFile(varnik::os::utf8ToUtf16(copy("numeric.dtu", "a.dtu").string()));
    ASSERT_NE(a, nullptr);
    // The first document has to be the active one before the second opens, otherwise there would
    // be no current child whose menus could be handed over twice.
    varnik::ui::pumpWx(); // a's window is current and its menus are the frame's
    ASSERT_TRUE(waitFor([&] {
        CMDIChildWnd* c = frame->MDIGetActiveChild();
        return c && c->GetActiveDocument() == a;
    }));
    // The load's window runs while b's child frame is new (wx asserts fail the test).
    CDocument* b = first.OpenDocumentFile(varnik::os::utf8ToUtf16(copy("dates.dtu", "b.dtu").string()));
    ASSERT_NE(b, nullptr);
    varnik::ui::pumpWx();
    ASSERT_TRUE(waitFor([&] {
        CMDIChildWnd* c = frame->MDIGetActiveChild();
        return c && c->GetActiveDocument() == b;
    }));
    EXPECT_EQ(frame->GetTitle().utf8_string(), "Просмотр Результатов - b.dtu");
}

TEST_F(DocumentGui, AReaderDoneBeforeTheWindowAppearsStillClosesIt) {
    const fs::path p = copy("numeric.dtu", "early.dtu");
    // Written by the worker and read by the user-interface thread. The lambdas may hold it by
    // reference because open returns only after the worker has been joined.
    std::atomic<bool> read{false};
    Watchdog dog;
    ProbeDoc* doc = open(p, [&](ProbeDoc& d) {
        d.run = [&](ProbeDoc& self) {
            LoadOutcome o = self.Base();
            // LoadThreadProc posts a close only for an exception, so on a normal return the reader
            // has already posted its own by this point.
            read = true;
            return o;
        };
        // The user-interface thread opens the window only once the reader is over.
        d.started = [&] {
            // Thirty seconds is less than the watchdog's sixty: a reader that never ends lets the
            // window open, and the watchdog then reports the hang.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!read && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    });
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(read);
    EXPECT_FALSE(dog.fired) << "a close posted before the window showed ended its run";
    EXPECT_FALSE(CProgressDlg::Instance().IsOpen());
    // The close came early, yet the whole table was read.
    EXPECT_EQ(doc->m_data.columns.size(), 3u);
}

TEST_F(DocumentGui, AReaderLeftByAnErrorClosesTheWindowAndTheFrameShowsIt) {
    struct Case {
        const char* what;
        std::function<LoadOutcome(ProbeDoc&)> run;
        std::u16string shown;
    };
    const Case cases[] = {
        {"a reader left at its first position",
         [](ProbeDoc& self) {
             ThrowingFeedback throwing(self.Feedback());
             DocFeedback& worker = self.Feedback();
             // The reader sees the throwing feedback only during Base. The worker's is put back
             // before the local object goes out of scope, since LoadThreadProc may still report
             // through it.
             self.SetFeedback(&throwing);
             LoadOutcome o = self.Base();
             self.SetFeedback(&worker);
             return o;
         },
         u"Неизвестная ошибка импорта данных"},
        {"the worker's reader throwing",
         [](ProbeDoc&) -> LoadOutcome { throw std::runtime_error("чтение прервано"); }, u"чтение прервано"},
    };
    const fs::path p = copy("numeric.dtu", "throws.dtu");
    for (const Case& c : cases) {
        // Counted before the load because the error is posted to the frame: its box may appear
        // during the modal loop or only after open has returned, and the wait below accepts both.
        const std::size_t shownBefore = varnik::ui::loggedMessageBoxes().size();
        Watchdog dog;
        ProbeDoc* doc = open(p, [&](ProbeDoc& d) { d.run = c.run; });
        ASSERT_NE(doc, nullptr) << c.what << ": the document opens with what was read";
        EXPECT_FALSE(dog.fired) << c.what;
        EXPECT_FALSE(CProgressDlg::Instance().IsOpen()) << c.what;
        EXPECT_TRUE(doc->LastLoad().failed) << c.what;
        ASSERT_TRUE(waitFor([&] { return varnik::ui::loggedMessageBoxes().size() > shownBefore; })) << c.what;
        EXPECT_EQ(varnik::ui::loggedMessageBoxes().back(), c.shown) << c.what;
        doc->OnCloseDocument();
    }
}

TEST_F(DocumentGui, AHundredLoadsInARowWithRandomDelaysNeverHangTheWindow) {
    const fs::path files[] = {copy("numeric.dtu", "h.dtu"), copy("table.dtx", "h.dtx"), copy("", "h.gru"),
                              copy("numeric.dtu", "h.none")};
    // A fixed seed repeats the same files and delays on each run, so a load that hangs can be
    // found again by its index.
    std::mt19937 random(20261228);
    // Both ends are included. With 12 before and 0 after, the window is up long before the read
    // starts; with 0 before and 12 after, a quick read can be over first.
    std::uniform_int_distribution<int> delay(0, 12);
    for (int i = 0; i < 100; ++i) {
        const fs::path& p = files[random() % std::size(files)];
        const int before = delay(random);
        const int after = delay(random);
        // One watchdog for each load. The ASSERT on it ends the test at the first hang, where
        // going on could take 100 × 30 seconds.
        Watchdog dog(30);
        ProbeDoc* doc = open(p, [&](ProbeDoc& d) {
            d.run = [before](ProbeDoc& self) {
                std::this_thread::sleep_for(std::chrono::milliseconds(before));
                return self.Base();
            };
            d.started = [after] { std::this_thread::sleep_for(std::chrono::milliseconds(after)); };
        });
        ASSERT_NE(doc, nullptr) << i;
        ASSERT_FALSE(dog.fired) << "load " << i << " of " << p << " hung the progress window";
        ASSERT_FALSE(CProgressDlg::Instance().IsOpen()) << i;
        // Closed at once so that a hundred child frames do not pile up.
        doc->OnCloseDocument();
    }
}

TEST(ProposedSaveName, TheTitleIsCutBeforeItsFirstSeparator) {
    // "Signal #3" is cut at the space, index 6, before the "#" is reached. "Сигнал" has no
    // separator, so substr gets npos and keeps the whole title. " lead" is cut at index 0 and
    // leaves an empty name.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Signal #3", u"Signal"}, {u"Signal#3", u"Signal"}, {u"a%b", u"a"},  {u"a;b", u"a"}, {u"a/b", u"a"},
        {u"a\\b", u"a"},           {u"Сигнал", u"Сигнал"},   {u" lead", u""},
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(ProposedSaveName(title), name) << varnik::os::utf16ToUtf8(title);
}

TEST_F(DocumentGui, SaveAsProposesTheCutTitleAndCancelSavesNothing) {
    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    // An empty path makes a new document through OnNewDocument instead of a load, so no worker and
    // no progress window are involved.
    auto* doc = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile({}));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_data.dataReady, 1) << "a new document is ready at once";
    doc->SetTitle(u"Signal #3");
    std::u16string proposed;
    DWORD flags = 0;
    // Answers in place of the user and records what the dialog was given. IDCANCEL makes DoSave
    // return before OnSaveDocument, so neither the path name nor the folder changes.
    CFileDialog::SetResponder([&](CFileDialog& d) {
        proposed = d.m_ofn.lpstrFile;
        flags = d.m_ofn.Flags;
        return IDCANCEL;
    });
    EXPECT_FALSE(doc->DoSave({}, true));
    EXPECT_EQ(proposed, u"Signal");
    EXPECT_TRUE(flags & OFN_HIDEREADONLY);
    EXPECT_TRUE(flags & 0x800) << "the path must exist";
    EXPECT_TRUE(doc->GetPathName().empty());
    EXPECT_TRUE(fs::is_empty(dir));
    // A copy of a document without a path proposes no name.
    proposed = u"unset";
    EXPECT_FALSE(doc->DoSave({}, false));
    // Empty and no longer "unset", so the dialog did open: without replace DoSave skips the title
    // and passes the empty path name on.
    EXPECT_EQ(proposed, u"");
}

TEST_F(DocumentGui, SaveAsWritesTheChosenFileAndTakesItsName) {
    ProbeDoc* doc = open(copy("numeric.dtu", "source.dtu"));
    ASSERT_NE(doc, nullptr);
    const fs::path target = dir / "copy.dtu";
    CFileDialog::SetResponder([&](CFileDialog& d) {
        d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16(target.string());
        return IDOK;
    });
    // Set by hand so that the cleared flag afterwards can only come from the successful save.
    doc->SetModifiedFlag(true);
    ASSERT_TRUE(doc->DoSave({}, true));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), varnik::os::utf8ToUtf16(target.string()));
    EXPECT_EQ(doc->GetTitle(), u"copy.dtu");
    // Read back through the real reader, so the comparison covers the writer and the reader
    // together.
    ProbeDoc* again = open(target);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->m_data.columns.size(), doc->m_data.columns.size());
    EXPECT_EQ(again->m_data.columns, doc->m_data.columns);
    EXPECT_EQ(again->m_data.columnNames, doc->m_data.columnNames);
}

TEST_F(DocumentGui, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    ProbeDoc* doc = open(copy("numeric.dtu", "big.dtu"));
    ASSERT_NE(doc, nullptr);
    // A folder of its own, because dir already holds the source file and the listing below must
    // show exactly one entry.
    fs::create_directories(dir / "out");
    const fs::path target = dir / "out" / "kept.dtu";
    const std::string old = "old contents\r\n";
    std::ofstream(target, std::ios::binary) << old;
    CFileDialog::SetResponder([&](CFileDialog& d) {
        d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16(target.string());
        return IDOK;
    });
    // DoSave calls SetPathName only after a successful save, so this value has to survive the
    // failure.
    const std::u16string pathBefore = doc->GetPathName();
    // A file may grow no larger than 1 KiB: a full disk for this save.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored, since both
    // apply to the whole process and would disturb whatever it writes next.
    const bool result = doc->DoSave({}, true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result);
    EXPECT_EQ(readAll(target), old);
    // A replacement file left behind by the writer would appear here as a second name.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"kept.dtu"});
    EXPECT_EQ(doc->GetPathName(), pathBefore) << "the document keeps its name";
    const std::u16string shown = varnik::ui::loggedMessageBoxes().back();
    // rfind with position 0 matches only at the start, so this checks the beginning of the message
    // and leaves what follows the path open.
    EXPECT_EQ(shown.rfind(u"Не удалось открыть файл " + varnik::os::utf8ToUtf16(target.string()), 0), 0u)
        << varnik::os::utf16ToUtf8(shown);
}

TEST_F(DocumentGui, ASpectrogramDocumentWithoutItsControlWritesNothing) {
    ProbeDoc* doc = open(copy("", "r.gru"));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->m_data.spectrogram, 1);
    const fs::path target = dir / "out.gru";
    // store marks the save as a spectrogram's and returns before it sets m_savePath; without a
    // control that mark alone does not count as success.
    EXPECT_FALSE(doc->OnSaveDocument(varnik::os::utf8ToUtf16(target.string())));
    EXPECT_TRUE(doc->LastSave().spectrogram);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(doc->m_savePath.empty());
}

TEST_F(DocumentGui, ASpectrogramDocumentIsSavedByItsControlOnTheUserInterfaceThread) {
    // Documents get only a raw pointer to this host, and the save calls through it later, so it is
    // declared outside the loop and outlives each document's turn.
    std::unique_ptr<varnik::ui::ControlHost> host;
    ASSERT_EQ(varnik::ui::ControlHost::create("CINDRAL.CindralCtrl.1", frame,
                                              varnik::com::Rect{0, 0, 200, 100}, nullptr, host),
              varnik::com::S_OK);
    const fs::path image =
        fs::path(std::getenv("VARNIK_SOURCE")) / "spectrogram/core/fuzz/corpus/cindral_load_gru/minimal.gru";
    varnik::com::Variant args[] = {varnik::com::Variant(varnik::os::utf8ToUtf16(image.string()))};
    varnik::com::Variant loaded;
    // Two results are checked: S_OK says that the call went through, while the method's own answer
    // in loaded must be 0 as well.
    ASSERT_EQ(host->invoke(32, varnik::com::DISPATCH_METHOD, args, &loaded), varnik::com::S_OK);
    ASSERT_EQ(loaded.asInt(), 0) << "the control holds an image";

    struct Case {
        const char* what;
        bool closeFirst; // the document goes before the control's turn
    };
    for (const Case c : {Case{"saved", false}, Case{"document closed first", true}}) {
        ProbeDoc* doc = open(copy("", "spectrum.gru"));
        ASSERT_NE(doc, nullptr);
        doc->m_spectrogramControl = host.get();
        const fs::path target = dir / (std::string(c.what) + ".gru");
        // True means only that the save was handed over. The target does not exist yet, so the
        // thread goes through all 4 × 500 ms before it queues the control's turn, about two
        // seconds later.
        ASSERT_TRUE(doc->OnSaveDocument(varnik::os::utf8ToUtf16(target.string()))) << c.what;
        EXPECT_EQ(doc->m_savePath, target.string()) << "the control saves later";
        EXPECT_FALSE(fs::exists(target)) << c.what;
        if (c.closeFirst) {
            // Read before the close, so the wait below sees this save's turn. The counter grows
            // before the document is looked up, and therefore also when it is gone.
            const uint64_t turns = CLorvaneDoc::SpectrogramTurns();
            doc->OnCloseDocument();
            // The control's turn comes and finds no document.
            ASSERT_TRUE(waitFor([&] { return CLorvaneDoc::SpectrogramTurns() > turns; })) << c.what;
            EXPECT_FALSE(fs::exists(target)) << c.what;
            continue;
        }
        // The path is cleared after the control's call within the same turn, so once it is empty
        // the call is over and the file can be checked.
        ASSERT_TRUE(waitFor([&] { return doc->m_savePath.empty(); })) << c.what;
        ASSERT_TRUE(fs::exists(target)) << c.what;
        EXPECT_GT(fs::file_size(target), 0u) << c.what;
        doc->OnCloseDocument();
    }
}

// Takes what an import posts and keeps nothing.
class NoSink : public ImportSink {
public:
    void PostProgress(CLorvaneDocCore*, int32_t) override {}
    void PostImportError(std::unique_ptr<std::wstring>) override {}
    void PostImportStatus(std::unique_ptr<std::wstring>) override {}
    void PostDataChanged(CLorvaneView*) override {}
    void PostCloseDocument(CLorvaneDocCore*) override {}
    // The delivery belongs to the call and is freed when it returns, without being run.
    void PostDelivery(std::unique_ptr<ImportDelivery>) override {}
};

TEST_F(DocumentGui, AClosedDocumentDetachesItsImportCallbackFirst) {
    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    auto* doc = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile({}));
    ASSERT_NE(doc, nullptr);
    // The test keeps a share of its own, as a data module would, so the callback can be examined
    // after the document has gone.
    auto callback = std::make_shared<DocProgressCallback>(nullptr, 0, 0, doc, std::make_shared<NoSink>());
    doc->m_data.progressCallback = callback;
    ASSERT_EQ(callback->Document(), doc);
    ASSERT_FALSE(callback->IsCancelled());
    doc->OnCloseDocument();
    // What a data module still holding the callback sees.
    EXPECT_EQ(callback->Document(), nullptr);
    EXPECT_TRUE(callback->IsCancelled());
    // Two shares existed, the test's and the document's; one is left.
    EXPECT_EQ(callback.use_count(), 1) << "the document's share is dropped";
}

TEST_F(DocumentGui, DataChangedReachesTheViewsOfALiveDocumentOnly) {
    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    auto* doc = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile({}));
    ASSERT_NE(doc, nullptr);
    wxWindow* w = doc->Views().front()->GetSafeHwnd();
    ASSERT_NE(w, nullptr);
    std::atomic<int> seen{0};
    w->Bind(
        varnik::ui::EVT_WINDOW_MESSAGE, [&](varnik::ui::WindowMessageEvent&) { ++seen; },
        WM_DOC_DATA_CHANGED);
    // Posted from a second thread to exercise the any-thread promise. The join makes sure that the
    // post is queued before the wait begins.
    std::thread([doc] { doc->PostDataChanged(); }).join();
    ASSERT_TRUE(waitFor([&] { return seen == 1; }));
    const int live = CLorvaneDoc::LiveCount();
    // This thread runs no event loop between the post and the close, so the queued call still
    // waits when the document goes. It then finds the document's life_ expired and reaches no
    // view.
    std::thread([doc] { doc->PostDataChanged(); }).join();
    doc->OnCloseDocument(); // before the post is handled
    EXPECT_EQ(CLorvaneDoc::LiveCount(), live - 1);
    // Gives the queued call its turn; without it the unchanged count would prove nothing.
    varnik::ui::pumpWx();
    EXPECT_EQ(seen, 1);
}

} // namespace
