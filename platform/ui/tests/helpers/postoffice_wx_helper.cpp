// A wx program for the post office's tests under Xvfb: a frame titled
// "PostOffice PID" with one control's window (a CWnd child), both registered,
// the frame under the name given on the command line. It prints one line per
// event the test looks for:
//   ready FRAME CHILD            both handles, once the frame is shown
//   message MSG W L              a message the frame's map took (1137, 1533)
//   sizing L T R B               the frame's WM_SIZING handler and its rectangle
//   close N                      the frame's close handler, the Nth time
//   state iconized 0|1 shown 0|1 answer to "state" on standard input
// Standard input also takes "iconize" (the frame asks to be iconised; under
// a window manager that unmaps it).
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>

#include "varnik/os/postoffice.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/wnd.h"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class App : public wxApp {
public:
    bool OnInit() override {
        const std::string name = argc > 1 ? std::string(argv[1].utf8_str()) : std::string();
        frame_ = new wxFrame(nullptr, wxID_ANY, "PostOffice " + std::to_string(getpid()), wxPoint(0, 0),
                             wxSize(300, 200));
        if (!child_.CreateChild(frame_, CRect(10, 10, 110, 60))) return false;
        for (UINT msg : {1137u, 1533u})
            frame_->Bind(
                varnik::ui::EVT_WINDOW_MESSAGE,
                [](varnik::ui::WindowMessageEvent& e) {
                    say("message " + std::to_string(e.GetMessage()) + " " + std::to_string(e.GetWParam()) +
                        " " + std::to_string(e.GetLParam()));
                },
                static_cast<int>(msg));
        frame_->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE,
            [](varnik::ui::WindowMessageEvent& e) {
                const CRect* r = reinterpret_cast<const CRect*>(e.GetLParam());
                say("sizing " + std::to_string(r->left) + " " + std::to_string(r->top) + " " +
                    std::to_string(r->right) + " " + std::to_string(r->bottom));
            },
            static_cast<int>(varnik::os::WM_SIZING));
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            say("close " + std::to_string(++closes_));
            frame_->Destroy();
        });
        frame_->Show();
        std::error_code ec;
        const uint32_t frame = varnik::ui::registerWindow(frame_, name, ec);
        const uint32_t child = varnik::ui::registerWindow(child_.GetSafeHwnd());
        if (!frame || !child) {
            say("refused " + ec.message());
            return false;
        }
        say("ready " + std::to_string(frame) + " " + std::to_string(child));
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line))
                CallAfter([this, line] { command(line); });
        }).detach();
        return true;
    }

private:
    void command(const std::string& line) {
        if (line == "iconize") frame_->Iconize(true);
        if (line == "state")
            say(std::string("state iconized ") + (frame_->IsIconized() ? "1" : "0") + " shown " +
                (frame_->IsShown() ? "1" : "0"));
    }

    wxFrame* frame_ = nullptr;
    CWnd child_;
    int closes_ = 0;
};

} // namespace

wxIMPLEMENT_APP(App);
