/*
 * Plays the far end of the archive protocol for tests. LoopbackPeer accepts on one thread and
 * serves each connection on its own, cutting the byte stream into length-prefixed messages for the
 * handler, which can reply through SendAll with bytes from the builder functions.
 * RecordingCallback turns reports into text lines under one mutex and wakes tests waiting for a
 * line. ArchiveServerProcess runs the server program as a child instead and learns its port from
 * the child's output.
 */
#include "peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "import/ArchiveWire.h"

extern char** environ;

namespace archive_test {

namespace wire = archive::wire;

// The socket is already listening when the acceptor thread starts, so Port() is valid and a client
// may connect as soon as the constructor returns. A null handler is allowed: messages are then
// read, counted and dropped.
LoopbackPeer::LoopbackPeer(Handler handler, int receiveBuffer) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set on the listening socket before listen, because accepted connections inherit the size;
    // zero keeps the system's default.
    if (receiveBuffer > 0)
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(listenFd_, 16) < 0)
        throw std::runtime_error("bind");
    // The address was bound with port 0, so the port the kernel picked has to be read back.
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    acceptor_ = std::thread([this] { run(); });
}

// The acceptor is joined first because run() appends to threads_; after that the vector no longer
// changes and can be walked without a lock.
LoopbackPeer::~LoopbackPeer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : threads_)
        t.join();
    ::close(listenFd_);
}

// Gives -1 when nothing has connected by the deadline.
int LoopbackPeer::LastConnection(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, deadline, [&] { return last_ >= 0; });
    return last_;
}

void LoopbackPeer::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long the loop goes without looking at stop_; a plain blocking
        // accept would hang the destructor's join.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        {
            // Written under the mutex so that a waiter between its check and its sleep cannot miss
            // the change.
            std::lock_guard<std::mutex> l(m_);
            last_ = fd;
        }
        cv_.notify_all();
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

// TCP keeps no message boundaries, so bytes gather in the buffer until a whole message is there.
// The handler runs on this connection's thread, and handlers of different connections may run at
// the same time.
void LoopbackPeer::serve(int fd) {
    Bytes buffer;
    uint8_t chunk[65536];
    bool open = true;
    while (!stop_ && open) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero is the client's orderly close and a negative result an error; both count as closed,
        // while leaving because of stop_ does not.
        if (n <= 0) {
            open = false;
            ++closed_;
            break;
        }
        received_ += static_cast<uint64_t>(n);
        buffer.insert(buffer.end(), chunk, chunk + n);
        // One read may bring several messages or part of one. With 20 bytes buffered and two
        // messages of 12, the first is delivered and the remaining 8 wait for 4 more.
        while (buffer.size() >= 8) {
            uint32_t length, type;
            std::memcpy(&length, buffer.data(), 4);
            std::memcpy(&type, buffer.data() + 4, 4);
            // The length includes its own 8-byte header. Without the lower bound a length of 0
            // would erase nothing and loop forever.
            if (length < 8 || buffer.size() < length) break;
            Bytes message(buffer.begin(), buffer.begin() + length);
            buffer.erase(buffer.begin(), buffer.begin() + length);
            if (handler_) handler_(fd, type, message);
        }
    }
    ::close(fd);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would kill the test process; such an error
// ends the call silently.
void SendAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

SignalDescription Channel(const std::string& name, double duration, double frequency) {
    SignalDescription d;
    d.headerLine = name;
    d.duration = duration;
    d.frequency = frequency;
    d.startTime = 1767225600;
    d.format = "f4";
    return d;
}

// A 16-byte head (length, type, index, count), then 328 bytes per record, so two records make 672
// bytes. The count is the caller's and need not match the records carried.
Bytes ChannelListAnswer(uint32_t index, int32_t count, const std::vector<SignalDescription>& records) {
    Bytes b(16 + 328 * records.size());
    const uint32_t length = static_cast<uint32_t>(b.size());
    std::memcpy(b.data(), &length, 4);
    std::memcpy(b.data() + 4, &wire::kChannelListAnswer, 4);
    std::memcpy(b.data() + 8, &index, 4);
    std::memcpy(b.data() + 12, &count, 4);
    for (std::size_t i = 0; i < records.size(); ++i)
        wire::EncodeRecord(records[i], b.data() + 16 + 328 * i);
    return b;
}

// The full message is 24 + 328 = 352 bytes. The length is written as given and also cuts the
// message: 100 sends 100 bytes, while 400 announces 400 but still sends 352.
Bytes SignalHeader(int64_t count, const SignalDescription& d, uint32_t length) {
    Bytes b(352);
    std::memcpy(b.data(), &length, 4);
    std::memcpy(b.data() + 4, &wire::kSignalHeaderAnswer, 4);
    std::memcpy(b.data() + 16, &count, 8);
    wire::EncodeRecord(d, b.data() + 24);
    b.resize(std::min<std::size_t>(b.size(), length));
    return b;
}

