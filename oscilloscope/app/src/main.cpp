// quillmar: the oscilloscope program. It opens the first type-13 device
// (the simulated one by default), shows its live traces beside the front
// panel and ends when its window closes.
//
//   quillmar [--seconds S] [-u BLOCK]
//
// --seconds S closes the window after S seconds; with VARNIK_NONINTERACTIVE
// set and no --seconds it closes after 5 s, so an unattended run ends by itself.
#include <wx/app.h>
#include <wx/timer.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "main_window.h"
#include "unit2/unit2_program.h"
#include "varnik/translation.h"

// What a client of the automation mode reserves: 8 bytes of parameter, 200000 of results.
VARNIK_UNIT2_SIZES(8, 200000);

namespace {

class QuillmarApp : public wxApp {
public:
    bool OnInit() override {
        InitTranslation();
        std::vector<std::string> args;
        double seconds = std::getenv("VARNIK_NONINTERACTIVE") ? 5.0 : 0.0;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i].utf8_string();
            if (a == "--seconds" && i + 1 < argc) {
                const std::string v = argv[++i].utf8_string();
                const auto r = std::from_chars(v.data(), v.data() + v.size(), seconds);
                if (r.ec != std::errc() || r.ptr != v.data() + v.size() || seconds < 0) {
                    std::fprintf(stderr, "quillmar: --seconds takes a number of seconds, not \"%s\"\n",
                                 v.c_str());
                    m_status = 2;
                    return false;
                }
            } else {
                args.push_back(a);
            }
        }
        quillmar::CKOscillographDlg::Options options;
        options.args = args;
        auto* w = new quillmar::CKOscillographDlg(std::move(options));
        if (!w->OnInitDialog()) {
            m_status = 1;
            return true; // the window is gone: the loop ends at once
        }
        if (seconds > 0) {
            m_limit.Bind(wxEVT_TIMER, [w](wxTimerEvent&) { w->Close(); });
            m_limit.StartOnce(int(seconds * 1000));
        }
        return true;
    }
    int OnRun() override {
        const int r = wxApp::OnRun();
        return m_status ? m_status : r;
    }
    int m_status = 0;

private:
    wxTimer m_limit;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(QuillmarApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
