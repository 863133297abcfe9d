/*
 * Gives wx widgets the interface and notifications of the Windows common controls. Most classes
 * keep their own state, such as items, selection, position or value, and push it to the widget;
 * the edit field instead leaves its text in the widget. User actions travel the other way: a bound
 * handler updates or computes the state, then calls notify_ with the Windows code. Create builds
 * the widget once and refuses a null parent; the wx parent then owns the widget. The handlers
 * capture this, so an object has to stay in place while its widget can still send events.
 */
#include "varnik/ui/commctrl.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "varnik/os/text.h"

namespace {
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
std::u16string u16(const wxString& s) {
    return varnik::os::utf8ToUtf16(s.utf8_string());
}
// Ids outside 1 to 0x7ffe are replaced by wxID_ANY, so wx picks one and the widget cannot be found
// by the requested id.
int wxId(UINT id) {
    return id > 0 && id < 0x7fff ? static_cast<int>(id) : wxID_ANY;
}
// Folds ASCII and Russian letters only; other characters compare exactly. Both alphabets keep
// lower case 32 above upper case, but Ё stands outside the А to Я block and needs its own line.
char16_t lower(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= u'А' && c <= u'Я') return static_cast<char16_t>(c + 32);
    if (c == u'Ё') return u'ё';
    return c;
}
bool sameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
// Orders by folded code unit, with a prefix before the longer string. As ё has a higher code than
// я, it sorts after it.
bool lessNoCase(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return lower(x) < lower(y); });
}
constexpr double kUnixEpochOle = 25569.0; // 1970-01-01 as an OLE date
} // namespace

// ---- tab strip

bool CTabCtrl::Create(wxWindow* parent, const CRect& r, UINT id) {
    if (!parent || book_) return false;
    book_ = new wxNotebook(parent, wxId(id), wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()));
    book_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        // Page events travel up through parent windows, so a notebook nested in a page would
        // arrive here too. The empty test covers DeleteAllItems, which clears the items before it
        // removes the pages.
        if (e.GetEventObject() != book_ || items_.empty()) return;
        const int sel = e.GetSelection();
        // cur_ already holds the index when the program made the change, so such an event sends no
        // notification.
        if (sel == cur_ || sel < 0) return;
        cur_ = sel;
        if (notify_) notify_(TCN_SELCHANGE, sel);
    });
    return true;
}

// The index is clamped to the list, so a large one appends and a negative one inserts at the
// front. The position actually used is returned.
int CTabCtrl::InsertItem(int index, std::u16string_view text, LPARAM data) {
    index = std::clamp(index, 0, GetItemCount());
    items_.insert(items_.begin() + index, Item{std::u16string(text), data});
    if (book_) {
        // A tab is a label only: the pages are the caller's windows.
        book_->InsertPage(static_cast<size_t>(index), new wxPanel(book_), wxs(text), false);
    }
    // The first tab becomes current. A tab inserted at or before the current one shifts it: with
    // cur_ 2, inserting at 1 makes it 3. The count test keeps a lone tab at 0 even if the page
    // handler already set cur_ during InsertPage.
    if (cur_ < 0)
        cur_ = 0;
    else if (index <= cur_ && GetItemCount() > 1)
        ++cur_;
    return index;
}

// The items go first, so that page events raised while the pages are deleted find an empty list
// and are ignored.
bool CTabCtrl::DeleteAllItems() {
    items_.clear();
    if (book_) book_->DeleteAllPages();
    cur_ = -1;
    return true;
}

// Returns the previous selection, or -1 with nothing changed when the index is out of range.
int CTabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) return -1;
    const int old = cur_;
    cur_ = index;
    // A program's own change sends no notification, as on Windows.
    if (book_) book_->ChangeSelection(static_cast<size_t>(index));
    return old;
}

LPARAM CTabCtrl::GetItemData(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<std::size_t>(index)].data : 0;
}

bool CTabCtrl::SetItemData(int index, LPARAM data) {
    if (index < 0 || index >= GetItemCount()) return false;
    items_[static_cast<std::size_t>(index)].data = data;
    return true;
}

std::u16string CTabCtrl::GetItemText(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<std::size_t>(index)].text
                                                : std::u16string();
}

