// Dialogs from templates: the modal form in a wxDialog of its own, the
// modeless child form in a panel of a parent window. Both get the same
// items; Enter and Escape are OK and Cancel in both.
#include "varnik/ui/dialog.h"
#include "varnik/ui/commctrl.h"
#include "varnik/ui/gdi.h"

#include "varnik/os/text.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

wxString wx(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}

// The template's font, the one its dialog units are measured with: a modal
// dialog draws its items with it, as Windows does, so that a label the
// template sized for its text is not cut by a larger desktop font.
wxFont templateFont(const DialogTemplate& t) {
    LOGFONT lf;
    lf.lfHeight = -(t.pointSize * 96 + 36) / 72;
    lf.lfWeight = FW_NORMAL;
    setFaceName(lf, t.face);
    CFont f;
    f.CreateFontIndirect(&lf);
    return f.wxfont();
}

// An item that stands for a hosted control names its class id in the class field.
bool isHostedControl(const DialogItem& it) {
    return !it.kind.empty() && it.kind.front() == '{';
}

// The Windows scroll code of a wx scroll event of a window's own bar.
struct ScrollCode {
    wxEventType type;
    UINT code;
    bool thumb;
};

const ScrollCode* scrollCodeOf(wxEventType t) {
    static const ScrollCode codes[] = {
        {wxEVT_SCROLLWIN_LINEUP, SB_LINEUP, false},
        {wxEVT_SCROLLWIN_LINEDOWN, SB_LINEDOWN, false},
        {wxEVT_SCROLLWIN_PAGEUP, SB_PAGEUP, false},
        {wxEVT_SCROLLWIN_PAGEDOWN, SB_PAGEDOWN, false},
        {wxEVT_SCROLLWIN_THUMBTRACK, SB_THUMBTRACK, true},
        {wxEVT_SCROLLWIN_THUMBRELEASE, SB_THUMBPOSITION, true},
        {wxEVT_SCROLLWIN_TOP, SB_TOP, false},
        {wxEVT_SCROLLWIN_BOTTOM, SB_BOTTOM, false},
    };
    for (const ScrollCode& c : codes)
        if (c.type == t) return &c;
    return nullptr;
}

} // namespace

CDialog::CDialog(const DialogTemplate& t, wxWindow* parent, const ResourceTable* resources)
    : template_(t), parent_(parent), resources_(resources) {}

CDialog::~CDialog() {
    destroying_ = true;
    timers_.clear();
    if (dialog_) dialog_->Destroy();
    if (panel_) panel_->Destroy();
}

void CDialog::buildItems(wxWindow* into) {
    const bool modal = into == dialog_;
    for (const auto& it : template_.items) {
        if (isHostedControl(it)) continue;
        const CRect r = varnik::ui::dialogToPixels(template_, it.x, it.y, it.cx, it.cy);
        wxPoint pos(r.left, r.top);
        wxSize size(r.Width(), r.Height());
        wxWindow* w = nullptr;
        if (it.kind == "EDIT") {
            long s = wxTE_PROCESS_ENTER;
            if ((it.style & 0x3) == 1) s |= wxTE_CENTRE;
            auto* tc = new wxTextCtrl(into, it.id > 0 ? it.id : wxID_ANY, wx(it.text), pos, size, s);
            tc->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnOK(); });
            w = tc;
        } else if (it.kind == "ICON") {
            const IconTemplate* icon =
                resources_ ? resources_->icon(std::atoi(varnik::os::utf16ToUtf8(it.text).c_str())) : nullptr;
            const wxBitmap bmp = icon ? varnik::ui::makeIcon(*icon) : wxBitmap();
            // An icon keeps its own size at the item's top-left corner, as Windows draws it.
            if (bmp.IsOk()) w = new wxStaticBitmap(into, wxID_ANY, bmp, pos);
        } else if (it.kind == "STATIC") {
            w = new wxStaticText(into, wxID_ANY, wx(it.text), pos, size);
            // The template's line height is Windows' font's: this face's descenders need their room.
            if (w->GetBestSize().y > size.y) w->SetSize(size.x, w->GetBestSize().y);
        } else if (it.kind == "BUTTON" || it.kind == "DEFPUSHBUTTON") {
            auto* b = new wxButton(into, it.id > 0 ? it.id : wxID_ANY, wx(it.text), pos, size);
            int id = it.id;
            b->Bind(wxEVT_BUTTON, [this, id, modal](wxCommandEvent& e) {
                if (id == IDOK)
                    OnOK();
                else if (id == IDCANCEL)
                    OnCancel();
                else if (modal)
                    EndDialog(id);
                else
                    e.Skip(); // a page's own button: its handler is bound on the page
            });
            if (it.kind == "DEFPUSHBUTTON") b->SetDefault();
            w = b;
        }
        if (w && it.id > 0) items_[it.id] = w;
    }
    for (auto& [id, text] : texts_)
        SetDlgItemText(id, text);
    into->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            OnCancel();
        else if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
            OnOK();
        else
            e.Skip();
    });
    auto up = [this](wxMouseEvent& e) {
        OnButtonUpOutsideItems();
        e.Skip();
    };
    into->Bind(wxEVT_LEFT_UP, up);
    into->Bind(wxEVT_RIGHT_UP, up);
}

