// Holds as open-file-description locks on files in the runtime directory. An
// OFD lock belongs to the open file, not to the process, so two Hold objects of
// one process exclude each other as two processes do, and the kernel drops
// the lock when the holder's last descriptor closes, however it dies. The
// holder writes its pid into the file (fcntl cannot report the owner of an OFD
// lock); the files themselves stay, as removing a lock file races with a
// process that is about to lock it.
#include "varnik/os/hold.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include "varnik/os/clock.h"
#include "varnik/os/dirs.h"
#include "varnik/os/names.h"

namespace varnik::os {

namespace {

std::string holdPath(std::string_view name, std::error_code& ec) {
    auto dir = runtimeDir(ec);
    if (ec) return {};
    return (dir / (objectFileName(name) + ".hold")).string();
}

flock wholeFile(short type) {
    flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

} // namespace

std::unique_ptr<Hold> Hold::tryAcquire(std::string_view name) {
    std::error_code ec;
    std::string path = holdPath(name, ec);
    if (ec) return nullptr;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    flock fl = wholeFile(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::string pid = std::to_string(getpid());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Hold> h(new Hold);
    h->fd_ = fd;
    return h;
}

Hold::~Hold() {
    if (fd_ >= 0) {
        // Clear the pid first, so nobody reads it after the lock is gone.
        if (ftruncate(fd_, 0) != 0) {
        }
        ::close(fd_);
    }
}

int Hold::holder(std::string_view name) {
    std::error_code ec;
    std::string path = holdPath(name, ec);
    if (ec) return 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    int result = 0;
    // The holder locks before it writes its pid: give it a moment to do so.
    for (int attempt = 0; attempt < 50; ++attempt) {
        flock fl = wholeFile(F_WRLCK);
        if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) {
            result = 0;
            break;
        }
        char buf[32];
        ssize_t n = pread(fd, buf, sizeof buf, 0);
        int pid = 0;
        if (n > 0) {
            auto [p, e] = std::from_chars(buf, buf + n, pid);
            if (e == std::errc() && p == buf + n && pid > 0) {
                result = pid;
                break;
            }
        }
        result = -1; // held, holder not yet known
        sleepMs(1);
    }
    ::close(fd);
    return result;
}

} // namespace varnik::os
