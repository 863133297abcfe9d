// The reference of the round-trip benchmark: the least a local request and
// its answer cost between two processes over a Unix stream socket. It listens
// on PATH, takes one connection and answers every request of REQUEST bytes
// with REPLY bytes (an echo when both are equal), until the peer closes.
//
//   knet_unix_echo PATH REQUEST REPLY
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool readAll(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0) return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: knet_unix_echo PATH REQUEST REPLY\n");
        return 2;
    }
    const std::size_t request = std::strtoul(argv[2], nullptr, 10);
    const std::size_t reply = std::strtoul(argv[3], nullptr, 10);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (request == 0 || reply == 0 || std::strlen(argv[1]) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "knet_unix_echo: bad path or sizes\n");
        return 2;
    }
    std::strcpy(addr.sun_path, argv[1]);
    unlink(argv[1]);
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(server, 1) != 0) {
        std::perror("knet_unix_echo");
        return 1;
    }
    const int fd = accept(server, nullptr, nullptr);
    close(server);
    unlink(argv[1]);
    if (fd < 0) {
        std::perror("knet_unix_echo: accept");
        return 1;
    }
    std::vector<char> in(request), out(reply, 'k');
    while (readAll(fd, in.data(), request)) {
        std::memcpy(out.data(), in.data(), std::min(request, reply));
        if (!sendAll(fd, out.data(), reply)) break;
    }
    close(fd);
    return 0;
}
