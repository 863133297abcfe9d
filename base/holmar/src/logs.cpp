// Time-stamped text logs below a size cap.
//
// Appends and cuts of the logs of one directory are serialised by an
// advisory lock on that directory, so a cut never loses a line appended
// meanwhile. A cut streams the kept part into a temporary file beside the
// log and renames it over the log: the log is whole at every moment.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "internal.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"

namespace holmar {
namespace {

// One mebibyte. downSizeLocked leaves a log of exactly this size alone and cuts from 1,048,577
// bytes up. appendLine checks before it appends, so a log may stand above the cap until the next
// call.
constexpr uint64_t kLogCap = 1048576;
// The cut drops at least this many bytes from the front, so the next cuts are far apart instead of
// coming with each append.
constexpr uint64_t kCutWindow = 102400;
// How many positions after kCutWindow are searched for a line end.
constexpr uint64_t kCutWindowLength = 260;
constexpr std::size_t kMaxPath = 259;

// The configured value counts only when it is stored as a string; a missing or empty one falls
// back to varnik's log directory. The result ends in a slash, so callers can append a file name
// directly.
std::u16string logDirectory() {
    std::string dir;
    auto kind = varnik::os::settings::kindOf(varnik::os::Root::Machine, varnik::os::kProductKey, "DirLog");
    if (kind == varnik::os::ValueKind::String)
        dir = varnik::os::settings::getString(varnik::os::Root::Machine, varnik::os::kProductKey, "DirLog")
                  .value_or("");
    if (dir.empty()) dir = varnik::os::logDir().string();
    if (dir.back() != '/') dir += '/';
    return fromSystem(dir);
}

// With a four-digit year the text takes 21 characters, which leaves buf room for the terminator.
std::string stamp() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "[%d.%m.%Y %H:%M:%S]", &local);
    return buf;
}

// Each non-empty field is preceded by a tab, and an empty one drops its tab too. Without a
// program, "a" and "b" give stamp, tab, a, tab, b, newline.
std::u16string line(const std::u16string& program, const std::u16string& t1, const std::u16string& t2) {
    std::u16string l = fromSystem(stamp());
    for (const std::u16string* field : {&program, &t1, &t2})
        if (!field->empty()) {
            l += u'\t';
            l += *field;
        }
    l += u'\n';
    return l;
}

// The lock is held until the append has returned. The result of the cut is ignored on purpose: a
// log that does not exist yet gives kfErrNoFile there and must still be written.
int32_t appendLine(const std::u16string& path, const std::u16string& text) {
    kfCreatePath(path.c_str()); // the lock lives on the directory; the append reports any failure
    LogLock lock(toSystem(path));
    downSizeLocked(path);
    return kfAddTextToFileW(path.c_str(), text.c_str());
}

// Reads at its own offset, so the position of `from` does not matter, but writes at the current
// position of `to`, which lets the caller put a byte-order mark there first.
bool copyRange(int from, int to, off_t start) {
    char buf[64 * 1024];
    off_t at = start;
    for (;;) {
        ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // write may take only part of the block; the loop sends the rest before the next read.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
        at += n;
    }
}

} // namespace

