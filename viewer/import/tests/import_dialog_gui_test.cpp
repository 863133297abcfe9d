// The import dialog and the document's import under a display: a source
// nothing listens on and one that never answers (the dialog opens and
// answers all the same), the channel list of the archive-server stand-in
// with the dialog's proposals, typed intervals, typed addresses and its
// two too-many-points messages, and whole imports through the main
// frame's command into a new document, refined and back.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <memory>

#include "import/NetworkDataModule.h"
#include "ImportDlg.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "Menus.h"
#include "peer.h"
#include "ProgressDlg.h"
#include "ShellDocument.h"
#include "SingleInstance.h"
#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/test_app.h"

namespace {

using varnik::ui::waitFor;

// UTF-8 bytes on both sides let the Cyrillic literals in these tests compare equal whatever the
// locale.
std::string utf8(const wxString& s) {
    return s.utf8_string();
}

// A port on 127.0.0.1 that nothing listens on.
uint16_t closedPort() {
    // The zeroed address leaves the port at 0, so bind takes a free one and getsockname tells
    // which. Since listen is never called and the socket is closed again, a connection to that
    // port is refused rather than left waiting.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The socket address holds the port in network byte order; SetPort is given it in host order.
    return ntohs(a.sin_port);
}

// The process's one data module, talking to a port of the test's, with the
// loopback source saved in it.
std::shared_ptr<NetworkDataModule> useModule(uint16_t port) {
    // Call this before making the dialog, which takes its sources from the modules in
    // DataModules(). The module is new, so the address is its first source and index 0 is
    // expected.
    auto m = std::make_shared<NetworkDataModule>();
    m->SetPort(port);
    EXPECT_EQ(m->ParseSourceAddress("127.0.0.1", "127.0.0.1"), 0);
    // The list outlives a test, so modules of earlier tests are dropped first; front() is then
    // this module, which the OK test compares with dlg.module.
    DataModules().clear();
    DataModules().push_back(m);
    return m;
}

// Runs the dialog modally while `driver` works it; the driver's end (or
// its failure) closes it with Cancel unless the driver closed it.
int runModal(CImportDlg& dlg, const std::function<void(CImportDlg&)>& driver) {
    // DoModal blocks, so the driver is queued beforehand and runs from the modal loop. A failed
    // ASSERT_ inside it returns from the driver only, and control still reaches the closing line
    // below. `dlg` may be captured by reference because DoModal returns before the caller's dialog
    // is destroyed.
    wxTheApp->CallAfter([&dlg, driver] {
        driver(dlg);
        // After an accepted OnOK the dialog is no longer modal, and skipping EndDialog here keeps
        // IDOK as the result.
        if (dlg.wxdialog() && dlg.wxdialog()->IsModal()) dlg.EndDialog(IDCANCEL);
    });
    return dlg.DoModal();
}

// The match is exact and the first row wins; -1 means the text is not in the list, the same value
// wxWidgets uses for no selection.
int positionOf(wxComboBox* box, const std::string& text) {
    for (unsigned i = 0; i < box->GetCount(); ++i)
        if (utf8(box->GetString(i)) == text) return static_cast<int>(i);
    return -1;
}
// SetSelection sends no event, so a test that wants the dialog to react calls the handler itself,
// as with OnChannelSelected. A missing text fails the test but ends only this helper, not its
// caller.
void pick(wxComboBox* box, const std::string& text) {
    const int at = positionOf(box, text);
    ASSERT_GE(at, 0) << text;
    box->SetSelection(at);
}

// Messages pile up in the log, so a last message alone does not prove that a step raised it. Tests
// take the log's size before the step and expect one more after it.
std::u16string lastMessageBox() {
    const auto all = varnik::ui::loggedMessageBoxes();
    return all.empty() ? std::u16string() : all.back();
}

class ImportGui : public lorvane::testing::MainFrameTest {
protected:
    ImportGui() : MainFrameTest({"lorvane-import-test"}, CSize(1000, 700)) {}
    void SetUp() override {
        // A fatal failure in the base's SetUp ends this one too, so nothing is prepared on top of
        // a frame that was not made.
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        // The remembered rows are process-wide. Without this, an interval accepted in one test
        // would come first in the next test's box and shift its rows.
        RememberedIntervals().clear();
    }
};

TEST_F(ImportGui, WithoutAServerTheDialogOpensAnswersAndSaysSo) {
    // The refused connection makes the fetch fail by itself, so the status text can be awaited
    // without a long timeout.
    useModule(closedPort());
    CImportDlg dlg;
    bool failureShown = false;
    const int result = runModal(dlg, [&](CImportDlg& d) {
        ASSERT_EQ(d.Entries().size(), 1u);
        EXPECT_EQ(utf8(d.SourceBox()->GetValue()), "127.0.0.1") << "the saved source is selected";
        failureShown = waitFor([&] { return d.StatusText() == u"Не удалось соединиться с сервером"; });
        EXPECT_EQ(d.ChannelBox()->GetCount(), 0u);
        EXPECT_FALSE(d.RequestControlsEnabled());
    });
    EXPECT_TRUE(failureShown);
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ImportGui, ASilentServerLeavesTheDialogAnswering) {
    // Accepts and never answers: the module waits its seconds for the list.
    archive_test::LoopbackPeer silent([](int, uint32_t, const archive_test::Bytes&) {});
    useModule(silent.Port());
    CImportDlg dlg;
    // Taken before DoModal, so the time measured below covers opening the dialog as well as
    // handling the click.
    const auto opened = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration answered{};
    const int result = runModal(dlg, [&](CImportDlg& d) {
        EXPECT_TRUE(d.Fetching()) << "the list is being fetched";
        // A click while the fetch goes on is handled at once.
        bool clicked = false;
        // The event lives in the driver's frame and is captured by reference. That holds because
        // waitFor below keeps the frame alive until the queued lambda has run, or fails the test.
        wxCommandEvent click(wxEVT_CHECKBOX, CImportDlg::kAverage);
        d.AverageBox()->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent&) { clicked = true; });
        // Queued instead of called directly: the click is handled only if the event loop turns. A
        // fetch that blocked the user-interface thread would hold it back, and the time check at
        // the end would show the delay.
        wxTheApp->CallAfter([&, d2 = &d] { d2->AverageBox()->GetEventHandler()->ProcessEvent(click); });
        EXPECT_TRUE(waitFor([&] { return clicked; }));
        answered = std::chrono::steady_clock::now() - opened;
        EXPECT_TRUE(d.Fetching()) << "the click did not wait for the server";
    });
    EXPECT_EQ(result, IDCANCEL) << "Cancel closes it while the fetch goes on";
    EXPECT_LT(answered, std::chrono::seconds(4));
}

