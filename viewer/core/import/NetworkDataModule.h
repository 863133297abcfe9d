// The network archive client: a data module that keeps a list of archive
// servers (each reached directly or through a proxy) in the profile, fetches
// a server's channel list and requests one channel's data for a time window,
// delivering the signal's header and its blocks of values to the installed
// ProgressCallback from the module's receive worker.
//
// Two locks: the source lock guards the source list, the counters and every
// closing of connections; the callback lock guards the callback pointer,
// which is read as a snapshot and used without the lock. The source lock is
// taken first when both are held, and never across a wait. What a peer
// sends is bounded before it sizes anything: a message over 16 MiB is
// refused, a channel list holds at most the records its message carries,
// and a signal of more values than twice the points asked for (at least
// 1,000,000) ends the operation with an error. Channel lists are taken only
// from the server or proxy of the source they name. Texts handed to the
// callback are UTF-8; record texts keep their bytes (code page 1251).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "import/DataModuleInterface.h"
#include "import/EventSocket.h"

struct DataSource {
    std::string name;           // UTF-8
    uint32_t serverAddress = 0; // the four bytes in text order
    uint32_t proxyAddress = 0;  // 0: none
    std::vector<SignalDescription> channels;
};

// The four bytes of a dotted address, first byte lowest; 0xFFFFFFFF for a
// text that is not one (and for 255.255.255.255).
uint32_t ParseIPv4(const std::string& text);
std::string FormatIPv4(uint32_t address);

class NetworkDataModule : public DataModuleInterface {
public:
    static constexpr uint32_t kConnectWaitMs = 1000;
    static constexpr uint32_t kAnswerWaitMs = 5000;
    static constexpr uint32_t kRestartPauseMs = 100;
    static constexpr std::size_t kMaxMessage = 16u << 20;
    static constexpr uint64_t kMinValueLimit = 1000000;

    // program names the profile ("Software/KYT/<program>").
    explicit NetworkDataModule(std::string program = "Lorvane");
    ~NetworkDataModule() override;

    void StartOperation(std::shared_ptr<ProgressCallback> callback) override;
    const std::vector<std::string>& GetSources() override;
    std::vector<SignalDescription> ConnectSource(uint32_t index) override;
    int32_t ParseSourceAddress(const std::string& name, const std::string& addressText) override;
    bool RequestData(uint32_t index, uint32_t channelIndex, const SignalDescription& request) override;
    void SaveSources(const std::string& section) override;
    void LoadSources(const std::string& section) override;

    // The server port (1802; tests and archive-fetch choose another).
    void SetPort(uint16_t port) { m_port = port; }
    // The most values a request accepts: twice its points, at least 1,000,000.
    static uint64_t ValueLimit(const SignalDescription& request);
    // Splits a connection's received bytes into answers and handles them;
    // public for the fuzz target.
    void ParseAnswers(archive::ReceiveBuffer& buffer, uint32_t peer);
    std::size_t SourceCount();
    DataSource Source(uint32_t index);

private:
    class AutoResetEvent {
    public:
        void Set();
        void Reset();
        bool Wait(uint32_t ms);

    private:
        std::mutex m_;
        std::condition_variable cv_;
        bool set_ = false;
    };

    std::shared_ptr<ProgressCallback> snapshot();
    void ReportError(const std::string& text);
    bool ReportStatus(const std::string& text, int32_t percent);
    bool ConnectToSource(uint32_t server, uint32_t proxy, bool wait);
    uint32_t SendMessageTo(uint32_t server, uint32_t proxy, const void* message, std::size_t length);
    void EnsureWorker();
    void StopWorkerAndWait();
    void CloseAllLocked();
    void ReceiveWorker();
    // Each returns false when the operation was ended (stop parsing).
    bool OnChannelListAnswer(const uint8_t* p, std::size_t length, uint32_t peer);
    bool OnSignalHeaderAnswer(const uint8_t* p, std::size_t length);
    bool OnDataBlockAnswer(const uint8_t* p, std::size_t length);
    void failOperation(const std::string& text);

    std::vector<std::string> m_sourceNames;
    std::vector<DataSource> m_sources;
    std::shared_ptr<ProgressCallback> m_callback;
    uint32_t m_expectedValues = 0;
    uint32_t m_receivedValues = 0;
    archive::EventSocket m_socket;
    std::atomic<bool> m_stopWorker{false};
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    std::mutex m_sourceLock;
    std::mutex m_callbackLock;
    AutoResetEvent m_channelListArrived;
    AutoResetEvent m_connected;
    std::vector<archive::SocketHandle> m_lookupSockets;
    std::vector<uint32_t> m_lookupAddresses;

    uint64_t m_valueLimit = 2 * kMinValueLimit; // of the last request
    uint16_t m_port = 1802;
    std::string m_program;
};
