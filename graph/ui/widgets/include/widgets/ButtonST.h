// An owner-drawn push button with icons, six colours by state, hover
// tracking, a tooltip, an optional menu, a link it opens, or check-box
// behaviour. While the pointer is on a flat button it is drawn "inside" and
// the parent is posted 4025 (wParam: the button's window); when the pointer
// leaves, or the hover ends another way (focus lost, capture cancelled,
// window deactivated or disabled), 4026. A click takes the focus, then
// toggles the check (check-box mode), or shows the first submenu of the menu
// below the button and posts the chosen command to the menu's receiver, or
// opens the link with xdg-open started from an argument vector; then the
// click callback runs.
//
// CMyButtonST is the button of a column-tree cell: it keeps its cell's row
// value and posts it with 1128 to its parent's parent on every click.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/image.h>

#include "varnik/ui/afx.h"
#include "varnik/ui/resource.h"
#include "varnik/ui/wnd.h"

// Answers of the button's operations.
inline constexpr DWORD BTNST_OK = 0;
inline constexpr DWORD BTNST_INVALIDRESOURCE = 1;
inline constexpr DWORD BTNST_INVALIDINDEX = 3;
inline constexpr DWORD BTNST_INVALIDPRESSEDSTYLE = 6;

// Second icon of SetIcon.
inline constexpr int BTNST_AUTO_GRAY = -2;
inline constexpr int BTNST_AUTO_DARKER = -3;

// Button styles and dialog codes.
inline constexpr UINT BS_PUSHBUTTON = 0;
inline constexpr UINT BS_DEFPUSHBUTTON = 1;
inline constexpr UINT BS_CHECKBOX = 2;
inline constexpr UINT BS_AUTOCHECKBOX = 3;
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x10;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x20;
inline constexpr UINT DLGC_BUTTON = 0x2000;

inline constexpr UINT kMsgButtonHoverIn = 4025;
inline constexpr UINT kMsgButtonHoverOut = 4026;
inline constexpr UINT kMsgCellIconButtonClicked = 1128;

namespace widgets {
// The grey copy: every non-black pixel becomes its luminance 0.299 R +
// 0.587 G + 0.114 B in all three channels; the darker copy scales each
// channel of every non-black pixel by 0.75. Both keep the mask and the size.
wxImage greyCopy(const wxImage& icon);
wxImage darkerCopy(const wxImage& icon);
} // namespace widgets

class CButtonST : public wxControl {
public:
    enum Colour {
        BTNST_COLOR_BK_IN = 0,
        BTNST_COLOR_FG_IN = 1,
        BTNST_COLOR_BK_OUT = 2,
        BTNST_COLOR_FG_OUT = 3,
        BTNST_COLOR_BK_FOCUS = 4,
        BTNST_COLOR_FG_FOCUS = 5,
        BTNST_MAX_COLORS = 6,
    };
    enum Align { ST_ALIGN_HORIZ = 0, ST_ALIGN_VERT = 1, ST_ALIGN_HORIZ_RIGHT = 2, ST_ALIGN_OVERLAP = 3 };

