/*
 * Shows a tool window with tabs in which a graph's settings are edited, and reports to the graph's
 * control by queued messages. fillPages copies a Struct_belvar into the pages' fields,
 * CPropSheet::Create then builds a fresh frame, and every page makes its controls from a
 * DialogTemplate and shows its fields in onInit. exchange(true) moves values from controls to
 * fields and exchange(false) moves them back; applyPressed takes the controls before it posts, so
 * the fields are current when the message is handled. The pages are members of the sheet and
 * outlast its window, which can go and be created again. Controls are found only by numeric id, so
 * templates, caption tables and page code must agree on the ids.
 */
#include "propsheet/PropSheet.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "columntree/ColumnTreeCtrl.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/postoffice.h"
#include "widgets/ExtendedComboBox.h"

namespace propsheet {

namespace {

wxString wx(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
std::u16string u16(const wxString& s) {
    return varnik::os::utf8ToUtf16(s.utf8_string());
}
const std::u16string& ui(UiText t) {
    return GetUiTexts()[t];
}

wxColour wxColourOf(uint32_t c) {
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB notation: red
// 255, green 128, blue 0 gives 0x000080FF. wxColourOf undoes exactly this, and the top byte stays
// zero.
uint32_t colorrefOf(const wxColour& c) {
    return uint32_t(c.Red()) | (uint32_t(c.Green()) << 8) | (uint32_t(c.Blue()) << 16);
}

std::u16string decimal(int64_t v) {
    return varnik::os::utf8ToUtf16(std::to_string(v));
}

// The dialog base units of the font the window's controls are drawn with
// (a quarter of the average character width, an eighth of the height): a
// template laid out in them keeps its proportions whatever that font is,
// where units of the template's own face would let a larger system font
// run captions into each other.
struct BaseUnits {
    int cx = 6, cy = 13;
};
BaseUnits baseUnitsOf(const wxWindow* window) {
    wxClientDC dc(const_cast<wxWindow*>(window));
    dc.SetFont(window->GetFont().IsOk() ? window->GetFont() : *wxNORMAL_FONT);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
    BaseUnits b;
    // The sample has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
    // rounds to the nearest pixel: a sample 338 wide gives 13, then 14 / 2 = 7. The lower limit of
    // 1 keeps a degenerate font from collapsing the whole layout to nothing.
    b.cx = std::max(1, int((w / 26 + 1) / 2));
    b.cy = std::max(1, int(h));
    return b;
}
CRect toPixels(const BaseUnits& b, int x, int y, int cx, int cy) {
    // The division truncates, so a width must come from two mapped edges and not be mapped by
    // itself. With b.cx = 7, an item at 10 and 25 wide runs from 17 to 61, which is 44 pixels,
    // while mapping 25 alone would give 43.
    const auto px = [&](int v) { return v * b.cx / 4; };
    const auto py = [&](int v) { return v * b.cy / 8; };
    // Edges map on their own, so items that share an edge in the template
    // share it in pixels.
    return CRect(px(x), py(y), px(x + cx), py(y + cy));
}

// Places the items of a template on a panel; radio buttons of one group
// start at an item with style 1.
// The items' rectangles in pixels. A group box nested in another with the
// same side edges would draw its frame over the outer one's and its caption
// against the outer caption: it is inset within the outer box, below the
// outer caption, and the outer box grows to keep clear of it.
std::vector<CRect> itemRects(const BaseUnits& units, const DialogTemplate& t, int comboHeight, int& grown) {
    std::vector<CRect> out;
    for (const auto& it : t.items)
        out.push_back(toPixels(units, it.x, it.y, it.cx, it.cy));
    const auto isGroup = [&](std::size_t i) { return t.items[i].kind == "GROUP"; };
    // Both margins follow the font, with 2 pixels as the least, so that frames stay apart even
    // with a tiny face.
    const int side = std::max(2, units.cx), gap = std::max(2, units.cy / 4);
    // The rectangles are changed in place, so a box that was inset or grown for one pair is
    // already in its new position when the next pair is compared.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!isGroup(i)) continue;
        for (std::size_t o = 0; o < out.size(); ++o) {
            if (o == i || !isGroup(o)) continue;
            CRect& inner = out[i];
            CRect& outer = out[o];
            // Side edges may coincide, but the inner top must lie strictly below the outer one.
            // That also keeps two identical boxes from each counting as nested in the other.
            const bool inside = inner.left >= outer.left && inner.right <= outer.right &&
                                inner.top > outer.top && inner.bottom <= outer.bottom;
            if (!inside) continue;
            inner.left = std::max(inner.left, outer.left + side);
            inner.right = std::min(inner.right, outer.right - side);
            // With units.cy = 16 and gap = 4, an inner box at 14 within an outer one at 10 moves
            // down to 30. One that already starts lower stays where it is, because the larger
            // value wins.
            inner.top = std::max(inner.top, outer.top + units.cy + gap);
            // The inner box keeps its bottom edge, so the room for its lower frame has to come
            // from the outer box.
            if (inner.bottom + gap > outer.bottom) outer.bottom = inner.bottom + gap;
        }
    }
    // Boxes side by side that share an edge are parted at its middle.
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t o = i + 1; o < out.size(); ++o) {
            if (!isGroup(i) || !isGroup(o)) continue;
            CRect& a = out[i];
            CRect& b = out[o];
            // Boxes that share no height are stacked and not side by side, so their side edges
            // cannot collide.
            if (a.top >= b.bottom || b.top >= a.bottom) continue;
            CRect& left = a.left <= b.left ? a : b;
            CRect& right = a.left <= b.left ? b : a;
            // Nothing is done when there is a real gap between the two, or when the right one ends
            // within the left one's width, which is the nested or stacked case and not a shared
            // edge.
            if (right.left > left.right || right.right <= left.right) continue;
            // Boxes from 0 to 100 and from 96 to 200 have their middle at 98, so the left one now
            // ends at 97 and the right one starts at 99.
            const int middle = (right.left + left.right) / 2;
            left.right = middle - 1;
            right.left = middle + 1;
        }
    // A combo box is as high as the display's theme makes it, which may be
    // more than its template leaves above the next row: that row and all
    // below it move down by the difference, and boxes across it grow.
    grown = 0;
    for (std::size_t c = 0; c < out.size(); ++c) {
        const std::string& kind = t.items[c].kind;
        if (kind != "COMBO" && kind != "XCOMBO") continue;
        const CRect combo = out[c];
        // This becomes the top of the nearest item below the combo that shares some of its width.
        // Items starting within gap of the combo's top count as the same row, and group boxes are
        // left out because they surround rows instead of forming one.
        int next = INT32_MAX;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (i != c && !isGroup(i) && out[i].top > combo.top + gap && out[i].left < combo.right &&
                out[i].right > combo.left)
                next = std::min(next, int(out[i].top));
        // Either nothing lies below this combo or the next row is already far enough down. Rows
        // moved for an earlier combo are seen at their new place, so one shortage is not made up
        // for twice.
        if (next == INT32_MAX || combo.top + comboHeight + gap <= next) continue;
        // A combo at 40 that is 30 high, with a gap of 4 and the next row at 60, needs 40 + 30 + 4
        // - 60 = 14 more pixels.
        const int shift = combo.top + comboHeight + gap - next;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Everything from that row down moves, whatever its column, so items standing side by
            // side stay aligned. A box that starts above the row and ends below it keeps its top
            // and only stretches.
            if (out[i].top >= next) {
                out[i].top += shift;
                out[i].bottom += shift;
            } else if (isGroup(i) && out[i].bottom > next) {
                out[i].bottom += shift;
            }
        }
        // The shifts of all combos add up, and the callers add the sum to the height of the page
        // or dialog, without which the last rows would be cut off.
        grown += shift;
    }
    return out;
}

// The height the theme gives a combo box.
int comboHeightOf(wxWindow* panel) {
    // The two controls exist only to be measured on the real parent, with its font and theme. They
    // take wxID_ANY so that they cannot be mistaken for a template item, and are destroyed before
    // the items are made.
    auto* choice = new wxChoice(panel, wxID_ANY);
    int h = choice->GetBestSize().y;
    choice->Destroy();
    auto* combo = new CExtendedComboBox;
    combo->Create(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    // The taller of the two kinds counts for both, so itemRects needs only one height for COMBO
    // and XCOMBO items.
    h = std::max(h, combo->GetBestSize().y);
    combo->Destroy();
    return h;
}

// Answers how much higher than its template the layout made the page.
int buildItems(wxWindow* panel, const DialogTemplate& t) {
    const BaseUnits units = baseUnitsOf(panel);
    int grown = 0;
    const std::vector<CRect> rects = itemRects(units, t, comboHeightOf(panel), grown);
    // Controls are made in template order with empty captions, which setItemTexts fills in later
    // by id. Order matters for radio buttons, since each one without the group style joins the
    // group opened before it. Both combo kinds get a height of -1 and so take their natural
    // height, for which itemRects has made room.
    for (std::size_t k = 0; k < t.items.size(); ++k) {
        const auto& it = t.items[k];
        const CRect r = rects[k];
        const wxPoint pos(r.left, r.top);
        const wxSize size(r.Width(), r.Height());
        if (it.kind == "GROUP")
            new wxStaticBox(panel, it.id, wxString(), pos, size);
        else if (it.kind == "CHECK")
            new wxCheckBox(panel, it.id, wxString(), pos, size);
        else if (it.kind == "RADIO")
            new wxRadioButton(panel, it.id, wxString(), pos, size, (it.style & 1) ? wxRB_GROUP : 0);
        else if (it.kind == "EDIT")
            new wxTextCtrl(panel, it.id, wxString(), pos, size, (it.style & 1) ? wxTE_CENTRE : 0);
        else if (it.kind == "MULTIEDIT")
            new wxTextCtrl(panel, it.id, wxString(), pos, size, wxTE_MULTILINE);
        else if (it.kind == "MYEDIT")
            new CMyEdit(panel, it.id, pos, size);
        else if (it.kind == "STATIC" || it.kind == "CSTATIC") {
            // Without wxST_NO_AUTORESIZE the control would shrink or grow to its caption when the
            // label is set, and would lose the width the template gave it.
            auto* w = new wxStaticText(panel, it.id, wxString(), pos, size,
                                       it.kind == "CSTATIC" ? wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE
                                                            : wxST_NO_AUTORESIZE);
            // A template row can be lower than a line of the actual font. The height is then
            // raised to the control's own best height while the width stays.
            if (w->GetBestSize().y > size.y) w->SetSize(size.x, w->GetBestSize().y);
        } else if (it.kind == "BUTTON")
            new wxButton(panel, it.id, wxString(), pos, size);
        else if (it.kind == "COMBO")
            new wxChoice(panel, it.id, pos, wxSize(size.x, -1));
        else if (it.kind == "XCOMBO") {
            auto* c = new CExtendedComboBox;
            c->Create(panel, it.id, pos, wxSize(size.x, -1));
        } else if (it.kind == "COLOUR")
            new wxColourPickerCtrl(panel, it.id, *wxBLACK, pos, size);
        else if (it.kind == "TREE") {
            auto* tree = new columntree::CColumnTreeCtrl;
            tree->setResources(&sheetResources());
            tree->Create(panel, it.id, pos, size,
                         columntree::TVS_HASBUTTONS | columntree::TVS_HASLINES | columntree::TVS_LINESATROOT);
        }
    }
    return grown;
}

void setItemTexts(wxWindow* panel, int resource) {
    // Ids without a control on this window are passed over, so a caption entry with no matching
    // item does no harm.
    for (const auto& t : pageTexts(resource))
        if (wxWindow* w = panel->FindWindow(t.id)) w->SetLabel(wx(ui(t.text)));
}

// wxQueueEvent takes ownership of the event and delivers it on a later pass of the event loop. The
// caller therefore finishes its own work, even destroying its window, before the receiver acts.
// With no target the message is dropped and nothing is allocated.
void queueMessage(wxWindow* to, UINT message, WPARAM wParam, LPARAM lParam = 0) {
    if (to)
        wxQueueEvent(
            to, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, wParam, lParam));
}

} // namespace

