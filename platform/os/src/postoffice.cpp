// The post office. Three parts share one process-wide state:
//
// - the registry: a shared block under a robust named mutex, opened on first
//   use and kept for the life of the process, so it lives while any process
//   of the user that used it lives; an owner is alive while /proc/<pid>/stat
//   shows a process that is not a zombie and started when the entry says;
// - the queue: everything that reaches a window of this process, in arrival
//   order, handed over by dispatchWindowMessages() on the event loop's
//   thread; the socket thread and local posters only add to it;
// - the sockets: the server (post.<pid>, one thread polling the listener and
//   every connection, never blocking on a peer), and the connections this
//   process opens to others: one kept per owner for posts, so posts from one
//   sender arrive in order, and a fresh one per ping or request, so a slow
//   answer never holds up a post.
//
// Lock order: the registry mutex before the state's mutex; the server thread
// never takes the registry mutex, so it can be joined under it.
#include "varnik/os/postoffice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "block.h"
#include "postoffice_format.h"
#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/socket.h"
#include "varnik/os/sync.h"

namespace varnik::os {

namespace {

using namespace postoffice;

constexpr std::string_view kRegistryName = "Global\\VarnikPostOffice";
constexpr int32_t kRegistryLockMs = 5000;
constexpr std::size_t kMaxServerConnections = 256;
constexpr std::size_t kMaxKeptConnections = 64;
constexpr int32_t kReplyWriteMs = 100;
// A post not taken this long before the sender's time-out is dropped by the
// owner, so a post reported as failed never arrives after all.
constexpr int64_t kAcceptMarginNs = 100'000'000;

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int32_t msUntil(int64_t deadlineNs) {
    const int64_t left = deadlineNs - nowNs();
    return left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>((left + 999'999) / 1'000'000, INT32_MAX));
}

uint32_t randomSeed() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != sizeof v)
        v = static_cast<uint32_t>(nowNs() ^ (static_cast<int64_t>(getpid()) << 16));
    return v;
}

// The start time of a running process (clock ticks after boot), or nothing
// when there is no such process or it has died and waits to be reaped.
std::optional<uint64_t> processStartTime(int pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // The command name in parentheses may hold blanks and ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    fields >> state;
    if (state.empty() || state[0] == 'Z' || state[0] == 'X' || state[0] == 'x') return std::nullopt;
    std::string field;
    for (int i = 4; i <= 22; ++i)
        fields >> field; // starttime is field 22
    if (!fields) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(field.c_str(), &end, 10);
    if (errno != 0 || end == field.c_str() || *end != '\0') return std::nullopt;
    return v;
}

struct Self {
    int pid = 0;
    uint64_t start = 0;
};

// Asked again after a fork, whose child is another process.
Self self() {
    static std::atomic<int> cachedPid{0};
    static std::atomic<uint64_t> cachedStart{0};
    const int pid = getpid();
    if (cachedPid.load() != pid) {
        cachedStart.store(processStartTime(pid).value_or(0));
        cachedPid.store(pid);
    }
    return {pid, cachedStart.load()};
}

bool ownerAlive(const Entry& e) {
    const Self me = self();
    if (e.pid == me.pid) return e.startTime == me.start;
    const auto start = processStartTime(e.pid);
    return start && *start == e.startTime;
}

std::string socketPath(int pid, std::error_code& ec) {
    const auto dir = runtimeDir(ec);
    if (ec) return {};
    std::string path = (dir / ("post." + std::to_string(pid))).string();
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        ec = std::make_error_code(std::errc::filename_too_long);
        return {};
    }
    return path;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Nobody accepts on it (a server that died): a file that may go.
bool refusesConnections(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool refused =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

bool isSocketFile(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The socket file of a dead owner. Only while no process of that pid runs:
// a process that reuses the pid sets up its own socket under the registry
// lock, which the caller holds, so it cannot be mid-way here.
void removeDeadSocket(int pid) {
    if (pid <= 0 || processStartTime(pid)) return;
    std::error_code ec;
    const std::string path = socketPath(pid, ec);
    if (!ec && isSocketFile(path)) ::unlink(path.c_str());
}

// A fresh registry means no server was alive (each keeps the block open): the
// post.<pid> files in the runtime directory are leftovers. Each is still
// probed, so a file that somehow answers stays.
void removeLeftoverSockets() {
    std::error_code ec;
    const auto dir = runtimeDir(ec);
    if (ec) return;
    const std::string mine = "post." + std::to_string(self().pid);
    for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("post.", 0) != 0 || name == mine || name.size() <= 5) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const std::string path = item.path().string();
        if (isSocketFile(path) && refusesConnections(path)) ::unlink(path.c_str());
    }
}

// ---- The registry ----

struct RegistryHandle {
    std::mutex openMutex;
    std::unique_ptr<detail::Block> block;
    std::unique_ptr<NamedMutex> lock;
    bool fresh = false; // made by this process; leftovers not yet swept
};

RegistryHandle& registryHandle() {
    static auto* h = new RegistryHandle; // never destroyed: other threads may still post at exit
    return *h;
}

// Runs f(Registry&) under the registry lock. False (ec set) when the
// registry cannot be had.
template <typename F> bool withRegistry(std::error_code& ec, int32_t lockMs, F&& f) {
    ec.clear();
    RegistryHandle& h = registryHandle();
    {
        std::lock_guard guard(h.openMutex);
        if (!h.block) {
            auto lock = NamedMutex::open(kRegistryName, ec);
            if (!lock) return false;
            // A file of the runtime directory, so the directory's 0700 guards it too.
            ShmOptions inRuntimeDir;
            inRuntimeDir.fileBacked = true;
            auto block = detail::Block::open(
                kRegistryName, "", kRegistrySize, OpenMode::CreateOrOpen, inRuntimeDir, ec,
                [](void* p) { Registry(static_cast<uint8_t*>(p)).init(randomSeed()); });
            if (!block) return false;
            if (block->size() < kRegistrySize) {
                ec = std::make_error_code(std::errc::invalid_argument);
                return false;
            }
            h.fresh = block->created();
            h.lock = std::move(lock);
            h.block = std::move(block);
        }
    }
    const WaitResult w = h.lock->lock(lockMs);
    if (w == WaitResult::Timeout || w == WaitResult::Failed) {
        ec = std::make_error_code(std::errc::timed_out);
        return false;
    }
    struct Unlock {
        NamedMutex* m;
        ~Unlock() { m->unlock(); }
    } unlock{h.lock.get()};
    Registry reg(static_cast<uint8_t*>(h.block->data()));
    // A holder that died may have left anything half done.
    if (w == WaitResult::Abandoned || !reg.headerValid()) reg.repair(randomSeed());
    if (h.fresh) {
        h.fresh = false;
        removeLeftoverSockets();
    }
    f(reg);
    return true;
}

// The live entry of a handle; an entry whose owner died is removed on the way.
std::optional<Entry> liveEntry(Registry& reg, uint32_t window) {
    const auto i = reg.find(window);
    if (!i) return std::nullopt;
    auto e = reg.entry(*i);
    if (!e) return std::nullopt;
    if (!ownerAlive(*e)) {
        reg.clear(*i);
        removeDeadSocket(e->pid);
        return std::nullopt;
    }
    return e;
}

void sweepDead(Registry& reg) {
    for (std::size_t i = 0; i < kEntries; ++i)
        if (auto e = reg.entry(i); e && !ownerAlive(*e)) {
            reg.clear(i);
            removeDeadSocket(e->pid);
        }
}

std::optional<Entry> lookup(uint32_t window, int32_t lockMs) {
    std::optional<Entry> found;
    std::error_code ec;
    withRegistry(ec, lockMs, [&](Registry& reg) { found = liveEntry(reg, window); });
    return found;
}

// ---- The queue ----

struct ServerConn;

struct LocalWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Status status = Status::NoWindow;
    WindowRect rect;
};

struct ReplyTo {
    std::shared_ptr<ServerConn> conn;
    uint32_t serial = 0;
    std::shared_ptr<LocalWait> local;
};

struct Item {
    Kind kind = Kind::Post;
    uint32_t window = 0;
    uint32_t code = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    WindowRect rect;
    bool external = false;
    ReplyTo reply;
};

struct Server;

struct State {
    std::mutex mutex;
    std::condition_variable callDone;
    std::map<uint32_t, WindowReceiver*> windows;
    std::deque<Item> queue;
    std::size_t external = 0;
    bool wakePending = false;
    std::thread::id loopThread;
    WindowReceiver* calling = nullptr;
    std::thread::id callingThread;
    std::unique_ptr<Server> server; // started and stopped under the registry lock
};

State& state() {
    static auto* s = new State; // never destroyed: the socket thread may run until exit
    return *s;
}

// ---- Server connections ----

struct ServerConn {
    explicit ServerConn(int f) : fd(f) {}
    ~ServerConn() { close(); }
    void close() {
        std::lock_guard guard(mutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // From the socket thread or the event loop; a peer that does not read
    // its answers is cut off rather than waited for.
    void send(const Frame& f) {
        uint8_t buf[kFrameSize];
        encodeFrame(f, buf);
        std::lock_guard guard(mutex);
        if (fd < 0) return;
        std::error_code ec;
        sendAll(fd, buf, sizeof buf, ec, kReplyWriteMs);
        if (ec) ::shutdown(fd, SHUT_RDWR);
    }
    std::mutex mutex;
    int fd;
    FrameReader reader; // the socket thread's only
};

void replyTo(const ReplyTo& to, Status status, const WindowRect& rect = {}) {
    if (to.local) {
        std::lock_guard guard(to.local->mutex);
        to.local->done = true;
        to.local->status = status;
        to.local->rect = rect;
        to.local->cv.notify_all();
    }
    if (to.conn) {
        Frame f;
        f.kind = static_cast<uint32_t>(Kind::Reply);
        f.serial = to.serial;
        f.code = static_cast<uint32_t>(status);
        f.x = rect.x;
        f.y = rect.y;
        f.width = rect.width;
        f.height = rect.height;
        to.conn->send(f);
    }
}

// A receiver's wake-up that fails leaves the items queued for the next one.
void wakeUp(WindowReceiver* r) {
    try {
        r->wake();
    } catch (...) {
    }
}

Status enqueue(Item&& item) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    const auto it = s.windows.find(item.window);
    if (it == s.windows.end()) return Status::NoWindow;
    if (item.external) {
        if (s.external >= kMaxQueuedFromOutside) return Status::Full;
        ++s.external;
    }
    s.queue.push_back(std::move(item));
    if (!s.wakePending) {
        s.wakePending = true;
        wakeUp(it->second);
    }
    return Status::Ok;
}

// ---- The server ----

struct Server {
    int listenFd = -1;
    int wakeFd = -1;
    std::string path;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::vector<std::shared_ptr<ServerConn>> conns; // the socket thread's only

