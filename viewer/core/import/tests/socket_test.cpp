// The socket layer against a loopback peer: pending sends, the peer's close,
// the interruptible wait, the result codes and their texts.
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "import/EventSocket.h"
#include "peer.h"

using namespace archive;
using namespace archive_test;
using namespace std::chrono_literals;

namespace {

// Serves events until the connect event has been seen.
uint32_t WaitConnected(EventSocket& s, SocketEvents& ev) {
    // Other events may come before the connect event, hence the rounds. A nonzero result is
    // returned at once, and on success ev still holds the connect event, whose socket the tests go
    // on to use.
    for (int i = 0; i < 50; ++i) {
        const uint32_t r = s.ProcessEvents(ev);
        if (r != 0 || (ev.events & kEventConnect)) return r;
    }
    return kErrorTimeout;
}

} // namespace

// The socket layer must accept a large send whole, keep what the network does not take, refuse
// further data meanwhile and flush the rest from ProcessEvents.
TEST(EventSocket, ASendTheNetworkCannotTakeWaitsAndGoesOutOnTheWriteEvent) {
    LoopbackPeer peer(nullptr, 4096);
    EventSocket s;
    ASSERT_EQ(s.ConnectTo(kLoopback, peer.Port(), 10000), 0u);
    SocketEvents ev;
    ASSERT_EQ(WaitConnected(s, ev), 0u);
    ASSERT_EQ(s.State(), kStateConnected);
    // The receive side was limited through the peer's constructor; the send side can only be
    // shrunk now that the descriptor is known.
    const int small = 4096;
    ::setsockopt(ev.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int fd = peer.LastConnection();
    ASSERT_GE(fd, 0);

    // With small buffers on both ends the network cannot take 8 MiB at once.
    std::vector<uint8_t> data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    // The first send reports success although most of it is still waiting; the second is refused
    // while that rest exists.
    EXPECT_EQ(s.SendTo(ev.socket, data.data(), data.size()), 0u);
    const uint8_t more[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(s.SendTo(ev.socket, more, sizeof more), kWsaIoPending);

    // The rest leaves on write events.
    uint64_t sent = 0;
    // A send of zero bytes adds nothing to the stream and only asks whether a rest is still
    // pending.
    for (int i = 0; i < 100000 && s.SendTo(ev.socket, more, 0) == kWsaIoPending; ++i) {
        SocketEvents w;
        const uint32_t r = s.ProcessEvents(w);
        // A time-out is tolerated, since a round may pass before the peer has made room.
        ASSERT_TRUE(r == 0 || r == kErrorTimeout) << r;
        if (w.events & kEventWrite) sent += w.bytesSent;
    }
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(s.SendTo(ev.socket, more, sizeof more), 0u);
    // Every byte reached the peer: the pending rest and the later send.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The peer counts on its own thread, so the total may lag. It must reach 8388608 + 10 =
    // 8388618; had the refused send been queued as well, it would be ten more.
    while (peer.Received() < data.size() + sizeof more && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer.Received(), data.size() + sizeof more);
}

// After the close event a send reports the shutdown and the connection is no longer listed; the
// next ProcessEvents finds nothing connected. The send has to be checked before that call.
TEST(EventSocket, ThePeersCloseIsReportedThenTheConnectionIsGone) {
    std::atomic<int> seen{0};
    // The handler shuts the connection down instead of closing it, because the peer's serving
    // thread still owns the descriptor and closes it itself.
    LoopbackPeer peer([&](int fd, uint32_t, const Bytes&) {
        ++seen;
        ::shutdown(fd, SHUT_RDWR);
    });
    EventSocket s;
    ASSERT_EQ(s.ConnectTo(kLoopback, peer.Port(), 10000), 0u);
    SocketEvents ev;
    ASSERT_EQ(WaitConnected(s, ev), 0u);
    // The first byte 12 followed by zeros reads as length 12 and type 0 in little-endian order, a
    // whole message, so the peer calls its handler.
    const uint8_t probe[12] = {12};
    ASSERT_EQ(s.SendTo(ev.socket, probe, sizeof probe), 0u);
    uint32_t r = kErrorTimeout;
    for (int i = 0; i < 50; ++i) {
        r = s.ProcessEvents(ev);
        if (ev.events & kEventClose) break;
    }
    EXPECT_EQ(r, 0u);
    EXPECT_TRUE(ev.events & kEventClose);
    EXPECT_EQ(s.SendTo(ev.socket, probe, sizeof probe), kWsaEShutdown);
    std::vector<SocketHandle> sockets;
    std::vector<uint32_t> addresses;
    s.GetAllConnectedSockets(sockets, addresses);
    EXPECT_TRUE(sockets.empty());
    EXPECT_EQ(s.ProcessEvents(ev), kWsaENotConn);
    EXPECT_EQ(s.State(), kStateNone);
}

TEST(EventSocket, ReceivedBytesAccumulateInTheConnectionsBuffer) {
    LoopbackPeer peer([](int fd, uint32_t, const Bytes&) { SendAll(fd, Bytes(200000, 0x5A)); });
    EventSocket s;
    ASSERT_EQ(s.ConnectTo(kLoopback, peer.Port(), 10000), 0u);
    SocketEvents ev;
    ASSERT_EQ(WaitConnected(s, ev), 0u);
    const uint8_t probe[12] = {12};
    ASSERT_EQ(s.SendTo(ev.socket, probe, sizeof probe), 0u);
    std::shared_ptr<ReceiveBuffer> buffer;
    // One event brings at most kScratchSize bytes, so the answer may need several rounds; the
    // buffer must keep what earlier rounds delivered.
    for (int i = 0; i < 1000 && (!buffer || buffer->Size() < 200000); ++i) {
        ASSERT_EQ(s.ProcessEvents(ev), 0u);
        if (ev.buffer) {
            EXPECT_LE(ev.bytesRead, EventSocket::kScratchSize);
            buffer = ev.buffer;
        }
    }
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->Size(), 200000u);
    EXPECT_GE(buffer->Capacity(), 200000u);
    // A CloseAll leaves a buffer the caller still holds intact.
    EXPECT_EQ(s.CloseAll(), 0u);
    // The last of the 200000 bytes is read through the test's own shared pointer after the
    // connection has gone.
    EXPECT_EQ(buffer->Data()[199999], 0x5A);
}

// The connection's time-out is 600000 ms while the test waits only 60 s for the worker, so a
// worker that finishes in time was ended by the send and not by the timer.
TEST(EventSocket, ASendFromAnotherThreadEndsTheWorkersWait) {
    LoopbackPeer peer(nullptr);
    EventSocket s;
    ASSERT_EQ(s.ConnectTo(kLoopback, peer.Port(), 600000), 0u);
    SocketEvents ev;
    ASSERT_EQ(WaitConnected(s, ev), 0u);
    const SocketHandle socket = ev.socket;
    std::promise<void> waiting;
    auto worker = std::async(std::launch::async, [&] {
        SocketEvents w;
        // The signal comes just before the call, so the send may also land slightly ahead of the
        // wait; the worker must return 0 either way.
        waiting.set_value();
        return s.ProcessEvents(w); // the peer sends nothing: only the timer can end it
    });
    waiting.get_future().wait();
    const uint8_t probe[12] = {12};
    EXPECT_EQ(s.SendTo(socket, probe, sizeof probe), 0u);
    ASSERT_EQ(worker.wait_for(60s), std::future_status::ready) << "the wait ran into its 600 s time-out";
    EXPECT_EQ(worker.get(), 0u);
}

// The test thread holds the interrupt lock throughout. If CloseAll took that lock before finding
// nothing open, the other thread would block and the 20 s wait would fail.
TEST(EventSocket, CloseAllWithNothingOpenTakesNoLock) {
    EventSocket s;
    EventSocket::Guard held = s.InterruptLock();
    ASSERT_TRUE(held.Owns());
    auto closing = std::async(std::launch::async, [&] { return s.CloseAll(); });
    ASSERT_EQ(closing.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(closing.get(), kWsaENotConn);
}

TEST(EventSocket, ResultCodesOfTheLayer) {
    LoopbackPeer peer(nullptr);
    EventSocket s;
    // Address 0 and the broadcast address are refused by ConnectTo itself, leaving the socket free
    // for the real connect below.
    EXPECT_EQ(s.ConnectTo(0, peer.Port(), 1000), kWsaEAddrNotAvail);
    EXPECT_EQ(s.ConnectTo(0xFFFFFFFFu, peer.Port(), 1000), kWsaEAddrNotAvail);
    SocketEvents ev;
    EXPECT_EQ(s.ProcessEvents(ev), kWsaENotConn);
    const uint8_t probe[12] = {12};
    // The same bad handle gives different codes: without a connection the answer is "not
    // connected", with one open an unknown handle is an invalid parameter.
    EXPECT_EQ(s.SendTo(3, probe, sizeof probe), kWsaENotConn);
    ASSERT_EQ(s.ConnectTo(kLoopback, peer.Port(), 1000), 0u);
    EXPECT_EQ(s.ConnectTo(kLoopback, peer.Port(), 1000), kWsaEIsConn);
    ASSERT_EQ(WaitConnected(s, ev), 0u);
    EXPECT_EQ(s.SendTo(ev.socket + 1000, probe, sizeof probe), kWsaInvalidParameter);
    EXPECT_EQ(s.SendTo(0, probe, sizeof probe), kWsaInvalidParameter);
    EXPECT_EQ(s.CloseAll(), 0u);
    EXPECT_EQ(s.CloseAll(), kWsaENotConn);
}

TEST(EventSocket, ARefusedConnectIsTheConnectEventsCode) {
    int port;
    {
        // Borrows a port the system has just handed out; the end of the scope closes the listener,
        // so the later connect is refused.
        LoopbackPeer gone(nullptr);
        port = gone.Port();
    }
    EventSocket s;
    // Starting the connect succeeds even with nobody listening; the refusal arrives later, as the
    // result of ProcessEvents together with the connect event.
    ASSERT_EQ(s.ConnectTo(kLoopback, static_cast<uint16_t>(port), 10000), 0u);
    SocketEvents ev;
    EXPECT_EQ(s.ProcessEvents(ev), kWsaEConnRefused);
    EXPECT_TRUE(ev.events & kEventConnect);
    EXPECT_EQ(s.State(), kStateNone);
}

// Capacity starts at 65536 and grows to the larger of twice the capacity and the size needed.
TEST(EventSocket, ReceiveBufferGrowth) {
    ReceiveBuffer b;
    EXPECT_EQ(b.Capacity(), 65536u);
    std::vector<uint8_t> chunk(65536, 1);
    b.Append(chunk.data(), chunk.size());
    EXPECT_EQ(b.Capacity(), 65536u);
    // The buffer was exactly full, so a single byte more forces the growth.
    b.Append(chunk.data(), 1);
    EXPECT_EQ(b.Capacity(), 131072u); // twice the capacity
    std::vector<uint8_t> big(400000, 2);
    // 65537 + 400000 = 465537, more than 2 * 131072 = 262144.
    b.Append(big.data(), big.size());
    EXPECT_EQ(b.Capacity(), 465537u); // size + n beats twice the capacity
    // Drops exactly the bytes of value 1, so the first byte left must be a 2.
    b.RemoveFront(65537);
    EXPECT_EQ(b.Size(), 400000u);
    EXPECT_EQ(b.Data()[0], 2);
    // Removing more than the buffer holds empties it.
    b.RemoveFront(1u << 30);
    EXPECT_EQ(b.Size(), 0u);
}

struct ErrnoCase {
    int error;
    uint32_t code;
};

// The mapping is many-to-one: EPIPE and ESHUTDOWN share 10058, EAGAIN and EINPROGRESS share 10035.
// ENOMEM becomes 8, outside the 10000 range of the others.
TEST(SocketErrors, ErrnoValuesMapToTheWinSockCodes) {
    const ErrnoCase cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054},   {ENOTCONN, 10057},      {EPIPE, 10058},
        {ESHUTDOWN, 10058},    {EAGAIN, 10035},       {EINPROGRESS, 10035},   {ECONNABORTED, 10053},
        {ETIMEDOUT, 10060},    {EHOSTUNREACH, 10065}, {EADDRNOTAVAIL, 10049}, {EINVAL, 10022},
        {EMFILE, 10024},       {ENOMEM, 8},
    };
    for (const ErrnoCase& c : cases)
        EXPECT_EQ(WsaCodeFromErrno(c.error), c.code) << c.error;
}

struct TextCase {
    uint32_t code;
    std::string text;
};

// There are three outcomes: a code with an errno counterpart takes the system's text, a named code
// without one takes a fixed sentence, and an unnamed code is only printed as a number. The
// expected system texts come from strerror at run time, so they follow the platform's wording.
TEST(SocketErrors, TextsNameTheCodeAndExplainIt) {
    const TextCase cases[] = {
        {10061, "WSAECONNREFUSED: " + std::string(strerror(ECONNREFUSED))},
        {10054, "WSAECONNRESET: " + std::string(strerror(ECONNRESET))},
        {997, "WSA_IO_PENDING: Windows has no explanation for this error"},
        {10091, "WSASYSNOTREADY: Windows has no explanation for this error"},
        {11001, "WSAHOST_NOT_FOUND: Windows has no explanation for this error"},
        {12345, "Code 12345"},
        {1460, "Code 1460"},
        {10005, "Code 10005"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(GetSocketErrorText(c.code), c.text) << c.code;
}
