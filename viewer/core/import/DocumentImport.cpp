// The document's side of an import, without its windows.
#include "import/DocumentImport.h"

#include "document/LorvaneDocCore.h"
#include "import/DocProgressCallback.h"
#include "import/Refinement.h"

// Keeps an import's state in the document's data set, so a start needs only the document and a
// sink. What RecordImportSource stores, the module, source index and request, is what
// StartImportRequest reads back; without a module the start returns false. The callback made by
// the first start serves later ones until DetachImportCallback drops it, after which another start
// makes a new one.
void RecordImportSource(CLorvaneDocCore& doc, std::shared_ptr<DataModuleInterface> module,
                        uint32_t sourceIndex, const SignalDescription& request,
                        const SignalDescription& source) {
    DocArrayStructure& d = doc.m_data;
    d.fileSignal = source;
    d.initialRequest = request;
    d.currentRequest = request;
    d.dataModule = std::move(module);
    d.sourceIndex = sourceIndex;
    d.channelIndex = 0;
}

bool StartImportRequest(CLorvaneDocCore& doc, const std::shared_ptr<ImportSink>& sink) {
    DocArrayStructure& d = doc.m_data;
    if (!d.dataModule) return false;
    if (!d.progressCallback)
        d.progressCallback =
            std::make_shared<DocProgressCallback>(d.dataModule, d.sourceIndex, d.channelIndex, &doc, sink);
    const std::shared_ptr<DocProgressCallback> callback = d.progressCallback;
    // Must come before the request is sent: it clears the stopped flag, under which reports are
    // discarded, and raises the request number, so deliveries still queued for the previous
    // request no longer match and are dropped.
    callback->BeginRequest(d.currentRequest);
    const std::shared_ptr<DataModuleInterface> module = d.dataModule;
    module->StartOperation(callback);
    return module->RequestData(d.sourceIndex, d.channelIndex, d.currentRequest);
}

void CancelImportOperation(CLorvaneDocCore& doc) {
    // The share keeps the callback alive while it ends the operation.
    if (const std::shared_ptr<DocProgressCallback> callback = doc.m_data.progressCallback)
        callback->CancelOperation();
}

void DetachImportCallback(CLorvaneDocCore& doc, bool releaseModule) {
    const std::shared_ptr<DocProgressCallback> callback = std::move(doc.m_data.progressCallback);
    doc.m_data.progressCallback.reset();
    if (!callback) return;
    // Detaching first means that a report arriving before the module lets go of the callback finds
    // no document to post for.
    callback->Detach();
    if (releaseModule && doc.m_data.dataModule) doc.m_data.dataModule->StartOperation(nullptr);
}

bool CanRefine(const CLorvaneDocCore& doc) {
    return CanRefine(doc.m_data.dataModule);
}

bool IsRefined(const CLorvaneDocCore& doc) {
    return IsRefined(doc.m_data.dataModule, doc.m_data.initialRequest, doc.m_data.currentRequest);
}
