// Edit fields that tell their parent window about keys and focus, as the
// table page's editor and formula line need: CMyEdit sends 1033 on Enter or
// Escape, CMyRichEditCtrl sends 1041 when a key is released, 1032 when it
// loses the focus, 1043 on a right-button press and 1042 on Enter or Escape.
// Enter and Escape are then processed by the field itself and never reach
// the dialog around it. The parent is the window given at creation (or the
// attached field's parent).
#pragma once

#include "HostedControls.h"

#include "varnik/ui/commctrl.h"

class wxTextCtrl;
class wxWindow;

class CMyEdit : public CEdit {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = 0);
    // Takes over a field a dialog built; its messages go to the field's parent.
    void Attach(wxTextCtrl* text);
    wxWindow* GetParent() const { return parent_; }

private:
    void hook();
    wxWindow* parent_ = nullptr;
};

class CMyRichEditCtrl : public CRichEditCtrl {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = ES_MULTILINE);
    void Attach(wxTextCtrl* text);
    wxWindow* GetParent() const { return parent_; }

private:
    void hook();
    wxWindow* parent_ = nullptr;
};
