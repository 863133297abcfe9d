// The host side of a family: the election through the global mutex, the
// socket server and its guest connections, the dispatch of requests into the
// device link (command locks, one request at a time per device, queued
// requests of other connections), messages back to guests, and giving the
// role up.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "varnik/knet/testing.h"
#include "varnik/os/bytes.h"
#include "varnik/os/clock.h"
#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/lowmem.h"
#include "varnik/quorin/adc_info.h"

namespace varnik::knet {

// Serves the guests of one process family and feeds their requests to a device link. Bytes from a
// guest are assembled in onGuestRead, checked in HostDispatch and admitted per device by admit,
// which answers, queues or runs them through the link. The link answers through the reply
// functions and ends a request with requestDone, which arms a timer so that runNext takes the next
// one from the queue. IpcHost::role gates the traffic: requests and replies pass only while it is
// kHost. BecomeHost must succeed first, and giveUpRole starts a teardown that teardownStep repeats
// until sockets, guests and links are gone.
DeviceLink* makeTcpLink(IpcHost& host);
// Defined where the firmware pack is built in (the family A library); the
// other families have none and run nothing in its place.
[[gnu::weak, gnu::visibility("hidden")]] void LoadFirmwarePack();

namespace {

// Ten MiB. QueueToGuest compares it with what libuv still holds for the guest before it adds a
// message, so the backlog may pass it by one message.
constexpr std::size_t kGuestBacklogLimit = 0xA00000; // a guest that stops reading is dropped
// How long a closing guest connection may take to receive its last messages.
// A guest that stops reading must not hold back the end of the host role, which
// would keep every process of the family from becoming host.
constexpr int64_t kFlushLimitMs = 1000;
// The interval at which teardownStep looks again at guests still flushing, so one that stalls is
// cut off at most about this long after the limit.
constexpr int64_t kFlushCheckMs = 100;
// The affinity the loop thread had before elevateLoopThread changed it; valid only once
// haveProcessMask is set.
cpu_set_t processMask;
bool haveProcessMask = false;
// True from the uv_close of the server until its callback. teardownStep runs several times in
// between and must not close the same handle twice.
bool serverClosing = false;
// Once set it stays set, and it is read only when BecomeHost chooses the link for the first time.
std::atomic<bool> standInWanted{false};
// The stand-in device of a program that has one (tests link it in); a
// shipped library has none and always takes the TCP link.
std::atomic<DeviceLink* (*)()> standInFactory{nullptr};
std::atomic<void (*)(const char*)> debugSink{nullptr}; // set by tests from their own thread
std::atomic<void (*)(uint32_t, const uint8_t*, uint32_t)> replyTap{nullptr};

void closeConnection(GuestConnection* c, bool flush);
void teardownStep(uv_timer_t* t);

// Runs the firmware pack's once-initialisation when the pack is built in.
void packOnceHook() {
    // A weak function that nobody defines has a null address, so this test keeps a library without
    // the pack from calling address zero.
    if (LoadFirmwarePack) LoadFirmwarePack();
}

// Closing connections stay in the list until libuv has finished with their handle. They are passed
// over here, so a late reply to one of them is dropped.
GuestConnection* findGuest(IpcHost& host, uint32_t id) {
    for (GuestConnection* c : host.guests)
        if (c->id == id && !c->closing) return c;
    return nullptr;
}

// Moves the calling thread off CPU 0 and asks for the highest priority. A mask of CPUs 0 to 3
// becomes 1 to 3; a mask of CPU 0 alone would become empty and is left as it is. A refused
// priority is no error: the thread goes on with the one it had.
void elevateLoopThread(IpcHost& host) {
    if (sched_getaffinity(0, sizeof processMask, &processMask) == 0) {
        haveProcessMask = true;
        cpu_set_t mask = processMask;
        CPU_CLR(0, &mask);
        if (CPU_COUNT(&mask) > 0) pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
    }
    // getpriority may return -1 as a genuine nice value, so only errno, cleared beforehand, tells
    // a failure from a result.
    errno = 0;
    int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20) == 0) {
        host.savedNice = before;
        host.niceRaised = true;
    }
}

// Acts on the calling thread, so it has to run on the same thread as elevateLoopThread. The nice
// value is put back only if raising it had worked.
void restoreLoopThread(IpcHost& host) {
    if (haveProcessMask) pthread_setaffinity_np(pthread_self(), sizeof processMask, &processMask);
    if (host.niceRaised) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), host.savedNice);
    host.niceRaised = false;
}

// Leaves the record, the description and the timer alone. A timer still armed does no harm:
// runNext then finds no pending stop and an empty queue.
void resetContext(DeviceContext& c) {
    c.linkState = link::kClosed;
    c.address = {};
    c.requester = c.requestType = c.lockOwner = c.lockCount = 0;
    c.busy = c.pendingStop = false;
    c.queue.clear();
    c.exclusiveHolder = c.starter = 0;
    c.holders.clear();
}

