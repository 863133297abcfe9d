// The results viewer's document: the core document (data set, text lines,
// load path, sample buffer, readers and writers) under the framework's
// document, so the templates make it for every file kind the viewer opens.
//
// Opening reads the file on a worker thread while the user-interface thread
// runs the one progress window modally. The worker never touches a window:
// positions, the close and the readers' notices are posted, each tagged with
// the progress window's run of this load, and the user-interface thread
// shows them. However fast or badly the reader ends, the close of its run
// arrives and the window ends that run, even when the close comes before
// the window has appeared. A reader left by an error closes the window and
// the main frame shows the error; the document keeps what was read.
//
// Saving writes the target through the core's writers (every file goes
// through a replacement file, so a failed save keeps the old file whole);
// spectrogram documents are handed to the spectrogram control the view
// bound to the document, on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "document/DocumentSave.h"
#include "document/LoadDispatch.h"
#include "document/LorvaneDocCore.h"
#include "import/DataModuleInterface.h"
#include "import/ImportSink.h"
#include "varnik/ui/docview.h"

namespace varnik::ui {
class ControlHost;
}

// Posted to the document's views (a window message event with this
// number) when data of a running import has arrived: the view pushes the
// document into its controls again.
inline constexpr UINT WM_DOC_DATA_CHANGED = 1055;
// The spectrogram control's SaveGLDataToFile(path) dispatch id.
inline constexpr int32_t kSpectrogramSaveDispId = 31;

// What Serialize is given: the direction and the full path of the file.
// The framework opens no file of its own here: the readers and the writers
// open the path themselves.
class LorvaneArchive {
public:
    enum class Mode { Load, Store };
    LorvaneArchive(std::u16string path, Mode mode) : path_(std::move(path)), mode_(mode) {}
    bool IsLoading() const { return mode_ == Mode::Load; }
    bool IsStoring() const { return mode_ == Mode::Store; }
    const std::u16string& GetFilePath() const { return path_; }

private:
    std::u16string path_;
    Mode mode_;
};

class CLorvaneDoc : public CDocument, public CLorvaneDocCore {
public:
    CLorvaneDoc();
    ~CLorvaneDoc() override;

    // Set by the view when it binds to the document; used by the spectrogram save.
    varnik::ui::ControlHost* m_spectrogramControl = nullptr;
    // Target of a spectrogram save (UTF-8); emptied once the control has saved.
    std::string m_savePath;
    // The archive of the running save, null between saves.
    const LorvaneArchive* m_file = nullptr;

    // Load: binds the data set to this document's first view, stores the
    // path, starts the load worker and runs the progress window until the
    // worker's close. Store: SaveDocumentData (the message shown on failure).
    virtual void Serialize(const LorvaneArchive& ar);
    bool OnOpenDocument(const std::u16string& path) override;
    bool OnSaveDocument(const std::u16string& path) override;
    bool OnNewDocument() override;
    // Save and Save As: the proposed name is the path, else the path name,
    // else (replacing) the title cut before its first " ", "#", "%", ";",
    // "/" or "\". A failed save leaves the old file as it was.
    bool DoSave(std::u16string path, bool replace = true) override;

    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // The load worker (any thread but the user-interface thread): reads the
    // load path through the document's feedback, whose close always comes,
    // and reports a reader's error to the main frame. Returns 0.
    static unsigned LoadThreadProc(CLorvaneDoc* doc);
    // Waits (up to 4 × 500 ms) for the save path to open, then hands the
    // control's save to the user-interface thread. Returns 0.
    static unsigned SaveSpectrogramThread(CLorvaneDoc* doc);

    // How many spectrogram saves have had their turn on the user-interface
    // thread, the document alive or not (what tests wait for).
    static uint64_t SpectrogramTurns();

    // Posts WM_DOC_DATA_CHANGED to the document's views (any thread); a
    // document gone by the time the event is handled is left alone.
    void PostDataChanged();

    // What the last load and save did (user-interface thread).
    const LoadOutcome& LastLoad() const { return lastLoad_; }
    const SaveOutcome& LastSave() const { return lastSave_; }

    // Refinement of an imported signal (commands 32832 and 32835): the new
    // request for the shown fractions a..b of the X range with the cursor at
    // point c, or the first request again; either is sent to the data module
    // at once. False when nothing was sent (no import, or the module refused).
    bool RefineFromServer(double a, double b, int32_t c);
    bool CancelRefinement(int32_t c);

    // A network import (the main frame's import command, with what the
    // import dialog chose): the source and the request are recorded and the
    // request started. True when it was started.
    bool ImportFromSource(std::shared_ptr<DataModuleInterface> module, uint32_t sourceIndex,
                          uint32_t channelIndex, const SignalDescription& request,
                          const SignalDescription& source);
    // Starts the current request: titles the document, installs its
    // callback in the module, sends the request and runs the progress window
    // until the operation ends. A request that cannot be started shows its
    // message; a new import (first) then closes the document.
    bool LoadFromSource(bool first);
    // Ends the running import operation.
    void CancelOperation();
    bool CanRefine() const;
    bool IsRefined() const;

    // Documents alive in the process (what keeps an automation server up).
    static int LiveCount();

    // The view the data set is bound to: the result view's registration
    // makes its class known here (the minimal view is none).
    using ViewResolver = CLorvaneView* (*)(CView*);
    static void SetViewResolver(ViewResolver resolver);
    // A result view of this document is going: when the data set was bound
    // to it, it is bound to `next` (another of the document's views, or
    // null), so nothing reaches a view gone.
    void ViewGone(CLorvaneView* gone, CLorvaneView* next);
    // The result view behind a framework view (null for another kind).
    static CLorvaneView* ResolveView(CView* view);
    // The view the data set is bound to, binding the first view when none is.
    CLorvaneView* ImportView() {
        if (!boundView_) bindFirstView();
        return boundView_;
    }
    // Closes the document now, or once its progress window's run has
    // ended when that run is under way (user-interface thread).
    void CloseAfterImport();

protected:
    CLorvaneView* FirstView() const override { return boundView_; }
    // What the worker runs: the extension table's reader.
    virtual LoadOutcome RunLoad();
    // Between the worker's start and the progress window's (user-interface thread).
    virtual void OnWorkerStarted() {}

private:
    void bindFirstView();
    void load(const std::u16string& path);
    void store(const std::u16string& path);
    // The display settings of the save: this document's active view, else
    // one of its views, that fills them; null for the defaults.
    DocSaveSettings* saveSettings() const;

    CLorvaneView* boundView_ = nullptr;
    LoadOutcome lastLoad_;
    SaveOutcome lastSave_;
    // Where the import's reports go: posts to the main frame, the view and
    // this document's thread (made by the first LoadFromSource).
    std::shared_ptr<ImportSink> importSink_;
    bool inImportRun_ = false;   // LoadFromSource runs the progress window
    bool closeAfterRun_ = false; // a close asked for during that run
    // Shared with the posts and threads that outlive a call: they reach the
    // document only while this is alive (checked on the user-interface thread).
    std::shared_ptr<CLorvaneDoc*> life_;
};

// The proposed name of a document without a path: its title cut before the
// first " ", "#", "%", ";", "/" or "\".
std::u16string ProposedSaveName(std::u16string_view title);
