// The data and the rules of the column tree, without any window: a tree of
// rows whose item text holds one tab-separated part per column, 16 column
// records, one cell per row and column (with an optional child control made
// by the view through a factory), check boxes that spread down a subtree and
// up when all siblings agree, a three-state check-all box, sorting by a
// header click and the numbering of rows. Everything a user action changes is
// reported as a numbered message (3025 to 3030) through the notifier the view
// gives, so the view only draws and forwards.
//
// Items are opaque 64-bit ids, never reused within one model, 0 being "no
// item". Cell controls take ids from one counter shared by every model of the
// process (36000 on, set back by DeleteAllItems). Call from one thread: the
// one that owns the view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varnik/ui/afx.h"

namespace columntree {

using ItemId = uint64_t;
// A measurement channel's identifier as a channel server gives it; all zero is none.
using ChannelId = std::array<uint8_t, 16>;
inline constexpr ItemId kNoItem = 0;
inline constexpr ItemId TVI_ROOT = ~ItemId(0);
inline constexpr ItemId TVI_FIRST = ~ItemId(0) - 1;
inline constexpr ItemId TVI_LAST = ~ItemId(0) - 2;

inline constexpr int kColumnCount = 16;
inline constexpr std::size_t kReservedCells = 4000;
inline constexpr int kFirstControlId = 36000;

// Header formats.
inline constexpr int HDF_LEFT = 0;
inline constexpr int HDF_RIGHT = 1;
inline constexpr int HDF_CENTER = 2;

// Check-all box states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Expand codes.
inline constexpr UINT TVE_COLLAPSE = 1;
inline constexpr UINT TVE_EXPAND = 2;
inline constexpr UINT TVE_TOGGLE = 3;

// Messages inside the control and to its parent.
inline constexpr UINT kMsgCheckAll = 1124;
inline constexpr UINT kMsgButtonClicked = 1125;
inline constexpr UINT kMsgHeaderClicked = 1126;
inline constexpr UINT kMsgEditKillFocus = 1127;
inline constexpr UINT kMsgIconButtonClicked = 1128;
inline constexpr UINT kMsgColourChanged = 3025;
inline constexpr UINT kMsgCheckChanged = 3026;
inline constexpr UINT kMsgButtonCell = 3027;
inline constexpr UINT kMsgItemClicked = 3028;
inline constexpr UINT kMsgEditCell = 3029;
inline constexpr UINT kMsgIconButtonCell = 3030;

enum class CellKind : int32_t {
    Text = 0,
    ColourSwatch = 1,
    Plain = 2,
    Button = 3,
    Progress = 4,
    Edit = 5,
    IconButton = 6,
};
// Whether the cell of a kind carries a child control.
bool kindHasControl(CellKind kind);

struct Column {
    std::u16string title;
    int32_t sortKind = -1; // -1 not sortable, 0 text, 1 leading integers
    int32_t sortState = 0; // 0 unsorted, 1 ascending, -1 descending
    int32_t width = 0;
    int32_t format = HDF_LEFT;
};

struct HeaderItem {
    std::u16string text;
    int32_t width = 0;
    int32_t format = HDF_LEFT;
};

// A cell's child window, made by the view's factory and owned by its cell;
// destroying it destroys the window.
class CellControl {
public:
    virtual ~CellControl() = default;
    virtual void setRowValue(int32_t row) = 0;
    virtual void setText(std::u16string_view text) = 0;
    virtual void move(const CRect& r) = 0;
    virtual void show(bool visible) = 0;
};

struct ControlRequest {
    CellKind kind;
    int controlId;
    int32_t rowValue;
    CRect rect;
    std::u16string text;
    int32_t icon;
};
using ControlFactory = std::function<std::unique_ptr<CellControl>(const ControlRequest&)>;

struct Cell {
    int32_t checked = 0;
    void* owner = nullptr; // the window that parents the control (the inner tree)
    int32_t rowValue = 0;
    std::unique_ptr<CellControl> control;
    CRect controlRect;
    ItemId parent = TVI_ROOT;
    ItemId key = kNoItem;
    ItemId item = kNoItem;
    std::u16string text;
    CellKind kind = CellKind::Text;
    COLORREF colour = 0xFFFFFF;
    int32_t icon = 0;
    int controlId = 0; // the id its control was made with, 0 without one
};

// Where the model's messages go: the view posts them to its parent window.
struct Notifier {
    std::function<void(UINT message, WPARAM wParam, LPARAM lParam)> post;
    std::function<void(UINT message, WPARAM wParam, std::u16string text)> postText; // 3029
};

class ColumnTreeModel {
public:
    ColumnTreeModel();
    ~ColumnTreeModel();
    ColumnTreeModel(const ColumnTreeModel&) = delete;
    ColumnTreeModel& operator=(const ColumnTreeModel&) = delete;