// Moves only the top edge: up to get the window rectangle from a display area, down for the
// reverse. The strip is the notebook's height less the first page's, so 300 and 270 give 30;
// without a usable page it stays at 24.
void CTabCtrl::AdjustRect(bool larger, CRect* r) const {
    if (!r) return;
    int strip = 24;
    if (book_ && book_->GetPageCount() > 0) {
        const wxSize whole = book_->GetSize(), page = book_->GetPage(0)->GetSize();
        if (whole.y > page.y) strip = whole.y - page.y;
    }
    if (larger)
        r->top -= strip;
    else
        r->top += strip;
}

// Acts like a user's click. ChangeSelection raises no page event, so the notification is sent
// here; the current tab is ignored.
void CTabCtrl::ClickTab(int index) {
    if (index < 0 || index >= GetItemCount() || index == cur_) return;
    cur_ = index;
    if (book_) book_->ChangeSelection(static_cast<size_t>(index));
    if (notify_) notify_(TCN_SELCHANGE, index);
}

wxWindow* CTabCtrl::wxwindow() const {
    return book_;
}

// ---- scroll bar

bool CScrollBar::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    if (!parent || bar_) return false;
    bar_ = new wxScrollBar(parent, wxId(id), wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()),
                           (style & SBS_VERT) ? wxSB_VERTICAL : wxSB_HORIZONTAL);
    auto on = [this](UINT code) {
        // The native bar counts from 0, so min_ is added to turn its position into one in the
        // caller's range.
        return [this, code](wxScrollEvent& e) { Scroll(code, e.GetPosition() + min_); };
    };
    bar_->Bind(wxEVT_SCROLL_LINEUP, on(SB_LINEUP));
    bar_->Bind(wxEVT_SCROLL_LINEDOWN, on(SB_LINEDOWN));
    bar_->Bind(wxEVT_SCROLL_PAGEUP, on(SB_PAGEUP));
    bar_->Bind(wxEVT_SCROLL_PAGEDOWN, on(SB_PAGEDOWN));
    bar_->Bind(wxEVT_SCROLL_THUMBTRACK, on(SB_THUMBTRACK));
    bar_->Bind(wxEVT_SCROLL_THUMBRELEASE, on(SB_THUMBPOSITION));
    bar_->Bind(wxEVT_SCROLL_TOP, on(SB_TOP));
    bar_->Bind(wxEVT_SCROLL_BOTTOM, on(SB_BOTTOM));
    // Pushes a range, page or position that was set before the widget existed.
    show();
    return true;
}

// The highest position at which the page still ends within the range: for 0 to 99 with a page of
// 10 it is 90. It never falls below min_, even for a page larger than the range, which keeps the
// clamps on it valid.
int CScrollBar::GetScrollLimit() const {
    return std::max(min_, max_ - std::max(page_ - 1, 0));
}

// A maximum below the minimum collapses the range to min. The position is clamped again because
// the limit may have moved.
void CScrollBar::SetScrollRange(int min, int max, bool redraw) {
    min_ = min;
    max_ = std::max(min, max);
    pos_ = std::clamp(pos_, min_, GetScrollLimit());
    if (redraw) show();
}

void CScrollBar::GetScrollRange(int* min, int* max) const {
    if (min) *min = min_;
    if (max) *max = max_;
}

void CScrollBar::SetPage(int page) {
    page_ = std::max(page, 0);
    pos_ = std::clamp(pos_, min_, GetScrollLimit());
    show();
}

int CScrollBar::SetScrollPos(int pos, bool redraw) {
    const int old = pos_;
    pos_ = std::clamp(pos, min_, GetScrollLimit());
    if (redraw) show();
    return old;
}

