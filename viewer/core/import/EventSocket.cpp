// The connection table, the interruptible wait and the pending sends of
// EventSocket, on non-blocking POSIX sockets, poll and an eventfd.
#include "import/EventSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace archive {

// Serves non-blocking TCP connections to a worker that waits in ProcessEvents, while other threads
// send, list or close. The worker holds mutex_ during its poll, so those calls enter through
// InterruptLock, which ends the poll and holds the worker back until the mutex has changed hands.
// ConnectTo only starts a connection; later waits report its outcome, its reads, its delayed
// writes and its close, serving one ready descriptor per call. Received bytes gather in a
// ReceiveBuffer shared with the caller, and bytes the network refuses wait in the connection's
// pending list.
ReceiveBuffer::ReceiveBuffer() : data_(new uint8_t[kInitialCapacity]), capacity_(kInitialCapacity) {}

// Grows to the larger of twice the capacity and the exact need, so small appends seldom copy: with
// capacity 1000 and 900 held, 300 more give 2000, but 1500 more give 2400. p must not point into
// this buffer, since growing frees the old block before p is read.
void ReceiveBuffer::Append(const uint8_t* p, std::size_t n) {
    if (n == 0) return;
    if (size_ + n > capacity_) {
        const std::size_t grown = std::max(capacity_ * 2, size_ + n);
        std::unique_ptr<uint8_t[]> data(new uint8_t[grown]);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = grown;
    }
    std::memcpy(data_.get() + size_, p, n);
    size_ += n;
}

// The unread rest slides to the start, with memmove because the ranges may overlap. An n beyond
// the size empties the buffer; the capacity stays.
void ReceiveBuffer::RemoveFront(std::size_t n) {
    n = std::min(n, size_);
    if (n < size_) std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
}

struct EventSocket::Connection {
    int fd = -1;
    uint32_t peer = 0;
    bool connecting = false;
    // Set when the peer has ended the connection. The entry and its descriptor stay until the next
    // ProcessEvents call; meanwhile SendTo refuses it.
    bool closed = false;
    std::vector<uint8_t> pending; // bytes the network has not taken yet
    // Bytes before this position are sent; unsent ones exist while it is below pending.size().
    std::size_t pendingPos = 0;
    std::shared_ptr<ReceiveBuffer> buffer;
};

EventSocket::EventSocket() : timerFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventSocket::~EventSocket() {
    if (initialised_ && count_.load() != 0) {
        Guard g = InterruptLock();
        removeAll();
    }
    removeAll();
    if (timerFd_ >= 0) ::close(timerFd_);
}

int EventSocket::State() const {
    return state_.load();
}

// The flag changes under freeMutex_ so that a worker about to sleep cannot miss it. Closing the
// gate needs no notice, as the wait is only for true.
void EventSocket::setFree(bool free) {
    {
        std::lock_guard<std::mutex> l(freeMutex_);
        free_ = free;
    }
    if (free) freeChanged_.notify_all();
}

