// The column tree's window: a header with column titles (a click sorts) and
// a three-state check-all box, a corner header above the tree's vertical
// scroll bar, the inner tree that draws every row column by column with its
// expand button, check box, colour swatches and texts, the cell controls
// (push button, progress bar, centred edit box, icon button) as child windows
// kept on their cells, and a horizontal scroll bar for columns wider than the
// window. Every rule lives in the ColumnTreeModel; this view draws, places
// and forwards. What the user does reaches the parent window as numbered
// messages 3025 to 3030 (varnik::ui::EVT_WINDOW_MESSAGE with the message as
// id); 3029 is a ColumnTreeTextMessage carrying the edit text by value.
//
// A host that attaches menu texts, or a channel server with channel
// identifiers, and gives items their data values gets a context menu on a
// right button over an item; its commands 1 and 2 open the map view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/window.h>

#include "columntree/ColumnTreeLayout.h"
#include "columntree/ColumnTreeModel.h"
#include "columntree/MenuEx.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/resource.h"

class wxScrollBar;

namespace columntree {

// A numbered message that carries a text (1127 inside the control, 3029 to the parent).
class ColumnTreeTextMessage : public varnik::ui::WindowMessageEvent {
public:
    ColumnTreeTextMessage(UINT message, WPARAM wParam, std::u16string text)
        : WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, wParam, 0), text_(std::move(text)) {}
    const std::u16string& text() const { return text_; }
    wxEvent* Clone() const override { return new ColumnTreeTextMessage(*this); }

private:
    std::u16string text_;
};

// Tree styles the control knows.
inline constexpr DWORD TVS_HASBUTTONS = 0x1;
inline constexpr DWORD TVS_HASLINES = 0x2;
inline constexpr DWORD TVS_LINESATROOT = 0x4;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x20;
inline constexpr DWORD TVS_CHECKBOXES = 0x100;
inline constexpr DWORD TVS_TRACKSELECT = 0x200;
inline constexpr DWORD TVS_FULLROWSELECT = 0x1000;

class CColumnTreeCtrl;

// The three-state check-all box (id 5) on header item 0: a click reports
// 1124 to the control, which decides the new state.
class CCheckAllBox : public wxWindow {
public:
    CCheckAllBox(wxWindow* header, CColumnTreeCtrl* owner);
    int state() const { return state_; } // BST_ values
    void setState(int state);
    void click();

private:
    CColumnTreeCtrl* owner_;
    int state_ = BST_CHECKED;
};

// The inner tree (id 2): draws the rows and takes the mouse.
class CCustomTreeChildCtrl : public wxWindow {
public:
    explicit CCustomTreeChildCtrl(CColumnTreeCtrl* owner);
    int rowHeight() const { return rowHeight_; }
    int firstVisible() const { return first_; }
    int visibleCount() const; // whole rows that fit
    bool hasVerticalBar() const;
    void updateVerticalBar();
    // The item rectangle and label rectangle of the row shown at position `pos`.
    CRect itemRect(int pos) const;
    CRect labelRect(ItemId item, int pos) const;
    // The row under a point of the client area; kNoItem when the point is on no item.
    ItemId itemOnPoint(CPoint p, int* part = nullptr) const;
    void scrollRows(int first);
    // Hides the controls of rows outside the view, as the wheel and the scroll bar do.
    void hideControlsOutsideView();
    void paintRows(wxDC& dc);
    // The item under the mouse (kNoItem off every item): with TVS_TRACKSELECT
    // its texts are drawn in an underlined copy of the tree's font.
    ItemId hotItem() const { return hot_; }

    enum Part { kNowhere, kButton, kCheck, kLabel };

private:
    void onPaint(wxPaintEvent&);
    void onMotion(wxMouseEvent&);
    void setHot(ItemId item);
    void onLeftDown(wxMouseEvent&);
    void onLeftDClick(wxMouseEvent&);
    void onRightButton(wxMouseEvent&);
    void onWheel(wxMouseEvent&);
    void onKey(wxKeyEvent&);
    int depthOf(ItemId item) const;
    void drawLines(wxDC& dc, ItemId item, const CRect& R, int levels);
    CColumnTreeCtrl* owner_;
    wxScrollBar* vbar_ = nullptr;
    int rowHeight_ = 18;
    int first_ = 0;
    ItemId hot_ = kNoItem;
    int wheelRest_ = 0;
};

class CColumnTreeCtrl : public wxWindow {
public:
    CColumnTreeCtrl();
    ~CColumnTreeCtrl() override;
    // Creates the window with its parts; `style` holds TVS_ values.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, DWORD style);
    void Initialize();

