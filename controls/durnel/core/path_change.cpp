/*
 * Delivers one path change to the logger service over a Unix socket and reports whether it went
 * out whole. ChangePathByKytService checks the size, builds the bytes, connects, sends and waits
 * for the close; a failure before or during the send ends as 0, and no exception leaves it.
 * ConnectLoggerPipe tries a non-blocking connect first and a blocking one after EAGAIN, and has
 * the peer checked before a byte is written. The check can be replaced by a hook, which is read
 * and set under one mutex.
 */
#include "path_change.h"

#include "varnik/os/log.h"
#include "varnik/os/socket.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace durnel {

namespace {

constexpr int kWaitMs = 1000;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

std::function<bool(int)>& peerCheck() {
    static std::function<bool(int)> check;
    return check;
}

// The hook is copied under the lock and called after the lock is released, so a check that itself
// calls setPeerCheckForTests does not deadlock on the non-recursive mutex.
bool peerAccepted(int fd) {
    std::function<bool(int)> check;
    {
        std::lock_guard lock(hookMutex());
        check = peerCheck();
    }
    return check ? check(fd) : varnik::os::peerIsSameUser(fd);
}

void setTimeout(int fd, int option, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// One connect attempt; -1 with errno set when it fails.
int connectOnce(const std::string& path, bool wait) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below needs one more byte for
    // the terminator.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, a full backlog answers EAGAIN at once; blocking with a
    // send time-out, the kernel waits that long for room in the backlog.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (wait) setTimeout(fd, SO_SNDTIMEO, kWaitMs);
    int rc;
    do
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close() may overwrite errno, and ConnectLoggerPipe decides on its second attempt by
        // finding EAGAIN there.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    // The socket goes back to blocking mode, so that a send finding no room waits up to kWaitMs
    // instead of failing at once.
    if (!wait) {
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        setTimeout(fd, SO_SNDTIMEO, kWaitMs);
    }
    return fd;
}

void reportAllocationFailure() {
    try {
        // One process-wide text, made on first use.
        static std::string text;
        text = "Объект не создан. Приложение = Durnel.ocx, файл = DurnelCtrl, функция = "
               "CDurnelCtrl::ChangePathByKytService. Point 320_EXIT\n\n";
        varnik::os::debugOut(text);
    } catch (...) {
    }
}

// Waits for the service to close its end, reading nothing.
void awaitClose(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int rc;
    do
        rc = poll(&p, 1, kWaitMs);
    while (rc < 0 && errno == EINTR);
}

} // namespace

std::vector<uint8_t> PathChangeMessage(int32_t code, std::u16string_view path) {
    // Zero-filled, so the closing 0 unit needs no write of its own: two units give 10 bytes, 4 of
    // code, 4 of text and 2 left at zero.
    std::vector<uint8_t> out(2 * path.size() + 6, 0);
    const auto c = static_cast<uint32_t>(code);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(c >> (8 * i));
    for (std::size_t i = 0; i < path.size(); ++i) {
        out[kPathChangeHeader + 2 * i] = static_cast<uint8_t>(path[i]);
        out[kPathChangeHeader + 2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
    }
    return out;
}

std::string LoggerPipePath() {
    std::error_code ec;
    std::string path = varnik::os::pipeSocketPath(kLoggerPipeName, ec);
    return ec ? std::string() : path;
}

int ConnectLoggerPipe() {
    const std::string path = LoggerPipePath();
    if (path.empty()) return -1;
    int fd = connectOnce(path, false);
    if (fd < 0 && errno == EAGAIN) fd = connectOnce(path, true);
    if (fd < 0) return -1;
    if (!peerAccepted(fd)) {
        varnik::os::debugOut("Durnel: the logger service's pipe is served by another user; nothing sent\n");
        close(fd);
        return -1;
    }
    return fd;
}

int32_t ChangePathByKytService(int32_t code, std::u16string_view path) {
    try {
        // A message over the limit is never written, so no connection is made for it.
        if (2 * path.size() + 6 > kPathChangeMessageMax) return 0;
        std::vector<uint8_t> message;
        try {
            message = PathChangeMessage(code, path);
        } catch (const std::bad_alloc&) {
            reportAllocationFailure();
            return 0;
        }
        const int fd = ConnectLoggerPipe();
        if (fd < 0) return 0;
        ssize_t n;
        do
            n = send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        // A short count is reported as not delivered, and then there is no stored value to wait
        // for.
        const bool ok = n == static_cast<ssize_t>(message.size());
        if (ok) awaitClose(fd);
        close(fd);
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void setPeerCheckForTests(std::function<bool(int fd)> check) {
    std::lock_guard lock(hookMutex());
    peerCheck() = std::move(check);
}

} // namespace durnel
