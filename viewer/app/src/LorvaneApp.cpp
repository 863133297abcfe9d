/*
 * Starts and ends the viewer, and routes files and commands to its documents. A second start
 * passes its file to the first through a shared block and a window message, then ends. The first
 * sets up translation, classes and templates, creates the main frame, and then serves as an
 * automation server, unregisters itself, or opens a document. The frame uses the block owned by
 * instance_, so it is detached before instance_ is reset. A passed path travels through
 * pendingOpenPath_ into the New command, which opens it once.
 */
#include "LorvaneApp.h"

#include <clocale>
#include <filesystem>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "holmar/holmar.h"
#include "MainFrame.h"
#include "Menus.h"
#include "MultiDocManager.h"
#include "ProgressDlg.h"
#include "Registration.h"
#include "report/Report.h"
#include "ShellDocument.h"
#include "text/UiTextTable.h"
#include "varnik/com/module.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "venmor/KytTools.h"

namespace {

constexpr const char* kProgram = "Lorvane.exe";

// The tail must already be in lower case, since only the characters of s are folded.
bool endsWithLower(std::u16string_view s, std::u16string_view tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char16_t c = s[s.size() - tail.size() + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != tail[i]) return false;
    }
    return true;
}

std::u16string lowered(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return s;
}

void report(const char* function, const char* marker) {
    DebugReport("Объект не создан", kProgram, __FILE__, function, marker);
}

// With the error_code overload a missing or unreadable path gives false instead of an exception.
bool isRegularFile(std::u16string_view path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(varnik::os::utf16ToUtf8(path), ec);
}

} // namespace

// An argument is a switch if it starts with "/" or "-", is longer than one character and has no
// further "/": "/p" is a switch, "/home/a.anp" a file. Unknown switches are skipped, and the first
// file name wins.
LorvaneCommandLine ParseLorvaneCommandLine(const std::vector<std::u16string>& args) {
    LorvaneCommandLine c;
    for (const std::u16string& a : args) {
        if (!a.empty() && (a[0] == u'/' || a[0] == u'-') && a.size() > 1 &&
            a.find(u'/', 1) == std::u16string::npos) {
            const std::u16string s = lowered(a.substr(1));
            if (s == u"embedding")
                c.embedding = true;
            else if (s == u"automation")
                c.automation = true;
            else if (s == u"unregister" || s == u"unregserver")
                c.unregister = true;
            else if (s == u"p" || s == u"pt")
                c.print = true;
            continue;
        }
        if (c.fileName.empty()) c.fileName = a;
    }
    // A name of the .ana kind is replaced by its .anp partner, whatever its case: "X.ANA" becomes
    // "X.anp".
    if (endsWithLower(c.fileName, u".ana")) c.fileName.replace(c.fileName.size() - 4, 4, u".anp");
    return c;
}

CLorvaneApp::CLorvaneApp() : CWinApp(u"Просмотр Результатов") {
    // Narrow texts are UTF-8; numbers and times keep the "C" rules everywhere.
    std::setlocale(LC_ALL, "");
    // These two must follow the LC_ALL call, which would otherwise overwrite them with the user's
    // settings and could turn the decimal point into a comma.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
    ktInitCreateDumpWhenException();
    CProgressDlg::Instance();
}

CLorvaneApp::~CLorvaneApp() = default;

CMainFrame* CLorvaneApp::MainFrame() const {
    return dynamic_cast<CMainFrame*>(m_pMainWnd);
}

// Passes on the first argument that names an existing file and fits the block, then restores the
// first instance's window, even if there was no file to pass.
void HandOverToFirstInstance(SingleInstance& instance, const std::vector<std::u16string>& args) {
    SingleInstanceBlock* block = instance.block();
    uint32_t handle = block ? block->frameHandle : 0;
    // A frame that is gone counts as none.
    if (handle && !varnik::os::isWindow(handle)) handle = 0;
    for (const std::u16string& a : args) {
        if (kfFileExistsW(a.c_str()) != 1) continue;
        // The path is written before the message is posted, because the message carries no data
        // and OnOpenPassedFile reads the path from the block.
        if (block && WritePassedPath(*block, a) && handle) {
            varnik::os::postMessage(handle, WM_OPEN_PASSED_FILE, 0, 0);
            break;
        }
    }
    if (handle) varnik::os::showWindow(handle, varnik::os::ShowCommand::Restore);
}