    ~Server() {
        if (thread.joinable()) {
            stopping = true;
            const uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        for (auto& c : conns)
            c->close();
        if (listenFd >= 0) {
            ::close(listenFd);
            ::unlink(path.c_str());
        }
        if (wakeFd >= 0) ::close(wakeFd);
    }

    bool start(std::error_code& ec) {
        path = socketPath(self().pid, ec);
        if (ec) return false;
        sockaddr_un addr;
        if (!fillAddress(path, addr)) {
            ec = std::make_error_code(std::errc::filename_too_long);
            return false;
        }
        // The name carries our pid: a file of that name was left by a dead
        // process that had it before us.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                ec = std::make_error_code(std::errc::file_exists);
                return false;
            }
            ::unlink(path.c_str());
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            ec = {errno, std::generic_category()};
            return false;
        }
        // Nobody connects before listen(), by which time the file is 0600.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ec = {errno, std::generic_category()};
            ::close(fd);
            return false;
        }
        listenFd = fd;
        if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ec = {errno, std::generic_category()};
            return false;
        }
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            ec = {errno, std::generic_category()};
            return false;
        }
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            ec = e.code();
            return false;
        }
        return true;
    }

    void run() {
        try {
            serveAll();
        } catch (...) {
            // Out of memory: the post office stops taking from outside;
            // senders see their posts fail.
        }
    }

    void serveAll() {
        // Only the threads that asked for signals get them.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::vector<pollfd> fds;
        while (!stopping) {
            fds.assign({{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}});
            for (auto& c : conns)
                fds.push_back({c->fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) {
                uint64_t v;
                (void)!::read(wakeFd, &v, sizeof v);
            }
            if (stopping) break;
            if (fds[1].revents & POLLIN) acceptAll();
            // conns may have grown: only the ones polled have revents.
            const std::size_t polled = fds.size() - 2;
            for (std::size_t i = 0; i < polled; ++i)
                if (fds[i + 2].revents) serve(*conns[i], fds[i + 2].revents);
            std::erase_if(conns, [](const std::shared_ptr<ServerConn>& c) { return c->fd < 0; });
        }
    }

    void acceptAll() {
        for (;;) {
            const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) {
                if (errno == EINTR) continue;
                return; // EAGAIN, or nothing more to take now
            }
            ucred cred{};
            socklen_t len = sizeof cred;
            if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
                cred.uid != geteuid()) {
                eventLog(Severity::Warning, "Varnik",
                         "post office: refused a connection from uid " + std::to_string(cred.uid) + " (pid " +
                             std::to_string(cred.pid) + "): not this user's process");
                ::close(c);
                continue;
            }
            if (conns.size() >= kMaxServerConnections) {
                ::close(c);
                continue;
            }
            conns.push_back(std::make_shared<ServerConn>(c));
        }
    }

    void serve(ServerConn& c, short revents) {
        std::shared_ptr<ServerConn> keep;
        for (auto& p : conns)
            if (p.get() == &c) keep = p;
        if (revents & POLLIN) {
            uint8_t buf[16 * kFrameSize];
            for (;;) {
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    if (!c.reader.feed(buf, static_cast<std::size_t>(n))) {
                        c.close();
                        return;
                    }
                    Frame f;
                    while (c.fd >= 0 && c.reader.next(f))
                        handle(keep, f);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
                c.close(); // end of stream or an error
                return;
            }
        }
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) c.close();
    }

    static void handle(const std::shared_ptr<ServerConn>& conn, const Frame& f) {
        ReplyTo to{conn, f.serial, nullptr};
        const Status checked = checkRequest(f);
        if (checked != Status::Ok) {
            replyTo(to, checked);
            return;
        }
        Item item;
        item.kind = static_cast<Kind>(f.kind);
        item.window = f.window;
        item.code = f.code;
        item.wParam = f.wParam;
        item.lParam = f.lParam;
        item.rect = {f.x, f.y, f.width, f.height};
        item.external = true;
        if (item.kind == Kind::Post) {
            if (f.acceptBy != 0 && static_cast<uint64_t>(nowNs()) > f.acceptBy) {
                replyTo(to, Status::Expired);
                return;
            }
            replyTo(to, enqueue(std::move(item)));
            return;
        }
        item.reply = to;
        const Status queued = enqueue(std::move(item));
        if (queued != Status::Ok) replyTo(to, queued);
    }
};

