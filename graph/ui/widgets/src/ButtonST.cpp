// The owner-drawn icon button.
#include "widgets/ButtonST.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textwrapper.h>
#include <wx/tooltip.h>

#include "varnik/os/log.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"
#include "varnik/ui/gdi.h"
#include "varnik/ui/postoffice.h"

namespace {
// Bound for the stored link: SetURL keeps at most kMaxUrl - 1, so 259 UTF-16 units, and drops the
// rest without reporting it.
constexpr std::size_t kMaxUrl = 260;

wxColour wxc(COLORREF c) {
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Both copying functions skip pure black, which either formula would map to black anyway.
bool isBlack(const wxImage& img, int x, int y) {
    return img.GetRed(x, y) == 0 && img.GetGreen(x, y) == 0 && img.GetBlue(x, y) == 0;
}

// Opens the link in the user's handler for it, never through a shell.
void openLink(const std::u16string& url) {
    varnik::os::SpawnOptions options;
    options.searchPath = true;
    options.detached = true;
    std::error_code ec;
    // The link travels as one element of the argument vector, so spaces, quotes or & in it need no
    // escaping. A failed start is only logged; the click that led here carries on with its
    // notifications.
    varnik::os::Child child = varnik::os::spawn({"xdg-open", varnik::os::utf16ToUtf8(url)}, ec, options);
    if (ec) varnik::os::debugOut("CButtonST: xdg-open could not be started: " + ec.message());
    varnik::os::closeChild(child);
}
// A text with line breaks at word boundaries so that no line is wider than `width`.
wxString wrapped(wxWindow* window, const wxString& text, int width) {
    // wxTextWrapper reports each finished line and, separately, each break between two lines, so
    // `out` gets no newline after the last one. The width is measured with the font of `window`,
    // which must therefore be the font the text is drawn with.
    struct Lines : wxTextWrapper {
        wxString out;
        void OnOutputLine(const wxString& line) override { out += line; }
        void OnNewLine() override { out += wxS('\n'); }
    } lines;
    lines.Wrap(window, text, width);
    return lines.out;
}

// The command of the native item chosen from a menu: the native menu holds
// the menu's commands in their order, without its separators and submenus.
UINT commandOf(CMenu& menu, wxMenu& native, int chosen) {
    // Works by position, not by id: for commands 101, separator, 102 the list is {101, 102}, and
    // choosing the second non-separator native item gives k = 1 and so 102. An id of 0 marks a
    // separator and -1 a submenu; neither enters the list.
    std::vector<UINT> commands;
    for (int pos = 0; pos < menu.GetMenuItemCount(); ++pos)
        if (const UINT id = menu.GetMenuItemID(pos); id != 0 && id != static_cast<UINT>(-1))
            commands.push_back(id);
    std::size_t k = 0;
    for (const wxMenuItem* item : native.GetMenuItems()) {
        if (item->IsSeparator()) continue;
        if (item->GetId() == chosen) return k < commands.size() ? commands[k] : 0;
        ++k;
    }
    // Also the result when the menu was dismissed, as no item then has the chosen id. OnClicked
    // takes 0 as "send nothing".
    return 0;
}
} // namespace

namespace widgets {

wxImage greyCopy(const wxImage& icon) {
    // wxImage shares its pixels between plain copies, so a real Copy is needed to leave the
    // caller's icon unchanged. Alpha, if present, comes along and is not altered by SetRGB.
    wxImage out = icon.Copy();
    for (int y = 0; y < out.GetHeight(); ++y)
        for (int x = 0; x < out.GetWidth(); ++x) {
            if (isBlack(out, x, y)) continue;
            // Weighted brightness: (200, 100, 50) gives 59.8 + 58.7 + 5.7 = 124.2, stored as 124
            // in all three channels. The weights add up to 1, so the result fits a byte.
            const auto l = static_cast<unsigned char>(std::lround(
                0.299 * out.GetRed(x, y) + 0.587 * out.GetGreen(x, y) + 0.114 * out.GetBlue(x, y)));
            out.SetRGB(x, y, l, l, l);
        }
    return out;
}

wxImage darkerCopy(const wxImage& icon) {
    wxImage out = icon.Copy();
    for (int y = 0; y < out.GetHeight(); ++y)
        for (int x = 0; x < out.GetWidth(); ++x) {
            if (isBlack(out, x, y)) continue;
            auto scale = [](unsigned char c) {
                // Each channel keeps three quarters of its value, rounded: 200 becomes 150 and 255
                // becomes 191.
                return static_cast<unsigned char>(std::lround(c * (1 - 0.25)));
            };
            out.SetRGB(x, y, scale(out.GetRed(x, y)), scale(out.GetGreen(x, y)), scale(out.GetBlue(x, y)));
        }
    return out;
}

} // namespace widgets

CButtonST::CButtonST() {
    // No repaint here, because the window does not exist until Create has run.
    SetDefaultColors(false);
}

CButtonST::~CButtonST() = default;

bool CButtonST::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, UINT style, const ResourceTable* resources) {
    // Construction has two steps, and a failure here returns before any handler is bound.
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    SetLabel(caption);
    // The buffered paint DC in OnPaint requires this style. It also stops a separate background
    // erase, which would flicker before each painting.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Only the pointer is kept, and SetIcon by id reads through it later, so the table must still
    // exist whenever that overload is called.
    m_resources = resources;
    // The button's style type: check boxes become check boxes, the default
    // push button marks the default button; the button draws itself in any case.
    m_nTypeStyle = style & 0xF;
    // Only the low four bits name the type, so other style flags cannot disturb the comparison.
    // Types other than these two check box kinds behave as push buttons.
    m_bIsCheckBox = m_nTypeStyle == BS_CHECKBOX || m_nTypeStyle == BS_AUTOCHECKBOX;
    m_bIsDefault = m_nTypeStyle == BS_DEFPUSHBUTTON;
    Bind(wxEVT_PAINT, &CButtonST::OnPaint, this);
    Bind(wxEVT_MOTION, &CButtonST::OnMouseMove, this);
    Bind(wxEVT_LEFT_DOWN, &CButtonST::OnLeftDown, this);
    // The second press of two quick clicks arrives as a double-click event in place of a
    // button-down. Without this binding m_bMouseDown would stay false and OnLeftUp would drop the
    // second click.
    Bind(wxEVT_LEFT_DCLICK, &CButtonST::OnLeftDown, this); // a double-click is a press
    Bind(wxEVT_LEFT_UP, &CButtonST::OnLeftUp, this);
    Bind(wxEVT_LEAVE_WINDOW, &CButtonST::OnLeave, this);
    Bind(wxEVT_KILL_FOCUS, &CButtonST::OnKillFocus, this);
    // Focus changes the colours and the dotted rectangle, so the button has to be redrawn.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CButtonST::OnCaptureLost, this);
    Bind(wxEVT_KEY_UP, &CButtonST::OnKey, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
        OnSysColorChange();
        e.Skip();
    });
    if (wxWindow* top = wxGetTopLevelParent(this))
        top->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
            if (!e.GetActive()) CancelHover();
            e.Skip();
        });
    return true;
}

