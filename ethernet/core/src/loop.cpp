// Start-up of a driver library in a process: the once-initialisation at the
// first export call, the event-loop thread that carries every request, pipe
// message and device link, and the watcher thread that notices a new host.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "internal.h"
#include "varnik/knet/testing.h"
#include "varnik/os/clock.h"

namespace varnik::knet {

DriverGlobals& globals() {
    // Never destroyed: the loop thread keeps running while the process exits.
    static DriverGlobals* g = new DriverGlobals;
    return *g;
}

namespace {

std::atomic<int> loopThreadStarts{0};
std::atomic<int> watcherThreadStarts{0};

// The library stays loaded until the process ends: its threads run its code.
void keepLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&keepLoaded), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void runTasks(uv_async_t* h) {
    auto* g = static_cast<DriverGlobals*>(h->data);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(g->tasksLock);
        tasks.swap(g->tasks);
    }
    for (auto& t : tasks)
        t();
}

std::atomic<std::thread::id> loopThreadId{};

// How long a normal exit waits for the host role to end: long enough for the
// guests to take their last messages (the teardown gives them a second).
constexpr int64_t kExitTeardownMs = 1500;

// At exit, what this process opened is closed first: as host it closes its
// device links and gives the role up, its rings are let go, so nothing of it
// stays in the runtime directory. Then the loop thread is parked before the
// static objects of this library and of the platform layer are destroyed, so
// it never runs into them, and the watcher is stopped so that the family's
// named mutex and event can go with their last user.
void parkLoopAtExit() {
    DriverGlobals& g = globals();
    if (!g.running.load() || std::this_thread::get_id() == loopThreadId.load()) return;
    struct Park {
        std::mutex lock;
        std::condition_variable cv;
        bool parked = false;
    };
    static Park* park = new Park; // outlives the exit handlers
    {
        std::lock_guard lock(g.tasksLock);
        g.tasks.push_back([&g] { CloseAllAtExit(g.host, g.client); });
    }
    uv_async_send(&g.tasksWake);
    const int64_t start = os::perfCounter() / 1'000'000;
    while (g.host.role.load() != role::kNone && os::perfCounter() / 1'000'000 - start < kExitTeardownMs)
        os::sleepMs(2);
    {
        std::lock_guard lock(g.tasksLock);
        g.tasks.push_back([] {
            std::unique_lock l(park->lock);
            park->parked = true;
            park->cv.notify_all();
            park->cv.wait(l, [] { return false; });
        });
    }
    uv_async_send(&g.tasksWake);
    std::unique_lock l(park->lock);
    if (!park->cv.wait_for(l, std::chrono::seconds(1), [] { return park->parked; })) return;
    IpcClient& client = g.client;
    if (!client.stopEvent || !client.watcherEnded) return;
    client.stopEvent->set();
    if (client.watcherEnded->wait(500) != os::WaitResult::Acquired) return;
    client.hostEvent.reset();
    client.hostMutex.reset();
}

// Every socket write of the library happens on its loop thread. A write to a
// peer that has gone must come back as an error there, never as SIGPIPE, which
// would end the program that loaded the library; blocking the signal in this
// thread (and the watcher it starts) leaves the program's own signal
// dispositions and its other threads as they are.
void blockWriteSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void LoopThread(DriverGlobals* g) {
    blockWriteSignals();
    loopThreadStarts.fetch_add(1);
    loopThreadId.store(std::this_thread::get_id());
    pthread_setname_np(pthread_self(), "knet-loop");
    uv_loop_t loop;
    uv_loop_init(&loop);
    g->loop = &loop;
    g->host.loop = &loop;
    g->host.client = &g->client;
    g->host.role.store(role::kNone);
    uv_async_init(&loop, &g->tasksWake, runTasks);
    g->tasksWake.data = g;
    InitClient(g->client, &loop, g->host, g->startupDone.get());
    if (g->dontRun->wait(0) != os::WaitResult::Acquired) uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    g->running.store(false);
}

} // namespace

