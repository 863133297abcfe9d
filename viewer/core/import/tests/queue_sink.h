// Test helpers of a document's import: a sink that records every post and
// queues the deliveries, drained on the test's own thread as the viewer's
// user-interface thread would run them; and the Russian interface for the
// texts the cases name.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "import/DocProgressCallback.h"
#include "import/ImportSink.h"

namespace import_test {

// Every post as a line: "progress:D:N" (D 1 with a document, 0 without),
// "error:T", "status:T", "changed", "close"; deliveries are queued.
class QueueSink : public ImportSink {
public:
    void PostProgress(CLorvaneDocCore* document, int32_t percent) override;
    void PostImportError(std::unique_ptr<std::wstring> text) override;
    void PostImportStatus(std::unique_ptr<std::wstring> text) override;
    void PostDataChanged(CLorvaneView* view) override;
    void PostCloseDocument(CLorvaneDocCore* document) override;
    void PostDelivery(std::unique_ptr<ImportDelivery> delivery) override;
    bool CancelRequested() override { return cancel_; }
    CLorvaneView* FirstView(CLorvaneDocCore&) override { return view_; }

    // A stand-in view pointer (never dereferenced) for the data-changed notices.
    void SetView(CLorvaneView* view) { view_ = view; }
    void SetCancelRequested(bool on) { cancel_ = on; }
    std::vector<std::string> Log();
    std::size_t Count(const std::string& line);
    bool Has(const std::string& prefix);
    // Runs the queued deliveries; the number run.
    std::size_t Drain();
    // Drains until the predicate holds over the log (checked after each
    // drain), or the deadline passes.
    bool DrainUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Drains until some line starts with prefix.
    bool DrainUntilLine(const std::string& prefix,
                        std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The documents named by close posts.
    std::vector<CLorvaneDocCore*> Closed();

private:
    void add(std::string line);
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> log_;
    std::deque<std::unique_ptr<ImportDelivery>> queue_;
    std::vector<CLorvaneDocCore*> closed_;
    std::atomic<bool> cancel_{false};
    CLorvaneView* view_ = nullptr;
};

} // namespace import_test