// Works out the target and reports it without changing pos_; the owner moves the bar by calling
// SetScrollPos. Line and page steps start from pos_, and only the thumb codes use the position
// passed in. With pos_ 85, a page of 10 and a limit of 90, a page down reports 90.
void CScrollBar::Scroll(UINT code, int thumb) {
    const int step = std::max(page_, 1);
    int to = pos_;
    switch (code) {
    case SB_LINEUP:
        to = pos_ - 1;
        break;
    case SB_LINEDOWN:
        to = pos_ + 1;
        break;
    case SB_PAGEUP:
        to = pos_ - step;
        break;
    case SB_PAGEDOWN:
        to = pos_ + step;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        to = thumb;
        break;
    case SB_TOP:
        to = min_;
        break;
    case SB_BOTTOM:
        to = GetScrollLimit();
        break;
    default:
        break;
    }
    to = std::clamp(to, min_, GetScrollLimit());
    if (notify_) notify_(code, to);
}

void CScrollBar::show() {
    if (!bar_) return;
    const int page = std::max(page_, 1);
    // Shifted to start at 0, with the size counting both ends: 5 to 14 becomes 10 units. The thumb
    // is one page long, so the widget's last position matches GetScrollLimit.
    bar_->SetScrollbar(pos_ - min_, page, max_ - min_ + 1, page, true);
}

// ---- edit fields

bool CEdit::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    if (!parent || text_) return false;
    long s = 0;
    if (style & ES_MULTILINE) s |= wxTE_MULTILINE;
    if (style & ES_READONLY) s |= wxTE_READONLY;
    Attach(new wxTextCtrl(parent, wxId(id), wxString(), wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()),
                          s));
    return true;
}

// Takes over an existing text control as well as the one made by Create. Null simply leaves the
// object without a control.
void CEdit::Attach(wxTextCtrl* text) {
    text_ = text;
    if (!text_) return;
    text_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        // The limit counts UTF-16 units, so the text is converted before it is measured; a
        // character outside the basic plane counts as two. The excess is cut from the end of the
        // text, wherever the typing took place.
        if (limit_ > 0 && static_cast<int>(u16(text_->GetValue()).size()) > limit_) {
            // ChangeValue raises no text event, so trimming does not enter this handler again. The
            // owner is notified afterwards and reads the shortened text.
            text_->ChangeValue(wxs(u16(text_->GetValue()).substr(0, static_cast<std::size_t>(limit_))));
            text_->SetInsertionPointEnd();
        }
        if (notify_) notify_(EN_CHANGE, 0);
        e.Skip();
    });
    text_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        if (notify_) notify_(EN_SETFOCUS, 0);
        e.Skip();
    });
    text_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        if (notify_) notify_(EN_KILLFOCUS, 0);
        e.Skip();
    });
}

std::u16string CEdit::GetWindowText() const {
    return text_ ? u16(text_->GetValue()) : std::u16string();
}

// Applies the same limit as typing, but sends no EN_CHANGE, because ChangeValue is silent.
void CEdit::SetWindowText(std::u16string_view text) {
    if (!text_) return;
    std::u16string t(text);
    if (limit_ > 0 && static_cast<int>(t.size()) > limit_) t.resize(static_cast<std::size_t>(limit_));
    text_->ChangeValue(wxs(t));
}

// Follows the Windows meanings: 0 and -1 select everything, a negative start clears the selection,
// and any other negative end means the end of the text.
void CEdit::SetSel(int start, int end) {
    if (!text_) return;
    if (start == 0 && end == -1) {
        text_->SelectAll();
        return;
    }
    if (start < 0) {
        text_->SelectNone();
        return;
    }
    text_->SetSelection(start, end < 0 ? text_->GetLastPosition() : end);
}

// Without a control both ends are 0.
void CEdit::GetSel(int& start, int& end) const {
    long s = 0, e = 0;
    if (text_) text_->GetSelection(&s, &e);
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CEdit::ReplaceSel(std::u16string_view text) {
    if (text_) text_->WriteText(wxs(text));
}

void CEdit::SetReadOnly(bool on) {
    if (text_) text_->SetEditable(!on);
}

bool CRichEditCtrl::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    return CEdit::Create(parent, r, id, style | ES_MULTILINE);
}

int CRichEditCtrl::GetLineCount() const {
    return text_ ? text_->GetNumberOfLines() : 0;
}

