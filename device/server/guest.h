// The device-server guest: the device library's one client of the outside
// device-server process that owns the type-20 devices. One object per
// process (`KdsEnsureGuest`) runs a libuv loop on a thread of its own; that
// thread alone connects (and reconnects every 5 s) to the server's socket,
// reads and frames its packets, keeps a view of every announced device and
// the shared sample buffers, and carries out the requests that callers'
// threads queue. A caller waits for its request's result on its own thread;
// what the loop thread answers is written into the request object, which the
// caller owns jointly, so a caller that gave up waiting is never written to.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <uv.h>

#include "models.h"
#include "protocol.h"

namespace varnik::os {
class SharedMemory;
}

namespace varnik::quorin::kds {

inline constexpr uint32_t kDevices = 137;
using party::Bytes;

// The executable's path, empty when it does not fit in 259 bytes.
std::string GetExePath();

// The small debug log: "[prefix] text", one line each, to the debug output.
class Log {
public:
    explicit Log(std::string_view prefix);
    template <typename... A> void Print(fmt::format_string<A...> format, A&&... args) const {
        emit(fmt::format(format, std::forward<A>(args)...));
    }
    const std::string& prefix() const { return prefix_; }

private:
    void emit(const std::string& text) const;
    std::string prefix_;
};
// An operation's log: "{exe}:{tag}".
Log operationLog(std::string_view tag);
// Tests see every line written, whether the debug output is on or not.
void setLogSink(std::function<void(const std::string&)> sink);

// The waits of the guest, in milliseconds (tests shorten them).
struct Timings {
    uint32_t reconnectMs = 5000;
    uint32_t responseMs = 9000; // the server's answer to a request
    uint32_t waitMs = 10000;    // the caller's wait for its result
};

struct CalibrationEntry {
    uint32_t stream;
    uint32_t channel;
    float gain;
    float ratio;
    float third;
};

struct DeviceView {
    DeviceView(uint32_t device, uint32_t modelId);
    uint32_t device;
    model::profile spec;
    std::string name, version;
    std::array<uint8_t, 48> announcement{};
    uint32_t capabilities = 0;
    uint16_t further[2] = {0, 0};
    uint32_t perStream[2] = {0, 0};
    std::vector<CalibrationEntry> calibration;
    std::vector<float> atten;
    alignas(8) uint8_t record[party::kRecordSize] = {};

    uint32_t modelId() const { return party::get<uint32_t>(announcement.data(), 16); }
    uint64_t serial() const { return party::get<uint64_t>(announcement.data(), 24); }
    uint32_t state() const { return party::get<uint32_t>(announcement.data(), 32); }
    CalibrationEntry* findCalibration(uint32_t stream, uint32_t channel, float gain);
    void bumpModify();
};

// The device views and what the server's notices change in them. Only the
// loop thread touches them; they stand apart from the loop so the packet
// handling can be driven without a connection.
class Views {
public:
    std::shared_ptr<DeviceView> find(uint32_t device) const;
    void clear() { map_.clear(); }
    std::size_t size() const { return map_.size(); }
    // A packet of the server (its length checked against the type's minimum).
    void apply(const uint8_t* packet, uint32_t length);

private:
    void announce(const uint8_t* p);
    std::unordered_map<uint32_t, std::shared_ptr<DeviceView>> map_;
};

// One named shared sample buffer of a device ("adc" or "dac").
class SharedBuffer {
public:
    SharedBuffer();
    ~SharedBuffer();
    bool Open(uint32_t device, uint32_t size, std::string_view stream, std::string_view modelName);
    void Close();
    bool mapped() const { return address_ != nullptr; }
    void* address() const { return address_; }
    uint32_t size() const { return size_; }
    int32_t release(); // one reference less, closed at 0; the count left
    int32_t references() const { return refs_.load(); }
    static std::string MakeName(std::string_view prefix, std::string_view stream, std::string_view modelName,
                                uint32_t device);

private:
    std::unique_ptr<os::SharedMemory> mapping_;
    std::atomic<int32_t> refs_{0};
    void* address_ = nullptr;
    uint32_t size_ = 0;
};

struct Slot {
    int32_t openCount = 0;
    uint32_t generation = 0;
    SharedBuffer adc, dac;
    SharedBuffer* buffer(uint32_t stream) { return stream == 0 ? &adc : stream == 1 ? &dac : nullptr; }
    bool MapStream(uint32_t stream, std::string_view modelName, uint32_t device, uint32_t size);
    uint32_t StreamInfo(uint32_t stream, uint8_t* record, uint32_t* size);
    void ReleaseBuffers();
};

// A request of a caller: its code, its arguments, and what the loop thread
// answers. The caller reads `out`, `result` and `kept` only once the request
// is finished.
struct UserRequest {
    uint32_t device = 0;
    uint32_t code = 0;
    struct {
        uint32_t u[4] = {};
        float f[3] = {};
        bool flag = false;
        bool present = true; // the optional argument was given
        std::string name;
        Bytes data;
    } in;
    struct {
        uint32_t u[2] = {};
        uint64_t serial = 0;
        model::profile spec;
        std::string name, version;
        Bytes record;
        float f[2] = {};
        void* address = nullptr;
        uint32_t size = 0;
        bool set = false; // the loop thread wrote the outputs
    } out;
    int32_t result = -1;
    std::vector<Bytes> kept;
    std::size_t keptBytes = 0;
    std::atomic<bool> cancelled{false};

