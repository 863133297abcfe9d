// The client side of a family in every process: sending requests to the host
// (in this process or over the family's socket), the guest's connection and
// reader, routing the host's messages to the slots, and losing the host.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "internal.h"
#include "varnik/os/bytes.h"
#include "varnik/os/shm.h"
#include "varnik/os/socket.h"

namespace varnik::knet {

namespace {

void signalStartupDone(IpcClient& client) {
    if (os::NamedEvent* e = client.startupDone) {
        client.startupDone = nullptr;
        e->set();
    }
}

void allocBuffer(uv_handle_t*, size_t, uv_buf_t* buf) {
    static thread_local char scratch[65536];
    *buf = uv_buf_init(scratch, sizeof scratch);
}

void onHostRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
    IpcClient& client = *static_cast<IpcClient*>(stream->data);
    if (n < 0) {
        CloseClientPipe(client);
        return;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buf->base);
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0 && client.state.load() != clientState::kClosing) {
        uint32_t need = 4;
        if (client.fill >= 4) need = messageSize(client.buffer);
        std::size_t take = std::min<std::size_t>(left, need - client.fill);
        std::memcpy(client.buffer + client.fill, p, take);
        client.fill += static_cast<uint32_t>(take);
        p += take;
        left -= take;
        if (client.fill == 4) {
            uint32_t size = messageSize(client.buffer);
            if (size < kHeaderSize || size > kMaxFromHost) {
                CloseClientPipe(client);
                return;
            }
        }
        if (client.fill >= kHeaderSize && client.fill == messageSize(client.buffer)) {
            const uint32_t size = client.fill;
            client.fill = 0;
            int32_t st = client.state.load();
            if (st == clientState::kWaitingHello || st == clientState::kGuest)
                RouteReply(client, client.buffer, size);
        }
    }
}

// A host that accepts but does not send its hello (its loop is stuck) would
// otherwise hold this process's first call for ever.
constexpr uint64_t kHelloLimitMs = 5000;

void onHelloLate(uv_timer_t* t) {
    IpcClient& client = *static_cast<IpcClient*>(t->data);
    if (client.state.load() != clientState::kWaitingHello) return;
    DebugPrint("no hello from the host within %u ms\n", unsigned(kHelloLimitMs));
    CloseClientPipe(client);
}

// A host whose queue of connections is full (many processes starting at
// once, or a host whose loop is slow to accept) refuses a connect for the
// moment only: the connect is tried again, the process staying a guest to be,
// for as long as a host may take to send its hello.
constexpr uint64_t kConnectRetryMs = 5;
constexpr uint32_t kConnectRetries = kHelloLimitMs / kConnectRetryMs;

void startConnect(IpcClient& client);

void onRetryConnect(uv_timer_t* t) {
    IpcClient& client = *static_cast<IpcClient*>(t->data);
    if (client.state.load() != clientState::kIdle || client.pipeOpen) return;
    if (client.host->role.load() != role::kNone || socketPath().empty()) {
        LoseHost(client);
        return;
    }
    startConnect(client);
}

void onConnected(uv_connect_t* req, int status) {
    IpcClient& client = *static_cast<IpcClient*>(req->data);
    if (status == UV_EAGAIN && client.connectRetries < kConnectRetries) {
        ++client.connectRetries;
        client.retryConnect = true;
        CloseClientPipe(client);
        return;
    }
    if (status < 0) {
        CloseClientPipe(client);
        return;
    }
    client.connectRetries = 0;
    // The host must be a process of this user.
    uv_os_fd_t fd = -1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(&client.pipe), &fd) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        CloseClientPipe(client);
        return;
    }
    client.state.store(clientState::kWaitingHello);
    client.fill = 0;
    uv_timer_start(&client.helloTimer, onHelloLate, kHelloLimitMs, 0);
    uv_read_start(reinterpret_cast<uv_stream_t*>(&client.pipe), allocBuffer, onHostRead);
}

