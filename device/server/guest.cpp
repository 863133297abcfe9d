// The guest's loop: connecting, the handshake, framing, writing, the work
// queue and the requests' round trips to the server.
#include "guest.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "varnik/os/log.h"
#include "varnik/os/process.h"
#include "varnik/os/socket.h"

namespace varnik::quorin::kds {

using party::Bytes;
using party::get;
using party::put;

// ---- log -------------------------------------------------------------------

namespace {
// Kept for the whole process: the guest logs from the static destructor that stops it.
std::mutex& sinkMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::function<void(const std::string&)>& sink() {
    static auto* s = new std::function<void(const std::string&)>;
    return *s;
}
} // namespace

void setLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard l(sinkMutex());
    sink() = std::move(s);
}

std::string GetExePath() {
    std::string path = os::executablePath().string();
    return path.size() > 259 ? std::string() : path;
}

Log::Log(std::string_view prefix) : prefix_(fmt::format("[{}] ", prefix)) {}

void Log::emit(const std::string& text) const {
    std::string line = prefix_ + text;
    if (line.empty() || line.back() != '\n') line += '\n';
    {
        std::lock_guard l(sinkMutex());
        if (sink()) sink()(line);
    }
    os::debugOut(line);
}

Log operationLog(std::string_view tag) {
    return Log(fmt::format("{}:{}", GetExePath(), tag));
}

// ---- requests --------------------------------------------------------------

void UserRequest::finish() {
    if (finished_) return;
    finished_ = true;
    if (result != 0) {
        kept.clear();
        keptBytes = 0;
    }
    promise_.set_value();
}

// A request that went to the server: its sequence number, the request, and
// the response timer, which owns the work while it runs.
struct Guest::UserWork {
    uint32_t sequence = 0;
    std::shared_ptr<UserRequest> request;
    std::shared_ptr<UserWork> self;
    uv_timer_t timer{};
    bool closing = false;
    Guest* guest = nullptr;
};

// One queued write: the packet lives until its write callback.
struct Guest::Writer {
    uv_write_t request{};
    Bytes packet;
};

namespace {
Timings& defaultTimings() {
    static auto* t = new Timings;
    return *t;
}
} // namespace

void setDefaultTimings(const Timings& t) {
    defaultTimings() = t;
}

std::string serverSocketPath() {
    std::error_code ec;
    return os::pipeSocketPath(party::kPipeName, ec);
}

// ---- construction and teardown ---------------------------------------------

Guest::Guest(std::string socketPath, Timings timings)
    : path_(std::move(socketPath)), timings_(timings), log_(fmt::format("guest#{}", fmt::ptr(this))) {
    if (uv_loop_init(&loop_) != 0) return;
    loopInitialised_ = true;
    uv_timer_init(&loop_, &reconnect_);
    reconnect_.data = this;
    uv_async_init(&loop_, &wake_, Drain);
    wake_.data = this;
    uv_idle_init(&loop_, &idle_);
    idle_.data = this;
    uv_async_init(&loop_, &stop_, OnStop);
    stop_.data = this;
    Connect();
    running_.store(true);
    thread_ = std::thread(LoopThread, this);
}

Guest::~Guest() {
    if (running_.load()) {
        StopLoop();
        log_.Print("closed\n");
    }
    for (Slot& s : slots_) {
        s.adc.Close();
        s.dac.Close();
    }
    StopLoop();
}

void Guest::LoopThread(Guest* g) {
    // Every write to the server happens here. libuv writes a Unix socket
    // with plain write(), so a server that has gone would raise SIGPIPE and
    // end the host program: the signal is blocked in this thread alone,
    // leaving the program's dispositions and its other threads as they are.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pthread_setname_np(pthread_self(), "kds-loop");
    uv_run(&g->loop_, UV_RUN_DEFAULT);
}

void Guest::StopLoop() {
    if (running_.exchange(false)) {
        uv_async_send(&stop_);
        if (thread_.joinable()) thread_.join();
    }
    if (loopInitialised_) {
        uv_run(&loop_, UV_RUN_NOWAIT); // close callbacks still due
        uv_loop_close(&loop_);
        loopInitialised_ = false;
    }
}

