/*
 * Runs the one modal progress window and lets other threads drive it. DoModal takes the token left
 * by BeginRun, builds the controls, blocks in the modal loop and forgets the controls when it
 * returns. The Post functions queue work for the user-interface thread, where the On handlers act
 * only if the token still names the current run and its window exists. The pending token and the
 * set of early closes are shared between threads and guarded by the lock. The status text outlives
 * a run, so a later window shows it again.
 */
#include "ProgressDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <algorithm>

#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
} // namespace

const DialogTemplate& ProgressTemplate133() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 133;
        d.cx = 270;
        d.cy = 34;
        d.style = 0x00C00000; // caption
        d.face = u"MS Shell Dlg";
        d.pointSize = 8;
        // The three items overlap in height: the bar spans 7 to 27, the text 16 to 25 and the
        // button 12 to 26. This works because build hides the last two and applyStatus moves them
        // below the bar before showing them.
        d.items = {{IDC_PROGRESS, "PROGRESS", u"", 7, 7, 256, 20, 0},
                   {IDC_STATUS, "STATIC", u"Operation", 7, 16, 216, 9, 0},
                   {IDCANCEL, "BUTTON", u"Отмена", 225, 12, 38, 14, 0}};
        return d;
    }();
    return t;
}

CProgressDlg& CProgressDlg::Instance() {
    static CProgressDlg dlg;
    return dlg;
}

uint64_t CProgressDlg::BeginRun() {
    // The first token is 1, which leaves 0 free to mean that nothing is pending. A second call
    // before DoModal replaces the first token.
    const uint64_t r = ++nextRun_;
    std::lock_guard guard(lock_);
    pending_ = r;
    return r;
}

void CProgressDlg::build(wxWindow* parent) {
    const DialogTemplate& t = ProgressTemplate133();
    dialog_ = new wxDialog(parent, wxID_ANY, wxs(TranslateText(std::u16string(u"Просмотр Результатов"))),
                           wxDefaultPosition, wxDefaultSize, wxCAPTION);
    const CRect box = varnik::ui::dialogToPixels(t, 0, 0, t.cx, t.cy);
    dialog_->SetClientSize(box.Width(), box.Height());
    dialog_->SetEscapeId(wxID_NONE);
    for (const DialogItem& it : t.items) {
        const CRect r = varnik::ui::dialogToPixels(t, it.x, it.y, it.cx, it.cy);
        const wxPoint pos(r.left, r.top);
        const wxSize size(r.Width(), r.Height());
        if (it.id == IDC_PROGRESS) {
            bar_.Attach(new wxGauge(dialog_, IDC_PROGRESS, 100, pos, size));
        } else if (it.id == IDC_STATUS) {
            // Without the fixed size a new label would resize the control and undo the place
            // computed in applyStatus.
            statusLine_ = new wxStaticText(dialog_, IDC_STATUS, wxs(it.text), pos, size, wxST_NO_AUTORESIZE);
            statusLine_->Hide();
        } else {
            // The button gets no standard id, so wxDialog does not end the modal loop on a press.
            // OnCancel only records the request, and the window stays until a close arrives.
            cancel_ = new wxButton(dialog_, wxID_ANY, wxs(TranslateText(it.text)), pos, size);
            cancel_->Hide();
            cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
        }
    }
    // The window closes only by its messages, never by the user.
    dialog_->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) { e.Veto(); });
}

int CProgressDlg::DoModal(wxWindow* parent) {
    if (dialog_) return IDCANCEL; // one run at a time
    {
        std::lock_guard guard(lock_);
        run_ = pending_ ? pending_ : ++nextRun_;
        pending_ = 0;
    }
    build(parent);
    // Opening: range, Cancel as new, the status line when asked, the marquee.
    bar_.SetRange(0, 100);
    cancelPressed_ = false;
    // The controls are new and hidden at this point, so a text kept from an earlier run has to be
    // laid out again.
    if (showStatusOnOpen || !status_.empty()) applyStatus();
    if (marquee) setMarqueeMode(true);
    cancelRequested = false;
    const uint64_t run = run_;
    // This runs once the modal loop handles events, when EndModal can work. Tokens below this run
    // are dropped and later ones kept: for run 5, a set of 3, 4 and 7 becomes just 7.
    dialog_->CallAfter([this, run] {
        std::lock_guard guard(lock_);
        // A close that came before the window showed ends this run now.
        if (closedEarly_.erase(run)) dialog_->CallAfter([this] { OnClose(); });
        closedEarly_.erase(closedEarly_.begin(), closedEarly_.lower_bound(run));
    });
    const int r = dialog_->ShowModal();
    // The gauge dies with the dialog, so the bar lets go of it first. The null pointers then make
    // IsOpen false and turn late posts away.
    bar_.Attach(nullptr);
    dialog_->Destroy();
    dialog_ = nullptr;
    statusLine_ = nullptr;
    cancel_ = nullptr;
    return r == wxID_OK ? IDOK : r;
}