void CDialog::build() {
    const CRect box = varnik::ui::dialogToPixels(template_, 0, 0, template_.cx, template_.cy);
    long style = (template_.style & 0x00C00000) ? wxDEFAULT_DIALOG_STYLE : wxBORDER_SIMPLE;
    dialog_ = new wxDialog(parent_, wxID_ANY, wx(template_.caption), wxDefaultPosition, wxDefaultSize, style);
    dialog_->SetClientSize(box.Width(), box.Height());
    dialog_->SetEscapeId(wxID_NONE);
    dialog_->SetFont(templateFont(template_));
    buildItems(dialog_);
    if (hasPosition_) dialog_->Move(position_.x, position_.y);
}

int CDialog::DoModal() {
    if (std::getenv("VARNIK_NONINTERACTIVE") && !std::getenv("VARNIK_SHOW_DIALOGS")) return IDCANCEL;
    build();
    if (!OnInitDialog()) return IDCANCEL;
    int r = dialog_->ShowModal();
    dialog_->Destroy();
    dialog_ = nullptr;
    items_.clear();
    return r;
}

bool CDialog::Create(wxWindow* parent) {
    if (!parent || panel_ || dialog_) return false;
    parent_ = parent;
    const CRect box =
        varnik::ui::dialogToPixels(template_, template_.x, template_.y, template_.cx, template_.cy);
    panel_ = new wxPanel(parent, wxID_ANY, wxPoint(box.left, box.top), wxSize(box.Width(), box.Height()),
                         wxTAB_TRAVERSAL | wxBORDER_NONE | wxHSCROLL);
    // No bar until the page asks for one.
    panel_->SetScrollbar(wxHORIZONTAL, 0, 0, 0);
    buildItems(panel_);
    bindChildForm();
    OnInitDialog();
    return panel_ != nullptr;
}

void CDialog::bindChildForm() {
    panel_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        const wxSize c = panel_->GetClientSize();
        OnSize(0, c.x, c.y);
        e.Skip();
    });
    panel_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == panel_) windowGone();
        e.Skip();
    });
    auto scroll = [this](wxScrollWinEvent& e) {
        if (e.GetOrientation() != wxHORIZONTAL) return;
        const ScrollCode* c = scrollCodeOf(e.GetEventType());
        if (!c) return;
        // Windows leaves the bar where it was: the handler sets the position.
        const UINT pos = c->thumb ? static_cast<UINT>(scrollMin_ + e.GetPosition()) : 0;
        if (c->code != SB_THUMBTRACK) panel_->SetScrollPos(wxHORIZONTAL, scrollPos_ - scrollMin_);
        OnHScroll(c->code, pos);
        if (c->code == SB_THUMBPOSITION || !c->thumb) OnHScroll(SB_ENDSCROLL, 0);
    };
    for (const auto& t : {wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP,
                          wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE,
                          wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM})
        panel_->Bind(t, scroll);
}

// The panel goes (destroyed here or with its parent): the items and the
// timers go with it. Not while this object itself is being destroyed: the
// page that overrides the handler is gone by then.
void CDialog::windowGone() {
    if (!panel_) return;
    if (!destroying_) OnDestroyWindow();
    for (auto& [id, t] : timers_)
        t->Stop();
    timers_.clear();
    items_.clear();
    panel_ = nullptr;
}

