// Test helpers of the archive client: a loopback peer on 127.0.0.1 that
// answers the client's messages with scripted bytes, builders of answer
// messages, and a callback that records every report.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/SignalDescription.h"
#include "import/ProgressCallback.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// The address 127.0.0.1 in the client's byte order.
inline constexpr uint32_t kLoopback = 0x0100007F;

// Listens on 127.0.0.1 (an ephemeral port), accepts every connection and
// reads the client's messages; each whole message goes to the handler with
// the connection's descriptor. A connection stays open until the client
// closes it or the peer is destroyed.
class LoopbackPeer {
public:
    using Handler = std::function<void(int fd, uint32_t type, const Bytes& message)>;
    explicit LoopbackPeer(Handler handler, int receiveBuffer = 0);
    ~LoopbackPeer();
    uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }
    // Connections the client has closed.
    int Closed() const { return closed_.load(); }
    // Bytes received on all connections.
    uint64_t Received() const { return received_.load(); }
    // The descriptor of the last accepted connection (waits for one).
    int LastConnection(std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    void run();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::atomic<uint64_t> received_{0};
    std::mutex m_;
    std::condition_variable cv_;
    int last_ = -1;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Sends all bytes (the test's own blocking send).
void SendAll(int fd, const Bytes& bytes);

SignalDescription Channel(const std::string& name, double duration = 3600, double frequency = 1000);
Bytes ChannelListAnswer(uint32_t index, int32_t count, const std::vector<SignalDescription>& records);
Bytes SignalHeader(int64_t count, const SignalDescription& d, uint32_t length = 352);
Bytes DataBlock(const std::vector<float>& values);
Bytes Message(uint32_t length, uint32_t type, std::size_t bodyBytes);
Bytes Join(std::initializer_list<Bytes> parts);

// Records every report as a line: "status:T", "progress:N", "error:T",
// "header:N", "data:N".
class RecordingCallback : public ProgressCallback {
public:
    explicit RecordingCallback(bool cancelAtEnd = false) : cancelAtEnd_(cancelAtEnd) {}
    void SetProgress(int32_t percent) override;
    void OnError(const std::string& text) override;
    void OnStatus(const std::string& text) override;
    bool IsCancelled() override { return cancelled_.load(); }
    void OnSignalHeader(const SignalDescription& description, uint32_t count) override;
    void OnSignalData(const std::vector<float>& values) override;

    void Cancel() { cancelled_ = true; }
    std::vector<std::string> Log();
    SignalDescription Header();
    // Waits until some line equals (or, with prefix, starts with) text.
    bool WaitFor(const std::string& text, bool prefix = false,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits until at least n lines equal text.
    bool WaitCount(const std::string& text, std::size_t n,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The (status, progress) pairs that followed each data line.
    std::vector<std::pair<std::string, int>> BlockReports();

private:
    void add(std::string line);
    bool cancelAtEnd_;
    std::atomic<bool> cancelled_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> log_;
    SignalDescription header_;
};

// Starts build/bin/archive-server with the arguments and reads its port.
class ArchiveServerProcess {
public:
    explicit ArchiveServerProcess(const std::vector<std::string>& args);
    ~ArchiveServerProcess();
    uint16_t Port() const { return port_; }

private:
    int pid_ = -1;
    uint16_t port_ = 0;
};

} // namespace archive_test