void onPipeClosed(uv_handle_t* h) {
    IpcClient& client = *static_cast<IpcClient*>(h->data);
    client.pipeOpen = false;
    client.fill = 0;
    if (client.retryConnect) {
        client.retryConnect = false;
        client.state.store(clientState::kIdle);
        uv_timer_start(&client.helloTimer, onRetryConnect, kConnectRetryMs, 0);
        return;
    }
    client.connectRetries = 0;
    LoseHost(client);
}

void startConnect(IpcClient& client) {
    client.host->guestConnect.store(1);
    uv_pipe_init(client.loop, &client.pipe, 0);
    client.pipe.data = &client;
    client.pipeOpen = true;
    client.connectRequest.data = &client;
    uv_pipe_connect(&client.connectRequest, &client.pipe, socketPath().c_str(), onConnected);
}

// A whole message from the host is only trusted when its size fits its type.
bool sizeFits(const uint8_t* m, uint32_t size) {
    const uint8_t type = messageType(m);
    const uint32_t min = replyMinSize(type);
    if (size < min) return false;
    if (type == msg::kCommandReply && size < kHeaderSize + commandReplyLength(m + kHeaderSize)) return false;
    return true;
}

} // namespace

void ClientWake(uv_async_t* handle) {
    IpcClient& client = *static_cast<IpcClient*>(handle->data);
    IpcHost& host = *client.host;
    if (client.sendFailed.exchange(false)) {
        CloseClientPipe(client);
        return;
    }
    if (client.state.load() != clientState::kIdle || client.pipeOpen || host.role.load() != role::kNone)
        return;
    const std::string path = socketPath();
    if (path.empty()) {
        signalStartupDone(client);
        return;
    }
    client.connectRetries = 0;
    startConnect(client);
}

// A guest's requests go out from the loop thread or, to spare a wake-up of
// the loop, straight from the caller's thread: one whole message at a time
// under the send lock, so messages never interleave, and never raising
// SIGPIPE. A host that takes nothing for a second counts as gone.
constexpr int32_t kSendWaitMs = 1000;

bool WriteToHost(IpcClient& client, const std::vector<uint8_t>& m) {
    std::lock_guard lock(client.sendLock);
    if (client.sendFd < 0) return false;
    std::error_code ec;
    os::sendAll(client.sendFd, m.data(), m.size(), ec, kSendWaitMs);
    if (!ec) return true;
    // The loop closes the pipe; a caller's thread may not touch it.
    client.sendFailed.store(true);
    uv_async_send(&client.wake);
    return false;
}

void CloseClientPipe(IpcClient& client) {
    if (!client.pipeOpen || client.state.load() == clientState::kClosing) return;
    {
        std::lock_guard lock(client.sendLock);
        client.sendFd = -1;
    }
    client.sendFailed.store(false);
    uv_timer_stop(&client.helloTimer);
    client.state.store(clientState::kClosing);
    uv_close(reinterpret_cast<uv_handle_t*>(&client.pipe), onPipeClosed);
}

void SendToHost(IpcClient& client, std::vector<uint8_t> m) {
    IpcHost& host = *client.host;
    const uint32_t device = messageDevice(m.data());
    const uint8_t type = messageType(m.data());
    if (device >= kDevices || !client.slots) return;
    ClientSlot& slot = client.slots[device];
    setDirection(m.data(), kDirectionToHost);
    const bool isHost = host.role.load() == role::kHost;
    const bool isGuest = !isHost && client.state.load() == clientState::kGuest;
    switch (type) {
    case msg::kOpen:
    case msg::kBind:
        // A guest's first open of a device its host has open goes to the host,
        // which counts it; any other open makes this process the host.
        if (isGuest && link::ready(slot.state.load())) {
            if (!WriteToHost(client, m)) CompleteRequest(slot, status::kRefused, 0);
        } else if (BecomeHost(host, device) == 0) {
            HostDispatch(host, kOwnConnection, m.data(), static_cast<uint32_t>(m.size()));
        } else {
            CompleteRequest(slot, status::kRefused, 0);
        }
        return;
    case msg::kClose:
        if (isHost)
            HostDispatch(host, kOwnConnection, m.data(), static_cast<uint32_t>(m.size()));
        else if (!isGuest || !WriteToHost(client, m))
            CompleteRequest(slot, 0, 0);
        return;
    case msg::kCommandReply:
        return; // the request waits for a command reply
    default:
        if (isHost)
            HostDispatch(host, kOwnConnection, m.data(), static_cast<uint32_t>(m.size()));
        else if (!isGuest || !WriteToHost(client, m))
            CompleteRequest(slot, status::kRefused, 0);
        return;
    }
}

