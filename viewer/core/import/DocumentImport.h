// What a results-viewer document does with its network import, without its
// window layer: recording the source and the request, starting the current
// request with the document's progress callback, ending the running
// operation and detaching the callback when the document goes away. The
// viewer's document adds the title, the progress window and the message
// boxes around these. All run on the document's (user-interface) thread.
#pragma once

#include <cstdint>
#include <memory>

#include "formats/SignalDescription.h"
#include "import/DataModuleInterface.h"
#include "import/ImportSink.h"

class CLorvaneDocCore;

// ImportFromSource's record: the file signal becomes the source, the
// initial and the current request the request; the module and the source
// index are kept (the channel index stays 0).
void RecordImportSource(CLorvaneDocCore& doc, std::shared_ptr<DataModuleInterface> module,
                        uint32_t sourceIndex, const SignalDescription& request,
                        const SignalDescription& source);

// Starts the current request: creates the document's callback on first use
// (reporting through sink), clears its flags, installs it in the module and
// sends the request. True when the request was sent; false without a module
// or when the module reported the failure.
bool StartImportRequest(CLorvaneDocCore& doc, const std::shared_ptr<ImportSink>& sink);

// CancelOperation: ends the running operation (see DocProgressCallback).
void CancelImportOperation(CLorvaneDocCore& doc);

// The document goes away, or its first request could not start: the
// callback loses its document and is cancelled, and the document drops its
// share. With releaseModule the module is handed an empty callback too.
void DetachImportCallback(CLorvaneDocCore& doc, bool releaseModule);

// The view's command states.
bool CanRefine(const CLorvaneDocCore& doc);
bool IsRefined(const CLorvaneDocCore& doc);
