// The column tree's windows: header, corner header, inner tree, cell
// controls and scroll bars over the model.
#include "columntree/ColumnTreeCtrl.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/renderer.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/gdi.h"
#include "widgets/ButtonST.h"

namespace columntree {

namespace {

// Shows a multi-column tree by placing child windows over a model that has none: a header with a
// check-all box, a painted row area, native controls inside cells and two scroll bars. Input
// becomes either a direct model call or a message queued to the control, and the model answers
// through the callbacks set in Create. RecalcLayout places the child windows and keeps the
// horizontal offset, while painting the rows moves and shows the cell controls. Create has to come
// first, because Initialize, which it calls, makes the child windows.
constexpr int kIndent = 19;
// Hit testing and the label's start add 2 to this side, so the check box takes 18 pixels of a row,
// and a row is never lower than that.
constexpr int kCheckSide = 16;
// A COLORREF keeps red in its lowest byte, so this is red 0x33, green 0x99, blue 0xFF. wxc takes
// the bytes apart in that order for wxColour.
constexpr COLORREF kSelectedBack = 0xFF9933;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kHeaderId = 1, kTreeId = 2, kScrollId = 3, kCornerId = 4, kCheckAllId = 5;

wxColour wxc(COLORREF c) {
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Text crosses between the model's UTF-16 and the toolkit by way of UTF-8 in both directions, so
// the conversion does not depend on the process's locale.
wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}

std::u16string u16(const wxString& s) {
    return varnik::os::utf8ToUtf16(s.utf8_string());
}

// An inverted rectangle becomes an empty one: left 10 and right 5 give width 0, not -5. Windows
// and drawing calls therefore get no negative size from here.
wxRect wxr(const CRect& r) {
    return wxRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
}

// Takes ownership of the event: wxQueueEvent hands it to the target's queue, and without a target
// it is deleted here. The target handles it later from the event loop, so the caller finishes its
// own work first.
void queue(wxWindow* to, wxEvent* e) {
    if (to)
        wxQueueEvent(to, e);
    else
        delete e;
}

// A cell's child window. Windows belong to the user-interface thread: one
// destroyed from another thread is reported and its destruction moved there.
class WindowControl : public CellControl {
public:
    // `store` receives a row's new number when the rows are renumbered. It may be empty for a
    // control that reports nothing, and setRowValue then does nothing.
    WindowControl(wxWindow* w, CColumnTreeCtrl* owner, std::function<void(int32_t)> store)
        : w_(w), owner_(owner), store_(std::move(store)) {}
    // On the main thread the window goes at once. Elsewhere the mistake is reported through the
    // owner's message sink and the window is destroyed later from the event loop.
    ~WindowControl() override {
        if (!w_) return;
        if (wxIsMainThread()) {
            w_->Destroy();
            return;
        }
        const CColumnTreeCtrl::MessageSink& sink = owner_->messageSink();
        const std::u16string text =
            TranslateText(std::u16string_view(u"Удаление контрола не из основного потока"));
        const std::u16string caption = TranslateText(std::u16string_view(u"Ошибка"));
        // The pointer is copied because this object no longer exists when the queued lambda runs;
        // capturing `this` would leave it dangling.
        wxWindow* w = w_;
        if (sink) sink(text, caption);
        wxTheApp->CallAfter([w] { w->Destroy(); });
    }
    void setRowValue(int32_t row) override {
        if (store_) store_(row);
    }
    // The window's own type decides what the text means. An edit field takes it with ChangeValue,
    // which raises no text event; a gauge reads its leading integer and limits it to its range, so
    // "45 %" shows 45 and "150" shows 100. A CButtonST keeps its face, and anything else takes the
    // text as its label.
    void setText(std::u16string_view text) override {
        if (auto* t = dynamic_cast<wxTextCtrl*>(w_))
            t->ChangeValue(wxs(text));
        else if (auto* g = dynamic_cast<wxGauge*>(w_))
            g->SetValue(std::clamp(int(leadingInteger(text)), 0, 100));
        else if (!dynamic_cast<CButtonST*>(w_))
            w_->SetLabel(wxs(text));
    }
    void move(const CRect& r) override { w_->SetSize(wxr(r)); }
    wxWindow* window() const { return w_; }
    void show(bool visible) override { w_->Show(visible); }

private:
    wxWindow* w_;
    CColumnTreeCtrl* owner_;
    std::function<void(int32_t)> store_;
};

// The header (id 1): draws the visible columns, reports a click on an item
// (1126) and lets the dividers be dragged.
class CCheckBoxedHeaderCtrl : public wxWindow {
public:
    // With `items` false this is the plain corner piece: it paints its background and binds no
    // mouse handlers. With it true the model's header items are drawn and can be clicked and
    // dragged.
    explicit CCheckBoxedHeaderCtrl(CColumnTreeCtrl* owner, int id, bool items)
        : wxWindow(owner, id, wxPoint(0, 0), wxSize(0, 0), wxBORDER_NONE), owner_(owner), items_(items) {
        // wxAutoBufferedPaintDC needs this background style, since the paint handler then draws
        // every pixel itself; the other painted windows here set it for the same reason.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &CCheckBoxedHeaderCtrl::onPaint, this);
        if (!items) return;
        Bind(wxEVT_LEFT_DOWN, &CCheckBoxedHeaderCtrl::onLeftDown, this);
        Bind(wxEVT_LEFT_UP, &CCheckBoxedHeaderCtrl::onLeftUp, this);
        Bind(wxEVT_MOTION, &CCheckBoxedHeaderCtrl::onMotion, this);
        // wxWidgets demands a handler for lost capture from a window that captures the mouse. The
        // capture is already gone, so only the drag is ended and nothing is released.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = -1; });
    }

private:
    // Finds the item under x by adding up the widths. A divider reaches 3 pixels to either side
    // and belongs to the item on its left: with widths 100 and 50, x = 102 is the divider of item
    // 0, while x = 104 is item 1 itself. Past the last divider the answer is -1.
    int itemAt(int x, bool* onDivider) const {
        int right = 0;
        const auto& header = owner_->model().header();
        for (std::size_t i = 0; i < header.size(); ++i) {
            right += header[i].width;
            if (std::abs(x - right) <= 3) {
                *onDivider = true;
                return static_cast<int>(i);
            }
            if (x < right) {
                *onDivider = false;
                return static_cast<int>(i);
            }
        }
        *onDivider = false;
        return -1;
    }
    void onPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
        if (!items_) return;
        dc.SetFont(GetFont());
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
        int x = 0;
        for (const HeaderItem& h : owner_->model().header()) {
            const wxRect r(x, 0, h.width, GetClientSize().y);
            wxRendererNative::Get().DrawHeaderButton(this, dc, r);
            const int align = h.format == HDF_RIGHT    ? int(wxALIGN_RIGHT)
                              : h.format == HDF_CENTER ? int(wxALIGN_CENTER_HORIZONTAL)
                                                       : int(wxALIGN_LEFT);
            wxRect text = r;
            text.Deflate(6, 0);
            // The check-all box is a child window lying over the start of item 0, so while it is
            // shown the title starts 4 pixels after it instead of running beneath it.
            if (x == 0 && owner_->checkAllBox()->IsShown())
                text.SetLeft(owner_->checkAllBox()->GetRect().GetRight() + 4);
            dc.DrawLabel(wxControl::Ellipsize(wxs(h.text), dc, wxELLIPSIZE_END, std::max(0, text.width)),
                         text, align | wxALIGN_CENTER_VERTICAL);
            x += h.width;
        }
    }
    void onLeftDown(wxMouseEvent& e) {
        bool divider = false;
        const int i = itemAt(e.GetX(), &divider);
        if (divider) {
            dragging_ = i;
            // Keeps the pointer's distance from the item's width, so the divider does not jump on
            // the first move. An item 50 wide pressed at x = 148 stores 98, and moving to 168 then
            // asks for width 70.
            dragStart_ = e.GetX() - owner_->model().header()[static_cast<std::size_t>(i)].width;
            CaptureMouse();
        } else {
            pressed_ = i;
        }
    }
    void onMotion(wxMouseEvent& e) {
        bool divider = false;
        itemAt(e.GetX(), &divider);
        // During a drag the sizing cursor stays even when the pointer runs ahead of the divider,
        // as it does once a width is refused.
        SetCursor(divider || dragging_ >= 0 ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
        if (dragging_ < 0) return;
        // Column 0 refuses a width below its minimum and keeps the one it has.
        if (owner_->model().SetHeaderWidth(dragging_, std::max(0, e.GetX() - dragStart_))) {
            owner_->RecalcLayout();
            owner_->tree()->Refresh();
            Refresh();
        }
    }
    void onLeftUp(wxMouseEvent& e) {
        if (dragging_ >= 0) {
            dragging_ = -1;
            if (HasCapture()) ReleaseMouse();
            return;
        }
        bool divider = false;
        const int i = itemAt(e.GetX(), &divider);
        // A click counts only when press and release hit the same item. The test for i >= 0
        // matters because both values are -1 when the press and the release fall past the last
        // item.
        if (i >= 0 && i == pressed_)
            queue(owner_, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE,
                                                             kMsgHeaderClicked, 0, i));
        pressed_ = -1;
    }
    CColumnTreeCtrl* owner_;
    bool items_;
    int dragging_ = -1, dragStart_ = 0, pressed_ = -1;
};

} // namespace

