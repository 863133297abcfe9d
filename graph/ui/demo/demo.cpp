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

#include "columntree/ColumnTreeCtrl.h"
#include "widgets/ButtonST.h"
#include "widgets/ExtendedComboBox.h"

namespace {

// Icon 140 of the demo's resources: a small pencil-like mark.
const char* const kEditIcon[] = {
    "16 16 3 1",        "  c None",         ". c #303030",      "x c #2080E0",      "                ",
    "           ..   ", "          .xx.  ", "         .xxxx. ", "        .xxxx.  ", "       .xxxx.   ",
    "      .xxxx.    ", "     .xxxx.     ", "    .xxxx.      ", "   .xxxx.       ", "  ..xxx.        ",
    "  ...x.         ", "  ....          ", "  ...           ", "                ", "                "};

// Draws a filled disc on a transparent ground. The centre 7.5 lies between the middle pixels,
// which keeps the disc symmetric. In row 7, x = 0 gives 56.25 + 0.25 = 56.5 and stays outside, x =
// 1 gives 42.5 and is inside, so the disc covers pixels 1 to 14.
wxBitmap icon16(wxColour c) {
    wxImage img(16, 16);
    // A new wxImage has no alpha channel, and SetAlpha needs one.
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
    // The base class's OnInit is not called, so wxWidgets' own command-line parser never sees, and
    // never rejects, the two options read here.
    bool OnInit() override {
        // Saving the picture as PNG in finish needs the PNG handler registered.
        wxInitAllImageHandlers();
        // An option counts only when an argument follows it, so one standing last is ignored.
        for (int i = 1; i + 1 < argc; ++i) {
            const std::string a = argv[i].ToStdString();
            if (a == "--screenshot") screenshot_ = argv[i + 1].ToStdString();
            if (a == "--seconds") seconds_ = std::atoi(argv[i + 1].c_str());
        }
        frame_ = new wxFrame(nullptr, wxID_ANY, "Widgets", wxPoint(0, 0), wxSize(520, 480));
        // The frame owns the panel and deletes it along with itself, which is why finish destroys
        // the frame alone.
        auto* panel = new wxPanel(frame_);
        auto* combo = new CExtendedComboBox;
        combo->Create(panel, 100, wxPoint(10, 10), wxSize(180, -1));
        for (const char* s : {"Graph 1", "Graph 2 (switched off)", "Graph 3"})
            combo->AddString(s);
        // Entry 1 gets no EnableItem call; it is the one whose text says it is switched off.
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
            // An empty caption marks the icon-only button, which gets a width of 40 instead of 90.
            b->Create(panel, wxID_ANY, s.caption, wxPoint(s.x, s.y), wxSize(s.caption[0] ? 90 : 40, 36),
                      s.checkBox ? BS_AUTOCHECKBOX : BS_PUSHBUTTON);
            b->SetIcon(icon16(wxColour(220, 60, 40)), s.second);
            b->SetFlat(s.flat);
            b->SetBtnCursor(1);
            b->SetTooltipText(s.caption);
            if (s.white) {
                // White has equal red, green and blue bytes, so the value reads the same in either
                // byte order.
                b->SetColor(CButtonST::BTNST_COLOR_BK_IN, 0xFFFFFF);
                b->SetColor(CButtonST::BTNST_COLOR_BK_OUT, 0xFFFFFF);
            }
            if (s.checked) b->SetCheck(1);
            if (!s.enabled) b->Disable();
        }
        // The display page's tree: graphs grouped by value axis.
        resources_.icons.push_back({140, kEditIcon});
        using namespace columntree;
        auto* tree = new CColumnTreeCtrl;
        // The table is a member, so the address handed over stays valid after OnInit returns. Its
        // icon is entered under 140, the number the button cells below use.
        tree->setResources(&resources_);
        tree->Create(panel, 300, wxPoint(10, 160), wxSize(480, 260),
                     TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_FULLROWSELECT |
                         TVS_SHOWSELALWAYS);
        // The four widths add up to 400, which leaves 80 of the tree's 480 pixels for a vertical
        // bar and the borders.
        tree->InsertColumn(0, u"Graph", HDF_LEFT, 220, 0);
        tree->InsertColumn(1, u"Colour", HDF_LEFT, 70, -1);
        tree->InsertColumn(2, u"Width", HDF_CENTER, 70, 1);
        tree->InsertColumn(3, u"", HDF_LEFT, 40, -1);
        const COLORREF colours[] = {RGB(230, 30, 30), RGB(30, 160, 30), RGB(30, 30, 230),
                                    RGB(200, 150, 0), RGB(150, 0, 200), RGB(0, 170, 170)};
        // Counts graphs across all axes, 0 to 5, and picks both colour and digit. Three axes of
        // two graphs use up the six colours exactly, so more graphs need more colours. The width
        // column repeats 1, 2, 3 through n % 3.
        int n = 0;
        for (int axis = 1; axis <= 3; ++axis) {
            // Axis 2 and its children, Graph 3 and Graph 4, pass false as the last argument where
            // the others pass true, so the tree shows both states.
            const ItemId g = tree->InsertItem(u"Axis " + std::u16string(1, char16_t(u'0' + axis)), TVI_ROOT,
                                              TVI_LAST, axis != 2);
            for (int k = 0; k < 2; ++k, ++n) {
                const ItemId i =
                    tree->InsertItem(u"Graph " + std::u16string(1, char16_t(u'1' + n)) +
                                         (n == 0 ? u" with a label longer than its column" : u""),
                                     g, TVI_LAST, axis != 2);
                tree->SetCell(i, 1, u"", false, CellKind::ColourSwatch, colours[n]);
                tree->SetCell(i, 2, std::u16string(1, char16_t(u'1' + n % 3)), false, CellKind::Edit);
                tree->SetCellWithIcon(i, 3, u"", 140, false, CellKind::IconButton);
            }
            // Expanding waits until both graphs are inserted, so the group has children to show.
            tree->Expand(g, TVE_EXPAND);
        }
        frame_->Show();
        // A wxTimer without an owner sends its event to itself, hence the binding on the timer.
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { finish(); });
        // With a screenshot wanted the wait is a fixed 800 ms, time for the window to be painted,
        // and --seconds has no effect. Otherwise 5 gives 5000 ms, while a missing, zero, negative
        // or non-numeric value gives one second.
        timer_.StartOnce(screenshot_.empty() ? std::max(1, seconds_) * 1000 : 800);
        return true;
    }

