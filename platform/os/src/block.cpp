/*
 * Creates, joins and removes named shared memory blocks, keeping count of their users through two
 * one-byte locks on a companion lock file. The gate byte admits one opener or closer at a time,
 * while the users byte is held shared by each open Block, so an exclusive lock on it succeeds only
 * when nobody else has the block. Block::open takes the gate, probes the users byte to choose
 * between a fresh block and the existing one, maps it, settles for the shared lock and lets the
 * gate go. The destructor makes the same probe, under the gate, to decide whether to delete the
 * block and its lock file.
 */
#include "block.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "varnik/os/dirs.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/names.h"

namespace varnik::os::detail {

namespace {

constexpr off_t kGateByte = 0;
constexpr off_t kUsersByte = 1;

// Open-file-description locks belong to the open descriptor, not the process, so two opens within
// one process conflict and count as two users. The kernel requires l_pid to be 0 for them, which
// the empty initialiser gives.
int setLock(int fd, short type, off_t byte, bool wait) {
    flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR && wait);
    return rc;
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Opens the lock file and takes its gate, making sure the file we locked is
// still the one at the path (a closing last user may have removed it).
int openGate(const std::string& path, std::error_code& ec) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            ec = lastError();
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
            ::close(fd);
            ec = std::make_error_code(std::errc::permission_denied);
            return -1;
        }
        if (setLock(fd, F_WRLCK, kGateByte, true) != 0) {
            ec = lastError();
            ::close(fd);
            return -1;
        }
        struct stat now {};
        // Example: we wait on inode 10 while its last user unlinks it, and another opener then
        // creates inode 11 at the path. Our lock on 10 would exclude nobody, so the mismatch sends
        // us round again.
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return fd;
        ::close(fd);
    }
    ec = std::make_error_code(std::errc::resource_unavailable_try_again);
    return -1;
}

