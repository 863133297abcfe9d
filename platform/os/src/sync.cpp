// Named mutexes and events.
//
// A mutex is a robust, recursive, process-shared pthread mutex in a named
// block: the kernel marks it when its owner dies (EOWNERDEAD), which we report
// as Abandoned, and glibc keeps the owner and the recursion count in the
// mutex itself, so recursion holds across every handle of the owning thread.
//
// An event is a signalled flag and a sequence word in a named block; waiters
// sleep on the sequence word with a futex. A condition variable would need a
// mutex around each wait, and a waiter killed inside a process-shared
// condition variable can swallow a later wake-up; a futex keeps no per-waiter
// state, so a dead waiter leaves nothing behind. Setting bumps the sequence
// and wakes every sleeper; an auto reset event is then taken by exactly one of
// them (compare-and-swap of the flag), the others sleep again.
#include "varnik/os/sync.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "block.h"
#include "varnik/os/clock.h"
#include "varnik/os/names.h"

namespace varnik::os {

namespace {

constexpr uint32_t kMutexMagic = 0x4D58564Eu; // "NVXM"
constexpr uint32_t kEventMagic = 0x45565645u; // "EVVE"

struct MutexBlock {
    uint32_t magic;
    uint32_t reserved;
    pthread_mutex_t mutex;
};

struct EventBlock {
    uint32_t magic;
    uint32_t manual;
    std::atomic<uint32_t> signaled;
    std::atomic<uint32_t> seq;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == 4, "the futex word is 32 bits");

timespec deadlineAfter(clockid_t clock, int32_t ms) {
    timespec ts{};
    clock_gettime(clock, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
    if (ts.tv_nsec >= 1'000'000'000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1'000'000'000L;
    }
    return ts;
}

int futexWait(std::atomic<uint32_t>* word, uint32_t expected, int64_t timeoutNs) {
    timespec ts{};
    timespec* pts = nullptr;
    if (timeoutNs >= 0) {
        ts.tv_sec = static_cast<time_t>(timeoutNs / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(timeoutNs % 1'000'000'000);
        pts = &ts;
    }
    return static_cast<int>(
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected, pts, nullptr, 0));
}

void futexWakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

#ifdef SYS_futex_waitv
// Sleeps until one of the words changes or the absolute monotonic deadline
// passes; ENOSYS on kernels without futex_waitv.
int futexWaitMany(const std::vector<std::atomic<uint32_t>*>& words, const std::vector<uint32_t>& expected,
                  const timespec* deadline) {
    std::vector<futex_waitv> w(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        w[i] = futex_waitv{};
        w[i].val = expected[i];
        w[i].uaddr = reinterpret_cast<uintptr_t>(words[i]);
        w[i].flags = FUTEX_32; // a 32-bit word, shared between processes
    }
    long rc =
        syscall(SYS_futex_waitv, w.data(), static_cast<unsigned>(w.size()), 0u, deadline, CLOCK_MONOTONIC);
    return rc < 0 ? -1 : 0;
}
#endif

bool tryConsume(EventBlock* e) {
    if (e->manual) return e->signaled.load() == 1;
    uint32_t one = 1;
    return e->signaled.compare_exchange_strong(one, 0);
}

int64_t remainingNs(uint64_t deadlineNs) {
    int64_t left = static_cast<int64_t>(deadlineNs) - perfCounter();
    return left < 0 ? 0 : left;
}

} // namespace

// ---- NamedMutex ----

// Every handle of one name in a process shares one mapping, so the process
// holds a single copy of the mutex, as Windows handles of one object do, and
// the mapping goes only with the last handle.
//
// The mapping also knows which thread of the process holds the mutex and how
// deeply (written by the holder alone, under the mutex), so a thread learns
// whether it holds the mutex without asking the mutex: an unlock by a thread
// that does not hold it is answered here and never reaches the mutex.
struct MutexMapping {
    std::unique_ptr<detail::Block> block;
    pthread_mutex_t* mutex = nullptr;
    std::atomic<uint64_t> holder{0}; // threadToken() of the holding thread, 0 when free here
    int depth = 0;                   // the holder's count of its locks

    bool heldByCaller() const;
    void tookIt();
    ~MutexMapping() {
        // The kernel's list of robust mutexes held by this thread points into
        // the block: release what this thread holds before unmapping. The
        // last close never unmaps the block of a mutex another thread holds
        // (see ~NamedMutex).
        if (mutex && heldByCaller()) {
            holder.store(0);
            for (; depth > 0; --depth)
                pthread_mutex_unlock(mutex);
        }
    }
};

struct NamedMutex::Impl {
    std::shared_ptr<MutexMapping> mapping;
    pthread_mutex_t* mutex = nullptr;
    std::string key;
};

namespace {

// A number of the calling thread, never given to another thread (thread ids
// are reused once a thread has exited, and a dead holder's id stays behind).
uint64_t threadToken() {
    static std::atomic<uint64_t> last{0};
    thread_local const uint64_t token = last.fetch_add(1) + 1;
    return token;
}

// Never destroyed: threads of other libraries (event loops, watchers) may
// still close their handles while the process runs its static destructors.
struct MappingTable {
    struct Entry {
        std::weak_ptr<MutexMapping> open;
        // The mapping of a mutex that another thread of the process held when
        // the last handle of its name closed: unmapping it would leave that
        // thread's robust list pointing at nothing, and removing the block
        // would let the next opener make a fresh, free mutex while the holder
        // still runs. The next open of the name takes it up again.
        std::shared_ptr<MutexMapping> kept;
    };
    std::mutex mutex;
    std::map<std::string, Entry> byName;
};

MappingTable& mappingTable() {
    static auto* table = new MappingTable;
    return *table;
}

} // namespace

bool MutexMapping::heldByCaller() const {
    return holder.load() == threadToken();
}

void MutexMapping::tookIt() {
    if (heldByCaller()) {
        ++depth;
    } else {
        depth = 1;
        holder.store(threadToken());
    }
}

std::unique_ptr<NamedMutex> NamedMutex::open(std::string_view windowsName, std::error_code& ec) {
    try {
        ec.clear();
        std::string key = mapObjectName(windowsName).posix;
        MappingTable& table = mappingTable();
        std::lock_guard guard(table.mutex);
        MappingTable::Entry& entry = table.byName[key];
        std::shared_ptr<MutexMapping> mapping = entry.kept ? std::move(entry.kept) : entry.open.lock();
        bool created = false;
        if (!mapping) {
            auto block = detail::Block::open(windowsName, ".mtx", sizeof(MutexBlock), OpenMode::CreateOrOpen,
                                             {}, ec, [](void* p) {
                                                 auto* b = static_cast<MutexBlock*>(p);
                                                 pthread_mutexattr_t attr;
                                                 pthread_mutexattr_init(&attr);
                                                 pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
                                                 pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
                                                 pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
                                                 pthread_mutex_init(&b->mutex, &attr);
                                                 pthread_mutexattr_destroy(&attr);
                                                 b->magic = kMutexMagic;
                                             });
            if (!block) return nullptr;
            auto* b = static_cast<MutexBlock*>(block->data());
            if (b->magic != kMutexMagic) {
                ec = std::make_error_code(std::errc::invalid_argument);
                return nullptr;
            }
            created = block->created();
            mapping = std::make_shared<MutexMapping>();
            mapping->mutex = &b->mutex;
            mapping->block = std::move(block);
            entry.open = mapping;
        }
        std::unique_ptr<NamedMutex> m(new NamedMutex);
        m->created_ = created;
        m->impl_ = std::make_unique<Impl>();
        m->impl_->mutex = mapping->mutex;
        m->impl_->mapping = std::move(mapping);
        m->impl_->key = std::move(key);
        return m;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return nullptr;
    }
}

NamedMutex::~NamedMutex() {
    if (!impl_) return;
    MappingTable& table = mappingTable();
    std::lock_guard guard(table.mutex);
    std::string key = std::move(impl_->key);
    std::shared_ptr<MutexMapping> mapping = std::move(impl_->mapping);
    impl_.reset();
    auto it = table.byName.find(key);
    if (mapping.use_count() != 1 || it == table.byName.end()) return;
    // The last handle of the name in the process.
    if (mapping->holder.load() != 0 && !mapping->heldByCaller())
        it->second.kept = std::move(mapping);
    else
        table.byName.erase(it);
}

WaitResult NamedMutex::lock(int32_t timeoutMs) {
    pthread_mutex_t* m = impl_->mutex;
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(m);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(m);
    } else if ((rc = pthread_mutex_trylock(m)) == EBUSY) {
        // Only a mutex that is taken waits on the clock. (A holder that died
        // before the call is also found at once, by the one path that
        // ThreadSanitizer follows through a dead holder's release.)
        timespec until = deadlineAfter(CLOCK_MONOTONIC, timeoutMs);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer does not intercept pthread_mutex_clocklock: it is
        // told of the lock, so the unlock that follows is no unknown one.
        __tsan_mutex_pre_lock(m, __tsan_mutex_try_lock);
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
        __tsan_mutex_post_lock(m,
                               rc == 0 || rc == EOWNERDEAD
                                   ? __tsan_mutex_try_lock
                                   : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                               0);
#else
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
#endif
        if (rc == EINVAL) {
            until = deadlineAfter(CLOCK_REALTIME, timeoutMs);
            rc = pthread_mutex_timedlock(m, &until);
        }
    }
    switch (rc) {
    case 0:
        impl_->mapping->tookIt();
        return WaitResult::Acquired;
    case EOWNERDEAD:
        pthread_mutex_consistent(m);
        impl_->mapping->tookIt();
        return WaitResult::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
        return WaitResult::Timeout;
    default:
        return WaitResult::Failed;
    }
}

bool NamedMutex::unlock() {
    MutexMapping& m = *impl_->mapping;
    if (!m.heldByCaller()) return false;
    if (--m.depth == 0) m.holder.store(0);
    return pthread_mutex_unlock(impl_->mutex) == 0;
}

// ---- NamedEvent ----

struct NamedEvent::Impl {
    std::unique_ptr<detail::Block> block;
    std::unique_ptr<EventBlock> local;
    EventBlock* event = nullptr;
};

std::unique_ptr<NamedEvent> NamedEvent::open(std::string_view windowsName, bool manualReset,
                                             bool initiallySet, std::error_code& ec) {
    try {
        auto block = detail::Block::open(windowsName, ".evt", sizeof(EventBlock), OpenMode::CreateOrOpen, {},
                                         ec, [&](void* p) {
                                             auto* e = static_cast<EventBlock*>(p);
                                             e->manual = manualReset ? 1 : 0;
                                             e->signaled.store(initiallySet ? 1 : 0);
                                             e->seq.store(0);
                                             e->magic = kEventMagic;
                                         });
        if (!block) return nullptr;
        auto* e = static_cast<EventBlock*>(block->data());
        if (e->magic != kEventMagic) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return nullptr;
        }
        std::unique_ptr<NamedEvent> ev(new NamedEvent);
        ev->created_ = block->created();
        ev->impl_ = std::make_unique<Impl>();
        ev->impl_->event = e;
        ev->impl_->block = std::move(block);
        return ev;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return nullptr;
    }
}

std::unique_ptr<NamedEvent> NamedEvent::create(bool manualReset, bool initiallySet) {
    std::unique_ptr<NamedEvent> ev(new NamedEvent);
    ev->created_ = true;
    ev->impl_ = std::make_unique<Impl>();
    ev->impl_->local = std::make_unique<EventBlock>();
    EventBlock* e = ev->impl_->local.get();
    e->magic = kEventMagic;
    e->manual = manualReset ? 1 : 0;
    e->signaled.store(initiallySet ? 1 : 0);
    e->seq.store(0);
    ev->impl_->event = e;
    return ev;
}

NamedEvent::~NamedEvent() = default;

void NamedEvent::set() {
    EventBlock* e = impl_->event;
    e->signaled.store(1);
    e->seq.fetch_add(1);
    futexWakeAll(&e->seq);
}

void NamedEvent::reset() {
    impl_->event->signaled.store(0);
}

WaitResult NamedEvent::wait(int32_t timeoutMs) {
    NamedEvent* self = this;
    return waitAny(std::span<NamedEvent* const>(&self, 1), timeoutMs) == 0 ? WaitResult::Acquired
                                                                           : WaitResult::Timeout;
}

int NamedEvent::waitAny(std::span<NamedEvent* const> events, int32_t timeoutMs) {
    if (events.empty()) return -1;
    std::vector<std::atomic<uint32_t>*> words;
    std::vector<uint32_t> seen(events.size());
    for (NamedEvent* ev : events) {
        if (!ev || !ev->impl_) return -1;
        words.push_back(&ev->impl_->event->seq);
    }
    const bool forever = timeoutMs < 0;
    const uint64_t deadlineNs =
        forever ? 0 : static_cast<uint64_t>(perfCounter()) + uint64_t(timeoutMs) * 1'000'000u;
    timespec deadline = forever ? timespec{} : deadlineAfter(CLOCK_MONOTONIC, timeoutMs);
#ifdef SYS_futex_waitv
    static std::atomic<bool> noWaitv{false};
#endif
    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i)
            seen[i] = words[i]->load();
        // The lowest index that fired wins, as callers put their stop event first or last on purpose.
        for (std::size_t i = 0; i < events.size(); ++i)
            if (tryConsume(events[i]->impl_->event)) return static_cast<int>(i);
        if (!forever && remainingNs(deadlineNs) == 0) return -1;
        if (events.size() == 1) {
            futexWait(words[0], seen[0], forever ? -1 : remainingNs(deadlineNs));
            continue;
        }
#ifdef SYS_futex_waitv
        if (!noWaitv.load() && events.size() <= 128) {
            errno = 0;
            if (futexWaitMany(words, seen, forever ? nullptr : &deadline) == 0 || errno != ENOSYS) continue;
            noWaitv.store(true);
        }
#endif
        // Without futex_waitv: sleep on each word in turn for a short slice.
        for (std::size_t i = 0; i < events.size(); ++i) {
            int64_t slice = 2'000'000;
            if (!forever) slice = std::min<int64_t>(slice, remainingNs(deadlineNs));
            if (futexWait(words[i], seen[i], slice) == 0 || errno == EAGAIN) break;
        }
    }
}

} // namespace varnik::os