// ---- Connections to other owners ----

// Connects to the owner's socket without waiting (a full backlog is a
// failure, not a wait) and makes sure the server is the owner itself.
int connectOwner(const Entry& e) {
    std::error_code ec;
    const std::string path = socketPath(e.pid, ec);
    sockaddr_un addr;
    if (ec || !fillAddress(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (rc != 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        cred.uid != geteuid() || cred.pid != e.pid) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Exchange { Answered, SendFailed, NoAnswer };

// Sends a request and waits for its answer until deadlineNs.
Exchange exchange(int fd, const Frame& request, int64_t deadlineNs, Frame& answer) {
    uint8_t buf[kFrameSize];
    encodeFrame(request, buf);
    std::error_code ec;
    const std::size_t sent = sendAll(fd, buf, sizeof buf, ec, msUntil(deadlineNs));
    if (ec) return sent == 0 ? Exchange::SendFailed : Exchange::NoAnswer;
    std::size_t got = 0;
    while (got < kFrameSize) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, msUntil(deadlineNs));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Exchange::NoAnswer;
        const ssize_t n = ::recv(fd, buf + got, kFrameSize - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Exchange::NoAnswer;
        got += static_cast<std::size_t>(n);
        if (got == kFrameSize) {
            answer = decodeFrame(buf);
            if (answer.kind != static_cast<uint32_t>(Kind::Reply) || answer.serial != request.serial)
                return Exchange::NoAnswer;
        }
    }
    return Exchange::Answered;
}

struct OutConn {
    std::mutex mutex;
    int fd = -1;
    uint64_t startTime = 0;
    uint32_t serial = 0;
    ~OutConn() {
        if (fd >= 0) ::close(fd);
    }
};

struct OutConns {
    std::mutex mutex;
    std::map<int, std::shared_ptr<OutConn>> byPid;
};

OutConns& outConns() {
    static auto* c = new OutConns;
    return *c;
}

std::shared_ptr<OutConn> keptConnection(const Entry& e) {
    OutConns& all = outConns();
    std::lock_guard guard(all.mutex);
    auto& slot = all.byPid[e.pid];
    if (!slot || slot->startTime != e.startTime) {
        if (all.byPid.size() > kMaxKeptConnections) {
            for (auto it = all.byPid.begin(); it != all.byPid.end(); ++it)
                if (it->first != e.pid) {
                    all.byPid.erase(it);
                    break;
                }
        }
        auto fresh = std::make_shared<OutConn>();
        fresh->startTime = e.startTime;
        all.byPid[e.pid] = fresh;
        return fresh;
    }
    return slot;
}

void dropConnection(const Entry& e, const std::shared_ptr<OutConn>& conn) {
    OutConns& all = outConns();
    std::lock_guard guard(all.mutex);
    if (auto it = all.byPid.find(e.pid); it != all.byPid.end() && it->second == conn) all.byPid.erase(it);
}

bool postRemote(const Entry& e, uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam,
                int64_t deadlineNs) {
    auto conn = keptConnection(e);
    std::lock_guard guard(conn->mutex);
    Frame f;
    f.kind = static_cast<uint32_t>(Kind::Post);
    f.window = window;
    f.code = message;
    f.wParam = wParam;
    f.lParam = lParam;
    f.acceptBy = static_cast<uint64_t>(deadlineNs - kAcceptMarginNs);
    // A kept connection the owner has closed is found out at once; then one
    // fresh connection is tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool kept = conn->fd >= 0;
        if (!kept) conn->fd = connectOwner(e);
        if (conn->fd < 0) break;
        f.serial = ++conn->serial;
        Frame answer;
        const Exchange x = exchange(conn->fd, f, deadlineNs, answer);
        if (x == Exchange::Answered) return answer.code == static_cast<uint32_t>(Status::Ok);
        ::close(conn->fd);
        conn->fd = -1;
        if (x != Exchange::SendFailed || !kept || nowNs() >= deadlineNs) break;
    }
    dropConnection(e, conn);
    return false;
}

std::optional<Frame> requestRemote(const Entry& e, Frame f, int64_t deadlineNs) {
    const int fd = connectOwner(e);
    if (fd < 0) return std::nullopt;
    f.serial = 1;
    Frame answer;
    const Exchange x = exchange(fd, f, deadlineNs, answer);
    ::close(fd);
    if (x != Exchange::Answered) return std::nullopt;
    return answer;
}

// ---- Requests inside the process ----

WindowReceiver* receiverOf(uint32_t window) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    const auto it = s.windows.find(window);
    return it == s.windows.end() ? nullptr : it->second;
}