void Guest::OnStop(uv_async_t* a) {
    Guest& g = *static_cast<Guest*>(a->data);
    uv_close(reinterpret_cast<uv_handle_t*>(&g.reconnect_), nullptr);
    if (g.pipeOpen_ && !g.pipeClosing_) {
        g.pipeClosing_ = true;
        uv_close(reinterpret_cast<uv_handle_t*>(&g.pipe_), nullptr);
    }
    g.connected_ = false;
    uv_close(reinterpret_cast<uv_handle_t*>(&g.wake_), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&g.idle_), nullptr);
    for (auto& [seq, weak] : g.pending_)
        if (auto w = weak.lock()) g.CloseWork(*w);
    g.pending_.clear();
    // Requests still queued are finished unserved: their callers see -1.
    std::deque<std::shared_ptr<UserRequest>> left;
    {
        std::lock_guard l(g.queueMutex_);
        left.swap(g.queue_);
    }
    for (auto& r : left)
        r->finish();
    uv_close(reinterpret_cast<uv_handle_t*>(&g.stop_), nullptr);
}

// ---- connection ------------------------------------------------------------

void Guest::Connect() {
    if (connectPending_ || pipeOpen_) return;
    ++generation_;
    if (path_.empty()) return StartReconnectTimer();
    uv_pipe_init(&loop_, &pipe_, 0);
    pipe_.data = this;
    pipeOpen_ = true;
    pipeClosing_ = false;
    connect_.data = this;
    connectPending_ = true;
    uv_pipe_connect(&connect_, &pipe_, path_.c_str(), OnConnect);
}

void Guest::OnConnect(uv_connect_t* req, int status) {
    Guest& g = *static_cast<Guest*>(req->data);
    g.connectPending_ = false;
    if (status == UV_ECANCELED) return; // the loop is stopping
    if (status == 0) {
        // Only a server of this user is trusted.
        uv_os_fd_t fd = -1;
        if (uv_fileno(reinterpret_cast<uv_handle_t*>(&g.pipe_), &fd) != 0 || !os::peerIsSameUser(fd))
            status = UV_EPERM;
    }
    if (status != 0) {
        g.log_.Print("connect error {}\n", status);
        return g.DropConnection();
    }
    g.framer_.reset();
    g.connected_ = true;
    uv_read_start(
        reinterpret_cast<uv_stream_t*>(&g.pipe_),
        [](uv_handle_t* h, size_t, uv_buf_t* buf) {
            Guest& gg = *static_cast<Guest*>(h->data);
            *buf = uv_buf_init(reinterpret_cast<char*>(gg.framer_.tail()), unsigned(gg.framer_.tailSize()));
        },
        OnRead);
    g.SendHandshake();
}

void Guest::OnPipeClosed(uv_handle_t* h) {
    Guest& g = *static_cast<Guest*>(h->data);
    g.pipeOpen_ = false;
    g.pipeClosing_ = false;
    if (g.running_.load()) g.StartReconnectTimer();
}

void Guest::StartReconnectTimer() {
    if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&reconnect_))) return;
    uv_timer_start(
        &reconnect_, [](uv_timer_t* t) { static_cast<Guest*>(t->data)->Connect(); }, timings_.reconnectMs, 0);
}

// Every path that loses the server comes here: the views go, the requests
// awaiting an answer end with -2 at once, and a reconnect follows.
void Guest::DropConnection() {
    connected_ = false;
    handshakePending_ = false;
    views_.clear();
    framer_.reset();
    FailPending(-2);
    if (pipeOpen_ && !pipeClosing_) {
        pipeClosing_ = true;
        uv_close(reinterpret_cast<uv_handle_t*>(&pipe_), OnPipeClosed);
    } else if (!pipeOpen_) {
        StartReconnectTimer();
    }
}

void Guest::SendHandshake() {
    if (uv_stream_get_write_queue_size(reinterpret_cast<uv_stream_t*>(&pipe_)) > party::kMaxQueued) {
        log_.Print("write queue overflow\n");
        return DropConnection();
    }
    handshakePending_ = true;
    views_.clear();
    Write(party::handshakePacket());
}

bool Guest::Write(Bytes packet) {
    auto* stream = reinterpret_cast<uv_stream_t*>(&pipe_);
    if (!connected_ || uv_stream_get_write_queue_size(stream) > party::kMaxQueued) return false;
    auto* w = new Writer;
    w->packet = std::move(packet);
    w->request.data = w;
    uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(w->packet.data()), unsigned(w->packet.size()));
    // On the loop thread, where SIGPIPE is blocked: a gone server is a failed write.
    int r = uv_write(&w->request, stream, &buf, 1,
                     [](uv_write_t* req, int) { delete static_cast<Writer*>(req->data); });
    if (r != 0) {
        delete w;
        return false;
    }
    return true;
}

