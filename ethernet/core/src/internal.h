// Private structures of the driver core: the per-process globals, the client
// slots through which exports post requests to the loop thread, the process's
// client (guest side) and host. Only the core's sources include this.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <uv.h>

#include "varnik/knet/device_link.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/family.h"
#include "varnik/knet/ring_header.h"
#include "varnik/knet/wire.h"
#include "varnik/os/shm.h"
#include "varnik/os/sync.h"

namespace varnik::knet {

// A process's part in its family.
namespace role {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kGivingUp = 1; // closing its guests and links
inline constexpr int32_t kHost = 2;
} // namespace role

// The client's way to the host.
namespace clientState {
inline constexpr int32_t kIdle = 1;
inline constexpr int32_t kClosing = 2;
inline constexpr int32_t kWaitingHello = 3;
inline constexpr int32_t kOtherSession = 4; // the host runs in another session
inline constexpr int32_t kGuest = 5;
} // namespace clientState

// The connection id of the host process's own client; guests get others.
inline constexpr uint32_t kOwnConnection = 1;

struct ClientSlot;
struct CallRequest;
struct IpcClient;

using CallerSide = int32_t (*)(ClientSlot&, CallRequest&);
using LoopSide = bool (*)(ClientSlot&, CallRequest&, std::vector<uint8_t>&);

// How DispatchRequest fills a request from the arguments after the device.
enum class ArgKind : uint32_t {
    None = 0,          // takes nothing: the call answers 3840
    LimitRecord = 1,   // time limit, record
    Limit = 2,         // time limit
    AddressOut = 3,    // address text out, port out
    OpenAddress = 4,   // connect time-out, command time-out, address text, port
    NoArguments = 5,   // nothing (time limit 10000)
    Command = 6,       // time limit, outside flag, command block
    DataAndLength = 7, // time limit, data buffer, length
    BindAddress = 8,   // remote address text, port, local address text
};

struct OperationEntry {
    Op code;
    ArgKind kind;
    CallerSide callerSide;
    LoopSide loopSide;
    uint32_t serialised;
    // A result of 0 whose record describes no device becomes 2048 on the way
    // out of the export.
    bool refusesEmptyRecord = false;
};

extern OperationEntry OperationTable[kOperationCount];
void FillOperationTable();

struct CallRequest {
    uint32_t sequence = 0;
    const OperationEntry* entry = nullptr;
    uint32_t started = 0;
    int32_t result = 0;
    uint32_t connectTimeout = 0;
    uint32_t timeLimit = 0;
    WireAddress remote{};
    WireAddress local{};
    void* record = nullptr;
    char* textOut = nullptr;
    uint32_t* portOut = nullptr;
    void* commandBlock = nullptr;
    uint32_t outsideFlag = 0;
    void* dataBuffer = nullptr;
    uint32_t* dataLength = nullptr;
};

struct SampleMapping {
    std::unique_ptr<os::SharedMemory> memory;
    void* view = nullptr;
    RingHeader* header = nullptr; // behind the samples: the host's published progress
    uint32_t samples = 0;
    std::atomic<int32_t> references{0};
    uint8_t reserved[16] = {};
};

using CommandReply = std::array<uint8_t, kLongCommandBlockSize>;

struct ClientSlot {
    uint32_t device = 0;
    IpcClient* owner = nullptr;

    std::mutex stateLock;
    std::atomic<int32_t> openCount{0};
    std::atomic<int32_t> state{link::kClosed};
    std::atomic<int32_t> lastReported{link::kClosed};
    WireAddress address{};
    std::atomic<int32_t> holdFlag{0};
    uv_timer_t holdTimer{};

    std::mutex serialLock;

    std::mutex requestLock;
    std::condition_variable requestDone;
    uv_async_t wake{};
    std::atomic<uint32_t> completionCounter{0};
    std::atomic<uint32_t> answers{0}; // every completion adds one; a waiting caller watches it
    CallRequest posted;               // current while posted.entry is set
    std::atomic<uint32_t> expectedReply{0};
    std::atomic<void (*)(ClientSlot&)> hook{nullptr};

    std::mutex mirrorLock;
    uint8_t mirror[kRecordSize] = {};
    uint8_t mirrorTail[kDescriptionSize] = {};

    std::mutex queueLock;
    std::deque<CommandReply> received;

