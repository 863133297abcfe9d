#include "LorvaneDoc.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/RefineRequests.h"
#include "MainFrame.h"
#include "ProgressDlg.h"
#include "text/UiTextTable.h"
#include "varnik/com/variant.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/container.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/postoffice.h"

namespace {

// The save dialog's path-must-exist option.
constexpr DWORD kPathMustExist = 0x800;

std::atomic<int> gLive{0};
std::atomic<uint64_t> gSpectrogramTurns{0};
std::atomic<CLorvaneDoc::ViewResolver> gResolver{nullptr};

// The file, or one of the same name but for case in its folder (the signal
// pair's reader finds it that way).
bool existsWithoutCase(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return true;
    const std::string name = p.filename().string();
    const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (varnik::os::equalsNoCase(e.path().filename().string(), name) && e.is_regular_file(ec))
            return true;
    return false;
}

void showLater(std::u16string text) {
    if (!wxTheApp) return;
    wxTheApp->CallAfter([t = std::move(text)] { AfxMessageBox(t, MB_OK | MB_ICONERROR); });
}

// What the load worker reports through: posts for this load's run of the
// progress window, notices for the user-interface thread to show.
class WorkerFeedback : public DocFeedback {
public:
    explicit WorkerFeedback(uint64_t run) : run_(run) {}
    void ProgressPosition(int position) override { CProgressDlg::Instance().PostPosition(run_, position); }
    void ProgressClose() override { CProgressDlg::Instance().PostClose(run_); }
    void Notice(const std::u16string& text, const std::u16string& /*caption*/) override { showLater(text); }

private:
    uint64_t run_;
};

} // namespace

std::u16string ProposedSaveName(std::u16string_view title) {
    const std::size_t cut = title.find_first_of(u" #%;/\\");
    return std::u16string(title.substr(0, cut));
}

CLorvaneDoc::CLorvaneDoc() : life_(std::make_shared<CLorvaneDoc*>(this)) {
    ++gLive;
}

CLorvaneDoc::~CLorvaneDoc() {
    // A data module that still holds the import's callback must neither
    // reach this document nor go on with the operation.
    if (m_data.progressCallback) {
        m_data.progressCallback->Detach();
        m_data.progressCallback.reset();
    }
    life_.reset();
    --gLive;
}

uint64_t CLorvaneDoc::SpectrogramTurns() {
    return gSpectrogramTurns.load();
}

int CLorvaneDoc::LiveCount() {
    return gLive.load();
}

void CLorvaneDoc::SetViewResolver(ViewResolver resolver) {
    gResolver = resolver;
}

void CLorvaneDoc::ViewGone(CLorvaneView* gone, CLorvaneView* next) {
    if (!gone || boundView_ != gone) return;
    boundView_ = next;
    m_data.view = next;
}

bool CLorvaneDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return false;
    m_data.dataReady = 1;
    return true;
}

