// lorvane: the results viewer. One instance per user: a second start hands
// its first existing file to the running one and ends (with status 0,
// before any window system is touched).
//
//   lorvane [FILE...] [/Embedding | /Automation | /Unregister]
#include <wx/init.h>

#include "LorvaneApp.h"
#include "varnik/os/text.h"

int main(int argc, char** argv) {
    auto instance = SingleInstance::Open();
    if (instance->role() == SingleInstance::Role::Second) {
        std::vector<std::u16string> args;
        for (int i = 1; i < argc; ++i)
            args.push_back(varnik::os::utf8ToUtf16(argv[i]));
        HandOverToFirstInstance(*instance, args);
        return 0;
    }
    auto* app = new CLorvaneApp;
    app->AdoptInstance(std::move(instance));
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 1;
    int status = 0;
    if (!wxTheApp->CallOnInit()) {
        status = app->ExitCode();
        app->ExitInstance();
    } else {
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
        if (app->ExitCode()) status = app->ExitCode();
    }
    wxEntryCleanup();
    return status;
}
