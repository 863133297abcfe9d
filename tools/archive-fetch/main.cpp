// archive-fetch: the results viewer's network archive client from a shell.
//
//   archive-fetch [--port N] SOURCE
//   archive-fetch [--port N] SOURCE CHANNEL [--from T] [--to T]
//                 [--avg mean|rms|max|min --interval S] [--timeout S]
//
// SOURCE is an address text as the import dialog takes it ("10.0.0.5", or
// "SERVER<PROXY"). Without CHANNEL it prints the source's channel list as
// JSON; with CHANNEL (a name from that list) it requests the channel's data
// from T to T (seconds since 1970 UTC; the channel's whole range by
// default), averaged over S seconds when --avg is given, and prints the
// description and the values as JSON. Everything goes through
// NetworkDataModule; its status lines and errors go to standard error.
// Exit status: 0 done, 1 the fetch failed, 2 a wrong call.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "import/NetworkDataModule.h"
#include "varnik/os/text.h"

namespace {

// Prints the module's reports and collects the signal.
class PrintingCallback : public ProgressCallback {
public:
    void SetProgress(int32_t percent) override {
        // Reports below 100 are dropped. Only 100 ends the operation and wakes WaitDone.
        if (percent < 100) return;
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
        }
        // Notified after the lock is released, so the woken waiter does not at once block on m_.
        cv_.notify_all();
    }
    void OnError(const std::string& text) override {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        // An error is only remembered here. It does not set done_, so a waiter goes on until 100
        // percent or its timeout. The flag is atomic because it is written and read without m_.
        failed_ = true;
    }
    void OnStatus(const std::string& text) override { std::fprintf(stderr, "status: %s\n", text.c_str()); }
    // The operation is over once it reported its end.
    bool IsCancelled() override {
        std::lock_guard<std::mutex> l(m_);
        return done_;
    }
    void OnSignalHeader(const SignalDescription& d, uint32_t count) override {
        std::lock_guard<std::mutex> l(m_);
        // A header starts the signal afresh: values gathered so far are dropped, and headers_
        // counts how often this happened so that Run can refuse anything but one.
        header_ = d;
        headers_++;
        announced_ = count;
        values_.clear();
        values_.reserve(count);
    }
    void OnSignalData(const std::vector<float>& values) override {
        std::lock_guard<std::mutex> l(m_);
        // Data may come in several blocks; they are joined in the order of arrival, which is the
        // order they are printed in.
        values_.insert(values_.end(), values.begin(), values.end());
    }

    bool WaitDone(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> l(m_);
        // The predicate is tested before sleeping, so an end reported before the wait began is not
        // missed. Returns false when the time runs out first.
        return cv_.wait_for(l, timeout, [&] { return done_; });
    }
    bool Failed() const { return failed_; }
    // Marks the operation over, so detaching the callback reports nothing.
    void Finish() {
        std::lock_guard<std::mutex> l(m_);
        done_ = true;
    }

    // Guards done_ and the collected signal below, but not failed_. Run reads the signal without
    // it, once the module is gone.
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    SignalDescription header_;
    int headers_ = 0;
    uint32_t announced_ = 0;
    std::vector<float> values_;
};

