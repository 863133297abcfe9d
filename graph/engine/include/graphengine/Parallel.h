// Runs independent pieces of work of one frame on several threads: the
// curves' reductions, the summaries of new samples and the checks over index
// ranges. The caller's thread takes pieces too and returns when all are
// done.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace graphengine {

// The threads a frame uses at most (the caller's included).
inline unsigned FrameThreads() {
    static const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return n;
}

// The frame's helper threads, started on first use and kept, so that a
// frame does not pay for starting threads; they sleep between jobs. One job
// at a time: a job asked for while another runs (another control's frame
// on another thread, or a job inside a job) runs on its caller's thread.
class FramePool {
public:
    static FramePool& instance() {
        static FramePool pool;
        return pool;
    }
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool() {
        // A forked child has no helpers to stop: their records are left.
        if (::getpid() != m_Owner) return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Wake.notify_all();
        for (std::thread& t : m_Workers)
            t.join();
        delete &m_Workers;
    }

    // Calls work(i) for every i in [0, count) on the helpers and the caller.
    void run(std::size_t count, const std::function<void(std::size_t)>& work) {
        std::unique_lock<std::mutex> busy(m_Busy, std::try_to_lock);
        // A child forked from a process with helpers has none of them.
        if (!busy.owns_lock() || tls_inJob() || m_Workers.empty() || ::getpid() != m_Owner) {
            for (std::size_t i = 0; i < count; ++i)
                work(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Job = &work;
            m_Count = count;
            m_Next.store(0);
            ++m_Generation;
        }
        m_Wake.notify_all();
        take(work, count);
        // Helpers that have not woken yet leave the job alone; the ones in
        // it are waited for.
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Job = nullptr;
        m_Done.wait(lock, [this] { return m_Active == 0; });
    }

private:
    FramePool() : m_Owner(::getpid()) {
        const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
        for (unsigned t = 0; t < helpers; ++t) {
            try {
                m_Workers.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    static bool& tls_inJob() {
        static thread_local bool inJob = false;
        return inJob;
    }
    void take(const std::function<void(std::size_t)>& work, std::size_t count) {
        tls_inJob() = true;
        for (std::size_t i; (i = m_Next.fetch_add(1)) < count;)
            work(i);
        tls_inJob() = false;
    }
    void serve() {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(std::size_t)>* job = nullptr;
            std::size_t count = 0;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Wake.wait(lock, [&] { return m_Stop || m_Generation != seen; });
                if (m_Stop) return;
                seen = m_Generation;
                job = m_Job;
                count = m_Count;
                if (!job) continue;
                ++m_Active;
            }
            take(*job, count);
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Active == 0) m_Done.notify_all();
        }
    }

    std::mutex m_Busy, m_Mutex;
    std::condition_variable m_Wake, m_Done;
    const std::function<void(std::size_t)>* m_Job = nullptr;
    std::size_t m_Count = 0, m_Active = 0;
    std::atomic<std::size_t> m_Next{0};
    uint64_t m_Generation = 0;
    bool m_Stop = false;
    pid_t m_Owner;
    // On the heap, so that a forked child's exit does not destroy the
    // records of threads it does not have.
    std::vector<std::thread>& m_Workers = *new std::vector<std::thread>;
};

// Calls work(i) once for every i in [0, count), in any order, on up to
// FrameThreads() threads (the caller's included).
inline void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count <= 1 || FrameThreads() <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    FramePool::instance().run(count, work);
}

// Splits [first, end) into about `pieces` ranges of at least `minimum`
// indices and calls work(from, to) for each, in parallel.
inline void ParallelRanges(int64_t first, int64_t end, int64_t minimum,
                           const std::function<void(int64_t, int64_t)>& work) {
    const int64_t n = end - first;
    if (n <= 0) return;
    const int64_t pieces =
        std::clamp<int64_t>(n / std::max<int64_t>(minimum, 1), 1, int64_t(FrameThreads()) * 4);
    const int64_t size = (n + pieces - 1) / pieces;
    ParallelFor(std::size_t(pieces), [&](std::size_t k) {
        const int64_t a = first + int64_t(k) * size, b = std::min(end, a + size);
        if (a < b) work(a, b);
    });
}

} // namespace graphengine
