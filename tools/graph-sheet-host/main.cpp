// A stand-in for the graph control around its property sheet: a window that
// takes the sheet's messages, a default settings block with three graphs and
// two additional windows, the sheet shown at the mouse. Each message is
// printed as "message N wParam"; after 1025 the values the control would read
// follow, one "name value" line each. --apply N presses "Применить" of tab N;
// --screenshots DIR saves each tab as DIR/page-N.png; without either the
// sheet stays for --seconds (default 10) or until it is closed. The sheet
// opens at the mouse, as after a right click.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "propsheet/PropSheet.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"

using namespace propsheet;

namespace {

// The "Применить" button of each page's template.
int applyButtonOf(int resource) {
    struct Row {
        int resource, button;
    };
    // Pairs of a page's resource number and its button's number; a page added to the sheet needs a
    // row here before --apply can press its button.
    static constexpr Row kRows[] = {{509, 507}, {212, 279}, {213, 281}, {216, 283}, {218, 289}, {222, 332}};
    for (const Row& r : kRows)
        if (r.resource == resource) return r.button;
    return 0;
}

// Plays the control's part around the sheet. opener_ fires once and calls open; from then on
// timer_ drives step, which does one action at a time and sets the timer again until finish. What
// the sheet sends arrives at control_ and is handled in onMessage, independently of these steps.
class HostApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        // Options are read in pairs of name and value, so a last name without a value is not
        // looked at. atoi turns a value that is not a number into 0.
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string a = argv[i].ToStdString();
            const std::string v = argv[i + 1].ToStdString();
            if (a == "--scale")
                scale_ = std::atoi(v.c_str());
            else if (a == "--start")
                start_ = std::atoi(v.c_str());
            else if (a == "--window")
                window_ = std::atoi(v.c_str());
            else if (a == "--apply")
                apply_ = std::atoi(v.c_str());
            else if (a == "--screenshots")
                shots_ = v;
            else if (a == "--seconds")
                seconds_ = std::atoi(v.c_str());
            else {
                std::fprintf(stderr, "graph-sheet-host: unknown option %s\n", a.c_str());
                return false;
            }
        }
        control_ = new wxFrame(nullptr, wxID_ANY, "graph", wxPoint(0, 0), wxSize(200, 120));
        control_->Bind(varnik::ui::EVT_WINDOW_MESSAGE, &HostApp::onMessage, this);
        control_->Show();
        block_ = std::make_unique<Struct_belvar>();
        block_->number = 3;
        block_->size = 1000;
        block_->show_scale_prop_page = scale_;
        for (int i = 0; i < 3; ++i) {
            // The middle graph is not valid and the third uses the second axis, so the sheet is
            // shown with a gap in the list and both axes in use. The colours are palette entries
            // 0, 20 and 40.
            block_->valid[i] = i != 1;
            block_->graph_axis[i] = i == 2 ? 1 : 0;
            block_->graph_color[i] = kBelvarPalette[i * 20];
        }
        setFieldText(block_->axis[0].Text, kBelvarTextUnits, u"Y");
        setFieldText(block_->axis[1].Text, kBelvarTextUnits, u"Y2");
        // Window 1 stays as the block made it, so the two visible windows are not neighbours.
        for (int w : {0, 2}) {
            block_->windows[w].Visible = 1;
            block_->windows[w].FonColor = 0xD2D2D2;
            setFieldText(block_->windows[w].Text, kBelvarWindowTextUnits, u"<Name>\n<ValueY>");
        }
        sheet_ = std::make_unique<CPropSheet>(control_);
        // The sheet opens once the graph's window is up, as after a click on it.
        opener_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { open(); });
        opener_.StartOnce(400);
        return true;
    }
    int OnExit() override { return exitCode_; }