// --- the check-all box ---------------------------------------------------------------

CCheckAllBox::CCheckAllBox(wxWindow* header, CColumnTreeCtrl* owner)
    : wxWindow(header, kCheckAllId, wxPoint(0, 0), wxSize(0, 0), wxBORDER_NONE), owner_(owner) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
        const int flags = state_ == BST_CHECKED         ? int(wxCONTROL_CHECKED)
                          : state_ == BST_INDETERMINATE ? int(wxCONTROL_UNDETERMINED)
                                                        : 0;
        wxRendererNative::Get().DrawCheckBox(this, dc, wxRect(GetClientSize()),
                                             flags | (IsEnabled() ? 0 : int(wxCONTROL_DISABLED)));
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { click(); });
}

// Callers pass the model's state after many actions, changed or not, so an equal state returns
// early and avoids a needless repaint.
void CCheckAllBox::setState(int state) {
    if (state == state_) return;
    state_ = state;
    Refresh();
}

// The box does not change its own state. The click goes to the control as a message, the model
// decides, and the result comes back through syncCheckAll.
void CCheckAllBox::click() {
    queue(owner_, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, kMsgCheckAll, 0, 0));
}

// --- the inner tree --------------------------------------------------------------------

CCustomTreeChildCtrl::CCustomTreeChildCtrl(CColumnTreeCtrl* owner)
    : wxWindow(owner, kTreeId, wxPoint(0, 0), wxSize(0, 0), wxBORDER_NONE | wxWANTS_CHARS), owner_(owner) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    // Row height is measured once, from the font at creation: a character height of 13 gives 18,
    // because the check box needs it, and 16 gives 20. Hit testing, painting and layout all divide
    // or multiply by it, so it has to stay above zero.
    rowHeight_ = std::max(kCheckSide + 2, dc.GetCharHeight() + 4);
    vbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    vbar_->Hide();
    // Controls are hidden against the old first row before scrollRows sets the new one; scrollRows
    // hides again for the new position.
    vbar_->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& e) {
        hideControlsOutsideView();
        scrollRows(e.GetPosition());
    });
    vbar_->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& e) {
        hideControlsOutsideView();
        scrollRows(e.GetPosition());
    });
    Bind(wxEVT_PAINT, &CCustomTreeChildCtrl::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CCustomTreeChildCtrl::onLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CCustomTreeChildCtrl::onLeftDClick, this);
    Bind(wxEVT_MOTION, &CCustomTreeChildCtrl::onMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        setHot(kNoItem);
        e.Skip();
    });
    Bind(wxEVT_RIGHT_DOWN, &CCustomTreeChildCtrl::onRightButton, this);
    Bind(wxEVT_RIGHT_UP, &CCustomTreeChildCtrl::onRightButton, this);
    Bind(wxEVT_MOUSEWHEEL, &CCustomTreeChildCtrl::onWheel, this);
    Bind(wxEVT_KEY_DOWN, &CCustomTreeChildCtrl::onKey, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        updateVerticalBar();
        e.Skip();
    });
}

// Counts whole rows only: a height of 100 with rows of 18 gives 5. Code that must also cover the
// partly visible row at the bottom adds one.
int CCustomTreeChildCtrl::visibleCount() const {
    return std::max(0, GetClientSize().y / rowHeight_);
}

bool CCustomTreeChildCtrl::hasVerticalBar() const {
    return static_cast<int>(owner_->model().visibleItems().size()) > visibleCount();
}