bool onLoopThread() {
    State& s = state();
    std::lock_guard guard(s.mutex);
    return s.loopThread == std::this_thread::get_id();
}

struct CallGuard {
    explicit CallGuard(WindowReceiver* r) {
        State& s = state();
        std::lock_guard guard(s.mutex);
        saved = s.calling;
        savedThread = s.callingThread;
        s.calling = r;
        s.callingThread = std::this_thread::get_id();
    }
    ~CallGuard() {
        State& s = state();
        std::lock_guard guard(s.mutex);
        s.calling = saved;
        s.callingThread = savedThread;
        s.callDone.notify_all();
    }
    WindowReceiver* saved;
    std::thread::id savedThread;
};

// Carries out a request item on the calling (loop) thread.
Status carryOut(const Item& item, WindowRect& rect) {
    WindowReceiver* r = receiverOf(item.window);
    if (!r) return Status::NoWindow;
    CallGuard call(r);
    try {
        switch (item.kind) {
        case Kind::Post:
            r->onMessage(item.window, item.code, item.wParam, item.lParam);
            return Status::Ok;
        case Kind::Ping:
            return Status::Ok;
        case Kind::Show:
            return r->onShow(item.window, static_cast<ShowCommand>(static_cast<int32_t>(item.code)))
                       ? Status::Ok
                       : Status::Refused;
        case Kind::Move:
            return r->onMove(item.window, item.rect) ? Status::Ok : Status::Refused;
        case Kind::Rect:
            if (auto got = r->onRect(item.window)) {
                rect = *got;
                return Status::Ok;
            }
            return Status::Refused;
        case Kind::Reply:
            break;
        }
    } catch (...) {
    }
    return Status::Refused;
}

