// The replacement-file writer: a temporary file beside the target, renamed
// over it when whole.
#include "varnik/os/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace varnik::os {

namespace {

// open() builds names with this suffix and isReplacementFileName() recognises them by it, so files
// left behind under a different suffix would no longer be cleaned up.
constexpr std::string_view kSuffix = ".part";
// Longest leaf name in bytes; open() switches to the short ".~" form above it.
constexpr std::size_t kNameMax = 255;

// The process's umask without changing it (umask() can only be read by
// setting it, which races with other threads).
mode_t currentUmask() {
    // Read with plain calls: the status file is small, and this runs in
    // every save of every library.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    // Every failure here falls back to 022, which gives a new file mode 0644 (0666 & ~022).
    if (fd < 0) return 022;
    char buf[4096];
    std::size_t have = 0;
    for (ssize_t n; have < sizeof buf && (n = ::read(fd, buf + have, sizeof buf - have)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        have += std::size_t(n);
    }
    ::close(fd);
    const std::string_view text(buf, have);
    // The leading newline ties the match to the start of a line, and the 7 added below is the
    // length of this pattern.
    const std::size_t at = text.find("\nUmask:");
    if (at == std::string_view::npos) return 022;
    const char* p = buf + at + 7;
    const char* end = buf + have;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    unsigned value = 0;
    const auto r = std::from_chars(p, end, value, 8);
    // The field is octal: "0022" parses to 022, and the mask keeps just the permission bits.
    return r.ec == std::errc() ? mode_t(value & 0777) : mode_t(022);
}

// Returns sixteen lowercase hex digits made from eight bytes.
std::string randomTag() {
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted or deliver fewer bytes than asked for, so the loop
        // continues from what it already has.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += std::size_t(n);
    }
    if (got < sizeof bytes) {
        // No kernel randomness: the clock and the stack's address still make
        // a name that an outsider cannot list ahead of time.
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t mixed = uint64_t(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(ts.tv_sec) ^
                         uint64_t(reinterpret_cast<uintptr_t>(&ts));
        // Overwrites all eight bytes, including any that getrandom did deliver.
        std::memcpy(bytes, &mixed, sizeof bytes);
    }
    // The digits must stay lowercase, because allHex() rejects A to F and the cleanup would then
    // miss these files.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag;
    for (unsigned char b : bytes) {
        tag += kHex[b >> 4];
        tag += kHex[b & 15];
    }
    return tag;
}

bool allDigits(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool allHex(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Gives 0 when the digits do not parse; processIsGone() answers false for 0, so such a file is
// kept.
long pidOf(std::string_view digits) {
    long pid = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return r.ec == std::errc() ? pid : 0;
}

// The temporary names the suite's earlier writers used, so that what they
// left behind goes too: ".NAME.PID.N.tmp" and "NAME.ini.tmp.PID".
bool isEarlierTemporaryName(std::string_view name, long* pid) {
    // ".a.txt.123.4.tmp" loses ".tmp", then the counter 4, then yields pid 123. ".123.4.tmp" is
    // refused because its last remaining dot is at position 0, which leaves no NAME.
    if (name.size() > 5 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp") {
        std::string_view rest = name.substr(0, name.size() - 4);
        const std::size_t counter = rest.rfind('.');
        if (counter == std::string_view::npos || !allDigits(rest.substr(counter + 1))) return false;
        rest = rest.substr(0, counter);
        const std::size_t p = rest.rfind('.');
        if (p == std::string_view::npos || p == 0 || !allDigits(rest.substr(p + 1))) return false;
        if (pid) *pid = pidOf(rest.substr(p + 1));
        return true;
    }
    // The pattern is nine characters long, hence ini + 9: "app.ini.tmp.123" yields pid 123.
    // Something must precede ".ini".
    const std::size_t ini = name.rfind(".ini.tmp.");
    if (ini != std::string_view::npos && ini > 0 && allDigits(name.substr(ini + 9))) {
        if (pid) *pid = pidOf(name.substr(ini + 9));
        return true;
    }
    return false;
}

// Signal 0 probes without delivering anything. Only ESRCH counts as gone: EPERM means the process
// exists under another user. This process's own pid is not gone either, so the cleanup leaves
// alone the files that other writers in this process still have open.
bool processIsGone(long pid) {
    if (pid <= 0) return false;
    if (pid == long(::getpid())) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Keeps the trailing slash so a leaf name can be appended directly: "/etc/a.conf" gives "/etc/",
// while "a.conf" gives an empty string, which callers turn into ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

// Syncing the folder is what makes the rename itself last through a crash. Failures are ignored,
// since the new file is already in place by then.
void syncFolder(const std::string& folder) {
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    (void)::fsync(dfd);
    ::close(dfd);
}

// A link that another user made in a sticky folder everyone may write is not
// followed: its owner could point it at any file this user may write.
bool linkMayBeFollowed(const std::string& link, const struct stat& linkStat) {
    if (linkStat.st_uid == ::geteuid()) return true;
    const std::string folder = folderOf(link);
    struct stat fs {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
    const bool shared = (fs.st_mode & S_ISVTX) && (fs.st_mode & S_IWOTH);
    // In a shared folder such as one with mode 1777, another user's link is accepted only when
    // that user also owns the folder.
    return !shared || linkStat.st_uid == fs.st_uid;
}

} // namespace

bool isReplacementFileName(std::string_view name, long* pid) {
    // ".NAME.PID-TAG.part", or ".~PID-TAG.part" for a long NAME; TAG is the
    // random part (a counter in earlier versions).
    if (name.size() < 1 + 4 + kSuffix.size() || name.front() != '.') return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    const std::string_view rest = name.substr(0, name.size() - kSuffix.size());
    // TAG holds no dash, so the last one separates it even when NAME contains dashes:
    // ".my-app.conf.812-0a1b.part" splits into ".my-app.conf.812" and "0a1b".
    const std::size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos || !allHex(rest.substr(dash + 1))) return false;
    const std::string_view head = rest.substr(0, dash);
    std::size_t start = head.rfind('.');
    // A last dot at position 0 means there is no NAME, so this must be the short form. In ".~812"
    // start becomes 1, the tilde, and the digits begin after it.
    if (start == std::string_view::npos || start == 0) {
        if (head.substr(0, 2) != ".~") return false;
        start = 1;
    }
    const std::string_view digits = head.substr(start + 1);
    if (!allDigits(digits)) return false;
    if (pid) *pid = pidOf(digits);
    return true;
}

// Deletes a file only if its name matches, it is a regular file of this user, and the pid in its
// name belongs to no process. Returns how many went; a folder that cannot be opened counts as 0.
int removeDeadReplacementFiles(const std::string& folder) {
    const std::string where = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(where.c_str());
    if (!dir) return 0;
    const int dfd = ::dirfd(dir);
    const uid_t me = ::geteuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        long pid = 0;
        if (!isReplacementFileName(name, &pid) && !isEarlierTemporaryName(name, &pid)) continue;
        struct stat st {};
        // Examines the entry itself, so a symbolic link with a matching name fails the
        // regular-file test below. Going through dfd keeps both calls on the folder being listed,
        // even if its path changes meanwhile.
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        if (!processIsGone(pid)) continue;
        if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

ReplacementFile::~ReplacementFile() {
    discard();
}

// Returns 0 or an errno value. Any unfinished earlier replacement is dropped first, and fd_,
// temporary_ and target_ are set together only on success, so after a failure the object has no
// open file.
int ReplacementFile::open(const std::string& target, Mode mode, int newFileMode) {
    discard();
    error_ = 0;
    mode_ = mode;
    if (target.empty() || target.back() == '/') return EINVAL;
    try {
        std::string real = target;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (mode == Mode::CreateNew) return EEXIST;
            if (!linkMayBeFollowed(target, st)) return EACCES;
            // Working on the resolved path puts the temporary file beside the real file, so the
            // rename replaces that file and leaves the link standing.
            if (char* resolved = ::realpath(target.c_str(), nullptr)) {
                real = resolved;
                std::free(resolved);
            }
            // A link that names nothing is replaced itself.
        }
        hadTarget_ = false;
        if (::lstat(real.c_str(), &st) == 0) {
            if (mode == Mode::CreateNew) return EEXIST;
            if (S_ISDIR(st.st_mode)) return EISDIR;
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return EINVAL;
            // A rename needs write permission on the folder, not on the file, so without this
            // check a read-only target would be replaced. AT_EACCESS tests the effective ids.
            if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
                return EACCES;
            // A dangling link reaches this point too; it counts as no target, so the new file gets
            // the new-file mode instead of the link's own.
            hadTarget_ = S_ISREG(st.st_mode);
            modeOfTarget_ = st.st_mode & 07777;
        }
        if (!hadTarget_)
            modeOfTarget_ = newFileMode >= 0 ? unsigned(newFileMode) & 07777 : 0666 & ~currentUmask();

        folder_ = folderOf(real);
        const std::string name = real.substr(folder_.size());
        removeDeadReplacementFiles(folder_);
        const std::string pid = std::to_string(::getpid());
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string tag = pid + "-" + randomTag();
            std::string leaf = "." + name + "." + tag + std::string(kSuffix);
            // With a 240-byte NAME and pid 12345 the full leaf would be 269 bytes; the short form
            // is 29, and still carries the pid for the cleanup.
            if (leaf.size() > kNameMax) leaf = ".~" + tag + std::string(kSuffix);
            std::string temporary = folder_ + leaf;
            // O_EXCL refuses an existing name, which leads to another attempt with a new tag. Mode
            // 0600 keeps the contents private until commit() sets the final mode.
            const int fd =
                ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                fd_ = fd;
                temporary_ = std::move(temporary);
                target_ = std::move(real);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    } catch (const std::exception&) {
        return ENOMEM;
    }
}

// The path is valid only within this process and while the descriptor stays open.
std::string ReplacementFile::descriptorPath() const {
    if (fd_ < 0) return std::string();
    return "/proc/self/fd/" + std::to_string(fd_);
}

int ReplacementFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) return error_ ? error_ : EBADF;
    if (error_) return error_;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The error is kept, so later writes fail too and commit() deletes the partial file
            // rather than renaming it.
            error_ = errno;
            return error_;
        }
        if (n == 0) {
            // A zero count would otherwise repeat the loop without progress.
            error_ = ENOSPC;
            return error_;
        }
        p += n;
        size -= std::size_t(n);
    }
    return 0;
}