// Brings the first row back into range whenever the rows or the height change. With 20 rows and a
// page of 5 it is at most 15, and with fewer rows than a page it is 0. The page is at least 1, so
// a window of no height still gives valid scroll values.
void CCustomTreeChildCtrl::updateVerticalBar() {
    const int rows = static_cast<int>(owner_->model().visibleItems().size());
    const int page = std::max(1, visibleCount());
    first_ = std::clamp(first_, 0, std::max(0, rows - page));
    if (hasVerticalBar()) {
        const int w = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        vbar_->SetSize(GetClientSize().x - w, 0, w, GetClientSize().y);
        vbar_->SetScrollbar(first_, page, rows, page);
        vbar_->Show();
    } else {
        vbar_->Hide();
    }
}

// Any number may be passed, negative or past the end, because updateVerticalBar limits it before
// it is used for hiding and painting.
void CCustomTreeChildCtrl::scrollRows(int first) {
    first_ = first;
    updateVerticalBar();
    // Controls do not move with the rows here: those of rows now out of view
    // go too, and painting shows the rest in their new places.
    hideControlsOutsideView();
    Refresh();
}

int CCustomTreeChildCtrl::depthOf(ItemId item) const {
    int d = 0;
    for (ItemId p = owner_->model().parentOf(item); p != kNoItem; p = owner_->model().parentOf(p))
        ++d;
    return d;
}

// `pos` is an index into the visible items, not a model row number. Positions above the first
// shown row give a negative top.
CRect CCustomTreeChildCtrl::itemRect(int pos) const {
    const int y = (pos - first_) * rowHeight_;
    return CRect(0, y, GetClientSize().x, y + rowHeight_);
}

// The left edge is the indent, plus 18 for the check box when the style has them, plus 2. An item
// of depth 1 with lines at the root has two levels, so 2 * 19 + 18 + 2 = 58. The box's space is
// kept even for an item whose box was removed, which keeps labels of one level aligned.
CRect CCustomTreeChildCtrl::labelRect(ItemId item, int pos) const {
    const CRect r = itemRect(pos);
    const DWORD style = owner_->treeStyle();
    const int levels = depthOf(item) + ((style & TVS_LINESATROOT) ? 1 : 0);
    int left = levels * kIndent + ((style & TVS_CHECKBOXES) ? kCheckSide + 2 : 0) + 2;
    wxClientDC dc(const_cast<CCustomTreeChildCtrl*>(this));
    dc.SetFont(GetFont());
    const int width = dc.GetTextExtent(wxs(owner_->model().itemPart(item, 0))).x + 4;
    return CRect(left, r.top, left + width, r.bottom);
}

// Hides the controls of rows that are scrolled away or lie in a collapsed branch; for the latter
// the search ends at rows.size(), which the last test catches. The row just after the whole ones
// is kept, as part of it may show. Hidden controls come back in paintRows.
void CCustomTreeChildCtrl::hideControlsOutsideView() {
    const auto rows = owner_->model().visibleItems();
    const int last = first_ + visibleCount();
    for (int col = 0; col < kColumnCount; ++col)
        for (const Cell& c : owner_->model().cells(col)) {
            if (!c.control) continue;
            const auto pos = std::find(rows.begin(), rows.end(), c.item) - rows.begin();
            if (pos < first_ || pos > last || pos >= static_cast<long>(rows.size())) c.control->show(false);
        }
}

// Turns a point into an item and the part that was hit, testing the expand button, then the check
// box, then the label. The indent and the space after a short label belong to nothing and give
// kNoItem, even though a row is there.
ItemId CCustomTreeChildCtrl::itemOnPoint(CPoint p, int* part) const {
    if (part) *part = kNowhere;
    const auto rows = owner_->model().visibleItems();
    if (p.y < 0) return kNoItem;
    const int pos = first_ + p.y / rowHeight_;
    if (pos >= static_cast<int>(rows.size())) return kNoItem;
    const ItemId item = rows[static_cast<std::size_t>(pos)];
    const DWORD style = owner_->treeStyle();
    const int levels = depthOf(item) + ((style & TVS_LINESATROOT) ? 1 : 0);
    // The button sits in the last indent step before the item's content. Without lines at the root
    // a top-level item has no such step, so the test for levels > 0 leaves it without a button.
    const int buttonLeft = (levels - 1) * kIndent;
    if ((style & TVS_HASBUTTONS) && levels > 0 && p.x >= buttonLeft && p.x < buttonLeft + kIndent &&
        !owner_->model().childrenOf(item).empty()) {
        if (part) *part = kButton;
        return item;
    }
    const int checkLeft = levels * kIndent;
    if ((style & TVS_CHECKBOXES) && owner_->model().hasCheckBox(item) && p.x >= checkLeft &&
        p.x < checkLeft + kCheckSide + 2) {
        if (part) *part = kCheck;
        return item;
    }
    CRect label = labelRect(item, pos);
    // With full-row select the label reaches to the window's right edge, so later columns can be
    // clicked. Otherwise it ends 2 pixels after the text or at the end of column 0, whichever
    // comes first: a label from 58 to 98 in a column 90 wide is hit only up to 90.
    if (style & TVS_FULLROWSELECT) {
        label.right = GetClientSize().x;
    } else {
        label.right =
            std::min({label.right + 2, owner_->model().column0Width(), label.left + label.Width() + 2});
    }
    if (label.PtInRect(p)) {
        if (part) *part = kLabel;
        return item;
    }
    return kNoItem;
}

// Hot tracking happens on items only: off them the row last under the mouse
// is no longer hot.
void CCustomTreeChildCtrl::onMotion(wxMouseEvent& e) {
    setHot(itemOnPoint(CPoint(e.GetX(), e.GetY())));
    e.Skip();
}

// The item is remembered under any style, but a redraw is needed only when tracking draws the hot
// row differently.
void CCustomTreeChildCtrl::setHot(ItemId item) {
    if (item == hot_) return;
    hot_ = item;
    if (owner_->treeStyle() & TVS_TRACKSELECT) Refresh(false);
}

// The control handles the press, since the answer may need the column widths, the colour chooser
// and the check-all box.
void CCustomTreeChildCtrl::onLeftDown(wxMouseEvent& e) {
    owner_->onTreeLeftDown(CPoint(e.GetX(), e.GetY()));
}

void CCustomTreeChildCtrl::onRightButton(wxMouseEvent& e) {
    owner_->onTreeRightButton(CPoint(e.GetX(), e.GetY()), e.GetEventType() == wxEVT_RIGHT_DOWN);
    e.Skip();
}

