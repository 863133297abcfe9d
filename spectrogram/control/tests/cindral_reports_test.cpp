// The reports of the spectrogram control: lines in the log control it makes
// on first need (sim/logcontrol writes them to windowslog.log in the log
// directory) and message 1137 to the window named "Varnik" of another process.
#include "cindral.h"

#include "varnik/os/dirs.h"
#include "varnik/os/process.h"
#include "varnik/translation.h"
#include "varnik/ui/container.h"
#include "varnik/ui/glwindow.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace varnik::com;

namespace {

// Runs the control directly as a C++ object in a frame and checks what its reports leave behind:
// lines in the log file, read back from disk, and messages that a stub process prints to its
// output pipe. Setup registers the log control's library and deletes the old log before the
// control exists, so line counts start from nothing. The helpers read the log afresh, start the
// stub and wait for its next line while keeping this process's event loop turning.
class Reports : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    CCindralCtrl* ctl = nullptr;
    std::filesystem::path log;

    void SetUp() override {
        ASSERT_TRUE(varnik::ui::startWxForTests());
        const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/libWindowslog.so";
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
        log = varnik::os::logDir() / "windowslog.log";
        std::filesystem::remove(log);
        cindralApp().ensureStarted();
        frame = new wxFrame(nullptr, wxID_ANY, "reports", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
        ctl = new CCindralCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(frame, Rect{0, 0, 300, 200}), S_OK);
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        // The control is closed while its parent frame still exists; then the test gives up its
        // reference, and the frame goes last.
        ctl->close();
        ctl->release();
        frame->Destroy();
        varnik::ui::pumpWx();
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        // Reopened on every call, so it shows what has been written so far; a log that does not
        // exist yet gives an empty list.
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // What the stub main window printed within a moment, pumping our loop meanwhile.
    std::optional<std::string> nextMessage(varnik::os::Child& stub, int ms) {
        // Short reads alternate with pumping until the deadline, so neither side waits on the
        // other for long. Nothing printed in time gives an empty optional, which is how a test
        // proves silence.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            varnik::ui::pumpWx(1);
            if (auto line = varnik::os::readLine(stub, 20)) return line;
        }
        return std::nullopt;
    }
    varnik::os::Child startMainWindow() {
        varnik::os::SpawnOptions o;
        // Both streams are pipes: output carries the stub's lines, and closing input later is the
        // signal for it to end.
        o.input = varnik::os::StreamMode::Pipe;
        o.output = varnik::os::StreamMode::Pipe;
        std::error_code ec;
        varnik::os::Child c = varnik::os::spawn(
            {std::string(std::getenv("VARNIK_TESTS")) + "/cindral_main_window_stub"}, ec, o);
        EXPECT_FALSE(ec) << ec.message();
        // Waiting for the "ready" line keeps a test from reporting before the stub has come up.
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        const auto ready = varnik::os::readLine(c, 5000);
        EXPECT_TRUE(ready && ready->rfind("ready", 0) == 0);
        return c;
    }
};

TEST_F(Reports, LinesReachTheLogControlWithTheControlsName) {
    EXPECT_FALSE(ctl->m_LogControl) << "made on first need";
    // Looked up through the translation at run time, so the expected lines follow whatever
    // language is active.
    const std::string errorCode = varnik::os::utf16ToUtf8(TranslateText(std::u16string_view(u"Код ошибки")));
    // The second column is the kind. A code of 0 adds nothing to the text, while any other,
    // negative included, adds the translated words and the number: code 5 ends in " 5", code -2 in
    // " -2".
    const struct {
        const char* text;
        int32_t kind, code;
        std::string line;
    } cases[] = {
        {cindral::kErrHrc, 0, 0, "1\t0\tCindral Control : Error - PrepareOGL - HRC"},
        {"Error - PrepareOGL - SetPixelFormat", 0, 5,
         "1\t0\tCindral Control : Error - PrepareOGL - SetPixelFormat" + errorCode + " 5"},
        {"only the log", 4, -2, "1\t4\tCindral Control : only the log" + errorCode + " -2"},
    };
    for (const auto& c : cases)
        ctl->ReportError(c.text, c.kind, c.code);
    ASSERT_TRUE(ctl->m_LogControl);
    wxWindow* w = ctl->m_LogControl->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetId(), cindral::kLogControlId);
    // The log control is a hidden child of the control's own window.
    EXPECT_FALSE(w->IsShown());
    EXPECT_EQ(w->GetParent(), ctl->GetSafeHwnd());
    const std::vector<std::string> lines = logLines();
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].line);
}

TEST_F(Reports, AWindowWithoutAnOpenGlVisualReportsItOnce) {
    ctl->m_Surface.reset(); // as when no double-buffered RGBA visual exists
    // Two draws must leave a single line, so the failure is reported by the first and not repeated
    // by the second.
    for (int i = 0; i < 2; ++i) {
        wxBitmap picture(120, 80, 24);
        wxMemoryDC mdc(picture);
        CDC dc(mdc);
        ctl->DrawInto(dc, CRect(0, 0, 120, 80));
    }
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"1\t0\tCindral Control : Error - PrepareOGL - iPixFormat"});
}

TEST_F(Reports, TheMainWindowIsLookedForUntilOneIsThere) {
    ctl->ReportError("before", 0, 0);
    EXPECT_EQ(ctl->m_MainWindow, 0u) << "nothing to post to yet";
    // Started only after the first report found no window, so the later report succeeds only if
    // the search is made again.
    varnik::os::Child stub = startMainWindow();
    ctl->ReportError("kind 4 stays in the log", 4, 0);
    EXPECT_FALSE(nextMessage(stub, 300)) << "kind 4 is not announced";
    ctl->ReportError("after", 0, 0);
    // The message carries the control's own window handle, which is how the printed line is
    // matched to this control.
    const uint32_t self = varnik::ui::windowHandle(ctl->GetSafeHwnd());
    ASSERT_NE(self, 0u);
    EXPECT_EQ(nextMessage(stub, 3000), "1137 " + std::to_string(self) + " 0");
    ctl->ReportMessage({"again", 1, 0, 0, cindral::kReportWindowMessage});
    EXPECT_EQ(nextMessage(stub, 3000), "1137 " + std::to_string(self) + " 0") << "the window found is kept";
    // The stub must end by itself with exit code 0 once its input closes.
    varnik::os::closeInput(stub);
    EXPECT_EQ(varnik::os::waitChild(stub, 5000), 0);
    varnik::os::closeChild(stub);
    // All four reports are logged, including the one made before the stub ran and the kind 4 one
    // that was not posted.
    EXPECT_EQ(logLines().size(), 4u);
}

} // namespace
