// For GUI test binaries: starts wx once (under Xvfb) without running a main
// loop, so tests can create windows, draw into bitmaps and dispatch events.
// Assertions of wx are printed, never shown as a dialog.
#pragma once

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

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

} // namespace varnik::ui
