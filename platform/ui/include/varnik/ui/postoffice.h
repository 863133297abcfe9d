// Windows on the post office: a wx window (a top-level frame or a control's
// window, as CWnd::GetSafeHwnd gives it) registers on request and gets the
// 32-bit handle that other processes of the user post to, ping, show, move,
// measure and close. What reaches it is carried out on the user-interface
// thread: a message goes into the window's message map as a
// WindowMessageEvent whose id is the message number, so
//     window->Bind(EVT_WINDOW_MESSAGE, handler, WM_X)
// is ON_MESSAGE(WM_X, handler). A message no handler takes (or one that
// calls Skip()) gets the default: WM_CLOSE closes the window (Close(), so a
// frame runs its close handler, whose default destroys it). Requests are
// carried out here because wx can only move its own windows: hide and show;
// restore (de-iconise, show) and raise; move and size (SetSize, then
// WM_SIZING into the map with lParam pointing at the new CRect, wParam 0);
// the rectangle from GetScreenRect. A window unregisters when it is
// destroyed.
// Between windows of this process, sendWindowMessage hands a message to the
// window's message map at once and answers what the handler set with
// SetResult, and postWindowMessage queues it for the user-interface loop
// (from any thread); neither needs the window to be registered.
#pragma once

#include "varnik/ui/afx.h"

#include <cstdint>
#include <string_view>
#include <system_error>

#include <wx/event.h>

class wxWindow;

namespace varnik::ui {

class WindowMessageEvent : public wxEvent {
public:
    WindowMessageEvent(wxEventType type = wxEVT_NULL, UINT message = 0, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT GetMessage() const { return message_; }
    WPARAM GetWParam() const { return wParam_; }
    LPARAM GetLParam() const { return lParam_; }
    // The handler's answer to a sent message (0 unless a handler sets it).
    void SetResult(LRESULT result) { result_ = result; }
    LRESULT GetResult() const { return result_; }
    wxEvent* Clone() const override { return new WindowMessageEvent(*this); }

private:
    UINT message_;
    WPARAM wParam_;
    LPARAM lParam_;
    LRESULT result_ = 0;
};

wxDECLARE_EVENT(EVT_WINDOW_MESSAGE, WindowMessageEvent);

// Registers the window (on the user-interface thread) and returns its handle:
// the one it has when already registered; 0, with ec set, on failure (no
// window, a name a live window holds, no registry). Top-level windows are
// registered as such.
uint32_t registerWindow(wxWindow* window, std::string_view name, std::error_code& ec);
uint32_t registerWindow(wxWindow* window, std::string_view name = {});
bool unregisterWindow(wxWindow* window);

// A message to a window of this process, handled before the call returns
// (user-interface thread): the handler's result, 0 when no handler takes it
// or there is no window.
LRESULT sendWindowMessage(wxWindow* to, UINT msg, WPARAM w, LPARAM l);
// A message queued for a window of this process (any thread, while the
// window exists); it is dropped when the window is destroyed before the loop
// reaches it. A worker that may outlive the window posts to its handle.
void postWindowMessage(wxWindow* to, UINT msg, WPARAM w, LPARAM l);

// The handle of a registered window of this process, 0 otherwise (any thread).
uint32_t windowHandle(const wxWindow* window);
// The registered window of this process behind a handle, or nullptr.
wxWindow* windowFromHandle(uint32_t handle);

} // namespace varnik::ui
