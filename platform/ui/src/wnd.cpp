/*
 * Runs Windows-style windows and menus on top of wxWidgets. A CWnd points to a NativeWindow, which
 * catches wx events, turns them into Windows-style arguments and calls the matching handler of its
 * owner; the two point at each other, and whichever ends first clears the link. Mouse, wheel and
 * key events also record their modifiers, which currentShiftState reports while the owner's
 * handler runs. CMenu keeps its items in a plain list and builds the wxMenu from it on demand,
 * under native ids that are turned back into command ids when an item is chosen.
 */
#include "varnik/ui/wnd.h"

#include "varnik/ui/resource.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdlib>
#include <functional>

#include "varnik/os/text.h"

namespace varnik::ui {

// Numpad digits and function keys keep their offset within the range: WXK_F1 + 4 gives VK_F1 + 4.
// Both Enter keys become VK_RETURN, so a handler cannot tell them apart by the code. 0 means there
// is no counterpart, and NativeWindow::key then leaves the event to wx.
UINT virtualKeyOf(int k) {
    if (k >= '0' && k <= '9') return static_cast<UINT>(k);
    if (k >= 'A' && k <= 'Z') return static_cast<UINT>(k);
    if (k >= 'a' && k <= 'z') return static_cast<UINT>(k - 'a' + 'A');
    if (k >= WXK_NUMPAD0 && k <= WXK_NUMPAD9) return VK_NUMPAD0 + static_cast<UINT>(k - WXK_NUMPAD0);
    if (k >= WXK_F1 && k <= WXK_F24) return VK_F1 + static_cast<UINT>(k - WXK_F1);
    switch (k) {
    case WXK_BACK:
        return VK_BACK;
    case WXK_TAB:
        return VK_TAB;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        return VK_RETURN;
    case WXK_ESCAPE:
        return VK_ESCAPE;
    case WXK_SPACE:
        return VK_SPACE;
    case WXK_SHIFT:
        return VK_SHIFT;
    case WXK_CONTROL:
        return VK_CONTROL;
    case WXK_ALT:
        return VK_MENU;
    case WXK_PAGEUP:
        return VK_PRIOR;
    case WXK_PAGEDOWN:
        return VK_NEXT;
    case WXK_END:
        return VK_END;
    case WXK_HOME:
        return VK_HOME;
    case WXK_LEFT:
        return VK_LEFT;
    case WXK_UP:
        return VK_UP;
    case WXK_RIGHT:
        return VK_RIGHT;
    case WXK_DOWN:
        return VK_DOWN;
    case WXK_INSERT:
        return VK_INSERT;
    case WXK_DELETE:
        return VK_DELETE;
    case WXK_NUMPAD_MULTIPLY:
        return VK_MULTIPLY;
    case WXK_NUMPAD_ADD:
        return VK_ADD;
    case WXK_NUMPAD_SUBTRACT:
        return VK_SUBTRACT;
    case WXK_NUMPAD_DECIMAL:
        return VK_DECIMAL;
    case WXK_NUMPAD_DIVIDE:
        return VK_DIVIDE;
    case '-':
        return 189;
    case '.':
        return 190;
    case ',':
        return 188;
    default:
        return 0;
    }
}

namespace {
// The modifier state of the message being handled, as GetKeyState reports
// it on Windows: the state when the message was made, not the keyboard's now.
thread_local int16_t gMessageShift = -1;

// Holds the modifiers of one event for as long as it is handled. The former value is put back, not
// -1, because a handler may run a nested loop, and the outer message must then find its own state
// again.
struct MessageShift {
    explicit MessageShift(const wxKeyboardState& k) : saved(gMessageShift) {
        gMessageShift =
            static_cast<int16_t>((k.ShiftDown() ? SHIFT_MASK : 0) | (k.ControlDown() ? CTRL_MASK : 0) |
                                 (k.AltDown() ? ALT_MASK : 0));
    }
    ~MessageShift() { gMessageShift = saved; }
    int16_t saved;
};
} // namespace

// 0 from gMessageShift is a real answer: the message came with no modifier down. A negative value
// means no such message is being handled, and the live keyboard is asked.
int16_t currentShiftState() {
    if (gMessageShift >= 0) return gMessageShift;
    int16_t s = 0;
    if (wxGetKeyState(WXK_SHIFT)) s |= SHIFT_MASK;
    if (wxGetKeyState(WXK_CONTROL)) s |= CTRL_MASK;
    if (wxGetKeyState(WXK_ALT)) s |= ALT_MASK;
    return s;
}

class NativeWindow : public wxWindow {
public:
    NativeWindow(CWnd* owner, wxWindow* parent, const CRect& r)
        : wxWindow(parent, wxID_ANY, wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()),
                   wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
          owner_(owner) {
        // With this style wx does not erase the background before a paint event, so the owner's
        // painting has to cover the whole client area.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        // A paint handler must create a wxPaintDC even with nothing to draw; otherwise on Windows
        // the area stays invalid and paint events keep coming.
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            if (owner_)
                owner_->OnPaintWindow();
            else
                wxPaintDC dc(this);
        });
        Bind(wxEVT_LEFT_DOWN, &NativeWindow::mouse, this);
        Bind(wxEVT_LEFT_UP, &NativeWindow::mouse, this);
        Bind(wxEVT_LEFT_DCLICK, &NativeWindow::mouse, this);
        Bind(wxEVT_RIGHT_DOWN, &NativeWindow::mouse, this);
        Bind(wxEVT_RIGHT_UP, &NativeWindow::mouse, this);
        Bind(wxEVT_RIGHT_DCLICK, &NativeWindow::mouse, this);
        Bind(wxEVT_MIDDLE_DOWN, &NativeWindow::mouse, this);
        Bind(wxEVT_MIDDLE_UP, &NativeWindow::mouse, this);
        Bind(wxEVT_MIDDLE_DCLICK, &NativeWindow::mouse, this);
        Bind(wxEVT_MOTION, &NativeWindow::mouse, this);
        Bind(wxEVT_MOUSEWHEEL, &NativeWindow::wheel, this);
        Bind(wxEVT_KEY_DOWN, &NativeWindow::key, this);
        Bind(wxEVT_KEY_UP, &NativeWindow::key, this);
        Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
            if (owner_ && e.GetUnicodeKey() != WXK_NONE)
                owner_->OnChar(static_cast<UINT>(e.GetUnicodeKey()), 1, 0);
        });
        Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
            if (owner_) owner_->OnSetFocus(nullptr);
        });
        Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent&) {
            if (owner_) owner_->OnKillFocus(nullptr);
        });
        Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
            // Only the keyboard's request arrives here; the mouse's follows the right button's release.
            if (owner_ && e.GetPosition() == wxDefaultPosition) owner_->OnContextMenu(owner_, CPoint(-1, -1));
        });
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            if (owner_) owner_->OnCommand(static_cast<WPARAM>(e.GetId()), 0);
        });
        Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
            if (owner_) owner_->OnTimer(static_cast<UINT>(e.GetId()));
        });
        // The owner lays itself out for the new size first, then the whole client area is redrawn
        // without an erase.
        Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            if (owner_) owner_->OnSize(0, e.GetSize().x, e.GetSize().y);
            Refresh(false);
        });
        // wx asserts if a window loses the capture without handling this event, so the empty
        // handler is needed.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    }
    // When the wx parent deletes this window, owner_ is still set: window_ is cleared first, so
    // OnDestroyWindow finds no window to call. After CWnd::DestroyWindow owner_ is already null,
    // and the end is not reported twice.
    ~NativeWindow() override {
        if (HasCapture()) ReleaseMouse();
        if (owner_) {
            owner_->window_ = nullptr;
            owner_->OnDestroyWindow();
        }
    }
    bool AcceptsFocus() const override { return true; }
    void detach() { owner_ = nullptr; }

