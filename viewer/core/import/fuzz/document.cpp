// Fuzz target of a document's import: any bytes are what the server of the
// document's source sent. They are split into answers by the data module,
// handed to the document's progress callback and its deliveries are run on
// this thread, as the viewer's user-interface thread runs them. The first
// byte's low bit makes the document a refinement. The columns must stay
// consistent (the axis as long as the Y column) and within the bound of the
// request.
#include <cstdlib>
#include <deque>
#include <memory>

#include "document/LorvaneDocCore.h"
#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/NetworkDataModule.h"

namespace {

class QueueSink : public ImportSink {
public:
    void PostProgress(CLorvaneDocCore*, int32_t percent) override {
        if (percent < 0 || percent > 100) std::abort();
    }
    void PostImportError(std::unique_ptr<std::wstring>) override {}
    void PostImportStatus(std::unique_ptr<std::wstring>) override {}
    void PostDataChanged(CLorvaneView*) override {}
    void PostCloseDocument(CLorvaneDocCore*) override {}
    void PostDelivery(std::unique_ptr<ImportDelivery> delivery) override {
        queue.push_back(std::move(delivery));
    }
    std::deque<std::unique_ptr<ImportDelivery>> queue;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto module = std::make_shared<NetworkDataModule>("LorvaneFuzz");
    module->ParseSourceAddress("fuzz", "127.0.0.1");
    SignalDescription request;
    request.headerLine = "sine";
    request.frequency = 100;
    request.duration = 10;
    CLorvaneDocCore doc;
    RecordImportSource(doc, module, 0, request, request);
    if (size > 0 && (data[0] & 1)) doc.m_data.shownEndOffset = 1;
    auto sink = std::make_shared<QueueSink>();
    // The callback as the request installs it, without dialling anyone.
    const auto cb = std::make_shared<DocProgressCallback>(module, 0, 0, &doc, sink);
    doc.m_data.progressCallback = cb;
    cb->BeginRequest(request);
    module->StartOperation(cb);

    archive::ReceiveBuffer buffer;
    buffer.Append(data, size);
    module->ParseAnswers(buffer, 0x0100007F);
    while (!sink->queue.empty()) {
        std::unique_ptr<ImportDelivery> d = std::move(sink->queue.front());
        sink->queue.pop_front();
        d->Run();
    }
    const DocArrayStructure& d = doc.m_data;
    if (!d.columns.empty()) {
        const std::size_t n = d.columns.back().size();
        if (n > NetworkDataModule::ValueLimit(request)) std::abort();
        const std::size_t axis = cb->DateAxis() ? d.dates.size() : d.columns[0].size();
        if (axis < n && cb->Received() > 0) std::abort();
    }
    DetachImportCallback(doc, true);
    return 0;
}
