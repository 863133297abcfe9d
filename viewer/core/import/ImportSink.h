// Where a document's import reports go. The data module calls the
// document's progress callback on its own thread; the callback never writes
// the document's data set there. It turns every report into a post through
// this sink: the progress, error and status messages for the main frame,
// the data-changed notice for the view, the close-document command, and each
// signal header and block as an ImportDelivery that owns its values and is
// run later on the document's own (user-interface) thread, where it fills
// the data set. The viewer's shell implements the sink by posting to its
// windows; tests keep a queue and drain it on their own thread.
//
// Every Post call may come from any thread and must return without running
// anything of the callback: it only queues. The sink is shared by the
// callback, so it outlives the document it serves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CLorvaneDocCore;
class CLorvaneView;
class ImportDelivery;

class ImportSink {
public:
    virtual ~ImportSink() = default;

    // WM_PROGRESS_POS to the main frame: the document (null once the callback
    // is detached) and the percentage; 100 ends the operation.
    virtual void PostProgress(CLorvaneDocCore* document, int32_t percent) = 0;
    // WM_IMPORT_ERROR and WM_IMPORT_STATUS to the main frame; the receiver
    // owns the text and frees it.
    virtual void PostImportError(std::unique_ptr<std::wstring> text) = 0;
    virtual void PostImportStatus(std::unique_ptr<std::wstring> text) = 0;
    // WM_DOC_DATA_CHANGED to the document's view. The callback keeps at most
    // one pending per document; the receiver calls the callback's
    // DataChangedReceived before it reads the data set.
    virtual void PostDataChanged(CLorvaneView* view) = 0;
    // The close-document command for a document whose import was cancelled
    // before anything arrived.
    virtual void PostCloseDocument(CLorvaneDocCore* document) = 0;
    // Queues the delivery to be run (delivery->Run()) on the document's
    // thread. A delivery dropped unrun frees what it holds.
    virtual void PostDelivery(std::unique_ptr<ImportDelivery> delivery) = 0;

    // The progress window's cancelRequested: the user asked the import to
    // stop. Any thread; false when no progress window is shown.
    virtual bool CancelRequested() { return false; }
    // The document's first view, for a data set that has none (document's thread).
    virtual CLorvaneView* FirstView(CLorvaneDocCore& /*document*/) { return nullptr; }
};
