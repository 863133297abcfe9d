/*
 * Delivers events to connected sinks and carries work over to the UI thread. A connection point
 * holds one reference on each sink from advise until unadvise or its own destruction, and fire
 * calls the sinks in the order they connected. Separately, postToUiThread hands a function to the
 * installed poster, or queues it until runPosted is called if there is none.
 */
#include "varnik/com/events.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace varnik::com {

const EventEntry* EventMap::find(DispId id) const {
    for (const auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

ConnectionPoint::~ConnectionPoint() {
    for (auto& [cookie, sink] : sinks_)
        sink->release();
}

HRESULT ConnectionPoint::queryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        addRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::advise(IDispatch* sink, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    sink->addRef();
    *cookie = nextCookie_++;
    sinks_.emplace_back(*cookie, sink);
    return S_OK;
}

HRESULT ConnectionPoint::unadvise(uint32_t cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
        if (it->first == cookie) {
            IDispatch* s = it->second;
            // The entry goes before the release, because the release may run sink code that comes
            // back to this list.
            sinks_.erase(it);
            s->release();
            return S_OK;
        }
    return hr(0x80040200); // CONNECT_E_NOCONNECTION
}

void ConnectionPoint::fire(DispId id, std::span<Variant> args) {
#ifndef NDEBUG
    if (std::this_thread::get_id() != ownerThread_)
        std::fprintf(stderr, "varnik: event %d fired outside the UI thread; use postToUiThread\n", id);
#endif
    // Copy first: a sink may unadvise itself from inside its handler.
    auto sinks = sinks_;
    for (auto& [cookie, sink] : sinks) {
        sink->addRef();
        // Each sink gets a fresh copy, so one that overwrites its arguments does not change what
        // the next one sees. The result of invoke is ignored, and a failing sink does not stop the
        // others.
        std::vector<Variant> copy(args.begin(), args.end());
        sink->invoke(id, DISPATCH_METHOD, copy, nullptr);
        sink->release();
    }
}

void ConnectionPoint::fire(DispId id, std::initializer_list<Variant> args) {
    std::vector<Variant> v(args);
    fire(id, std::span<Variant>(v));
}

namespace {
std::mutex gPostMutex;
std::function<void(std::function<void()>)> gPoster;
std::deque<std::function<void()>> gQueue;
} // namespace

void postToUiThread(std::function<void()> fn) {
    std::unique_lock lock(gPostMutex);
    if (gPoster) {
        auto poster = gPoster;
        // The poster runs without the lock, so it may call postToUiThread itself without deadlock.
        lock.unlock();
        poster(std::move(fn));
        return;
    }
    gQueue.push_back(std::move(fn));
}

void setUiPoster(std::function<void(std::function<void()>)> poster) {
    std::lock_guard lock(gPostMutex);
    gPoster = std::move(poster);
}

int runPosted() {
    int n = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(gPostMutex);
            if (gQueue.empty()) return n;
            fn = std::move(gQueue.front());
            gQueue.pop_front();
        }
        // The lock is free here, so fn may post more work. With no poster set, that work joins the
        // queue and runs in this same call.
        fn();
        ++n;
    }
}

} // namespace varnik::com