// Copies at most max UTF-16 units and returns the count. An empty line gives 0, as does a bad
// index, so the result alone does not tell them apart.
int CRichEditCtrl::GetLine(int index, std::u16string& out, int max) const {
    out.clear();
    if (!text_ || index < 0 || index >= text_->GetNumberOfLines() || max <= 0) return 0;
    out = u16(text_->GetLineText(index));
    if (static_cast<int>(out.size()) > max) out.resize(static_cast<std::size_t>(max));
    return static_cast<int>(out.size());
}

// ---- combo box

bool CComboBox::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    if (!parent || combo_ || choice_) return false;
    style_ = style;
    const wxPoint at(r.left, r.top);
    // The height of a Windows combo includes its open list: the field keeps its own.
    const wxSize size(r.Width(), -1);
    // The low two bits hold the kind of combo. A pure list becomes a wxChoice; the other kinds get
    // an editable wxComboBox.
    if ((style & 0x3) == CBS_DROPDOWNLIST) {
        choice_ = new wxChoice(parent, wxId(id), at, size);
        choice_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
            cur_ = e.GetSelection();
            if (notify_) notify_(CBN_SELCHANGE, cur_);
        });
    } else {
        combo_ = new wxComboBox(parent, wxId(id), wxString(), at, size);
        combo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
            cur_ = e.GetSelection();
            // The text is stored before the notification, so a handler that calls GetWindowText
            // gets the new choice.
            text_ = GetLBText(cur_);
            if (notify_) notify_(CBN_SELCHANGE, cur_);
        });
        combo_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // rebuild also changes the field; the flag keeps that from being reported as the
            // user's typing.
            if (updating_) return;
            text_ = u16(combo_->GetValue());
            if (notify_) notify_(CBN_EDITCHANGE, 0);
        });
    }
    return true;
}

// Refills the whole widget from items_, then restores the selection of a list or the text of an
// editable field, since Set replaces the contents. An index of -1 leaves a list with nothing
// selected.
void CComboBox::rebuild() {
    updating_ = true;
    wxArrayString texts;
    for (const Item& i : items_)
        texts.Add(wxs(i.text));
    if (choice_) {
        choice_->Set(texts);
        choice_->SetSelection(cur_);
    }
    if (combo_) {
        combo_->Set(texts);
        combo_->ChangeValue(wxs(text_));
    }
    updating_ = false;
}

int CComboBox::AddString(std::u16string_view text) {
    std::size_t at = items_.size();
    // Finds the first item greater than the text, so equal strings keep the order in which they
    // were added.
    if (style_ & CBS_SORT) {
        at = 0;
        while (at < items_.size() && !lessNoCase(text, items_[at].text))
            ++at;
    }
    return InsertString(static_cast<int>(at), text);
}

// Any index outside the list appends. The position is taken as given, even with CBS_SORT.
int CComboBox::InsertString(int index, std::u16string_view text) {
    if (index < 0 || index > GetCount()) index = GetCount();
    items_.insert(items_.begin() + index, Item{std::u16string(text), 0});
    // Keeps the same item selected when one goes in at or before it; -1 is below any valid index
    // and stays.
    if (cur_ >= index) ++cur_;
    rebuild();
    return index;
}

// Returns the number of items left. Deleting the selected item clears the selection, and deleting
// an earlier one moves it down by one.
int CComboBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) return CB_ERR;
    items_.erase(items_.begin() + index);
    if (cur_ == index)
        cur_ = -1;
    else if (cur_ > index)
        --cur_;
    rebuild();
    return GetCount();
}

void CComboBox::ResetContent() {
    items_.clear();
    cur_ = -1;
    text_.clear();
    rebuild();
}

int CComboBox::SetCurSel(int index) {
    if (index < 0 || index >= GetCount()) {
        // An index outside the list, such as -1, clears the selection and returns CB_ERR.
        cur_ = -1;
        rebuild();
        return CB_ERR;
    }
    cur_ = index;
    text_ = items_[static_cast<std::size_t>(index)].text;
    rebuild();
    return index;
}

std::u16string CComboBox::GetLBText(int index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].text : std::u16string();
}