// ---- the page base ----

wxWindow* CPropertyPage::item(int id) const {
    // The answer is null both without a panel and for an unknown id. The helpers below build on
    // that: reading then gives false or an empty text, and writing does nothing.
    return panel_ ? panel_->FindWindow(id) : nullptr;
}

// The order matters: the panel must exist before its font can be measured, the items before their
// captions can be set, and onInit comes last because it looks up finished controls.
void CPropertyPage::create(wxWindow* parent) {
    const DialogTemplate& t = pageTemplate(resource_);
    panel_ = new wxPanel(parent, wxID_ANY);
    const CRect box = toPixels(baseUnitsOf(panel_), 0, 0, t.cx, t.cy);
    const int grown = buildItems(panel_, t);
    panel_->SetSize(box.Width(), box.Height() + grown);
    // CPage1::onInit reads this minimum back as the page's size when its tree needs more width.
    panel_->SetMinSize(wxSize(box.Width(), box.Height() + grown));
    setItemTexts(panel_, resource_);
    // Button, check and radio events travel up from the control to the panel, so one binding per
    // event type serves the whole page. Handlers that a page binds in onInit come later and are
    // therefore asked first; they must skip the events that should still reach onCommand.
    panel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { onCommand(e.GetId()); });
    panel_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { onCommand(e.GetId()); });
    panel_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { onCommand(e.GetId()); });
    onInit();
}

