// The non-blocking TCP client layer under the network archive client.
//
// An EventSocket keeps a small table of connections. One thread (the data
// module's receive worker) calls ProcessEvents in a loop: it holds the
// object's mutex for the whole of its wait and serves one ready connection
// per call. Other threads open, send on and close connections through the
// same object: they take the mutex through InterruptLock, which wakes the
// worker's wait through a timer (an eventfd, element 0 of the wait) and
// keeps the worker from taking the mutex again until they are done. Sends
// never block: what the network does not take at once waits in the
// connection and goes out when the connection can write again.
//
// Results are the WinSock codes the archive client tests for (errno values
// are mapped to them), 0 for success; the layer's own codes are 87, 997,
// 1460, 10056, 10057 and 10058. Received bytes reach the caller in a shared
// buffer, so a buffer the worker still parses outlives a CloseAll of
// another thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace archive {

// Result codes (WinSock numbering).
inline constexpr uint32_t kWsaInvalidParameter = 87;
inline constexpr uint32_t kWsaIoPending = 997;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kWsaEWouldBlock = 10035;
inline constexpr uint32_t kWsaEAddrNotAvail = 10049;
inline constexpr uint32_t kWsaEConnAborted = 10053;
inline constexpr uint32_t kWsaEConnReset = 10054;
inline constexpr uint32_t kWsaEIsConn = 10056;
inline constexpr uint32_t kWsaENotConn = 10057;
inline constexpr uint32_t kWsaEShutdown = 10058;
inline constexpr uint32_t kWsaEConnRefused = 10061;

// Network event bits reported by ProcessEvents.
inline constexpr uint32_t kEventRead = 1;
inline constexpr uint32_t kEventWrite = 2;
inline constexpr uint32_t kEventConnect = 16;
inline constexpr uint32_t kEventClose = 32;

// Connection states.
inline constexpr int kStateNone = 0;
inline constexpr int kStateConnecting = 4;
inline constexpr int kStateConnected = 5;

// The WinSock code for an errno value.
uint32_t WsaCodeFromErrno(int error);
// "NAME: text" of a code (see the .cpp for the table).
std::string GetSocketErrorText(uint32_t code);

// A growable byte array of received bytes not yet consumed.
class ReceiveBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 65536;
    ReceiveBuffer();
    void Append(const uint8_t* p, std::size_t n);
    void RemoveFront(std::size_t n);
    const uint8_t* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

using SocketHandle = int32_t;

// What one ProcessEvents call served.
struct SocketEvents {
    uint32_t events = 0;
    uint32_t peerAddress = 0;
    SocketHandle socket = 0;
    std::shared_ptr<ReceiveBuffer> buffer; // set when bytes were received
    uint32_t bytesRead = 0;
    uint32_t bytesSent = 0;
};

class EventSocket {
public:
    static constexpr std::size_t kScratchSize = 65536;

    EventSocket();
    ~EventSocket();
    EventSocket(const EventSocket&) = delete;
    EventSocket& operator=(const EventSocket&) = delete;

    // address: the four bytes in text order (first byte lowest). Refuses the
    // unspecified and the broadcast address (10049).
    uint32_t ConnectTo(uint32_t address, uint16_t port, uint32_t waitTimeoutMs);
    uint32_t ProcessEvents(SocketEvents& out);
    uint32_t SendTo(SocketHandle socket, const void* data, std::size_t length);
    uint32_t GetAllConnectedSockets(std::vector<SocketHandle>& sockets, std::vector<uint32_t>& addresses);
    uint32_t CloseAll();

    int State() const;
    bool Initialised() const { return initialised_; }

    // The object's mutex taken the way other threads take it: the worker's
    // wait ends and the worker waits until the guard is released.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
        bool Owns() const { return lock_.owns_lock(); }

    private:
        std::unique_lock<std::mutex> lock_;
    };
    Guard InterruptLock();

private:
    struct Connection;
    void removeAt(std::size_t index);
    void removeAll();
    uint32_t serve(std::size_t index, short revents, SocketEvents& out);
    void setFree(bool free);

    bool initialised_ = false;
    std::atomic<int> state_{kStateNone};
    std::atomic<std::size_t> count_{0}; // table_.size(), read without the lock
    std::size_t lastServed_ = 0;
    std::vector<std::unique_ptr<Connection>> table_;
    uint32_t waitTimeoutMs_ = 1000;
    std::unique_ptr<uint8_t[]> scratch_;

    std::mutex mutex_;
    int timerFd_ = -1;
    std::mutex freeMutex_;
    std::condition_variable freeChanged_;
    bool free_ = true;
};

} // namespace archive
