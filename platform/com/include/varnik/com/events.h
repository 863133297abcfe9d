// Events: a connection point keeps the sinks a host advised and fires an event
// to each of them synchronously, in the order they connected. Events fire on
// the UI thread only; a worker hands work to it with postToUiThread. A debug
// build reports a fire from another thread on standard error.
//
// The UI layer installs the real poster (the GUI event loop's queue); until
// then posted work waits in a queue that runPosted() empties.
#pragma once

#include "varnik/com/unknown.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnik::com {

// One event's declaration in an event map: DISPID, name and parameter types.
struct EventEntry {
    DispId id = 0;
    std::string name;
    std::vector<VarType> params;
    std::vector<std::string> paramNames;
};

class EventMap {
public:
    EventMap() = default;
    EventMap(std::initializer_list<EventEntry> e) : entries_(e) {}
    const EventEntry* find(DispId id) const;
    const std::vector<EventEntry>& entries() const { return entries_; }

private:
    std::vector<EventEntry> entries_;
};

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint() : ownerThread_(std::this_thread::get_id()) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint();

    HRESULT queryInterface(const Guid& iid, void** out) override;
    // A point lives inside its component, which counts its references.
    uint32_t addRef() override { return owner_ ? owner_->addRef() : 2; }
    uint32_t release() override { return owner_ ? owner_->release() : 1; }
    void setOwner(IUnknown* owner) { owner_ = owner; }
    HRESULT advise(IDispatch* sink, uint32_t* cookie) override;
    HRESULT unadvise(uint32_t cookie) override;

    // Calls every sink's invoke(id, METHOD, args). A sink that advises or
    // unadvises during the fire takes effect for the next event.
    void fire(DispId id, std::span<Variant> args);
    void fire(DispId id, std::initializer_list<Variant> args);
    std::size_t sinkCount() const { return sinks_.size(); }
    // The thread that owns this point (the one that created it).
    void setOwnerThread(std::thread::id id) { ownerThread_ = id; }

private:
    std::vector<std::pair<uint32_t, IDispatch*>> sinks_;
    uint32_t nextCookie_ = 1;
    std::thread::id ownerThread_;
    IUnknown* owner_ = nullptr;
};

// Hands `fn` to the UI thread. Safe from any thread.
void postToUiThread(std::function<void()> fn);
// The UI layer installs the loop's own queue here.
void setUiPoster(std::function<void(std::function<void()>)> poster);
// Runs what waited in the fallback queue; returns how many ran.
int runPosted();

} // namespace varnik::com