void Guest::OnRead(uv_stream_t* s, ssize_t n, const uv_buf_t*) {
    Guest& g = *static_cast<Guest*>(s->data);
    if (n < 0) {
        g.log_.Print("read error {}\n", int(n));
        return g.DropConnection();
    }
    if (n == 0) return;
    bool ok = false;
    try {
        ok = g.framer_.consume(std::size_t(n),
                               [&g](const uint8_t* p, uint32_t length) { g.OnPacket(p, length); });
    } catch (...) { // nothing leaves a loop callback: the stream is given up as after bad framing
    }
    if (!ok) {
        g.log_.Print("protocol error\n");
        g.DropConnection();
    }
}

void Guest::OnPacket(const uint8_t* p, uint32_t length) {
    if (party::sequenceOf(p) != 0) OnResponse(p, length);
    const uint32_t type = party::typeOf(p);
    if (type == party::kHandshake) {
        if (handshakePending_) {
            handshakePending_ = false;
            log_.Print("handshaked\n");
        }
        return;
    }
    if (type == party::kAttenuation && length >= 24 && party::sequenceOf(p) != 0)
        log_.Print("get atten[{}] = {}\n", get<uint32_t>(p, 16), get<float>(p, 20));
    views_.apply(p, length);
}

namespace {
// The answer type each request code keeps, 0 for none.
uint32_t keptType(uint32_t code) {
    switch (code) {
    case 7:
        return party::kNetAnswer;
    case 26:
    case 27:
        return party::kTedsAnswer;
    case 29:
        return party::kAttenuation;
    case 33:
        return party::kInputMode;
    case 31:
        return party::kUser4;
    case 24:
        return party::kFileData;
    default:
        return 0;
    }
}
constexpr std::size_t kMaxFileKept = 65536;
} // namespace

void Guest::OnResponse(const uint8_t* p, uint32_t length) {
    const uint32_t seq = party::sequenceOf(p);
    auto it = pending_.find(seq);
    std::shared_ptr<UserWork> w = it == pending_.end() ? nullptr : it->second.lock();
    const uint32_t type = party::typeOf(p);
    if (type == party::kResult && length >= 20) {
        if (w) {
            w->request->result = get<int32_t>(p, 16);
            CloseWork(*w);
        }
        if (it != pending_.end()) pending_.erase(it);
        return;
    }
    if (!w) return;
    UserRequest& r = *w->request;
    if (keptType(r.code) != type || type == 0 || length < party::minimumLength(type)) return;
    if (type == party::kFileData) {
        const uint32_t n = get<uint32_t>(p, 20);
        if (n == 0 || n > party::kFileChunk || n > length - 24) return;
        // Only a chunk inside the requested range is kept.
        const uint64_t offset = get<uint32_t>(p, 16);
        const uint64_t first = r.in.u[0], end = first + r.in.u[1];
        if (offset < first || offset + n > end || r.keptBytes + n > kMaxFileKept) return;
        r.kept.emplace_back(p, p + length);
        r.keptBytes += n;
        return;
    }
    r.kept.assign(1, Bytes(p, p + length));
}

// ---- the work queue --------------------------------------------------------

Result Guest::Run(std::shared_ptr<UserRequest> request) {
    const uint32_t device = request->device;
    if (device >= kDevices || !running_.load()) return {1, {}, nullptr};
    std::lock_guard slotLock(slotMutexes_[device]);
    std::future<void> done = request->future();
    {
        std::lock_guard l(queueMutex_);
        queue_.push_back(request);
    }
    uv_async_send(&wake_);
    if (done.wait_for(std::chrono::milliseconds(timings_.waitMs)) != std::future_status::ready) {
        // The loop may still take it: it is dropped unserved then, and its
        // outputs stay inside the request, never in the caller's memory.
        request->cancelled.store(true);
        log_.Print("timeout\n");
        return {2, {}, nullptr};
    }
    return {request->result, request->kept, request};
}

void Guest::Drain(uv_async_t* a) {
    static_cast<Guest*>(a->data)->DrainOne();
}
void Guest::DrainIdle(uv_idle_t* i) {
    static_cast<Guest*>(i->data)->DrainOne();
}

