// The post office: window messages and window requests between the processes
// of one user, where Windows carried them between programs.
//
// A window that other processes may reach registers with a receiver and gets a
// 32-bit handle: never 0, below 2^31 (an I4 and a 4-byte field of a shared
// block hold it unchanged), unique among the user's live windows and not
// handed out again while the registry lives. The registry is a shared block
// of the runtime directory under a robust named mutex; each entry holds the
// owner's pid and process start time (so a reused pid is never taken for the
// owner), an optional name and whether the window is top-level. An entry whose
// owner has died is removed by the next process that comes across it, with the
// owner's socket file.
//
// Each registering process serves one Unix socket, post.<pid> in the runtime
// directory (0600), on a thread of its own; a peer of another user is refused
// and logged, and a socket whose server runs as another user or another
// process than the entry names is never written to.
//
// Everything that reaches a window (a message, a ping, a request) goes into
// the owner's one queue, in the order it arrived, and is handed to the
// receiver by dispatchWindowMessages() on the thread that runs the owner's
// event loop; the socket thread only queues. So a ping is answered only by a
// running loop, as SendMessageTimeout with WM_NULL is, and a post never waits
// for the handler: it hands its bytes to the owner within kPostTimeoutMs or
// fails. A process that holds kMaxQueuedFromOutside undelivered items from
// other processes refuses further ones; posts within a process are not
// limited and do not go through the socket.
//
// No function here throws; none raises SIGPIPE or touches signal dispositions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace varnik::os {

// The message numbers the post office itself gives a meaning to.
inline constexpr uint32_t WM_NULL = 0x0000;   // what a ping is
inline constexpr uint32_t WM_CLOSE = 0x0010;  // what closeWindow posts
inline constexpr uint32_t WM_SIZING = 0x0214; // what a receiver hands its window after a move

// The show commands the system uses, with their Windows numbers.
enum class ShowCommand : int32_t {
    Hide = 0,    // SW_HIDE
    Show = 5,    // SW_SHOW
    Restore = 9, // SW_RESTORE, and brought to the front
};

// A window's outer rectangle: screen coordinates for a top-level window, the
// parent's client coordinates when moving a child (as MoveWindow takes them).
struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const WindowRect&) const = default;
};

enum class PingResult {
    Answered, // the owner's event loop took the ping within the time-out
    TimedOut, // the window still exists, its loop did not answer in time
    Gone,     // no such window (never registered, unregistered, or its owner died)
};

inline constexpr std::size_t kMaxQueuedFromOutside = 10000;
inline constexpr int32_t kPostTimeoutMs = 1000;
inline constexpr int32_t kRequestTimeoutMs = 2000;
inline constexpr std::size_t kMaxWindowName = 95; // bytes of UTF-8
inline constexpr std::size_t kRegistryCapacity = 1024;

// What a registered window is to the post office. wake() may be called from
// any thread, often; it must only arrange for the event loop to call
// dispatchWindowMessages() soon, and must neither block nor call back into
// the post office. The other functions run on the thread that calls
// dispatchWindowMessages(), each with the handle it concerns, so one
// receiver may serve several windows.
class WindowReceiver {
public:
    virtual ~WindowReceiver() = default;
    virtual void wake() = 0;
    virtual void onMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    // Carries out a request; false when it could not.
    virtual bool onShow(uint32_t window, ShowCommand command) {
        (void)window;
        (void)command;
        return false;
    }
    virtual bool onMove(uint32_t window, const WindowRect& rect) {
        (void)window;
        (void)rect;
        return false;
    }
    virtual std::optional<WindowRect> onRect(uint32_t window) {
        (void)window;
        return std::nullopt;
    }
};

// Registers a window of this process. A name is held by one live window:
// registering a name a live window holds fails (errc::address_in_use); one a
// dead window held is taken over. 0 with ec set on failure (a null receiver
// or a name too long: errc::invalid_argument; a full registry:
// errc::no_buffer_space). The receiver must outlive the registration.
uint32_t registerWindow(WindowReceiver* receiver, std::string_view name, bool topLevel, std::error_code& ec);
uint32_t registerWindow(WindowReceiver* receiver, std::string_view name = {}, bool topLevel = true);
// Removes a window of this process; what is still queued for it is dropped
// (a waiting ping then gets Gone). False when it was not this process's.
// After it returns, the receiver is not called for that window again.
bool unregisterWindow(uint32_t window);

// Queues (message, wParam, lParam) for the window. False when there is no
// such window, the owner refused it (a full queue) or did not take it within
// kPostTimeoutMs.
bool postMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam);
// posts WM_CLOSE, which a frame answers by closing.
bool closeWindow(uint32_t window, uint64_t wParam = 0, int64_t lParam = 0);

bool isWindow(uint32_t window);
int windowProcessId(uint32_t window); // 0 when there is no such window
// timeoutMs below 0 counts as 0.
PingResult ping(uint32_t window, int32_t timeoutMs);
uint32_t findWindow(std::string_view name); // 0 when no live window holds the name

// Requests carried out by the owner's event loop; the result is the owner's
// (false or nothing when it could not, the window is gone, or the loop did
// not answer within timeoutMs).
bool showWindow(uint32_t window, ShowCommand command, int32_t timeoutMs = kRequestTimeoutMs);
bool moveWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t timeoutMs = kRequestTimeoutMs);
std::optional<WindowRect> windowRect(uint32_t window, int32_t timeoutMs = kRequestTimeoutMs);

// Hands what is queued for this process's windows to their receivers, in
// order, on the calling thread (the event loop's); at most `limit` items per
// call, asking for another wake() when more are left. May be re-entered from
// a handler (a modal loop). Returns the number handed over.
std::size_t dispatchWindowMessages(std::size_t limit = 1000);

struct WindowInfo {
    uint32_t handle = 0;
    int pid = 0;
    bool topLevel = false;
    std::string name;
};
// The user's live windows, in registry order.
std::vector<WindowInfo> listWindows(std::error_code& ec);

} // namespace varnik::os