    SampleMapping adc;
    SampleMapping dac;
};

struct PendingWrite {
    uv_write_t request;
    std::vector<uint8_t> bytes;
};

struct GuestConnection {
    uint32_t id = 0;
    IpcHost* host = nullptr;
    uv_pipe_t pipe{};
    bool closing = false;
    bool flushing = false;    // its last messages are being sent before it closes
    int64_t flushSinceMs = 0; // monotonic
    uint8_t buffer[kMaxToHost] = {};
    uint32_t fill = 0;
};

struct IpcHost {
    uv_loop_t* loop = nullptr;
    IpcClient* client = nullptr;
    std::once_flag packOnce;
    std::unique_ptr<os::NamedMutex> mutex;
    std::unique_ptr<os::NamedEvent> event;
    std::atomic<int32_t> role{role::kNone};
    std::atomic<uint32_t> inUse[kDevices] = {};
    std::atomic<uint32_t> inUseCount{0};
    std::atomic<int32_t> guestConnect{0};
    uv_pipe_t server{};
    bool serverOpen = false;
    uv_timer_t releaseTimer{};
    std::list<GuestConnection*> guests;
    std::unique_ptr<DeviceContext[]> contexts;
    DeviceLink* link = nullptr;
    uint32_t nextConnectionId = 2;
    int savedNice = 0;
    bool niceRaised = false;
};

struct IpcClient {
    uv_loop_t* loop = nullptr;
    uv_async_t wake{};
    std::thread watcher;
    std::unique_ptr<os::NamedMutex> hostMutex;
    std::unique_ptr<os::NamedEvent> hostEvent;
    std::unique_ptr<os::NamedEvent> stopEvent;
    std::unique_ptr<os::NamedEvent> noHostEvent;
    std::unique_ptr<os::NamedEvent> watcherEnded;
    IpcHost* host = nullptr;
    os::NamedEvent* startupDone = nullptr;
    std::atomic<int32_t> state{clientState::kIdle};
    uv_pipe_t pipe{};
    bool pipeOpen = false;
    std::mutex sendLock;                 // held while a request is written
    int sendFd = -1;                     // the pipe's socket while a guest, else -1
    std::atomic<bool> sendFailed{false}; // a caller's write failed: the loop closes the pipe
    uv_connect_t connectRequest{};
    uv_timer_t helloTimer{}; // a host that takes a connection but never says hello is left
                             // (and, before a connection, the pause before a connect is retried)
    uint32_t connectRetries = 0;
    bool retryConnect = false; // the pipe closes to be connected again, not because the host is lost
    uint8_t buffer[kMaxFromHost] = {};
    uint32_t fill = 0;
    std::unique_ptr<ClientSlot[]> slots;
};

struct Subscriber {
    uint32_t flags = 0;
    SubscriberCallback callback = nullptr;
    uintptr_t user = 0;
};

struct DriverGlobals {
    const FamilyTraits* family = nullptr;
    FamilyConstants constants{};
    std::once_flag once;
    std::thread loopThread;
    std::atomic<bool> running{false};
    std::unique_ptr<os::NamedEvent> startupDone;
    std::unique_ptr<os::NamedEvent> dontRun;
    uv_loop_t* loop = nullptr;
    IpcHost host;
    IpcClient client;
    Subscriber subscriber;
    std::mutex subscriberLock;
    uint32_t sessionId = 0;
    int64_t counterFrequency = 0; // of the time stamps the device link takes
    // Work handed to the loop thread by tests and tools.
    uv_async_t tasksWake{};
    std::mutex tasksLock;
    std::vector<std::function<void()>> tasks;
};

// The one instance of the library in this process; never freed, so the loop
// thread may run while the process exits.
DriverGlobals& globals();
// Runs the once-initialisation; false when the library could not start.
bool InitLibrary(const FamilyTraits& family);

// The export side, used across the core.
void CompleteRequest(ClientSlot& slot, int32_t result, uint32_t replyType);
void SetSlotState(ClientSlot& slot, int32_t state, const WireAddress* address);
void RaiseEvent(uint32_t bit, uint32_t device, const void* data, uint32_t length);
void SlotWake(uv_async_t* handle);
int32_t DeliverCommandReply(const CommandReply& reply, void* record);
void StampRecord(uint8_t* record);
// The stand-in device (in test builds only): the host takes it instead of the
// TCP link when it is wanted, or when VARNIK_KNET_STANDIN is set.
void registerStandInLink(DeviceLink* (*make)(), bool wanted);
// A record copy for a caller takes the ADC ring's progress from the ring's
// header where this process maps the ring: the host publishes it there as it
// writes, while its messages reach the mirror later (at most every 10 ms for
// a guest, later still on a busy machine). Called under the mirror lock.
void CopyRingProgress(ClientSlot& slot, uint8_t* record);

// Start-up.
void InitClient(IpcClient& client, uv_loop_t* loop, IpcHost& host, os::NamedEvent* startupDone);
void HostWatcher(IpcClient* client);

// Host and guest.
void SendToHost(IpcClient& client, std::vector<uint8_t> message);
int BecomeHost(IpcHost& host, uint32_t device);
void HostDispatch(IpcHost& host, uint32_t connection, uint8_t* message, uint32_t size);
void SendToGuest(std::vector<uint8_t> message, uint32_t connection, IpcHost& host);
void Broadcast(const std::vector<uint8_t>& message, IpcHost& host);
void RouteReply(IpcClient& client, uint8_t* message, uint32_t size);
void HandleReply(ClientSlot& slot, const uint8_t* message, uint32_t size);
void LoseHost(IpcClient& client);
void ClientWake(uv_async_t* handle);
void CloseClientPipe(IpcClient& client);
// Writes a whole request on a guest's pipe from any thread; false when the
// process is no guest or the write failed.
bool WriteToHost(IpcClient& client, const std::vector<uint8_t>& message);
int OpenSampleMapping(SampleMapping& mapping, const char* prefix, uint32_t device, uint32_t samples,
                      bool create);
void ReleaseSampleMapping(SampleMapping& mapping);
// The shared name of a device's ring ("knet_buffer_adc" or "knet_buffer_dac").
std::string sampleMappingName(const char* prefix, uint32_t device);
inline constexpr const char* kAdcMapping = "knet_buffer_adc";
inline constexpr const char* kDacMapping = "knet_buffer_dac";

// What processes of the family that died left behind: the rings only dead
// processes had open, and a dead host's socket and event (cleared when no
// live host holds the mutex). Run at start-up and when the host is lost.
void RemoveLeftovers(IpcClient& client, bool atStartUp);
// A normal exit: the host closes every device link it holds and gives its
// role up (guests see their devices close and lose their host), and every
// ring this process mapped is let go. Loop thread; the role ends a little
// later, when the teardown has run.
void CloseAllAtExit(IpcHost& host, IpcClient& client);
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string socketPath();
std::vector<uint8_t> makeMessage(uint8_t type, uint32_t device, const void* body, uint32_t bodySize);

} // namespace varnik::knet