// A write that failed (the guest has gone) closes that guest's connection; the
// others are served on. Writes cancelled by a close need nothing more.
void onGuestWrite(uv_write_t* w, int status) {
    auto* c = static_cast<GuestConnection*>(w->handle->data);
    // The request lives inside the PendingWrite, so w is gone after this line; c and status were
    // taken before it.
    delete static_cast<PendingWrite*>(w->data);
    if (status < 0 && status != UV_ECANCELED) closeConnection(c, false);
}

// Takes the bytes over and keeps them in a PendingWrite until onGuestWrite, because libuv reads
// the buffer after this call has returned. It may close the connection, so callers walking the
// guest list must expect that.
void QueueToGuest(GuestConnection* c, std::vector<uint8_t> bytes) {
    if (c->closing) return;
    if (uv_stream_get_write_queue_size(reinterpret_cast<uv_stream_t*>(&c->pipe)) >= kGuestBacklogLimit) {
        closeConnection(c, false);
        return;
    }
    auto* w = new PendingWrite;
    w->bytes = std::move(bytes);
    w->request.data = w;
    uv_buf_t buf =
        uv_buf_init(reinterpret_cast<char*>(w->bytes.data()), static_cast<unsigned>(w->bytes.size()));
    // When uv_write itself returns an error it does not call the callback, so the PendingWrite has
    // to be freed here.
    if (uv_write(&w->request, reinterpret_cast<uv_stream_t*>(&c->pipe), &buf, 1, onGuestWrite) != 0) {
        delete w;
        closeConnection(c, false);
    }
}

void kickQueue(DeviceContext& c);

// Drops every reference of the devices to a connection that has gone.
void forgetConnection(IpcHost& host, uint32_t id) {
    // The contexts are made by the first BecomeHost and do not exist before it.
    if (!host.contexts) return;
    for (uint32_t d = 0; d < kDevices; ++d) {
        DeviceContext& c = host.contexts[d];
        if (c.exclusiveHolder == id) {
            c.exclusiveHolder = 0;
            auto* r = reinterpret_cast<_ADC_INFO_EXT*>(c.record);
            // Only the low byte survives: 0x0103 becomes 0x0003. ModifyCode moves on by one,
            // wrapping from 65535 to 0, and the changed record goes to everyone still connected.
            if ((r->ModaADC >> 8) != 0) {
                r->ModaADC &= 0xFF;
                r->ModifyCode = static_cast<uint16_t>(r->ModifyCode + 1);
                broadcastInfo(c);
            }
        }
        if (c.starter == id) {
            DebugPrint("[%d/%d] remove start guest\n", int(d),
                       int(reinterpret_cast<_ADC_INFO_EXT*>(c.record)->SerialNumberDSP));
            c.starter = 0;
            // Connection 0 is nobody: SendToGuest drops what is addressed to it. The requester is
            // therefore cleared before the link is told to stop.
            if (c.requester == id) c.requester = 0;
            if (host.link) host.link->autoStop(c);
        }
        if (c.requester == id) c.requester = 0;
        c.queue.erase(std::remove_if(c.queue.begin(), c.queue.end(),
                                     [&](const QueuedRequest& q) { return q.connection == id; }),
                      c.queue.end());
        // A lock whose owner has gone would hold the others' requests in the queue for good. If a
        // request is still running, the kick is left to requestDone.
        if (c.lockOwner == id) {
            c.lockOwner = 0;
            c.lockCount = 0;
            if (!c.busy) kickQueue(c);
        }
        if (host.link) host.link->connectionGone(c, id);
        // The last holder's leaving closes the link, but only in the host role. While the role is
        // being given up, teardownStep closes the links itself.
        if (c.holders.erase(id) && c.holders.empty() && c.linkState != link::kClosed &&
            host.role.load() == role::kHost && host.link)
            host.link->closeLink(c);
    }
}

// The one place where a listed guest is freed, since libuv may use the handle until this callback.
// During a teardown it runs the next step, which may have been waiting for the list to empty.
void onConnectionClosed(uv_handle_t* h) {
    auto* c = static_cast<GuestConnection*>(h->data);
    IpcHost& host = *c->host;
    host.guests.remove(c);
    delete c;
    if (host.role.load() == role::kGivingUp) teardownStep(&host.releaseTimer);
}

void onShutdown(uv_shutdown_t* s, int) {
    auto* c = static_cast<GuestConnection*>(s->handle->data);
    delete s;
    // Cut short by the flush limit: the connection is closing already.
    if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&c->pipe)))
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe), onConnectionClosed);
}

// With flush, the messages already queued are sent before the socket closes; without it they are
// cancelled. The object stays in the guest list either way, so loops over the list may call this.
void closeConnection(GuestConnection* c, bool flush) {
    if (c->closing) return;
    // Set before forgetConnection, whose broadcasts then skip this guest and whose side effects
    // cannot enter the close of the same connection again.
    c->closing = true;
    uv_read_stop(reinterpret_cast<uv_stream_t*>(&c->pipe));
    forgetConnection(*c->host, c->id);
    if (flush) {
        auto* s = new uv_shutdown_t;
        // uv_shutdown waits for the pending writes. If it cannot start, its callback will not
        // come, so the request is freed and the pipe closed directly.
        if (uv_shutdown(s, reinterpret_cast<uv_stream_t*>(&c->pipe), onShutdown) == 0) {
            c->flushing = true;
            c->flushSinceMs = os::perfCounter() / 1'000'000;
            return;
        }
        delete s;
    }
    uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe), onConnectionClosed);
}