void CPropertyPage::post(UINT message, WPARAM wParam) const {
    queueMessage(control, message, wParam);
}

// The controls are taken before the message is queued, so whoever handles it can read the page's
// fields directly.
void CPropertyPage::applyPressed() {
    exchange(true);
    modified = true;
    post(kMsgApply, 0);
}

bool CPropertyPage::checked(int id) const {
    // One id can name either kind of control, so both are tried. An id that is neither counts as
    // not checked.
    if (auto* c = dynamic_cast<wxCheckBox*>(item(id))) return c->GetValue();
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) return r->GetValue();
    return false;
}

// SetValue sends no command event, so showing a state through here does not come back as a click
// in onCommand.
void CPropertyPage::setChecked(int id, bool on) {
    if (auto* c = dynamic_cast<wxCheckBox*>(item(id))) c->SetValue(on);
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(on);
}

void CPropertyPage::enable(int id, bool on) {
    if (wxWindow* w = item(id)) w->Enable(on);
}

std::u16string CPropertyPage::text(int id) const {
    if (auto* t = dynamic_cast<wxTextCtrl*>(item(id))) return u16(t->GetValue());
    if (wxWindow* w = item(id)) return u16(w->GetLabel());
    return {};
}

void CPropertyPage::setText(int id, std::u16string_view s) {
    // ChangeValue is used because SetValue would send wxEVT_TEXT and make a text set by the
    // program look like typing.
    if (auto* t = dynamic_cast<wxTextCtrl*>(item(id)))
        t->ChangeValue(wx(s));
    else if (wxWindow* w = item(id))
        w->SetLabel(wx(s));
}

// ---- the line-and-fill dialog ----

int CExtraOption::DoModal(wxWindow* parent) {
    // Only the presence of the variables counts, not their values. A run marked non-interactive
    // gets IDCANCEL at once and leaves the block as it is, unless dialogs are explicitly asked
    // for.
    if (std::getenv("VARNIK_NONINTERACTIVE") && !std::getenv("VARNIK_SHOW_DIALOGS")) return IDCANCEL;
    const DialogTemplate& t = pageTemplate(106);
    wxDialog dialog(parent, wxID_ANY, wx(ui(UiText::kMoreSettings)));
    const CRect box = toPixels(baseUnitsOf(&dialog), 0, 0, t.cx, t.cy);
    dialog.SetClientSize(box.Width(), box.Height());
    const int grown = buildItems(&dialog, t);
    // The height is set a second time because only buildItems knows how far the combo boxes have
    // pushed the rows down.
    dialog.SetClientSize(box.Width(), box.Height() + grown);
    if (const IconTemplate* icon = sheetResources().icon(511)) {
        wxIcon i;
        i.CopyFromBitmap(varnik::ui::makeIcon(*icon));
        dialog.SetIcon(i);
    }
    // When nothing can be loaded the dialog still appears, but with empty captions and without the
    // handlers below, and the answer is IDCANCEL however it was closed.
    if (!state.load(block, graph)) {
        dialog.ShowModal();
        return IDCANCEL;
    }
    setItemTexts(&dialog, 106);
    // Redraws every radio button from state, both its mark and whether it can be used. The line
    // types 0 to 4 belong to ids 346 to 350, so lineType 2 marks 348.
    auto show = [&] {
        auto set = [&](int id, bool on, bool enabled) {
            if (auto* r = dynamic_cast<wxRadioButton*>(dialog.FindWindow(id))) {
                r->SetValue(on);
                r->Enable(enabled);
            }
        };
        for (int i = 0; i < 5; ++i)
            set(346 + i, state.lineType == i, true);
        set(352, state.fillOn == 0, true);
        set(351, state.fillOn != 0, state.fillOnEnabled);
        set(353, state.fillMode == 0, state.positiveEnabled);
        set(354, state.fillMode == 1, state.alternatingEnabled);
        set(355, state.fillMode == 2, state.previousEnabled);
    };
    show();
    // A click goes to state first and the buttons are then redrawn from it, since choosing one
    // option can change which others are available.
    dialog.Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent& e) {
        state.click(e.GetId());
        show();
    });
    dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        // Only this button calls apply on the block; the other ways out skip it.
        if (e.GetId() == 343) {
            state.apply(block, graph);
            dialog.EndModal(IDOK);
        } else if (e.GetId() == 340)
            dialog.EndModal(IDCANCEL);
    });
    // Escape is switched off, so the dialog ends only through its buttons or its close box.
    dialog.SetEscapeId(wxID_NONE);
    // The dialog lives on the stack, so closing may only end the modal loop; its destruction is
    // left to the end of DoModal.
    dialog.Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent&) { dialog.EndModal(IDCANCEL); });
    return dialog.ShowModal() == IDOK ? IDOK : IDCANCEL;
}

// ---- display page ----

CPage1::CPage1() : CPropertyPage(509, UiText::kDisplayParameters) {}

