// A host that attaches a channel server to a column tree, for looking at the
// channel menus by hand: channel-menu-demo [FIXTURE] [--seconds N] shows one
// row per channel of the fixture (by default sim/channelserver's demo
// channels); a right button on a row shows its channel's menu, and the line
// with coordinates opens the map in the browser. With --seconds it ends
// after that long.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "channelserver/ChannelServer.h"
#include "columntree/ColumnTreeCtrl.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

class DemoApp : public wxApp {
public:
    bool OnInit() override {
        std::string fixture = CHANNEL_DEMO_FIXTURE;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i].ToStdString();
            if (a == "--seconds" && i + 1 < argc)
                seconds_ = std::atoi(argv[++i].c_str());
            else
                fixture = a;
        }
        std::string error;
        if (!server_->table().load(fixture, error)) {
            std::fprintf(stderr, "channel-menu-demo: %s\n", error.c_str());
            return false;
        }
        frame_ = new wxFrame(nullptr, wxID_ANY, "Channels", wxPoint(0, 0), wxSize(440, 260));
        auto* panel = new wxPanel(frame_);
        auto* tree = new columntree::CColumnTreeCtrl;
        tree->Create(panel, 1000, wxPoint(10, 10), wxSize(410, 200),
                     columntree::TVS_LINESATROOT | columntree::TVS_FULLROWSELECT |
                         columntree::TVS_SHOWSELALWAYS);
        tree->InsertColumn(0, TranslateText(std::u16string_view(u"Канал")), columntree::HDF_LEFT, 220, 0);
        tree->InsertColumn(1, TranslateText(std::u16string_view(u"Единица")), columntree::HDF_LEFT, 100, -1);
        std::vector<columntree::ChannelId> ids;
        for (const auto& c : server_->table().channels()) {
            const auto item = tree->InsertItem(c.name + u"\t" + c.unit + u"\t");
            ids.push_back(c.id);
            tree->SetItemDataValue(item, static_cast<int32_t>(ids.size()));
        }
        tree->SetChannelIds(std::move(ids));
        tree->AttachChannelServer(server_);
        frame_->Show();
        if (seconds_ > 0) {
            timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { frame_->Destroy(); });
            timer_.StartOnce(seconds_ * 1000);
        }
        return true;
    }
    int OnExit() override {
        server_->release();
        return 0;
    }

private:
    varnik::sim::ChannelServerObject* server_ = varnik::sim::ChannelServerObject::create();
    wxFrame* frame_ = nullptr;
    wxTimer timer_;
    int seconds_ = 0;
};

} // namespace

wxIMPLEMENT_APP(DemoApp);