// A request to a window of this process: on the loop thread it is carried
// out at once (as SendMessage to a window of the own thread is); from any
// other thread it goes through the queue and is waited for.
std::optional<std::pair<Status, WindowRect>> requestLocal(Item item, int32_t timeoutMs) {
    WindowRect rect;
    if (onLoopThread()) return std::pair{carryOut(item, rect), rect};
    auto wait = std::make_shared<LocalWait>();
    item.reply.local = wait;
    const Status queued = enqueue(std::move(item));
    if (queued != Status::Ok) return std::pair{queued, rect};
    std::unique_lock lock(wait->mutex);
    if (!wait->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [&] { return wait->done; }))
        return std::nullopt;
    return std::pair{wait->status, wait->rect};
}

// A request to any window: the owner's answer, or nothing when it gave none
// in time. NoWindow when there is no such window.
std::optional<Frame> request(uint32_t window, Kind kind, uint32_t code, const WindowRect& rect,
                             int32_t timeoutMs) {
    Frame f;
    f.kind = static_cast<uint32_t>(kind);
    f.window = window;
    f.code = code;
    f.x = rect.x;
    f.y = rect.y;
    f.width = rect.width;
    f.height = rect.height;
    Frame answer;
    answer.kind = static_cast<uint32_t>(Kind::Reply);
    answer.code = static_cast<uint32_t>(Status::NoWindow);
    if (checkRequest(f) != Status::Ok) {
        answer.code = static_cast<uint32_t>(checkRequest(f));
        return answer;
    }
    const int64_t deadline = nowNs() + static_cast<int64_t>(std::max(timeoutMs, 0)) * 1'000'000;
    if (receiverOf(window)) {
        Item item;
        item.kind = kind;
        item.window = window;
        item.code = code;
        item.rect = rect;
        auto local = requestLocal(std::move(item), timeoutMs);
        if (!local) return std::nullopt;
        answer.code = static_cast<uint32_t>(local->first);
        answer.x = local->second.x;
        answer.y = local->second.y;
        answer.width = local->second.width;
        answer.height = local->second.height;
        return answer;
    }
    const auto e = lookup(window, kRegistryLockMs);
    if (!e || e->pid == self().pid) return answer;
    return requestRemote(*e, f, deadline);
}

