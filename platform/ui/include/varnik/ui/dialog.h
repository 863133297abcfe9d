// Modal dialogs built from dialog templates. Items are placed by converting
// dialog units with the template's font; an EDIT item becomes a text field,
// an ICON item the picture of its icon resource (from the resources the
// dialog is given), buttons end the dialog with their id, Enter is OK and
// Escape is Cancel.
// With VARNIK_NONINTERACTIVE set, DoModal shows nothing and answers Cancel
// so that an unattended run never blocks.
#pragma once

#include "varnik/ui/afx.h"
#include "varnik/ui/resource.h"

#include <map>
#include <string>

class wxDialog;
class wxWindow;

class CDialog {
public:
    CDialog(const DialogTemplate& t, wxWindow* parent, const ResourceTable* resources = nullptr)
        : template_(t), parent_(parent), resources_(resources) {}
    virtual ~CDialog();

    int DoModal();
    void EndDialog(int result);
    // Moves the dialog to a screen point, keeping its size (before or while shown).
    void SetScreenPosition(CPoint p) {
        position_ = p;
        hasPosition_ = true;
    }
    std::u16string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::u16string_view text);
    wxDialog* wxdialog() const { return dialog_; }
    wxWindow* item(int id) const;

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // A mouse button released on the dialog outside every item.
    virtual void OnButtonUpOutsideItems() {}
    const DialogTemplate& template_;

private:
    void build();
    wxWindow* parent_;
    const ResourceTable* resources_;
    wxDialog* dialog_ = nullptr;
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