// The first press of the pair has already gone through onTreeLeftDown. Only a hit on the label
// toggles the branch here, so a double click on the expand button does not toggle it a further
// time.
void CCustomTreeChildCtrl::onLeftDClick(wxMouseEvent& e) {
    int part = kNowhere;
    const ItemId item = itemOnPoint(CPoint(e.GetX(), e.GetY()), &part);
    SetFocus();
    if (item == kNoItem) return;
    owner_->model_.OnItemClicked(item); // selected; the tree's own double-click toggles the branch
    if (part == kLabel && !owner_->model().childrenOf(item).empty()) owner_->Expand(item, TVE_TOGGLE);
    Refresh();
}

void CCustomTreeChildCtrl::onWheel(wxMouseEvent& e) {
    hideControlsOutsideView();
    // Fine-grained wheels send parts of a notch, so the rest is carried over: three turns of 40
    // with a delta of 120 scroll nothing twice and then one notch. Division truncates towards
    // zero, so both directions behave alike: -150 is one notch with -30 left.
    wheelRest_ += e.GetWheelRotation();
    const int delta = e.GetWheelDelta() ? e.GetWheelDelta() : 120;
    const int notches = wheelRest_ / delta;
    wheelRest_ -= notches * delta;
    // A positive rotation turns away from the user and so moves towards the first row, three rows
    // a notch.
    if (notches) scrollRows(first_ - notches * 3);
}

void CCustomTreeChildCtrl::onKey(wxKeyEvent& e) {
    Refresh(); // the whole tree is drawn again before the key is handled
    const auto rows = owner_->model().visibleItems();
    const ItemId sel = owner_->model().selected();
    // The end iterator means that nothing is selected or that the selected item lies in a
    // collapsed branch. Up and Down then do nothing, and they also stop at the first and last
    // visible row.
    auto it = std::find(rows.begin(), rows.end(), sel);
    switch (e.GetKeyCode()) {
    case WXK_SPACE:
        if (sel != kNoItem) owner_->model_.userSetCheck(sel, !owner_->model().GetCheck(sel));
        owner_->syncCheckAll();
        return;
    case WXK_DOWN:
        if (it != rows.end() && std::next(it) != rows.end()) owner_->model_.OnItemClicked(*std::next(it));
        return;
    case WXK_UP:
        if (it != rows.end() && it != rows.begin()) owner_->model_.OnItemClicked(*std::prev(it));
        return;
    default:
        e.Skip();
    }
}

// Dotted lines from the item to its parent's line and down past later siblings.
void CCustomTreeChildCtrl::drawLines(wxDC& dc, ItemId item, const CRect& R, int levels) {
    if (levels <= 0) return;
    const ColumnTreeModel& m = owner_->model();
    dc.SetPen(wxPen(wxc(GetSysColor(COLOR_BTNSHADOW)), 1, wxPENSTYLE_DOT));
    const int mid = R.top + rowHeight_ / 2;
    // A top-level item reports kNoItem as its parent, while childrenOf lists the top level under
    // TVI_ROOT, so the one has to be turned into the other.
    auto isLast = [&](ItemId i) {
        const ItemId parent = m.parentOf(i);
        const auto siblings = m.childrenOf(parent == kNoItem ? TVI_ROOT : parent);
        return !siblings.empty() && siblings.back() == i;
    };
    // The vertical line runs through the middle of the item's last indent step: for two levels x =
    // 19 + 9 = 28, with a short arm from 28 to 37 at half height.
    int x = (levels - 1) * kIndent + kIndent / 2;
    dc.DrawLine(x, mid, x + kIndent / 2, mid);
    const bool firstAtRoot = m.parentOf(item) == kNoItem && !m.childrenOf(TVI_ROOT).empty() &&
                             m.childrenOf(TVI_ROOT).front() == item;
    // The very first root item has nothing above it, so its line starts at the middle, and a last
    // sibling's line ends there. All others cross the whole row and join the lines of the rows
    // above and below.
    dc.DrawLine(x, firstAtRoot ? mid : R.top, x, isLast(item) ? mid : R.bottom);
    // The lines of the ancestors that have later siblings pass through this row.
    for (ItemId a = m.parentOf(item); a != kNoItem && x > 0; a = m.parentOf(a)) {
        // Each ancestor lies one indent step further left. Without lines at the root the topmost
        // ancestor comes out negative and is skipped.
        x -= kIndent;
        if (!isLast(a) && x >= 0) dc.DrawLine(x, R.top, x, R.bottom);
    }
}

void CCustomTreeChildCtrl::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    paintRows(dc);
}

