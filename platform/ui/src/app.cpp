/*
 * Runs the application object and its message boxes on top of wxApp. wx calls OnInit, OnRun and
 * OnExit, which pass control to InitInstance and ExitInstance and settle one exit code between
 * them. Commands arrive by id in OnAppCommand and go on to the document manager or the recent-file
 * list, both of which may be absent. Key presses pass through FilterEvent before any window sees
 * them. The current application sits in a single slot that AfxGetApp reads and the constructor and
 * destructor maintain.
 */
#include "varnik/ui/app.h"

#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/ui/wnd.h"

namespace {
// The static lives inside the function, so it is ready on first use even when an application
// object is constructed during static initialization.
CWinApp*& appSlot() {
    static CWinApp* app = nullptr;
    return app;
}
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::u16string>& logged() {
    static std::vector<std::u16string> v;
    return v;
}
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
} // namespace

CWinApp* AfxGetApp() {
    return appSlot();
}

namespace varnik::ui {
// Returns a copy made under the lock, so the caller can read it while other threads add entries.
std::vector<std::u16string> loggedMessageBoxes() {
    std::lock_guard lock(logMutex());
    return logged();
}
} // namespace varnik::ui

// The low four bits of type choose the buttons and the next four the icon: with the Windows
// values, MB_YESNO | MB_ICONQUESTION is 0x24, which splits into 0x4 and 0x20.
int AfxMessageBox(std::u16string_view text, UINT type) {
    const std::u16string caption = AfxGetApp() ? AfxGetApp()->AppName() : std::u16string();
    const UINT buttons = type & 0xF;
    // Only the presence of the variable counts, not its value. No window opens then: the text is
    // logged and printed, and yes/no questions are answered No.
    if (std::getenv("VARNIK_NONINTERACTIVE")) {
        {
            std::lock_guard lock(logMutex());
            logged().emplace_back(text);
        }
        const std::string line = varnik::os::utf16ToUtf8(caption) + ": " + varnik::os::utf16ToUtf8(text);
        std::fprintf(stderr, "%s\n", line.c_str());
        return buttons == MB_YESNOCANCEL || buttons == MB_YESNO ? IDNO : IDOK;
    }
    long style = buttons == MB_YESNOCANCEL ? (wxYES_NO | wxCANCEL) : buttons == MB_YESNO ? wxYES_NO : wxOK;
    switch (type & 0xF0) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONWARNING:
        style |= wxICON_WARNING;
        break;
    case MB_ICONINFORMATION:
        style |= wxICON_INFORMATION;
        break;
    default:
        break;
    }
    wxWindow* parent = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    switch (wxMessageBox(wxs(text), wxs(caption), style, parent)) {
    case wxYES:
        return IDYES;
    case wxNO:
        return IDNO;
    case wxCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

CWinApp::CWinApp(std::u16string_view appName) : m_pszAppName(appName) {
    appSlot() = this;
}

// A later application may have taken the slot, so it is cleared only while it still points here.
CWinApp::~CWinApp() {
    if (appSlot() == this) appSlot() = nullptr;
}

// A false result makes wx leave without OnRun or OnExit, so ExitInstance does not run after a
// failed start.
bool CWinApp::OnInit() {
    if (!InitInstance()) {
        if (exitCode_ == 0) exitCode_ = 0;
        return false;
    }
    return true;
}

int CWinApp::OnRun() {
    const int r = wxApp::OnRun();
    // A nonzero exitCode_ takes precedence over the result of the event loop.
    return exitCode_ ? exitCode_ : r;
}

int CWinApp::OnExit() {
    const int r = ExitInstance();
    // The first nonzero code stays; the result of ExitInstance fills in only when none was set.
    if (r && !exitCode_) exitCode_ = r;
    wxApp::OnExit();
    return exitCode_;
}

int CWinApp::ExitInstance() {
    // The reset after writing means that a second call does not write the list again.
    if (m_pRecentFileList) {
        m_pRecentFileList->WriteList();
        m_pRecentFileList.reset();
    }
    m_pDocManager.reset();
    return exitCode_;
}

std::u16string CWinApp::FrameworkString(UINT id) {
    switch (id) {
    case AFX_IDS_OPENFILE:
        return u"Open";
    case AFX_IDS_SAVEFILE:
        return u"Save As";
    case AFX_IDS_SAVEFILECOPY:
        return u"Save Copy As";
    case AFX_IDP_ASK_TO_SAVE:
        return u"Save changes to %1?";
    case AFX_IDP_FAILED_TO_OPEN_DOC:
        return u"Failed to open document.";
    default:
        return {};
    }
}

bool CWinApp::OnAppCommand(UINT id) {
    if (id == ID_FILE_NEW) {
        OnFileNew();
        return true;
    }
    if (id == ID_FILE_OPEN) {
        OnFileOpen();
        return true;
    }
    if (id == ID_APP_EXIT) {
        if (m_pMainWnd) m_pMainWnd->Close();
        return true;
    }
    // The offset from the first id is the index: ID_FILE_MRU_FILE1 + 2 opens entries[2]. An id
    // past the end of the list is still reported as handled.
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST && m_pRecentFileList) {
        const std::size_t i = id - ID_FILE_MRU_FILE1;
        const auto& entries = m_pRecentFileList->Entries();
        if (i < entries.size()) {
            // Copied because opening a document may reorder the list through AddToRecentFileList
            // and leave a reference stale. An entry that fails to open is dropped.
            const std::u16string path = entries[i];
            if (!OpenDocumentFile(path)) m_pRecentFileList->Remove(static_cast<int>(i));
        }
        return true;
    }
    return false;
}

