// The document's network import: the sink that turns the import callback's
// reports into posts to the main frame, the view and this document's
// thread, and the document's entries that start, refine and end a request.
#include <wx/app.h>
#include <wx/timer.h>

#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/RefineRequests.h"
#include "LorvaneDoc.h"
#include "MainFrame.h"
#include "ProgressDlg.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/ui/app.h"
#include "varnik/ui/postoffice.h"

namespace {

// Runs f on the user-interface thread with the document, when it is still there.
template <class F> void onDocumentThread(const std::weak_ptr<CLorvaneDoc*>& life, F f) {
    if (!wxTheApp) return;
    wxTheApp->CallAfter([life, f = std::move(f)] {
        if (const std::shared_ptr<CLorvaneDoc*> alive = life.lock()) f(**alive);
    });
}

class DocImportSink final : public ImportSink {
public:
    explicit DocImportSink(std::weak_ptr<CLorvaneDoc*> life) : life_(std::move(life)) {}

    void PostProgress(CLorvaneDocCore* document, int32_t percent) override {
        CMainFrame::Post(WM_PROGRESS_POS, reinterpret_cast<WPARAM>(document), percent);
    }
    void PostImportError(std::unique_ptr<std::wstring> text) override { postText(WM_IMPORT_ERROR, text); }
    void PostImportStatus(std::unique_ptr<std::wstring> text) override { postText(WM_IMPORT_STATUS, text); }

    void PostDataChanged(CLorvaneView* view) override {
        onDocumentThread(life_, [view](CLorvaneDoc& doc) {
            for (CView* v : doc.Views())
                if (CLorvaneDoc::ResolveView(v) == view && view)
                    if (wxWindow* w = v->GetSafeHwnd()) {
                        wxQueueEvent(w, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE,
                                                                           WM_DOC_DATA_CHANGED, 0, 0));
                        return;
                    }
            // No view takes the notice: the next block may post another.
            if (doc.m_data.progressCallback) doc.m_data.progressCallback->DataChangedReceived();
        });
    }

    void PostCloseDocument(CLorvaneDocCore* /*document*/) override {
        onDocumentThread(life_, [](CLorvaneDoc& doc) { doc.CloseAfterImport(); });
    }

    void PostDelivery(std::unique_ptr<ImportDelivery> delivery) override {
        if (!wxTheApp) return;
        std::shared_ptr<ImportDelivery> held(std::move(delivery));
        wxTheApp->CallAfter([held] { held->Run(); });
    }

    bool CancelRequested() override { return CProgressDlg::Instance().cancelRequested.load(); }

    CLorvaneView* FirstView(CLorvaneDocCore& document) override {
        auto* doc = dynamic_cast<CLorvaneDoc*>(&document);
        return doc ? doc->ImportView() : nullptr;
    }

private:
    // The frame frees the text it is handed.
    static void postText(UINT message, const std::unique_ptr<std::wstring>& text) {
        auto* owned = new std::u16string(text ? varnik::os::wideToUtf16(*text) : std::u16string());
        CMainFrame::Post(message, reinterpret_cast<WPARAM>(owned), 0);
    }
    std::weak_ptr<CLorvaneDoc*> life_;
};

// While the import's progress window runs: a Cancel pressed there ends the
// operation even when the server sends nothing more (the module looks at
// the request only when an answer arrives), and closes the window.
class CancelWatch : public wxTimer {
public:
    explicit CancelWatch(CLorvaneDoc& doc) : doc_(doc) {}
    void Notify() override {
        CProgressDlg& dlg = CProgressDlg::Instance();
        if (!dlg.IsOpen() || !dlg.cancelRequested) return;
        Stop();
        doc_.CancelOperation();
        dlg.OnClose();
    }

private:
    CLorvaneDoc& doc_;
};
constexpr int kCancelWatchMs = 250;

} // namespace

bool CLorvaneDoc::ImportFromSource(std::shared_ptr<DataModuleInterface> module, uint32_t sourceIndex,
                                   uint32_t /*channelIndex*/, const SignalDescription& request,
                                   const SignalDescription& source) {
    if (!module) return false;
    RecordImportSource(*this, std::move(module), sourceIndex, request, source);
    return LoadFromSource(true);
}

bool CLorvaneDoc::LoadFromSource(bool first) {
    if (!importSink_) importSink_ = std::make_shared<DocImportSink>(life_);
    if (!m_data.progressCallback && m_data.dataModule)
        m_data.progressCallback = std::make_shared<DocProgressCallback>(
            m_data.dataModule, m_data.sourceIndex, m_data.channelIndex, this, importSink_);
    SetTitle(varnik::os::utf8ToUtf16(ImportTitle(m_data.currentRequest)));
    bindFirstView();

    CProgressDlg& dlg = CProgressDlg::Instance();
    // A Cancel pressed in an earlier run is not this request's.
    if (!dlg.IsOpen()) dlg.cancelRequested = false;
    if (StartImportRequest(*this, importSink_)) {
        if (dlg.IsOpen()) return true; // the running window shows this request too
        dlg.marquee = true;
        dlg.showStatusOnOpen = true;
        // The window's run may close this document (a cancel before
        // anything arrived): that waits until the run has ended.
        const std::weak_ptr<CLorvaneDoc*> life = life_;
        inImportRun_ = true;
        {
            CancelWatch watch(*this);
            watch.Start(kCancelWatchMs);
            dlg.DoModal(CDocTemplate::MainFrame());
        }
        if (life.expired()) return true;
        inImportRun_ = false;
        if (closeAfterRun_) {
            closeAfterRun_ = false;
            OnCloseDocument();
        }
        return true;
    }
    CancelOperation();
    AfxMessageBox(GetUiTexts()[UiText::kCannotStartImport], MB_OK | MB_ICONERROR);
    if (first) {
        DetachImportCallback(*this, true);
        SetModifiedFlag(false);
        OnCloseDocument();
    }
    return false;
}

void CLorvaneDoc::CloseAfterImport() {
    if (inImportRun_) {
        closeAfterRun_ = true;
        CProgressDlg& dlg = CProgressDlg::Instance();
        if (dlg.IsOpen()) dlg.OnClose();
        return;
    }
    SetModifiedFlag(false);
    OnCloseDocument();
}

void CLorvaneDoc::CancelOperation() {
    CancelImportOperation(*this);
}

bool CLorvaneDoc::CanRefine() const {
    return ::CanRefine(*this);
}

bool CLorvaneDoc::IsRefined() const {
    return ::IsRefined(*this);
}

bool CLorvaneDoc::RefineFromServer(double a, double b, int32_t c) {
    if (!m_data.dataModule) return false;
    ::RefineFromServer(m_data, a, b, c);
    // An import recorded without the document's entry has no windows to show.
    if (!importSink_) return StartImportRequest(*this, nullptr);
    return LoadFromSource(false);
}

bool CLorvaneDoc::CancelRefinement(int32_t c) {
    if (!m_data.dataModule) return false;
    ::CancelRefinement(m_data, c);
    if (!importSink_) return StartImportRequest(*this, nullptr);
    return LoadFromSource(false);
}
