// One TCP connection of a device link: connect with a local bind, the
// greeting (a u32 length and at most 2048 bytes, dropped), whole 1024-byte
// blocks handed to the data hook in multiples of the blocks per delivery, the
// optional rate budget, one write at a time, and a close that ends only when
// every handle of the channel is gone.
#include <algorithm>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "tcp_link.h"

namespace varnik::knet {

namespace {

// Milliseconds between budget refills; SetBlocksPerDelivery picks the long tick for limits below
// 100.
constexpr uint32_t kRateTickShort = 100;
constexpr uint32_t kRateTickLong = 1000;

// Port and address are copied without conversion, so WireAddress must already hold them in network
// byte order.
sockaddr_in toSockaddr(const WireAddress& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = a.portBE;
    s.sin_addr.s_addr = a.addressBE;
    return s;
}

void callHook(LinkChannel& ch) {
    if (ch.stateHook) ch.stateHook(ch);
}

// The flag follows the count of writes whose callback has not run yet; finish refuses to end the
// channel while it is set.
void updateWriting(LinkChannel& ch) {
    ch.writing = ch.writesUnreported != 0;
}

// Every callback that may be the last one calls this, and only the call that finds no handle,
// connect or write outstanding gets past the first line. The state turns idle before the hook
// runs, so the hook sees a channel that ConnectChannel accepts again, and a repeated call does not
// report twice.
void finish(LinkChannel& ch) {
    if (ch.tcpOpen || ch.connecting || ch.writing || ch.rateTimerOpen) return;
    std::free(ch.greetingBody);
    ch.greetingBody = nullptr;
    ch.reading = false;
    if (ch.state != channel::kIdle) {
        ch.state = channel::kIdle;
        ch.fill = 0;
        callHook(ch);
    }
}

void stopReading(LinkChannel& ch) {
    if (ch.tcpOpen && ch.reading) uv_read_stop(reinterpret_cast<uv_stream_t*>(&ch.tcp));
    ch.reading = false;
}

void onAlloc(uv_handle_t* h, size_t, uv_buf_t* buf) {
    auto& ch = *static_cast<LinkChannel*>(h->data);
    uint8_t* at = nullptr;
    uint32_t room = 0;
    // A room of 0 is a valid answer here: libuv then calls onRead with UV_ENOBUFS instead of
    // reading.
    ChannelBuffer(ch, &at, &room);
    *buf = uv_buf_init(reinterpret_cast<char*>(at), room);
}

void onHoldTick(uv_timer_t* t);

void onRead(uv_stream_t* s, ssize_t n, const uv_buf_t*) {
    auto& ch = *static_cast<LinkChannel*>(s->data);
    // In libuv a count of 0 means nothing to read right now, not the end of the stream.
    if (n == 0) return;
    if (n < 0) {
        if (n == UV_ENOBUFS) {
            // No room was offered: the rate budget holds the reading until its
            // next tick, or the room hook until it has room. (The loop forbids
            // stopping it while it asks for room.)
            stopReading(ch);
            // Without a budget no periodic tick is running, so the rate timer is borrowed to ask
            // the room hook again every millisecond.
            if (ch.held && ch.budget == 0 && ch.rateTimerOpen)
                uv_timer_start(&ch.rateTimer, onHoldTick, 1, 1);
            return;
        }
        if (n != UV_ECONNRESET && ch.budget != 0 && ch.tickBytes > ch.budget) return;
        DebugPrint("tcp_%s nread %d\n", ch.name, int(n));
        CloseChannel(ch);
        return;
    }
    ChannelArrived(ch, static_cast<uint32_t>(n));
}

// May be called at any time: it does nothing when the socket is absent, closing or already being
// read. The flag is set only if libuv accepted the start, so a later call can try again.
void startReading(LinkChannel& ch) {
    if (!ch.tcpOpen || ch.reading || uv_is_closing(reinterpret_cast<uv_handle_t*>(&ch.tcp))) return;
    if (uv_read_start(reinterpret_cast<uv_stream_t*>(&ch.tcp), onAlloc, onRead) == 0) ch.reading = true;
}

void onTcpClosed(uv_handle_t* h) {
    auto& ch = *static_cast<LinkChannel*>(h->data);
    // Cleared only in the close callback, because libuv may use the handle's memory until then.
    ch.tcpOpen = false;
    finish(ch);
}

void onRateClosed(uv_handle_t* h) {
    auto& ch = *static_cast<LinkChannel*>(h->data);
    ch.rateTimerOpen = false;
    finish(ch);
}

void onConnect(uv_connect_t* r, int status) {
    auto& ch = *static_cast<LinkChannel*>(r->data);
    ch.connecting = false;
    // Closing the socket during a connect also ends up here, with a cancelled status; this may be
    // the last thing finish waits for.
    if (ch.state == channel::kClosing) {
        finish(ch);
        return;
    }
    if (status < 0) {
        CloseChannel(ch);
        return;
    }
    const bool changed = ch.state != channel::kGreetingLength;
    ch.state = channel::kGreetingLength;
    ch.fill = 0;
    if (changed) callHook(ch);
    // The hook may have closed the channel, so the state is looked at again before reading starts.
    if (ch.state == channel::kGreetingLength) startReading(ch);
}

void onWrite(uv_write_t* w, int status) {
    auto& ch = *static_cast<LinkChannel*>(w->data);
    // A request inside the channel's own array gives its slot back; one outside it came from the
    // heap in SendBlock and is deleted.
    if (w >= std::begin(ch.writeRequests) && w < std::end(ch.writeRequests))
        ch.writeBusy[w - ch.writeRequests] = false;
    else
        delete w;
    // The slot and the count are released before the hook below, so that the hook can send the
    // next block at once.
    ch.writesUnreported--;
    updateWriting(ch);
    if (ch.state == channel::kClosing) {
        finish(ch);
        return;
    }
    if (status < 0) {
        CloseChannel(ch);
        return;
    }
    if (ch.writeDoneHook) ch.writeDoneHook(ch);
}

void onHoldTick(uv_timer_t* t) {
    auto& ch = *static_cast<LinkChannel*>(t->data);
    // Keeps ticking until the room hook agrees. With a budget set the timer belongs to onRateTick
    // and must go on running, so it is stopped only when the budget is 0.
    if (ch.budget != 0 || !ch.roomHook || ch.roomHook(ch)) {
        if (ch.budget == 0) uv_timer_stop(&ch.rateTimer);
        ch.held = false;
        startReading(ch);
    }
}

void onRateTick(uv_timer_t* t) {
    auto& ch = *static_cast<LinkChannel*>(t->data);
    // A reading held for room is looked at again at the budget's pace.
    if ((ch.budget != 0 && ch.tickBytes > ch.budget) || ch.held) startReading(ch);
    ch.tickBytes = 0;
}

// The greeting is complete: the channel is ready.
void greeted(LinkChannel& ch) {
    std::free(ch.greetingBody);
    ch.greetingBody = nullptr;
    // Reading pauses here, and block data waits in the socket until SetBlocksPerDelivery starts it
    // again.
    stopReading(ch);
    ch.state = channel::kReady;
    ch.fill = 0;
    callHook(ch);
}

} // namespace

// Returns -1 only for a channel that is not idle. A failed bind or connect still returns 0 and
// shows up through the state hook: first kConnecting, then kIdle once the handles are closed.
int ConnectChannel(LinkChannel& ch, const WireAddress& remote, const WireAddress& local) {
    if (ch.state != channel::kIdle) return -1;
    uv_tcp_init(ch.loop, &ch.tcp);
    ch.tcp.data = &ch;
    ch.tcpOpen = true;
    const sockaddr_in localAddress = toSockaddr(local);
    const sockaddr_in remoteAddress = toSockaddr(remote);
    bool failed = uv_tcp_bind(&ch.tcp, reinterpret_cast<const sockaddr*>(&localAddress), 0) != 0;
    if (!failed) {
        uv_timer_init(ch.loop, &ch.rateTimer);
        ch.rateTimer.data = &ch;
        ch.rateTimerOpen = true;
        if (ch.keepAlive != 0) {
            uv_tcp_nodelay(&ch.tcp, 1);
            uv_tcp_keepalive(&ch.tcp, 1, ch.keepAlive);
        } else {
            uv_tcp_keepalive(&ch.tcp, 0, 0);
        }
        ch.connectRequest.data = &ch;
        failed = uv_tcp_connect(&ch.connectRequest, &ch.tcp,
                                reinterpret_cast<const sockaddr*>(&remoteAddress), onConnect) != 0;
        ch.connecting = !failed;
    }
    // Set even after a failure, because CloseChannel ignores an idle channel and would leave the
    // socket open.
    ch.state = channel::kConnecting;
    callHook(ch);
    if (failed) CloseChannel(ch);
    return 0;
}

void SetBlocksPerDelivery(LinkChannel& ch, uint32_t n) {
    // Clamped to 1..maxBlocks, so one delivery always fits the receive buffer; with maxBlocks 8, a
    // request for 0 gives 1 and 20 gives 8.
    ch.blocksPerDelivery = n < 1 ? 1 : (n > ch.maxBlocks ? ch.maxBlocks : n);
    if (ch.rateLimit != 0 && ch.rateTimerOpen) {
        const uint32_t r = ch.rateLimit;
        const uint32_t tick = r < 100 ? kRateTickLong : kRateTickShort;
        // The limit counts units of 1024 bytes per second. A limit of 50 gives 51200 bytes per
        // 1000 ms; 250 gives (250 + 9) / 10 = 25 units, or 25600 bytes per 100 ms.
        ch.budget = (r < 100 ? r : (r + 9) / 10) * 1024;
        uv_timer_start(&ch.rateTimer, onRateTick, tick, tick);
    }
    startReading(ch);
}

// Sends from ch.sendBlock without copying it, so the buffer must stay unchanged until the write is
// reported. A call outside the ready state is dropped silently.
void SendBlock(LinkChannel& ch, uint32_t length) {
    if (ch.state != channel::kReady || !ch.sendBlock) return;
    // Two overlapping writes count as a broken link: a block whose bytes are
    // not all with the socket yet.
    if (ch.writing && uv_stream_get_write_queue_size(reinterpret_cast<const uv_stream_t*>(&ch.tcp)) != 0) {
        CloseChannel(ch);
        return;
    }
    ch.writesIssued++;
    // An earlier write may have passed all its bytes on while its callback is still due, so its
    // request cannot be reused; another free slot, or the heap, serves instead.
    const auto free = std::find(std::begin(ch.writeBusy), std::end(ch.writeBusy), false);
    const bool pooled = free != std::end(ch.writeBusy);
    uv_write_t* w = pooled ? &ch.writeRequests[free - ch.writeBusy] : new (std::nothrow) uv_write_t{};
    if (!w) {
        CloseChannel(ch);
        return;
    }
    w->data = &ch;
    uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(ch.sendBlock), length);
    if (uv_write(w, reinterpret_cast<uv_stream_t*>(&ch.tcp), &buf, 1, onWrite) != 0) {
        // After a failed uv_write the callback never runs, so the request is released here and no
        // slot or count has been taken.
        if (!pooled) delete w;
        CloseChannel(ch);
        return;
    }
    if (pooled) *free = true;
    ch.writesUnreported++;
    updateWriting(ch);
}

