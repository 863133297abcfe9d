#include "NotifyingEdits.h"

#include "varnik/ui/postoffice.h"

#include <wx/textctrl.h>

namespace {

bool isEnterOrEscape(const wxKeyEvent& e) {
    const int k = e.GetKeyCode();
    return k == WXK_RETURN || k == WXK_NUMPAD_ENTER || k == WXK_ESCAPE;
}

// A message to the field's parent, unless either is on its way out.
void tell(wxWindow* parent, wxTextCtrl* text, UINT message) {
    if (!parent || parent->IsBeingDeleted() || (text && text->IsBeingDeleted())) return;
    varnik::ui::sendWindowMessage(parent, message, 0, 0);
}

// Enter and Escape: the message, then the key goes on to the field itself and
// stops here on its way up to the dialog. A single-line field takes Enter as
// its own (no default button is pressed), and its enter event stops here
// too, before a handler the dialog bound earlier.
void keepEnterAndEscape(wxTextCtrl* text, wxWindow* parent, UINT message) {
    if (!text->IsMultiLine()) text->SetWindowStyleFlag(text->GetWindowStyleFlag() | wxTE_PROCESS_ENTER);
    text->Bind(wxEVT_CHAR_HOOK, [text, parent, message](wxKeyEvent& e) {
        if (!isEnterOrEscape(e)) {
            e.Skip();
            return;
        }
        tell(parent, text, message);
        e.DoAllowNextEvent();
    });
    // wx takes an enter handler only on a field that processes Enter.
    if (text->HasFlag(wxTE_PROCESS_ENTER)) text->Bind(wxEVT_TEXT_ENTER, [](wxCommandEvent&) {});
}

} // namespace

bool CMyEdit::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    if (!CEdit::Create(parent, r, id, style)) return false;
    hook();
    return true;
}

void CMyEdit::Attach(wxTextCtrl* text) {
    CEdit::Attach(text);
    hook();
}

void CMyEdit::hook() {
    if (!text_) return;
    parent_ = text_->GetParent();
    keepEnterAndEscape(text_, parent_, WM_EDIT_ENTER);
}

bool CMyRichEditCtrl::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    if (!CRichEditCtrl::Create(parent, r, id, style)) return false;
    hook();
    return true;
}

void CMyRichEditCtrl::Attach(wxTextCtrl* text) {
    CRichEditCtrl::Attach(text);
    hook();
}

void CMyRichEditCtrl::hook() {
    if (!text_) return;
    parent_ = text_->GetParent();
    wxTextCtrl* text = text_;
    wxWindow* parent = parent_;
    text->Bind(wxEVT_KEY_UP, [text, parent](wxKeyEvent& e) {
        tell(parent, text, WM_RICHEDIT_KEYUP);
        e.Skip();
    });
    text->Bind(wxEVT_KILL_FOCUS, [text, parent](wxFocusEvent& e) {
        e.Skip();
        tell(parent, text, WM_RICHEDIT_KILLFOCUS);
    });
    text->Bind(wxEVT_RIGHT_DOWN, [text, parent](wxMouseEvent& e) {
        tell(parent, text, WM_RICHEDIT_RBUTTON_DOWN);
        e.Skip();
    });
    keepEnterAndEscape(text, parent, WM_RICHEDIT_ENTER);
}
