// The list, entry and navigation controls the viewer's pages and dialogs
// use, each on its wx widget with the Windows members they call: the tab
// strip, scroll bars, single-line and rich edit fields, combo boxes, date
// and time pickers, the up-down control and tooltips. A control is made
// with Create at a rectangle of its parent, or takes over a widget a dialog
// built (Attach); notifications reach a handler set with OnNotify, as the
// parent's message map would see them (the notification code, and for a
// scroll bar the position).
#pragma once

#include "varnik/ui/afx.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxBookCtrlBase;
class wxComboBox;
class wxChoice;
class wxDatePickerCtrl;
class wxNotebook;
class wxScrollBar;
class wxSpinButton;
class wxTextCtrl;
class wxTimePickerCtrl;
class wxWindow;

// Notification codes.
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT DTN_DATETIMECHANGE = static_cast<UINT>(-759);
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// Scroll codes (the low word of a scroll message's wParam).
inline constexpr UINT SB_LINEUP = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
inline constexpr UINT SB_THUMBPOSITION = 4;
inline constexpr UINT SB_THUMBTRACK = 5;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_BOTTOM = 7;
inline constexpr UINT SB_ENDSCROLL = 8;
inline constexpr DWORD SBS_HORZ = 0;
inline constexpr DWORD SBS_VERT = 1;
inline constexpr int CB_ERR = -1;
inline constexpr DWORD CBS_DROPDOWN = 0x2;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;
inline constexpr DWORD CBS_SORT = 0x100;
inline constexpr DWORD DTS_TIMEFORMAT = 0x9;
inline constexpr DWORD ES_MULTILINE = 0x4;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD GDT_VALID = 0;
inline constexpr DWORD GDT_NONE = 1;

namespace varnik::ui {
using NotifyHandler = std::function<void(UINT code, int value)>;
}

// The tab strip: items with texts and a value each; the pages are the
// caller's windows, shown and hidden on selection change.
class CTabCtrl {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id);
    int InsertItem(int index, std::u16string_view text, LPARAM data = 0);
    bool DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return cur_; }
    int SetCurSel(int index); // the previous selection, -1 when the index is out of range
    LPARAM GetItemData(int index) const;
    bool SetItemData(int index, LPARAM data);
    std::u16string GetItemText(int index) const;
    // The client area a page gets inside the strip's rectangle.
    void AdjustRect(bool larger, CRect* r) const;
    void OnNotify(varnik::ui::NotifyHandler h) { notify_ = std::move(h); }
    // A click on a tab, as the user makes it: selects and notifies.
    void ClickTab(int index);
    wxWindow* wxwindow() const;

private:
    struct Item {
        std::u16string text;
        LPARAM data;
    };
    wxNotebook* book_ = nullptr;
    std::vector<Item> items_;
    int cur_ = -1;
    varnik::ui::NotifyHandler notify_;
};

// A scroll bar with a range, a page and a position; the position stays
// within min .. max - page + 1 (the scroll limit), as Windows keeps it.
class CScrollBar {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = SBS_HORZ);
    void SetScrollRange(int min, int max, bool redraw = true);
    void GetScrollRange(int* min, int* max) const;
    void SetPage(int page);
    int GetPage() const { return page_; }
    int SetScrollPos(int pos, bool redraw = true); // the previous position
    int GetScrollPos() const { return pos_; }
    int GetScrollLimit() const;
    // The user's scroll action: the position it leads to (not yet set; the
    // handler decides), sent to the notify handler with the code.
    void Scroll(UINT code, int thumb = 0);
    void OnNotify(varnik::ui::NotifyHandler h) { notify_ = std::move(h); }
    wxScrollBar* wxbar() const { return bar_; }

private:
    void show();
    wxScrollBar* bar_ = nullptr;
    int min_ = 0, max_ = 100, page_ = 0, pos_ = 0;
    varnik::ui::NotifyHandler notify_;
};

// A single-line (or multi-line) edit field; CRichEditCtrl adds lines.
class CEdit {
public:
    virtual ~CEdit() = default;
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = 0);
    void Attach(wxTextCtrl* text);
    std::u16string GetWindowText() const;
    void SetWindowText(std::u16string_view text);
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(std::u16string_view text);
    void LimitText(int count) { limit_ = count; }
    int GetLimitText() const { return limit_; }
    void SetReadOnly(bool on);
    void OnNotify(varnik::ui::NotifyHandler h) { notify_ = std::move(h); }
    wxTextCtrl* wxtext() const { return text_; }

