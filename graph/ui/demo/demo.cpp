// Shows the property sheet's widgets in one window: the drop-down list with
// a disabled entry and the icon button in its states. With --screenshot it
// saves the window's picture as PNG and ends; with --seconds it ends after
// that long.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "widgets/ButtonST.h"
#include "widgets/ExtendedComboBox.h"

namespace {

wxBitmap icon16(wxColour c) {
    wxImage img(16, 16);
    img.InitAlpha();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) < 56;
            img.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
            img.SetAlpha(x, y, inside ? 255 : 0);
        }
    return wxBitmap(img);
}

class DemoApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        for (int i = 1; i + 1 < argc; ++i) {
            const std::string a = argv[i].ToStdString();
            if (a == "--screenshot") screenshot_ = argv[i + 1].ToStdString();
            if (a == "--seconds") seconds_ = std::atoi(argv[i + 1].c_str());
        }
        frame_ = new wxFrame(nullptr, wxID_ANY, "Widgets", wxPoint(0, 0), wxSize(520, 240));
        auto* panel = new wxPanel(frame_);
        auto* combo = new CExtendedComboBox;
        combo->Create(panel, 100, wxPoint(10, 10), wxSize(180, -1));
        for (const char* s : {"График 1", "График 2 (выключен)", "График 3"})
            combo->AddString(wxString::FromUTF8(s));
        combo->EnableItem(0, true);
        combo->EnableItem(2, true);
        combo->SetSelection(0);
        auto* disabledCombo = new CExtendedComboBox;
        disabledCombo->Create(panel, 101, wxPoint(200, 10), wxSize(180, -1));
        disabledCombo->AddString("disabled box");
        disabledCombo->SetSelection(0);
        disabledCombo->Disable();

        struct Spec {
            const char* caption;
            int x, y;
            bool flat, checkBox, checked, enabled, white;
            int second;
        };
        const Spec specs[] = {
            {"", 10, 60, true, false, false, true, true, BTNST_AUTO_GRAY},
            {"Flat", 60, 60, true, false, false, true, false, 0},
            {"Raised", 160, 60, false, false, false, true, false, 0},
            {"Checked", 260, 60, true, true, true, true, false, 0},
            {"Disabled", 360, 60, false, false, false, false, false, 0},
            {"Darker", 10, 110, true, false, false, true, false, BTNST_AUTO_DARKER},
        };
        for (const Spec& s : specs) {
            auto* b = new CButtonST;
            b->Create(panel, wxID_ANY, s.caption, wxPoint(s.x, s.y), wxSize(s.caption[0] ? 90 : 40, 36),
                      s.checkBox ? BS_AUTOCHECKBOX : BS_PUSHBUTTON);
            b->SetIcon(icon16(wxColour(220, 60, 40)), s.second);
            b->SetFlat(s.flat);
            b->SetBtnCursor(1);
            b->SetTooltipText(s.caption);
            if (s.white) {
                b->SetColor(CButtonST::BTNST_COLOR_BK_IN, 0xFFFFFF);
                b->SetColor(CButtonST::BTNST_COLOR_BK_OUT, 0xFFFFFF);
            }
            if (s.checked) b->SetCheck(1);
            if (!s.enabled) b->Disable();
        }
        frame_->Show();
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { finish(); });
        timer_.StartOnce(screenshot_.empty() ? std::max(1, seconds_) * 1000 : 800);
        return true;
    }

private:
    void finish() {
        if (!screenshot_.empty()) {
            const wxRect r = frame_->GetScreenRect();
            wxBitmap bmp(r.width, r.height, 24);
            wxMemoryDC mdc(bmp);
            wxScreenDC screen;
            mdc.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
            mdc.SelectObject(wxNullBitmap);
            if (!bmp.ConvertToImage().SaveFile(screenshot_, wxBITMAP_TYPE_PNG)) {
                std::fprintf(stderr, "graph-widgets-demo: cannot write %s\n", screenshot_.c_str());
                exitCode_ = 1;
            }
        }
        frame_->Destroy();
    }
    int OnExit() override { return exitCode_; }

    wxFrame* frame_ = nullptr;
    wxTimer timer_;
    std::string screenshot_;
    int seconds_ = 0;
    int exitCode_ = 0;
};

} // namespace

wxIMPLEMENT_APP(DemoApp);
