// Windows with the Windows meanings of their messages. A CWnd owns one wx
// window and turns its events into the handlers the system code overrides:
// buttons with the client point and MK_ flags, the wheel with the screen
// point in multiples of 120 (touchpad deltas are summed until a notch is
// full, so a handler sees one call per notch), the context menu after the
// right button's release, keys as virtual-key codes, focus, timers by id and
// menu commands by id; plus capture, a per-window cursor, screen/client
// conversion and pointer warp.
#pragma once

#include "varnik/ui/afx.h"
#include "varnik/ui/gdi.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class wxWindow;
class wxMenu;
class wxTimer;
class wxCursor;
class wxKeyEvent;

namespace varnik::ui {
class NativeWindow;
// Virtual-key code of a wx key code (0 when there is none).
UINT virtualKeyOf(int wxKeyCode);
// Shift 1, Ctrl 2, Alt 4: while a message is handled, the state it was
// made with; otherwise the keyboard's state now.
int16_t currentShiftState();
} // namespace varnik::ui

// Menu flags.
inline constexpr UINT MF_STRING = 0x0;
inline constexpr UINT MF_BYCOMMAND = 0x0;
inline constexpr UINT MF_SEPARATOR = 0x800;
inline constexpr UINT MF_BYPOSITION = 0x400;
inline constexpr UINT MF_POPUP = 0x10;
inline constexpr UINT TPM_LEFTALIGN = 0x0;
inline constexpr UINT TPM_RIGHTBUTTON = 0x2;

struct MenuTemplate;

// A menu or popup. Items are plain until CheckMenuRadioItem makes the items
// of its range a one-of-several choice; they show as radio items while one
// of them holds the mark, and as plain items while none does (a native radio
// group always keeps one item checked). The native menu is rebuilt from the
// items when it is next shown or asked for, never while one of its own
// commands is being handled.
class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    bool LoadMenu(const MenuTemplate& t);
    bool CreatePopupMenu();
    CMenu* GetSubMenu(int pos);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int pos) const; // 0 for a separator, -1 for a popup
    bool GetMenuString(UINT id, std::u16string& text) const;
    bool AppendMenu(UINT flags, UINT id = 0, std::u16string_view text = {});
    bool RemoveMenu(UINT idOrPos, UINT flags);
    bool DeleteMenu(UINT idOrPos, UINT flags) { return RemoveMenu(idOrPos, flags); }
    bool CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);
    bool IsChecked(UINT id) const;
    void DestroyMenu();
    // Shows the menu at a screen point and returns when it closes; the chosen
    // command reaches the owner as a command.
    bool TrackPopupMenu(UINT flags, int x, int y, class CWnd* owner);
    // The native menu, brought up to date with the items.
    wxMenu* wxmenu();

private:
    struct Item {
        UINT id = 0;
        bool separator = false;
        std::u16string text;
        std::unique_ptr<CMenu> popup;
        bool checked = false;
        bool radio = false; // in the range of a CheckMenuRadioItem
    };
    void rebuild();
    void changed() { stale_ = true; }
    int nativeId(UINT id) const;
    static constexpr int kFirstNativeId = 0x1000;
    std::vector<Item> items_;
    class CWnd* owner_ = nullptr;
    std::unique_ptr<wxMenu> menu_;
    bool stale_ = false;
};

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates the native child window at a rectangle of the parent.
    bool CreateChild(wxWindow* parent, const CRect& rect);
    void DestroyWindow();
    wxWindow* GetSafeHwnd() const;
    bool IsWindow() const { return GetSafeHwnd() != nullptr; }

    void GetClientRect(CRect* r) const;
    void GetWindowRect(CRect* r) const; // in screen coordinates
    void MoveWindow(const CRect& r);
    void Invalidate(bool erase = true);
    void UpdateWindow();
    void ClientToScreen(CPoint* p) const;
    void ScreenToClient(CPoint* p) const;
    void SetCapture();
    static void ReleaseCapture();
    bool HasCapture() const;
    void SetFocus();
    bool HasFocus() const;
    // The window's own cursor (the class cursor of Windows).
    void SetWindowCursor(const wxCursor& c);
    void WarpPointer(int x, int y);
    UINT SetTimer(UINT id, UINT ms);
    bool KillTimer(UINT id);

    // Handlers, called with the Windows arguments.
    virtual void OnPaintWindow();
    virtual void OnLButtonDown(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual void OnLButtonUp(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual void OnLButtonDblClk(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual void OnRButtonDown(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual void OnRButtonUp(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual void OnMButtonDown(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual void OnMButtonUp(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    // The second press of a double click (after its own button-down).
    virtual void OnMButtonDblClk(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    // A window without a handler of its own takes it as another press.
    virtual void OnRButtonDblClk(UINT flags, CPoint p) { OnRButtonDown(flags, p); }
    virtual void OnMouseMove(UINT flags, CPoint p) {
        (void)flags;
        (void)p;
    }
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint screen) {
        (void)flags;
        (void)delta;
        (void)screen;
        return FALSE;
    }
    virtual void OnContextMenu(CWnd* wnd, CPoint screen) {
        (void)wnd;
        (void)screen;
    }
    virtual void OnKeyDown(UINT vk, UINT repeat, UINT flags) {
        (void)vk;
        (void)repeat;
        (void)flags;
    }
    virtual void OnKeyUp(UINT vk, UINT repeat, UINT flags) {
        (void)vk;
        (void)repeat;
        (void)flags;
    }
    virtual void OnChar(UINT ch, UINT repeat, UINT flags) {
        (void)ch;
        (void)repeat;
        (void)flags;
    }
    virtual void OnSetFocus(CWnd* old) { (void)old; }
    virtual void OnKillFocus(CWnd* next) { (void)next; }
    virtual void OnTimer(UINT id) { (void)id; }
    virtual void OnSize(UINT type, int cx, int cy) {
        (void)type;
        (void)cx;
        (void)cy;
    }
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam) {
        (void)wParam;
        (void)lParam;
        return FALSE;
    }
    virtual void OnCreateWindow() {}
    virtual void OnDestroyWindow() {}

protected:
    friend class varnik::ui::NativeWindow;
    varnik::ui::NativeWindow* window_ = nullptr;
    std::map<UINT, std::unique_ptr<wxTimer>> timers_;
    int wheelRest_ = 0;
};
