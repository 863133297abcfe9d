// Unix sockets in the runtime directory. A stale socket file is told from a
// live one by connecting to it: only a file that refuses the connection is
// removed. The probe, the removal and the bind happen under an exclusive lock
// on a companion ".lock" file, so of two processes that find one stale file
// at the same moment, the second cannot remove the first one's new socket.
#include "varnik/os/socket.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "varnik/os/dirs.h"
#include "varnik/os/names.h"

namespace varnik::os {

namespace {

constexpr std::size_t kSunPath = sizeof(sockaddr_un::sun_path);

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool fill(const std::string& path, sockaddr_un& addr, std::error_code& ec) {
    if (path.empty() || path.size() >= kSunPath) {
        ec = std::make_error_code(std::errc::filename_too_long);
        return false;
    }
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connection attempt that is refused means nobody listens (ECONNREFUSED),
// so the file is left over; a connection that goes through means a live one.
bool someoneListens(const sockaddr_un& addr) {
    // Non-blocking: a live listener with a full backlog answers EAGAIN at once.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true; // cannot tell: keep the file
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                      (errno != ECONNREFUSED && errno != ENOENT);
    ::close(fd);
    return live;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string pipeSocketPath(std::string_view pipeName, std::error_code& ec) {
    ec.clear();
    for (std::string_view prefix : {"\\\\.\\pipe\\", "//./pipe/"})
        if (startsWith(pipeName, prefix)) {
            pipeName.remove_prefix(prefix.size());
            break;
        }
    const auto dir = runtimeDir(ec);
    if (ec) return {};
    const std::string object = objectFileName(pipeName);
    std::string path = (dir / (object + ".sock")).string();
    if (path.size() < kSunPath) return path;
    // FNV-1a of the object name: distinct names stay apart, and the short
    // form ("p.<hash>.sock") never looks like a readable one ("varnik....").
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : object) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hashed[32];
    std::snprintf(hashed, sizeof hashed, "p.%016llx.sock", static_cast<unsigned long long>(h));
    path = (dir / hashed).string();
    if (path.size() < kSunPath) return path;
    ec = std::make_error_code(std::errc::filename_too_long);
    return {};
}

int listenSocket(const std::string& path, std::error_code& ec, bool nonBlocking) {
    ec.clear();
    sockaddr_un addr;
    if (!fill(path, addr, ec)) return -1;

    const std::string lockPath = path + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        ec = lastError();
        return -1;
    }
    flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
        rc = fcntl(lockFd, F_OFD_SETLKW, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ec = lastError();
        ::close(lockFd);
        return -1;
    }
    auto done = [&](int fd) {
        ::close(lockFd); // drops the lock; the lock file stays for the next listener
        return fd;
    };

    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            ec = std::make_error_code(std::errc::file_exists);
            return done(-1);
        }
        if (someoneListens(addr)) {
            ec = std::make_error_code(std::errc::address_in_use);
            return done(-1);
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            ec = lastError();
            return done(-1);
        }
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) {
        ec = lastError();
        return done(-1);
    }
    // The file is 0600 before anyone can connect: connections are refused
    // until listen().
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ec = lastError(); // a file that appeared meanwhile is not ours to remove
        ::close(fd);
        return done(-1);
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ec = lastError();
        ::close(fd);
        ::unlink(path.c_str());
        return done(-1);
    }
    return done(fd);
}

int connectSocket(const std::string& path, std::error_code& ec) {
    ec.clear();
    sockaddr_un addr;
    if (!fill(path, addr, ec)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ec = lastError();
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ec = lastError();
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t sendAll(int fd, const void* data, std::size_t size, std::error_code& ec, int32_t waitMs) {
    ec.clear();
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (done < size) {
        const ssize_t n = ::send(fd, p + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd pfd{fd, POLLOUT, 0};
            if (left > 0 && ::poll(&pfd, 1, static_cast<int>(left)) >= 0) continue;
            ec = std::make_error_code(std::errc::resource_unavailable_try_again);
            break;
        }
        ec = n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        break;
    }
    return done;
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

} // namespace varnik::os
