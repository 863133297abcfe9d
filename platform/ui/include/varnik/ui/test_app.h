// For GUI test binaries: starts wx once (under Xvfb) without running a main
// loop, so tests can create windows, draw into bitmaps and dispatch events,
// and waits for a condition while wx runs. Assertions of wx are printed,
// never shown as a dialog.
#pragma once

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace varnik::ui {

inline bool startWxForTests() {
    static bool started = [] {
        static int argc = 1;
        static char name[] = "varnik-test";
        static char* argv[] = {name, nullptr};
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
                std::fprintf(stderr, "wx assertion %s:%d: %s %s\n", file.utf8_str().data(), line,
                             cond.utf8_str().data(), msg.utf8_str().data());
            });
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv)) return false;
        // wx's modules and the app go before the leak check runs at exit.
        std::atexit([] { wxEntryCleanup(); });
        return wxTheApp->CallOnInit();
    }();
    return started;
}

// Runs pending wx events (paints, posted calls) for a moment.
inline void pumpWx(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->Yield(true);
    }
}

// Runs wx events until `done` holds or `deadline` has passed; whether it
// holds. A test waits for a condition this way, never for a fixed time, and
// the default deadline leaves room for a busy machine.
template <class Done>
bool waitFor(Done&& done, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        pumpWx(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

} // namespace varnik::ui