void allocBuffer(uv_handle_t*, size_t, uv_buf_t* buf) {
    // One buffer serves every connection because onGuestRead copies all it was given before it
    // returns.
    static thread_local char scratch[65536];
    *buf = uv_buf_init(scratch, sizeof scratch);
}

// Rebuilds messages from a byte stream, in which one read may hold part of a message or several.
// If a 40-byte message arrives as 10 and 30 bytes, the first read takes 4 for the size and then 6,
// and the second completes it with 30. A read of 0 bytes changes nothing.
void onGuestRead(uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
    auto* c = static_cast<GuestConnection*>(stream->data);
    if (n < 0) {
        closeConnection(c, false);
        return;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buf->base);
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0 && !c->closing) {
        uint32_t need = 4;
        if (c->fill >= 4) need = messageSize(c->buffer);
        std::size_t take = std::min<std::size_t>(left, need - c->fill);
        std::memcpy(c->buffer + c->fill, p, take);
        c->fill += static_cast<uint32_t>(take);
        p += take;
        left -= take;
        if (c->fill == 4) {
            uint32_t size = messageSize(c->buffer);
            // Checked as soon as the size field is complete. The upper bound keeps the copy inside
            // the connection's buffer; the lower one keeps need - fill, which is unsigned, from
            // wrapping round.
            if (size > kMaxToHost || size < kHeaderSize) {
                closeConnection(c, false);
                return;
            }
        }
        if (c->fill >= kHeaderSize && c->fill == messageSize(c->buffer)) {
            const uint32_t size = c->fill;
            // Reset before the dispatch, so that the next message starts at the front. The
            // dispatch may close the connection, which the loop condition then notices.
            c->fill = 0;
            if (messageDevice(c->buffer) < kDevices) HostDispatch(*c->host, c->id, c->buffer, size);
        }
    }
}

// The process id serves as connection id where it can. Ids 0 and 1 stand for nobody and for the
// host's own client, so they are not given out. A second connection of the same process, even
// while the first is still closing, gets a number from the counter, which goes back to 2 after it
// wraps.
uint32_t assignConnectionId(IpcHost& host, int pid) {
    auto taken = [&](uint32_t id) {
        for (GuestConnection* g : host.guests)
            if (g->id == id) return true;
        return false;
    };
    if (pid > 1 && !taken(static_cast<uint32_t>(pid))) return static_cast<uint32_t>(pid);
    for (;;) {
        uint32_t id = host.nextConnectionId++;
        if (host.nextConnectionId < 2) host.nextConnectionId = 2;
        if (id >= 2 && !taken(id)) return id;
    }
}

void giveUpRole(IpcHost& host) {
    if (host.role.load() != role::kHost) return;
    restoreLoopThread(host);
    host.role.store(role::kGivingUp);
    // The teardown starts from a zero timer rather than by a direct call, because callers may be
    // in the middle of work on a context that the teardown resets.
    uv_timer_start(&host.releaseTimer, teardownStep, 0, 0);
}

void onNewGuest(uv_stream_t* server, int status) {
    IpcHost& host = *static_cast<IpcHost*>(server->data);
    if (status < 0 || host.role.load() != role::kHost) {
        giveUpRole(host);
        return;
    }
    auto* c = new GuestConnection;
    c->host = &host;
    uv_pipe_init(host.loop, &c->pipe, 0);
    c->pipe.data = c;
    if (uv_accept(server, reinterpret_cast<uv_stream_t*>(&c->pipe)) != 0) {
        // This connection never entered the guest list, so it gets a callback of its own that only
        // frees it.
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
                 [](uv_handle_t* h) { delete static_cast<GuestConnection*>(h->data); });
        giveUpRole(host);
        return;
    }
    // Only processes of this user share the devices.
    uv_os_fd_t fd = -1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(&c->pipe), &fd) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        DebugPrint("refused a guest of uid %d\n", int(cred.uid));
        c->closing = true;
        // A refused connection is listed too, already marked as closing, so that a teardown waits
        // for its handle and onConnectionClosed frees it like any other.
        host.guests.push_front(c);
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe), onConnectionClosed);
        return;
    }
    c->id = assignConnectionId(host, cred.pid);
    host.guests.push_front(c);
    // The read callback runs from the loop, so no request of this guest is handled before the
    // messages below are queued.
    uv_read_start(reinterpret_cast<uv_stream_t*>(&c->pipe), allocBuffer, onGuestRead);
    uint32_t sent = 0;
    // Tells the newcomer the state and record of every device that is not closed, in one write per
    // device. The search ends once as many devices were sent as are in use.
    for (uint32_t d = 0; d < kDevices && sent < host.inUseCount.load(); ++d) {
        DeviceContext& ctx = host.contexts[d];
        if (ctx.linkState == link::kClosed) continue;
        ++sent;
        StateBody sb{static_cast<uint32_t>(ctx.linkState), ctx.address};
        auto state = makeMessage(msg::kState, d, &sb, sizeof sb);
        std::vector<uint8_t> info(kHeaderSize + kRecordSize + kDescriptionSize);
        MessageHeader h{static_cast<uint32_t>(info.size()), msg::kInfo, d, 0};
        std::memcpy(info.data(), &h, sizeof h);
        std::memcpy(info.data() + kHeaderSize, ctx.record, kRecordSize);
        std::memcpy(info.data() + kHeaderSize + kRecordSize, ctx.description, kDescriptionSize);
        state.insert(state.end(), info.begin(), info.end());
        setDirection(state.data(), kDirectionFromHost);
        // The second message starts at byte 36, right behind the state message. The offset must
        // follow if the size of StateBody or of the header changes.
        setDirection(state.data() + 36, kDirectionFromHost);
        QueueToGuest(c, std::move(state));
    }
    // Hello goes last, so a guest that reads it has already received the open devices.
    uint32_t word = kProtocolWord;
    auto hello = makeMessage(msg::kHello, 0, &word, 4);
    setDirection(hello.data(), kDirectionFromHost);
    QueueToGuest(c, std::move(hello));
}