// Paints a row in layers whose order matters: lines, button and check box first, then the cell
// backgrounds, then the selection, then the texts. A later layer covers an earlier one, so texts
// drawn sooner would vanish under the fills.
void CCustomTreeChildCtrl::paintRows(wxDC& dc) {
    const ColumnTreeModel& m = owner_->model();
    const bool enabled = owner_->IsEnabled();
    const DWORD style = owner_->treeStyle();
    const wxColour window = enabled ? *wxWHITE : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetBackground(wxBrush(window));
    dc.Clear();
    dc.SetFont(GetFont());
    const auto widths = owner_->columnWidths();
    const int total = m.contentWidth();
    const auto rows = m.visibleItems();
    const COLORREF light = GetSysColor(COLOR_3DLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    // One row more than the whole ones is painted, so that the partly visible row at the bottom is
    // not left blank.
    const int last = std::min(static_cast<int>(rows.size()), first_ + visibleCount() + 1);
    for (int pos = first_; pos < last; ++pos) {
        const ItemId item = rows[static_cast<std::size_t>(pos)];
        const CRect R = itemRect(pos);
        CRect L = labelRect(item, pos);
        const int levels = depthOf(item) + ((style & TVS_LINESATROOT) ? 1 : 0);
        // The tree's own part: lines, expand button and check box.
        if (style & TVS_HASLINES) drawLines(dc, item, R, levels);
        if ((style & TVS_HASBUTTONS) && levels > 0 && !m.childrenOf(item).empty()) {
            const wxRect b((levels - 1) * kIndent + (kIndent - 9) / 2, R.top + (rowHeight_ - 9) / 2, 9, 9);
            dc.SetPen(wxPen(wxc(shadow)));
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(b);
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawLine(b.x + 2, b.y + 4, b.x + 7, b.y + 4);
            if (!m.isExpanded(item)) dc.DrawLine(b.x + 4, b.y + 2, b.x + 4, b.y + 7);
        }
        if ((style & TVS_CHECKBOXES) && m.hasCheckBox(item)) {
            const wxRect c(levels * kIndent, R.top + (rowHeight_ - kCheckSide) / 2, kCheckSide, kCheckSide);
            wxRendererNative::Get().DrawCheckBox(this, dc, c, m.GetCheck(item) ? int(wxCONTROL_CHECKED) : 0);
        }
        const bool selected = m.selected() == item;
        COLORREF text = enabled ? 0 : GetSysColor(COLOR_GRAYTEXT);
        COLORREF B = kWhite;
        if ((style & TVS_SHOWSELALWAYS) && selected) {
            B = kSelectedBack;
            text = kWhite;
        }
        const int row = m.rowOf(item);
        // An item without a row number has no cells to look up; it keeps its lines, button and
        // check box but gets no text.
        if (row < 0 || R.IsRectEmpty()) continue;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(window));
        dc.DrawRectangle(wxr(L));
        int x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            x += widths[i];
            dc.SetPen(wxPen(wxc(light)));
            // The column's divider takes its last pixel, x - 1, and is drawn even where the item
            // has no cell, so the grid has no gaps.
            dc.DrawLine(x - 1, R.top, x - 1, R.bottom);
            const Cell* c = m.cell(static_cast<int>(i), item);
            if (!c) continue;
            CRect cellR = RowGeometry::cellRect(R, L, widths, static_cast<int>(i));
            dc.SetPen(*wxTRANSPARENT_PEN);
            if (c->kind == CellKind::ColourSwatch) {
                dc.SetBrush(wxBrush(wxc(c->colour)));
                dc.DrawRectangle(wxr(RowGeometry::swatchRect(cellR)));
            } else {
                dc.SetBrush(wxBrush(wxc(B)));
                dc.DrawRectangle(wxr(cellR));
            }
            if (c->kind == CellKind::Plain || c->kind == CellKind::Progress || c->kind == CellKind::Edit ||
                c->kind == CellKind::IconButton)
                cellR = RowGeometry::controlRect(cellR);
            if (c->control) {
                // The model remembers where each control was last put, so a repaint moves only
                // those whose cell has changed place. Moving them all on every paint would cause
                // needless resizing and flicker.
                if (!(cellR == c->controlRect)) {
                    owner_->model_.setControlRect(static_cast<int>(i), item, cellR);
                    c->control->move(cellR);
                }
                // This brings back a control that hideControlsOutsideView hid once its row is in
                // view again.
                c->control->show(true);
            }
        }
        dc.SetPen(wxPen(wxc(light)));
        dc.DrawLine(R.left, R.bottom - 1, std::min(R.right, total), R.bottom - 1);

        const wxString label = wxs(m.itemPart(item, 0));
        L = RowGeometry::labelRect(L, dc.GetTextExtent(label).x, m.column0Width());
        // In an enabled tree an unselected row's background equals the window's white, so the fill
        // is skipped. The fill stops one pixel short at the bottom and right to leave the grid
        // lines visible.
        if (L.Width() >= 0 && wxc(B) != window) {
            CRect fill = L;
            fill.bottom -= 1;
            fill.right = ((style & TVS_FULLROWSELECT) ? total : L.right) - 1;
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wxc(B)));
            dc.DrawRectangle(wxr(fill));
            if (selected && HasFocus()) wxRendererNative::Get().DrawFocusRect(this, dc, wxr(fill), 0);
        }
        // The hot row of a tracking tree has its label (and, with full-row
        // select, its other texts too) in an underlined copy of the font.
        const wxFont before = dc.GetFont();
        if ((style & TVS_TRACKSELECT) && item == hot_) dc.SetFont(before.Underlined());
        dc.SetTextForeground(wxc(text));
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        // The 2 pixels on each side use up the 4 that the label's width adds: a text 40 wide has a
        // label of 44 and exactly 40 to draw in. Only a label cut by its column ends in an
        // ellipsis.
        CRect lt(L.left + 2, L.top + 1, L.right - 2, L.bottom - 1);
        if (lt.Width() > 0)
            dc.DrawLabel(wxControl::Ellipsize(label, dc, wxELLIPSIZE_END, lt.Width()), wxr(lt),
                         wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        if (!(style & TVS_FULLROWSELECT)) dc.SetFont(before);
        for (int o = 1; o < static_cast<int>(widths.size()); ++o) {
            const std::u16string part = m.itemPart(item, o);
            if (part.empty()) continue;
            const CRect pr = RowGeometry::partRect(L, widths, o, kTextInset);
            if (pr.IsRectEmpty()) continue;
            const int format = m.column(o).format;
            const int align = format == HDF_RIGHT    ? int(wxALIGN_RIGHT)
                              : format == HDF_CENTER ? int(wxALIGN_CENTER_HORIZONTAL)
                                                     : int(wxALIGN_LEFT);
            dc.DrawLabel(wxControl::Ellipsize(wxs(part), dc, wxELLIPSIZE_END, pr.Width()), wxr(pr),
                         align | wxALIGN_CENTER_VERTICAL);
        }
        dc.SetFont(before);
    }
}

// --- the control ---------------------------------------------------------------------------

// An unattended run never blocks on a dialog: with VARNIK_NONINTERACTIVE set
// (and VARNIK_SHOW_DIALOGS unset) a message is only logged and the colour
// chooser answers Cancel.
static bool unattended() {
    // Only the exact value "1" brings the dialogs back, so "0" counts as not set. For
    // VARNIK_NONINTERACTIVE being set is enough, whatever its value.
    const char* show = std::getenv("VARNIK_SHOW_DIALOGS");
    return std::getenv("VARNIK_NONINTERACTIVE") && !(show && std::string(show) == "1");
}

CColumnTreeCtrl::CColumnTreeCtrl() {
    // The sink may run on another thread, as it does from ~WindowControl, so the message box is
    // left to the event loop. Both texts are captured by value because the caller's strings will
    // be gone by then.
    sink_ = [](const std::u16string& text, const std::u16string& caption) {
        varnik::os::eventLog(varnik::os::Severity::Error, "Belvar", varnik::os::utf16ToUtf8(text));
        if (unattended()) return;
        wxTheApp->CallAfter([text, caption] { wxMessageBox(wxs(text), wxs(caption), wxOK); });
    };
    // An empty result means that no colour was chosen, and the cell then keeps its own.
    chooser_ = [](wxWindow* parent, COLORREF initial) -> std::optional<COLORREF> {
        if (unattended()) return std::nullopt;
        wxColourData data;
        data.SetChooseFull(true);
        data.SetColour(wxc(initial));
        wxColourDialog dialog(parent, &data);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        const wxColour c = dialog.GetColourData().GetColour();
        return RGB(c.Red(), c.Green(), c.Blue());
    };
}

CColumnTreeCtrl::~CColumnTreeCtrl() {
    // The cells' controls are children of the inner tree, which goes with this window.
    model_.setControlFactory({});
}