bool CLorvaneApp::InitInstance() {
    if (!instance_) instance_ = SingleInstance::Open();
    if (instance_->role() == SingleInstance::Role::Second) {
        HandOverToFirstInstance(*instance_, Arguments());
        instance_.reset();
        return false;
    }
    // Translation is set up before the templates, the frame and the messages below, which may ask
    // for translated texts.
    InitTranslation();
    SetTranslationContext(std::u16string_view(u"Просмотр Результатов"));
    varnik::com::enableControlContainer();
    SetRegistryKey(u"KYT");
    LoadStdProfileSettings(4);
    RegisterShellClasses();
    // A control that is not registered is reported, but the start goes on without it.
    const std::vector<std::string> missing = EnsureHostedControlsRegistered();
    for (const std::string& m : missing)
        DebugReport("Элемент управления не зарегистрирован", kProgram, __FILE__, "CLorvaneApp::InitInstance",
                    m);

    // Needs the document, frame and view factories to be registered by now. No frame exists yet,
    // so on failure there is nothing to detach before instance_ goes.
    if (!AddViewerTemplates()) {
        instance_.reset();
        SetExitCode(1);
        return false;
    }

    auto* frame = new CMainFrame(instance_->block());
    if (!frame->CreateFrame(u"Просмотр Результатов", CSize(900, 640))) {
        frame->DetachBlock(); // the window goes after the block
        report("CLorvaneApp::InitInstance", "Point 1203_7_EXIT");
        instance_.reset();
        SetExitCode(1);
        return false;
    }
    m_pMainWnd = frame;
    // Set before any document is opened, so the frame can act on a path passed by a later start.
    frame->SetPassedFileHandler([this] { OnOpenPassedFile(); });

    const LorvaneCommandLine cmd = ParseLorvaneCommandLine(Arguments());
    // This return leaves out the registrations, the first document and the Show below.
    if (cmd.embedding || cmd.automation) {
        // A hidden automation server: a later ordinary start is first again.
        frame->DetachBlock();
        instance_->Release();
        return true;
    }
    // The cast holds because AddDocTemplate creates the manager as a CMultiDocManager if there is
    // none.
    auto* dm = static_cast<CMultiDocManager*>(m_pDocManager.get());
    if (cmd.unregister) {
        UnregisterAutomationClass();
        dm->UnregisterShellFileTypes();
        frame->DetachBlock(); // the window goes after the block
        frame->Destroy();
        m_pMainWnd = nullptr;
        instance_.reset();
        return false;
    }
    // Registration is repeated at each ordinary start.
    RegisterAutomationClass(LorvaneProgramPath());
    dm->RegisterShellFileTypes(true);

    // A file named on the command line that cannot be opened ends the program with exit code 1;
    // without a name the start makes an empty document.
    if (!cmd.fileName.empty()) {
        if (!OpenDocumentFile(cmd.fileName)) {
            frame->DetachBlock(); // the window goes after the block
            frame->Destroy();
            m_pMainWnd = nullptr;
            instance_.reset();
            SetExitCode(1);
            return false;
        }
    } else {
        OnFileNew();
    }
    frame->DragAcceptFiles(true);
    // Each dropped file is opened on its own, so one that fails does not stop the rest.
    frame->Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& e) {
        for (int i = 0; i < e.GetNumberOfFiles(); ++i)
            OpenDocumentFile(varnik::os::utf8ToUtf16(e.GetFiles()[i].utf8_string()));
    });
    frame->Show();
    return true;
}

// Makes one template per table row, in table order, which decides what New uses. The factories are
// shared by all rows, so an empty one already fails at the first row and reports that row's
// marker.
bool CLorvaneApp::AddViewerTemplates() {
    const LorvaneClassTable& classes = LorvaneClasses();
    for (const LorvaneTemplateRow& row : LorvaneTemplates()) {
        if (!classes.document || !classes.frame || !classes.view) {
            report("CLorvaneApp::InitInstance", row.failureMarker);
            return false;
        }
        AddDocTemplate(std::make_unique<CLorvaneDocTemplate>(
            row.resource, row.docString ? row.docString : u"", row.openExtensions, classes.document,
            classes.frame, classes.view));
    }
    return true;
}

// Creates the manager on first use, as the type that InitInstance later casts to.
void CLorvaneApp::AddDocTemplate(std::unique_ptr<CDocTemplate> t) {
    if (!m_pDocManager) m_pDocManager = std::make_unique<CMultiDocManager>();
    if (!m_pDocManager) {
        report("CLorvaneApp::AddDocTemplate", "Point 4008_EXIT");
        return;
    }
    m_pDocManager->AddDocTemplate(std::move(t));
}