FILE* ReplacementFile::openStream() {
    if (fd_ < 0) return nullptr;
    // The stream gets its own descriptor, so closing it leaves fd_ open for commit(). The caller
    // must close or flush it before commit(), or buffered bytes miss the sync, and must check its
    // errors, which do not reach error_.
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    FILE* stream = ::fdopen(copy, "wb");
    if (!stream) ::close(copy);
    return stream;
}

int ReplacementFile::commit() {
    if (fd_ < 0) return error_ ? error_ : EBADF;
    int result = error_;
    if (result == 0 && ::fchmod(fd_, modeOfTarget_) != 0) result = errno;
    // Syncing before the rename keeps a crash from leaving the target name on contents that had
    // not reached the disk.
    if (result == 0 && ::fsync(fd_) != 0) result = errno;
    if (::close(fd_) != 0 && result == 0) result = errno;
    fd_ = -1;
    if (result == 0) {
        int renamed = 0;
        if (mode_ == Mode::CreateNew) {
            // The target may have appeared since open() looked; this flag makes the check and the
            // rename one step.
            renamed = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
            if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without the flag: a hard link fails on an existing name as well.
                renamed = ::link(temporary_.c_str(), target_.c_str());
                if (renamed == 0) ::unlink(temporary_.c_str());
            }
        } else {
            renamed = ::rename(temporary_.c_str(), target_.c_str());
        }
        if (renamed != 0) result = errno;
    }
    if (result != 0) {
        ::unlink(temporary_.c_str());
        // Later write() and commit() calls report this same error; after a success they return
        // EBADF.
        error_ = result;
    } else {
        syncFolder(folder_);
    }
    temporary_.clear();
    return result;
}

// Does nothing to the disk once commit() has run, because fd_ is then -1.
void ReplacementFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
}

int replaceFileContents(const std::string& target, std::string_view bytes, ReplacementFile::Mode mode,
                        int newFileMode) {
    ReplacementFile file;
    // On these early returns the destructor removes the temporary file, and the old target stays
    // untouched.
    if (const int r = file.open(target, mode, newFileMode); r != 0) return r;
    if (const int r = file.write(bytes); r != 0) return r;
    return file.commit();
}

} // namespace varnik::os