private:
    // Fills the pages before the sheet is created, then sets the timer for the first step.
    void open() {
        fillPages(*sheet_, *block_, true, 10, window_);
        // Screenshots go through the tabs from the first, so --start has no effect with them.
        sheet_->startPage = shots_.empty() ? start_ : 0;
        const wxPoint mouse = wxGetMousePosition();
        sheet_->Create(CPoint(mouse.x, mouse.y));
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { step(); });
        // With nothing to press or save, the first step is already the end, so the delay is the
        // whole showing time: --seconds 3 gives 3000 ms. Otherwise 600 ms let the sheet appear
        // first.
        timer_.StartOnce(shots_.empty() && apply_ < 0 ? seconds_ * 1000 : 600);
        std::printf("pages %d active %d\n", sheet_->pageCount(), sheet_->activePage());
        const wxPoint at = sheet_->window()->GetPosition();
        std::printf("mouse %d %d at %d %d\n", mouse.x, mouse.y, at.x, at.y);
        std::fflush(stdout);
    }
    // Each call does the next piece of work and returns to the main loop, so the sheet can paint
    // in between. Screenshots come first, then the button, then finish.
    void step() {
        if (!shots_.empty() && sheet_->window() && shot_ <= sheet_->pageCount()) {
            // shot_ is the next tab to select, so the picture is of the one before it, selected
            // 500 ms ago. With six pages, the call at shot_ = 0 only selects tab 0, and the call
            // at 6 only saves tab 5.
            if (shot_ > 0) save(shot_ - 1);
            if (shot_ < sheet_->pageCount()) {
                sheet_->notebook()->SetSelection(shot_++);
                timer_.StartOnce(500);
                return;
            }
            // Moves shot_ past the page count, so later calls skip this block; this call goes on
            // to the button.
            ++shot_;
        }
        if (apply_ >= 0 && sheet_->window() && apply_ < sheet_->pageCount()) {
            CPropertyPage* p = sheet_->page(apply_);
            // A page that has no such item is passed over without a press.
            if (wxWindow* b = p->item(applyButtonOf(p->resource()))) {
                // Sent to the button itself as a click would be, so the page's own handlers run,
                // with the button as the source.
                wxCommandEvent e(wxEVT_BUTTON, b->GetId());
                e.SetEventObject(b);
                b->ProcessWindowEvent(e);
            }
            // Cleared so that the button is pressed once; the next step, 300 ms later, finishes
            // after the sheet's messages have had time to arrive.
            apply_ = -1;
            timer_.StartOnce(300);
            return;
        }
        finish();
    }
    // ImageMagick's import takes the sheet's rectangle from the X server (a
    // copy through a screen device context may show an older picture).
    void save(int page) {
        const wxRect r = sheet_->window()->GetScreenRect();
        const std::string file = shots_ + "/page-" + std::to_string(page) + ".png";
        // Width, height and offset in screen coordinates, because the picture is cut from the root
        // window: 400 by 300 at 50, 60 becomes "400x300+50+60".
        const std::string crop = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                                 std::to_string(r.x) + "+" + std::to_string(r.y);
        const char* args[] = {"import", "-window", "root", "-crop", crop.c_str(), file.c_str(), nullptr};
        // Waits for import to end, so that the next tab is not selected while the picture is
        // taken. The result is also non-zero when import cannot be started, and the remaining tabs
        // are still tried.
        if (wxExecute(args, wxEXEC_SYNC) != 0) {
            std::fprintf(stderr, "graph-sheet-host: cannot write %s with import\n", file.c_str());
            exitCode_ = 1;
        }
    }
    // Prints each message, then answers some of them. For kMsgEnd, wParam 0 hides the sheet and
    // asks it to destroy itself, while wParam 1 only hides it.
    void onMessage(varnik::ui::WindowMessageEvent& e) {
        std::printf("message %u %lu\n", e.GetMessage(), static_cast<unsigned long>(e.GetWParam()));
        if (e.GetMessage() == kMsgApply) printValues();
        if (e.GetMessage() == kMsgEnd && e.GetWParam() == 0 && sheet_->window()) {
            sheet_->window()->Hide();
            // Queued and not sent directly, so the sheet gets it after this handler has returned.
            wxQueueEvent(sheet_->window(), new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE,
                                                                              kWmDestroy, 0, 0));
        }
        if (e.GetMessage() == kMsgEnd && e.GetWParam() == 1 && sheet_->window()) sheet_->window()->Hide();
        // finish frees the sheet, so it is put off until the handling of the sheet's message is
        // over.
        if (e.GetMessage() == kMsgDestroyed) CallAfter([this] { finish(); });
        std::fflush(stdout);
    }
    // Reads the values straight from the sheet's page members, so it must run while sheet_ exists.
    void printValues() {
        const CPropSheet& s = *sheet_;
        std::printf("legendMode %d\nshowCursor %d\n", s.m_Page1.legendMode, s.m_Page1.showCursor);
        // Each row names its graph by index, and that index selects the entry in the block's
        // arrays.
        for (const auto& r : s.m_Page1.rows)
            std::printf("graph %d valid %d width %d\n", r.graph, s.m_Page1.block->valid[r.graph],
                        s.m_Page1.block->line_width[r.graph]);
        std::printf("type_abs %d\nedges %g %g %g %g\n", s.m_Page2.grid.code, s.m_Page2.lowerY,
                    s.m_Page2.upperY, s.m_Page2.leftX, s.m_Page2.rightX);
        std::printf("scale %d %d source %d\n", s.m_Page4.scale.yType, s.m_Page4.scale.xType,
                    s.m_Page4.scale.xSource);
        std::printf("colours %06X %06X %06X %06X %06X\nfonts %d %d\n", s.m_Page3.gridColor,
                    s.m_Page3.digitsColor, s.m_Page3.cursorColor, s.m_Page3.legendColor, s.m_Page3.fonColor,
                    s.m_Page3.fontSizeLegend, s.m_Page3.fontSize);
        std::printf("header %d %s\n", s.m_Page5.headerShown ? 1 : 0,
                    varnik::os::utf16ToUtf8(s.m_Page5.headerText).c_str());
        std::printf("window %d\n", s.m_Page6.windows.currentIndex);
        // The control closes the sheet after taking the values.
        if (sheet_->window())
            wxQueueEvent(sheet_->window(),
                         new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, kWmClose, 0, 0));
    }
    // Reached from step and from kMsgDestroyed, so it must bear a second call. The timer stops
    // first because step uses sheet_, and the sheet goes before the window it was made for.
    // Destroying that last window ends the main loop.
    void finish() {
        timer_.Stop();
        sheet_.reset();
        if (control_) control_->Destroy();
        control_ = nullptr;
    }

    wxFrame* control_ = nullptr;
    // Declared before sheet_, so it is destroyed after the sheet whose pages were filled from it.
    std::unique_ptr<Struct_belvar> block_;
    std::unique_ptr<CPropSheet> sheet_;
    wxTimer timer_, opener_;
    // -1 in apply_ means that no button is to be pressed; step also sets it back to that after the
    // press.
    int scale_ = 1, start_ = 0, window_ = -1, apply_ = -1, seconds_ = 10, shot_ = 0, exitCode_ = 0;
    std::string shots_;
};

} // namespace

wxIMPLEMENT_APP(HostApp);
