/*
 * Runs the main window from creation to teardown and turns posted messages into user-interface
 * work. OnCreateFrame builds the menu, hosts the control and binds the handlers before it puts the
 * window's handle into the block. Post finds the frame through one static slot and queues an
 * event, which onMessage unpacks for the matching handler. The progress, error and status handlers
 * share a single progress dialog, and a one-shot timer notices when progress stalls.
 */
#include "MainFrame.h"

#include <wx/icon.h>
#include <wx/menu.h>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "Menus.h"
#include "ProgressDlg.h"
#include "SingleInstance.h"
#include "text/UiTextTable.h"
#include "varnik/help_launcher.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/app.h"
#include "varnik/ui/container.h"

namespace {
CMainFrame*& instanceSlot() {
    static CMainFrame* f = nullptr;
    return f;
}
// The bar must be made from the relabelled menu, since ID_EXIT_VIEWER enters it only through the
// relabelling. Commands the bar lacks, such as ID_REFINE in the main menu, are passed over.
void setHelpStrings(wxMenuBar* bar) {
    for (UINT id : {ID_IMPORT, ID_REFINE, ID_UNDO_REFINE, ID_EXIT_VIEWER})
        if (wxMenuItem* it = bar->FindItem(varnik::ui::nativeCommandId(id)))
            it->SetHelp(wxString::FromUTF8(varnik::os::utf16ToUtf8(StatusPrompt(id))));
}
} // namespace

CMainFrame::CMainFrame(SingleInstanceBlock* block) : block_(block) {
    // The texts are fixed in the language chosen at start-up.
    SetTranslationContext(std::u16string_view(u"Просмотр Результатов"));
    GetUiTexts();
    help_ = std::make_unique<CHelpLauncher>();
    instanceSlot() = this;
}

// The slot and the application's main window are cleared only while they still point here, so
// another frame keeps its place. The handle in the block returns to 0 so that a second start does
// not address a window that is gone.
CMainFrame::~CMainFrame() {
    if (instanceSlot() == this) instanceSlot() = nullptr;
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    if (block_) block_->frameHandle = 0;
    durnel_.reset();
}

CMainFrame* CMainFrame::Instance() {
    return instanceSlot();
}

bool CMainFrame::OnCreateFrame() {
    const UiTexts& texts = GetUiTexts();
    SetBaseTitle(texts[UiText::kResultsViewer]);
    if (const IconTemplate* icon = LorvaneResources().icon(120)) {
        const wxBitmap picture = varnik::ui::makeIcon(*icon);
        if (picture.IsOk()) {
            wxIcon i;
            i.CopyFromBitmap(picture);
            SetIcon(i);
        }
    }
    MenuTemplate menu = MainMenu120();
    AddImportItem(menu);
    // Besides the texts, this turns ID_APP_EXIT into ID_EXIT_VIEWER, which OnFrameCommand handles,
    // so it must come before the bar is made.
    RelabelMenu(menu, MainMenuRelabelling(), texts);
    wxMenuBar* bar = varnik::ui::makeMenuBar(menu);
    setHelpStrings(bar);
    SetMenuBar(bar);
    SetAcceleratorTable(varnik::ui::makeAcceleratorTable(Accelerators120()));
    // The standard-directories control, hidden: the viewer calls nothing on
    // it, but hosting it starts its service for the pages.
    std::unique_ptr<varnik::ui::ControlHost> host;
    if (varnik::ui::ControlHost::create("DURNEL.DurnelCtrl.1", this, varnik::com::Rect{0, 0, 0, 0}, nullptr,
                                        host) == 0 &&
        host) {
        if (wxWindow* w = host->window()) w->Hide();
        durnel_ = std::move(host);
    } else {
        varnik::os::debugOut("Lorvane: the standard-directories control cannot be created\n");
    }
    help_->InitHelp();
    status_.Create(this);
    const UINT indicators[] = {ID_SEPARATOR};
    status_.SetIndicators(indicators, 1);
    SetMinSize(wxSize(kMinFrameWidth, kMinFrameHeight));
    watchdog_.SetOwner(this, kWatchdogTimer);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnWatchdog(); }, kWatchdogTimer);
    // Bound before the handle is published, so that a hand-over arriving at once finds its
    // handler.
    Bind(varnik::ui::EVT_WINDOW_MESSAGE, &CMainFrame::onMessage, this);
    std::error_code ec;
    handle_ = varnik::ui::registerWindow(this, {}, ec);
    if (block_ && handle_) block_->frameHandle = handle_;
    return true;
}