void CDialog::DestroyWindow() {
    if (!panel_) return;
    wxPanel* p = panel_;
    windowGone();
    p->Destroy();
}

void CDialog::EndDialog(int result) {
    if (panel_) {
        // A modeless form has no result: it is hidden, as Windows does.
        panel_->Show(false);
        return;
    }
    if (!dialog_) return;
    // The fields must be read before the window goes: keep their texts.
    for (auto& [id, w] : items_)
        if (auto* tc = dynamic_cast<wxTextCtrl*>(w))
            texts_[id] = varnik::os::utf8ToUtf16(tc->GetValue().utf8_string());
    dialog_->EndModal(result);
}

wxWindow* CDialog::window() const {
    if (panel_) return panel_;
    return dialog_;
}

wxWindow* CDialog::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

CRect CDialog::ItemRect(int id) const {
    for (const DialogItem& it : template_.items)
        if (it.id == id) return varnik::ui::dialogToPixels(template_, it.x, it.y, it.cx, it.cy);
    return CRect();
}

void CDialog::ShowWindow(bool show) {
    if (wxWindow* w = window()) w->Show(show);
}

void CDialog::MoveWindow(const CRect& r) {
    if (wxWindow* w = window()) w->SetSize(r.left, r.top, r.Width(), r.Height());
}

void CDialog::GetClientRect(CRect* r) const {
    if (!r) return;
    *r = CRect();
    if (wxWindow* w = window()) {
        const wxSize c = w->GetClientSize();
        *r = CRect(0, 0, c.x, c.y);
    }
}

UINT CDialog::SetTimer(UINT id, UINT ms) {
    if (!panel_ && !dialog_) return 0;
    auto& t = timers_[id];
    if (!t) {
        t = std::make_unique<wxTimer>();
        t->Bind(wxEVT_TIMER, [this, id](wxTimerEvent&) { OnTimer(id); });
    }
    t->Start(static_cast<int>(std::max<UINT>(ms, 1)));
    return id;
}

bool CDialog::KillTimer(UINT id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    it->second->Stop();
    timers_.erase(it);
    return true;
}

void CDialog::SetHorizontalScrollBar(int min, int max, int page, int pos) {
    scrollMin_ = min;
    scrollMax_ = std::max(min, max);
    scrollPage_ = std::max(0, page);
    const int limit = std::max(scrollMin_, scrollMax_ - std::max(scrollPage_, 1) + 1);
    scrollPos_ = std::clamp(pos, scrollMin_, limit);
    if (!panel_) return;
    // The whole int range (0 .. 2147483647) has one position more than an int holds.
    const int range = static_cast<int>(std::min<int64_t>(int64_t(scrollMax_) - scrollMin_ + 1, INT_MAX));
    panel_->SetScrollbar(wxHORIZONTAL, scrollPos_ - scrollMin_, std::min(std::max(scrollPage_, 1), range),
                         range);
}

int CDialog::GetHorizontalScrollPos() const {
    return scrollPos_;
}

std::u16string CDialog::GetDlgItemText(int id) const {
    if (auto* tc = dynamic_cast<wxTextCtrl*>(item(id)))
        return varnik::os::utf8ToUtf16(tc->GetValue().utf8_string());
    if (auto* st = dynamic_cast<wxStaticText*>(item(id)))
        return varnik::os::utf8ToUtf16(st->GetLabel().utf8_string());
    auto it = texts_.find(id);
    return it == texts_.end() ? std::u16string() : it->second;
}

void CDialog::SetDlgItemText(int id, std::u16string_view text) {
    // The text may be the stored one itself (a rebuild re-applies them): the
    // controls take the copy, not the view of the buffer the copy replaced.
    const std::u16string& kept = texts_[id] = std::u16string(text);
    if (auto* tc = dynamic_cast<wxTextCtrl*>(item(id)))
        tc->ChangeValue(wx(kept));
    else if (auto* st = dynamic_cast<wxStaticText*>(item(id)))
        st->SetLabel(wx(kept));
}
