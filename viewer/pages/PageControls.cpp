/*
 * Puts a hosted control in the rectangle of a page's template item, or a text label with the
 * reason when creation fails, and gives the tab pages layout helpers that pass over a window or
 * item that does not exist.
 */
#include "PageControls.h"

#include "HostedControls.h"

#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/wnd.h"

#include <wx/stattext.h>
#include <wx/window.h>

bool CreatePageControl(CDialog& page, CHostedControlWrapper& control, int item, std::u16string& message) {
    wxWindow* parent = page.window();
    if (!parent) return false;
    const CRect where = page.ItemRect(item);
    // Both tests must hold: a control that returns S_OK but does not report itself created also
    // ends up as a label.
    if (control.Create(parent, where, static_cast<UINT>(item)) == varnik::com::S_OK && control.IsCreated())
        return true;
    std::u16string reason = control.LastError();
    // An empty reason becomes "?", so the label and the caller's message still show that something
    // failed.
    if (reason.empty()) reason = u"?";
    if (!message.empty()) message += u"\n";
    message += reason;
    const std::string text = varnik::os::utf16ToUtf8(reason);
    varnik::os::debugOut("page control " + std::to_string(item) + ": " + text);
    auto* label = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(text), wxPoint(where.left, where.top),
                                   wxSize(std::max(1, where.Width()), std::max(1, where.Height())));
    // An item 20 pixels wide gets a label 20 wide but wrapped at 50.
    label->Wrap(std::max(50, where.Width()));
    return false;
}

bool PageTakesSize(const CDialog& page, UINT type) {
    wxWindow* w = page.window();
    return w && w->IsShown() && type != kSizeMinimized;
}

void PlaceWindow(wxWindow* w, const CRect& r) {
    if (w) w->SetSize(r.left, r.top, r.Width(), r.Height());
}

void PlaceItem(const CDialog& page, int item, const CRect& r) {
    PlaceWindow(page.item(item), r);
}

void SetItemLabel(const CDialog& page, int item, std::u16string_view text) {
    if (wxWindow* w = page.item(item)) w->SetLabel(wxString::FromUTF8(varnik::os::utf16ToUtf8(text)));
}

wxWindow* PageViewWindow(CWnd* view) {
    return view ? view->GetSafeHwnd() : nullptr;
}