protected:
    wxTextCtrl* text_ = nullptr;
    int limit_ = 0; // 0: no limit
    varnik::ui::NotifyHandler notify_;
};

class CRichEditCtrl : public CEdit {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = ES_MULTILINE);
    int GetLineCount() const;
    // Line `index` into at most `max` characters; the number copied.
    int GetLine(int index, std::u16string& out, int max) const;
};

// A combo box: editable (CBS_DROPDOWN) or a drop-down list, sorted or not,
// with a value per item.
class CComboBox {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = CBS_DROPDOWNLIST);
    int AddString(std::u16string_view text); // its position (sorted boxes place it)
    int InsertString(int index, std::u16string_view text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return cur_; }
    int SetCurSel(int index); // CB_ERR for an index out of range (the selection is then cleared)
    std::u16string GetLBText(int index) const;
    int FindStringExact(int after, std::u16string_view text) const; // without case, as Windows
    bool SetItemData(int index, intptr_t data);
    intptr_t GetItemData(int index) const;
    std::u16string GetWindowText() const;
    void SetWindowText(std::u16string_view text);
    void OnNotify(varnik::ui::NotifyHandler h) { notify_ = std::move(h); }
    // The user's choice of an item.
    void Choose(int index);
    wxWindow* wxwindow() const;

private:
    void rebuild();
    struct Item {
        std::u16string text;
        intptr_t data;
    };
    wxComboBox* combo_ = nullptr;
    wxChoice* choice_ = nullptr;
    DWORD style_ = 0;
    std::vector<Item> items_;
    int cur_ = -1;
    std::u16string text_;
    bool updating_ = false; // the native box is being refilled
    varnik::ui::NotifyHandler notify_;
};

// A date or time picker holding an OLE date (days since 1899-12-30, the day
// fraction the time) with a valid/none status. A date picker keeps the day
// of its value, a time picker (DTS_TIMEFORMAT) the time of day.
class CDateTimeCtrl {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id, DWORD style = 0);
    bool SetTime(double oleDate);
    void SetNone();
    DWORD GetTime(double& oleDate) const; // GDT_VALID or GDT_NONE
    bool IsTimePicker() const { return (style_ & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }
    void OnNotify(varnik::ui::NotifyHandler h) { notify_ = std::move(h); }
    wxWindow* wxwindow() const;

private:
    void show();
    wxDatePickerCtrl* date_ = nullptr;
    wxTimePickerCtrl* time_ = nullptr;
    DWORD style_ = 0;
    double value_ = 0;
    bool valid_ = true;
    varnik::ui::NotifyHandler notify_;
};

// The up-down control: a range (which may run downwards, as Windows allows),
// a position, and the edit field it steps.
class CSpinButtonCtrl {
public:
    bool Create(wxWindow* parent, const CRect& r, UINT id);
    void SetRange32(int low, int high);
    void GetRange32(int& low, int& high) const;
    int SetPos32(int pos); // the previous position
    int GetPos32() const { return pos_; }
    void SetBuddy(CEdit* buddy) { buddy_ = buddy; }
    // The user's arrow: the delta goes to the handler (UDN_DELTAPOS), then the
    // position moves within the range and the buddy shows it.
    void Step(int delta);
    void OnNotify(varnik::ui::NotifyHandler h) { notify_ = std::move(h); }
    wxSpinButton* wxspin() const { return spin_; }

private:
    wxSpinButton* spin_ = nullptr;
    int low_ = 0, high_ = 100, pos_ = 0;
    CEdit* buddy_ = nullptr;
    varnik::ui::NotifyHandler notify_;
};

// Tooltips of a dialog's windows: each tool a window and its text, shown
// while the control is active.
class CToolTipCtrl {
public:
    bool Create(wxWindow* owner);
    bool AddTool(wxWindow* window, std::u16string_view text);
    void Activate(bool on);
    bool IsActive() const { return active_; }
    std::u16string GetText(wxWindow* window) const;
    int GetToolCount() const { return static_cast<int>(tools_.size()); }

private:
    void apply();
    struct Tool {
        wxWindow* window;
        std::u16string text;
    };
    wxWindow* owner_ = nullptr;
    std::vector<Tool> tools_;
    bool active_ = false;
};