void RouteReply(IpcClient& client, uint8_t* m, uint32_t size) {
    if (messageDirection(m) != kDirectionFromHost) return;
    setDirection(m, 0);
    if (!sizeFits(m, size)) {
        CloseClientPipe(client);
        return;
    }
    const uint8_t type = messageType(m);
    if (type == msg::kHello) {
        if (size == 20 && os::loadLE<uint32_t>(m + kHeaderSize) == kProtocolWord &&
            client.state.load() == clientState::kWaitingHello) {
            uv_timer_stop(&client.helloTimer);
            uv_os_fd_t fd = -1;
            if (uv_fileno(reinterpret_cast<uv_handle_t*>(&client.pipe), &fd) == 0) {
                std::lock_guard lock(client.sendLock);
                client.sendFd = fd;
            }
            client.state.store(clientState::kGuest);
            signalStartupDone(client);
        } else {
            CloseClientPipe(client);
        }
        return;
    }
    const uint32_t device = messageDevice(m);
    if (device >= kDevices || !client.slots) return;
    HandleReply(client.slots[device], m, size);
}

void LoseHost(IpcClient& client) {
    IpcHost& host = *client.host;
    client.state.store(clientState::kIdle);
    if (client.slots) {
        for (uint32_t d = 0; d < kDevices; ++d) {
            ClientSlot& s = client.slots[d];
            // Closed first: a caller woken by the refusal then reads the device as closed.
            SetSlotState(s, link::kClosed, nullptr);
            CompleteRequest(s, status::kRefused, 0);
        }
    }
    host.guestConnect.store(0);
    signalStartupDone(client);
    RemoveLeftovers(client, false);
    if (client.noHostEvent) client.noHostEvent->set();
}

void RemoveLeftovers(IpcClient& client, bool atStartUp) {
    IpcHost& host = *client.host;
    const std::string path = socketPath();
    // A dead host leaves its event set and its socket in place; whoever can
    // own the mutex now clears both, so nobody waits for or connects to a
    // host that is gone. Only a new owner of the mutex may remove the socket.
    // At start-up this is tried only when something was left: the mutex is
    // held a moment, and a process electing itself host then would fail.
    const bool deadHostSigns = (client.hostEvent && client.hostEvent->wait(0) == os::WaitResult::Acquired) ||
                               (!path.empty() && access(path.c_str(), F_OK) == 0);
    if ((!atStartUp || deadHostSigns) && host.role.load() == role::kNone && client.hostMutex) {
        os::WaitResult r = client.hostMutex->lock(0);
        if (r == os::WaitResult::Acquired || r == os::WaitResult::Abandoned) {
            if (client.hostEvent) client.hostEvent->reset();
            if (!path.empty()) unlink(path.c_str());
            client.hostMutex->unlock();
        }
    }
    // A ring that only dead processes had open goes; one in use stays. A
    // guest learns of its host's death from the socket, which the kernel may
    // close a moment before the dead host's other descriptors (its hold on
    // the rings among them), so after a lost host a ring still in use is
    // looked at again a few times over about 150 ms.
    bool inUse = false;
    for (int attempt = 0;; ++attempt) {
        inUse = false;
        for (uint32_t d = 0; d < kDevices; ++d)
            for (const char* prefix : {kAdcMapping, kDacMapping}) {
                std::error_code ec;
                if (!os::removeUnusedSharedMemory(sampleMappingName(prefix, d), ec) && !ec) inUse = true;
            }
        if (!inUse || atStartUp || attempt == 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
}

} // namespace varnik::knet