private:
    static UINT flagsOf(const wxMouseEvent& e) {
        UINT f = 0;
        if (e.LeftIsDown()) f |= MK_LBUTTON;
        if (e.RightIsDown()) f |= MK_RBUTTON;
        if (e.MiddleIsDown()) f |= MK_MBUTTON;
        if (e.ShiftDown()) f |= MK_SHIFT;
        if (e.ControlDown()) f |= MK_CONTROL;
        if (e.Aux1IsDown()) f |= MK_XBUTTON1;
        return f;
    }
    // The MessageShift lives to the end of the method, so the context menu after a right button's
    // release sees the same modifiers as the release.
    void mouse(wxMouseEvent& e) {
        if (!owner_) return;
        MessageShift shift(e);
        const CPoint p(e.GetX(), e.GetY());
        const UINT f = flagsOf(e);
        const wxEventType t = e.GetEventType();
        if (t == wxEVT_LEFT_DOWN)
            owner_->OnLButtonDown(f, p);
        else if (t == wxEVT_LEFT_UP)
            owner_->OnLButtonUp(f, p);
        else if (t == wxEVT_LEFT_DCLICK)
            owner_->OnLButtonDblClk(f, p);
        else if (t == wxEVT_RIGHT_DOWN)
            owner_->OnRButtonDown(f, p);
        else if (t == wxEVT_RIGHT_DCLICK)
            owner_->OnRButtonDblClk(f, p);
        else if (t == wxEVT_RIGHT_UP) {
            owner_->OnRButtonUp(f, p);
            // Windows sends the context menu once the right button is up.
            if (owner_) {
                CPoint s = p;
                owner_->ClientToScreen(&s);
                owner_->OnContextMenu(owner_, s);
            }
        } else if (t == wxEVT_MIDDLE_DOWN)
            owner_->OnMButtonDown(f, p);
        else if (t == wxEVT_MIDDLE_UP)
            owner_->OnMButtonUp(f, p);
        else if (t == wxEVT_MIDDLE_DCLICK)
            owner_->OnMButtonDblClk(f, p);
        else if (t == wxEVT_MOTION)
            owner_->OnMouseMove(f, p);
    }
    void wheel(wxMouseEvent& e) {
        if (!owner_ || e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
        const int unit = e.GetWheelDelta() > 0 ? e.GetWheelDelta() : WHEEL_DELTA;
        MessageShift shift(e);
        // The turn is scaled to WHEEL_DELTA and added to what earlier events left, so small turns
        // add up to full steps. With both deltas at 120, three events of 50 make 50, 100 and 150:
        // the third sends one step of 120 and keeps 30.
        owner_->wheelRest_ += e.GetWheelRotation() * WHEEL_DELTA / unit;
        // Wheel handlers get screen coordinates, unlike the button and move handlers.
        CPoint s(e.GetX(), e.GetY());
        owner_->ClientToScreen(&s);
        while (owner_ && std::abs(owner_->wheelRest_) >= WHEEL_DELTA) {
            const short d = owner_->wheelRest_ > 0 ? WHEEL_DELTA : -WHEEL_DELTA;
            // Taken off before the call, so a wheel event handled inside it does not count this
            // step again.
            owner_->wheelRest_ -= d;
            owner_->OnMouseWheel(flagsOf(e), d, s);
        }
    }
    void key(wxKeyEvent& e) {
        if (!owner_) return;
        const UINT vk = virtualKeyOf(e.GetKeyCode());
        if (vk == 0) {
            e.Skip();
            return;
        }
        MessageShift shift(e);
        // Alt is passed as 0x2000 and a release adds 0xC000, so releasing a key with Alt down
        // gives 0xE000.
        UINT flags = e.AltDown() ? 0x2000 : 0;
        if (e.GetEventType() == wxEVT_KEY_DOWN)
            owner_->OnKeyDown(vk, 1, flags);
        else
            owner_->OnKeyUp(vk, 1, flags | 0xC000);
        if (e.GetEventType() == wxEVT_KEY_DOWN) e.Skip(); // let wx make the character event
    }

    CWnd* owner_;
};

} // namespace varnik::ui