void CloseChannel(LinkChannel& ch) {
    if (ch.state == channel::kIdle) return;
    if (ch.state == channel::kClosing) {
        finish(ch);
        return;
    }
    // Set before any handle is closed: the callbacks that libuv still runs for a cancelled connect
    // or write recognise the close by this state.
    ch.state = channel::kClosing;
    if (ch.tcpOpen && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&ch.tcp))) {
        stopReading(ch);
        if (ch.rateTimerOpen) uv_timer_stop(&ch.rateTimer);
        ch.blocksPerDelivery = 1;
        ch.budget = ch.tickBytes = 0;
        ch.fill = 0;
        uv_close(reinterpret_cast<uv_handle_t*>(&ch.tcp), onTcpClosed);
    }
    if (ch.rateTimerOpen && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&ch.rateTimer)))
        uv_close(reinterpret_cast<uv_handle_t*>(&ch.rateTimer), onRateClosed);
    finish(ch);
}

void ChannelBuffer(LinkChannel& ch, uint8_t** at, uint32_t* room) {
    *at = nullptr;
    *room = 0;
    // In both greeting states the room is exactly what is missing, so one read never runs from the
    // length into the body or from the body into block data. With 1 length byte present, 3 are
    // offered.
    if (ch.state == channel::kGreetingLength) {
        *at = ch.lengthBytes + ch.fill;
        *room = 4 - ch.fill;
    } else if (ch.state == channel::kGreetingBody) {
        *at = ch.greetingBody + ch.fill;
        *room = ch.greetingLength - ch.fill;
    } else if (ch.budget != 0 && ch.tickBytes > ch.budget) {
        // Over the budget: no room, and the reading stops (onRead).
    } else if (ch.state == channel::kReady && ch.roomHook && !ch.roomHook(ch)) {
        ch.held = true; // no room: the reading stops (onRead) until the hook has room
    } else if (ch.receive) {
        ch.held = false;
        const uint32_t capacity = ch.maxBlocks * kBlockSize;
        if (ch.fill < capacity) {
            *at = ch.receive + ch.fill;
            *room = capacity - ch.fill;
        }
    }
}

