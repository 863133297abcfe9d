// ganrel-echo -u NAME: a server of the second automation protocol for tests
// and demonstrations. Its window hosts the server control; each parameter
// comes back as a result of the same kind, number and value. A text
// parameter "all-kinds" is answered instead by one result of every kind 2 to
// 16, each written through its own WriteResult method, numbered as the
// parameter. It ends when its window is closed (by the client, or by the
// control when the client has gone), saying why on standard error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "ganrel.h"
#include "varnik/com/events.h"
#include "varnik/os/postoffice.h"
#include "varnik/ui/postoffice.h"

using namespace varnik::unit2;

namespace {

void allKinds(CGanrelCtrl& c, int32_t n) {
    const int32_t ia[] = {1, -2, 3};
    const float fa[] = {0.5f, -1.5f};
    const double da[] = {1.25, -2.5, 1e300};
    struct {
        uint64_t word;
        uint32_t tag;
        int32_t value;
    } wi{0x1122334455667788ull, 0xAABBCCDD, -7};
    struct {
        uint64_t word;
        uint32_t tag;
        float value;
    } wf{1, 2, 2.5f};
    struct {
        uint64_t word;
        uint32_t tag;
        uint32_t pad;
        double value;
    } wd{3, 4, 0, -3.75};
    const Unit2WrsArraySource si{5, 6, ia}, sf{7, 8, fa}, sd{9, 10, da};
    const uint8_t guid[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
    const char str[] = "structure";
    const int32_t codes[] = {
        c.WriteResult_txt(n, u"ça va"),
        c.WriteResult_32s(n, -42),
        c.WriteResult_32f(n, 0.25f),
        c.WriteResult_64f(n, 6.5),
        c.WriteResult_32s_arr(n, 3, ia),
        c.WriteResult_32f_arr(n, 2, fa),
        c.WriteResult_64f_arr(n, 3, da),
        c.WriteResult_wrs_32s(n, &wi),
        c.WriteResult_wrs_32f(n, &wf),
        c.WriteResult_wrs_64f(n, &wd),
        c.WriteResult_wrs_32s_arr(n, 3, &si),
        c.WriteResult_wrs_32f_arr(n, 2, &sf),
        c.WriteResult_wrs_64f_arr(n, 3, &sd),
        [&] {
            Unit2Record g;
            g.kind = static_cast<uint32_t>(Kind::Guid);
            g.number = n;
            g.count = 1;
            g.size = 16;
            g.capacity = 16;
            g.data = const_cast<uint8_t*>(guid);
            return c.WriteRecord(g);
        }(),
        c.WriteResult_str(n, sizeof str, str),
    };
    for (int32_t rc : codes)
        if (rc != kOk) std::fprintf(stderr, "ganrel-echo: a result was not written (%d)\n", rc);
}

class EchoApp : public wxApp {
public:
    bool OnInit() override {
        wxSetAssertHandler(
            [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
                std::fprintf(stderr, "ganrel-echo: wx assertion %s:%d: %s %s\n", file.utf8_str().data(), line,
                             cond.utf8_str().data(), msg.utf8_str().data());
            });
        varnik::com::setUiPoster([](std::function<void()> fn) { wxTheApp->CallAfter(std::move(fn)); });
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i].utf8_string());
        frame_ = new wxFrame(nullptr, wxID_ANY, "ganrel-echo", wxPoint(0, 0), wxSize(200, 100));
        ctl_ = new CGanrelCtrl();
        ctl_->initNew();
        ctl_->createWindow(frame_, varnik::com::Rect{0, 0, 120, 60});
        ctl_->SetArguments(args);
        frame_->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent&) { answer(); },
            kWmUnit2Ready);
        frame_->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE,
            [this](varnik::ui::WindowMessageEvent& e) {
                closedBy_ = e.GetLParam() == 1 ? "the client is gone" : "the client closed it";
                e.Skip();
            },
            varnik::os::WM_CLOSE);
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            std::fprintf(stderr, "ganrel-echo: closing: %s\n", closedBy_.c_str());
            finish();
            frame_->Destroy();
        });
        const int32_t rc = ctl_->Activate();
        if (rc != kOk) {
            std::fprintf(stderr, "ganrel-echo: Activate gave %d (usage: ganrel-echo -u NAME)\n", rc);
            finish();
            frame_->Destroy();
            return false; // the program ends at once, with a non-zero status
        }
        frame_->Show();
        return true;
    }

private:
    void answer() {
        if (!ctl_) return;
        uint32_t size = 0;
        while (ctl_->GetSizeCurParam(&size) == kOk) {
            Unit2Record r(true);
            if (ctl_->GetParam(&r) != kOk) continue;
            if (r.kind == static_cast<uint32_t>(Kind::Txt) && r.size == sizeof(u"all-kinds") &&
                std::memcmp(r.data, u"all-kinds", r.size) == 0) {
                allKinds(*ctl_, r.number);
                continue;
            }
            // A client that reads slowly keeps the channel busy: try again
            // for a few seconds.
            int32_t rc = kChannelBusy;
            for (int attempt = 0; attempt < 5 && rc == kChannelBusy; ++attempt)
                rc = ctl_->WriteRecord(r);
            if (rc != kOk) std::fprintf(stderr, "ganrel-echo: result %d not written (%d)\n", r.number, rc);
        }
    }
    void finish() {
        if (!ctl_) return;
        ctl_->DisActivate();
        ctl_->close();
        ctl_->release();
        ctl_ = nullptr;
    }

    wxFrame* frame_ = nullptr;
    CGanrelCtrl* ctl_ = nullptr;
    std::string closedBy_ = "its window was closed";
};

} // namespace

wxIMPLEMENT_APP(EchoApp);