using varnik::ui::NativeWindow;

CWnd::CWnd() = default;

// The derived parts are gone by now, so no derived override of OnDestroyWindow can run from here;
// a class that needs its own must call DestroyWindow earlier.
CWnd::~CWnd() {
    DestroyWindow();
}

// Fails and changes nothing if the window exists or the parent is null. window_ is set before
// OnCreateWindow, so that handler can already use the window. The wx parent owns the new window
// and may delete it first.
bool CWnd::CreateChild(wxWindow* parent, const CRect& rect) {
    if (window_ || !parent) return false;
    window_ = new NativeWindow(this, parent, rect);
    OnCreateWindow();
    return true;
}

// The order matters. Timers go first, since they send their events to the window. window_ is
// cleared before OnDestroyWindow, so a DestroyWindow called from that handler finds nothing left
// to do. Without detach() before Destroy(), the NativeWindow destructor would report the end a
// second time.
void CWnd::DestroyWindow() {
    timers_.clear();
    if (window_) {
        NativeWindow* w = window_;
        window_ = nullptr;
        OnDestroyWindow();
        w->detach();
        w->Destroy();
    }
}

wxWindow* CWnd::GetSafeHwnd() const {
    return window_;
}

void CWnd::GetClientRect(CRect* r) const {
    if (!r) return;
    *r = CRect();
    if (window_) {
        wxSize s = window_->GetClientSize();
        *r = CRect(0, 0, s.x, s.y);
    }
}