// Under the registry lock, like the start.
void stopServerIfIdle() {
    State& s = state();
    bool none;
    {
        std::lock_guard guard(s.mutex);
        none = s.windows.empty();
    }
    if (none) s.server.reset();
}

bool answeredOk(const std::optional<Frame>& f) {
    return f && f->code == static_cast<uint32_t>(Status::Ok);
}

} // namespace

// ---- The interface ----

uint32_t registerWindow(WindowReceiver* receiver, std::string_view name, bool topLevel, std::error_code& ec) {
    ec.clear();
    if (!receiver || name.size() > kMaxWindowName || name.find('\0') != std::string_view::npos) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return 0;
    }
    try {
        uint32_t handle = 0;
        std::error_code inner;
        const bool locked = withRegistry(ec, kRegistryLockMs, [&](Registry& reg) {
            sweepDead(reg);
            if (!name.empty() && reg.findName(name)) {
                inner = std::make_error_code(std::errc::address_in_use);
                return;
            }
            const auto slot = reg.freeSlot();
            if (!slot) {
                inner = std::make_error_code(std::errc::no_buffer_space);
                return;
            }
            State& s = state();
            if (!s.server) {
                auto server = std::make_unique<Server>();
                if (!server->start(inner)) return;
                s.server = std::move(server);
            }
            handle = reg.allocate();
            if (handle == 0) {
                inner = std::make_error_code(std::errc::no_buffer_space);
                return;
            }
            Entry e;
            e.handle = handle;
            e.pid = self().pid;
            e.startTime = self().start;
            e.flags = topLevel ? kTopLevel : 0;
            e.name = std::string(name);
            {
                std::lock_guard guard(s.mutex);
                s.windows[handle] = receiver;
            }
            reg.write(*slot, e);
        });
        if (!locked) return 0;
        if (inner) {
            ec = inner;
            // A server started for this window alone goes again.
            withRegistry(ec, kRegistryLockMs, [](Registry&) { stopServerIfIdle(); });
            ec = inner;
            return 0;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    } catch (...) {
        ec = std::make_error_code(std::errc::io_error);
    }
    return 0;
}