    void setNotifier(Notifier n) { notifier_ = std::move(n); }
    void setControlFactory(ControlFactory f) { factory_ = std::move(f); }
    void setOwnerWindow(void* owner) { owner_ = owner; }
    // Called after a change that the view must show at once (check all, a new colour).
    void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

    // --- columns and header --------------------------------------------------
    // Returns the new header item's index, -1 for an index outside 0..15 or
    // past the header's end.
    int InsertColumn(int index, std::u16string_view title, int format, int width, int sortKind);
    // A drag of a header divider: refused for item 0 below the minimum width.
    bool SetHeaderWidth(int index, int width);
    void UpdateColumns();
    const Column& column(int i) const { return columns_.at(static_cast<std::size_t>(i)); }
    const std::vector<HeaderItem>& header() const { return header_; }
    int visibleColumns() const { return visibleColumns_; }
    int contentWidth() const { return contentWidth_; }
    int column0Width() const { return column0Width_; }
    int sortColumn() const { return sortColumn_; }
    static constexpr int kMinColumn0Width = 1;

    // --- rows -----------------------------------------------------------------
    ItemId InsertItem(std::u16string_view text, ItemId parent = TVI_ROOT, ItemId insertAfter = TVI_LAST,
                      bool checked = false);
    void SetCell(ItemId itemOrKey, int column, std::u16string_view text, bool byKey = false,
                 CellKind kind = CellKind::Text, COLORREF colour = 0xFFFFFF);
    void SetCellWithIcon(ItemId itemOrKey, int column, std::u16string_view text, int icon, bool byKey = false,
                         CellKind kind = CellKind::Text, COLORREF colour = 0xFFFFFF);
    void DeleteAllItems();
    // Collapsing first moves the controls of every descendant to the empty rectangle.
    void Expand(ItemId item, UINT code);

    // --- the tree ---------------------------------------------------------------
    bool exists(ItemId item) const { return items_.count(item) != 0; }
    std::u16string itemText(ItemId item) const;
    // The tab-separated part `column` of the item text (empty when there is none).
    std::u16string itemPart(ItemId item, int column) const;
    ItemId parentOf(ItemId item) const;                // kNoItem for a top-level item
    std::vector<ItemId> childrenOf(ItemId item) const; // TVI_ROOT: the top-level items
    bool isExpanded(ItemId item) const;
    int itemCount() const { return static_cast<int>(items_.size()); }
    ItemId nextPreOrder(ItemId item) const;
    // Steps from the first root item in pre-order; -1 for an unknown item.
    int preOrderPosition(ItemId item) const;
    std::vector<ItemId> preOrder() const;
    // The items a view shows, in order: pre-order below expanded items only.
    std::vector<ItemId> visibleItems() const;
    int32_t itemData(ItemId item) const;

    // --- rows and cells -----------------------------------------------------------
    int rowOf(ItemId item) const;    // -1 when the item has no row
    ItemId itemOfRow(int row) const; // kNoItem when no item has the row
    int rowCount() const { return static_cast<int>(itemToRow_.size()); }
    // The cell of a column that belongs to an item, or nullptr.
    const Cell* cell(int column, ItemId item) const;
    const std::vector<Cell>& cells(int column) const { return cells_.at(static_cast<std::size_t>(column)); }
    // The key reported for a row value: the key of the column-0 cell that
    // carries it, else the item whose row index it is.
    ItemId keyOfRowValue(int32_t rowValue) const;
    void setControlRect(int column, ItemId item, const CRect& r);

    // --- check boxes -----------------------------------------------------------------
    void setCheckBoxes(bool on) { checkBoxes_ = on; }
    bool checkBoxes() const { return checkBoxes_; }
    bool GetCheck(ItemId item) const;
    bool hasCheckBox(ItemId item) const;
    // Takes the check box off an item (a row that cannot be chosen).
    void removeCheckBox(ItemId item);
    // The user changed an item's check box (a click on it, the space key).
    void userSetCheck(ItemId item, bool checked);
    int checkAllState() const { return checkAll_; }
    bool suppressed() const { return suppress_; }