void CWnd::GetWindowRect(CRect* r) const {
    if (!r) return;
    *r = CRect();
    if (window_) {
        wxPoint p = window_->GetScreenPosition();
        wxSize s = window_->GetSize();
        *r = CRect(p.x, p.y, p.x + s.x, p.y + s.y);
    }
}

// Position is relative to the parent, and right and bottom lie just outside: (10, 20, 310, 220)
// gives a 300 by 200 window at 10, 20.
void CWnd::MoveWindow(const CRect& r) {
    if (window_) window_->SetSize(r.left, r.top, r.Width(), r.Height());
}

void CWnd::Invalidate(bool erase) {
    if (window_) window_->Refresh(erase);
}

void CWnd::UpdateWindow() {
    if (window_) window_->Update();
}

void CWnd::ClientToScreen(CPoint* p) const {
    if (!p || !window_) return;
    wxPoint s = window_->ClientToScreen(wxPoint(p->x, p->y));
    *p = CPoint(s.x, s.y);
}

void CWnd::ScreenToClient(CPoint* p) const {
    if (!p || !window_) return;
    wxPoint c = window_->ScreenToClient(wxPoint(p->x, p->y));
    *p = CPoint(c.x, c.y);
}

void CWnd::SetCapture() {
    if (window_ && !window_->HasCapture()) window_->CaptureMouse();
}

// Releases whichever window of the program holds the capture, not just this one.
void CWnd::ReleaseCapture() {
    if (wxWindow* w = wxWindow::GetCapture()) w->ReleaseMouse();
}

bool CWnd::HasCapture() const {
    return window_ && window_->HasCapture();
}

void CWnd::SetFocus() {
    if (window_) window_->SetFocus();
}

bool CWnd::HasFocus() const {
    return window_ && window_->HasFocus();
}

void CWnd::SetWindowCursor(const wxCursor& c) {
    if (window_) window_->SetCursor(c);
}

void CWnd::WarpPointer(int x, int y) {
    if (window_) window_->WarpPointer(x, y);
}

// An id that already has a timer restarts that timer with the new interval. The id comes back
// through wxEVT_TIMER to OnTimer. 0 means there is no window to receive the ticks.
UINT CWnd::SetTimer(UINT id, UINT ms) {
    if (!window_) return 0;
    auto& t = timers_[id];
    if (!t) t = std::make_unique<wxTimer>(window_, static_cast<int>(id));
    t->Start(static_cast<int>(ms));
    return id;
}

// Destroying the wxTimer stops it.
bool CWnd::KillTimer(UINT id) {
    return timers_.erase(id) > 0;
}

void CWnd::OnPaintWindow() {
    if (window_) wxPaintDC dc(window_);
}

// ---- menus

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

bool CMenu::CreatePopupMenu() {
    items_.clear();
    menu_ = std::make_unique<wxMenu>();
    return true;
}

// Replaces the present items. Popups recurse into menus owned by their item; fill is a
// std::function so that the lambda can call itself by name.
bool CMenu::LoadMenu(const MenuTemplate& t) {
    CreatePopupMenu();
    std::function<void(CMenu&, const std::vector<MenuItemTemplate>&)> fill =
        [&](CMenu& m, const std::vector<MenuItemTemplate>& items) {
            for (const auto& it : items) {
                if (it.isPopup) {
                    Item item;
                    item.id = static_cast<UINT>(-1);
                    item.text = it.text;
                    item.popup = std::make_unique<CMenu>();
                    item.popup->CreatePopupMenu();
                    fill(*item.popup, it.popup);
                    m.items_.push_back(std::move(item));
                } else {
                    m.AppendMenu(it.separator ? MF_SEPARATOR : MF_STRING, it.id, it.text);
                }
            }
        };
    fill(*this, t.items);
    return true;
}

// The position counts separators and popups too. A plain item gives null, like a position out of
// range. The result stays owned by its item and ends with it.
CMenu* CMenu::GetSubMenu(int pos) {
    if (pos < 0 || pos >= static_cast<int>(items_.size())) return nullptr;
    return items_[pos].popup.get();
}

int CMenu::GetMenuItemCount() const {
    return static_cast<int>(items_.size());
}

UINT CMenu::GetMenuItemID(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(items_.size())) return static_cast<UINT>(-1);
    return items_[pos].separator ? 0 : items_[pos].id;
}

bool CMenu::GetMenuString(UINT id, std::u16string& text) const {
    for (const auto& it : items_)
        if (!it.separator && it.id == id) {
            text = it.text;
            return true;
        }
    return false;
}