// Searches from the item after the given one, wraps round and ends on that item. With three items
// and after = 1 the order is 2, 0, 1; with -1 it is 0, 1, 2. An empty list never reaches the
// modulo.
int CComboBox::FindStringExact(int after, std::u16string_view text) const {
    const int n = GetCount();
    for (int k = 1; k <= n; ++k) {
        const int i = ((after < 0 ? -1 : after) + k) % n;
        if (sameNoCase(items_[static_cast<std::size_t>(i)].text, text)) return i;
    }
    return CB_ERR;
}

bool CComboBox::SetItemData(int index, intptr_t data) {
    if (index < 0 || index >= GetCount()) return false;
    items_[static_cast<std::size_t>(index)].data = data;
    return true;
}

intptr_t CComboBox::GetItemData(int index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<std::size_t>(index)].data : CB_ERR;
}

std::u16string CComboBox::GetWindowText() const {
    if ((style_ & 0x3) == CBS_DROPDOWNLIST) return GetLBText(cur_);
    return text_;
}

void CComboBox::SetWindowText(std::u16string_view text) {
    if ((style_ & 0x3) == CBS_DROPDOWNLIST) return; // a list shows its items only
    text_ = text;
    if (combo_) combo_->ChangeValue(wxs(text_));
}

// Acts like a user's choice: SetCurSel is silent, so the notification follows it here.
void CComboBox::Choose(int index) {
    if (index < 0 || index >= GetCount()) return;
    SetCurSel(index);
    if (notify_) notify_(CBN_SELCHANGE, index);
}

wxWindow* CComboBox::wxwindow() const {
    return combo_ ? static_cast<wxWindow*>(combo_) : static_cast<wxWindow*>(choice_);
}

// ---- date and time pickers

bool CDateTimeCtrl::Create(wxWindow* parent, const CRect& r, UINT id, DWORD style) {
    if (!parent || date_ || time_) return false;
    style_ = style;
    const wxPoint at(r.left, r.top);
    const wxSize size(r.Width(), r.Height());
    if (IsTimePicker()) {
        time_ = new wxTimePickerCtrl(parent, wxId(id), wxDefaultDateTime, at, size);
        time_->Bind(wxEVT_TIME_CHANGED, [this](wxDateEvent& e) {
            const wxDateTime t = e.GetDate();
            // Replaces the time and keeps the day: the whole part stays and the seconds become a
            // fraction of a day, so 12:30:00 adds 45000 / 86400, about 0.5208.
            value_ =
                std::floor(value_) + (t.GetHour() * 3600.0 + t.GetMinute() * 60.0 + t.GetSecond()) / 86400.0;
            valid_ = true;
            if (notify_) notify_(DTN_DATETIMECHANGE, 0);
        });
    } else {
        date_ = new wxDatePickerCtrl(parent, wxId(id), wxDefaultDateTime, at, size,
                                     wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        date_->Bind(wxEVT_DATE_CHANGED, [this](wxDateEvent& e) {
            const wxDateTime d = e.GetDate();
            if (d.IsValid()) {
                struct tm fields = {};
                fields.tm_year = d.GetYear() - 1900;
                fields.tm_mon = static_cast<int>(d.GetMonth());
                fields.tm_mday = d.GetDay();
                // timegm reads the fields as UTC, so midnight divides evenly into days and no
                // local offset can shift the date. 2 January 1970 gives 1 + 25569 = 25570.
                const double day = static_cast<double>(timegm(&fields) / 86400) + kUnixEpochOle;
                // The fraction of the old value is added back, so picking a date leaves the time
                // of day alone.
                value_ = day + (value_ - std::floor(value_));
                valid_ = true;
            }
            if (notify_) notify_(DTN_DATETIMECHANGE, 0);
        });
    }
    show();
    return true;
}

bool CDateTimeCtrl::SetTime(double oleDate) {
    // NaN makes both comparisons false and would slip past the limits, hence the separate finite
    // test. A rejected value leaves the old one in place.
    if (!std::isfinite(oleDate) || oleDate < -657434.0 || oleDate > 2958465.0) return false;
    value_ = oleDate;
    valid_ = true;
    show();
    return true;
}

// Clears only the flag. The value and the display stay, and a later change in the picker makes the
// control valid again.
void CDateTimeCtrl::SetNone() {
    valid_ = false;
}

// oleDate is written even when there is no valid date, so callers have to check the returned code.
DWORD CDateTimeCtrl::GetTime(double& oleDate) const {
    oleDate = value_;
    return valid_ ? GDT_VALID : GDT_NONE;
}

void CDateTimeCtrl::show() {
    // The picker shows the fields of the value as they stand (no zone).
    const double seconds = std::round((value_ - kUnixEpochOle) * 86400.0);
    const time_t whole = static_cast<time_t>(seconds);
    struct tm fields;
    gmtime_r(&whole, &fields);
    wxDateTime shown(static_cast<wxDateTime::wxDateTime_t>(fields.tm_mday),
                     static_cast<wxDateTime::Month>(fields.tm_mon), fields.tm_year + 1900,
                     static_cast<wxDateTime::wxDateTime_t>(fields.tm_hour),
                     static_cast<wxDateTime::wxDateTime_t>(fields.tm_min),
                     static_cast<wxDateTime::wxDateTime_t>(fields.tm_sec));
    if (date_) date_->SetValue(shown);
    if (time_) time_->SetValue(shown);
}

wxWindow* CDateTimeCtrl::wxwindow() const {
    return date_ ? static_cast<wxWindow*>(date_) : static_cast<wxWindow*>(time_);
}

// ---- up-down

bool CSpinButtonCtrl::Create(wxWindow* parent, const CRect& r, UINT id) {
    if (!parent || spin_) return false;
    spin_ = new wxSpinButton(parent, wxId(id), wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()),
                             wxSP_VERTICAL | wxSP_ARROW_KEYS);
    // Vetoed presses leave the native position where it is. The range runs far to both sides of
    // zero so that neither arrow sits at an end, where it could stop sending events.
    spin_->SetRange(-1000000, 1000000);
    spin_->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
        e.Veto(); // the position is kept here, within the Windows range
        Step(1);
    });
    spin_->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
        e.Veto();
        Step(-1);
    });
    return true;
}

