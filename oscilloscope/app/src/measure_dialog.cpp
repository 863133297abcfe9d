// The measurement dialog: hosted labels, regulators and buttons on a black
// dialog, driven by the selection rules.
#include "measure_dialog.h"

#include <wx/dialog.h>

#include <algorithm>

#include "hosted_ctrl.h"
#include "quillmar/readout.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

// Looks the string up in its original UTF-8 form before converting to UTF-16, so every caller must
// pass the untranslated text.
Variant text(const std::string& s) {
    return Variant(varnik::os::utf8ToUtf16(TranslateText(s)));
}
Variant num(int v) {
    return Variant(int32_t(v));
}
// Gives 0 when the conversion fails, which callers can't tell from a real 0: IsDown then reports a
// raised button and SelectedEntry reports entry 0.
int integer(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::I4, o) == 0 ? int(o.asInt()) : 0;
}

// Template 104 in dialog units: 250 x 140, font 8 "MS Shell Dlg".
constexpr int kWidth = 250, kHeight = 140;
// Rows start at y = 20, 38, 56, 74 and 92. Build places the buttons below them at 20 + 5 * 18 + 6
// = 116, so with a height of 14 they end at 130, inside the 140 units of kHeight.
constexpr int kRowY = 20, kRowStep = 18;

} // namespace

// --- the selection rules ---

void MeasureSelections::Load(const std::array<MeasureRow, 5>& rows, int tableMode) {
    // The result must lie in 1 to 3, because mode - 1 indexes the arrays here and in FillRows.
    mode = tableMode == kTableNone ? kTableMeasure : std::clamp(tableMode, 1, 3);
    // Keeps the unclamped value, so after Cancel the caller gets back exactly the mode it passed
    // in, including kTableNone.
    modeAtOpening = tableMode;
    for (int m = 1; m <= 3; ++m)
        for (int r = 0; r < 5; ++r) {
            source[std::size_t(m - 1)][std::size_t(r)] = rows[std::size_t(r)].SourceIn(m);
            kind[std::size_t(m - 1)][std::size_t(r)] = rows[std::size_t(r)].KindIn(m);
        }
}

// A release drops back to measurements only while the X mode is still current. With mode 3 active,
// PressX(false) leaves mode at 3, so a late release can't undo the other button.
void MeasureSelections::PressX(bool down) {
    if (down)
        mode = kTableXMarkers;
    else if (mode == kTableXMarkers)
        mode = kTableMeasure;
}

void MeasureSelections::PressY(bool down) {
    if (down)
        mode = kTableYMarkers;
    else if (mode == kTableYMarkers)
        mode = kTableMeasure;
}

void MeasureSelections::Select(int row, bool isKind, int index) {
    // The mode test matters after Cancel, which can leave kTableNone in mode and would make mode -
    // 1 negative. The index itself is stored unchecked.
    if (row < 0 || row > 4 || mode < 1 || mode > 3) return;
    (isKind ? kind : source)[std::size_t(mode - 1)][std::size_t(row)] = index;
}

// Writes back all three modes, not just the current one. The table mode is not part of the rows,
// so the caller reads it from mode. Cancel resets only mode and keeps edited entries, so call this
// only after IDOK.
void MeasureSelections::Store(std::array<MeasureRow, 5>& rows) const {
    for (int m = 1; m <= 3; ++m)
        for (int r = 0; r < 5; ++r) {
            rows[std::size_t(r)].SourceIn(m) = source[std::size_t(m - 1)][std::size_t(r)];
            rows[std::size_t(r)].KindIn(m) = kind[std::size_t(m - 1)][std::size_t(r)];
        }
}

// --- the dialog ---

CMeasureDlg::CMeasureDlg(wxWindow* parent, std::function<void()> onClosed)
    : m_pParent(parent), m_OnClosed(std::move(onClosed)) {}

CMeasureDlg::~CMeasureDlg() {
    // The hosted controls were created with the dialog as their parent, so they go first, while
    // its window still exists.
    m_Controls.clear();
    if (m_pDialog) m_pDialog->Destroy();
}