// The columns come first because fillTree sets cells in them, and the tree can only be filled once
// fillPages has loaded the block.
void CPage1::onInit() {
    tree_ = dynamic_cast<columntree::CColumnTreeCtrl*>(item(510));
    if (tree_) {
        tree_->ModifyTreeStyle(0, 0x1105);
        // Each column at least as wide as its header's text; the tree (and
        // the page with it) grows to hold them, so no header is cut.
        struct Column {
            UiText title;
            int width, sortKind;
        };
        const Column columns[] = {{UiText::kGraphName, 180, 0},
                                  {UiText::kColor, 30, -1},
                                  {UiText::kGraphLineWidth, 30, -1},
                                  {UiText::kMoreSettings, 30, -1}};
        // The titles are measured in the header's own font, which may differ from that of the
        // rows. A tree without a header window is measured itself.
        wxWindow* header = tree_->header() ? tree_->header() : static_cast<wxWindow*>(tree_);
        wxClientDC dc(header);
        dc.SetFont(header->GetFont());
        int total = 0;
        for (int i = 0; i < 4; ++i) {
            const std::u16string title = ui(columns[i].title);
            // The 24 pixels leave room around the text: a title 40 pixels wide in a column meant
            // to be 30 gives a column of 64.
            const int width = std::max(columns[i].width, dc.GetTextExtent(wx(title)).x + 24);
            tree_->InsertColumn(i, title, columntree::HDF_CENTER, width, columns[i].sortKind);
            total += width;
        }
        // The vertical scroll bar takes its width from the columns, so it is counted in. Columns
        // of 400 and a bar of 15 need 419; a tree 380 wide then grows by 39, and the page by the
        // same 39.
        const int needed = total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree_) + 4;
        const wxSize size = tree_->GetSize();
        if (needed > size.x) {
            const int grow = needed - size.x;
            tree_->SetSize(size.x + grow, size.y);
            const wxSize page = panel_->GetMinSize();
            panel_->SetMinSize(wxSize(page.x + grow, page.y));
            panel_->SetSize(page.x + grow, page.y);
        }
        fillTree();
    }
    // The tree reports edits as window messages with the item's id in wParam. Numbers not handled
    // here are skipped so that other handlers can still see them.
    panel_->Bind(varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent& e) {
        switch (e.GetMessage()) {
        case columntree::kMsgColourChanged:
            onColourChanged(e.GetWParam(), static_cast<uint32_t>(e.GetLParam()));
            break;
        case columntree::kMsgItemClicked:
            onItemSelected(e.GetWParam());
            break;
        case 3029:
            // The typed text travels in a derived event class. A plain event with the same number
            // carries no text and is ignored.
            if (auto* t = dynamic_cast<columntree::ColumnTreeTextMessage*>(&e))
                onWidthEdited(e.GetWParam(), t->text());
            break;
        case 3030:
            onButtonCell(e.GetWParam());
            break;
        default:
            e.Skip();
            break;
        }
    });
    const LegendControls l = legendControlsOf(legendMode);
    setChecked(320, l.legendChecked);
    enable(359, l.radiosEnabled);
    enable(347, l.radiosEnabled);
    // An empty optional means the mode says nothing about this button, which then keeps its
    // present state.
    if (l.allValues) setChecked(359, *l.allValues);
    if (l.abscissaOnly) setChecked(347, *l.abscissaOnly);
    exchange(false);
}

void CPage1::fillTree() {
    using namespace columntree;
    tree_->DeleteAllItems();
    // The rows hold item ids that DeleteAllItems has just made stale, so both lists are emptied
    // together.
    rows.clear();
    for (const AxisGroup& g : groupGraphsByAxis(*block)) {
        const ItemId group = tree_->InsertItem(fieldText(block->axis[g.axis].Text, kBelvarTextUnits),
                                               TVI_ROOT, TVI_ROOT, true);
        for (int32_t i : g.graphs) {
            const std::u16string name = fieldText(block->graph_text[i], kBelvarTextUnits);
            const ItemId it = tree_->InsertItem(name, group, TVI_ROOT, block->valid[i] != 0);
            tree_->SetCell(it, 1, u"", false, CellKind::ColourSwatch, block->graph_color[i]);
            tree_->SetCell(it, 2, decimal(block->line_width[i]), false, CellKind::Edit, 0xFFFFFF);
            tree_->SetCellWithIcon(it, 3, u"", 511, false, CellKind::IconButton);
            // Links the tree item to its graph index; the handlers below search these rows by item
            // id. Group rows are not entered, so a message about a group matches nothing and
            // changes nothing.
            rows.push_back({it, block->valid[i] != 0, i, block->line_width[i], name});
        }
        tree_->Expand(group, TVE_EXPAND);
    }
}

void CPage1::exchange(bool take) {
    if (!panel_) return;
    if (take)
        showCursor = checked(336) ? 1 : 0;
    else
        setChecked(336, showCursor != 0);
}

void CPage1::onCommand(int id) {
    switch (id) {
    case 320: {
        const bool on = checked(320);
        enable(359, on);
        enable(347, on);
        // Switching the legend back on restores the mode according to the button 359 left marked,
        // which was only disabled in the meantime.
        legendMode = legendModeAfter(on, checked(359));
        break;
    }
    case 359:
        // The two buttons are kept opposite by hand: marking 359 gives mode 1 and clears 347, and
        // marking 347 gives mode 2 and clears 359.
        legendMode = checked(359) ? 1 : 2;
        setChecked(347, !checked(359));
        break;
    case 347:
        legendMode = checked(347) ? 2 : 1;
        setChecked(359, !checked(347));
        break;
    case 507: {
        // This does the work of applyPressed with one step more: the check marks live only in the
        // tree until now and must reach the block before the message is queued.
        exchange(true);
        std::vector<std::pair<int32_t, bool>> checks;
        for (const Row& r : rows)
            checks.emplace_back(r.graph, tree_ && tree_->GetCheck(r.item));
        applyGraphChecks(*block, checks);
        modified = true;
        post(kMsgApply, 0);
        break;
    }
    case 508:
        cancelPressed();
        break;
    default:
        break;
    }
}

void CPage1::onColourChanged(uint64_t item, uint32_t colour) {
    for (const Row& r : rows)
        if (r.item == item) {
            // The colour goes straight into the page's block without waiting for Apply, and the
            // graph is remembered as changed until fillPages clears the set.
            block->graph_color[r.graph] = colour;
            changedGraphs.insert(r.graph);
        }
}

void CPage1::onItemSelected(uint64_t item) {
    for (const Row& r : rows)
        if (r.item == item) selectedGraph = r.graph;
}

