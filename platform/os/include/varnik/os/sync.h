// Named mutexes and events shared between processes.
//
// A named mutex is robust: when its holder dies, the next waiter gets it with
// the result Abandoned (the protected data may be half-written). It is
// recursive for the owning thread (across every handle of the same name in
// the process). Closing the last handle of a name in the process first
// releases what the calling thread still holds: the kernel's list of a
// thread's robust mutexes must never point into an unmapped block. A mutex
// that another thread of the process holds at that close stays as it is,
// mapped and taken, until a later open of the name in the process lets its
// holder release it (or the holder dies, leaving it abandoned). Events are
// manual or auto reset; an auto reset event wakes exactly one waiter per set.
// Both live in named blocks (see shm.h for how their lifetime is kept).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace varnik::os {

constexpr int32_t kInfinite = -1;

enum class WaitResult { Acquired, Abandoned, Timeout, Failed };

class NamedMutex {
public:
    // Creates or opens the mutex of that name (see mapObjectName).
    static std::unique_ptr<NamedMutex> open(std::string_view windowsName, std::error_code& ec);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // timeoutMs: kInfinite waits without limit, 0 only tries.
    WaitResult lock(int32_t timeoutMs = kInfinite);
    // false (and nothing done) when the calling thread does not hold it; the
    // mutex itself is then not touched.
    bool unlock();
    bool created() const { return created_; }

private:
    NamedMutex() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool created_ = false;
};

class NamedEvent {
public:
    static std::unique_ptr<NamedEvent> open(std::string_view windowsName, bool manualReset, bool initiallySet,
                                            std::error_code& ec);
    // An unnamed event, private to the process.
    static std::unique_ptr<NamedEvent> create(bool manualReset, bool initiallySet);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void set();
    void reset();
    // Acquired when the event fired (an auto reset event is then reset), Timeout otherwise.
    WaitResult wait(int32_t timeoutMs = kInfinite);
    bool created() const { return created_; }

    // Waits until any of the events fires; returns its index (the lowest when
    // several have fired; an auto reset event is then reset), or -1 on timeout.
    static int waitAny(std::span<NamedEvent* const> events, int32_t timeoutMs = kInfinite);

private:
    NamedEvent() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool created_ = false;
};

} // namespace varnik::os