std::string JsonText(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

template <typename T> std::string Number(T v) {
    // JSON has no NaN or infinity, so both are written as null.
    if (!std::isfinite(static_cast<double>(v))) return "null";
    char buf[64];
    // Writes the shortest text that reads back to the same T, whatever the locale. Keeping T
    // matters: the float 0.1 gives 0.1, while widened to double it would give 0.10000000149011612.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Record texts are code page 1251 bytes.
std::string Describe(const SignalDescription& d) {
    std::string s = "{\"name\": " + JsonText(varnik::os::cp1251ToUtf8(d.headerLine));
    s += ", \"unit\": " + JsonText(varnik::os::cp1251ToUtf8(d.convertText));
    s += ", \"start\": " + std::to_string(d.startTime);
    s += ", \"duration\": " + Number(d.duration);
    s += ", \"frequency\": " + Number(d.frequency);
    s += ", \"scale\": " + Number(d.scale);
    s += ", \"dcOffset\": " + Number(d.dcOffset);
    s += ", \"format\": " + JsonText(d.format);
    s += ", \"averageMean\": " + std::string(d.averageMean ? "true" : "false");
    s += ", \"averageRms\": " + std::string(d.averageRms ? "true" : "false");
    s += ", \"averageMax\": " + std::string(d.averageMax ? "true" : "false");
    s += ", \"averageMin\": " + std::string(d.averageMin ? "true" : "false");
    s += ", \"averagingTime\": " + Number(d.averagingTime) + "}";
    return s;
}

int Usage() {
    std::fprintf(stderr, "usage: archive-fetch [--port N] SOURCE [CHANNEL [--from T] [--to T] "
                         "[--avg mean|rms|max|min --interval S] [--timeout S]]\n");
    return 2;
}

bool ParseDouble(const char* text, double& out) {
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, out);
    // The whole text has to be a number: "1.5x" stops at the x and is refused, and so is an empty
    // text.
    return r.ec == std::errc() && r.ptr == end;
}

int Run(int argc, char** argv) {
    // Kept wider than the port's 16 bits so that the range check sees the real number; 70000 cast
    // straight to uint16_t would become 4464.
    long port = 1802;
    std::vector<std::string> positional;
    // NAN in from and to means "not given"; the channel's own range replaces it once the channel
    // is known.
    double from = NAN, to = NAN, interval = 0, timeout = 120;
    std::string avg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last without its value matches no branch below and ends in the
        // usage text through the '-' test. A value itself may begin with '-', as in "--from -5",
        // since it is consumed together with its option.
        const bool hasValue = i + 1 < argc;
        if (a == "--port" && hasValue) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (!end || *end || port < 1 || port > 65535) return Usage();
        } else if (a == "--from" && hasValue) {
            if (!ParseDouble(argv[++i], from)) return Usage();
        } else if (a == "--to" && hasValue) {
            if (!ParseDouble(argv[++i], to)) return Usage();
        } else if (a == "--interval" && hasValue) {
            // Written as !(interval > 0) so that NaN, which ParseDouble accepts as "nan", is
            // refused as well.
            if (!ParseDouble(argv[++i], interval) || !(interval > 0)) return Usage();
        } else if (a == "--timeout" && hasValue) {
            if (!ParseDouble(argv[++i], timeout) || !(timeout > 0)) return Usage();
        } else if (a == "--avg" && hasValue) {
            avg = argv[++i];
            if (avg != "mean" && avg != "rms" && avg != "max" && avg != "min") return Usage();
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            positional.push_back(a);
        }
    }
    // --avg needs --interval, which otherwise stays 0. An interval without --avg is let through
    // and has no effect.
    if (positional.empty() || positional.size() > 2 || (!avg.empty() && interval <= 0)) return Usage();

    auto module = std::make_shared<NetworkDataModule>();
    module->SetPort(static_cast<uint16_t>(port));
    const int32_t index = module->ParseSourceAddress(positional[0], positional[0]);
    if (index < 0) {
        std::fprintf(stderr, "archive-fetch: %s is no address\n", positional[0].c_str());
        return 2;
    }
    auto listing = std::make_shared<PrintingCallback>();
    module->StartOperation(listing);
    // The list is the return value, so there is no WaitDone here. The later request gets a
    // callback of its own, because done_ and failed_ of this one are already used up.
    const std::vector<SignalDescription> channels = module->ConnectSource(static_cast<uint32_t>(index));
    listing->Finish();
    module->StartOperation(nullptr);
    if (listing->Failed()) return 1;

    if (positional.size() == 1) {
        std::string out = "{\"channels\": [";
        for (std::size_t i = 0; i < channels.size(); ++i)
            out += (i ? ",\n  " : "\n  ") + Describe(channels[i]);
        out += "\n]}\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }

    const SignalDescription* channel = nullptr;
    // Names are compared in UTF-8, the form in which Describe prints them. The loop does not stop
    // at a match, so the last of several equal names wins. The pointer refers into channels, which
    // must stay unchanged while it is used.
    for (const SignalDescription& c : channels)
        if (varnik::os::cp1251ToUtf8(c.headerLine) == positional[1]) channel = &c;
    if (!channel) {
        std::fprintf(stderr, "archive-fetch: the source has no channel %s\n", positional[1].c_str());
        return 1;
    }
    // Starts from a copy of the listed record, so the fields not set below go back as the source
    // gave them.
    SignalDescription request = *channel;
    const double start = std::isnan(from) ? static_cast<double>(channel->startTime) : from;
    const double end = std::isnan(to) ? static_cast<double>(channel->startTime) + channel->duration : to;
    // An empty window, with both ends equal, is refused too.
    if (!(end > start)) {
        std::fprintf(stderr, "archive-fetch: the window ends before it starts\n");
        return 2;
    }
    request.startTime = static_cast<int64_t>(start);
    // The start holds whole seconds only, so the length is measured from the truncated start to
    // keep the end in place: 100.7 to 110.2 becomes start 100 and duration 10.2.
    request.duration = end - static_cast<double>(request.startTime);
    // At most one of the four flags is set. Without --avg all are cleared and the averaging time
    // is 0, whatever the listed record held.
    request.averageMean = avg == "mean";
    request.averageRms = avg == "rms";
    request.averageMax = avg == "max";
    request.averageMin = avg == "min";
    request.averagingTime = avg.empty() ? 0.0 : interval;

    auto fetching = std::make_shared<PrintingCallback>();
    module->StartOperation(fetching);
    if (!module->RequestData(static_cast<uint32_t>(index), 0, request)) return 1;
    // The wait is in whole seconds, so 2.9 waits for 2. The answer is kept in done because Finish
    // sets the callback's own flag even after a timeout.
    const bool done = fetching->WaitDone(std::chrono::seconds(static_cast<long>(timeout)));
    fetching->Finish();
    module->StartOperation(nullptr);
    module.reset(); // ends the worker before the results are read
    if (!done) {
        std::fprintf(stderr, "archive-fetch: no end of the data within %g s\n", timeout);
        return 1;
    }
    if (fetching->Failed()) return 1;
    // A second header would have cleared the first one's values, so a matching count alone does
    // not prove a single complete signal.
    if (fetching->headers_ != 1 || fetching->values_.size() != fetching->announced_) {
        std::fprintf(stderr, "archive-fetch: %zu values arrived of %u announced\n", fetching->values_.size(),
                     fetching->announced_);
        return 1;
    }
    std::string out = "{\"channel\": " + Describe(fetching->header_);
    out += ",\n \"count\": " + std::to_string(fetching->announced_) + ",\n \"values\": [";
    std::fputs(out.c_str(), stdout);
    std::string chunk;
    for (std::size_t i = 0; i < fetching->values_.size(); ++i) {
        if (i) chunk += ", ";
        chunk += Number(fetching->values_[i]);
        // Text is handed over whenever it passes 64 KiB, so a long signal is never held as one
        // string. The remainder goes out with the closing brackets.
        if (chunk.size() > 65536) {
            std::fputs(chunk.c_str(), stdout);
            chunk.clear();
        }
    }
    chunk += "]}\n";
    std::fputs(chunk.c_str(), stdout);
    // Pushes out what is still buffered, so that a failure to write it shows in the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // An exception such as a failed allocation becomes a message and status 1 instead of
        // terminating the program.
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive-fetch: %s\n", e.what());
        return 1;
    }
}