void CPage1::onWidthEdited(uint64_t item, std::u16string_view text) {
    for (Row& r : rows)
        if (r.item == item) {
            const LineWidthEdit e = checkLineWidthText(text, r.lineWidth);
            // The cell is rewritten whether or not the input was accepted, so a refused text does
            // not stay on show. Only an accepted width reaches the row and the block, and the
            // row's value serves as the reference for the next edit.
            if (tree_) tree_->SetCell(item, 2, e.shown, false, columntree::CellKind::Edit, 0xFFFFFF);
            if (e.taken) {
                r.lineWidth = *e.taken;
                block->line_width[r.graph] = *e.taken;
            }
        }
}

void CPage1::onButtonCell(uint64_t item) {
    for (const Row& r : rows)
        if (r.item == item) {
            // The dialog works on the block in place through a plain pointer, while the page keeps
            // ownership. Its answer can be ignored because it writes the block itself when
            // confirmed.
            extraOption.block = block.get();
            extraOption.graph = r.graph;
            extraOption.DoModal(panel_);
        }
}

// ---- grid page ----

CPage2::CPage2() : CPropertyPage(212, UiText::kGridPageTitle) {}

void CPage2::onInit() {
    // grid.init comes before exchange, which shows the flags and enabled states kept in grid.
    grid.init();
    setText(249, formatEdge(lowerY));
    setText(251, formatEdge(upperY));
    exchange(false);
}

void CPage2::exchange(bool take) {
    if (!panel_) return;
    if (take) {
        grid.flags = {checked(241), checked(242), checked(243), checked(244)};
        leftX = readEdge(text(252));
        rightX = readEdge(text(253));
        return;
    }
    setChecked(241, grid.flags.verticalMarking != 0);
    setChecked(242, grid.flags.horizontalMarking != 0);
    setChecked(243, grid.flags.horizontalLines != 0);
    setChecked(244, grid.flags.verticalLines != 0);
    enable(243, grid.horizontalLinesEnabled);
    enable(244, grid.verticalLinesEnabled);
    setText(252, formatEdge(leftX));
    setText(253, formatEdge(rightX));
}

void CPage2::onCommand(int id) {
    switch (id) {
    case 241:
    case 242:
    case 243:
    case 244:
        // grid decides what a click means for all four boxes, so they are all shown again from its
        // flags afterwards.
        grid.click(id, checked(id));
        exchange(false);
        break;
    case 279:
        // exchange covers only the X edges, so the Y edges are read here, and before applyPressed
        // queues its message.
        lowerY = readEdge(text(249));
        upperY = readEdge(text(251));
        applyPressed();
        break;
    case 280:
        cancelPressed();
        break;
    default:
        break;
    }
}

// ---- colours and fonts ----

CPage3::CPage3() : CPropertyPage(213, UiText::kColorsAndFonts) {}

uint32_t* CPage3::colourOf(int id) {
    switch (id) {
    case 293:
        return &gridColor;
    case 294:
        return &cursorColor;
    case 295:
        return &fonColor;
    case 296:
        return &digitsColor;
    case 297:
        return &legendColor;
    default:
        return nullptr;
    }
}

void CPage3::onInit() {
    // These captions replace the ones set by create. The numbers are only text for the user; the
    // size itself is settled by fontSizeAfterEdit.
    const std::u16string range = u" (" + ui(UiText::kFrom) + u" 8 " + ui(UiText::kTo) + u" 30)";
    setText(310, ui(UiText::kLegendFontSize) + range);
    setText(316, ui(UiText::kMarkingFontSize) + range);
    for (int id : {269, 403})
        if (wxWindow* w = item(id))
            w->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
                fontEditLeft(id);
                e.Skip();
            });
    panel_->Bind(wxEVT_COLOURPICKER_CHANGED,
                 [this](wxColourPickerEvent& e) { colourChosen(e.GetId(), colorrefOf(e.GetColour())); });
    exchange(false);
    // This handler was bound after the one in create and so runs first. It deals with its two
    // buttons and hands all others on.
    panel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == 281)
            applyPressed();
        else if (e.GetId() == 282)
            cancelPressed();
        else
            e.Skip();
    });
}

void CPage3::colourChosen(int id, uint32_t colour) {
    uint32_t* c = colourOf(id);
    if (!c) return;
    modified = colour != *c;
    *c = colour;
}

void CPage3::fontEditLeft(int id) {
    // Every id other than 269 means the marking size, so a further size field would need its own
    // case here.
    int32_t& size = id == 269 ? fontSizeLegend : fontSize;
    // The previous size is passed along with the text, and the field then shows whatever number
    // came out, so field and variable agree after each edit.
    size = fontSizeAfterEdit(text(id), size);
    setText(id, decimal(size));
}

void CPage3::exchange(bool take) {
    if (!panel_) return;
    if (take) {
        // Apply can arrive while the focus is still in one of the edits, so both are settled here
        // instead of relying on the focus event.
        fontEditLeft(269);
        fontEditLeft(403);
        return;
    }
    setText(269, decimal(fontSizeLegend));
    setText(403, decimal(fontSize));
    // The result of colourOf is used without a null test, which holds because 293 to 297 all have
    // a case there. Widening this range requires a new case as well.
    for (int id = 293; id <= 297; ++id)
        if (auto* p = dynamic_cast<wxColourPickerCtrl*>(item(id))) p->SetColour(wxColourOf(*colourOf(id)));
}

// ---- scale page ----

CPage4::CPage4() : CPropertyPage(216, UiText::kScale) {}

void CPage4::onInit() {
    scale.init();
    exchange(false);
    // Each time the tab comes up its radios show the page's values again.
    panel_->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown()) exchange(false);
    });
}

void CPage4::exchange(bool take) {
    if (!panel_ || take) return; // the radios write the types as they are clicked
    // Each radio button is compared with a type number, Y with 0 and 1 and X with 0 to 2, so an
    // xType of 2 marks only 273 in its group.
    setChecked(318, scale.yType == 0);
    setChecked(240, scale.yType == 1);
    setChecked(271, scale.xType == 0);
    setChecked(272, scale.xType == 1);
    setChecked(273, scale.xType == 2);
    enable(271, scale.uniformXEnabled);
    enable(272, scale.logXEnabled);
    enable(273, scale.octaveXEnabled);
    enable(240, scale.logYAllowed);
}

void CPage4::onCommand(int id) {
    if (id == 283)
        applyPressed();
    else if (id == 284)
        cancelPressed();
    else
        scale.click(id);
}

// ---- caption page ----