// The bounds may come in either order and are stored as given, because Step reads the direction
// from them; only the clamp sorts them.
void CSpinButtonCtrl::SetRange32(int low, int high) {
    low_ = low;
    high_ = high;
    pos_ = std::clamp(pos_, std::min(low, high), std::max(low, high));
}

void CSpinButtonCtrl::GetRange32(int& low, int& high) const {
    low = low_;
    high = high_;
}

int CSpinButtonCtrl::SetPos32(int pos) {
    const int old = pos_;
    pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_));
    return old;
}

void CSpinButtonCtrl::Step(int delta) {
    // A range that runs downwards turns the arrows round.
    const int d = high_ < low_ ? -delta : delta;
    // Sent before the move, so a handler still sees the old position. The step is reported
    // unclamped, even when the position is already at its limit.
    if (notify_) notify_(UDN_DELTAPOS, d);
    SetPos32(pos_ + d);
    // The buddy field is written only here; SetPos32 and SetRange32 leave its text alone.
    if (buddy_) buddy_->SetWindowText(varnik::os::utf8ToUtf16(std::to_string(pos_)));
}

// ---- tooltips

bool CToolTipCtrl::Create(wxWindow* owner) {
    owner_ = owner;
    return owner != nullptr;
}

// A window has one entry, so adding it again replaces its text.
bool CToolTipCtrl::AddTool(wxWindow* window, std::u16string_view text) {
    if (!window) return false;
    for (Tool& t : tools_)
        if (t.window == window) {
            t.text = text;
            apply();
            return true;
        }
    tools_.push_back(Tool{window, std::u16string(text)});
    apply();
    return true;
}

// Turning tips off removes them from the windows but keeps the texts, so turning them on again
// restores them.
void CToolTipCtrl::Activate(bool on) {
    active_ = on;
    apply();
}

std::u16string CToolTipCtrl::GetText(wxWindow* window) const {
    for (const Tool& t : tools_)
        if (t.window == window) return t.text;
    return {};
}

// Goes through every registered window on each change, so a window has to stay alive as long as it
// is in the list.
void CToolTipCtrl::apply() {
    for (const Tool& t : tools_) {
        if (active_)
            t.window->SetToolTip(wxs(t.text));
        else
            t.window->UnsetToolTip();
    }
}
