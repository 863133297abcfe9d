// The connections of kds-sim's clients.
#include "connections.h"

#include <cstdio>

#include "requests.h"
#include "varnik/os/socket.h"

namespace varnik::sim::kds {

// Takes libuv connections from accept to deletion: onConnection admits a client and starts
// reading, onRead feeds the framer, whose whole packets go to request, and closeClient ends the
// connection. A closing client leaves g.clients at once but is deleted only in the close callback,
// since libuv uses the handle until then.
void closeClient(Client* c) {
    if (c->closing) return;
    c->closing = true;
    std::erase(g.clients, c);
    uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
             [](uv_handle_t* h) { delete static_cast<Client*>(h->data); });
}

namespace {

void onRead(uv_stream_t* s, ssize_t n, const uv_buf_t*) {
    auto* c = static_cast<Client*>(s->data);
    if (n < 0) return closeClient(c);
    if (n == 0) return;
    bool ok = c->framer.consume(std::size_t(n), [c](const uint8_t* p, uint32_t length) {
        // One read can hold several packets, and request may close the client on an earlier one;
        // the rest are then skipped.
        if (!c->closing) request(c, p, length);
    });
    if (!ok) closeClient(c);
}

} // namespace

void onConnection(uv_stream_t* listener, int status) {
    if (status < 0) return;
    auto* c = new Client;
    c->server = &g;
    uv_pipe_init(g.loop, &c->pipe, 0);
    c->pipe.data = c;
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&c->pipe)) != 0) {
        // The pipe is already initialised, so it must pass through uv_close before its memory is
        // freed. The client is not in g.clients yet.
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
                 [](uv_handle_t* h) { delete static_cast<Client*>(h->data); });
        return;
    }
    uv_os_fd_t fd = -1;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(&c->pipe), &fd) != 0 || !os::peerIsSameUser(fd)) {
        std::fprintf(stderr, "kds-sim: a client of another user refused\n");
        uv_close(reinterpret_cast<uv_handle_t*>(&c->pipe),
                 [](uv_handle_t* h) { delete static_cast<Client*>(h->data); });
        return;
    }
    g.clients.push_back(c);
    uv_read_start(
        reinterpret_cast<uv_stream_t*>(&c->pipe),
        [](uv_handle_t* h, size_t, uv_buf_t* buf) {
            // Bytes land directly in the framer's tail, so consume needs only their count.
            auto* cl = static_cast<Client*>(h->data);
            *buf = uv_buf_init(reinterpret_cast<char*>(cl->framer.tail()), unsigned(cl->framer.tailSize()));
        },
        onRead);
}

} // namespace varnik::sim::kds