CPage5::CPage5() : CPropertyPage(218, UiText::kCaption) {}

void CPage5::onInit() {
    if (wxWindow* w = item(286))
        w->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            editLeft();
            e.Skip();
        });
    exchange(false);
}

void CPage5::editLeft() {
    headerText = text(286);
    const std::u16string clean = cleanHeaderText(headerText);
    // The field is rewritten only when cleaning changed something, which spares the caret and
    // selection otherwise.
    if (clean != headerText) {
        headerText = clean;
        setText(286, clean);
    }
}

void CPage5::exchange(bool take) {
    if (!panel_) return;
    if (take) {
        headerShown = checked(287);
        headerText = text(286);
        return;
    }
    setChecked(287, headerShown);
    setText(286, headerText);
    // The text can only be edited while the caption is shown; onCommand keeps the same rule when
    // the box is clicked.
    enable(286, headerShown);
}

void CPage5::onCommand(int id) {
    switch (id) {
    case 287:
        headerShown = checked(287);
        enable(286, headerShown);
        break;
    case 289:
        applyPressed();
        break;
    case 290:
        cancelPressed();
        break;
    default:
        break;
    }
}

// ---- the window text edit ----

CMyEdit::CMyEdit(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxString(), pos, size, wxTE_MULTILINE) {
    Bind(wxEVT_CONTEXT_MENU, &CMyEdit::onContextMenu, this);
    // The window text field holds 399 UTF-16 units; a longer text is cut
    // where it does not split a surrogate pair.
    Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        const std::u16string t = u16(GetValue());
        if (t.size() > kMaxWindowTextUnits) {
            // The extra unit is for the terminating zero.
            char16_t field[kMaxWindowTextUnits + 1];
            setFieldText(field, kMaxWindowTextUnits + 1, t);
            // ChangeValue moves the caret, so its place is kept and then limited to the shortened
            // text: a caret at 405 ends up at the new end. As ChangeValue sends no text event,
            // this handler does not call itself.
            const long at = GetInsertionPoint();
            ChangeValue(wx(fieldText(field, kMaxWindowTextUnits + 1)));
            SetInsertionPoint(std::min(at, GetLastPosition()));
        }
        e.Skip();
    });
}

void CMyEdit::onContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(501, wx(ui(UiText::kGraphName)));
    menu.Append(503, wx(ui(UiText::kOrdinateValue)));
    menu.Append(502, wx(ui(UiText::kAbscissaValue)));
    menu.AppendSeparator();
    menu.Append(504, wx(ui(UiText::kDeltaY)));
    menu.Append(505, wx(ui(UiText::kDeltaX)));
    // The menu runs to its end here and returns the chosen id, or wxID_NONE when it is dismissed.
    // The entries stand in a different order from their numbers, so the ids must not be derived
    // from positions.
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen == wxID_NONE) return;
    if (chosen >= 501 && chosen <= 505) command(chosen);
}

void CMyEdit::command(int menuCommand) {
    // The event is processed at once and not queued. It goes to the parent panel, where
    // CPage6::onInit has bound the handler that writes the tag into the edit.
    varnik::ui::WindowMessageEvent e(varnik::ui::EVT_WINDOW_MESSAGE, kMsgInsertTag, menuCommand, 0);
    GetParent()->ProcessWindowEvent(e);
}

// ---- additional windows ----

CPage6::CPage6() : CPropertyPage(222, UiText::kAdditionalWindowParameters) {}

void CPage6::onInit() {
    for (int id : {329, 331})
        enable(id, false);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(326)))
        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
            // The edit's own length check runs too.
            e.Skip();
            // Each keystroke starts the wait anew, so the text is stored once, 300 ms after the
            // last change.
            timer_.StartOnce(300);
        });
    // The timer sends its events to the panel, so it needs the panel as owner before its first
    // start.
    timer_.SetOwner(panel_, 0);
    panel_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { timerElapsed(); });
    panel_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        if (e.GetId() == 325) {
            windows.selectPosition(e.GetSelection());
            showWindow();
        }
    });
    panel_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == 335) windows.selectBinding(e.GetSelection());
    });
    panel_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent& e) {
        // A negative index means that no window is selected, and there is no record to write to.
        if (windows.currentIndex < 0) return;
        AdditionalWindowRecord& w = block->windows[windows.currentIndex];
        const uint32_t c = colorrefOf(e.GetColour());
        if (e.GetId() == 329) windows.currentFonColor = w.FonColor = c;
        if (e.GetId() == 331) windows.currentTextColor = w.TextColor = c;
    });
    panel_->Bind(varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent& e) {
        if (e.GetMessage() == kMsgInsertTag)
            insertTag(static_cast<int>(e.GetWParam()));
        else
            e.Skip();
    });
    if (auto* combo = dynamic_cast<CExtendedComboBox*>(item(335))) {
        const auto entries = windows.bindingEntries();
        // Entries that cannot be chosen are still added and only disabled. The position in the
        // list thus stays equal to the entry's index, on which showWindow relies when it selects
        // GraphIndex.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            combo->AddString(wx(entries[i].text));
            combo->EnableItem(static_cast<int>(i), entries[i].enabled);
        }
    }
    // This comes after the combo has been filled, because showWindow selects only a position that
    // already exists there.
    windows.init();
    showWindow();
}

// Rebuilds the list and every control that depends on the selected window. It has to run after
// each change of selection and after windows are added or removed.
void CPage6::showWindow() {
    if (!panel_) return;
    if (auto* list = dynamic_cast<wxChoice*>(item(325))) {
        list->Clear();
        for (const auto& t : windows.listTexts())
            list->Append(wx(t));
        list->SetSelection(windows.selectedPosition());
    }
    const bool on = windows.controlsEnabled();
    for (int id : {326, 325, 335, 323})
        enable(id, on);
    enable(321, windows.addEnabled());
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(326))) {
        // Without a text event the timer is not started, so merely showing a window does not store
        // its text again.
        edit->ChangeValue(wx(windows.editText()));
    }
    // With no window to edit there is no record to read, so the pickers and the binding keep what
    // they last showed.
    if (!on) return;
    const AdditionalWindowRecord& w = block->windows[windows.currentIndex];
    if (auto* p = dynamic_cast<wxColourPickerCtrl*>(item(329))) p->SetColour(wxColourOf(w.FonColor));
    if (auto* p = dynamic_cast<wxColourPickerCtrl*>(item(331))) p->SetColour(wxColourOf(w.TextColor));
    // A GraphIndex below 0 or past the last entry leaves the combo's selection untouched.
    if (auto* combo = dynamic_cast<CExtendedComboBox*>(item(335)))
        if (w.GraphIndex >= 0 && static_cast<unsigned>(w.GraphIndex) < combo->GetCount())
            combo->SetSelection(w.GraphIndex);
}