void CProgressDlg::setMarqueeMode(bool on) {
    if (on) {
        bar_.ModifyStyle(0, PBS_MARQUEE);
        bar_.SetMarquee(true, 100);
    } else {
        bar_.SetMarquee(false, 0);
        bar_.ModifyStyle(PBS_MARQUEE, 0);
    }
}

void CProgressDlg::OnPosition(int p) {
    // In marquee mode a negative position leaves the animation on and 0 or more ends it. Outside
    // it, only -1 starts it.
    if (marquee) {
        if (p >= 0) {
            marquee = false;
            setMarqueeMode(false);
        }
    } else if (p == -1) {
        marquee = true;
        setMarqueeMode(true);
    }
    bar_.SetPos(p);
}

void CProgressDlg::OnMarquee(LPARAM m) {
    // Every value but -1 switches the marquee on, 0 included.
    marquee = m != -1;
    setMarqueeMode(marquee);
}

void CProgressDlg::OnClose() {
    // The flags are cleared even with no window open, so they do not carry over to the next run.
    marquee = false;
    showStatusOnOpen = false;
    if (dialog_ && dialog_->IsModal()) dialog_->EndModal(wxID_OK);
}

bool CProgressDlg::StatusShown() const {
    return statusLine_ && statusLine_->IsShown();
}

void CProgressDlg::applyStatus() {
    if (!dialog_ || !statusLine_ || !cancel_) return;
    if (!statusLine_->IsShown()) {
        const wxRect bar = bar_.wxgauge()->GetRect();
        wxRect st = statusLine_->GetRect();
        wxRect cb = cancel_->GetRect();
        // GetBottom is inclusive, hence the + 1. With a text at y 30, height 18, and a button at y
        // 22, height 28, h is 28, b is 48 and the common centre is 76. The text moves to 67, the
        // button to 62, and the window grows by 42.
        if (cb.GetTop() < bar.GetBottom() + 1) {
            const int h = std::max(st.height, cb.height);
            const int b = std::min(st.GetBottom() + 1, cb.GetBottom() + 1);
            const int centre = b + h;
            statusLine_->Move(st.x, centre - st.height / 2);
            cancel_->Move(cb.x, centre - cb.height / 2);
            const wxSize c = dialog_->GetClientSize();
            dialog_->SetClientSize(c.x, c.y + (3 * h) / 2);
        }
        statusLine_->Show();
        cancel_->Show();
    }
    statusLine_->SetLabel(wxs(status_));
}

void CProgressDlg::OnStatus(std::u16string text) {
    status_ = std::move(text);
    applyStatus();
}

void CProgressDlg::OnCancel() {
    if (cancelPressed_) return;
    cancelPressed_ = true;
    ++cancelCount_;
    if (cancel_) cancel_->Disable(); // shown pressed until the window opens again
    cancelRequested = true;
    OnStatus(GetUiTexts()[UiText::kCancelOperation]);
    marquee = true;
    setMarqueeMode(true);
}

CRect CProgressDlg::ItemRect(int id) const {
    wxWindow* w = nullptr;
    if (!dialog_) return {};
    if (id == IDC_PROGRESS) w = bar_.wxgauge();
    if (id == IDC_STATUS) w = statusLine_;
    if (id == IDCANCEL) w = cancel_;
    if (!w) return {};
    const wxRect r = w->GetRect();
    return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

CSize CProgressDlg::ClientSize() const {
    if (!dialog_) return {};
    const wxSize s = dialog_->GetClientSize();
    return CSize(s.x, s.y);
}

template <class F> void CProgressDlg::post(uint64_t run, F f) {
    // The token is compared when the call runs, not when it is posted, so a post for run 5 handled
    // during run 6 does nothing.
    wxTheApp->CallAfter([this, run, f = std::move(f)]() mutable {
        if (run == run_ && dialog_) f();
    });
}

void CProgressDlg::PostPosition(uint64_t run, int p) {
    post(run, [this, p] { OnPosition(p); });
}

void CProgressDlg::PostMarquee(uint64_t run, LPARAM m) {
    post(run, [this, m] { OnMarquee(m); });
}

void CProgressDlg::PostStatus(uint64_t run, std::u16string text) {
    post(run, [this, t = std::move(text)]() mutable { OnStatus(std::move(t)); });
}

void CProgressDlg::PostClose(uint64_t run) {
    {
        // The token is stored before the handler is queued. If the window is not open when the
        // handler runs, the token stays for DoModal to find; a plain post would lose the close.
        std::lock_guard guard(lock_);
        closedEarly_.insert(run);
    }
    wxTheApp->CallAfter([this, run] {
        if (run == run_ && dialog_) {
            {
                std::lock_guard guard(lock_);
                closedEarly_.erase(run);
            }
            OnClose();
        }
    });
}
