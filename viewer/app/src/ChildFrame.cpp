/*
 * Builds the menu bar of a document's child frame, keeps the frame's placement, and supplies the
 * about box with its template, icon and version line. The menu is put together once when the frame
 * is created; after that only its recent-file entries are refreshed, each time a menu opens. The
 * about box takes its layout from a template built on first use, and its version line is replaced
 * as the dialog starts.
 */
#include "ChildFrame.h"

#include <wx/menu.h>

#include <string>

#include "LorvaneIcon.h"
#include "Menus.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/app.h"
#include "varnik/ui/dialog.h"

void CChildFrame::OnCreateFrame() {
    // A new child opens restored over the main frame's client area.
    if (CMDIFrameWnd* main = CDocTemplate::MainFrame()) {
        const wxSize s = main->GetClientSize();
        placement_.normal = CRect(0, 0, s.x, s.y);
    }
    const UiTexts& texts = GetUiTexts();
    // The import item goes in before the relabelling, and the bar is built last, from the finished
    // template.
    menu_ = DocumentMenu121();
    AddImportItem(menu_);
    RelabelMenu(menu_, DocumentMenuRelabelling(), texts);
    wxMenuBar* bar = varnik::ui::makeMenuBar(menu_);
    for (UINT id : {ID_IMPORT, ID_REFINE, ID_UNDO_REFINE, ID_EXIT_VIEWER})
        if (wxMenuItem* it = bar->FindItem(varnik::ui::nativeCommandId(id)))
            it->SetHelp(wxString::FromUTF8(varnik::os::utf16ToUtf8(StatusPrompt(id))));
    SetMenuBar(bar);
    // Looks up the application, the menu bar and the texts at each opening instead of keeping them
    // from creation. Skip lets other handlers of the event run too.
    auto updateRecent = [this](wxMenuEvent& e) {
        if (CWinApp* app = AfxGetApp(); app && app->RecentFileList() && GetMenuBar())
            app->RecentFileList()->UpdateMenu(GetMenuBar(), GetUiTexts()[UiText::kRecentFiles],
                                              GetUiTexts()[UiText::kOpenThisDocument]);
        e.Skip();
    };
    Bind(wxEVT_MENU_OPEN, updateRecent);
    if (CWinApp* app = AfxGetApp(); app && app->RecentFileList())
        app->RecentFileList()->UpdateMenu(bar, texts[UiText::kRecentFiles], texts[UiText::kOpenThisDocument]);
}

// The rectangle is stored in every case, but the window itself moves only when neither the stored
// state nor the MDI keeps it maximised.
void CChildFrame::SetNormalRect(const CRect& r) {
    placement_.normal = r;
    if (!placement_.maximized && !IsAlwaysMaximized()) SetSize(r.left, r.top, r.Width(), r.Height());
}

void CChildFrame::MaximizeFrame() {
    placement_.maximized = true;
    Maximize(true);
}

void CChildFrame::RestoreFrame() {
    placement_.maximized = false;
    Restore();
}

// Built once, on the first call, so the captions stay in the translation in force at that moment.
const DialogTemplate& AboutTemplate100() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 100;
        d.caption = TranslateText(std::u16string(u"О Программе"));
        d.cx = 235;
        d.cy = 55;
        d.style = 0x00C00000;
        d.face = u"MS Shell Dlg";
        d.items = {{-1, "ICON", u"120", 10, 10, 21, 20, 0},
                   {2000, "STATIC", TranslateText(std::u16string(u"Просмотр Результатов версии 2.0")), 40, 10,
                    188, 8, 0},
                   {2001, "STATIC",
                    TranslateText(std::u16string(
                        u"Предназначена для просмотра записанных сигналов в различных форматах.")),
                    40, 22, 188, 16, 0},
                   {IDOK, "DEFPUSHBUTTON", u"OK", 178, 38, 50, 14, 0}};
        // The version text gets the id that CAboutDlg::OnInitDialog writes to; the two must stay
        // equal.
        d.items[1].id = 1023;
        return d;
    }();
    return t;
}

const ResourceTable& LorvaneResources() {
    static const ResourceTable r = [] {
        ResourceTable t;
        t.icons.push_back(IconTemplate{120, kLorvaneIcon120});
        return t;
    }();
    return r;
}

std::u16string AboutVersionLine(const int* v) {
    if (!v) return AboutTemplate100().items[1].text;
    const UiTexts& texts = GetUiTexts();
    std::string digits;
    for (int i = 0; i < 4; ++i)
        digits += (i ? "." : "") + std::to_string(v[i] & 0xFFFF);
    return texts[UiText::kResultsViewer] + u" " + texts[UiText::kVersion] + u" " +
           varnik::os::utf8ToUtf16(digits);
}

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(wxWindow* parent) : CDialog(AboutTemplate100(), parent, &LorvaneResources()) {}

protected:
    bool OnInitDialog() override {
#ifdef LORVANE_VERSION_MAJOR
        // The build supplies three numbers; the fourth is always 0.
        const int version[4] = {LORVANE_VERSION_MAJOR, LORVANE_VERSION_MINOR, LORVANE_VERSION_PATCH, 0};
        SetDlgItemText(1023, AboutVersionLine(version));
#else
        SetDlgItemText(1023, AboutVersionLine(nullptr));
#endif
        return true;
    }
};

int ShowAboutBox(wxWindow* parent) {
    CAboutDlg dlg(parent);
    return dlg.DoModal();
}
