// The drop-down list with disabled entries.
#include "widgets/ExtendedComboBox.h"

#include <map>
#include <mutex>
#include <string>

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "varnik/ui/postoffice.h"

namespace {
constexpr COLORREF kGreyText = 0x808080;
constexpr int kTextInset = 2;

wxColour colourOf(COLORREF c) {
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Runs during static initialisation. That works because RegisterWindowMessage keeps its mutex and
// map as local statics, built on the first call.
const UINT kComboSelEndOk = RegisterWindowMessage("ComboSelEndOK");
} // namespace

UINT RegisterWindowMessage(const char* name) {
    static std::mutex mutex;
    static std::map<std::string, UINT> numbers;
    std::lock_guard guard(mutex);
    // A null name is treated as an empty one. The lock covers both lookup and numbering, so two
    // threads cannot give one name two numbers.
    auto [it, added] = numbers.try_emplace(name ? name : "", 0);
    // The size already includes the new name, so the first gets 0xC000 and the second 0xC001.
    // Entries are not removed, which keeps the numbers unique.
    if (added) it->second = 0xC000 + static_cast<UINT>(numbers.size() - 1);
    return it->second;
}

// --- the list ------------------------------------------------------------------

bool CListBoxInsideComboBox::Create(wxWindow* parent) {
    if (!wxVListBoxComboPopup::Create(parent)) return false;
    // Bound handlers run before the list's own table, so these see every
    // release and key first.
    Bind(wxEVT_LEFT_UP, &CListBoxInsideComboBox::OnLButtonUp, this);
    Bind(wxEVT_CHAR, &CListBoxInsideComboBox::OnListChar, this);
    Bind(wxEVT_KEY_DOWN, &CListBoxInsideComboBox::OnListKey, this);
    return true;
}

void CListBoxInsideComboBox::OnPopup() {
    // Taken before the user can choose, so OnComboSelEndOk can go back to it.
    m_pCombo->RememberText();
    wxVListBoxComboPopup::OnPopup();
}

wxSize CListBoxInsideComboBox::GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) {
    wxSize s = wxVListBoxComboPopup::GetAdjustedSize(minWidth, prefHeight, maxHeight);
    // Replaces the base's width but keeps its height; the list is at least as wide as the box asks
    // for.
    s.x = std::max(minWidth, m_pCombo->DroppedWidth());
    return s;
}

void CListBoxInsideComboBox::OnLButtonUp(wxMouseEvent& event) {
    const wxPoint p = event.GetPosition();
    const wxRect client(wxPoint(0, 0), GetClientSize());
    if (client.Contains(p)) {
        // The hit test already allows for scrolling and gives wxNOT_FOUND below the last row; such
        // a release goes on to the base list.
        const int item = VirtualHitTest(p.y);
        if (item != wxNOT_FOUND && !m_pCombo->IsItemEnabled(item)) return; // swallowed: the list stays open
    }
    event.Skip();
}

void CListBoxInsideComboBox::OnListChar(wxKeyEvent& event) {
    const wxChar ch = event.GetUnicodeKey();
    // Control characters such as Enter, Escape and Tab are left to the base list; printable ones
    // are used up here, match or not.
    if (ch == WXK_NONE || ch < 32) {
        event.Skip();
        return;
    }
    const int item = m_pCombo->OnCharToItem(ch, highlighted());
    // The qualified call moves only the highlight. The box keeps its value until the entry is
    // taken.
    if (item >= 0) wxVListBox::SetSelection(item);
}

void CListBoxInsideComboBox::OnListKey(wxKeyEvent& event) {
    // Enter takes the highlighted entry; a disabled one is refused as a click on it is.
    const int key = event.GetKeyCode();
    // Returning without Skip keeps the base list from seeing the key, so the list stays open and
    // the value does not change.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && highlighted() != wxNOT_FOUND &&
        !m_pCombo->IsItemEnabled(highlighted()))
        return;
    event.Skip();
}

void CListBoxInsideComboBox::OnComboKeyEvent(wxKeyEvent& event) {
    // The base may move the selection on an arrow key, possibly to a disabled entry, so the text
    // to return to is saved first.
    m_pCombo->RememberText();
    wxVListBoxComboPopup::OnComboKeyEvent(event);
}