// The order matters: the gate closes first, then the eventfd ends a running poll, then the mutex
// is taken. With the gate open, the worker could leave its poll and take mutex_ again before this
// thread got it. A write made while no poll runs stays in the counter and makes a later
// ProcessEvents call return without an event.
EventSocket::Guard EventSocket::InterruptLock() {
    setFree(false);
    const uint64_t one = 1;
    if (timerFd_ >= 0) {
        // A full counter cannot happen: the worker resets it on every pass.
        [[maybe_unused]] ssize_t n = ::write(timerFd_, &one, sizeof one);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    setFree(true);
    return Guard(std::move(lock));
}

void EventSocket::removeAt(std::size_t index) {
    Connection& c = *table_[index];
    if (c.fd >= 0) {
        ::shutdown(c.fd, SHUT_RDWR);
        ::close(c.fd);
    }
    // The last entry fills the gap, so order is not kept and a reference to the removed connection
    // is dead from here on.
    table_[index] = std::move(table_.back());
    table_.pop_back();
    count_.store(table_.size());
    if (table_.empty()) state_.store(kStateNone);
}

void EventSocket::removeAll() {
    while (!table_.empty())
        removeAt(table_.size() - 1);
}

uint32_t EventSocket::ConnectTo(uint32_t address, uint16_t port, uint32_t waitTimeoutMs) {
    if (!initialised_) {
        scratch_.reset(new uint8_t[kScratchSize]);
        initialised_ = true;
    }
    if (address == 0 || address == 0xFFFFFFFFu) return kWsaEAddrNotAvail;
    if (!table_.empty()) return kWsaEIsConn;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return WsaCodeFromErrno(errno);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    table_.push_back(std::move(c));
    count_.store(table_.size());
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address; // the bytes in text order are network order
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (r < 0 && errno == EINTR);
    // A connect that completes at once is reported by the next wait like one
    // that completes later.
    if (r < 0) {
        const uint32_t code = WsaCodeFromErrno(errno);
        // Only the would-block code means the connect continues in the background. On any other
        // the entry just added is taken out, or the next ConnectTo would be refused with
        // kWsaEIsConn.
        if (code != kWsaEWouldBlock) {
            removeAll();
            return code;
        }
    }
    Connection& made = *table_.back();
    made.connecting = true;
    made.peer = address;
    state_.store(kStateConnecting);
    waitTimeoutMs_ = waitTimeoutMs;
    return 0;
}

uint32_t EventSocket::ProcessEvents(SocketEvents& out) {
    out = SocketEvents{};
    if (timerFd_ < 0) return WsaCodeFromErrno(EMFILE);
    {
        std::unique_lock<std::mutex> l(freeMutex_);
        freeChanged_.wait(l, [&] { return free_; });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Walking downwards suits removeAt: the entry it moves into slot i comes from a higher index
    // and has been checked already.
    for (std::size_t i = table_.size(); i-- > 0;)
        if (table_[i]->closed) removeAt(i);
    if (table_.empty()) return kWsaENotConn;

    std::vector<pollfd> fds(table_.size() + 1);
    // Slot 0 is the eventfd, so connection k sits at k + 1.
    fds[0] = {timerFd_, POLLIN, 0};
    for (std::size_t k = 0; k < table_.size(); ++k) {
        const Connection& c = *table_[k];
        short want = POLLIN;
        // POLLOUT is asked for only when needed; an idle socket is usually writable and would end
        // each wait at once.
        if (c.connecting || c.pendingPos < c.pending.size()) want |= POLLOUT;
        fds[k + 1] = {c.fd, want, 0};
    }
    // Searches round robin from the slot after the last one served, so a busy connection cannot
    // starve the others or the eventfd: with three slots and slot 1 served last, the order is 2,
    // 0, 1. The modulo also covers a table that has shrunk since.
    auto pick = [&]() -> std::ptrdiff_t {
        const std::size_t n = fds.size();
        for (std::size_t step = 1; step <= n; ++step) {
            const std::size_t i = (lastServed_ + step) % n;
            if (fds[i].revents) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    };
    int r = ::poll(fds.data(), fds.size(), 0);
    std::ptrdiff_t chosen = r > 0 ? pick() : -1;
    if (r >= 0 && chosen < 0) {
        do {
            // A timeout of 0xFFFFFFFF becomes -1 here, which makes poll wait without limit.
            r = ::poll(fds.data(), fds.size(), static_cast<int>(waitTimeoutMs_));
        } while (r < 0 && errno == EINTR);
        if (r < 0) return WsaCodeFromErrno(errno);
        if (r == 0) return kErrorTimeout;
        chosen = pick();
    }
    if (r < 0) return WsaCodeFromErrno(errno);
    if (chosen < 0) return kErrorTimeout;
    lastServed_ = static_cast<std::size_t>(chosen);
    if (chosen == 0) {
        uint64_t v;
        // Reading resets the counter; otherwise the eventfd would stay readable and keep ending
        // waits.
        [[maybe_unused]] ssize_t n = ::read(timerFd_, &v, sizeof v);
        return 0;
    }
    return serve(static_cast<std::size_t>(chosen - 1), fds[chosen].revents, out);
}

uint32_t EventSocket::serve(std::size_t index, short revents, SocketEvents& out) {
    Connection& c = *table_[index];
    out.peerAddress = c.peer;
    out.socket = c.fd;
    if (c.connecting) {
        if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return 0;
        out.events |= kEventConnect;
        int err = 0;
        socklen_t len = sizeof err;
        // Writability alone does not tell success from failure; SO_ERROR holds the outcome of the
        // connect.
        if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        if (err != 0) {
            removeAt(index);
            return WsaCodeFromErrno(err);
        }
        c.connecting = false;
        state_.store(kStateConnected);
        revents &= static_cast<short>(~POLLOUT); // nothing is pending before the connect
    }
    // Errors and hang-ups go through recv too, which yields the error code or the 0 of an orderly
    // close.
    if (revents & (POLLIN | POLLERR | POLLHUP)) {
        ssize_t n;
        do {
            // One read per call: what exceeds kScratchSize stays in the socket, and poll reports
            // it again.
            n = ::recv(c.fd, scratch_.get(), kScratchSize, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            out.events |= kEventRead;
            if (!c.buffer) c.buffer = std::make_shared<ReceiveBuffer>();
            c.buffer->Append(scratch_.get(), static_cast<std::size_t>(n));
            out.buffer = c.buffer;
            // Counts this read alone, while the buffer may still hold earlier bytes.
            out.bytesRead = static_cast<uint32_t>(n);
        } else if (n == 0) {
            // The peer's orderly close.
            out.events |= kEventClose;
            c.closed = true;
            return 0;
        } else {
            const uint32_t code = WsaCodeFromErrno(errno);
            if (code == kWsaEConnReset || code == kWsaEConnAborted) {
                // A reset is the close event with its error code.
                out.events |= kEventClose;
                c.closed = true;
                return code;
            }
            if (code != kWsaEWouldBlock) {
                out.events |= kEventRead;
                removeAt(index);
                return code;
            }
        }
    }
    if ((revents & POLLOUT) && c.pendingPos < c.pending.size()) {
        out.events |= kEventWrite;
        while (c.pendingPos < c.pending.size()) {
            const ssize_t n = ::send(c.fd, c.pending.data() + c.pendingPos, c.pending.size() - c.pendingPos,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                const uint32_t code = WsaCodeFromErrno(errno);
                if (code == kWsaEWouldBlock) break;
                removeAt(index);
                return code;
            }
            c.pendingPos += static_cast<std::size_t>(n);
            out.bytesSent += static_cast<uint32_t>(n);
        }
        if (c.pendingPos >= c.pending.size()) {
            // The swap gives the memory back, which clear() would keep.
            std::vector<uint8_t>().swap(c.pending);
            c.pendingPos = 0;
        }
    }
    return 0;
}

// Returns 0 both when everything was sent and when the rest was queued. Of 10000 bytes with 6000
// taken, 4000 are copied to pending, so the caller's memory need not outlive the call, and serve
// sends them once the socket is writable. Until then further sends get kWsaIoPending and none of
// their bytes are taken, which keeps the stream in order.
uint32_t EventSocket::SendTo(SocketHandle socket, const void* data, std::size_t length) {
    Guard g = InterruptLock();
    if (state_.load() != kStateConnected) return kWsaENotConn;
    std::size_t index = 0;
    while (index < table_.size() && table_[index]->fd != socket)
        ++index;
    if (index == table_.size() || socket <= 0) return kWsaInvalidParameter;
    Connection& c = *table_[index];
    if (c.closed) return kWsaEShutdown;
    if (c.connecting) return kWsaENotConn;
    if (c.pendingPos < c.pending.size()) return kWsaIoPending;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::send(c.fd, p + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            const uint32_t code = WsaCodeFromErrno(errno);
            if (code == kWsaEWouldBlock) {
                c.pending.assign(p + done, p + length);
                c.pendingPos = 0;
                return 0;
            }
            removeAt(index);
            return code;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Entry i of both lists describes the same connection. The lists are a snapshot: once the guard is
// released, a handle may be closed.
uint32_t EventSocket::GetAllConnectedSockets(std::vector<SocketHandle>& sockets,
                                             std::vector<uint32_t>& addresses) {
    sockets.clear();
    addresses.clear();
    Guard g = InterruptLock();
    for (const auto& c : table_) {
        if (c->peer == 0 || c->closed) continue;
        sockets.push_back(c->fd);
        addresses.push_back(c->peer);
    }
    return 0;
}

uint32_t EventSocket::CloseAll() {
    // The atomic count answers for an empty table without interrupting the worker.
    if (count_.load() == 0) return kWsaENotConn;
    Guard g = InterruptLock();
    removeAll();
    return 0;
}

} // namespace archive