// The directory is locked, not the log, because the rename in a cut replaces the log's inode and a
// lock on the old one would no longer exclude anybody.
LogLock::LogLock(const std::string& logPath) {
    std::filesystem::path dir = std::filesystem::path(logPath).parent_path();
    if (dir.empty()) dir = ".";
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // flock belongs to this open descriptor, so two LogLocks exclude each other even within one
    // process. Taking a second one for the same directory while holding the first would block
    // forever.
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

LogLock::~LogLock() {
    if (fd_ >= 0) ::close(fd_); // releases the lock
}

// The caller must hold the LogLock of the directory. Answers 1 when no cut was needed and kfOk
// after a cut.
int32_t downSizeLocked(const std::u16string& path) {
    std::string p = toSystem(path);
    // The size checks of the other functions apply before anything is read.
    int32_t e = fileExists(path);
    if (e == 0) return kfErrNoFile;
    if (e != 1) return kfErrRead;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return kfErrAttributes;
    if (static_cast<uint64_t>(st.st_size) <= kLogCap) return 1;

    int in = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return kfErrOpen;
    // One byte more than is searched, so that a '\r' at the last position can still be compared
    // with its successor.
    unsigned char window[kCutWindowLength + 1];
    ssize_t got = ::pread(in, window, sizeof window, static_cast<off_t>(kCutWindow));
    unsigned char head[3] = {0, 0, 0};
    // The mark sits in the part that is dropped, so it is remembered here and written again at the
    // head of the new file.
    bool bom = ::pread(in, head, 3, 0) == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
    if (got < static_cast<ssize_t>(sizeof window)) {
        ::close(in);
        return kfErrRead;
    }
    uint64_t cut = kCutWindow + kCutWindowLength;
    bool found = false;
    for (std::size_t i = 0; i < kCutWindowLength; ++i)
        if (window[i] == '\r' && window[i + 1] == '\n') {
            // The first byte after the line end: '\r' at window[10] gives 102400 + 10 + 2 =
            // 102412.
            cut = kCutWindow + i + 2;
            found = true;
            break;
        }
    if (!found) { // do not begin the kept part inside a UTF-8 character
        unsigned char b;
        // Continuation bytes have the form 10xxxxxx. If the cut falls on the second byte of E2 82
        // AC, it moves past 82 and AC to the next character.
        while (::pread(in, &b, 1, static_cast<off_t>(cut)) == 1 && (b & 0xC0) == 0x80)
            ++cut;
    }

    // A name in the same directory keeps the rename within one file system, where it replaces the
    // log atomically.
    std::string temp = p + ".cut-XXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return kfErrOpen;
    }
    (void)::fchmod(out, st.st_mode & 07777);
    bool ok = true;
    if (bom) ok = ::write(out, "\xEF\xBB\xBF", 3) == 3;
    ok = ok && copyRange(in, out, static_cast<off_t>(cut));
    // close comes first in the expression so that it runs even after a failed copy; its own error
    // counts as a failed write.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    // Until this rename succeeds the old log is untouched, so a failure costs only the temporary
    // file.
    if (!ok || ::rename(temp.c_str(), p.c_str()) != 0) {
        ::unlink(temp.c_str());
        return kfErrWrite;
    }
    return kfOk;
}

} // namespace holmar

using holmar::guarded;

VARNIK_EXTERN_C {

    int32_t kfAddLog(const char16_t* text1, const char16_t* text2, const char16_t* name, bool addProgram) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!text1 || !text2 || !name) return kfErrNullPointer;
            std::u16string n(name);
            if (n.empty()) return kfErrEmptyString;
            std::size_t sep = n.find_last_of(u"/\\");
            if (sep != std::u16string::npos) n.erase(0, sep + 1);
            // "../x" keeps only "x", and a bare "." or ".." could name no log file.
            if (n == u"." || n == u"..") return kfErrEmptyString;
            // ".log" anywhere in the name is enough: "a" becomes "a.log", while "a.log.txt" stays
            // as it is.
            if (n.find(u".log") == std::u16string::npos) n += u".log";
            std::u16string path = holmar::logDirectory() + n;
            std::u16string program;
            if (addProgram) program = holmar::fromSystem(varnik::os::executablePath().filename().string());
            return holmar::appendLine(path, holmar::line(program, text1, text2));
        });
    }

    int32_t kfAddSelectedLog(const char16_t* text1, const char16_t* text2, const char16_t* name) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!text1 || !text2 || !name) return kfErrNullPointer;
            std::u16string path(name);
            if (path.empty()) return kfErrEmptyString;
            if (path.size() > holmar::kMaxPath) return kfErrLongPath;
            // A name with a slash is used as a path of its own; others go into the log directory.
            if (path.find(u'/') == std::u16string::npos) path = holmar::logDirectory() + path;
            // Unlike kfAddLog, this wants the suffix at the end, so "a.log.txt" becomes
            // "a.log.txt.log".
            if (path.size() < 4 || path.compare(path.size() - 4, 4, u".log") != 0) path += u".log";
            // Checked again because the directory and the suffix may have lengthened the path.
            if (path.size() > holmar::kMaxPath) return kfErrLongPath;
            return holmar::appendLine(path, holmar::line({}, text1, text2));
        });
    }

    int32_t CheckAndDownSizeTxtFile(const char16_t* path) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!path) return kfErrNullPointer;
            std::u16string p(path);
            if (p.size() < 2) return kfErrShortPath;
            holmar::LogLock lock(holmar::toSystem(p));
            return holmar::downSizeLocked(p);
        });
    }
}