void CWinApp::OnFileNew() {
    if (m_pDocManager && !m_pDocManager->Templates().empty())
        m_pDocManager->Templates().front()->OpenDocumentFile({});
}

void CWinApp::OnFileOpen() {
    if (m_pDocManager) m_pDocManager->OnFileOpen();
}

CDocument* CWinApp::OpenDocumentFile(const std::u16string& path) {
    return m_pDocManager ? m_pDocManager->OpenDocumentFile(path) : nullptr;
}

// The manager is created with the first template; until then the file commands do nothing and
// OpenDocumentFile returns null.
void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> t) {
    if (!m_pDocManager) m_pDocManager = std::make_unique<CDocManager>();
    m_pDocManager->AddDocTemplate(std::move(t));
}

void CWinApp::SetRegistryKey(std::u16string_view key) {
    m_pszRegistryKey = key;
}

std::string CWinApp::ProfileKey() const {
    return "Software/" + varnik::os::utf16ToUtf8(m_pszRegistryKey) + "/" +
           varnik::os::utf16ToUtf8(m_pszAppName);
}

// The key is built here from the registry key and application name, so SetRegistryKey has to come
// first.
void CWinApp::LoadStdProfileSettings(int maxMru) {
    m_pRecentFileList = std::make_unique<CRecentFileList>(ProfileKey(), maxMru);
    m_pRecentFileList->ReadList();
}

void CWinApp::AddToRecentFileList(std::u16string_view path) {
    if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

// Starts at 1 to leave out the program's own name.
std::vector<std::u16string> CWinApp::Arguments() const {
    std::vector<std::u16string> a;
    for (int i = 1; i < argc; ++i)
        a.push_back(varnik::os::utf8ToUtf16(argv[i].utf8_string()));
    return a;
}

// Event_Skip lets wx carry on as usual, Event_Processed ends the hook. Keys without a virtual-key
// code are left to wx.
int CWinApp::FilterKey(wxKeyEvent& e) {
    const UINT vk = varnik::ui::virtualKeyOf(e.GetKeyCode());
    if (!vk) return Event_Skip;
    int16_t shift = 0;
    if (e.ShiftDown()) shift |= SHIFT_MASK;
    // RawControlDown is the physical Ctrl key; on macOS ControlDown would report Command instead.
    if (e.RawControlDown()) shift |= CTRL_MASK;
    if (e.AltDown()) shift |= ALT_MASK;
    switch (PreTranslateKeyDown(vk, shift)) {
    case KeyRoute::Untranslated:
        // No handler of this hook (a dialog's Escape, an accelerator) sees
        // it; the key-down goes on to the focused window.
        e.DoAllowNextEvent();
        return Event_Processed;
    case KeyRoute::Consumed:
        return Event_Processed;
    default:
        return Event_Skip;
    }
}

// wx passes events through here before their handlers, so everything but the key hook goes
// straight to the base class.
int CWinApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_CHAR_HOOK) return FilterKey(static_cast<wxKeyEvent&>(event));
    return wxApp::FilterEvent(event);
}
