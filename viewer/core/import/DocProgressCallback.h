// The progress callback of a document's network import. The data module
// reports to it on its receive thread; it turns the reports into posts
// through the document's ImportSink and builds the arriving signal into the
// document's data set with the signal-loading routines of the document.
//
// The data set is written on the document's thread only: a header or a
// block is copied into an ImportDelivery, posted, and applied when the sink
// runs it. A delivery belongs to one request; one posted for an earlier
// request, or after the document detached the callback, is dropped unrun
// in effect. At most one data-changed notice is pending per document. The
// document pointer is guarded by a lock, so once Detach has returned no
// thread posts with that document any more, and a detached callback is
// cancelled and forwards nothing but the end of progress.
//
// Held by shared ownership: the document (its data set), the data module
// (as the installed callback) hold a share; deliveries only reach it.
// The sink's owner keeps a share of the sink for as long as the program
// runs imports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/SignalDescription.h"
#include "import/DataModuleInterface.h"
#include "import/ImportSink.h"
#include "import/ProgressCallback.h"

class CLorvaneDocCore;
class DocProgressCallback;

// A signal header, a block of values, the check that closes a document
// left empty by a cancellation, or a share of the data module to drop,
// carried to the document's thread. It owns its values; Run applies it
// there.
class ImportDelivery {
public:
    enum class Kind { Header, Data, CloseIfEmpty, Release };

    ImportDelivery(std::weak_ptr<DocProgressCallback> callback, uint64_t request, Kind kind);
    void Run();

    Kind kind() const { return m_kind; }

private:
    friend class DocProgressCallback;
    // Reached, not owned: a callback that lost its document and the module
    // has nothing to deliver to, and the sink that queues this delivery
    // must not keep the callback that keeps the sink.
    std::weak_ptr<DocProgressCallback> m_callback;
    uint64_t m_request;
    Kind m_kind;
    SignalDescription m_description;
    uint32_t m_count = 0;
    std::vector<float> m_values;
    std::shared_ptr<DataModuleInterface> m_module;
};

class DocProgressCallback final : public ProgressCallback,
                                  public std::enable_shared_from_this<DocProgressCallback> {
public:
    DocProgressCallback(std::shared_ptr<DataModuleInterface> module, uint32_t sourceIndex,
                        uint32_t channelIndex, CLorvaneDocCore* document, std::shared_ptr<ImportSink> sink);

    // Reports of the data module (any thread).
    void SetProgress(int32_t percent) override;
    void OnError(const std::string& text) override;
    void OnStatus(const std::string& text) override;
    bool IsCancelled() override;
    void OnSignalHeader(const SignalDescription& description, uint32_t count) override;
    void OnSignalData(const std::vector<float>& values) override;

    // A new request begins (document's thread): the stopped and cancelled
    // flags are cleared and deliveries of earlier requests are dropped.
    void BeginRequest(const SignalDescription& request);
    // Ends the running operation: stopped and cancelled set, the module
    // handed an empty callback (once per request); when cancellation had
    // already been reported, the document is closed if it holds no columns
    // (checked on its thread, after what was posted before). Any thread.
    void CancelOperation();
    // The document goes away (its thread): the document pointer is cleared
    // and the callback cancelled; later deliveries do nothing.
    void Detach();
    // The receiver of the data-changed notice has taken it: the next block
    // may post another.
    void DataChangedReceived();

    CLorvaneDocCore* Document();
    bool IsStopped() const { return m_stopped.load() != 0; }
    bool DateAxis() const { return m_dateAxis != 0; }
    uint32_t Received() const { return m_received; }
    uint32_t Expected() const { return m_expected; }
    uint32_t SourceIndex() const { return m_sourceIndex; }
    uint32_t ChannelIndex() const { return m_channelIndex; }
    std::shared_ptr<DataModuleInterface> DataModule() const { return m_dataModule.lock(); }

private:
    friend class ImportDelivery;
    void post(ImportDelivery::Kind kind, SignalDescription* description, uint32_t count,
              const std::vector<float>* values);
    void run(ImportDelivery& delivery);
    void applyHeader(CLorvaneDocCore& doc, const SignalDescription& description, uint32_t count);
    void applyData(CLorvaneDocCore& doc, const std::vector<float>& values);
    void fillAxis(CLorvaneDocCore& doc, std::size_t first, std::size_t count);
    void postDataChanged(CLorvaneDocCore& doc);
    void postError(const std::wstring& text);
    // Ends the deliveries of the running request (a stop decided on the
    // document's thread, where later deliveries of it are still queued).
    void endDeliveries();

    // The module is reached, not owned: the document and the import dialog
    // own it. A share held here could be the module's last and end on the
    // module's own worker (which drops its snapshot of this callback there),
    // and the module would then wait for its own thread to end.
    std::weak_ptr<DataModuleInterface> m_dataModule;
    uint32_t m_sourceIndex;
    uint32_t m_channelIndex;
    std::atomic<uint8_t> m_cancelled{0};
    CLorvaneDocCore* m_document; // guarded by m_lock; written on the document's thread
    uint8_t m_dateAxis = 0;      // the fields below: document's thread only
    uint32_t m_received = 0;
    uint32_t m_expected = 0;
    std::atomic<uint8_t> m_stopped{0};

    std::shared_ptr<ImportSink> m_sink;
    std::mutex m_lock;
    std::atomic<uint64_t> m_request{0};       // the running request's number
    std::atomic<bool> m_moduleReleased{true}; // the module was handed an empty callback for it
    std::atomic<bool> m_dataChangedPending{false};
    SignalDescription m_sent; // the request as sent, which bounds what a header sizes
    std::thread::id m_ownerThread;
};