void onServerClosed(uv_handle_t* h) {
    IpcHost& host = *static_cast<IpcHost*>(h->data);
    host.serverOpen = false;
    serverClosing = false;
    // The mutex is still held here, as teardownStep unlocks it only after the server is closed.
    // The path therefore cannot yet belong to a successor's socket.
    unlink(socketPath().c_str());
    if (host.role.load() == role::kGivingUp) teardownStep(&host.releaseTimer);
}

// One pass of giving the role up, entered from the release timer and from the close callbacks.
// Each pass does what it can and returns if something is still open: first the server and guests,
// then the links, and last the mutex, the contexts and the role.
void teardownStep(uv_timer_t* t) {
    IpcHost& host = *static_cast<IpcHost*>(t->data);
    if (host.role.load() != role::kGivingUp) return;
    if (host.serverOpen && !serverClosing) {
        serverClosing = true;
        uv_close(reinterpret_cast<uv_handle_t*>(&host.server), onServerClosed);
    }
    const int64_t now = os::perfCounter() / 1'000'000;
    bool flushing = false;
    for (auto it = host.guests.begin(); it != host.guests.end();) {
        GuestConnection* c = *it++;
        if (!c->closing) closeConnection(c, true);
        auto* handle = reinterpret_cast<uv_handle_t*>(&c->pipe);
        // Skips guests that are not flushing or whose handle is closing already; closing a handle
        // twice is an error in libuv.
        if (!c->flushing || uv_is_closing(handle)) continue;
        // A flush begun at 5000 ms is cut short by the first pass at 6000 ms or later.
        if (now - c->flushSinceMs >= kFlushLimitMs)
            uv_close(handle, onConnectionClosed); // its shutdown ends cancelled
        else
            flushing = true;
    }
    if (flushing) uv_timer_start(&host.releaseTimer, teardownStep, kFlushCheckMs, 0);
    if (host.serverOpen || !host.guests.empty()) return; // the close callbacks come back here
    bool linksOpen = false;
    if (host.contexts) {
        for (uint32_t d = 0; d < kDevices; ++d) {
            DeviceContext& c = host.contexts[d];
            int32_t s = c.linkState;
            if (s != link::kClosed && host.link) host.link->closeLink(c);
            // Read again because closeLink may have finished at once or only begun. The states
            // listed below hold the teardown back; others, such as a model number left by a failed
            // identification, do not.
            s = c.linkState;
            if (s == link::kOpen || s == link::kConnecting || s == link::kConfiguring || s == link::kLost ||
                s == link::kLostStreaming || s == link::kResuming)
                linksOpen = true;
        }
    }
    if (linksOpen) {
        uv_timer_start(&host.releaseTimer, teardownStep, 10, 0);
        return;
    }
    // Released only now that every link is down, so the next host does not meet devices this
    // process is still using.
    if (host.mutex) host.mutex->unlock();
    host.mutex.reset();
    if (host.event) host.event->reset();
    host.event.reset();
    if (host.contexts)
        for (uint32_t d = 0; d < kDevices; ++d)
            resetContext(host.contexts[d]);
    for (auto& f : host.inUse)
        f.store(0);
    host.inUseCount.store(0);
    host.role.store(role::kNone);
    // Told last, when the role is kNone: during kGivingUp a new BecomeHost would be turned away.
    LoseHost(*host.client);
}

void runNext(uv_timer_t* t);

// Goes through a zero timer, so a link that ends a request inside execute does not recurse into
// the next one. Starting the timer again while it is armed still gives a single run.
void kickQueue(DeviceContext& c) {
    if (!c.queue.empty() || c.pendingStop) uv_timer_start(&c.nextTimer, runNext, 0, 0);
}

