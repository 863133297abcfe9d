// A scripted device server for the guest's tests: it listens on a socket,
// takes one client at a time on a thread of its own, frames what arrives,
// keeps every packet and answers through a handler (by default the
// handshake with the announcements it is given, and result 0 to any
// request). Tests send, cut or drop at will.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol.h"
#include "varnik/os/socket.h"

namespace kdstest {

namespace party = varnik::quorin::kds::party;
using party::Bytes;
using party::TPacket;

// The body follows the 16-byte header: model, a zero word, the eight raw serial bytes in host
// order, the state and twelve zero bytes. The default state of 0 is the one GuestTest::ready waits
// for.
inline Bytes announcement(uint32_t device, uint32_t modelId, uint32_t state = 0, uint64_t serial = 1234) {
    return TPacket(party::kAnnounce, device).u32(modelId).u32(0).raw(&serial, 8).u32(state).zeros(12).take();
}
inline Bytes result(uint32_t seq, uint32_t device, int32_t code) {
    return TPacket(party::kResult, device, seq).u32(uint32_t(code)).take();
}
inline Bytes withSeq(Bytes p, uint32_t seq) {
    party::setSequence(p, seq);
    return p;
}

class FakeServer {
public:
    // Return true when the packet was answered; false leaves it to the default.
    using Handler = std::function<bool(FakeServer&, const Bytes&)>;

    // Starts the thread in the body, after every member is initialised; thread_ is declared ahead
    // of the mutexes and the framer that run() uses. A failed listen shows only through
    // listening().
    explicit FakeServer(std::string path, std::vector<Bytes> greeting = {}) : greeting_(std::move(greeting)) {
        std::error_code ec;
        listener_ = varnik::os::listenSocket(path, ec, true);
        thread_ = std::thread([this] { run(); });
    }
    // run() sees stop_ after at most one 10 ms poll once any handler has returned. The sockets are
    // closed after the join, when no thread uses them, so no lock is taken.
    ~FakeServer() {
        stop_.store(true);
        thread_.join();
        if (client_ >= 0) ::close(client_);
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return listener_ >= 0; }
    void setHandler(Handler h) {
        std::lock_guard l(m_);
        handler_ = std::move(h);
    }
    void send(const Bytes& b) { sendRaw(b.data(), b.size()); }
    // Called from the test's thread and from handlers on the server's thread; the mutex keeps each
    // write whole and stops run() closing client_ meanwhile. With no client the bytes are dropped
    // silently.
    void sendRaw(const void* p, std::size_t n) {
        std::lock_guard l(sendMutex_);
        std::error_code ec;
        if (client_ >= 0) varnik::os::sendAll(client_, p, n, ec, 1000);
    }
    // Closes the current client's connection (on the server's thread).
    void drop() { dropping_.store(true); }
    int connections() const { return connections_.load(); }
    std::vector<Bytes> received() {
        std::lock_guard l(m_);
        return received_;
    }
    std::vector<Bytes> requests() { // everything but the handshake
        std::vector<Bytes> out;
        // received() returns a copy, so moving packets out of it leaves received_ intact.
        for (Bytes& b : received())
            if (party::typeOf(b.data()) != party::kHandshake) out.push_back(std::move(b));
        return out;
    }
    void clearReceived() {
        std::lock_guard l(m_);
        received_.clear();
    }
    // Runs done() on the caller's thread with no lock held, so it may call received() or
    // requests().
    bool waitFor(const std::function<bool()>& done, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void run() {
        while (!stop_.load()) {
            // The flag is cleared even when no client is connected, so such a drop does not hit
            // the next client.
            if (dropping_.exchange(false) && client_ >= 0) {
                std::lock_guard l(sendMutex_);
                ::close(client_);
                client_ = -1;
            }
            pollfd fds[2] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}};
            // A timeout or an error goes back to the top, where stop_ and dropping_ are looked at
            // again.
            if (::poll(fds, client_ >= 0 ? 2 : 1, 10) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard l(sendMutex_);
                    if (client_ >= 0) ::close(client_);
                    client_ = fd;
                    // Bytes of a half-received packet from the previous client must not be joined
                    // to the new stream.
                    framer_.reset();
                    // Counted after client_ is set, so a test that sees the new count already
                    // sends to the new connection.
                    ++connections_;
                    // fds[1] still describes the previous client, so its events are not used.
                    continue;
                }
            }
            if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(client_, framer_.tail(), framer_.tailSize(), 0);
                if (n <= 0) {
                    std::lock_guard l(sendMutex_);
                    ::close(client_);
                    client_ = -1;
                    continue;
                }
                // One read may complete no packet or several. No lock is held here, because
                // onPacket sends and takes sendMutex_ itself.
                framer_.consume(std::size_t(n), [this](const uint8_t* p, uint32_t length) {
                    onPacket(Bytes(p, p + length));
                });
            }
        }
    }
    void onPacket(const Bytes& b) {
        Handler h;
        {
            std::lock_guard l(m_);
            received_.push_back(b);
            // The handler is copied and called outside m_, so it can use received() or
            // setHandler() without deadlock.
            h = handler_;
        }
        if (h && h(*this, b)) return;
        const uint32_t type = party::typeOf(b.data());
        if (type == party::kHandshake) {
            send(TPacket(party::kHandshake, 0).take());
            for (const Bytes& g : greeting_)
                send(g);
            return;
        }
        if (type == party::kFileData) return; // part of a file write: answered after its last chunk
        send(result(party::sequenceOf(b.data()), party::deviceOf(b.data()), 0));
    }

    std::vector<Bytes> greeting_;
    int listener_ = -1;
    int client_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false}, dropping_{false};
    std::atomic<int> connections_{0};
    // m_ guards handler_ and received_; sendMutex_ guards sends and changes of client_. Only run()
    // changes client_ while the thread lives, so it reads it unlocked. No method holds both.
    std::mutex m_, sendMutex_;
    Handler handler_;
    std::vector<Bytes> received_;
    party::Framer framer_;
};

} // namespace kdstest