    // --- messages from the parts ---------------------------------------------------
    void OnCheckAll();                                           // 1124
    void OnHeaderClick(int column);                              // 1126
    void OnCellMessage(UINT message, int32_t rowValue);          // 1125 and 1128
    void OnEditKillFocus(int32_t rowValue, std::u16string text); // 1127
    // A swatch's colour was chosen (posts 3025); then OnItemClicked posts 3028.
    void OnColourChosen(ItemId item, int column, COLORREF colour);
    void OnItemClicked(ItemId item);
    // Selects an item as the tree's own selection does, reporting nothing.
    void SelectItem(ItemId item) {
        if (exists(item)) selected_ = item;
    }
    ItemId selected() const { return selected_; }

    // --- data a host attaches for the context menus -------------------------------
    // An item's data value counted from 1 selects its entry in both lists (0:
    // none). It is the host's own and kept apart from the item data that
    // sorting overwrites with row indices, so menus stay with their items.
    void setMenuTexts(std::vector<std::u16string> texts) { menuTexts_ = std::move(texts); }
    void setChannelIds(std::vector<ChannelId> ids) { channelIds_ = std::move(ids); }
    const std::vector<std::u16string>& menuTexts() const { return menuTexts_; }
    const std::vector<ChannelId>& channelIds() const { return channelIds_; }
    // False for an unknown item.
    bool SetItemDataValue(ItemId item, int32_t value);
    int32_t itemDataValue(ItemId item) const;
    // The entries an item's data value selects: empty or all zero when there is none.
    std::u16string menuTextOf(ItemId item) const;
    ChannelId channelIdOf(ItemId item) const;

    // The shared counter of cell control ids.
    static int nextControlId();
    static void resetControlIds();

private:
    struct Item {
        ItemId parent = kNoItem;
        std::vector<ItemId> children;
        std::u16string text;
        int stateImage = 0; // 0 no check box, 1 unchecked, 2 checked
        bool expanded = false;
        int32_t data = 0;     // the item data: row indices while sorting
        int32_t hostData = 0; // the host's data value for the menus
    };
    int treeCheck(ItemId item) const;
    void setTreeCheck(ItemId item, int checked); // as a tree view: raises the change handling
    void onItemChanged(ItemId item, int oldCheck, int newCheck);
    void recordCheck(ItemId item, int checked);
    void updateCheckAll();
    Cell* cellMut(int column, ItemId item);
    ItemId itemOfKey(ItemId key) const;
    ItemId keyOfItem(ItemId item) const;
    void setCellImpl(ItemId itemOrKey, int column, std::u16string_view text, const int* icon, bool byKey,
                     CellKind kind, COLORREF colour);
    void createControl(Cell& c);
    void shrinkDescendants(ItemId item);
    void renumberByPreOrder();
    void sortChildren(ItemId parent, int column);
    void post(UINT m, WPARAM w, LPARAM l) const {
        if (notifier_.post) notifier_.post(m, w, l);
    }

    std::array<Column, kColumnCount> columns_;
    std::vector<HeaderItem> header_;
    std::array<std::vector<Cell>, kColumnCount> cells_;
    std::map<ItemId, int> itemToRow_;
    std::map<int, ItemId> rowToItem_;
    std::map<ItemId, Item> items_;
    std::vector<ItemId> roots_;
    ItemId nextItem_ = 1;
    ItemId selected_ = kNoItem;
    int visibleColumns_ = 0, contentWidth_ = 0, column0Width_ = 0, sortColumn_ = -1;
    int checkAll_ = BST_CHECKED;
    bool checkBoxes_ = true;
    bool suppress_ = false;
    void* owner_ = nullptr;
    Notifier notifier_;
    ControlFactory factory_;
    std::function<void()> redraw_;
    std::vector<std::u16string> menuTexts_;
    std::vector<ChannelId> channelIds_;
};

// Leading integer of a text as the integer sort reads it: spaces, an optional
// sign, digits; 0 when the text does not start with one (saturated at the
// limits of 64 bits).
int64_t leadingInteger(std::u16string_view text);
// Compares without case by the fixed case table: <0, 0, >0.
int compareNoCase(std::u16string_view a, std::u16string_view b);

} // namespace columntree
