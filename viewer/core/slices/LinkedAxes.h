// Linked X axes: graph and spectrogram windows whose data share one X extent
// (point count, first X, end X) follow each other's X window and cursor.
// The registry keeps every registered window once, in registration order,
// and one group of windows per extent key. A window belongs to the group of
// the key it was registered under last: registering it again moves it there
// (it leaves every other group; a group left empty goes), so a re-shown
// window whose data changed extent does not leave a stale group behind.
//
// A view is propagated only while the source is registered and exactly one
// group exists. Windows are opaque keys; the window layer says, through the
// liveness callback and the resolver, whether a key still names a window and
// which linked control it is, so a closed window is skipped and dropped,
// never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

// The X window and cursor a source shows.
struct LinkedView {
    double mathlx = 0; // scale start
    double mathdx = 0; // scale width
    int32_t px = 0;    // cursor point; kNoCursor leaves targets' cursors alone
};
inline constexpr int32_t kNoCursor = 2147483647;

// A graph or spectrogram control as the registry drives it.
class LinkedAxisTarget {
public:
    virtual ~LinkedAxisTarget() = default;
    virtual double Mathlx() const = 0;
    virtual double Mathdx() const = 0;
    virtual int32_t Px() const = 0;
    virtual void SetMathlx(double v) = 0;
    virtual void SetMathdx(double v) = 0;
    virtual void SetPx(int32_t v) = 0;
    virtual void Display() = 0;
};

// Applies the view: twice, Mathlx and Mathdx each set when they differ;
// Px set when the view has a cursor and it differs; Display only when the
// X window moved. True when Display was called.
bool ApplyLinkedView(LinkedAxisTarget& target, const LinkedView& view);

struct LinkedKey {
    int32_t size = 0;
    double xfirst = 0;
    double xend = 0;
    friend bool operator<(const LinkedKey& a, const LinkedKey& b) {
        return std::tie(a.size, a.xfirst, a.xend) < std::tie(b.size, b.xfirst, b.xend);
    }
    friend bool operator==(const LinkedKey& a, const LinkedKey& b) {
        return a.size == b.size && a.xfirst == b.xfirst && a.xend == b.xend;
    }
};

class LinkedAxesRegistry {
public:
    using Window = const void*;
    // Whether the key still names a window.
    using Liveness = std::function<bool(Window)>;
    // The linked control behind a window, or null for a window of another kind.
    using Resolver = std::function<LinkedAxisTarget*(Window)>;

    void SetLiveness(Liveness alive) { alive_ = std::move(alive); }

    // The key the next registration uses.
    void SetCurrentKey(const LinkedKey& key) { currentKey_ = key; }
    // Puts the window in the current key's group (out of any other group).
    void RegisterLinkedWindow(Window window);
    void Register(Window window, const LinkedKey& key) {
        SetCurrentKey(key);
        RegisterLinkedWindow(window);
    }
    // Takes the window out of the list and of its group.
    void Unregister(Window window);

    // Applies the source's view to every other live, linked window when the
    // source is listed and one group exists: the windows that got it.
    // Windows found dead are dropped.
    int Propagate(Window source, const LinkedView& view, const Resolver& resolve);

    const std::vector<Window>& windows() const { return windows_; }
    const std::map<LinkedKey, std::vector<Window>>& groups() const { return groups_; }

private:
    bool alive(Window w) const { return !alive_ || alive_(w); }
    void dropDead();

    std::vector<Window> windows_;
    LinkedKey currentKey_;
    std::map<LinkedKey, std::vector<Window>> groups_;
    Liveness alive_;
};

// The process's registry, made on the first call (any thread).
LinkedAxesRegistry& GetLinkedAxesRegistry();