wxSize CButtonST::DoGetBestSize() const {
    wxClientDC dc(const_cast<CButtonST*>(this));
    dc.SetFont(GetFont());
    const wxSize text = dc.GetMultiLineTextExtent(GetLabel());
    const wxSize icon = m_csIcons[0].IsOk() ? m_csIcons[0].GetSize() : wxSize(0, 0);
    // Text and icon widths are added whatever the alignment, while the height takes the larger of
    // the two. With text 60 x 16, an icon of 32 x 32 and an image origin of (3, 3) the result is
    // 106 x 42.
    return wxSize(text.x + icon.x + 2 * m_ptImageOrg.x + 8,
                  std::max(text.y, icon.y) + 2 * m_ptImageOrg.y + 4);
}

// --- settings ------------------------------------------------------------------------

DWORD CButtonST::SetBtnCursor(int cursorId, bool repaint_) {
    // The id is not looked up: any non-zero value selects the hand cursor, and 0 returns to the
    // default one.
    m_hCursor = cursorId ? wxCursor(wxCURSOR_HAND) : wxCursor();
    SetCursor(m_hCursor.IsOk() ? m_hCursor : wxNullCursor);
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::SetColor(int index, COLORREF colour, bool repaint_) {
    if (index < 0 || index >= BTNST_MAX_COLORS) return BTNST_INVALIDINDEX;
    m_crColors[static_cast<std::size_t>(index)] = colour;
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::GetColor(int index, COLORREF* colour) const {
    // A null `colour` is reported with the same code as a bad index, and on failure nothing is
    // written.
    if (index < 0 || index >= BTNST_MAX_COLORS || !colour) return BTNST_INVALIDINDEX;
    *colour = m_crColors[static_cast<std::size_t>(index)];
    return BTNST_OK;
}

DWORD CButtonST::SetDefaultColors(bool repaint_) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    // Three pairs of background and text colour, one pair per state. stateColour finds a text
    // colour one place after its background, so this order must be kept. Colours set earlier
    // through SetColor are overwritten.
    m_crColors = {face, text, face, text, face, text};
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::SetIcon(int iconIn, int cxIn, int cyIn, int iconOut, int cxOut, int cyOut) {
    auto load = [this](int id, int cx, int cy) -> wxBitmap {
        // Without a resource table, or for an id it does not hold, the bitmap stays invalid and
        // the caller returns BTNST_INVALIDRESOURCE.
        const IconTemplate* t = m_resources ? m_resources->icon(id) : nullptr;
        if (!t) return wxBitmap();
        wxBitmap b = varnik::ui::makeIcon(*t);
        if (!b.IsOk()) return b;
        // A width or height of 0 or less means the icon's own size. Nearest-neighbour scaling
        // mixes no neighbouring pixels, so no new colours appear along the edges.
        if (cx > 0 && cy > 0 && (b.GetWidth() != cx || b.GetHeight() != cy))
            b = wxBitmap(b.ConvertToImage().Rescale(cx, cy, wxIMAGE_QUALITY_NEAREST));
        return b;
    };
    // Both images are loaded before any member changes, so a failure leaves the button with the
    // images it had.
    const wxBitmap in = load(iconIn, cxIn, cyIn);
    if (!in.IsOk()) return BTNST_INVALIDRESOURCE;
    wxBitmap out;
    if (iconOut > 0) {
        out = load(iconOut, cxOut, cyOut);
        if (!out.IsOk()) return BTNST_INVALIDRESOURCE;
    }
    // A positive iconOut has already been loaded into `out`, so its kind is passed as 0. A
    // negative one names a way of deriving the second image from the first, and 0 leaves the
    // button with one image.
    return SetIcon(in, iconOut < 0 ? iconOut : 0, out);
}

DWORD CButtonST::SetIcon(const wxBitmap& in, int secondKind, const wxBitmap& out) {
    if (!in.IsOk()) return BTNST_INVALIDRESOURCE;
    // Icons and bitmaps exclude each other: setting one kind clears the other, and drawImage looks
    // at the icons first.
    m_csBitmaps = {};
    m_csIcons[0] = in;
    if (secondKind == BTNST_AUTO_GRAY)
        m_csIcons[1] = wxBitmap(widgets::greyCopy(in.ConvertToImage()));
    else if (secondKind == BTNST_AUTO_DARKER)
        m_csIcons[1] = wxBitmap(widgets::darkerCopy(in.ConvertToImage()));
    else
        m_csIcons[1] = out;
    // The second image may be invalid at this point; drawImage then uses the first one in both
    // states.
    Refresh();
    return BTNST_OK;
}

DWORD CButtonST::SetBitmaps(const wxBitmap& in, const wxBitmap& out) {
    if (!in.IsOk()) return BTNST_INVALIDRESOURCE;
    // Needed because drawImage prefers a valid icon, which would otherwise hide the new bitmaps.
    m_csIcons = {};
    m_csBitmaps = {in, out};
    Refresh();
    return BTNST_OK;
}

DWORD CButtonST::SetPressedStyle(int style, bool repaint_) {
    static const CPoint kOffsets[] = {{1, 1}, {0, 2}};
    // Checked before the table is indexed. Style 0 moves a pressed image and text by one pixel
    // right and down, style 1 by two pixels down.
    if (style < 0 || style > 1) return BTNST_INVALIDPRESSEDSTYLE;
    m_ptPressedOffset = kOffsets[style];
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::SetFlat(bool flat, bool repaint_) {
    m_bIsFlat = flat;
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::DrawBorder(bool enable, bool repaint_) {
    m_bDrawBorder = enable;
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::DrawFlatFocus(bool enable, bool repaint_) {
    m_bDrawFlatFocus = enable;
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::DrawTransparent(bool repaint_) {
    m_bDrawTransparent = true;
    // Dropping the cached background makes the next painting build it again from the parent's
    // present colour.
    m_bmpBk = wxBitmap();
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::SetAlign(int align, bool repaint_) {
    // The range test relies on ST_ALIGN_HORIZ being the lowest alignment value and
    // ST_ALIGN_OVERLAP the highest.
    if (align < ST_ALIGN_HORIZ || align > ST_ALIGN_OVERLAP) return BTNST_INVALIDINDEX;
    m_byAlign = align;
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::SetBorderColor(COLORREF colour, bool repaint_) {
    m_crBorder = colour;
    // From here on drawBorder uses this one colour in every state, flat or not, in place of the
    // raised and sunken edges.
    m_bHasBorderColour = true;
    repaint(repaint_);
    return BTNST_OK;
}

void CButtonST::SetTooltipText(const wxString& text, bool activate) {
    if (text.empty()) {
        UnsetToolTip();
        return;
    }
    // With `activate` false the tip is removed and the text is not kept, so showing it later takes
    // another call with the text.
    if (activate)
        SetToolTip(text);
    else
        UnsetToolTip();
}

DWORD CButtonST::SetURL(const std::u16string& url) {
    // An empty link switches the feature off. OnClicked opens the link only when the button is
    // neither a check box nor has a menu to show.
    m_szURL = url.substr(0, std::min(url.size(), kMaxUrl - 1));
    return BTNST_OK;
}

DWORD CButtonST::SetMenu(const MenuTemplate* menu, wxWindow* receiver, bool repaint_) {
    // The old menu and receiver go first, so a template that fails to load leaves the button with
    // no menu rather than the previous one. A null template is the way to remove the menu.
    m_menu.reset();
    m_menuReceiver = nullptr;
    if (menu) {
        m_menu = std::make_unique<CMenu>();
        if (!m_menu->LoadMenu(*menu)) {
            m_menu.reset();
            return BTNST_INVALIDRESOURCE;
        }
        m_menuReceiver = receiver;
    }
    repaint(repaint_);
    return BTNST_OK;
}

DWORD CButtonST::SetMenuCallback(wxWindow* window, UINT message, LPARAM param) {
    // OnClicked sends `message` to this window just before the menu opens; a null window turns
    // that off.
    m_csCallbacks.window = window;
    m_csCallbacks.message = message;
    m_csCallbacks.param = param;
    return BTNST_OK;
}

void CButtonST::SetButtonStyle(UINT style, bool repaint_) {
    // Other styles leave the default mark as it is, and the check box property stays as Create set
    // it.
    if (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON) m_bIsDefault = style == BS_DEFPUSHBUTTON;
    repaint(repaint_);
}

void CButtonST::SetCheck(int check) {
    if (!m_bIsCheckBox) return;
    // Both 1 and 2 count as checked, since the button has just two states; any other number clears
    // it.
    m_bChecked = check == 1 || check == 2;
    Refresh();
}

UINT CButtonST::OnGetDlgCode() const {
    return DLGC_BUTTON | (m_bIsDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

void CButtonST::OnSysColorChange() {
    // The cached background was filled with the old colours. The next call also replaces colours
    // set through SetColor with the system ones.
    m_bmpBk = wxBitmap();
    SetDefaultColors(true);
}

// --- hover and clicks ------------------------------------------------------------------------

void CButtonST::postToParent(UINT message) {
    // The event is queued, so the parent reacts after the current mouse or focus handler has
    // returned. wParam carries the button's pointer, by which the parent can tell which button it
    // was.
    if (wxWindow* parent = GetParent())
        wxQueueEvent(parent, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message,
                                                                reinterpret_cast<WPARAM>(this), 0));
}

void CButtonST::OnMouseMove(wxMouseEvent& event) {
    event.Skip();
    if (!m_bIsFlat) return;
    // A drag that began elsewhere does not light the button. The same test applies when a press on
    // this button is dragged off and back: the hover returns only after the mouse button is
    // released.
    if (event.LeftIsDown() && !m_bMouseOnButton) return;
    const wxRect client(wxPoint(0, 0), GetClientSize());
    const bool over = client.Contains(event.GetPosition());
    // Unless m_bAlwaysTrack is set, hovering counts only while a window of this application is
    // active.
    if (over && (m_bAlwaysTrack || wxGetActiveWindow())) {
        // Motion events come in streams; this test sends a single hover-in for each entry.
        if (!m_bMouseOnButton) {
            m_bMouseOnButton = true;
            Refresh();
            postToParent(kMsgButtonHoverIn);
        }
    } else {
        CancelHover();
    }
}

void CButtonST::CancelHover() {
    // Callers need not know whether a hover is on: without one this does nothing, so each
    // hover-out follows a hover-in.
    if (m_bMouseOnButton && m_bIsFlat) {
        postToParent(kMsgButtonHoverOut);
        m_bMouseOnButton = false;
        Refresh();
    }
}

void CButtonST::OnLeave(wxMouseEvent& event) {
    event.Skip();
    // While the mouse is captured OnMouseMove still receives positions outside the button and ends
    // the hover itself.
    if (!HasCapture()) CancelHover();
}

void CButtonST::OnKillFocus(wxFocusEvent& event) {
    event.Skip();
    CancelHover();
    // CancelHover repaints only if a hover was on, but the focus marks must vanish in any case.
    Refresh();
}

void CButtonST::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone, so there is nothing to release. Clearing m_bMouseDown makes
    // OnLeftUp ignore a later release, and the interrupted press does not become a click.
    m_bMouseDown = false;
    m_bIsPressed = false;
    CancelHover();
}

void CButtonST::DoEnable(bool enable) {
    if (!enable) {
        // The focus moves on first: to the parent's next tab item, or the parent.
        if (HasFocus() && !Navigate())
            if (wxWindow* parent = GetParent()) parent->SetFocus();
        // Done before disabling, since a disabled window gets no mouse events that could end the
        // hover later.
        CancelHover();
    }
    wxControl::DoEnable(enable);
    Refresh();
}

void CButtonST::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    m_bMouseDown = true;
    m_bIsPressed = true;
    // Capture brings the release here even when it happens outside the button, where OnLeftUp
    // treats it as a cancelled press.
    if (!HasCapture()) CaptureMouse();
    Refresh();
    event.Skip(false);
}

void CButtonST::OnLeftUp(wxMouseEvent& event) {
    // A release whose press began elsewhere, or whose capture was lost, is not a click.
    if (!m_bMouseDown) return;
    m_bMouseDown = false;
    m_bIsPressed = false;
    // The pressed state and the capture are given up before OnClicked, which may run a popup menu
    // with its own event loop.
    if (HasCapture()) ReleaseMouse();
    Refresh();
    const wxRect client(wxPoint(0, 0), GetClientSize());
    if (client.Contains(event.GetPosition()))
        OnClicked();
    else
        CancelHover();
}

void CButtonST::OnKey(wxKeyEvent& event) {
    // Acting on key-up gives one click for each press of the space bar, however long it repeats.
    if (event.GetKeyCode() == WXK_SPACE)
        OnClicked();
    else
        event.Skip();
}

void CButtonST::OnClicked() {
    // With clicks disabled nothing below happens, the notifications at the end included.
    if (!m_bClicksEnabled) return;
    SetFocus();
    if (m_bIsCheckBox) {
        // Toggled before the notifications, so a click callback already sees the new state.
        m_bChecked = !m_bChecked;
        Refresh();
    } else if (m_menu && m_menu->GetSubMenu(0)) {
        // DrawInto counts this flag as pressed, so the button stays sunken while the popup runs.
        // It is cleared once the choice is known.
        m_bMenuDisplayed = true;
        Refresh();
        wxMenu* native = m_menu->GetSubMenu(0)->wxmenu();
        if (m_csCallbacks.window) {
            varnik::ui::WindowMessageEvent e(varnik::ui::EVT_WINDOW_MESSAGE, m_csCallbacks.message,
                                             reinterpret_cast<WPARAM>(native), m_csCallbacks.param);
            e.SetEventObject(m_csCallbacks.window);
            // Handled at once rather than queued, so the window can still change the native menu,
            // passed in wParam, before it is shown.
            m_csCallbacks.window->GetEventHandler()->ProcessEvent(e);
        }
        const wxPoint below(0, GetClientSize().y);
        int command = 0;
        if (native) {
            // A tracker, when set, stands in for the popup and returns the chosen native id.
            // `below` puts the menu's corner at the lower left of the button.
            const int chosen =
                m_MenuTracker ? m_MenuTracker(*native, below) : GetPopupMenuSelectionFromUser(*native, below);
            command = commandOf(*m_menu->GetSubMenu(0), *native, chosen);
        }
        m_bMenuDisplayed = false;
        Refresh();
        if (command && m_menuReceiver) {
            // Queued, so the receiver runs its command after this click is finished.
            auto* e = new wxCommandEvent(wxEVT_MENU, command);
            e->SetEventObject(m_menuReceiver);
            wxQueueEvent(m_menuReceiver, e);
        }
    } else if (!m_szURL.empty()) {
        openLink(m_szURL);
    }
    // Reached for each kind of button, after the toggle, the menu or the link. The callback comes
    // last, and nothing here uses the button after it.
    OnReflectedClick();
    if (m_ClickCallback) m_ClickCallback();
}

// --- drawing ------------------------------------------------------------------------------------

COLORREF CButtonST::stateColour(bool text, bool pressed, bool focused) const {
    // Pressed or hovered outranks focused, and focused outranks idle. The text colour is the entry
    // right after the background, hence the + 1.
    const int base = (pressed || m_bMouseOnButton) ? BTNST_COLOR_BK_IN
                     : focused                     ? BTNST_COLOR_BK_FOCUS
                                                   : BTNST_COLOR_BK_OUT;
    return m_crColors[static_cast<std::size_t>(base + (text ? 1 : 0))];
}

void CButtonST::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawInto(dc);
}

// What one painting of the button draws from.
struct CButtonST::DrawState {
    wxSize size;
    bool pressed, focused, disabled, shiftImage;
    COLORREF hi = 0, light = 0, shadow = 0, dark = 0;
};

void CButtonST::DrawInto(wxDC& dc) {
    DrawState st;
    st.size = GetClientSize();
    // drawBackground may shrink r, which moves the border inside the black frame. Image, text and
    // focus rectangle work from the full size instead.
    wxRect r(wxPoint(0, 0), st.size);
    // 1. The state.
    st.pressed = m_bIsPressed || (m_bIsCheckBox && m_bChecked) || m_bMenuDisplayed;
    st.focused = HasFocus();
    st.disabled = !IsEnabled();
    // A ticked check box looks pressed for as long as it is ticked, so its content is not shifted.
    st.shiftImage = st.pressed && !m_bIsCheckBox;
    dc.SetPen(*wxTRANSPARENT_PEN);

    drawBackground(dc, r, st);
    st.hi = GetSysColor(COLOR_BTNHIGHLIGHT);
    st.light = GetSysColor(COLOR_3DLIGHT);
    st.shadow = GetSysColor(COLOR_BTNSHADOW);
    st.dark = GetSysColor(COLOR_3DDKSHADOW);
    drawBorder(dc, r, st);
    // drawBorder may leave a coloured pen selected, which would outline later shapes.
    dc.SetPen(*wxTRANSPARENT_PEN);

    const wxString label = GetLabel();
    const wxRect textArea = drawImage(dc, label, st);
    if (!label.empty()) drawText(dc, label, textArea, st);
    drawFocus(dc, st);
}

// 2. The background; r loses the black frame of a focused or default button.
void CButtonST::drawBackground(wxDC& dc, wxRect& r, const DrawState& st) {
    if (m_bDrawTransparent) {
        // What lies under the button: the parent's background, taken once.
        if (!m_bmpBk.IsOk() || m_bmpBk.GetSize() != st.size) {
            // Kept until the size or the system colours change or DrawTransparent is called again.
            // It is filled with a plain colour, not with pixels read from the parent.
            m_bmpBk = wxBitmap(st.size.x, st.size.y, 24);
            wxMemoryDC mdc(m_bmpBk);
            mdc.SetBackground(
                wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
            mdc.Clear();
        }
        dc.DrawBitmap(m_bmpBk, 0, 0);
    } else {
        if (!m_bIsFlat && (st.focused || m_bIsDefault)) {
            dc.SetBrush(*wxBLACK_BRUSH);
            dc.DrawRectangle(r);
            // Keeps the fill and the border off the black frame: an 80 x 24 button leaves 78 x 22,
            // starting at (1, 1).
            r.Deflate(1);
        }
        dc.SetBrush(wxBrush(wxc(stateColour(false, st.pressed, st.focused))));
        dc.DrawRectangle(r);
    }
}

// 3. The border.
void CButtonST::drawBorder(wxDC& dc, const wxRect& r, const DrawState& st) {
    auto frame = [&](const wxRect& fr, COLORREF topLeft, COLORREF bottomRight) {
        dc.SetPen(wxPen(wxc(topLeft)));
        dc.DrawLine(fr.GetLeft(), fr.GetBottom(), fr.GetLeft(), fr.GetTop());
        dc.DrawLine(fr.GetLeft(), fr.GetTop(), fr.GetRight(), fr.GetTop());
        dc.SetPen(wxPen(wxc(bottomRight)));
        dc.DrawLine(fr.GetRight(), fr.GetTop(), fr.GetRight(), fr.GetBottom());
        // DrawLine leaves out its end point, so this line runs one pixel past the left edge to
        // cover the corner. Drawn last, the second colour owns the top right and bottom left
        // corners.
        dc.DrawLine(fr.GetRight(), fr.GetBottom(), fr.GetLeft() - 1, fr.GetBottom());
    };
    if (m_bHasBorderColour) {
        frame(r, m_crBorder, m_crBorder);
    } else if (st.pressed) {
        if (!m_bIsFlat)
            frame(r, st.shadow, st.shadow);
        else if (m_bDrawBorder)
            frame(r, st.shadow, st.hi);
    } else {
        // A resting button gets two nested edges to look raised. A flat one has an edge only with
        // m_bDrawBorder set and the pointer on it.
        if (!m_bIsFlat) {
            frame(r, st.hi, st.dark);
            wxRect inner = r;
            inner.Deflate(1);
            frame(inner, st.light, st.shadow);
        } else if (m_bDrawBorder && m_bMouseOnButton) {
            frame(r, st.hi, st.shadow);
        }
    }
}

// 4. The image; returns the area left to the text.
wxRect CButtonST::drawImage(wxDC& dc, const wxString& label, const DrawState& st) {
    const wxSize size = st.size;
    const bool outside = !(st.pressed || m_bMouseOnButton);
    const auto& images = m_csIcons[0].IsOk() ? m_csIcons : m_csBitmaps;
    // The second image is for the resting state; if there is none, the first serves for both.
    wxBitmap image = outside && images[1].IsOk() ? images[1] : images[0];
    wxRect textArea(wxPoint(0, 0), size);
    if (image.IsOk()) {
        if (st.disabled && m_bShowDisabledBitmap) image = image.ConvertToDisabled();
        const int w = image.GetWidth(), h = image.GetHeight();
        int x = (size.x - w) / 2, y = (size.y - h) / 2;
        // Alignment matters only beside a label; alone, the image stays centred.
        if (!label.empty()) {
            switch (m_byAlign) {
            case ST_ALIGN_HORIZ:
                x = m_ptImageOrg.x;
                textArea.SetLeft(x + w);
                break;
            case ST_ALIGN_VERT:
                y = m_ptImageOrg.y;
                textArea.SetTop(y + h);
                break;
            case ST_ALIGN_HORIZ_RIGHT:
                // With a width of 80, an image of 16 and an origin of 3, x is 61 and the text area
                // ends at 60.
                x = size.x - w - m_ptImageOrg.x;
                textArea.SetRight(x - 1);
                break;
            default:
                break;
            }
        }
        // Shifted only after the text area is set; drawText adds the same offset itself, so image
        // and label move together.
        if (st.shiftImage) {
            x += m_ptPressedOffset.x;
            y += m_ptPressedOffset.y;
        }
        dc.DrawBitmap(image, x, y, true);
    }
    return textArea;
}

// 5. The text, broken at words to fit its area.
void CButtonST::drawText(wxDC& dc, const wxString& label, wxRect textArea, const DrawState& st) {
    // An image can take up the whole width, so at least one pixel is passed on.
    const wxString text = wrapped(this, label, std::max(1, textArea.width));
    if (st.shiftImage) textArea.Offset(m_ptPressedOffset.x, m_ptPressedOffset.y);
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    if (st.disabled) {
        // A disabled label looks engraved: a light copy one pixel right and down, then the
        // shadow-coloured text over it at the true place. The second Offset undoes the first.
        textArea.Offset(1, 1);
        dc.SetTextForeground(wxc(st.hi));
        dc.DrawLabel(text, textArea, wxALIGN_CENTER);
        textArea.Offset(-1, -1);
        dc.SetTextForeground(wxc(st.shadow));
    } else {
        dc.SetTextForeground(wxc(stateColour(true, st.pressed, st.focused)));
    }
    dc.DrawLabel(text, textArea, wxALIGN_CENTER);
}

// 6. The focus rectangle.
void CButtonST::drawFocus(wxDC& dc, const DrawState& st) {
    if (st.focused && (!m_bIsFlat || m_bDrawFlatFocus)) {
        wxRect fr(wxPoint(0, 0), st.size);
        fr.Deflate(3);
        // Without a transparent brush the rectangle would be filled and cover the image and text.
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(fr);
    }
}

void CMyButtonST::OnReflectedClick() {
    // Called from OnClicked. The message goes to the parent's parent with m_value in wParam; if
    // there is no such window, nothing is sent.
    if (wxWindow* parent = GetParent(); parent && parent->GetParent())
        wxQueueEvent(parent->GetParent(), new varnik::ui::WindowMessageEvent(
                                              varnik::ui::EVT_WINDOW_MESSAGE, kMsgCellIconButtonClicked,
                                              static_cast<WPARAM>(m_value), 0));
}