bool CLorvaneDoc::OnOpenDocument(const std::u16string& path) {
    if (!existsWithoutCase(varnik::os::utf16ToUtf8(path))) {
        AfxMessageBox(GetUiTexts()[UiText::kCannotOpenFile] + u" " + path, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!CDocument::OnOpenDocument(path)) return false;
    Serialize(LorvaneArchive(path, LorvaneArchive::Mode::Load));
    SetModifiedFlag(false);
    return true;
}

bool CLorvaneDoc::OnSaveDocument(const std::u16string& path) {
    const LorvaneArchive ar(path, LorvaneArchive::Mode::Store);
    m_file = &ar;
    Serialize(ar);
    m_file = nullptr;
    const bool ok = lastSave_.saved || (lastSave_.spectrogram && m_spectrogramControl);
    if (ok) SetModifiedFlag(false);
    return ok;
}

void CLorvaneDoc::Serialize(const LorvaneArchive& ar) {
    if (ar.IsLoading())
        load(ar.GetFilePath());
    else
        store(ar.GetFilePath());
}

void CLorvaneDoc::bindFirstView() {
    // The view the framework made for this document, never another one.
    ViewResolver resolve = gResolver.load();
    boundView_ = resolve && !Views().empty() ? resolve(Views().front()) : nullptr;
    m_data.view = boundView_;
}

CLorvaneView* CLorvaneDoc::ResolveView(CView* view) {
    ViewResolver resolve = gResolver.load();
    return resolve && view ? resolve(view) : nullptr;
}

void CLorvaneDoc::load(const std::u16string& path) {
    bindFirstView();
    m_loadPath = varnik::os::utf16ToUtf8(path);

    CProgressDlg& dlg = CProgressDlg::Instance();
    // One window at a time: a load while it is open (an import's) runs
    // without one, its posts tagged with no run.
    const bool windowed = !dlg.IsOpen();
    WorkerFeedback feedback(windowed ? dlg.BeginRun() : 0);
    SetFeedback(&feedback);
    lastLoad_ = LoadOutcome{};
    std::thread worker;
    try {
        worker = std::thread(LoadThreadProc, this);
    } catch (const std::system_error&) {
        LoadThreadProc(this); // no thread to be had: read here, the close is queued all the same
    }
    OnWorkerStarted();
    if (windowed) {
        // The document's window shows before the modal loop: wx's notebook
        // MDI makes a new child current only once it is shown, and the loop's
        // idle time would otherwise hand the current child's menus to the
        // frame a second time.
        if (!Views().empty())
            if (CMDIChildWnd* f = Views().front()->GetParentFrame(); f && !f->IsShown()) f->Show();
        dlg.DoModal(CDocTemplate::MainFrame());
    }
    if (worker.joinable()) worker.join();
    SetFeedback(nullptr);
    if (varnik::os::debugEnabled()) {
        const std::size_t rows = m_data.columns.empty() ? m_data.dates.size() : m_data.columns.front().size();
        varnik::os::debugOut("Lorvane: loaded " + m_loadPath + ": " + std::to_string(m_data.columns.size()) +
                             " columns, " + std::to_string(rows) + " rows");
    }
}

LoadOutcome CLorvaneDoc::RunLoad() {
    return RunDocumentLoad(*this);
}

unsigned CLorvaneDoc::LoadThreadProc(CLorvaneDoc* doc) {
    LoadOutcome outcome;
    try {
        outcome = doc->RunLoad();
    } catch (const std::exception& e) {
        outcome.failed = true;
        try {
            outcome.error = e.what();
        } catch (...) {
        }
        doc->Feedback().ProgressClose();
    } catch (...) {
        outcome.failed = true;
        doc->Feedback().ProgressClose();
    }
    if (outcome.failed) {
        // The main frame closes the window (if still open) and shows the text.
        std::u16string* text = nullptr;
        try {
            if (!outcome.error.empty()) text = new std::u16string(varnik::os::utf8ToUtf16(outcome.error));
        } catch (...) {
        }
        CMainFrame::Post(WM_IMPORT_ERROR, reinterpret_cast<WPARAM>(text), 0);
    }
    doc->lastLoad_ = std::move(outcome);
    return 0;
}

DocSaveSettings* CLorvaneDoc::saveSettings() const {
    CMDIFrameWnd* main = CDocTemplate::MainFrame();
    if (CMDIChildWnd* child = main ? main->MDIGetActiveChild() : nullptr)
        if (child->GetActiveDocument() == this)
            if (auto* s = dynamic_cast<DocSaveSettings*>(child->GetActiveView())) return s;
    for (CView* v : Views())
        if (auto* s = dynamic_cast<DocSaveSettings*>(v)) return s;
    return nullptr;
}

void CLorvaneDoc::store(const std::u16string& path) {
    const std::string target = varnik::os::utf16ToUtf8(path);
    lastSave_ = SaveOutcome{};
    if (m_data.spectrogram != 0) {
        // The control writes spectrograms; without a bound control nothing is.
        lastSave_.spectrogram = true;
        if (!m_spectrogramControl) return;
        m_savePath = target;
        try {
            std::thread(SaveSpectrogramThread, this).detach();
        } catch (const std::system_error&) {
            SaveSpectrogramThread(this);
        }
        return;
    }
    SaveRequest request;
    request.path = target;
    request.previousPath = varnik::os::utf16ToUtf8(GetPathName());
    request.settings = saveSettings();
    wxBusyCursor wait;
    lastSave_ = SaveDocumentData(*this, request);
    if (!lastSave_.saved)
        AfxMessageBox(lastSave_.message.empty() ? SaveFailureText(target, lastSave_.error)
                                                : lastSave_.message,
                      MB_OK | MB_ICONERROR);
    else if (lastSave_.cut)
        AfxMessageBox(SaveCutText(), MB_OK | MB_ICONWARNING);
}

unsigned CLorvaneDoc::SaveSpectrogramThread(CLorvaneDoc* doc) {
    // Only the save path is read here, before anything can change it.
    const std::string path = doc->m_savePath;
    std::weak_ptr<CLorvaneDoc*> life = doc->life_;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            std::fclose(f);
            break;
        }
    }
    if (!wxTheApp) return 0;
    // The control lives on the user-interface thread with its GL context.
    wxTheApp->CallAfter([life, path] {
        ++gSpectrogramTurns;
        const std::shared_ptr<CLorvaneDoc*> alive = life.lock();
        if (!alive) return;
        CLorvaneDoc* d = *alive;
        if (d->m_spectrogramControl) {
            varnik::com::Variant args[] = {varnik::com::Variant(varnik::os::utf8ToUtf16(path))};
            varnik::com::Variant result;
            d->m_spectrogramControl->invoke(kSpectrogramSaveDispId, varnik::com::DISPATCH_METHOD, args,
                                            &result);
        }
        d->m_savePath.clear();
    });
    return 0;
}

void CLorvaneDoc::PostDataChanged() {
    if (!wxTheApp) return;
    std::weak_ptr<CLorvaneDoc*> life = life_;
    wxTheApp->CallAfter([life] {
        const std::shared_ptr<CLorvaneDoc*> alive = life.lock();
        if (!alive) return;
        for (CView* v : (*alive)->Views())
            if (wxWindow* w = v->GetSafeHwnd())
                wxQueueEvent(w, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE,
                                                                   WM_DOC_DATA_CHANGED, 0, 0));
    });
}

bool CLorvaneDoc::DoSave(std::u16string path, bool replace) {
    const bool ask = path.empty();
    std::u16string name = path;
    if (name.empty()) {
        name = GetPathName();
        if (name.empty() && replace) name = ProposedSaveName(GetTitle());
    }
    if (ask) {
        CDocManager* dm = AfxGetApp() ? AfxGetApp()->GetDocManager() : nullptr;
        if (!dm || !dm->DoPromptFileName(name, replace ? AFX_IDS_SAVEFILE : AFX_IDS_SAVEFILECOPY,
                                         OFN_HIDEREADONLY | kPathMustExist, false, nullptr))
            return false;
    }
    // A failed save has kept the old file whole (the writer replaces it only
    // once the new one is complete): there is nothing to delete.
    if (!OnSaveDocument(name)) return false;
    if (replace) SetPathName(name);
    return true;
}
