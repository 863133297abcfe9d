// The data server as the import dialog hosts it: registered through regsvr,
// created by class id in a hidden window, and answering no member.
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <wx/frame.h>

using namespace varnik::com;
using varnik::ui::ControlHost;

// POSIX leaves this declaration to the program; regsvr passes it on so the child inherits the
// test's environment.
extern char** environ;

namespace {

constexpr const char* kClsid = "{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9002}";

// Runs the registration tool as a child process, waits for it and gives its exit code, or -1 when
// it could not be spawned or did not exit normally, so 0 alone means success.
int regsvr(bool unregister) {
    std::vector<std::string> words{VARNIK_REGSVR};
    if (unregister) words.push_back("-u");
    words.push_back(VARNIK_DATASERVER_LIBRARY);
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must be complete by here: a later
    // push_back could move them.
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DataServer, CreatedByClassIdHiddenAndAnswersNoMember) {
    ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
    ASSERT_EQ(regsvr(false), 0);
    wxFrame* hidden = new wxFrame(nullptr, wxID_ANY, "import");
    {
        // This scope destroys the host, and the control with it, before its parent frame goes and
        // the class is unregistered.
        std::unique_ptr<ControlHost> host;
        ASSERT_EQ(ControlHost::create(kClsid, hidden, Rect{7, 159, 52, 171}, nullptr, host), S_OK);
        EXPECT_EQ(host->registration().progId, "VARNIKDATASERVER.VarnikDataServerCtrl.1");
        ASSERT_NE(host->window(), nullptr) << "a control with a window";
        EXPECT_FALSE(host->window()->IsShownOnScreen());
        for (DispId id : {0, 1, 4, 43, 65, DISPID_REFRESH, DISPID_ABOUTBOX})
            for (uint16_t kind : {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT}) {
                std::vector<Variant> args;
                // A property put carries its new value as the one argument; the other kinds go
                // without.
                if (kind == DISPATCH_PROPERTYPUT) args.push_back(Variant(int32_t(1)));
                Variant out;
                EXPECT_EQ(host->invoke(id, kind, args, &out), DISP_E_MEMBERNOTFOUND)
                    << id << " kind " << kind;
            }
        Variant out;
        EXPECT_EQ(host->invokeByName("Connect", DISPATCH_METHOD, {}, &out), DISP_E_UNKNOWNNAME);
    }
    hidden->Destroy();
    // wxWidgets defers deleting a destroyed frame to its event loop, so events must run for the
    // frame to go.
    varnik::ui::pumpWx(2);
    ASSERT_EQ(regsvr(true), 0);
    std::unique_ptr<ControlHost> gone;
    wxFrame* again = new wxFrame(nullptr, wxID_ANY, "import");
    // With the registration removed, the same class id must no longer create a control.
    EXPECT_EQ(ControlHost::create(kClsid, again, Rect{0, 0, 10, 10}, nullptr, gone), REGDB_E_CLASSNOTREG);
    again->Destroy();
    varnik::ui::pumpWx(2);
}

} // namespace
