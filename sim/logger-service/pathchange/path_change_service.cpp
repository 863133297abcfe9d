/*
 * Takes path-change messages from a Unix socket and stores the accepted ones as settings. listen()
 * makes the socket and has to succeed before serve(), called directly or by the thread that
 * start() runs, can take connections. serve() accepts them one after another and gives each to
 * handle(), which checks the peer, reads one packet and passes it to checkPathChange(). That check
 * keeps no state and turns the bytes into a value name and a UTF-8 value, or a reason for refusal.
 */
#include "path_change_service.h"

#include "varnik/os/log.h"
#include "varnik/os/settings.h"
#include "varnik/os/socket.h"
#include "varnik/os/text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnik::sim {

namespace {

constexpr std::string_view kPipeName = "\\\\.\\pipe\\TabrelServiceComm";
// Leaves room for the 4-byte code and 2046 units, so at most 2045 units of text before the closing
// 0.
constexpr std::size_t kMessageMax = 4096;
constexpr int kReadWaitMs = 1000;

struct CodeRow {
    int32_t code;
    const char* valueName;
    bool directory; // an absolute path; else a bare folder name
};

constexpr CodeRow kCodes[] = {
    {1, "DirSignal", true}, {2, "DirCompressed", true}, {3, "DirResult", true},
    {4, "DirConfig", true}, {5, "DirSuffix", false},
};

bool makeAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a process listens on the socket file at `path`.
bool someoneListens(const sockaddr_un& addr) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // With no socket to probe with, the answer is yes, so that the caller does not delete a file
    // that may be in use.
    if (fd < 0) return true;
    const bool live =
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    close(fd);
    return live;
}

} // namespace

std::optional<PathChange> checkPathChange(const uint8_t* data, std::size_t size, std::string& why) {
    // Six bytes are the code and one unit, which guarantees that text.back() below has a unit to
    // read.
    if (!data || size < 6) {
        why = "shorter than 6 bytes";
        return std::nullopt;
    }
    if (size > kMessageMax) {
        why = "longer than 4096 bytes";
        return std::nullopt;
    }
    if (size % 2 != 0) {
        why = "not a whole number of UTF-16 units";
        return std::nullopt;
    }
    // Each byte is widened to unsigned before its shift, so a set top bit does not overflow an
    // int; FC FF FF FF gives -4, which no row matches.
    const int32_t code = static_cast<int32_t>(uint32_t{data[0]} | uint32_t{data[1]} << 8 |
                                              uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
    const CodeRow* row = nullptr;
    for (const CodeRow& r : kCodes)
        if (r.code == code) row = &r;
    if (!row) {
        why = "unknown code " + std::to_string(code);
        return std::nullopt;
    }
    const std::size_t units = (size - 4) / 2;
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(data[4 + 2 * i] | data[5 + 2 * i] << 8);
    if (text.back() != 0) {
        why = "no 0 unit at the end";
        return std::nullopt;
    }
    text.pop_back();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0) {
            why = "a 0 unit inside the text";
            return std::nullopt;
        }
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        // A low unit met here has no high one before it, as the loop steps over a valid pair at
        // once: D83D DE00 passes, DE00 alone does not.
        if (low || (high && (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF))) {
            why = "a surrogate unit out of its pair";
            return std::nullopt;
        }
        if (high) ++i;
    }
    PathChange change{code, row->valueName, os::utf16ToUtf8(text)};
    if (row->directory && (change.value.empty() || change.value.front() != '/')) {
        why = "not an absolute path";
        return std::nullopt;
    }
    if (!row->directory && (change.value.empty() || change.value == "." || change.value == ".." ||
                            change.value.find('/') != std::string::npos)) {
        why = "not a bare folder name";
        return std::nullopt;
    }
    return change;
}

PathChangeListener::~PathChangeListener() {
    // The thread is joined before the close, as it may still be polling fd_.
    stop();
    if (fd_ >= 0) close(fd_);
}

bool PathChangeListener::listen(std::string& why) {
    std::error_code ec;
    path_ = os::pipeSocketPath(kPipeName, ec);
    if (ec) {
        why = "no runtime directory: " + ec.message();
        return false;
    }
    sockaddr_un addr;
    if (!makeAddress(path_, addr)) {
        why = "socket path too long";
        return false;
    }
    // Non-blocking, because serve() accepts until the queue is empty and would otherwise hang in
    // its last accept4().
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Only the first failure may remove a file and retry, so there are at most two binds.
    for (int attempt = 0;; ++attempt) {
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        struct stat st {};
        // A socket file nobody listens on is left by a process that died.
        if (errno == EADDRINUSE && attempt == 0 && lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            !someoneListens(addr)) {
            unlink(path_.c_str());
            continue;
        }
        why = errno == EADDRINUSE ? "another process serves " + path_ : std::string(std::strerror(errno));
        close(fd_);
        fd_ = -1;
        return false;
    }
    chmod(path_.c_str(), 0600);
    if (::listen(fd_, 16) != 0) {
        why = std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

int PathChangeListener::serve(int waitMs) {
    if (fd_ < 0) return 0;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return 0;
    int served = 0;
    for (;;) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        handle(c);
        close(c);
        ++served;
    }
    return served;
}

void PathChangeListener::handle(int fd) {
    if (!os::peerIsSameUser(fd)) {
        os::eventLog(os::Severity::Warning, "logger-service", "path change refused: a peer of another user");
        return;
    }
    pollfd p{fd, POLLIN, 0};
    // Connections are handled one at a time, so a client that sends nothing holds up the others
    // for this wait.
    if (poll(&p, 1, kReadWaitMs) <= 0) return;
    // One byte past the limit makes an oversized packet show: recv() cuts it to 4097 bytes, which
    // checkPathChange() refuses.
    std::vector<uint8_t> buffer(kMessageMax + 1);
    ssize_t n;
    do
        n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    // Written before the check, so refused messages are in the file as well, back to back with no
    // separator.
    if (!record_.empty()) {
        std::ofstream out(record_, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(buffer.data()), n);
    }
    std::string why;
    auto change = checkPathChange(buffer.data(), static_cast<std::size_t>(n), why);
    if (!change) {
        os::eventLog(os::Severity::Warning, "logger-service", "path change refused: " + why);
        return;
    }
    if (!os::settings::setString(os::Root::Machine, os::kProductKey, change->valueName, change->value))
        os::eventLog(os::Severity::Error, "logger-service", "path change not stored: " + change->valueName);
}

void PathChangeListener::start() {
    stop_ = false;
    // An earlier thread must have been stopped, since assigning to a joinable std::thread ends the
    // process.
    thread_ = std::thread([this] {
        while (!stop_)
            serve(100);
    });
}

void PathChangeListener::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

} // namespace varnik::sim