// While an open or bind runs, the link state is only passing through, so admit does not judge a
// second open by it but queues it.
bool openRunning(const DeviceContext& c) {
    return c.busy && (c.requestType == msg::kOpen || c.requestType == msg::kBind);
}

void runRequest(DeviceContext& c, uint32_t connection, std::vector<uint8_t>& m) {
    // Set before the link is called: if the link ends the request within execute, requestDone's
    // clearing of the flag must be the last word.
    c.busy = true;
    c.requester = connection;
    c.requestType = messageType(m.data());
    if (c.host->link)
        c.host->link->execute(c, connection, m.data(), static_cast<uint32_t>(m.size()));
    else {
        replyStatus(c, connection, messageType(m.data()), status::kRefused);
        requestDone(c);
    }
}

// Admits a request: answered at once, queued behind a lock or a running
// request, or run now.
void admit(DeviceContext& c, uint32_t connection, std::vector<uint8_t> m) {
    const uint8_t type = messageType(m.data());
    if ((type == msg::kOpen || type == msg::kBind) && !openRunning(c)) {
        // A model number that a failed identification left is no open link.
        const bool modelNumber =
            c.linkState >= 14 && c.linkState != link::kLostStreaming && c.linkState != link::kResuming;
        // The link is up already, so the caller merely joins the holders and gets 0 at once, even
        // while another connection holds the lock or a request is running.
        if (c.linkState != link::kClosed && !modelNumber) {
            c.holders.insert(connection);
            replyStatus(c, connection, type, 0);
            return;
        }
        if (connection != kOwnConnection) {
            // Guests reach only devices that the host has open.
            replyStatus(c, connection, type, status::kRefused);
            return;
        }
    }
    if (type == msg::kClose) {
        c.holders.erase(connection);
        // A process that no longer has the device open cannot unlock its
        // commands (its library refuses the unlock of a closed device), so
        // its last close lets the lock go rather than keep the others queued.
        if (c.lockOwner == connection) {
            c.lockOwner = 0;
            c.lockCount = 0;
            if (!c.busy) kickQueue(c);
        }
        // Only the last holder's close reaches the link. With holders 1 and 4321, a close from
        // 4321 is just answered with 0; the later close from 1 goes on to the device.
        if (!c.holders.empty()) {
            replyStatus(c, connection, type, 0);
            return;
        }
    }
    // The owner of the lock passes unless the device is busy; the others wait in order of arrival,
    // with at most one entry per connection.
    if ((c.lockOwner != 0 && c.lockOwner != connection) || c.busy) {
        for (auto& q : c.queue) {
            if (q.connection != connection) continue;
            // A connection's newer request replaces its older one. The older
            // one is not answered: its caller has given up already (one request
            // per device and process), and an answer of the same type would
            // complete the newer request instead.
            q.message = std::move(m);
            return;
        }
        c.queue.push_back({connection, std::move(m)});
        return;
    }
    runRequest(c, connection, m);
}

void runNext(uv_timer_t* t) {
    DeviceContext& c = *static_cast<DeviceContext*>(t->data);
    // Loops because admit may answer a request without making the device busy, and then the next
    // one can follow at once.
    while (!c.busy) {
        if (c.pendingStop && c.host->link) {
            c.pendingStop = false;
            c.host->link->autoStop(c);
            continue;
        }
        auto it = c.queue.begin();
        // Under a lock only the owner's entry may run; the others keep their places until the lock
        // is gone.
        if (c.lockOwner != 0)
            it = std::find_if(c.queue.begin(), c.queue.end(),
                              [&](const QueuedRequest& q) { return q.connection == c.lockOwner; });
        if (it == c.queue.end()) return;
        // Taken out of the queue before admit, which may itself change the queue.
        QueuedRequest q = std::move(*it);
        c.queue.erase(it);
        admit(c, q.connection, std::move(q.message));
    }
}

} // namespace

// ---- election ----