void CPage6::add() {
    if (windows.add()) showWindow();
}

void CPage6::remove() {
    windows.remove();
    showWindow();
}

void CPage6::insertTag(int command) {
    const std::u16string tag = tagOfCommand(command, TranslateText(kDeltaSuffix));
    // An empty tag inserts nothing; otherwise the tag goes in at the caret.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(326)); edit && !tag.empty()) edit->WriteText(wx(tag));
}

void CPage6::destroyed() {
    // The timer's owner is the panel that is going away, so it must be stopped before the base
    // class lets go of it.
    timer_.Stop();
    CPropertyPage::destroyed();
}

void CPage6::timerElapsed() {
    // The call can also come from exchange while the wait is still running; stopping the timer
    // keeps the same text from being stored a second time.
    timer_.Stop();
    if (windows.currentIndex < 0) return;
    windows.storeText(text(326));
}

void CPage6::exchange(bool take) {
    // Apply pressed within 300 ms of the last keystroke would otherwise miss the newest text.
    // Nothing is done in the other direction, as showWindow fills the controls.
    if (take && panel_ && timer_.IsRunning()) timerElapsed();
}

void CPage6::onCommand(int id) {
    switch (id) {
    case 321:
        add();
        break;
    case 323:
        remove();
        break;
    case 332:
        applyPressed();
        break;
    case 333:
        cancelPressed();
        break;
    default:
        break;
    }
}

// ---- the sheet ----

CPropSheet::CPropSheet(wxWindow* parentControl) : control(parentControl) {
    // The scale page is left out of the list; Create appends it when it is asked for.
    pages_ = {&m_Page1, &m_Page2, &m_Page3, &m_Page5, &m_Page6};
}

CPropSheet::~CPropSheet() {
    detachWindow();
}

// Lets a window go without its handlers: it may end after the sheet, or
// after a new window has replaced it.
void CPropSheet::detachWindow() {
    if (!frame_) return;
    // Each Unbind must name the same event, method and object as the Bind in Create, or the old
    // window would keep calling into this sheet.
    frame_->Unbind(wxEVT_CLOSE_WINDOW, &CPropSheet::onClose, this);
    frame_->Unbind(wxEVT_ACTIVATE, &CPropSheet::onActivate, this);
    frame_->Unbind(varnik::ui::EVT_WINDOW_MESSAGE, &CPropSheet::onMessage, this);
    frame_->Unbind(wxEVT_DESTROY, &CPropSheet::onDestroyed, this);
    // The pages are told before the frame goes, so that they stop using controls about to
    // disappear.
    for (CPropertyPage* p : pages_)
        p->destroyed();
    // Destroy may only take effect later for a top-level window, so the frame is hidden to vanish
    // at once.
    frame_->Hide();
    frame_->Destroy();
    frame_ = nullptr;
    book_ = nullptr;
    placed = false;
}

void CPropSheet::onClose(wxCloseEvent&) {
    close();
}

void CPropSheet::onActivate(wxActivateEvent& e) {
    e.Skip();
    if (e.GetActive()) {
        closing = false;
        return;
    }
    // The window taking activation is known once the change is done.
    wxFrame* f = frame_;
    f->CallAfter([this, f] {
        // By the time this runs the frame may have been released or replaced; a call that belongs
        // to an earlier window is dropped.
        if (f != frame_) return;
        wxWindow* active = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* t = dynamic_cast<wxTopLevelWindow*>(w); t && t != frame_ && t->IsActive()) active = t;
        // This is null when no other window of this program is active, for example after a switch
        // to another program.
        deactivated(active);
    });
}

void CPropSheet::onMessage(varnik::ui::WindowMessageEvent& e) {
    if (e.GetMessage() == kWmDestroy)
        destroy();
    else if (e.GetMessage() == kWmClose)
        close();
    else
        e.Skip();
}

void CPropSheet::onDestroyed(wxWindowDestroyEvent& e) {
    e.Skip();
    // Destroy events of child windows travel up to the frame as well, and only the frame's own end
    // counts here.
    if (e.GetWindow() != frame_) return;
    frame_ = nullptr;
    book_ = nullptr;
    placed = false;
    for (CPropertyPage* p : pages_)
        p->destroyed();
    // destroy() sets closing and posts the message itself, so this posts it only when the window
    // ended another way, as through close().
    if (!closing) {
        closing = true;
        post(kMsgDestroyed, 0);
    }
}