bool CColumnTreeCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             DWORD style) {
    // The second step of the two-step creation. On failure nothing has been bound and no child
    // windows exist, so the control must not be used.
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_SIMPLE)) return false;
    style_ = style;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    model_.setCheckBoxes((style & TVS_CHECKBOXES) != 0);
    model_.setNotifier({[this](UINT m, WPARAM w, LPARAM l) { post(m, w, l); },
                        [this](UINT m, WPARAM w, std::u16string t) {
                            queue(GetParent(), new ColumnTreeTextMessage(m, w, std::move(t)));
                        }});
    model_.setControlFactory([this](const ControlRequest& r) { return makeControl(r); });
    // The model calls this when a change has to be seen at once. Update paints immediately instead
    // of waiting for the event loop, and the check-all box is set first so that both agree.
    model_.setRedraw([this] {
        syncCheckAll();
        tree_->Refresh();
        tree_->Update();
    });
    Bind(wxEVT_SIZE, &CColumnTreeCtrl::onSize, this);
    Bind(wxEVT_PAINT, &CColumnTreeCtrl::onPaint, this);
    // A change of the system's settings: the header's height is taken again.
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
        takeHeaderHeight();
        RecalcLayout();
        tree_->Refresh();
        e.Skip();
    });
    using varnik::ui::EVT_WINDOW_MESSAGE;
    using varnik::ui::WindowMessageEvent;
    // The message number is given as Bind's id argument, so each handler is called for its own
    // message only. The cell controls and the header send these to the control, which passes them
    // to the model.
    Bind(
        EVT_WINDOW_MESSAGE, [this](WindowMessageEvent&) { model_.OnCheckAll(); },
        static_cast<int>(kMsgCheckAll));
    Bind(
        EVT_WINDOW_MESSAGE,
        [this](WindowMessageEvent& e) {
            model_.OnHeaderClick(static_cast<int>(e.GetLParam()));
            header_->Refresh();
            tree_->Refresh();
        },
        static_cast<int>(kMsgHeaderClicked));
    for (UINT m : {kMsgButtonClicked, kMsgIconButtonClicked})
        Bind(
            EVT_WINDOW_MESSAGE,
            [this](WindowMessageEvent& e) {
                model_.OnCellMessage(e.GetMessage(), static_cast<int32_t>(e.GetWParam()));
            },
            static_cast<int>(m));
    Bind(
        EVT_WINDOW_MESSAGE,
        [this](WindowMessageEvent& e) {
            // The edited text travels in the event's own class, not in its parameters; an event of
            // another class with this number is ignored.
            if (auto* t = dynamic_cast<ColumnTreeTextMessage*>(&e))
                model_.OnEditKillFocus(static_cast<int32_t>(e.GetWParam()), t->text());
        },
        static_cast<int>(kMsgEditKillFocus));
    // Comes after the callbacks and bindings, so the first layout already runs with the model
    // connected.
    Initialize();
    return true;
}