int BecomeHost(IpcHost& host, uint32_t device) {
    if (host.role.load() == role::kGivingUp || host.guestConnect.load()) return -1;
    std::call_once(host.packOnce, packOnceHook);
    // A device already marked only reports the current role. So does a further device when another
    // is counted, as the next line shows; the first one alone goes through the election.
    if (host.inUse[device].exchange(1)) return host.role.load() == role::kHost ? 0 : -1;
    if (host.inUseCount.fetch_add(1) + 1 > 1) return host.role.load() == role::kHost ? 0 : -1;
    // Takes back the mark and the count, so that a later attempt starts afresh. It does not unlock
    // the mutex: paths that already own it unlock it first.
    auto undo = [&] {
        host.mutex.reset();
        host.event.reset();
        host.inUseCount.fetch_sub(1);
        host.inUse[device].store(0);
        return -1;
    };
    if (!host.contexts) {
        // Kept for the life of the process: their timers belong to the loop.
        host.contexts.reset(new DeviceContext[kDevices]);
        for (uint32_t d = 0; d < kDevices; ++d) {
            DeviceContext& c = host.contexts[d];
            c.device = d;
            c.host = &host;
            uv_timer_init(host.loop, &c.nextTimer);
            c.nextTimer.data = &c;
        }
        uv_timer_init(host.loop, &host.releaseTimer);
        host.releaseTimer.data = &host;
        if (!host.link) {
            DeviceLink* (*standIn)() = standInFactory.load();
            host.link = standIn && (standInWanted.load() || std::getenv("VARNIK_KNET_STANDIN"))
                            ? standIn()
                            : makeTcpLink(host);
        }
    }
    std::error_code ec;
    const std::string code = globals().family->code;
    host.event = os::NamedEvent::open("Global\\knet_ipc_event." + code, true, false, ec);
    if (!host.event) return undo();
    host.mutex = os::NamedMutex::open("Global\\knet_ipc_mutex." + code, ec);
    if (!host.mutex) return undo();
    // A zero wait, so the loop thread does not stall when another process is host. An abandoned
    // mutex counts as won: its owner died holding it.
    os::WaitResult owned = host.mutex->lock(0);
    if (owned == os::WaitResult::Abandoned)
        DebugPrint("host mutex of family %s was abandoned\n", code.c_str());
    else if (owned != os::WaitResult::Acquired)
        return undo();
    const std::string path = socketPath();
    // Only the new owner of the mutex may remove what a dead host left behind.
    unlink(path.c_str());
    uv_pipe_init(host.loop, &host.server, 0);
    host.server.data = &host;
    // The path is empty when there is no runtime directory or the name is too long. The handle is
    // initialised by now and has to be closed through libuv even on failure.
    if (path.empty() || uv_pipe_bind(&host.server, path.c_str()) != 0) {
        host.mutex->unlock();
        uv_close(reinterpret_cast<uv_handle_t*>(&host.server), nullptr);
        return undo();
    }
    // Set before uv_listen, so the mode is in place before the first connection is possible.
    chmod(path.c_str(), 0600);
    host.serverOpen = true;
    elevateLoopThread(host);
    // Guests that start together connect together: the queue of connections
    // not yet accepted holds them all, where a queue of one would refuse them.
    if (uv_listen(reinterpret_cast<uv_stream_t*>(&host.server), SOMAXCONN, onNewGuest) != 0) {
        restoreLoopThread(host);
        host.mutex->unlock();
        host.serverOpen = false;
        uv_close(reinterpret_cast<uv_handle_t*>(&host.server), nullptr);
        unlink(path.c_str());
        return undo();
    }
    host.role.store(role::kHost);
    // Signalled last, when the socket listens and the role is stored, so that a process waiting
    // for the event finds a host to connect to.
    host.event->set();
    return 0;
}

// With devices 0 and 2 in use, releasing 0 lowers the count to 1 and keeps the role; releasing 2
// then gives it up. The exchange makes a repeated release of one device count once. The result is
// -1 only when this process is not the host.
int ReleaseHostRole(IpcHost& host, uint32_t device) {
    if (host.role.load() != role::kHost) return -1;
    if (device >= kDevices || !host.inUse[device].exchange(0)) return 0;
    if (host.inUseCount.fetch_sub(1) - 1 > 0) return 0;
    giveUpRole(host);
    return 0;
}

// ---- requests at the host ----

void HostDispatch(IpcHost& host, uint32_t connection, uint8_t* m, uint32_t size) {
    if (messageDirection(m) != kDirectionToHost) return;
    setDirection(m, 0);
    const uint32_t device = messageDevice(m);
    if (device >= kDevices || !host.contexts || host.role.load() != role::kHost) return;
    const uint8_t type = messageType(m);
    const uint32_t need = requestSize(type);
    if (need == 0) return;
    // A known type with the wrong length closes the guest's connection. The host's own client has
    // no entry in the guest list, so its message is merely dropped.
    if (size != need) {
        if (GuestConnection* c = findGuest(host, connection)) closeConnection(c, false);
        return;
    }
    DeviceContext& c = host.contexts[device];
    // Goes round the queue: admit would put it behind the very open it is meant to cancel.
    if (type == msg::kCancelOpen) {
        if (c.busy && c.requestType == msg::kOpen && host.link) host.link->cancelOpen(c);
        return;
    }
    admit(c, connection, std::vector<uint8_t>(m, m + size));
}

// Delivers to one connection. The host's own client gets the message by a direct call and without
// a socket; a guest that has left in the meantime gets nothing, and the caller is not told.
void SendToGuest(std::vector<uint8_t> m, uint32_t connection, IpcHost& host) {
    if (host.role.load() != role::kHost || connection == 0) return;
    setDirection(m.data(), kDirectionFromHost);
    if (auto tap = replyTap.load()) tap(connection, m.data(), static_cast<uint32_t>(m.size()));
    if (connection == kOwnConnection) {
        RouteReply(*host.client, m.data(), static_cast<uint32_t>(m.size()));
        return;
    }
    if (GuestConnection* c = findGuest(host, connection)) QueueToGuest(c, std::move(m));
}

