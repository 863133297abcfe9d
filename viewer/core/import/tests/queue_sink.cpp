/*
 * Turns an import's posts into text lines and holds its deliveries until the test's thread drains
 * them. The log, the queue and the list of closed documents share one mutex, and each post wakes
 * the condition variable that DrainUntil sleeps on. Queuing a delivery writes no line.
 */
#include "queue_sink.h"

#include "varnik/os/text.h"

namespace import_test {

void QueueSink::add(std::string line) {
    {
        std::lock_guard<std::mutex> l(m_);
        log_.push_back(std::move(line));
    }
    cv_.notify_all();
}

void QueueSink::PostProgress(CLorvaneDocCore* document, int32_t percent) {
    add("progress:" + std::string(document ? "1" : "0") + ":" + std::to_string(percent));
}

void QueueSink::PostImportError(std::unique_ptr<std::wstring> text) {
    add("error:" + varnik::os::wideToUtf8(*text));
}

void QueueSink::PostImportStatus(std::unique_ptr<std::wstring> text) {
    add("status:" + varnik::os::wideToUtf8(*text));
}

void QueueSink::PostDataChanged(CLorvaneView*) {
    add("changed");
}

// The pointer is stored before the line is logged, so a test that has seen "close" finds the
// document in Closed().
void QueueSink::PostCloseDocument(CLorvaneDocCore* document) {
    {
        std::lock_guard<std::mutex> l(m_);
        closed_.push_back(document);
    }
    add("close");
}

void QueueSink::PostDelivery(std::unique_ptr<ImportDelivery> delivery) {
    {
        std::lock_guard<std::mutex> l(m_);
        queue_.push_back(std::move(delivery));
    }
    cv_.notify_all();
}

std::vector<std::string> QueueSink::Log() {
    std::lock_guard<std::mutex> l(m_);
    return log_;
}

std::size_t QueueSink::Count(const std::string& line) {
    std::size_t n = 0;
    for (const std::string& s : Log())
        n += s == line;
    return n;
}

bool QueueSink::Has(const std::string& prefix) {
    for (const std::string& s : Log())
        if (s.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<CLorvaneDocCore*> QueueSink::Closed() {
    std::lock_guard<std::mutex> l(m_);
    return closed_;
}

std::size_t QueueSink::Drain() {
    std::size_t n = 0;
    for (;;) {
        std::unique_ptr<ImportDelivery> d;
        {
            // The lock covers only the pop. A delivery may post to this sink while it runs, which
            // would deadlock on the non-recursive mutex if it were still held. Deliveries queued
            // meanwhile are run by the same call.
            std::lock_guard<std::mutex> l(m_);
            if (queue_.empty()) return n;
            d = std::move(queue_.front());
            queue_.pop_front();
        }
        d->Run();
        ++n;
    }
}

// The predicate runs with m_ held, so it must use the log it is given and not call Log(), Count()
// or Has(). At the deadline it is asked once more and that answer is returned.
bool QueueSink::DrainUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                           std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        Drain();
        std::unique_lock<std::mutex> l(m_);
        if (done(log_)) return true;
        if (!cv_.wait_until(l, end, [&] { return !queue_.empty() || done(log_); })) return done(log_);
    }
}

bool QueueSink::DrainUntilLine(const std::string& prefix, std::chrono::milliseconds deadline) {
    return DrainUntil(
        [&](const std::vector<std::string>& log) {
            for (const std::string& s : log)
                if (s.rfind(prefix, 0) == 0) return true;
            return false;
        },
        deadline);
}

} // namespace import_test