    UserRequest(uint32_t device, uint32_t code) : device(device), code(code) {}
    std::future<void> future() { return promise_.get_future(); }
    // Completes the request once: a failed request keeps no answer packets.
    void finish();

private:
    std::promise<void> promise_;
    bool finished_ = false;
};

struct Result {
    int32_t code = -1;
    std::vector<Bytes> packets;
    std::shared_ptr<const UserRequest> request; // its outputs, when the request was carried out
};

class Guest {
public:
    explicit Guest(std::string socketPath, Timings timings = {});
    ~Guest();
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    // Runs a request to its end on the caller's thread: 1 for a device out
    // of range or a loop that does not run, 2 when no result came in time.
    Result Run(std::shared_ptr<UserRequest> request);

    // The request methods.
    Result GetSerialNumber(uint32_t device, uint32_t* modelId, uint64_t* serial);
    Result GetProfile(uint32_t device, model::profile* spec);
    Result GetReady(uint32_t device, uint32_t* state);
    Result GetNameVersion(uint32_t device, std::string* name, std::string* version);
    Result GetInfo(uint32_t device, bool extended, void* record, uint32_t size);
    Result ReadSettingsEthernet(uint32_t device);
    Result SaveSettingsEthernet(uint32_t device, bool flag, uint32_t address, uint32_t port, uint32_t third,
                                uint32_t fourth, bool haveAddress = true);
    Result GetCalibration(uint32_t device, uint32_t stream, uint32_t channel, float gain, float* ratio,
                          float* third);
    Result SetCalibration(uint32_t device, uint32_t stream, uint32_t channel, float gain, float ratio,
                          float third);
    Result Command(uint32_t device, uint32_t code);
    Result StreamCommand(uint32_t device, uint32_t code, uint32_t stream);
    Result GetBuffer(uint32_t device, uint32_t stream, void** address, uint32_t* size);
    Result PutInfo(uint32_t device, const void* record); // a whole 2048-byte record
    Result ReadFile(uint32_t device, std::string_view name, uint32_t offset, uint32_t size);
    Result SaveFile(uint32_t device, std::string_view name, uint32_t offset, uint32_t size, const void* data);
    Result TedsCommand(uint32_t device, uint32_t code, uint32_t channel);
    Result SetAtten(uint32_t device, uint32_t channel, float value, float* previous);
    Result GetAtten(uint32_t device, uint32_t channel, float* value);
    Result SetInputMode(uint32_t device, uint32_t channel, uint32_t mode);
    Result GetInputMode(uint32_t device, uint32_t channel);

    // The wrappers of the type-20 operations.
    int32_t LoadProfile(uint32_t device, model::profile* spec);
    int32_t ReadInfo(uint32_t device, bool extended, void* buffer, uint32_t size);
    int32_t ReadFileBytes(uint32_t device, uint32_t offset, uint32_t size, void* buffer,
                          std::string_view name);
    int32_t WriteFileBytes(uint32_t device, std::string_view name, uint32_t size, const void* data);

    // Held by the read-change-send sequences of one device.
    std::mutex& operationMutex(uint32_t device) { return operationMutexes_[device % kDevices]; }
    const Log& log() const { return log_; }
    bool loopRunning() const { return running_.load(); }

private:
    struct UserWork;
    struct Writer;
    using Handler = void (Guest::*)(UserRequest&);
    static const Handler kHandlers[34];