bool CPropSheet::Create(CPoint mouse) {
    // The previous window goes first and without its handlers, so its end neither posts a message
    // nor clears the pointers of the new one.
    detachWindow();
    closing = false;
    placed = false;
    // All six pages get the target, including the scale page, which may not be in pages_ yet.
    for (CPropertyPage* p : {static_cast<CPropertyPage*>(&m_Page1), static_cast<CPropertyPage*>(&m_Page2),
                             static_cast<CPropertyPage*>(&m_Page3), static_cast<CPropertyPage*>(&m_Page4),
                             static_cast<CPropertyPage*>(&m_Page5), static_cast<CPropertyPage*>(&m_Page6)})
        p->control = control;
    // pages_ outlives the window, so the flag keeps the page from being appended again at the next
    // Create. Once added, it stays as the last tab even if a later request is different.
    if (!scalePageAdded && showScaleRequest == 1 && pages_.size() < 6) {
        pages_.push_back(&m_Page4);
        scalePageAdded = true;
    }
    // "Параметры" is the sheet's own caption until its window is up.
    frame_ = new wxFrame(nullptr, wxID_ANY, wx(ui(UiText::kParameters)), wxDefaultPosition, wxDefaultSize,
                         wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR);
    book_ = new wxNotebook(frame_, wxID_ANY);
    for (CPropertyPage* p : pages_) {
        p->create(book_);
        book_->AddPage(p->panel(), wx(ui(p->titleText())));
    }
    // A start page outside the existing tabs falls back to the first one.
    book_->SetSelection(startPage >= 0 && startPage < pageCount() ? startPage : 0);
    frame_->SetTitle(wx(ui(UiText::kGraphParameters)));
    // The frame must have its final size before placeSheet is asked, since the position depends on
    // the outer size.
    frame_->SetClientSize(book_->GetBestSize());

    // A point outside every display gives wxNOT_FOUND, and display 0 is used instead.
    const int display = wxDisplay::GetFromPoint(wxPoint(mouse.x, mouse.y));
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    const wxSize outer = frame_->GetSize();
    const int minimised = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y));
    // GetRight and GetBottom name the last pixel inside the area, while CRect takes the edge just
    // beyond it: an area starting at 0 and 1920 wide has its right at 1919 and is passed as 1920.
    // The height of 24 stands in when the system reports no caption height.
    const CRect r = placeSheet(CSize(outer.x, outer.y), mouse,
                               CRect(area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1),
                               minimised > 0 ? minimised : 24);
    frame_->Move(r.left, r.top);
    placed = true;

    // The handlers are bound only after layout and placing, so events raised while the window is
    // being built do not reach them.
    frame_->Bind(wxEVT_CLOSE_WINDOW, &CPropSheet::onClose, this);
    frame_->Bind(wxEVT_ACTIVATE, &CPropSheet::onActivate, this);
    frame_->Bind(varnik::ui::EVT_WINDOW_MESSAGE, &CPropSheet::onMessage, this);
    frame_->Bind(wxEVT_DESTROY, &CPropSheet::onDestroyed, this);
    frame_->Show();
    // A popup shown by a click takes activation, as the sheet did where it came from.
    frame_->Raise();
    return true;
}

int CPropSheet::activePage() const {
    return book_ ? book_->GetSelection() : -1;
}

std::u16string CPropSheet::caption() const {
    return frame_ ? u16(frame_->GetTitle()) : std::u16string();
}

void CPropSheet::post(UINT message, WPARAM wParam) const {
    queueMessage(control, message, wParam);
}

void CPropSheet::deactivated(wxWindow* activated) {
    if (!frame_) return;
    // Activation that moved to a window owned by the sheet is not a loss, so the parents are
    // followed upwards in search of the frame.
    for (wxWindow* w = activated; w; w = w->GetParent())
        if (w == frame_) return;
    // A modal dialog opened from a page has the page as its parent.
    if (!activated)
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal())
                for (wxWindow* p = d->GetParent(); p; p = p->GetParent())
                    if (p == frame_) return;
    // The 1 tells a loss of activation from close(), which sends 0. The window itself stays open
    // here.
    post(kMsgEnd, 1);
}

void CPropSheet::close() {
    // The message is queued first; the frame's end then lets onDestroyed post kMsgDestroyed after
    // it, so the control receives the two in that order.
    post(kMsgEnd, 0);
    if (frame_) frame_->Destroy();
}

void CPropSheet::destroy() {
    placed = false;
    // A second call does nothing, which keeps kMsgDestroyed to one per window. frame_ is left set
    // here and cleared in onDestroyed.
    if (closing || !frame_) return;
    closing = true;
    post(kMsgDestroyed, 0);
    frame_->Destroy();
}

namespace {
double uniformX(const Struct_belvar& b, int32_t point) {
    // A block with fewer than two points has no step, and a size of 1 would divide by zero below.
    if (b.size < 2) return b.x_first;
    // With x_first 0, x_end 10 and 11 points, point 3 lies at 3, and the last point, 10, lands
    // exactly on x_end.
    return b.x_first + (b.x_end - b.x_first) * point / (b.size - 1);
}
} // namespace

// Fills fields only and touches no control, so it belongs before Create, whose pages read these
// values in onInit. The caller's block is only read; edits go to the blocks held by the pages.
void fillPages(CPropSheet& sheet, const Struct_belvar& block, bool logYAllowed, int32_t cursorPoint,
               int32_t currentWindow, double (*xOfPoint)(const Struct_belvar&, int32_t)) {
    if (!xOfPoint) xOfPoint = uniformX;
    *sheet.m_Page1.block = block;
    sheet.m_Page1.legendMode = block.showLegend;
    sheet.m_Page1.showCursor = block.showCursor != 0 ? 1 : 0;
    sheet.m_Page1.selectedGraph = -1;
    sheet.m_Page1.changedGraphs.clear();
    sheet.m_Page2.grid.code = block.type_abs;
    fillYEdges(block, sheet.m_Page2.lowerY, sheet.m_Page2.upperY);
    // The block stores the visible range as point indices, while the page shows abscissa values,
    // so both edges are converted by the given function or the uniform one.
    sheet.m_Page2.leftX = xOfPoint(block, block.indexViewX_left);
    sheet.m_Page2.rightX = xOfPoint(block, block.indexViewX_rigth);
    sheet.m_Page3.gridColor = block.grid_color;
    sheet.m_Page3.digitsColor = block.digits_color;
    sheet.m_Page3.cursorColor = block.cursor_color;
    sheet.m_Page3.legendColor = block.legend_color;
    sheet.m_Page3.fonColor = block.fon_color;
    sheet.m_Page3.fontSizeLegend = block.fontSizeLegend;
    sheet.m_Page3.fontSize = block.font_size;
    sheet.m_Page4.scale.fill(block, logYAllowed);
    sheet.m_Page5.headerShown = block.draw_header != 0;
    sheet.m_Page5.headerText = fieldText(block.caption, kBelvarTextUnits);
    *sheet.m_Page6.block = block;
    sheet.m_Page6.cursorPoint = cursorPoint;
    sheet.m_Page6.currentIndex = currentWindow;
    // The request takes effect only when Create next runs.
    sheet.showScaleRequest = block.show_scale_prop_page;
    // The flags are cleared on all six pages, so a page changed in an earlier session does not
    // count as modified after fresh values are loaded.
    for (auto* p : {static_cast<CPropertyPage*>(&sheet.m_Page1), static_cast<CPropertyPage*>(&sheet.m_Page2),
                    static_cast<CPropertyPage*>(&sheet.m_Page3), static_cast<CPropertyPage*>(&sheet.m_Page4),
                    static_cast<CPropertyPage*>(&sheet.m_Page5), static_cast<CPropertyPage*>(&sheet.m_Page6)})
        p->modified = false;
}

} // namespace propsheet