uint32_t registerWindow(WindowReceiver* receiver, std::string_view name, bool topLevel) {
    std::error_code ec;
    return registerWindow(receiver, name, topLevel, ec);
}

bool unregisterWindow(uint32_t window) {
    try {
        State& s = state();
        std::vector<ReplyTo> dropped;
        {
            std::unique_lock lock(s.mutex);
            const auto it = s.windows.find(window);
            if (it == s.windows.end()) return false;
            WindowReceiver* r = it->second;
            s.windows.erase(it);
            for (auto q = s.queue.begin(); q != s.queue.end();) {
                if (q->window != window) {
                    ++q;
                    continue;
                }
                if (q->external) --s.external;
                dropped.push_back(std::move(q->reply));
                q = s.queue.erase(q);
            }
            // A call into this receiver on another thread finishes first.
            s.callDone.wait(lock,
                            [&] { return s.calling != r || s.callingThread == std::this_thread::get_id(); });
        }
        for (auto& to : dropped)
            replyTo(to, Status::NoWindow);
        std::error_code ec;
        withRegistry(ec, kRegistryLockMs, [&](Registry& reg) {
            if (const auto i = reg.find(window))
                if (auto e = reg.entry(*i); e && e->pid == self().pid) reg.clear(*i);
            stopServerIfIdle();
        });
        return true;
    } catch (...) {
        return false;
    }
}

bool postMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!validHandle(window)) return false;
    try {
        const int64_t deadline = nowNs() + static_cast<int64_t>(kPostTimeoutMs) * 1'000'000;
        Item item;
        item.kind = Kind::Post;
        item.window = window;
        item.code = message;
        item.wParam = wParam;
        item.lParam = lParam;
        const Status local = enqueue(std::move(item));
        if (local == Status::Ok) return true;
        const auto e = lookup(window, kPostTimeoutMs);
        if (!e || e->pid == self().pid) return false;
        return postRemote(*e, window, message, wParam, lParam, deadline);
    } catch (...) {
        return false;
    }
}