void CColumnTreeCtrl::Initialize() {
    // Makes the child windows once; a second call returns here and leaves them alone. The
    // check-all box is created after the header because it is the header's child.
    if (tree_) return;
    tree_ = new CCustomTreeChildCtrl(this);
    model_.setOwnerWindow(tree_);
    header_ = new CCheckBoxedHeaderCtrl(this, kHeaderId, true);
    corner_ = new CCheckBoxedHeaderCtrl(this, kCornerId, false);
    corner_->Hide();
    checkAll_ = new CCheckAllBox(header_, this);
    // Uses the usual 96 dots per inch when the system reports no resolution, so the box does not
    // shrink to nothing.
    checkAll_->SetSize(wxr(checkAllBoxRect(GetDPI().x > 0 ? GetDPI().x : 96)));
    checkAll_->Show((style_ & TVS_CHECKBOXES) != 0);
    hbar_ = new wxScrollBar(this, kScrollId, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    hbar_->Hide();
    auto onScroll = [this](wxScrollEvent& e) {
        const wxEventType t = e.GetEventType();
        // Translates the toolkit's events into the scroll codes of ColumnTreeLayout.h. The closing
        // CHANGED event is treated like a thumb movement, so the bar's final position is taken
        // over as well.
        const int code = t == wxEVT_SCROLL_LINEUP       ? SB_LINELEFT
                         : t == wxEVT_SCROLL_LINEDOWN   ? SB_LINERIGHT
                         : t == wxEVT_SCROLL_PAGEUP     ? SB_PAGELEFT
                         : t == wxEVT_SCROLL_PAGEDOWN   ? SB_PAGERIGHT
                         : t == wxEVT_SCROLL_TOP        ? SB_LEFT
                         : t == wxEVT_SCROLL_BOTTOM     ? SB_RIGHT
                         : t == wxEVT_SCROLL_THUMBTRACK ? SB_THUMBTRACK
                         : t == wxEVT_SCROLL_CHANGED    ? SB_THUMBTRACK
                                                        : SB_ENDSCROLL;
        OnHScroll(code, e.GetPosition());
    };
    for (const wxEventTypeTag<wxScrollEvent>& t :
         {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
          wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_CHANGED})
        hbar_->Bind(t, onScroll);
    // Has to come before UpdateColumns, whose layout pass already reads headerHeight_.
    takeHeaderHeight();
    offset_ = 0;
    UpdateColumns();
}

void CColumnTreeCtrl::takeHeaderHeight() {
    wxClientDC dc(header_);
    dc.SetFont(header_->GetFont());
    headerHeight_ = dc.GetCharHeight() + 10;
}

// Widths come from the header items, which follow a dragged divider, so the rows are drawn and hit
// with the same edges the header shows.
std::vector<int> CColumnTreeCtrl::columnWidths() const {
    std::vector<int> w;
    for (const HeaderItem& h : model_.header())
        w.push_back(h.width);
    return w;
}

int CColumnTreeCtrl::InsertColumn(int index, std::u16string_view title, int format, int width, int sortKind) {
    const int r = model_.InsertColumn(index, title, format, width, sortKind);
    UpdateColumns();
    return r;
}

// A new row can change the check-all state, the scroll range and whether the bars are needed, so
// all of these are brought up to date before the redraw.
ItemId CColumnTreeCtrl::InsertItem(std::u16string_view text, ItemId parent, ItemId insertAfter,
                                   bool checked) {
    const ItemId i = model_.InsertItem(text, parent, insertAfter, checked);
    syncCheckAll();
    tree_->updateVerticalBar();
    RecalcLayout();
    tree_->Refresh();
    return i;
}

void CColumnTreeCtrl::SetCell(ItemId itemOrKey, int column, std::u16string_view text, bool byKey,
                              CellKind kind, COLORREF colour) {
    model_.SetCell(itemOrKey, column, text, byKey, kind, colour);
    tree_->Refresh();
}

void CColumnTreeCtrl::SetCellWithIcon(ItemId itemOrKey, int column, std::u16string_view text, int icon,
                                      bool byKey, CellKind kind, COLORREF colour) {
    model_.SetCellWithIcon(itemOrKey, column, text, icon, byKey, kind, colour);
    tree_->Refresh();
}

// The rows go first; scrollRows(0) then finds an empty list and puts the first row back to 0
// before the layout is worked out.
void CColumnTreeCtrl::DeleteAllItems() {
    model_.DeleteAllItems();
    syncCheckAll();
    tree_->scrollRows(0);
    RecalcLayout();
}

// The model changes first, since the bars, the layout and the hiding all read its list of visible
// items.
void CColumnTreeCtrl::Expand(ItemId item, UINT code) {
    model_.Expand(item, code);
    tree_->updateVerticalBar();
    RecalcLayout();
    tree_->hideControlsOutsideView();
    // Rows below a collapsed branch are drawn again in their new places.
    for (int col = 0; col < kColumnCount; ++col)
        for (const Cell& c : model_.cells(col))
            if (c.control) {
                const auto rows = model_.visibleItems();
                if (std::find(rows.begin(), rows.end(), c.item) == rows.end()) c.control->show(false);
            }
    tree_->Refresh();
}

bool CColumnTreeCtrl::ModifyTreeStyle(DWORD remove, DWORD add) {
    // Bits are removed before others are added, so a bit named in both ends up set.
    style_ = (style_ & ~remove) | add;
    model_.setCheckBoxes((style_ & TVS_CHECKBOXES) != 0);
    checkAll_->Show((style_ & TVS_CHECKBOXES) != 0);
    tree_->Refresh();
    header_->Refresh();
    return true;
}

void CColumnTreeCtrl::UpdateColumns() {
    model_.UpdateColumns();
    RecalcLayout();
}

void CColumnTreeCtrl::RecalcLayout() {
    // Size events can arrive before Initialize has made the child windows; there is nothing to
    // place then.
    if (!tree_) return;
    const wxSize client = GetClientSize();
    LayoutInput in;
    in.width = client.x;
    in.height = client.y;
    in.headerHeight = headerHeight_;
    in.contentWidth = model_.contentWidth();
    in.cxVScroll = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    in.cyHScroll = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
    in.offset = offset_;
    // Whether the tree shows its vertical bar depends on its height, which the horizontal bar takes from.
    const int rows = static_cast<int>(model_.visibleItems().size());
    // A horizontal bar can itself make the vertical one necessary. With a height of 300, a header
    // of 26 and a bar of 17, the tree keeps 257 pixels, so 15 rows of 18, which take 270, no
    // longer fit; without that bar they would fit in 274.
    const int treeHeight = client.y - headerHeight_ - (in.contentWidth > client.x ? in.cyHScroll : 0);
    in.verticalBar = rows * tree_->rowHeight() > treeHeight;
    const columntree::Layout l = computeLayout(in);
    // The layout may reduce the offset, for instance after the window was widened, so the value is
    // taken back before the next scroll starts from it.
    offset_ = l.offset;
    hbar_->SetScrollbar(l.offset, l.page, l.rangeMax, l.page);
    hbar_->Show(l.scrollShown);
    header_->SetSize(wxr(l.header));
    corner_->SetSize(wxr(l.corner));
    corner_->Show(l.cornerShown);
    tree_->SetSize(wxr(l.tree));
    hbar_->SetSize(wxr(l.scroll));
    // The tree has its new height only now, so the page and the first row are worked out again.
    tree_->updateVerticalBar();
    header_->Refresh();
    Refresh(false);
}

// The vertical bar covers part of the tree, so its width counts as content and the last column can
// be scrolled clear of it. Content of 400, a bar of 17 and a window of 200 allow offsets up to
// 217.
void CColumnTreeCtrl::OnHScroll(int code, int thumb) {
    const int v = tree_->hasVerticalBar() ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) : 0;
    const int next = scrollOffset(code, thumb, offset_, GetClientSize().x, model_.contentWidth() + v);
    if (next == offset_) return;
    offset_ = next;
    RecalcLayout();
}

// The window still belongs to its cell, so the pointer holds only while the cell keeps its
// control; the result is null when there is no cell or no control.
wxWindow* CColumnTreeCtrl::cellWindow(int column, ItemId item) const {
    const Cell* c = model_.cell(column, item);
    auto* w = c ? dynamic_cast<WindowControl*>(c->control.get()) : nullptr;
    return w ? w->window() : nullptr;
}

// Messages to the parent are queued, so the host sees them after the current action is finished. A
// changed check may alter the check-all state, so that box is updated here for every source of the
// change.
void CColumnTreeCtrl::post(UINT message, WPARAM wParam, LPARAM lParam) {
    queue(GetParent(),
          new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, wParam, lParam));
    if (message == kMsgCheckChanged) syncCheckAll();
}

void CColumnTreeCtrl::syncCheckAll() {
    if (!checkAll_) return;
    checkAll_->setState(model_.checkAllState());
}

void CColumnTreeCtrl::onSize(wxSizeEvent& e) {
    RecalcLayout();
    e.Skip();
}

void CColumnTreeCtrl::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    // The square where the two scroll bars meet belongs to neither of them and is filled in the
    // colour of a button face.
    if (tree_->hasVerticalBar()) {
        const int cx = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        const int cy = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.DrawRectangle(client.x - cx, client.y - cy, cx, cy);
    }
}

void CColumnTreeCtrl::onTreeRightButton(CPoint p, bool press) {
    // A press shows the menu; the release of the same click shows none again.
    const bool shownByPress = menuFromPress_;
    menuFromPress_ = false;
    if (!press && shownByPress) return;
    const ItemId item = tree_->itemOnPoint(p);
    if (item == kNoItem) return;
    // SelectItem is used instead of OnItemClicked, so a right click selects the row without
    // reporting a click to the host.
    model_.SelectItem(item);
    tree_->Refresh();
    try {
        if (!BuildItemMenu(menu_, model_, item, server_)) return;
        // Set before the menu is shown, because the release may arrive while the menu is still
        // open. If the menu swallows the release the flag stays set, but the next press clears it.
        menuFromPress_ = press;
        const wxPoint at = tree_->ClientToScreen(wxPoint(p.x, p.y));
        // A tracker, when one is set, stands in for the native popup. It answers with the chosen
        // line's command id, or with a negative number when nothing was chosen.
        const int chosen = tracker_ ? tracker_(menu_, at) : TrackPopupMenu(tree_, menu_, at);
        if (chosen >= 0) OnMenuCommand(static_cast<UINT>(chosen));
    } catch (const std::exception& e) {
        // A menu that cannot be built or shown is no reason to end the host.
        varnik::os::debugOut(std::string("column tree: context menu failed: ") + e.what());
    }
}

