// One receiver serves every registered window of the process: the post office
// calls wake() from whatever thread added to the queue, which queues one wx
// event to this process-wide handler; on the user-interface thread that event
// runs the post office's dispatch, which calls back here per item. Windows
// are looked up by handle at that moment, so an item for a window destroyed
// meanwhile is dropped, never delivered to freed memory.
#include "varnik/ui/postoffice.h"

#include <map>
#include <mutex>

#include <wx/toplevel.h>
#include <wx/window.h>

#include "varnik/os/postoffice.h"

namespace varnik::ui {

wxDEFINE_EVENT(EVT_WINDOW_MESSAGE, WindowMessageEvent);

WindowMessageEvent::WindowMessageEvent(wxEventType type, UINT message, WPARAM wParam, LPARAM lParam)
    : wxEvent(static_cast<int>(message), type), message_(message), wParam_(wParam), lParam_(lParam) {}

namespace {

wxDEFINE_EVENT(kDispatchEvent, wxThreadEvent);

class Dispatcher : public wxEvtHandler, public os::WindowReceiver {
public:
    Dispatcher() {
        Bind(kDispatchEvent, [](wxThreadEvent&) { os::dispatchWindowMessages(); });
    }

    void wake() override { wxQueueEvent(this, new wxThreadEvent(kDispatchEvent)); }

    void onMessage(uint32_t handle, uint32_t message, uint64_t wParam, int64_t lParam) override {
        if (wxWindow* w = live(handle))
            deliver(w, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    }

    bool onShow(uint32_t handle, os::ShowCommand command) override {
        wxWindow* w = live(handle);
        if (!w) return false;
        switch (command) {
        case os::ShowCommand::Hide:
            w->Show(false);
            return true;
        case os::ShowCommand::Show:
            w->Show(true);
            return true;
        case os::ShowCommand::Restore:
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(w); top && top->IsIconized()) top->Iconize(false);
            w->Show(true);
            // A window manager may keep the focus elsewhere; the window is
            // mapped and on top all the same.
            w->Raise();
            return true;
        }
        return false;
    }

    bool onMove(uint32_t handle, const os::WindowRect& r) override {
        wxWindow* w = live(handle);
        if (!w) return false;
        w->SetSize(r.x, r.y, r.width, r.height);
        CRect rect(r.x, r.y, r.x + r.width, r.y + r.height);
        deliver(w, os::WM_SIZING, 0, reinterpret_cast<LPARAM>(&rect));
        return true;
    }

    std::optional<os::WindowRect> onRect(uint32_t handle) override {
        wxWindow* w = live(handle);
        if (!w) return std::nullopt;
        const wxRect r = w->GetScreenRect();
        return os::WindowRect{r.x, r.y, r.width, r.height};
    }

    // A window on its way out (a frame waits for the next idle time to be
    // deleted) takes nothing more.
    static wxWindow* live(uint32_t handle) {
        wxWindow* w = windowFromHandle(handle);
        return w && !w->IsBeingDeleted() ? w : nullptr;
    }

    static void deliver(wxWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
        WindowMessageEvent e(EVT_WINDOW_MESSAGE, message, wParam, lParam);
        e.SetEventObject(w);
        const bool handled = w->GetEventHandler()->ProcessEvent(e);
        if (!handled && message == os::WM_CLOSE) w->Close();
    }

    std::mutex mutex;
    std::map<uint32_t, wxWindow*> byHandle;
    std::map<const wxWindow*, uint32_t> byWindow;
};

// Made on first use and kept: the post office may still call wake() from its
// socket thread while the program ends.
Dispatcher& dispatcher() {
    static auto* d = new Dispatcher;
    return *d;
}

void forget(uint32_t handle) {
    Dispatcher& d = dispatcher();
    std::lock_guard guard(d.mutex);
    if (auto it = d.byHandle.find(handle); it != d.byHandle.end()) {
        d.byWindow.erase(it->second);
        d.byHandle.erase(it);
    }
}

} // namespace

uint32_t registerWindow(wxWindow* window, std::string_view name, std::error_code& ec) {
    ec.clear();
    if (!window) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return 0;
    }
    if (uint32_t h = windowHandle(window)) return h;
    Dispatcher& d = dispatcher();
    const uint32_t h = os::registerWindow(&d, name, window->IsTopLevel(), ec);
    if (!h) return 0;
    {
        std::lock_guard guard(d.mutex);
        d.byHandle[h] = window;
        d.byWindow[window] = h;
    }
    window->Bind(wxEVT_DESTROY, [window, h](wxWindowDestroyEvent& e) {
        // Children's destruction passes by here too.
        if (e.GetEventObject() == window) {
            forget(h);
            os::unregisterWindow(h);
        }
        e.Skip();
    });
    return h;
}

uint32_t registerWindow(wxWindow* window, std::string_view name) {
    std::error_code ec;
    return registerWindow(window, name, ec);
}

bool unregisterWindow(wxWindow* window) {
    const uint32_t h = windowHandle(window);
    if (!h) return false;
    forget(h);
    return os::unregisterWindow(h);
}

uint32_t windowHandle(const wxWindow* window) {
    if (!window) return 0;
    Dispatcher& d = dispatcher();
    std::lock_guard guard(d.mutex);
    const auto it = d.byWindow.find(window);
    return it == d.byWindow.end() ? 0 : it->second;
}

wxWindow* windowFromHandle(uint32_t handle) {
    Dispatcher& d = dispatcher();
    std::lock_guard guard(d.mutex);
    const auto it = d.byHandle.find(handle);
    return it == d.byHandle.end() ? nullptr : it->second;
}

} // namespace varnik::ui