class ImportServerGui : public ImportGui {
protected:
    void SetUp() override {
        ImportGui::SetUp();
        // Port 0 lets the server process choose a free port; Port() then tells which one, and the
        // module is pointed at it.
        server =
            std::make_unique<archive_test::ArchiveServerProcess>(std::vector<std::string>{"--port", "0"});
        ASSERT_NE(server->Port(), 0);
        module = useModule(server->Port());
    }
    void TearDown() override {
        // The frame goes first, then both references this fixture has a hand in, the process-wide
        // list and its own pointer, and the server last, so the server is still there while the
        // module is being let go.
        ImportGui::TearDown();
        DataModules().clear();
        module.reset();
        server.reset();
    }
    // The dialog with the stand-in's channel list fetched.
    static bool listed(CImportDlg& d) {
        // Both conditions are needed: the rows alone do not show that the request controls were
        // enabled, and the tests go on to use those controls.
        return waitFor([&] { return d.ChannelBox()->GetCount() == 3u && d.RequestControlsEnabled(); });
    }
    std::unique_ptr<archive_test::ArchiveServerProcess> server;
    std::shared_ptr<NetworkDataModule> module;
};

TEST_F(ImportServerGui, TheFirstSourcesChannelsAreListedSortedAndPropose) {
    CImportDlg dlg;
    runModal(dlg, [&](CImportDlg& d) {
        ASSERT_TRUE(listed(d));
        EXPECT_EQ(utf8(d.ChannelBox()->GetString(0)), "noise");
        EXPECT_EQ(utf8(d.ChannelBox()->GetString(1)), "ramp");
        EXPECT_EQ(utf8(d.ChannelBox()->GetString(2)), "sine");
        // An hour at 1 kHz: the interval nearest 3.6 s, averaging on.
        pick(d.ChannelBox(), "sine");
        // Cleared first, so that the check further down proves that choosing the channel switched
        // averaging on, not that it was on already.
        d.AverageBox()->SetValue(false);
        d.OnChannelSelected();
        EXPECT_EQ(utf8(d.IntervalBox()->GetStringSelection()), "1 с");
        EXPECT_TRUE(d.AverageBox()->GetValue());
        EXPECT_EQ(d.DurationSeconds(), 3600);
        // The pickers and the duration are two forms of one window, so end minus start has to
        // equal DurationSeconds().
        EXPECT_EQ(d.WindowEnd().value() - d.WindowStart().value(), 3600);
        EXPECT_FALSE(d.LimitBox()->GetValue()) << "choosing a channel leaves the window's check as it was";
    });
}

