// Holds as open-file-description locks on files in the runtime directory. An
// OFD lock belongs to the open file, not to the process, so two Hold objects of
// one process exclude each other as two processes do, and the kernel drops
// the lock when the holder's last descriptor closes, however it dies. The
// holder writes its pid into the file (fcntl cannot report the owner of an OFD
// lock).
//
// A hold file is removed only by a process that has it locked, and only while
// the path still names the file it locked: the releasing holder, or a process
// that finds a file whose writer has died without releasing it. A process that
// opened the path just before the unlink and locks the file after it finds,
// by comparing the inode of its descriptor with the path's, that it holds a
// file nobody else can see, and starts again on the path. A lock refused while
// the file shows no live holder (a releaser or a remover between its lock and
// its unlink, or a new holder between its lock and its pid) is tried again for
// a few milliseconds, so a free hold is never refused because a file was being
// removed.
#include "varnik/os/hold.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "varnik/os/clock.h"
#include "varnik/os/dirs.h"
#include "varnik/os/names.h"
#include "varnik/os/process.h"

namespace varnik::os {

namespace {

constexpr std::string_view kSuffix = ".hold";
// How long a lock whose file names no live holder is tried again.
constexpr int kSettleAttempts = 50;

std::string holdPath(std::string_view name, std::error_code& ec) {
    auto dir = runtimeDir(ec);
    if (ec) return {};
    return (dir / (objectFileName(name) + std::string(kSuffix))).string();
}

flock wholeFile(short type) {
    flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

// The pid written in the file; 0 when there is none (empty, or not a number).
int writtenPid(int fd) {
    char buf[32];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    int pid = 0;
    auto [p, e] = std::from_chars(buf, buf + n, pid);
    return e == std::errc() && p == buf + n && pid > 0 ? pid : 0;
}

// True while the path still names the file open on fd.
bool pathNamesFile(int fd, const std::string& path) {
    struct stat mine {
    }, named{};
    if (fstat(fd, &mine) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Removes a hold file whose holder died without releasing it: the file names
// a pid that no longer runs and nobody has it locked. A live holder's file is
// never locked here, so its hold is never disturbed.
void removeIfAbandoned(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    int pid = writtenPid(fd);
    if (pid > 0 && !isProcessAlive(pid)) {
        flock fl = wholeFile(F_WRLCK);
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0 && writtenPid(fd) == pid && pathNamesFile(fd, path))
            ::unlink(path.c_str());
    }
    ::close(fd);
}

// Once per process, before its first hold: the files that dead processes left.
void sweepAbandoned() {
    std::error_code ec;
    auto dir = runtimeDir(ec);
    if (ec) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    try {
        while (dirent* e = readdir(d)) {
            std::string_view n(e->d_name);
            if (n.size() <= kSuffix.size() || n.substr(n.size() - kSuffix.size()) != kSuffix) continue;
            if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
            removeIfAbandoned((dir / e->d_name).string());
        }
    } catch (const std::bad_alloc&) {
    }
    closedir(d);
}

} // namespace

std::unique_ptr<Hold> Hold::tryAcquire(std::string_view name) {
    try {
        static const bool swept = (sweepAbandoned(), true);
        (void)swept;
        std::error_code ec;
        std::string path = holdPath(name, ec);
        if (ec) return nullptr;
        for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) return nullptr;
            flock fl = wholeFile(F_WRLCK);
            if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
                int pid = writtenPid(fd);
                ::close(fd);
                if (pid > 0 && isProcessAlive(pid)) return nullptr; // held
                sleepMs(1);
                continue;
            }
            if (!pathNamesFile(fd, path)) { // unlinked by its last holder after we opened it
                ::close(fd);
                continue;
            }
            std::string pid = std::to_string(getpid());
            if (ftruncate(fd, 0) != 0 ||
                pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
                ::close(fd);
                return nullptr;
            }
            std::unique_ptr<Hold> h(new Hold);
            h->fd_ = fd;
            h->path_ = std::move(path);
            return h;
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

Hold::~Hold() {
    if (fd_ < 0) return;
    // Clear the pid first, so nobody reads it after the lock is gone; remove
    // the file while it is still locked, and only if it is still ours.
    if (ftruncate(fd_, 0) != 0) {
    }
    if (pathNamesFile(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
}

int Hold::holder(std::string_view name) {
    std::error_code ec;
    std::string path = holdPath(name, ec);
    if (ec) return 0;
    int result = -1;
    // The holder locks before it writes its pid: give it a moment to do so.
    // A file unlinked while we looked is opened again from the path.
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return 0;
        flock fl = wholeFile(F_WRLCK);
        bool locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        int pid = locked ? writtenPid(fd) : 0;
        bool current = pathNamesFile(fd, path);
        ::close(fd);
        if (!current) continue;
        if (!locked) return 0;
        if (pid > 0 && isProcessAlive(pid)) return pid;
        result = -1; // held, holder not yet known (or the file is being removed)
        sleepMs(1);
    }
    return result;
}

} // namespace varnik::os