bool CMenu::AppendMenu(UINT flags, UINT id, std::u16string_view text) {
    // CreatePopupMenu also empties items_, so it may run here only while there is no menu yet.
    if (!menu_) CreatePopupMenu();
    Item item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.id = item.separator ? 0 : id;
    item.text = text;
    items_.push_back(std::move(item));
    changed();
    return true;
}

// A position counts separators and popups; an id matches the first item that is not a separator.
bool CMenu::RemoveMenu(UINT idOrPos, UINT flags) {
    if (flags & MF_BYPOSITION) {
        if (idOrPos >= items_.size()) return false;
        items_.erase(items_.begin() + idOrPos);
    } else {
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& i) { return !i.separator && i.id == idOrPos; });
        if (it == items_.end()) return false;
        items_.erase(it);
    }
    changed();
    return true;
}

// Marks one command in the id range first to last and unmarks the others there; items outside are
// untouched. With 10, 12 and 11, item 11 is checked and 10 and 12 are not. An item outside the
// range leaves them all unchecked and returns false.
bool CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    (void)flags;
    bool found = false;
    for (auto& it : items_) {
        if (it.separator || it.popup || it.id < first || it.id > last) continue;
        it.radio = true;
        it.checked = it.id == item;
        found |= it.checked;
    }
    changed();
    return found;
}

bool CMenu::IsChecked(UINT id) const {
    for (const auto& it : items_)
        if (!it.separator && it.id == id) return it.checked;
    return false;
}

void CMenu::DestroyMenu() {
    items_.clear();
    menu_.reset();
}

// The wxMenu may lag behind items_; asking for it here brings it up to date.
wxMenu* CMenu::wxmenu() {
    if (stale_ && menu_) rebuild();
    return menu_.get();
}

void CMenu::rebuild() {
    // wx item ids must stay below 0x7FFF, so items get ids of their own and
    // a chosen one is turned back into its command here.
    stale_ = false;
    menu_ = std::make_unique<wxMenu>();
    int wxId = kFirstNativeId;
    // Separators and popups take no native id: for command, separator, popup, command the two
    // commands get kFirstNativeId and kFirstNativeId + 1. The handler below and nativeId count the
    // same way, so the three must change together.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        if (it.separator) {
            menu_->AppendSeparator();
            continue;
        }
        if (it.popup) continue; // popups are shown from their own menu
        const wxString text = wxString::FromUTF8(varnik::os::utf16ToUtf8(it.text));
        // A run of radio items is one choice; it shows as one while it holds the mark.
        bool markedRun = false;
        // wx checks the first item of a radio group by itself, so a run without a mark would show
        // a choice that was not made. The run around item i is searched for a mark; if there is
        // none, its items are appended as plain ones.
        if (it.radio) {
            std::size_t a = i, b = i;
            while (a > 0 && items_[a - 1].radio && !items_[a - 1].separator)
                --a;
            while (b + 1 < items_.size() && items_[b + 1].radio && !items_[b + 1].separator)
                ++b;
            for (std::size_t k = a; k <= b && !markedRun; ++k)
                markedRun = items_[k].checked;
        }
        if (markedRun) {
            wxMenuItem* mi = menu_->AppendRadioItem(wxId, text);
            if (it.checked) mi->Check(true); // a radio item is unchecked by checking another
        } else
            menu_->Append(wxId, text);
        ++wxId;
    }
    menu_->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        int n = kFirstNativeId;
        for (const auto& it : items_) {
            if (it.separator || it.popup) continue;
            if (n++ == e.GetId()) {
                // The command may change items_, so the loop must end here and not advance.
                if (owner_) owner_->OnCommand(static_cast<WPARAM>(it.id), 0);
                return;
            }
        }
    });
}

int CMenu::nativeId(UINT id) const {
    int n = kFirstNativeId;
    for (const auto& it : items_) {
        if (it.separator || it.popup) continue;
        if (it.id == id) return n;
        ++n;
    }
    return -1;
}

bool CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
    (void)flags;
    // wxmenu() also rebuilds a stale menu, so it has to run before menu_ is used below.
    if (!owner || !owner->GetSafeHwnd() || !wxmenu()) return false;
    wxWindow* w = owner->GetSafeHwnd();
    owner_ = owner;
    // x and y are screen coordinates, while PopupMenu takes them relative to the window.
    wxPoint client = w->ScreenToClient(wxPoint(x, y));
    return w->PopupMenu(menu_.get(), client);
}