TEST_F(ImportServerGui, TypedIntervalsBecomeRowsOrSendTheFocusBack) {
    struct Case {
        const char* typed;
        bool known;
        // Whole seconds are stored as positive numbers and finer intervals as negative
        // microseconds: "2 мин" gives 120, while "0.5 с" gives -500000 and "5 мс" gives -5000.
        int32_t value;
        const char* listed;
    };
    const Case cases[] = {
        {"5 мс", true, -5000, "5 мс"},
        {"0.5 с", true, -500000, "0.5 с"},
        {" 2 МИН ", true, 120, "2 мин"},
        {"2.5 с", true, -2500000, "2.5 с"}, // the fraction is kept in microseconds
        {"1 мин", true, 60, "1 мин"},       // the table's own row, selected again
        {"3 парсека", false, 0, ""},
    };
    CImportDlg dlg;
    runModal(dlg, [&](CImportDlg& d) {
        ASSERT_TRUE(listed(d));
        // The cases share one dialog, so rows added by earlier ones stay in the list; the row
        // count is therefore taken anew for each case.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            const std::size_t rows = d.IntervalRows().size();
            d.IntervalBox()->SetValue(wxString::FromUTF8(c.typed));
            // SetValue does not move the focus, so the handler for leaving the box is called by
            // hand.
            d.OnIntervalLeft();
            if (!c.known) {
                EXPECT_EQ(d.IntervalRows().size(), rows);
                EXPECT_EQ(wxWindow::FindFocus(), static_cast<wxWindow*>(d.IntervalBox()))
                    << "the focus goes back to the box";
                continue;
            }
            const int sel = d.IntervalBox()->GetSelection();
            // A selection of at least 0 shows that the typed text became a row; free text in an
            // editable box has no selection and would give -1, which must not index the rows.
            ASSERT_GE(sel, 0);
            EXPECT_EQ(d.IntervalRows()[sel].value, c.value);
            EXPECT_EQ(d.IntervalRows()[sel].text, c.listed);
            EXPECT_EQ(positionOf(d.IntervalBox(), c.listed), sel) << "listed once";
        }
    });
}