void CColumnTreeCtrl::OnMenuCommand(UINT id) {
    if (isMapCommand(id)) menu_.ShowMap();
}

int CColumnTreeCtrl::TrackPopupMenu(wxWindow* owner, const CMenuEx& menu, const wxPoint& screen) {
    // Native ids stay clear of the toolkit's own; several lines may share a
    // command id, and only enabled lines can be chosen.
    constexpr int kFirstNativeId = 0x2000;
    wxMenu popup;
    for (const MenuLine& line : menu.lines()) {
        // The offset is added here and taken off the answer: command 1 becomes 0x2001 and comes
        // back as 1.
        wxMenuItem* item = popup.Append(kFirstNativeId + static_cast<int>(line.id), wxs(line.text));
        if (!line.enabled) item->Enable(false);
    }
    // The toolkit wants the place relative to the owner window, so the screen position is
    // converted back.
    const int chosen = owner->GetPopupMenuSelectionFromUser(popup, owner->ScreenToClient(screen));
    return chosen == wxID_NONE ? -1 : chosen - kFirstNativeId;
}

void CColumnTreeCtrl::onTreeLeftDown(CPoint p) {
    int part = CCustomTreeChildCtrl::kNowhere;
    const ItemId item = tree_->itemOnPoint(p, &part);
    // Taking the focus comes before the test for an item, so a click on empty space also makes an
    // edit cell lose the focus and report its text.
    tree_->SetFocus();
    if (item == kNoItem) return;
    const auto widths = columnWidths();
    // Starts with the last column, which stands for any point to the right of all of them. With
    // widths 100 and 50, x = 99 is column 0, while x = 100 and x = 400 are column 1.
    int column = static_cast<int>(widths.size()) - 1, x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        x += widths[i];
        if (p.x < x) {
            column = static_cast<int>(i);
            break;
        }
    }
    // The chooser runs before the click is reported, so the colour message is posted ahead of the
    // item message. A cancelled chooser changes no colour, but the click still counts. Swatches
    // after column 0 are normally reached only with full-row select, since a label hit otherwise
    // ends at column 0.
    if (const Cell* c = model_.cell(column, item); c && c->kind == CellKind::ColourSwatch && chooser_) {
        if (const auto chosen = chooser_(this, c->colour)) model_.OnColourChosen(item, column, *chosen);
    }
    model_.OnItemClicked(item);
    // The tree's own handling: the expand button opens or closes, the check box toggles.
    if (part == CCustomTreeChildCtrl::kButton) Expand(item, TVE_TOGGLE);
    if (part == CCustomTreeChildCtrl::kCheck) model_.userSetCheck(item, !model_.GetCheck(item));
    syncCheckAll();
    tree_->Refresh();
}

std::unique_ptr<CellControl> CColumnTreeCtrl::makeControl(const ControlRequest& r) {
    using varnik::ui::EVT_WINDOW_MESSAGE;
    using varnik::ui::WindowMessageEvent;
    // The number is shared between the window's event handler and the WindowControl. When sorting
    // renumbers the rows, setRowValue writes the new one here and the next event reports it; a
    // plain copy in the handler would go on naming the old row.
    auto row = std::make_shared<int32_t>(r.rowValue);
    const wxRect rect = wxr(r.rect);
    switch (r.kind) {
    case CellKind::Button: {
        auto* b = new wxButton(tree_, wxID_ANY, wxs(r.text), rect.GetPosition(), rect.GetSize());
        b->SetFont(tree_->GetFont());
        b->Bind(wxEVT_BUTTON, [this, row](wxCommandEvent&) {
            queue(this, new WindowMessageEvent(EVT_WINDOW_MESSAGE, kMsgButtonClicked,
                                               static_cast<WPARAM>(*row), 0));
        });
        return std::make_unique<WindowControl>(b, this, [row](int32_t v) { *row = v; });
    }
    case CellKind::Progress: {
        // The range of 100 matches the limits in WindowControl::setText. A gauge sends no
        // messages, so it needs no row number and gets no store function.
        auto* g = new wxGauge(tree_, wxID_ANY, 100, rect.GetPosition(), rect.GetSize());
        g->SetFont(tree_->GetFont());
        return std::make_unique<WindowControl>(g, this, nullptr);
    }
    case CellKind::Edit: {
        auto* t = new wxTextCtrl(tree_, wxID_ANY, wxs(r.text), rect.GetPosition(), rect.GetSize(),
                                 wxTE_CENTRE | wxBORDER_SIMPLE);
        t->SetFont(tree_->GetFont());
        // Every loss of the focus reports the text, changed or not.
        t->Bind(wxEVT_KILL_FOCUS, [this, t, row](wxFocusEvent& e) {
            queue(this, new ColumnTreeTextMessage(kMsgEditKillFocus, static_cast<WPARAM>(*row),
                                                  u16(t->GetValue())));
            e.Skip();
        });
        return std::make_unique<WindowControl>(t, this, [row](int32_t v) { *row = v; });
    }
    case CellKind::IconButton: {
        // This button keeps the row value itself, so renumbering calls its SetValue instead of
        // writing to the shared number.
        auto* b = new CMyButtonST(r.rowValue);
        b->Create(tree_, wxID_ANY, wxString(), rect.GetPosition(), rect.GetSize(), BS_DEFPUSHBUTTON,
                  resources_);
        b->SetBtnCursor(1);
        b->SetColor(CButtonST::BTNST_COLOR_BK_IN, kWhite);
        b->SetColor(CButtonST::BTNST_COLOR_BK_OUT, kWhite);
        // An icon number of 0 means that the cell has none, and the button keeps its plain face.
        if (r.icon) b->SetIcon(r.icon, 16, 16, r.icon, 16, 16);
        return std::make_unique<WindowControl>(b, this, [b](int32_t v) { b->SetValue(v); });
    }
    // Text, swatch and plain cells are drawn by paintRows alone and carry no child window.
    default:
        return nullptr;
    }
}

} // namespace columntree