    static void LoopThread(Guest* g);
    void Connect();
    static void OnConnect(uv_connect_t* req, int status);
    static void OnRead(uv_stream_t* s, ssize_t n, const uv_buf_t* buf);
    static void OnPipeClosed(uv_handle_t* h);
    void StartReconnectTimer();
    void SendHandshake();
    void DropConnection();
    bool Write(Bytes packet);
    void OnPacket(const uint8_t* p, uint32_t length);
    void OnResponse(const uint8_t* p, uint32_t length);
    static void Drain(uv_async_t* a);
    static void DrainIdle(uv_idle_t* i);
    void DrainOne();
    void ExecuteRequest(const std::shared_ptr<UserRequest>& request);
    void Send(const std::shared_ptr<UserRequest>& request, std::vector<Bytes> packets);
    void CloseWork(UserWork& work);
    void FailPending(int32_t code);
    static void OnStop(uv_async_t* a);
    void StopLoop();
    DeviceView* ReadyView(uint32_t device);
    std::shared_ptr<UserRequest> shared(UserRequest&) { return current_; }
    DeviceView* ConnectedView(uint32_t device);

    // Loop-side actions, one per request code.
    void Serial(UserRequest& r);
    void Profile(UserRequest& r);
    void Ready(UserRequest& r);
    void NameVersion(UserRequest& r);
    void Info(UserRequest& r);
    void Positions(UserRequest& r);
    void Unserved(UserRequest& r);
    void NetRead(UserRequest& r);
    void NetWrite(UserRequest& r);
    void CalibrationRead(UserRequest& r);
    void CalibrationWrite(UserRequest& r);
    void DefaultCalibration(UserRequest& r);
    void StreamControl(UserRequest& r);
    void OpenCount(UserRequest& r);
    void CloseCount(UserRequest& r);
    void MapBuffer(UserRequest& r);
    void UnmapBuffer(UserRequest& r);
    void Control(UserRequest& r);
    void PutInfoAction(UserRequest& r);
    void DefaultInfo(UserRequest& r);
    void User1(UserRequest& r);
    void User2(UserRequest& r);
    void User3(UserRequest& r);
    void User4(UserRequest& r);
    void FileRead(UserRequest& r);
    void FileWrite(UserRequest& r);
    void TedsOpen(UserRequest& r);
    void TedsRead(UserRequest& r);
    void TedsClose(UserRequest& r);
    void AttenuationWrite(UserRequest& r);
    void AttenuationRead(UserRequest& r);
    void InputModeWrite(UserRequest& r);
    void InputModeRead(UserRequest& r);

    std::string path_;
    Timings timings_;
    uv_loop_t loop_{};
    bool loopInitialised_ = false;
    std::thread thread_;
    std::atomic<bool> running_{false};
    uv_async_t stop_{};
    uv_timer_t reconnect_{};
    uv_connect_t connect_{};
    bool connectPending_ = false;
    uv_pipe_t pipe_{};
    bool pipeOpen_ = false;    // initialised and not yet closed
    bool pipeClosing_ = false; // closing, its close callback still to come
    bool connected_ = false;   // reading: writes may be queued
    Log log_;
    std::array<std::mutex, kDevices> slotMutexes_;
    std::array<std::mutex, kDevices> operationMutexes_;
    std::array<Slot, kDevices> slots_;
    uv_async_t wake_{};
    uv_idle_t idle_{};
    std::mutex queueMutex_;
    std::deque<std::shared_ptr<UserRequest>> queue_;
    std::unordered_map<uint32_t, std::weak_ptr<UserWork>> pending_;
    uint32_t sequence_ = 0;
    uint32_t generation_ = 0;
    party::Framer framer_;
    bool handshakePending_ = false;
    Views views_;
    std::shared_ptr<UserRequest> current_; // the request being executed
    bool awaiting_ = false;                // it went to the server
};

// Makes sure the process's one guest exists and returns it (null when it
// could not be made).
Guest* KdsEnsureGuest();
// Pins the device library for the life of the process: the loop thread runs
// its code until the process ends.
void KdsInitHeap();
// The socket the guest connects to: "kds_host.1" of the runtime directory.
std::string serverSocketPath();
// Tests set the waits before the first guest is made.
void setDefaultTimings(const Timings& t);

} // namespace varnik::quorin::kds