void CListBoxInsideComboBox::OnComboCharEvent(wxKeyEvent& event) {
    const wxChar ch = event.GetUnicodeKey();
    if (ch == WXK_NONE || ch < 32) {
        event.Skip();
        return;
    }
    // Typing on the closed box selects directly, without the list, so this path has to save the
    // text itself.
    m_pCombo->RememberText();
    const int item = m_pCombo->OnCharToItem(ch, m_pCombo->GetSelection());
    // No match, a disabled match (-2) and the entry already shown all end here without an event.
    if (item < 0 || item == m_pCombo->GetSelection()) return;
    m_pCombo->SetSelection(item);
    // SetSelection sends no event of its own, so the change is announced here. OnSelEndOk receives
    // it too and queues its check.
    wxCommandEvent e(wxEVT_COMBOBOX, m_pCombo->GetId());
    e.SetEventObject(m_pCombo);
    e.SetInt(item);
    e.SetString(m_pCombo->GetValue());
    m_pCombo->GetEventHandler()->ProcessEvent(e);
}

// --- the box --------------------------------------------------------------------------

bool CExtendedComboBox::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    if (!wxOwnerDrawnComboBox::Create(parent, id, wxString(), pos, size, 0, nullptr, wxCB_READONLY))
        return false;
    // The combo control takes ownership of the popup and deletes it; m_listBox only refers to it.
    m_listBox = new CListBoxInsideComboBox(this);
    SetPopupControl(m_listBox);
    Bind(wxEVT_COMBOBOX, &CExtendedComboBox::OnSelEndOk, this);
    // The registered number serves as the event id, so other numbered messages do not reach this
    // handler.
    Bind(
        varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent&) { OnComboSelEndOk(); },
        static_cast<int>(kComboSelEndOk));
    return true;
}

int CExtendedComboBox::AddString(const wxString& text) {
    // The cast picks the overload for untyped data, as a bare nullptr would also fit the one for
    // client objects. The null pointer reads back as 0, which is why a new entry starts disabled.
    return Append(text, static_cast<void*>(nullptr));
}

uintptr_t CExtendedComboBox::GetItemData(int i) const {
    if (i < 0 || i >= static_cast<int>(GetCount())) return 0;
    // The number is stored in the pointer itself, which is not dereferenced here.
    return reinterpret_cast<uintptr_t>(GetClientData(static_cast<unsigned>(i)));
}

void CExtendedComboBox::SetItemData(int i, uintptr_t data) {
    if (i < 0 || i >= static_cast<int>(GetCount())) return;
    SetClientData(static_cast<unsigned>(i), reinterpret_cast<void*>(data));
}

void CExtendedComboBox::EnableItem(int i, bool enable) {
    // Replaces the whole value, not just bit 0, so anything else stored through SetItemData is
    // lost.
    SetItemData(i, enable ? 1 : 0);
}

bool CExtendedComboBox::IsItemEnabled(int i) const {
    // Tested separately because GetItemData gives 0 for a bad index, which would read as disabled.
    // Only bit 0 decides: 3 is enabled, 2 is not.
    if (i < 0 || i >= static_cast<int>(GetCount())) return true;
    return (GetItemData(i) & 1) != 0;
}

int CExtendedComboBox::DroppedWidth() const {
    wxClientDC dc(const_cast<CExtendedComboBox*>(this));
    dc.SetFont(GetFont());
    int widest = 0;
    for (unsigned i = 0; i < GetCount(); ++i)
        widest = std::max(widest, dc.GetTextExtent(GetString(i)).x);
    // An empty list is one "0" wide.
    return widest + dc.GetTextExtent(wxS("0")).x;
}

int CExtendedComboBox::EntryForChar(wxChar ch, int from) const {
    const int n = static_cast<int>(GetCount());
    const wxString lower = wxString(ch).Lower();
    for (int k = 1; k <= n; ++k) {
        // With 5 entries and `from` 3 the order is 4, 0, 1, 2, 3, so the current entry is tried
        // last; with `from` -1 it starts at 0. An empty list never enters the loop, so there is no
        // division by zero.
        const int i = ((from < 0 ? -1 : from) + k) % n;
        if (GetString(static_cast<unsigned>(i)).Lower().StartsWith(lower)) return i;
    }
    return -1;
}

