// Modal dialogs built from dialog templates. Items are placed by converting
// dialog units with the template's font; an EDIT item becomes a text field,
// an ICON item the picture of its icon resource (from the resources the
// dialog is given), buttons end the dialog with their id, Enter is OK and
// Escape is Cancel.
// With VARNIK_NONINTERACTIVE set, DoModal shows nothing and answers Cancel
// so that an unattended run never blocks.
// The modeless child form (Create) builds the same items in a panel inside
// a parent window, without caption or frame, as a page of a tab control is:
// it gets its size changes, timers and horizontal scroll bar through the
// virtual handlers below. Enter and Escape reach OnOK and OnCancel there
// too; EndDialog only hides a child form, so a page that must stay overrides
// them. An item whose class field holds a class id ("{...}") is a hosted
// control: no window is made for it, and the page creates its control at
// ItemRect(id).
#pragma once

#include "varnik/ui/afx.h"
#include "varnik/ui/resource.h"

#include <map>
#include <memory>
#include <string>

class wxDialog;
class wxPanel;
class wxTimer;
class wxWindow;

class CDialog {
public:
    CDialog(const DialogTemplate& t, wxWindow* parent, const ResourceTable* resources = nullptr);
    virtual ~CDialog();

    int DoModal();
    // The modeless child form in `parent`: false when there is no parent or
    // the window exists already. OnInitDialog runs after the items exist.
    bool Create(wxWindow* parent);
    // Destroys the child form's window (OnDestroyWindow first).
    void DestroyWindow();
    void EndDialog(int result);
    // Moves the dialog to a screen point, keeping its size (before or while shown).
    void SetScreenPosition(CPoint p) {
        position_ = p;
        hasPosition_ = true;
    }
    std::u16string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::u16string_view text);
    wxDialog* wxdialog() const { return dialog_; }
    // The child form's panel, or the modal dialog while it is up; null otherwise.
    wxWindow* window() const;
    wxWindow* item(int id) const;
    // An item's rectangle in pixels of the dialog's client area (empty for an
    // id the template does not hold).
    CRect ItemRect(int id) const;

    void ShowWindow(bool show);
    void MoveWindow(const CRect& r); // in the parent's client coordinates
    void GetClientRect(CRect* r) const;
    UINT SetTimer(UINT id, UINT ms); // the id, 0 without a window
    bool KillTimer(UINT id);
    // The panel's own horizontal scroll bar: positions min .. max - page + 1,
    // as Windows keeps them. Hidden while the page covers the whole range.
    void SetHorizontalScrollBar(int min, int max, int page, int pos);
    int GetHorizontalScrollPos() const;

    // Handlers of the child form, with the Windows arguments: the new client
    // size (type 0), a timer's id, a scroll action of the panel's scroll bar
    // (SB_ code; the thumb's position with SB_THUMBTRACK and
    // SB_THUMBPOSITION, else 0), and the window's end.
    virtual void OnSize(UINT type, int cx, int cy) {
        (void)type;
        (void)cx;
        (void)cy;
    }
    virtual void OnTimer(UINT id) { (void)id; }
    virtual void OnHScroll(UINT code, UINT pos) {
        (void)code;
        (void)pos;
    }
    virtual void OnDestroyWindow() {}

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // A mouse button released on the dialog outside every item.
    virtual void OnButtonUpOutsideItems() {}
    const DialogTemplate& template_;

private:
    void build();
    void buildItems(wxWindow* into);
    void bindChildForm();
    void windowGone();
    wxWindow* parent_;
    const ResourceTable* resources_;
    wxDialog* dialog_ = nullptr;
    wxPanel* panel_ = nullptr; // the child form
    std::map<UINT, std::unique_ptr<wxTimer>> timers_;
    int scrollMin_ = 0, scrollMax_ = 0, scrollPage_ = 0, scrollPos_ = 0;
    bool destroying_ = false;
    std::map<int, wxWindow*> items_;
    std::map<int, std::u16string> texts_; // set before the window exists
    CPoint position_;
    bool hasPosition_ = false;
};

namespace varnik::ui {
// The modal About box of dialog 1: caption "About " + type name, icon 1 at
// the left, a line with the type name and ", Version 1.0", a second line,
// and OK.
DialogTemplate aboutBoxTemplate(std::u16string_view typeName, std::u16string_view version,
                                std::u16string_view secondLine);
} // namespace varnik::ui