// Stops at the first control that can't be created and returns false, leaving the dialog and the
// controls made so far in the members. DoModal clears them away.
bool CMeasureDlg::Build() {
    DialogTemplate t;
    t.face = u"MS Shell Dlg";
    t.pointSize = 8;
    const CRect all = varnik::ui::dialogToPixels(t, 0, 0, kWidth, kHeight);
    m_pDialog = new wxDialog(m_pParent, wxID_ANY, wxString::FromUTF8(TranslateText("Измерения")));
    m_pDialog->SetClientSize(all.Width(), all.Height());
    m_pDialog->SetBackgroundColour(*wxBLACK);
    auto place = [&](int id, ItemKind kind, int x, int y, int cx, int cy) {
        const CRect r = varnik::ui::dialogToPixels(t, x, y, cx, cy);
        auto c = std::make_unique<CHostedCtrl>();
        // Captures the id by value, since the handler outlives this call of place. Events other
        // than Click and Modify are dropped.
        auto handler = [this, id](varnik::com::DispId, const std::string& name, std::span<Variant>) {
            if (name == "Click" || name == "Modify") OnEvent(id, name == "Click");
        };
        // On failure the control is still owned by the local pointer and is destroyed on return,
        // so m_Controls holds only controls that were created.
        if (!CreateHostedControl(*c, kind, m_pDialog, {r.left, r.top, r.right, r.bottom}, id, handler))
            return false;
        c->Put("FontFace", Variant(u"Arial Cyr"));
        m_Controls[id] = std::move(c);
        return true;
    };
    bool ok = place(mdlg::kSourceCaption, ItemKind::Label, 50, 4, 85, 12) &&
              place(mdlg::kKindCaption, ItemKind::Label, 140, 4, 105, 12);
    // Once ok is false the loop ends and the && chains create nothing more. For r = 2 the label is
    // 1135, the source 1142 and the kind 1143, all at y = 56.
    for (int r = 0; ok && r < 5; ++r) {
        const int y = kRowY + r * kRowStep;
        ok = place(mdlg::kFirstRowLabel + r, ItemKind::Label, 5, y, 40, 14) &&
             place(mdlg::kFirstSource + 2 * r, ItemKind::Regulator, 50, y, 85, 14) &&
             place(mdlg::kFirstSource + 2 * r + 1, ItemKind::Regulator, 140, y, 105, 14);
    }
    const int by = kRowY + 5 * kRowStep + 6;
    ok = ok && place(mdlg::kXMarkers, ItemKind::Button, 5, by, 58, 14) &&
         place(mdlg::kYMarkers, ItemKind::Button, 67, by, 58, 14) &&
         place(mdlg::kSet, ItemKind::Button, 129, by, 56, 14) &&
         place(mdlg::kCancel, ItemKind::Button, 189, by, 56, 14);
    if (!ok) return false;
    // Enter and Escape: the dialog's OK and Cancel.
    m_pDialog->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // The char hook sees keys before the focused child does, so both keys work from within a
        // hosted control. Other keys must be skipped or the controls would never receive them.
        if (e.GetKeyCode() == WXK_ESCAPE)
            End(IDCANCEL);
        else if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
            End(IDOK);
        else
            e.Skip();
    });
    // Sends the window's close box through End as well, so it counts as Cancel and the closing
    // callback still runs.
    m_pDialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(IDCANCEL); });
    return true;
}

// Rebuilds both lists of each row from the selections of the current mode. KindList depends on the
// mode, so m_Sel.mode must be updated before this is called, as OnEvent does.
void CMeasureDlg::FillRows() {
    for (int r = 0; r < 5; ++r) {
        CHostedCtrl* s = m_Controls[mdlg::kFirstSource + 2 * r].get();
        CHostedCtrl* k = m_Controls[mdlg::kFirstSource + 2 * r + 1].get();
        s->Call("Reset");
        for (const std::string& e : SourceList())
            s->Call("AddString", {text(e)});
        // Set after the strings, because the index refers to the entries just added.
        s->Put("ItemIndex", num(m_Sel.source[std::size_t(m_Sel.mode - 1)][std::size_t(r)]));
        k->Call("Reset");
        for (const std::string& e : KindList(m_Sel.mode))
            k->Call("AddString", {text(e)});
        k->Put("ItemIndex", num(m_Sel.kind[std::size_t(m_Sel.mode - 1)][std::size_t(r)]));
    }
}