void Broadcast(const std::vector<uint8_t>& m, IpcHost& host) {
    if (host.role.load() != role::kHost) return;
    SendToGuest(m, kOwnConnection, host);
    for (auto it = host.guests.begin(); it != host.guests.end();) {
        // The iterator moves on before the guest is used. Each guest needs a copy because
        // QueueToGuest takes the bytes over.
        GuestConnection* c = *it++;
        if (c->closing) continue;
        std::vector<uint8_t> copy = m;
        setDirection(copy.data(), kDirectionFromHost);
        QueueToGuest(c, std::move(copy));
    }
}

// ---- services for the device link ----

void replyTo(DeviceContext& c, uint32_t connection, uint8_t type, const void* body, uint32_t bodySize) {
    SendToGuest(makeMessage(type, c.device, body, bodySize), connection, *c.host);
}

void replyStatus(DeviceContext& c, uint32_t connection, uint8_t type, int32_t st) {
    // At least 20 bytes, enough for the header and a 32-bit status. Where the reply type demands
    // more, the rest of the body is zero.
    uint32_t size = replyMinSize(type);
    if (size < 20) size = 20;
    std::vector<uint8_t> body(size - kHeaderSize);
    os::storeLE<int32_t>(body.data(), st);
    replyTo(c, connection, type, body.data(), static_cast<uint32_t>(body.size()));
}

void broadcastToAll(DeviceContext& c, uint8_t type, const void* body, uint32_t bodySize) {
    Broadcast(makeMessage(type, c.device, body, bodySize), *c.host);
}

void sendToOwn(DeviceContext& c, uint8_t type, const void* body, uint32_t bodySize) {
    if (c.host->role.load() != role::kHost) return;
    SendToGuest(makeMessage(type, c.device, body, bodySize), kOwnConnection, *c.host);
}

void broadcastToGuests(DeviceContext& c, uint8_t type, const void* body, uint32_t bodySize) {
    IpcHost& host = *c.host;
    if (host.role.load() != role::kHost || host.guests.empty()) return;
    std::vector<uint8_t> m = makeMessage(type, c.device, body, bodySize);
    setDirection(m.data(), kDirectionFromHost);
    for (auto it = host.guests.begin(); it != host.guests.end();) {
        GuestConnection* g = *it++;
        if (!g->closing) QueueToGuest(g, m);
    }
}

void broadcastState(DeviceContext& c) {
    StateBody b{static_cast<uint32_t>(c.linkState), c.address};
    broadcastToAll(c, msg::kState, &b, sizeof b);
}

void broadcastInfo(DeviceContext& c) {
    // The record followed by the description, the same layout that onNewGuest sends to a newcomer.
    uint8_t body[kRecordSize + kDescriptionSize];
    std::memcpy(body, c.record, kRecordSize);
    std::memcpy(body + kRecordSize, c.description, kDescriptionSize);
    broadcastToAll(c, msg::kInfo, body, sizeof body);
}

// Ends an open or bind: the caller becomes a holder before it hears of success. After a failure
// with no holder left the device no longer counts for the host role. That may start the teardown,
// but from the timer, so the context stays usable until this returns.
void finishOpen(DeviceContext& c, uint32_t connection, uint8_t type, int32_t st) {
    if (st == 0) c.holders.insert(connection);
    replyStatus(c, connection, type, st);
    requestDone(c);
    if (st != 0 && c.holders.empty()) ReleaseHostRole(*c.host, c.device);
}

void requestDone(DeviceContext& c) {
    c.busy = false;
    c.requester = 0;
    c.requestType = 0;
    kickQueue(c);
}

// For a change that may let a waiting request run without a request having ended. While one is
// running there is nothing to do, since requestDone kicks the queue.
void offerNextRequest(DeviceContext& c) {
    if (!c.busy) kickQueue(c);
}

// ---- sample mappings and debug lines ----

std::string sampleMappingName(const char* prefix, uint32_t device) {
    return std::string("Global\\") + prefix + "." + globals().family->code + "." + std::to_string(device);
}

int OpenSampleMapping(SampleMapping& m, const char* prefix, uint32_t device, uint32_t samples, bool create) {
    // Later opens share the existing mapping and only count it; the size given by the first one
    // stands.
    if (m.memory) {
        m.references.fetch_add(1);
        return 0;
    }
    const std::string name = sampleMappingName(prefix, device);
    std::error_code ec;
    // In memory only: a ring is written at the stream's rate and never wants a disk.
    os::ShmOptions options;
    options.below4G = true; // the record carries the ring's address in 32 bits
    options.reserve = true; // no fault for want of memory in the middle of a stream
    auto mem =
        os::SharedMemory::open(name, ringMappingSize(samples),
                               create ? os::OpenMode::CreateOrOpen : os::OpenMode::OpenExisting, ec, options);
    // Only a creator that ran out of room falls back to a file; any other failure is reported
    // below.
    if (!mem && create && ec == std::errc::no_space_on_device) {
        // A machine whose shared memory is too small for the ring: a file of
        // the runtime directory still works (its openers look there too),
        // only more slowly where that directory is on a disk.
        DebugPrint("sample ring [%d] has no room in shared memory: a file of the runtime directory\n",
                   int(device));
        options.fileBacked = true;
        options.reserve = false;
        mem = os::SharedMemory::open(name, ringMappingSize(samples), os::OpenMode::CreateOrOpen, ec, options);
    }
    if (!mem) {
        DebugPrint("create file mapping [%d] failed: 0x%x\n", int(device), unsigned(ec.value()));
        return -1;
    }
    // The address must fit the record's 32 bits. On failure the local pointer unmaps the memory,
    // and the mapping structure has not been touched.
    if (!os::fitsIn32(mem->data(), mem->size())) {
        DebugPrint("map view of file [%d] failed: 0x%x\n", int(device), unsigned(ENOMEM));
        return -1;
    }
    m.view = mem->data();
    m.samples = samples;
    m.header = ringHeaderOf(m.view, samples);
    m.memory = std::move(mem);
    std::memset(m.reserved, 0, sizeof m.reserved);
    m.references.store(1);
    return 0;
}