    CButtonST();
    ~CButtonST() override;
    // `style` is the button style it is subclassed with (BS_ values).
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, UINT style = BS_PUSHBUTTON, const ResourceTable* resources = nullptr);

    DWORD SetBtnCursor(int cursorId, bool repaint = true);
    DWORD SetColor(int index, COLORREF colour, bool repaint = true);
    DWORD GetColor(int index, COLORREF* colour) const;
    DWORD SetDefaultColors(bool repaint = true);
    // Icons from the resources: the second is 0 (none), BTNST_AUTO_DARKER,
    // BTNST_AUTO_GRAY or another icon resource.
    DWORD SetIcon(int iconIn, int cxIn, int cyIn, int iconOut = 0, int cxOut = 0, int cyOut = 0);
    DWORD SetIcon(const wxBitmap& in, int secondKind = 0, const wxBitmap& out = wxBitmap());
    DWORD SetBitmaps(const wxBitmap& in, const wxBitmap& out = wxBitmap());
    DWORD SetPressedStyle(int style, bool repaint = true);
    CPoint PressedOffset() const { return m_ptPressedOffset; }
    DWORD SetFlat(bool flat, bool repaint = true);
    DWORD DrawBorder(bool enable, bool repaint = true);
    DWORD DrawFlatFocus(bool enable, bool repaint = true);
    DWORD DrawTransparent(bool repaint = true);
    DWORD SetAlign(int align, bool repaint = true);
    DWORD SetBorderColor(COLORREF colour, bool repaint = true);
    void EnableClicks(bool enable) { m_bClicksEnabled = enable; }
    void SetAlwaysTrack(bool always) { m_bAlwaysTrack = always; }
    void SetShowDisabledBitmap(bool grey) { m_bShowDisabledBitmap = grey; }
    void SetTooltipText(const wxString& text, bool activate = true);
    // The link, at most 260 characters; empty for none.
    DWORD SetURL(const std::u16string& url);
    // The menu's first submenu is shown on a click; its commands go to `receiver`.
    DWORD SetMenu(const MenuTemplate* menu, wxWindow* receiver, bool repaint = true);
    // Sent to `window` before the menu shows: wParam the native menu, lParam `param`.
    DWORD SetMenuCallback(wxWindow* window, UINT message, LPARAM param = 0);
    void SetClickCallback(std::function<void()> callback) { m_ClickCallback = std::move(callback); }
    // How the menu is shown: answers the native id of the chosen item, or
    // wxID_NONE (tests replace it).
    void SetMenuTracker(std::function<int(wxMenu&, const wxPoint&)> tracker) {
        m_MenuTracker = std::move(tracker);
    }

    // BM_SETSTYLE, BM_SETCHECK, BM_GETCHECK, WM_GETDLGCODE.
    void SetButtonStyle(UINT style, bool repaint = true);
    void SetCheck(int check);
    int GetCheck() const { return m_bChecked ? 1 : 0; }
    UINT OnGetDlgCode() const;
    bool IsDefault() const { return m_bIsDefault; }
    bool IsCheckBox() const { return m_bIsCheckBox; }
    bool IsFlat() const { return m_bIsFlat; }
    bool IsPointerOn() const { return m_bMouseOnButton; }
    bool IsMenuShown() const { return m_bMenuDisplayed; }
    const wxCursor& BtnCursor() const { return m_hCursor; }
    const std::u16string& URL() const { return m_szURL; }
    const wxBitmap& IconIn() const { return m_csIcons[0]; }
    const wxBitmap& IconOut() const { return m_csIcons[1]; }

    // Draws the button into a device context as it paints itself.
    void DrawInto(wxDC& dc);
    // WM_SYSCOLORCHANGE: the captured background goes and the colours come back.
    void OnSysColorChange();
    // The end of a hover: leave, focus lost, capture cancelled, deactivation, disabling.
    void CancelHover();
    // A click as BN_CLICKED reports it.
    void OnClicked();

protected:
    // Runs on every click before the click callback.
    virtual void OnReflectedClick() {}
    bool AcceptsFocus() const override { return true; }
    wxSize DoGetBestSize() const override;
    void DoEnable(bool enable) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKey(wxKeyEvent& event);
    void postToParent(UINT message);
    void repaint(bool yes) {
        if (yes) Refresh();
    }
    COLORREF stateColour(bool text, bool pressed, bool focused) const;
    // The steps of DrawInto, in their order.
    struct DrawState;
    void drawBackground(wxDC& dc, wxRect& r, const DrawState& st);
    void drawBorder(wxDC& dc, const wxRect& r, const DrawState& st);
    wxRect drawImage(wxDC& dc, const wxString& label, const DrawState& st);
    void drawText(wxDC& dc, const wxString& label, wxRect textArea, const DrawState& st);
    void drawFocus(wxDC& dc, const DrawState& st);

    std::function<void()> m_ClickCallback;
    std::function<int(wxMenu&, const wxPoint&)> m_MenuTracker;
    std::array<COLORREF, BTNST_MAX_COLORS> m_crColors{};
    std::array<wxBitmap, 2> m_csIcons;
    std::array<wxBitmap, 2> m_csBitmaps;
    wxBitmap m_bmpBk; // the background under a transparent button
    wxCursor m_hCursor;
    std::unique_ptr<CMenu> m_menu;
    wxWindow* m_menuReceiver = nullptr;
    struct {
        wxWindow* window = nullptr;
        UINT message = 0;
        LPARAM param = 0;
    } m_csCallbacks;
    std::u16string m_szURL;
    const ResourceTable* m_resources = nullptr;
    COLORREF m_crBorder = 0;
    bool m_bHasBorderColour = false;
    bool m_bIsFlat = true, m_bDrawBorder = true, m_bDrawFlatFocus = false, m_bDrawTransparent = false;
    bool m_bIsCheckBox = false, m_bChecked = false, m_bIsDefault = false;
    bool m_bIsPressed = false, m_bMouseDown = false, m_bMouseOnButton = false;
    bool m_bClicksEnabled = true, m_bShowDisabledBitmap = true, m_bAlwaysTrack = true;
    bool m_bMenuDisplayed = false;
    int m_byAlign = ST_ALIGN_HORIZ;
    CPoint m_ptImageOrg{3, 3};
    CPoint m_ptPressedOffset{1, 1};
    UINT m_nTypeStyle = BS_PUSHBUTTON;
};

class CMyButtonST : public CButtonST {
public:
    explicit CMyButtonST(int32_t value = 0) : m_value(value) {}
    void SetValue(int32_t value) { m_value = value; }
    int32_t GetValue() const { return m_value; }

protected:
    void OnReflectedClick() override;

private:
    int32_t m_value;
};