int CExtendedComboBox::OnCharToItem(wxChar ch, int current) const {
    const int item = EntryForChar(ch, current);
    // Only the next match counts: if it is disabled, later enabled ones are not tried.
    if (item < 0 || !IsItemEnabled(item)) return -2;
    return item;
}

void CExtendedComboBox::OnSelEndOk(wxCommandEvent& event) {
    event.Skip(); // the parent sees the selection as it came
    // The event sent while reverting comes through here as well; without this test it would queue
    // another check. The check is queued so that it runs after the present selection handling is
    // over.
    if (m_reverting) return;
    wxQueueEvent(this,
                 new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, kComboSelEndOk, 0, 0));
}

void CExtendedComboBox::OnComboSelEndOk() {
    // Entries are compared by text with exact case, so among equal texts the first decides. A text
    // that is not in the list is accepted and remembered.
    const int item = FindString(GetValue(), true);
    if (item == wxNOT_FOUND || IsItemEnabled(item)) {
        m_text = GetValue();
        return;
    }
    const int back = FindString(m_text, true);
    SetSelection(back);
    // If the remembered text is no longer an entry, the selection is cleared and the text is put
    // back by itself.
    if (back == wxNOT_FOUND) SetValue(m_text);
    // Must be set around ProcessEvent, which calls OnSelEndOk before it returns. When A is shown
    // and an arrow key lands on disabled B, the parent gets an event for B and then this one for
    // A.
    m_reverting = true;
    wxCommandEvent e(wxEVT_COMBOBOX, GetId());
    e.SetEventObject(this);
    e.SetInt(GetSelection());
    e.SetString(GetValue());
    GetEventHandler()->ProcessEvent(e);
    m_reverting = false;
}

void CExtendedComboBox::OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const {
    const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
    // The edit part is highlighted without asking about the entry. In the list a selected but
    // disabled entry keeps the plain background, in step with OnDrawItem.
    const bool highlight =
        selected && IsEnabled() && ((flags & wxODCB_PAINTING_CONTROL) || IsItemEnabled(item));
    const wxColour bg = wxSystemSettings::GetColour(highlight ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW);
    dc.SetBrush(wxBrush(bg));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
}

void CExtendedComboBox::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
    const bool control = (flags & wxODCB_PAINTING_CONTROL) != 0;
    const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
    wxString text;
    wxColour fg, bg;
    if (control) {
        // The edit part shows the window text in the window colours.
        text = GetValue();
        const bool highlight = selected && IsEnabled();
        fg = IsEnabled() ? wxSystemSettings::GetColour(highlight ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                                 : wxSYS_COLOUR_WINDOWTEXT)
                         : colourOf(kGreyText);
        bg = wxSystemSettings::GetColour(highlight ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW);
    } else {
        // Guards GetString, which must not get an index outside the list.
        if (item < 0 || item >= static_cast<int>(GetCount())) return;
        text = GetString(static_cast<unsigned>(item));
        const bool enabled = IsEnabled() && IsItemEnabled(item);
        const bool highlight = enabled && selected;
        fg = !enabled ? colourOf(kGreyText)
                      : wxSystemSettings::GetColour(highlight ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                              : wxSYS_COLOUR_WINDOWTEXT);
        bg = wxSystemSettings::GetColour(highlight ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW);
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(fg);
    dc.SetTextBackground(bg);
    // The text cell is filled with bg, so bg has to match what OnDrawBackground painted. The mode
    // is set back to transparent afterwards for whoever uses the DC next.
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.DrawText(text, rect.x + kTextInset, rect.y + kTextInset);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // In the list the rectangle follows the selection, so a disabled entry reached by keyboard is
    // still marked, though not highlighted.
    const bool focused = control ? HasFocus() : selected;
    if (focused && IsEnabled())
        wxRendererNative::Get().DrawFocusRect(const_cast<CExtendedComboBox*>(this), dc, rect, 0);
}
