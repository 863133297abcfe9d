// CFolderDialog shown for real under Xvfb: a timer drives the GTK picker with
// wxUIActionSimulator, accepting it once and cancelling it once.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/gdicmn.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "holmarui/FolderDialog.h"
#include "varnik/os/log.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"

namespace {

namespace fs = std::filesystem;

// The test presses keys where the pointer is, so it runs on an X server of
// its own: other GUI tests sharing a display would move the pointer away.
varnik::os::Child startOwnDisplayOnce() {
    varnik::os::SpawnOptions opt;
    opt.searchPath = true;
    opt.output = varnik::os::StreamMode::Pipe; // -displayfd 1: the display number comes on it
    std::error_code ec;
    varnik::os::Child server = varnik::os::spawn(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, ec, opt);
    if (ec) return {};
    std::string display = varnik::os::readLine(server, 10000).value_or("");
    while (!display.empty() && display.back() == ' ')
        display.pop_back();
    if (display.empty()) {
        varnik::os::terminateChild(server);
        return {};
    }
    display = ":" + display;
    setenv("DISPLAY", display.c_str(), 1);
    return server;
}

// Two X servers starting at the same moment can both pick one display number,
// and the loser gives up: try again a few times before going without one.
varnik::os::Child startOwnDisplay() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        varnik::os::Child server = startOwnDisplayOnce();
        if (server.pid > 0) return server;
        usleep(200'000);
    }
    return {};
}

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = startOwnDisplay();
        static int argc = 1;
        static char name[] = "holmarui_gui_tests";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        started_ = wxEntryStart(argc, argv);
        ASSERT_TRUE(started_) << "no display";
        wxTheApp->OnInit();
    }
    void TearDown() override {
        if (started_) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
        varnik::os::terminateChild(server_);
    }

private:
    varnik::os::Child server_;
    bool started_ = false;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// GTK's file chooser is no wx top-level window, so it is found through GTK,
// which wx links; these few calls are all the test needs of it.
extern "C" {
struct GList {
    void* data;
    GList* next;
    GList* prev;
};
GList* gtk_window_list_toplevels();
void g_list_free(GList* list);
unsigned long gtk_dialog_get_type();
int g_type_check_instance_is_a(void* instance, unsigned long type);
int gtk_widget_get_visible(void* widget);
void gtk_dialog_response(void* dialog, int response);
}
constexpr int kGtkResponseCancel = -6;

bool cancelNativeDialogs() {
    bool any = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* i = all; i; i = i->next)
        if (g_type_check_instance_is_a(i->data, gtk_dialog_get_type()) && gtk_widget_get_visible(i->data)) {
            gtk_dialog_response(i->data, kGtkResponseCancel);
            any = true;
        }
    g_list_free(all);
    return any;
}

// Presses a key into whatever dialog is up, again and again until it is gone.
class KeyPresser : public wxTimer {
public:
    explicit KeyPresser(int key) : key_(key) {}
    void Notify() override {
        ++ticks;
        if (ticks > 40) { // the simulator never got through: end the dialog rather than hang
            gaveUp = gaveUp || cancelNativeDialogs();
            return;
        }
        int w = 0, h = 0;
        wxDisplaySize(&w, &h);
        wxUIActionSimulator sim;
        sim.MouseMove(w / 2, h / 2);
        sim.Char(key_);
    }
    int ticks = 0;
    bool gaveUp = false;

private:
    int key_;
};

// Plays a list of key strokes, one a tick, into whatever window has the pointer.
class Script : public wxTimer {
public:
    struct Step {
        int key;      // 0: type text instead
        int modifier; // wxMOD_*
        std::string text;
    };
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {}
    void Notify() override {
        ++ticks;
        if (ticks > 60) {
            gaveUp = gaveUp || cancelNativeDialogs();
            return;
        }
        if (next_ >= steps_.size()) return;
        int w = 0, h = 0;
        wxDisplaySize(&w, &h);
        wxUIActionSimulator sim;
        sim.MouseMove(w / 2, h / 2);
        const Step& s = steps_[next_++];
        if (s.key)
            sim.Char(s.key, s.modifier);
        else
            sim.Text(s.text.c_str());
    }
    int ticks = 0;
    bool gaveUp = false;

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

class FolderDialogGui : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = std::string(std::getenv("VARNIK_DATA_DIR")) + "/fdg-XXXXXX";
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir = base;
        fs::create_directories(dir / "data");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FolderDialogGui, AcceptAndCancel) {
    const std::u16string data = varnik::os::utf8ToUtf16((dir / "data").string());
    {
        CFolderDialog d(u"Выбор папки", data.c_str());
        d.m_bAddBackslash = true;
        KeyPresser enter(WXK_RETURN);
        enter.Start(300);
        EXPECT_EQ(d.DoModal(), 1);
        enter.Stop();
        EXPECT_FALSE(enter.gaveUp);
        EXPECT_EQ(std::u16string(d.GetRootFolder()), data);
        EXPECT_EQ(std::u16string(d.GetSelectedFolder()), data + u"/");
    }
    {
        CFolderDialog d(u"Выбор папки", data.c_str());
        KeyPresser escape(WXK_ESCAPE);
        escape.Start(300);
        EXPECT_EQ(d.DoModal(), 2);
        escape.Stop();
        EXPECT_FALSE(escape.gaveUp);
        EXPECT_EQ(std::u16string(d.GetSelectedFolder()), u"");
    }
}

TEST_F(FolderDialogGui, RootLimitsTheStart) {
    fs::create_directories(dir / "root/inner");
    const std::u16string root = varnik::os::utf8ToUtf16((dir / "root").string());
    const std::u16string outside = varnik::os::utf8ToUtf16((dir / "data").string());
    CFolderDialog d(u"t", outside.c_str(), root.c_str());
    KeyPresser enter(WXK_RETURN);
    enter.Start(300);
    EXPECT_EQ(d.DoModal(), 1);
    enter.Stop();
    EXPECT_FALSE(enter.gaveUp);
    EXPECT_EQ(std::u16string(d.GetSelectedFolder()), root) << "a start outside the root starts at the root";
}

TEST_F(FolderDialogGui, ChoiceOutsideTheRootIsRefusedAndAskedAgain) {
    fs::create_directories(dir / "root/inner");
    const std::u16string root = varnik::os::utf8ToUtf16((dir / "root").string());
    CFolderDialog d(u"t", root.c_str(), root.c_str());
    const std::string outside = (dir / "data").string() + "/";
    // Wait a tick for the picker, type a folder (a leading '/' opens its location entry)
    // outside the root and take it; then take the start folder of the second showing.
    Script script(
        {{0, 0, ""}, {0, 0, outside}, {WXK_RETURN, 0, ""}, {0, 0, ""}, {0, 0, ""}, {WXK_RETURN, 0, ""}});
    script.Start(250);
    EXPECT_EQ(d.DoModal(), 1);
    script.Stop();
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(std::u16string(d.GetSelectedFolder()), root);
    std::ifstream events(varnik::os::eventLogFile());
    std::string all((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("HolmarUi"), std::string::npos) << "the refusal was told";
    // in the interface language: the sandbox's locale gives the English block
    EXPECT_TRUE(all.find("Выбранная папка находится вне корневой папки") != std::string::npos ||
                all.find("The selected folder lies outside the root folder") != std::string::npos)
        << all;
}

} // namespace