// The caller gives up an import text whatever the result: without a frame it is deleted here,
// otherwise the handler frees it.
bool CMainFrame::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    CMainFrame* f = Instance();
    if (!f) {
        if (message == WM_IMPORT_ERROR || message == WM_IMPORT_STATUS)
            delete reinterpret_cast<std::u16string*>(wParam);
        return false;
    }
    wxQueueEvent(f,
                 new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, wParam, lParam));
    return true;
}

void CMainFrame::onMessage(varnik::ui::WindowMessageEvent& e) {
    switch (e.GetMessage()) {
    case WM_PROGRESS_POS:
        OnProgressPos(e.GetLParam());
        break;
    case WM_IMPORT_ERROR:
        OnImportError(reinterpret_cast<std::u16string*>(e.GetWParam()),
                      reinterpret_cast<const char16_t*>(e.GetLParam()));
        break;
    case WM_IMPORT_STATUS:
        OnImportStatus(reinterpret_cast<std::u16string*>(e.GetWParam()),
                       reinterpret_cast<const char16_t*>(e.GetLParam()));
        break;
    case WM_OPEN_PASSED_FILE:
        // From another process: only the message number counts.
        if (onPassedFile_) onPassedFile_();
        break;
    default:
        e.Skip();
    }
}

// Positions -1 to 99 mean work in progress; any other value, such as 100, ends it and closes the
// dialog. Each position restarts the 2000 ms timer, so only a gap of that length reaches
// OnWatchdog. The timer starts before DoModal because that call blocks here until the window
// closes.
void CMainFrame::OnProgressPos(LPARAM p) {
    CProgressDlg& dlg = CProgressDlg::Instance();
    if (p >= -1 && p <= 99) {
        watchdog_.Start(kWatchdogMs, wxTIMER_ONE_SHOT);
        if (dlg.IsOpen()) {
            dlg.OnPosition(static_cast<int>(p));
        } else {
            dlg.DoModal(this); // returns when the window closes
        }
    } else {
        watchdog_.Stop();
        if (dlg.IsOpen()) dlg.OnClose();
    }
}

void CMainFrame::OnWatchdog() {
    watchdog_.Stop();
    if (CProgressDlg::Instance().IsOpen()) CProgressDlg::Instance().OnMarquee(0);
}

// The owned text wins over the plain pointer, and the stock message serves when both are null. The
// owned text is freed on return.
void CMainFrame::OnImportError(std::u16string* owned, const char16_t* text) {
    std::unique_ptr<std::u16string> keep(owned);
    CProgressDlg& dlg = CProgressDlg::Instance();
    if (dlg.IsOpen()) dlg.OnClose();
    const std::u16string shown = owned  ? *owned
                                 : text ? std::u16string(text)
                                        : GetUiTexts()[UiText::kUnknownImportError];
    AfxMessageBox(shown, MB_OK | MB_ICONERROR);
    status_.SetPaneText(0, u"");
    // The message box lets posted messages through, so a late position may have opened the dialog
    // again.
    if (dlg.IsOpen()) dlg.OnClose();
}

void CMainFrame::OnImportStatus(std::u16string* owned, const char16_t* text) {
    std::unique_ptr<std::u16string> keep(owned);
    if (!owned && !text) return;
    const std::u16string t = owned ? *owned : std::u16string(text);
    status_.SetPaneText(0, t);
    CProgressDlg::Instance().OnStatus(t);
}

bool CMainFrame::OnFrameCommand(UINT id) {
    switch (id) {
    case ID_HELP_VIEWER:
        if (!help_->RunViewer() && !help_->Message().empty())
            AfxMessageBox(help_->Message(), MB_OK | MB_ICONWARNING);
        return true;
    case ID_IMPORT:
        // The command counts as handled even when no import function is set, so it does not go on
        // to the base class.
        if (LorvaneClasses().importCommand) LorvaneClasses().importCommand();
        return true;
    case ID_EXIT_VIEWER:
        // The standard exit: documents closed with their save prompts, then quit.
        Close();
        return true;
    default:
        return CMDIFrameWnd::OnFrameCommand(id);
    }
}