bool InitLibrary(const FamilyTraits& family) {
    DriverGlobals& g = globals();
    std::call_once(g.once, [&] {
        g.family = &family;
        g.constants = family.constants;
        g.sessionId = static_cast<uint32_t>(getuid());
        keepLoaded();
        g.counterFrequency = os::perfFrequency();
        g.startupDone = os::NamedEvent::create(true, false);
        g.dontRun = os::NamedEvent::create(true, false);
        g.loopThread = std::thread(LoopThread, &g);
        g.loopThread.detach();
        g.running.store(true);
        g.startupDone->wait(os::kInfinite);
        std::atexit(parkLoopAtExit);
    });
    return g.family != nullptr;
}

void InitClient(IpcClient& client, uv_loop_t* loop, IpcHost& host, os::NamedEvent* startupDone) {
    DriverGlobals& g = globals();
    client.loop = loop;
    client.host = &host;
    host.client = &client;
    client.state.store(clientState::kIdle);
    FillOperationTable();
    client.slots.reset(new (std::nothrow) ClientSlot[kDevices]);
    if (!client.slots) {
        startupDone->set();
        return;
    }
    for (uint32_t i = 0; i < kDevices; ++i) {
        ClientSlot& s = client.slots[i];
        s.device = i;
        s.owner = &client;
        uv_async_init(loop, &s.wake, SlotWake);
        s.wake.data = &s;
        uv_timer_init(loop, &s.holdTimer);
        s.holdTimer.data = &s;
    }
    std::error_code ec;
    const std::string code = g.family->code;
    client.hostMutex = os::NamedMutex::open("Global\\knet_ipc_mutex." + code, ec);
    client.hostEvent = os::NamedEvent::open("Global\\knet_ipc_event." + code, true, false, ec);
    client.stopEvent = os::NamedEvent::create(true, false);
    client.noHostEvent = os::NamedEvent::create(true, false);
    client.watcherEnded = os::NamedEvent::create(true, false);
    client.startupDone = startupDone;
    uv_timer_init(loop, &client.helloTimer);
    client.helloTimer.data = &client;
    uv_async_init(loop, &client.wake, ClientWake);
    client.wake.data = &client;
    RemoveLeftovers(client, true);
    client.watcher = std::thread(HostWatcher, &client);
    client.watcher.detach();
    if (client.hostEvent && client.hostEvent->wait(0) == os::WaitResult::Acquired) {
        uv_async_send(&client.wake);
    } else {
        client.noHostEvent->set();
        client.startupDone = nullptr;
        startupDone->set();
    }
}

void HostWatcher(IpcClient* client) {
    watcherThreadStarts.fetch_add(1);
    pthread_setname_np(pthread_self(), "knet-watch");
    // A host that is giving its role up keeps its event set while it no
    // longer takes connections; a guest then retries at this pace instead of
    // spinning on refused connects. The first attempt is never delayed.
    constexpr int64_t kRetryMs = 50;
    int64_t lastWakeMs = -kRetryMs;
    os::NamedEvent* first[] = {client->stopEvent.get(), client->noHostEvent.get()};
    for (;;) {
        if (os::NamedEvent::waitAny(first, os::kInfinite) != 1) break;
        client->noHostEvent->reset();
        if (!client->hostEvent) break;
        os::NamedEvent* second[] = {client->stopEvent.get(), client->hostEvent.get()};
        if (os::NamedEvent::waitAny(second, os::kInfinite) != 1) break;
        const int64_t sinceMs = os::perfCounter() / 1'000'000 - lastWakeMs;
        if (sinceMs < kRetryMs &&
            client->stopEvent->wait(static_cast<int32_t>(kRetryMs - sinceMs)) == os::WaitResult::Acquired)
            break;
        lastWakeMs = os::perfCounter() / 1'000'000;
        uv_async_send(&client->wake);
    }
    client->watcherEnded->set();
}

namespace testing {

int loopThreadsStarted() {
    return loopThreadStarts.load();
}
int watcherThreadsStarted() {
    return watcherThreadStarts.load();
}

void runOnLoop(std::function<void()> task) {
    DriverGlobals& g = globals();
    if (!g.running.load()) return;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    {
        std::lock_guard lock(g.tasksLock);
        g.tasks.push_back([&] {
            task();
            std::lock_guard l(m);
            done = true;
            cv.notify_all();
        });
    }
    uv_async_send(&g.tasksWake);
    std::unique_lock l(m);
    cv.wait(l, [&] { return done; });
}

} // namespace testing

} // namespace varnik::knet