// The base class goes first and gives the exit code. If the main frame is still there, it must let
// go of the block before instance_ is reset.
int CLorvaneApp::ExitInstance() {
    const int r = CWinApp::ExitInstance();
    if (CMainFrame* f = MainFrame()) f->DetachBlock();
    instance_.reset();
    return r;
}

// The block was filled by another process, so the path is used only if it can be read and names a
// regular file. It is then left in pendingOpenPath_ for OnFileNew.
void CLorvaneApp::OnOpenPassedFile() {
    SingleInstanceBlock* block = instance_ ? instance_->block() : nullptr;
    if (!block) return;
    const auto path = ReadPassedPath(*block);
    if (!path || !isRegularFile(*path)) return;
    pendingOpenPath_ = *path;
    OnFileNew();
}

// Makes an empty document, or opens the pending path if there is one. Both go through the first
// template, whatever the file's extension.
void CLorvaneApp::OnFileNew() {
    if (!m_pDocManager || m_pDocManager->Templates().empty()) return;
    CDocTemplate& first = *m_pDocManager->Templates().front();
    if (pendingOpenPath_.empty()) {
        first.OpenDocumentFile({});
        return;
    }
    // Opened once: a later New makes an empty document.
    const std::u16string path = std::move(pendingOpenPath_);
    // A moved-from string may hold anything, so it is cleared explicitly. This comes before the
    // check of the kind, so a refused path is not tried again by the next New.
    pendingOpenPath_.clear();
    if (!LorvaneOpensKind(path)) {
        AfxMessageBox(TranslateText(std::u16string(u"Формат файла не поддерживается")), MB_OK | MB_ICONERROR);
        return;
    }
    first.OpenDocumentFile(path);
}

bool CLorvaneApp::OnAppCommand(UINT id) {
    switch (id) {
    case ID_APP_ABOUT:
        ShowAboutBox(m_pMainWnd);
        return true;
    case ID_HELP:
        if (CMainFrame* f = MainFrame()) f->OnFrameCommand(ID_HELP_VIEWER);
        return true;
    case ID_EXIT_VIEWER:
        if (m_pMainWnd) m_pMainWnd->Close();
        return true;
    default:
        return CWinApp::OnAppCommand(id);
    }
}

// Delete, Ctrl+C and Ctrl+V also act on the table if the active view has one and its page is
// shown. The result is still Usual then, so the key goes on along its normal route; Escape alone
// is kept from translation.
KeyRoute CLorvaneApp::PreTranslateKeyDown(UINT vk, int16_t shift) {
    if (vk == VK_ESCAPE) return KeyRoute::Untranslated;
    const bool ctrl = (shift & CTRL_MASK) != 0;
    if (vk != VK_DELETE && !(ctrl && (vk == 'C' || vk == 'V'))) return KeyRoute::Usual;
    CMDIFrameWnd* frame = m_pMainWnd;
    CMDIChildWnd* child = frame ? frame->MDIGetActiveChild() : nullptr;
    // The view is asked for the interface at run time; a view without it gives null, and the key
    // is left to its usual handling.
    auto* keys = child ? dynamic_cast<ILorvaneTableKeys*>(child->GetActiveView()) : nullptr;
    if (!keys || !keys->IsTablePageShown()) return KeyRoute::Usual;
    if (vk == VK_DELETE)
        keys->OnDeleteKey();
    else if (vk == 'C')
        keys->OnCopyTable(0, 0);
    else
        keys->OnPasteTable(0, 0);
    return KeyRoute::Usual;
}

// Replaces the framework's own wording for the file dialogs and the save and open messages; other
// ids fall through to the base class. The %1 in the question has to survive translation, as it
// marks the place for the name.
std::u16string CLorvaneApp::FrameworkString(UINT id) {
    const UiTexts& texts = GetUiTexts();
    switch (id) {
    case AFX_IDS_OPENFILE:
        return texts[UiText::kOpen];
    case AFX_IDS_SAVEFILE:
    case AFX_IDS_SAVEFILECOPY:
        return texts[UiText::kSaveAs];
    case AFX_IDP_ASK_TO_SAVE:
        return TranslateText(std::u16string(u"Сохранить изменения в %1?"));
    case AFX_IDP_FAILED_TO_OPEN_DOC:
        return texts[UiText::kCannotOpenFile];
    default:
        return CWinApp::FrameworkString(id);
    }
}