bool closeWindow(uint32_t window, uint64_t wParam, int64_t lParam) {
    return postMessage(window, WM_CLOSE, wParam, lParam);
}

bool isWindow(uint32_t window) {
    return windowProcessId(window) != 0;
}

int windowProcessId(uint32_t window) {
    if (!validHandle(window)) return 0;
    try {
        if (receiverOf(window)) return self().pid;
        const auto e = lookup(window, kRegistryLockMs);
        return e && e->pid != self().pid ? e->pid : 0;
    } catch (...) {
        return 0;
    }
}

PingResult ping(uint32_t window, int32_t timeoutMs) {
    try {
        const auto answer = request(window, Kind::Ping, 0, {}, timeoutMs);
        if (answeredOk(answer)) return PingResult::Answered;
        if (answer && answer->code == static_cast<uint32_t>(Status::NoWindow)) return PingResult::Gone;
        return isWindow(window) ? PingResult::TimedOut : PingResult::Gone;
    } catch (...) {
        return PingResult::Gone;
    }
}

uint32_t findWindow(std::string_view name) {
    if (name.empty() || name.size() > kMaxWindowName) return 0;
    try {
        uint32_t found = 0;
        std::error_code ec;
        withRegistry(ec, kRegistryLockMs, [&](Registry& reg) {
            while (const auto i = reg.findName(name)) {
                const auto e = reg.entry(*i);
                if (e && ownerAlive(*e)) {
                    found = e->handle;
                    return;
                }
                reg.clear(*i);
                if (e) removeDeadSocket(e->pid);
            }
        });
        return found;
    } catch (...) {
        return 0;
    }
}

bool showWindow(uint32_t window, ShowCommand command, int32_t timeoutMs) {
    try {
        return answeredOk(
            request(window, Kind::Show, static_cast<uint32_t>(static_cast<int32_t>(command)), {}, timeoutMs));
    } catch (...) {
        return false;
    }
}

bool moveWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height, int32_t timeoutMs) {
    try {
        return answeredOk(request(window, Kind::Move, 0, {x, y, width, height}, timeoutMs));
    } catch (...) {
        return false;
    }
}

std::optional<WindowRect> windowRect(uint32_t window, int32_t timeoutMs) {
    try {
        const auto answer = request(window, Kind::Rect, 0, {}, timeoutMs);
        if (!answeredOk(answer)) return std::nullopt;
        return WindowRect{answer->x, answer->y, answer->width, answer->height};
    } catch (...) {
        return std::nullopt;
    }
}

std::size_t dispatchWindowMessages(std::size_t limit) {
    State& s = state();
    std::size_t done = 0;
    try {
        for (;;) {
            Item item;
            {
                std::lock_guard guard(s.mutex);
                s.loopThread = std::this_thread::get_id();
                s.wakePending = false;
                if (s.queue.empty()) return done;
                if (done >= limit) {
                    // The rest waits for the next turn of the loop, after its other events.
                    if (auto it = s.windows.find(s.queue.front().window); it != s.windows.end()) {
                        s.wakePending = true;
                        wakeUp(it->second);
                        return done;
                    }
                }
                item = std::move(s.queue.front());
                s.queue.pop_front();
                if (item.external) --s.external;
            }
            WindowRect rect;
            const Status status = carryOut(item, rect);
            if (item.kind != Kind::Post) replyTo(item.reply, status, rect);
            ++done;
        }
    } catch (...) {
    }
    return done;
}

std::vector<WindowInfo> listWindows(std::error_code& ec) {
    std::vector<WindowInfo> out;
    try {
        withRegistry(ec, kRegistryLockMs, [&](Registry& reg) {
            sweepDead(reg);
            for (std::size_t i = 0; i < kEntries; ++i)
                if (auto e = reg.entry(i))
                    out.push_back({e->handle, e->pid, (e->flags & kTopLevel) != 0, e->name});
        });
    } catch (...) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    return out;
}

} // namespace varnik::os
