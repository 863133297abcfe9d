// A drop-down list whose entries can be disabled. Entry i is enabled when bit
// 0 of its item data is set (an index outside the list counts as enabled; a
// new entry's data is 0, so it starts disabled until EnableItem). A disabled
// entry is drawn grey and cannot be chosen: a release of the mouse button on
// it in the list is swallowed, typing its first letter does nothing, and a
// selection that reaches it another way (the arrow keys, Enter on a
// highlighted entry) is undone by the selection-end check, which puts back
// the text the box showed before and sends the parent a selection change.
// That check runs on the registered "ComboSelEndOK" message, which the box
// posts to itself as a numbered-message event.
#pragma once

#include <wx/odcombo.h>

#include "varnik/ui/afx.h"

class CExtendedComboBox;

// The number a registered window message name stands for: the same number for
// the same name within the process, from 0xC000 on.
UINT RegisterWindowMessage(const char* name);

// The list inside the box: refuses disabled entries under the mouse and the keyboard.
class CListBoxInsideComboBox : public wxVListBoxComboPopup {
public:
    explicit CListBoxInsideComboBox(CExtendedComboBox* combo) : m_pCombo(combo) {}
    bool Create(wxWindow* parent) override;
    void OnPopup() override;
    wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override;
    void OnComboKeyEvent(wxKeyEvent& event) override;
    void OnComboCharEvent(wxKeyEvent& event) override;

    // The highlighted row of the open list.
    int highlighted() const { return wxVListBox::GetSelection(); }

private:
    void OnLButtonUp(wxMouseEvent& event);
    void OnListChar(wxKeyEvent& event);
    void OnListKey(wxKeyEvent& event);
    CExtendedComboBox* m_pCombo;
};

class CExtendedComboBox : public wxOwnerDrawnComboBox {
public:
    CExtendedComboBox() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    int AddString(const wxString& text);
    uintptr_t GetItemData(int i) const;
    void SetItemData(int i, uintptr_t data);
    // Does nothing for an index outside the list.
    void EnableItem(int i, bool enable);
    bool IsItemEnabled(int i) const;

    // The width the list takes when it drops down: the widest entry plus "0".
    int DroppedWidth() const;
    // The entry that typing `ch` reaches from `from`: the next one whose text
    // starts with it, without case, wrapping; -1 when none does.
    int EntryForChar(wxChar ch, int from) const;
    // Draws one entry (or the edit part, item -1 with wxODCB_PAINTING_CONTROL) as the box does.
    void DrawEntry(wxDC& dc, const wxRect& rect, int item, int flags) const {
        OnDrawItem(dc, rect, item, flags);
    }
    // The text the selection-end check puts back.
    const wxString& RememberedText() const { return m_text; }
    void RememberText() { m_text = GetValue(); }
    // The list's reaction to a typed character: -2 for no action, else the entry.
    int OnCharToItem(wxChar ch, int current) const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override;

private:
    void OnSelEndOk(wxCommandEvent& event);
    void OnComboSelEndOk();
    wxString m_text;
    CListBoxInsideComboBox* m_listBox = nullptr;
    bool m_reverting = false;
};