    int InsertColumn(int index, std::u16string_view title, int format, int width, int sortKind);
    ItemId InsertItem(std::u16string_view text, ItemId parent = TVI_ROOT, ItemId insertAfter = TVI_LAST,
                      bool checked = false);
    void SetCell(ItemId itemOrKey, int column, std::u16string_view text, bool byKey = false,
                 CellKind kind = CellKind::Text, COLORREF colour = 0xFFFFFF);
    void SetCellWithIcon(ItemId itemOrKey, int column, std::u16string_view text, int icon, bool byKey = false,
                         CellKind kind = CellKind::Text, COLORREF colour = 0xFFFFFF);
    void DeleteAllItems();
    void Expand(ItemId item, UINT code);
    bool GetCheck(ItemId item) const { return model_.GetCheck(item); }
    bool ModifyTreeStyle(DWORD remove, DWORD add);
    DWORD treeStyle() const { return style_; }
    void UpdateColumns();
    void RecalcLayout();
    // WM_HSCROLL of the scroll bar.
    void OnHScroll(int code, int thumb);

    ColumnTreeModel& model() { return model_; }
    const ColumnTreeModel& model() const { return model_; }
    CCustomTreeChildCtrl* tree() const { return tree_; }
    wxWindow* header() const { return header_; }
    wxWindow* cornerHeader() const { return corner_; }
    CCheckAllBox* checkAllBox() const { return checkAll_; }
    wxScrollBar* scrollBar() const { return hbar_; }
    int offset() const { return offset_; }
    int headerHeight() const { return headerHeight_; }
    std::vector<int> columnWidths() const;
    // The window of a cell's control, or nullptr.
    wxWindow* cellWindow(int column, ItemId item) const;

    // The colour chooser for a swatch: answers the chosen colour, nothing when cancelled.
    using ColourChooser = std::function<std::optional<COLORREF>(wxWindow* parent, COLORREF initial)>;
    void setColourChooser(ColourChooser chooser) { chooser_ = std::move(chooser); }
    // Where texts for the user go when a cell control is destroyed from another
    // thread: a message box by default.
    using MessageSink = std::function<void(const std::u16string& text, const std::u16string& caption)>;
    void setMessageSink(MessageSink sink) { sink_ = std::move(sink); }
    const MessageSink& messageSink() const { return sink_; }
    // The resources icon cells take their icons from.
    void setResources(const ResourceTable* resources) { resources_ = resources; }

    // Mouse handling of the inner tree.
    void onTreeLeftDown(CPoint p);
    // A right button pressed or released at a point of the inner tree: on an
    // item, the item is selected and its context menu shown at the mouse.
    void onTreeRightButton(CPoint p, bool press);

    // --- data for the context menus -----------------------------------------------
    // The channel server (null detaches); the tree holds a reference meanwhile.
    void AttachChannelServer(varnik::com::IDispatch* server) { server_.attach(server); }
    void SetMenuTexts(std::vector<std::u16string> texts) { model_.setMenuTexts(std::move(texts)); }
    void SetChannelIds(std::vector<ChannelId> ids) { model_.setChannelIds(std::move(ids)); }
    // The item's data value counted from 1 (0: no menu); kept through sorting.
    bool SetItemDataValue(ItemId item, int32_t value) { return model_.SetItemDataValue(item, value); }
    const ChannelServer& channelServer() const { return server_; }
    CMenuEx& contextMenu() { return menu_; }
    // A command of the context menu (commands 1 and 2 open the map view).
    void OnMenuCommand(UINT id);
    // Shows a menu at a screen point and answers the chosen command, -1 for
    // none. The default shows the native popup, owned by the inner tree.
    using MenuTracker = std::function<int(const CMenuEx& menu, const wxPoint& screen)>;
    void setMenuTracker(MenuTracker tracker) { tracker_ = std::move(tracker); }
    static int TrackPopupMenu(wxWindow* owner, const CMenuEx& menu, const wxPoint& screen);

private:
    friend class CCustomTreeChildCtrl;
    std::unique_ptr<CellControl> makeControl(const ControlRequest& r);
    void post(UINT message, WPARAM wParam, LPARAM lParam);
    void syncCheckAll();
    void takeHeaderHeight();
    void onSize(wxSizeEvent&);
    void onPaint(wxPaintEvent&);

    ColumnTreeModel model_;
    DWORD style_ = 0;
    CCustomTreeChildCtrl* tree_ = nullptr;
    wxWindow* header_ = nullptr;
    wxWindow* corner_ = nullptr;
    CCheckAllBox* checkAll_ = nullptr;
    wxScrollBar* hbar_ = nullptr;
    int headerHeight_ = 0;
    int offset_ = 0;
    ColourChooser chooser_;
    MessageSink sink_;
    const ResourceTable* resources_ = nullptr;
    ChannelServer server_;
    CMenuEx menu_;
    MenuTracker tracker_;
    bool menuFromPress_ = false;
};

} // namespace columntree
