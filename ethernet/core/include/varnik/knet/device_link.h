// What the host process keeps per device and how it hands a device its
// requests. The host's dispatch admits, queues and orders requests (command
// locks, one request at a time per device); a DeviceLink executes them and
// answers through the host services below. The link is the TCP device link;
// tests of the export layer may put the scripted stand-in device in its place
// (testing.h).
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include <uv.h>

#include "varnik/knet/wire.h"

namespace varnik::knet {

struct IpcHost;

struct QueuedRequest {
    uint32_t connection = 0;
    std::vector<uint8_t> message;
};

// Link states as clients see them.
namespace link {
inline constexpr int32_t kOpen = 0;
inline constexpr int32_t kClosed = 1;
inline constexpr int32_t kConnecting = 2;
inline constexpr int32_t kConfiguring = 3;
inline constexpr int32_t kLost = 4;
inline constexpr int32_t kLostStreaming = 4096;
inline constexpr int32_t kResuming = 4097;
inline bool ready(int32_t s) {
    return s == kOpen || s == kLostStreaming || s == kResuming;
}
} // namespace link

struct DeviceContext {
    uint32_t device = 0;
    IpcHost* host = nullptr;
    int32_t linkState = link::kClosed;
    WireAddress address{};
    uint32_t requester = 0;   // connection whose request runs now
    uint32_t requestType = 0; // its type
    uint32_t lockOwner = 0;   // connection that locked the commands
    uint32_t lockCount = 0;
    bool busy = false;
    bool pendingStop = false;        // an acquisition stop waits for the device
    std::deque<QueuedRequest> queue; // at most one per connection
    uv_timer_t nextTimer{};
    uint32_t exclusiveHolder = 0; // connection that set the hold bits of ModaADC
    uint32_t starter = 0;         // connection that started the acquisition
    std::set<uint32_t> holders;   // connections that have the device open
    uint8_t record[kRecordSize] = {};
    uint8_t description[kDescriptionSize] = {};
    void* linkData = nullptr; // the link's own state
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // Runs one request (the context is busy until requestDone). The message
    // has its direction cleared and its size checked for its type.
    virtual void execute(DeviceContext& context, uint32_t connection, const uint8_t* message,
                         uint32_t size) = 0;
    // The running open is cancelled by its caller.
    virtual void cancelOpen(DeviceContext& context) = 0;
    // The connection is gone; the host has already cleared its references.
    virtual void connectionGone(DeviceContext& context, uint32_t connection) = 0;
    // The connection that started the acquisition is gone.
    virtual void autoStop(DeviceContext& context) = 0;
    // Close the device's links now (no holder is left, or the host role ends);
    // the link ends with ReleaseHostRole for the device.
    virtual void closeLink(DeviceContext& context) = 0;
};

// Host services for the link (loop thread only).
void replyTo(DeviceContext& context, uint32_t connection, uint8_t type, const void* body, uint32_t bodySize);
void replyStatus(DeviceContext& context, uint32_t connection, uint8_t type, int32_t status);
void broadcastToAll(DeviceContext& context, uint8_t type, const void* body, uint32_t bodySize);
// The same to the host process's own client only, and to the guests only.
void sendToOwn(DeviceContext& context, uint8_t type, const void* body, uint32_t bodySize);
void broadcastToGuests(DeviceContext& context, uint8_t type, const void* body, uint32_t bodySize);
void broadcastState(DeviceContext& context);
void broadcastInfo(DeviceContext& context);
// An open or bind ended: on success the connection holds the device.
void finishOpen(DeviceContext& context, uint32_t connection, uint8_t type, int32_t status);
// The running request is done; the next queued one may run.
void requestDone(DeviceContext& context);
// Nothing runs: the next queued request may.
void offerNextRequest(DeviceContext& context);
int ReleaseHostRole(IpcHost& host, uint32_t device);

} // namespace varnik::knet