// A mode of 0600 passes; 0640 leaves 040 after the mask and is refused.
bool ownedByUs(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::unique_ptr<Block> Block::open(std::string_view windowsName, std::string_view kind, std::size_t size,
                                   OpenMode mode, ShmOptions options, std::error_code& ec,
                                   const std::function<void(void*)>& init) {
    ec.clear();
    std::filesystem::path dir = runtimeDir(ec);
    if (ec) return nullptr;
    std::string posix = mapObjectName(windowsName).posix + std::string(kind);
    std::unique_ptr<Block> b(new Block);
    b->shmName_ = posix;
    b->dataPath_ = (dir / (posix.substr(1) + ".shm")).string();
    b->lockPath_ = (dir / (posix.substr(1) + ".lock")).string();
    b->low_ = options.below4G;

    int lockFd = openGate(b->lockPath_, ec);
    if (lockFd < 0) return nullptr;
    b->lockFd_ = lockFd;
    auto releaseGate = [&] { setLock(lockFd, F_UNLCK, kGateByte, false); };
    auto fail = [&](std::error_code e) -> std::unique_ptr<Block> {
        ec = e;
        releaseGate();
        // No users byte is held yet: ~Block only closes the descriptor.
        return nullptr;
    };

    // On success this exclusive lock is kept until the new block is mapped and initialised.
    // Failure is taken to mean that a live user holds the byte shared.
    bool othersLive = setLock(lockFd, F_WRLCK, kUsersByte, false) != 0;
    int fd = -1;
    if (!othersLive) {
        // Whatever is there was left by processes that died.
        shm_unlink(posix.c_str());
        ::unlink(b->dataPath_.c_str());
        if (mode == OpenMode::OpenExisting) {
            setLock(lockFd, F_UNLCK, kUsersByte, false);
            ::unlink(b->lockPath_.c_str());
            // The lock file was unlinked with the gate still held, so an opener waiting on it
            // finds the path changed in openGate and retries.
            return fail(std::make_error_code(std::errc::no_such_file_or_directory));
        }
        // Size 0 asks for the existing size, and here there is no block to take it from.
        if (size == 0) {
            setLock(lockFd, F_UNLCK, kUsersByte, false);
            return fail(std::make_error_code(std::errc::invalid_argument));
        }
        b->fileBacked_ = options.fileBacked;
        fd = b->fileBacked_
                 ? ::open(b->dataPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                 : shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        int reserved = 0;
        if (fd >= 0 && options.reserve && !b->fileBacked_) {
            // posix_fallocate answers its error rather than setting errno.
            reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
            // The block is then still made by ftruncate, without reserved pages; other errors,
            // such as ENOSPC, fail the open.
            if (reserved == EOPNOTSUPP || reserved == EINVAL) reserved = 0; // no reservation here
        }
        if (fd < 0 || reserved != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            // The error is saved first because the cleanup calls below may overwrite errno.
            std::error_code e =
                reserved != 0 ? std::error_code(reserved, std::generic_category()) : lastError();
            if (fd >= 0) ::close(fd);
            if (b->fileBacked_)
                ::unlink(b->dataPath_.c_str());
            else
                shm_unlink(posix.c_str());
            setLock(lockFd, F_UNLCK, kUsersByte, false);
            return fail(e);
        }
        b->created_ = true;
        b->size_ = size;
    } else {
        if (mode == OpenMode::CreateNew) return fail(std::make_error_code(std::errc::file_exists));
        // The creator chose where the block lives; look in both places.
        fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
        b->fileBacked_ = false;
        if (fd < 0) {
            fd = ::open(b->dataPath_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            b->fileBacked_ = true;
        }
        if (fd < 0) return fail(std::make_error_code(std::errc::no_such_file_or_directory));
        if (!ownedByUs(fd)) {
            ::close(fd);
            return fail(std::make_error_code(std::errc::permission_denied));
        }
        struct stat st {};
        fstat(fd, &st);
        std::size_t existing = static_cast<std::size_t>(st.st_size);
        if (size != 0 && size != existing) {
            ::close(fd);
            return fail(std::make_error_code(std::errc::invalid_argument));
        }
        b->size_ = existing;
    }

    // A mapping keeps its object alive without a descriptor, so fd is closed straight after and
    // only lockFd_ stays open.
    void* p =
        b->low_ ? mapLow(fd, b->size_) : mmap(nullptr, b->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (!p || p == MAP_FAILED) {
        std::error_code e = b->low_ ? std::make_error_code(std::errc::not_enough_memory) : lastError();
        // Only a block made by this call is removed; a joined one still belongs to its other
        // users.
        if (b->created_) {
            if (b->fileBacked_)
                ::unlink(b->dataPath_.c_str());
            else
                shm_unlink(posix.c_str());
            setLock(lockFd, F_UNLCK, kUsersByte, false);
        }
        return fail(e);
    }
    b->data_ = p;
    // This runs before the gate opens, so no other opener can map the block half-initialised.
    if (b->created_ && init) init(p);
    // From here on we count as a user; the exclusive lock of a creator turns
    // into a shared one without a moment in between.
    if (setLock(lockFd, F_RDLCK, kUsersByte, false) != 0) {
        std::error_code e = lastError();
        munmap(p, b->size_);
        b->data_ = nullptr;
        return fail(e);
    }
    // The gate goes last: whoever takes it next already sees our shared lock and won't treat the
    // block as abandoned.
    releaseGate();
    return b;
}

Block::~Block() {
    if (lockFd_ < 0) return;
    // A Block whose open failed has no mapping and was never counted as a user, so it just closes
    // the lock file.
    if (data_) {
        setLock(lockFd_, F_WRLCK, kGateByte, true);
        munmap(data_, size_);
        // Upgrading our own shared lock fails while another user holds theirs: with two users, the
        // first to close leaves the files and the second removes them. Closing the descriptor
        // afterwards drops both locks, so the gate stays shut throughout the removal.
        if (setLock(lockFd_, F_WRLCK, kUsersByte, false) == 0) {
            // We were the last user.
            if (fileBacked_)
                ::unlink(dataPath_.c_str());
            else
                shm_unlink(shmName_.c_str());
            ::unlink(lockPath_.c_str());
        }
    }
    ::close(lockFd_);
}

} // namespace varnik::os::detail