void CloseAllAtExit(IpcHost& host, IpcClient& client) {
    if (host.role.load() == role::kHost) {
        // The links are closed while the role is still kHost, because Broadcast sends nothing in
        // any other role.
        if (host.contexts && host.link)
            for (uint32_t d = 0; d < kDevices; ++d)
                if (host.contexts[d].linkState != link::kClosed) host.link->closeLink(host.contexts[d]);
        giveUpRole(host); // also when no link was left open
    }
    if (client.slots)
        for (uint32_t d = 0; d < kDevices; ++d)
            for (SampleMapping* m : {&client.slots[d].adc, &client.slots[d].dac}) {
                // Forces the count to one, so that a single release unmaps the ring however many
                // opens are outstanding.
                m->references.store(1);
                ReleaseSampleMapping(*m);
            }
}

void ReleaseSampleMapping(SampleMapping& m) {
    if (!m.memory) return;
    // Going from 2 to 1 keeps the memory; from 1 to 0 unmaps it and clears the fields that pointed
    // into it.
    if (m.references.fetch_sub(1) - 1 > 0) return;
    m.memory.reset();
    m.view = nullptr;
    m.header = nullptr;
    m.samples = 0;
    std::memset(m.reserved, 0, sizeof m.reserved);
}

void DebugPrint(const char* format, ...) {
    char small[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n <= 0) return;
    std::string text;
    if (std::size_t(n) < sizeof small) {
        text.assign(small, std::size_t(n));
    } else {
        // vsnprintf returns the full length without the terminator, so 1023 characters fit the
        // small buffer and 1024 need this second pass. The first call used up the argument list,
        // which is why it is started again.
        text.resize(std::size_t(n) + 1);
        va_start(args, format);
        vsnprintf(text.data(), text.size(), format, args);
        va_end(args);
        text.resize(std::size_t(n));
    }
    if (auto sink = debugSink.load()) sink(text.c_str());
    os::debugOut(text);
}

std::string socketPath() {
    std::error_code ec;
    auto dir = os::runtimeDir(ec);
    if (ec) return {};
    std::string path = (dir / (std::string("knet_ipc_pipe.") + globals().family->code)).string();
    // Strictly less leaves room for the terminating zero: with Linux's 108 bytes the longest path
    // has 107 characters. An empty result makes BecomeHost fail.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string{};
}

// Has to come before the first BecomeHost that creates the contexts, as the link is chosen there
// once. Passing false does not withdraw an earlier wish.
void registerStandInLink(DeviceLink* (*make)(), bool wanted) {
    standInFactory.store(make);
    if (wanted) standInWanted.store(true);
}

namespace testing {

void setReplyTap(void (*tap)(uint32_t connection, const uint8_t* message, uint32_t size)) {
    replyTap.store(tap);
}

void setDebugSink(void (*sink)(const char*)) {
    debugSink.store(sink);
}
int hostRole() {
    return globals().host.role.load();
}
int clientState() {
    return globals().client.state.load();
}
void wakeSlot(uint32_t device) {
    DriverGlobals& g = globals();
    // uv_async_send may be called from any thread, so this needs no detour through the loop.
    if (g.client.slots && device < kDevices) uv_async_send(&g.client.slots[device].wake);
}

void setLinkState(uint32_t device, int32_t state) {
    // The contexts belong to the loop thread, so the change is made there, with the arguments
    // copied. Only the stored state changes and is announced; the link is not called.
    runOnLoop([=] {
        IpcHost& host = globals().host;
        if (!host.contexts || device >= kDevices) return;
        host.contexts[device].linkState = state;
        broadcastState(host.contexts[device]);
    });
}

void broadcastMessage(uint32_t device, uint8_t type, const std::vector<uint8_t>& body) {
    // The capture copies the body as well, so the task does not depend on the caller's vector.
    runOnLoop([=] {
        IpcHost& host = globals().host;
        if (!host.contexts || device >= kDevices) return;
        broadcastToAll(host.contexts[device], type, body.data(), static_cast<uint32_t>(body.size()));
    });
}

} // namespace testing

} // namespace varnik::knet