TEST_F(ImportServerGui, OkNarrowsTheRequestOrSaysWhyItCannot) {
    struct Case {
        const char* name;
        const char* channel;
        bool limit;
        int64_t fromChannelStart; // the window's start, seconds from the channel's
        int64_t length;
        const char* interval; // null: no averaging
        const char* message;  // null: accepted
        int64_t start;        // the accepted request, from the channel's start
        double duration;
    };
    // In the first case the window runs from -3600 to 3600 around the channel's start, and the
    // part before the start is cut off, leaving 0 and 3600. The averaged case asks for 600000 / 1
    // = 600000 points and is refused. Unaveraged noise gives 5001 * 100 = 500100 points, refused,
    // and 4000 * 100 = 400000, accepted.
    const Case cases[] = {
        {"a start before the channel's", "ramp", true, -3600, 7200, nullptr, nullptr, 0, 3600},
        {"averaged over 1 s, 600000 s", "ramp", true, 0, 600000, "1 с",
         "Выбрана слишком большая продолжительность для данного времени усреднения", 0, 0},
        {"not averaged, 5001 s at 100 Hz", "noise", true, 0, 5001, nullptr,
         "Выбрана слишком большая продолжительность", 0, 0},
        {"not averaged, 4000 s at 100 Hz", "noise", true, 100, 4000, nullptr, nullptr, 100, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, since both outcomes end with it closed and the result fields
        // must start from their defaults.
        CImportDlg dlg;
        int64_t channelStart = 0;
        const int result = runModal(dlg, [&](CImportDlg& d) {
            ASSERT_TRUE(listed(d));
            pick(d.ChannelBox(), c.channel);
            d.OnChannelSelected();
            channelStart = d.WindowStart().value();
            // The start is set before the duration, because leaving the duration edit computes the
            // window's end from the start.
            d.SetWindowStart(channelStart + c.fromChannelStart);
            d.DurationEdit()->SetValue(std::to_string(c.length));
            d.OnDurationLeft();
            // The check boxes are set after the handlers have run: choosing a channel can switch
            // averaging on by itself, and the case's own values must be the ones OK sees.
            d.LimitBox()->SetValue(c.limit);
            d.AverageBox()->SetValue(c.interval != nullptr);
            if (c.interval) {
                pick(d.IntervalBox(), c.interval);
                pick(d.KindBox(), "Среднее");
            }
            const std::size_t before = varnik::ui::loggedMessageBoxes().size();
            d.OnOK();
            if (c.message) {
                ASSERT_EQ(varnik::ui::loggedMessageBoxes().size(), before + 1);
                EXPECT_NE(lastMessageBox().find(varnik::os::utf8ToUtf16(c.message)), std::u16string::npos);
                EXPECT_TRUE(d.wxdialog()->IsModal()) << "the dialog stays open";
            }
        });
        // A refused OK leaves the dialog open, so runModal closed it and the result is IDCANCEL;
        // there is no accepted request to look at.
        if (c.message) {
            EXPECT_EQ(result, IDCANCEL);
            continue;
        }
        ASSERT_EQ(result, IDOK);
        EXPECT_EQ(dlg.request.startTime, channelStart + c.start);
        EXPECT_DOUBLE_EQ(dlg.request.duration, c.duration);
        EXPECT_EQ(dlg.selectedChannel.headerLine, c.channel);
        EXPECT_EQ(dlg.module, DataModules().front());
        EXPECT_EQ(dlg.selectedEntry, 0);
    }
}

TEST_F(ImportServerGui, AWindowThePickersCannotGiveIsReportedAndTheDialogStaysOpen) {
    // A day before 1970 in one picker; each way the dialog reads the pickers
    // reports it once, with the focus on that picker, and changes nothing.
    struct Case {
        const char* name;
        int picker;
        std::function<void(CImportDlg&)> act;
    };
    const Case cases[] = {
        {"OK with a start in 1960", CImportDlg::kFromDate, [](CImportDlg& d) { d.OnOK(); }},
        {"an end moved to 1960", CImportDlg::kToDate, [](CImportDlg& d) { d.OnPickerChanged(); }},
        {"the up-down with a start in 1960", CImportDlg::kFromDate, [](CImportDlg& d) { d.OnUpDown(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImportDlg dlg;
        const int result = runModal(dlg, [&](CImportDlg& d) {
            ASSERT_TRUE(listed(d));
            pick(d.ChannelBox(), "ramp");
            d.OnChannelSelected();
            d.LimitBox()->SetValue(true);
            const double duration = d.DurationSeconds();
            // The picker has no accessor, so it is found by its control id; the cast also proves
            // that the id belongs to a date picker.
            auto* picker = dynamic_cast<wxDatePickerCtrl*>(d.window()->FindWindow(c.picker));
            ASSERT_NE(picker, nullptr);
            picker->SetValue(wxDateTime(1, wxDateTime::Jun, 1960));
            // The focus is parked on another control, so finding it on the picker later proves
            // that the report moved it there.
            d.DurationEdit()->SetFocus();
            const std::size_t before = varnik::ui::loggedMessageBoxes().size();
            c.act(d);
            ASSERT_EQ(varnik::ui::loggedMessageBoxes().size(), before + 1) << "reported once";
            EXPECT_NE(lastMessageBox().find(u"Неверные дата или время"), std::u16string::npos);
            EXPECT_TRUE(waitFor([&] {
                // A date picker may be built of several windows, and the focus may then sit on a
                // child of it. IsDescendant accepts that case as well.
                return wxWindow::FindFocus() &&
                       (wxWindow::FindFocus() == picker || picker->IsDescendant(wxWindow::FindFocus()));
            })) << "the focus is on the picker at fault";
            EXPECT_TRUE(d.wxdialog()->IsModal()) << "the dialog stays open";
            EXPECT_EQ(d.DurationSeconds(), duration);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.module, nullptr) << "nothing was accepted";
    }
}

TEST_F(ImportServerGui, TheWindowsEndDurationAndUpDownFollowEachOther) {
    CImportDlg dlg;
    runModal(dlg, [&](CImportDlg& d) {
        ASSERT_TRUE(listed(d));
        pick(d.ChannelBox(), "ramp");
        d.OnChannelSelected();
        // The start is not touched again in this test, so each later end is expected as an offset
        // from this one value.
        const int64_t start = d.WindowStart().value();
        // The end picked: the duration follows, and the window is limited.
        d.SetWindowEnd(start + 7200);
        d.OnPickerChanged();
        EXPECT_EQ(d.DurationSeconds(), 7200);
        EXPECT_EQ(utf8(d.DurationEdit()->GetValue()), "7200");
        // Moving a picker ticks the limit box, unlike choosing a channel, which leaves it alone.
        EXPECT_TRUE(d.LimitBox()->GetValue());
        // An end before the start is no negative duration.
        d.SetWindowEnd(start - 60);
        d.OnPickerChanged();
        EXPECT_EQ(d.DurationSeconds(), 0);
        // The up-down never goes below 0, and each step moves the end.
        d.OnUpDown(-1);
        EXPECT_EQ(d.DurationSeconds(), 0);
        // From 0 one step gives 1 second, and the end, last set 60 seconds before the start, is
        // computed again as start + 1.
        d.OnUpDown(1);
        EXPECT_EQ(d.DurationSeconds(), 1);
        EXPECT_EQ(d.WindowEnd().value(), start + 1);
        // A typed duration moves the end by its whole seconds.
        d.DurationEdit()->SetValue("90.7");
        d.OnDurationLeft();
        EXPECT_DOUBLE_EQ(d.DurationSeconds(), 90.7);
        // The pickers hold whole seconds, so 90.7 puts the end at start + 90 while the duration
        // keeps its fraction.
        EXPECT_EQ(d.WindowEnd().value(), start + 90);
    });
}

TEST_F(ImportServerGui, TheAcceptedIntervalComesFirstNextTime) {
    {
        // The inner scope destroys the accepted dialog before the next one is made, so the
        // interval can reach the second dialog only through RememberedIntervals().
        CImportDlg dlg;
        const int result = runModal(dlg, [&](CImportDlg& d) {
            ASSERT_TRUE(listed(d));
            pick(d.ChannelBox(), "ramp");
            d.OnChannelSelected();
            d.IntervalBox()->SetValue(wxString::FromUTF8("5 мс"));
            d.OnIntervalLeft();
            d.LimitBox()->SetValue(true);
            // A short window keeps the request small: 60 s at 5 ms is 12000 points, so OK is not
            // stopped by the too-many-points message.
            d.DurationEdit()->SetValue("60");
            d.OnDurationLeft();
            d.OnOK();
        });
        ASSERT_EQ(result, IDOK);
    }
    CImportDlg next;
    runModal(next, [&](CImportDlg& d) {
        ASSERT_FALSE(d.IntervalRows().empty());
        EXPECT_EQ(d.IntervalRows().front().text, "5 мс");
        EXPECT_EQ(d.IntervalRows().front().value, -5000);
        EXPECT_EQ(d.IntervalBox()->GetSelection(), 0);
        // The remembered interval pushes the row for no averaging from the top to the second place
        // instead of replacing it.
        EXPECT_EQ(positionOf(d.IntervalBox(), "Не усреднять"), 1);
    });
}

TEST_F(ImportServerGui, TypedAddressesAreAddedOnceAndInvalidOnesDropped) {
    CImportDlg dlg;
    runModal(dlg, [&](CImportDlg& d) {
        ASSERT_TRUE(listed(d));
        // Not an address: the entry goes, the text stays, no channels.
        d.SourceBox()->SetValue("not an address");
        // Called directly so that the test need not wait out the typing timer, kTypingMs.
        d.OnSourceTyped();
        EXPECT_EQ(d.Entries().size(), 1u);
        EXPECT_EQ(utf8(d.SourceBox()->GetValue()), "not an address");
        EXPECT_EQ(d.ChannelBox()->GetCount(), 0u);
        // The listed address typed again: the listed entry's channels.
        d.SourceBox()->SetValue("127.0.0.1");
        d.OnSourceTyped();
        EXPECT_EQ(d.Entries().size(), 1u);
        // The invalid address had emptied the channel box, so three rows here mean the listed
        // entry's channels were shown again.
        EXPECT_TRUE(listed(d));
    });
}

TEST_F(ImportServerGui, TheCommandImportsIntoANewDocumentThatRefinesAndReturns) {
    // The command is offered in the main frame's File menu.
    ASSERT_NE(frame->GetMenuBar()->FindItem(varnik::ui::nativeCommandId(ID_IMPORT)), nullptr);
    const std::size_t before = app->GetDocManager()->Templates().front()->Documents().size();
    // Accept the dialog's proposal for the first channel (the noise, a day
    // at 100 Hz, averaged over a minute) with the mean.
    bool accepted = false;
    // The command runs its own dialog modally and does not return until it is closed, so the
    // user's part is queued before the command is given.
    wxTheApp->CallAfter([&] {
        wxDialog* shown = nullptr;
        waitFor([&] {
            // The test has no pointer to the dialog the command makes, so it looks through the
            // top-level windows for a modal one with the template's caption. Without a translation
            // that caption is the Russian text.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w);
                    d && d->IsModal() && utf8(d->GetTitle()) == "Импорт Данных")
                    shown = d;
            // OK becomes enabled once the channels are there, so waiting for it covers the fetch
            // as well.
            return shown && shown->FindWindow(IDOK) && shown->FindWindow(IDOK)->IsEnabled();
        });
        ASSERT_NE(shown, nullptr);
        wxWindow* ok = shown->FindWindow(IDOK);
        ASSERT_TRUE(ok && ok->IsEnabled());
        auto* kind = dynamic_cast<wxComboBox*>(shown->FindWindow(CImportDlg::kKind));
        ASSERT_NE(kind, nullptr);
        pick(kind, "Среднее");
        accepted = true;
        // A command event travels from the button up to its parents, so processing it at the
        // button reaches the dialog's OK handler as a real press would.
        wxCommandEvent click(wxEVT_BUTTON, IDOK);
        click.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(click);
    });
    ASSERT_TRUE(frame->OnFrameCommand(ID_IMPORT));
    ASSERT_TRUE(accepted);
    const auto& docs = app->GetDocManager()->Templates().front()->Documents();
    ASSERT_EQ(docs.size(), before + 1);
    auto* doc = dynamic_cast<CLorvaneDoc*>(docs.back());
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(CProgressDlg::Instance().IsOpen()) << "the end of the import closed the progress window";
    ASSERT_TRUE(
        waitFor([&] { return !doc->m_data.columns.empty() && doc->m_data.columns.back().size() == 1440u; }));
    for (double v : doc->m_data.columns.back())
        ASSERT_TRUE(v >= -1 && v <= 1) << v;
    // The view showed what arrived.
    ASSERT_FALSE(doc->Views().empty());
    auto* view = dynamic_cast<CLorvaneView*>(doc->Views().front());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(doc->m_data.view, view);
    // The document's File menu offers the command too.
    ASSERT_NE(view->GetParentFrame(), nullptr);
    wxMenuItem* again =
        view->GetParentFrame()->GetMenuBar()->FindItem(varnik::ui::nativeCommandId(ID_IMPORT));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(utf8(again->GetItemLabelText()), "Импортировать...");
    EXPECT_NE(doc->GetTitle().find(u"noise"), std::u16string::npos);
    EXPECT_NE(doc->GetTitle().find(u"за"), std::u16string::npos);
    EXPECT_EQ(doc->m_textLines.size() > 0, true);
    EXPECT_TRUE(doc->CanRefine());
    EXPECT_FALSE(doc->IsRefined());

    // A finer look at a narrow part, then back to the first request.
    ASSERT_TRUE(doc->RefineFromServer(0.4, 0.42, 0));
    EXPECT_TRUE(doc->IsRefined());
    ASSERT_TRUE(waitFor([&] { return doc->m_data.dataReady && !doc->m_data.columns.back().empty(); }));
    const double refinedStep = doc->m_data.currentRequest.averagingTime;
    // The first request averaged over 60 s; a smaller step shows that the refinement asked the
    // server for finer data and did not just cut out a part of the old.
    EXPECT_LT(refinedStep, 60);
    ASSERT_TRUE(doc->CancelRefinement(0));
    EXPECT_FALSE(doc->IsRefined());
    // The original 1440 values are awaited again, since going back to the first request may take a
    // moment to fill the columns.
    ASSERT_TRUE(waitFor([&] { return doc->m_data.columns.back().size() == 1440u; }));
}

TEST_F(ImportGui, ACancelBeforeAnythingArrivedClosesTheEmptyDocument) {
    // The request reaches a server that never answers.
    archive_test::LoopbackPeer silent([](int, uint32_t, const archive_test::Bytes&) {});
    auto module = useModule(silent.Port());
    SignalDescription channel;
    channel.headerLine = "sine";
    channel.frequency = 1000;
    channel.duration = 60;
    channel.startTime = 1767225600;
    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    // Counted before the document is opened, so a return to this number means that it has been
    // destroyed.
    const int live = CLorvaneDoc::LiveCount();
    auto* doc = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile(std::u16string()));
    ASSERT_NE(doc, nullptr);
    bool pressed = false;
    // Queued first because ImportFromSource does not return until the progress window is gone; the
    // press has to come from the event loop running inside it.
    wxTheApp->CallAfter([&] {
        ASSERT_TRUE(waitFor([] { return CProgressDlg::Instance().IsOpen(); }));
        pressed = true;
        CProgressDlg::Instance().OnCancel();
    });
    // True although the import is cancelled: the result says that the request was started. A
    // refused request gives false, as the last test shows.
    EXPECT_TRUE(doc->ImportFromSource(module, 0, 0, channel, channel));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(CProgressDlg::Instance().IsOpen());
    // `doc` may be gone by now, so only the live count is used, and it is awaited because the
    // closing can follow after the call has returned.
    EXPECT_TRUE(waitFor([&] { return CLorvaneDoc::LiveCount() == live; })) << "the empty document was closed";
}

// A module that refuses every request.
class RefusingModule : public DataModuleInterface {
public:
    // Records only the latest call: a real callback sets the flag and an empty one clears it, so
    // false at the end of a failed start means the callback was taken back.
    void StartOperation(std::shared_ptr<ProgressCallback> c) override { installed = c != nullptr; }
    const std::vector<std::string>& GetSources() override { return sources_; }
    std::vector<SignalDescription> ConnectSource(uint32_t) override { return {}; }
    int32_t ParseSourceAddress(const std::string&, const std::string&) override { return -1; }
    bool RequestData(uint32_t, uint32_t, const SignalDescription&) override { return false; }
    void SaveSources(const std::string&) override {}
    void LoadSources(const std::string&) override {}
    bool installed = false;

private:
    std::vector<std::string> sources_;
};

TEST_F(ImportGui, ARequestThatCannotStartClosesANewImportAndKeepsARefinedOne) {
    CDocTemplate& first = *app->GetDocManager()->Templates().front();
    SignalDescription signal;
    signal.headerLine = "refused";
    signal.frequency = 10;
    signal.duration = 100;
    signal.startTime = 1700000000;
    auto module = std::make_shared<RefusingModule>();

    const int live = CLorvaneDoc::LiveCount();
    auto* doc = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile(std::u16string()));
    ASSERT_NE(doc, nullptr);
    // Here the document is closed before the call returns, so `doc` must not be touched afterwards
    // and the live count is compared without waiting.
    EXPECT_FALSE(doc->ImportFromSource(module, 0, 0, signal, signal));
    EXPECT_EQ(lastMessageBox(), u"Не удалось запустить процесс получения данных");
    EXPECT_EQ(CLorvaneDoc::LiveCount(), live) << "the new import's document was closed";
    EXPECT_FALSE(module->installed) << "the module was handed an empty callback";

    // A refinement that cannot start leaves its document as it was.
    auto* kept = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile(std::u16string()));
    ASSERT_NE(kept, nullptr);
    // These fields are filled by hand to put the document in the state of one that has imported
    // before, since the refusing module could never bring it there.
    kept->m_data.fileSignal = signal;
    kept->m_data.initialRequest = signal;
    kept->m_data.currentRequest = signal;
    kept->m_data.dataModule = module;
    EXPECT_FALSE(kept->LoadFromSource(false));
    // One more than at the start: the refused document is gone and this one is still open, which
    // the next line confirms in the template's list.
    EXPECT_EQ(CLorvaneDoc::LiveCount(), live + 1);
    EXPECT_EQ(first.Documents().back(), kept);
}

} // namespace