private:
    void finish() {
        if (!screenshot_.empty()) {
            // The rectangle is in screen coordinates and includes the frame's title bar and
            // borders, matching the screen DC that the pixels are copied from.
            const wxRect r = frame_->GetScreenRect();
            wxBitmap bmp(r.width, r.height, 24);
            wxMemoryDC mdc(bmp);
            wxScreenDC screen;
            mdc.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
            // The bitmap must be released from the memory DC before it is converted and saved.
            mdc.SelectObject(wxNullBitmap);
            if (!bmp.ConvertToImage().SaveFile(screenshot_, wxBITMAP_TYPE_PNG)) {
                std::fprintf(stderr, "graph-widgets-demo: cannot write %s\n", screenshot_.c_str());
                exitCode_ = 1;
            }
        }
        // Destroying the last top-level window ends the main loop. It happens after a failed save
        // too, so the program does not hang.
        frame_->Destroy();
    }
    int OnExit() override { return exitCode_; }

    wxFrame* frame_ = nullptr;
    ResourceTable resources_;
    // A member because a timer stops when it is destroyed; a local one would be gone before it
    // fired.
    wxTimer timer_;
    std::string screenshot_;
    int seconds_ = 0;
    int exitCode_ = 0;
};

} // namespace

wxIMPLEMENT_APP(DemoApp);