// Accounts for n bytes that already lie where ChannelBuffer pointed, then moves the state on; it
// copies nothing in itself.
void ChannelArrived(LinkChannel& ch, uint32_t n) {
    if (n == 0) return;
    ch.fill += n;
    switch (ch.state) {
    case channel::kGreetingLength: {
        if (ch.fill < 4) return;
        uint32_t length;
        std::memcpy(&length, ch.lengthBytes, 4);
        ch.fill = 0;
        if (length > kMaxGreeting) {
            CloseChannel(ch);
            return;
        }
        if (length == 0) {
            greeted(ch);
            return;
        }
        ch.greetingBody = static_cast<uint8_t*>(std::calloc(1, length));
        if (!ch.greetingBody) {
            CloseChannel(ch);
            return;
        }
        ch.greetingLength = length;
        // From now on ChannelBuffer offers the body buffer, starting at fill 0.
        ch.state = channel::kGreetingBody;
        callHook(ch);
        return;
    }
    case channel::kGreetingBody:
        if (ch.fill >= ch.greetingLength) greeted(ch);
        return;
    case channel::kReady: {
        ch.bytesReceived += n;
        if (ch.budget != 0) ch.tickBytes += n;
        if (!ch.dataHook) {
            ch.fill = 0;
            return;
        }
        const uint32_t group = ch.blocksPerDelivery * kBlockSize;
        uint32_t used = 0;
        // With 4 blocks per delivery a group is 4096 bytes: a fill of 10000 gives two deliveries,
        // and the remaining 1808 bytes move to the front. The state is tested on each pass because
        // the hook may close the channel.
        while (ch.state == channel::kReady && ch.fill - used >= group) {
            ch.dataHook(ch, ch.receive + used, ch.blocksPerDelivery);
            used += group;
        }
        if (ch.state != channel::kReady) return; // the hook closed the channel
        if (used != 0) {
            // The remainder can overlap its new place, which memmove allows and memcpy does not.
            std::memmove(ch.receive, ch.receive + used, ch.fill - used);
            ch.fill -= used;
        }
        return;
    }
    default:
        // Bytes that arrive in any other state are discarded.
        ch.fill = 0;
        return;
    }
}

} // namespace varnik::knet