void Guest::DrainOne() {
    std::shared_ptr<UserRequest> r;
    bool more = false;
    {
        std::lock_guard l(queueMutex_);
        if (!queue_.empty()) {
            r = std::move(queue_.front());
            queue_.pop_front();
        }
        more = !queue_.empty();
    }
    if (r) {
        // Nothing may leave a loop callback: a request that failed so ends unserved.
        try {
            if (!r->cancelled.load()) ExecuteRequest(r);
        } catch (...) {
            awaiting_ = false;
        }
        current_.reset();
        if (!awaiting_) r->finish();
        awaiting_ = false;
    }
    // One request per loop turn, so pipe traffic is never starved.
    if (more)
        uv_idle_start(&idle_, DrainIdle);
    else
        uv_idle_stop(&idle_);
}

// Answers from the view, or sends to the server (awaiting_ then set).
void Guest::ExecuteRequest(const std::shared_ptr<UserRequest>& request) {
    awaiting_ = false;
    current_ = request;
    if (request->code < std::size(kHandlers)) (this->*kHandlers[request->code])(*request);
}

void Guest::Send(const std::shared_ptr<UserRequest>& request, std::vector<Bytes> packets) {
    awaiting_ = true;
    const uint32_t seq = ++sequence_;
    auto work = std::make_shared<UserWork>();
    work->sequence = seq;
    work->request = request;
    work->guest = this;
    for (auto it = pending_.begin(); it != pending_.end();)
        it = it->second.expired() ? pending_.erase(it) : std::next(it);
    uv_timer_init(&loop_, &work->timer);
    work->timer.data = work.get();
    uv_timer_start(
        &work->timer,
        [](uv_timer_t* t) {
            UserWork& w = *static_cast<UserWork*>(t->data);
            operationLog("user_work").Print("timeout\n");
            w.request->result = -2;
            w.guest->CloseWork(w);
        },
        timings_.responseMs, 0);
    for (Bytes& p : packets) {
        party::setSequence(p, seq);
        Write(std::move(p));
    }
    work->self = work;
    pending_[seq] = work;
}

void Guest::CloseWork(UserWork& w) {
    if (w.closing) return;
    w.closing = true;
    uv_close(reinterpret_cast<uv_handle_t*>(&w.timer), [](uv_handle_t* h) {
        UserWork& work = *static_cast<UserWork*>(h->data);
        work.request->finish();
        std::shared_ptr<UserWork> last = std::move(work.self); // the work goes with this reference
    });
}

void Guest::FailPending(int32_t code) {
    for (auto& [seq, weak] : pending_)
        if (auto w = weak.lock()) {
            if (!w->closing) w->request->result = code;
            CloseWork(*w);
        }
    pending_.clear();
}

DeviceView* Guest::ConnectedView(uint32_t device) {
    if (handshakePending_) return nullptr;
    return views_.find(device).get();
}
DeviceView* Guest::ReadyView(uint32_t device) {
    DeviceView* v = ConnectedView(device);
    return v && v->state() == 0 ? v : nullptr;
}

// ---- the process's guest ---------------------------------------------------

namespace {
std::mutex& guestMutex() {
    static std::mutex m;
    return m;
}
std::atomic<bool> created{false};
// The guest of the process, stopped and freed when the library is unloaded or the process ends.
struct Holder {
    std::unique_ptr<Guest> guest;
    ~Holder() { guest.reset(); }
};
Holder& holder() {
    static Holder h;
    return h;
}
std::atomic<Guest*> theGuest{nullptr};
std::once_flag pinned;
} // namespace

void KdsInitHeap() {
    // The loop thread runs the library's code until the process ends: the
    // library is kept loaded. libuv's allocator is left alone: it is the
    // process's, shared with every other user of the one libuv.
    std::call_once(pinned, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&KdsInitHeap), &info) != 0 && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

Guest* KdsEnsureGuest() {
    KdsInitHeap();
    if (!created.load(std::memory_order_acquire)) {
        std::lock_guard l(guestMutex());
        if (!created.load(std::memory_order_relaxed)) {
            try {
                holder().guest = std::make_unique<Guest>(serverSocketPath(), defaultTimings());
            } catch (...) {
                holder().guest.reset();
            }
            theGuest.store(holder().guest.get());
            created.store(true, std::memory_order_release);
        }
    }
    return theGuest.load();
}

} // namespace varnik::quorin::kds