int CMeasureDlg::DoModal(const std::array<MeasureRow, 5>& rows, int tableMode,
                         std::function<void(CMeasureDlg&)> drive) {
    m_Sel.Load(rows, tableMode);
    // The window and its controls are built once and reused by later showings; only the selections
    // and the control contents are set afresh.
    if (!m_pDialog && !Build()) {
        // Drops a partly built dialog, controls first, so that the next call starts again from
        // nothing. The closing callback does not run on this path.
        m_Controls.clear();
        if (m_pDialog) m_pDialog->Destroy();
        m_pDialog = nullptr;
        return -1;
    }
    // Initialisation: texts, the pressed mode button, the lists.
    m_Controls[mdlg::kSourceCaption]->Call("SetText", {text(" Источник ")});
    m_Controls[mdlg::kKindCaption]->Call("SetText", {text("  Тип  ")});
    for (int r = 0; r < 5; ++r)
        m_Controls[mdlg::kFirstRowLabel + r]->Call(
            "SetText", {Variant(varnik::os::utf8ToUtf16(TranslateText("  Поле") + std::to_string(r + 1)))});
    const std::pair<int, const char*> captions[] = {{mdlg::kXMarkers, "Гор.курсоры"},
                                                    {mdlg::kYMarkers, "Верт.курсоры"},
                                                    {mdlg::kSet, "Установить"},
                                                    {mdlg::kCancel, "Отмена"}};
    for (auto [id, caption] : captions) {
        m_Controls[id]->Put("Caption", text(caption));
        m_Controls[id]->Put("PressStyle", num(id == mdlg::kXMarkers || id == mdlg::kYMarkers));
    }
    // Both buttons follow from the one mode value, so at most one is down, and neither is in
    // measurement mode.
    m_Controls[mdlg::kXMarkers]->Put("Down", num(m_Sel.mode == kTableXMarkers));
    m_Controls[mdlg::kYMarkers]->Put("Down", num(m_Sel.mode == kTableYMarkers));
    FillRows();
    // Both members must be reset before anything can call End, which ignores calls while m_bEnded
    // is set. Cancel is the answer unless End says otherwise.
    m_nResult = IDCANCEL;
    m_bEnded = false;
    if (drive) {
        // Queued rather than called, so it runs once ShowModal is processing events and End finds
        // a modal dialog to close.
        m_pDialog->CallAfter([this, drive] { drive(*this); });
    } else if (std::getenv("VARNIK_NONINTERACTIVE")) {
        // Unattended: nothing is shown and the dialog answers Cancel.
        End(IDCANCEL);
        return m_nResult;
    }
    m_pDialog->ShowModal();
    return m_nResult;
}

void CMeasureDlg::End(int result) {
    if (m_bEnded) return;
    // Set before the callback, so a further End raised from it returns at once and the callback
    // runs once per showing.
    m_bEnded = true;
    if (result == IDCANCEL) m_Sel.Cancel();
    m_nResult = result;
    // In the unattended path the dialog was never shown, so there is no modal loop to end.
    // Otherwise EndModal only asks the loop to stop, and m_OnClosed runs before DoModal returns.
    if (m_pDialog && m_pDialog->IsModal()) m_pDialog->EndModal(result);
    if (m_OnClosed) m_OnClosed();
}

void CMeasureDlg::Press(int id, bool down) {
    auto i = m_Controls.find(id);
    if (i == m_Controls.end()) return;
    i->second->Put("Down", num(down));
    OnEvent(id, true);
}

// Sets the control and then raises the event by hand. OnEvent reads the index back from the
// control, so what is stored is the index the control reports, not the argument.
void CMeasureDlg::SelectEntry(int id, int index) {
    auto i = m_Controls.find(id);
    if (i == m_Controls.end()) return;
    i->second->Put("ItemIndex", num(index));
    OnEvent(id, false);
}

bool CMeasureDlg::IsDown(int id) const {
    auto i = m_Controls.find(id);
    return i != m_Controls.end() && integer(i->second->Get("Down")) != 0;
}

// Returns -1 for an unknown id, which keeps it apart from an empty list's 0.
int CMeasureDlg::EntryCount(int id) const {
    auto i = m_Controls.find(id);
    return i == m_Controls.end() ? -1 : integer(i->second->Get("StringCount"));
}

int CMeasureDlg::SelectedEntry(int id) const {
    auto i = m_Controls.find(id);
    return i == m_Controls.end() ? -1 : integer(i->second->Get("ItemIndex"));
}

void CMeasureDlg::OnEvent(int id, bool click) {
    if (click) {
        // A click carries no state of its own, so the button is asked whether it is now down.
        const bool down = IsDown(id);
        switch (id) {
        case mdlg::kXMarkers:
            // Raises the other button so the two exclude each other. Its release needs no PressY,
            // since PressX overwrites the mode.
            if (down) m_Controls[mdlg::kYMarkers]->Put("Down", num(0));
            m_Sel.PressX(down);
            FillRows();
            break;
        case mdlg::kYMarkers:
            if (down) m_Controls[mdlg::kXMarkers]->Put("Down", num(0));
            m_Sel.PressY(down);
            FillRows();
            break;
        case mdlg::kSet:
            End(IDOK);
            break;
        case mdlg::kCancel:
            End(IDCANCEL);
            break;
        default:
            break;
        }
        return;
    }
    // Accepts the ten regulator ids 1138 to 1147, two per row. For 1143 the offset is 5, giving
    // row 5 / 2 = 2, and the odd remainder marks it as the kind.
    if (id < mdlg::kFirstSource || id > mdlg::kFirstSource + 9) return;
    const int row = (id - mdlg::kFirstSource) / 2;
    m_Sel.Select(row, (id - mdlg::kFirstSource) % 2 == 1, SelectedEntry(id));
}

} // namespace quillmar