// Samples start at offset 16, so three values make 28 bytes. Their number travels in 16 bits at
// offset 12, which holds at most 65535.
Bytes DataBlock(const std::vector<float>& values) {
    Bytes b(16 + 4 * values.size());
    const uint32_t length = static_cast<uint32_t>(b.size());
    const uint16_t n = static_cast<uint16_t>(values.size());
    std::memcpy(b.data(), &length, 4);
    std::memcpy(b.data() + 4, &wire::kDataBlockAnswer, 4);
    std::memcpy(b.data() + 12, &n, 2);
    if (!values.empty()) std::memcpy(b.data() + 16, values.data(), 4 * values.size());
    return b;
}

// The length is not derived from bodyBytes, so the header can disagree with the bytes that follow;
// the body is zeros.
Bytes Message(uint32_t length, uint32_t type, std::size_t bodyBytes) {
    Bytes b(8 + bodyBytes);
    std::memcpy(b.data(), &length, 4);
    std::memcpy(b.data() + 4, &type, 4);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void RecordingCallback::add(std::string line) {
    {
        std::lock_guard<std::mutex> l(m_);
        log_.push_back(std::move(line));
    }
    cv_.notify_all();
}

void RecordingCallback::SetProgress(int32_t percent) {
    add("progress:" + std::to_string(percent));
    // The flag is set after the line is logged, so a test woken by "progress:100" may briefly
    // still see IsCancelled() false.
    if (percent == 100 && cancelAtEnd_) cancelled_ = true;
}
void RecordingCallback::OnError(const std::string& text) {
    add("error:" + text);
}
void RecordingCallback::OnStatus(const std::string& text) {
    add("status:" + text);
}
// The description is stored before the line is added, so a test that waited for the line finds it
// in Header().
void RecordingCallback::OnSignalHeader(const SignalDescription& description, uint32_t count) {
    {
        std::lock_guard<std::mutex> l(m_);
        header_ = description;
    }
    add("header:" + std::to_string(count));
}
void RecordingCallback::OnSignalData(const std::vector<float>& values) {
    add("data:" + std::to_string(values.size()));
}

std::vector<std::string> RecordingCallback::Log() {
    std::lock_guard<std::mutex> l(m_);
    return log_;
}

SignalDescription RecordingCallback::Header() {
    std::lock_guard<std::mutex> l(m_);
    return header_;
}

// Each wake-up scans the whole log, so a line recorded before the call counts too. Gives false
// once the deadline passes without a match.
bool RecordingCallback::WaitFor(const std::string& text, bool prefix, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, deadline, [&] {
        for (const std::string& s : log_)
            if (prefix ? s.rfind(text, 0) == 0 : s == text) return true;
        return false;
    });
}

bool RecordingCallback::WaitCount(const std::string& text, std::size_t n,
                                  std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, deadline, [&] {
        std::size_t k = 0;
        for (const std::string& s : log_)
            k += s == text;
        return k >= n;
    });
}

// Takes only a data line directly followed by a status and a progress line: "data:100",
// "status:S", "progress:40" gives ("S", 40). The bound is i + 2 < size because size - 2 would wrap
// around on a short log.
std::vector<std::pair<std::string, int>> RecordingCallback::BlockReports() {
    const std::vector<std::string> log = Log();
    std::vector<std::pair<std::string, int>> out;
    for (std::size_t i = 0; i + 2 < log.size(); ++i) {
        if (log[i].rfind("data:", 0) != 0) continue;
        if (log[i + 1].rfind("status:", 0) != 0 || log[i + 2].rfind("progress:", 0) != 0) continue;
        out.emplace_back(log[i + 1].substr(7), std::atoi(log[i + 2].c_str() + 9));
    }
    return out;
}

ArchiveServerProcess::ArchiveServerProcess(const std::vector<std::string>& args) {
    const char* bin = std::getenv("VARNIK_BIN");
    const std::string program = std::string(bin ? bin : ".") + "/archive-server";
    std::vector<std::string> all{program, "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes at descriptor
    // 1 does not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) < 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    pid_t pid;
    const int r = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    // Once the parent's write end is closed too, a child that exits early shows up below as end of
    // file rather than as a long wait.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (r != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    pid_ = pid;
    // The server's first line: "archive-server listening on 127.0.0.1:PORT".
    std::string line;
    char c;
    // Reads single bytes to stop exactly at the newline. The 20 s limit applies to each byte, and
    // a time-out or end of file leaves a partial line for the port check below.
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0 || ::read(out[0], &c, 1) != 1) break;
        line += c;
    }
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (colon != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
    // Port 0 stands for every failure here: no output, no colon, or no digits after it.
    if (!port_) throw std::runtime_error("archive-server printed no port: " + line);
}

// Waits without a limit for the child to end after SIGTERM, which also reaps it.
ArchiveServerProcess::~ArchiveServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace archive_test
