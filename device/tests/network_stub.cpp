// A stub family network library for the end-to-end test: the recording
// stand-in (its device record, locks and calls) whose command blocks of
// SendCommand, ReceiveCommand and ProcessCommand travel over loopback TCP to
// the test's peer, on the port named by $VARNIK_STUB_PORT. Each block is one
// connection: a byte naming the call ('S', 'R' or 'P') and the 512 bytes go
// out, 512 bytes come back and replace the block ('S' keeps its block).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sendAll(int fd, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}
bool receiveAll(int fd, uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

// True when the block went to the peer; a block the peer did not answer
// comes back with code 0 and status 0x800.
bool forwardBlock(const std::string& call, uint8_t* block) {
    char kind = call == "SendCommand"      ? 'S'
                : call == "ReceiveCommand" ? 'R'
                : call == "ProcessCommand" ? 'P'
                                           : 0;
    const char* port = std::getenv("VARNIK_STUB_PORT");
    if (!kind || !port) return false;
    uint8_t reply[512] = {};
    bool ok = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(std::atoi(port)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        uint8_t out[513];
        out[0] = uint8_t(kind);
        std::memcpy(out + 1, block, 512);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && sendAll(fd, out, sizeof out) &&
             receiveAll(fd, reply, sizeof reply);
        ::close(fd);
    }
    if (!ok) {
        std::memset(reply, 0, sizeof reply);
        const uint16_t failed = 0x800;
        std::memcpy(reply + 2, &failed, 2);
    }
    if (kind != 'S' || !ok) std::memcpy(block, reply, 512);
    return true;
}

} // namespace

#define RECORDING_FORWARD forwardBlock
#include "recording/recording.cpp"
