// The column tree's rows, cells, check boxes and sorting.
#include "columntree/ColumnTreeModel.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "varnik/os/text.h"

namespace columntree {

namespace {
// Holds a tree of items, one list of cells per column and two maps between items and rows, and
// keeps them in step through inserting, sorting and checking. An item's text carries its columns
// as tab-separated parts, which sorting reads, while the cells carry colour, icon, check and
// control. Columns come first, because InsertItem adds cells only for the columns present at that
// moment. Check changes run through setTreeCheck, which spreads them to children and parent unless
// suppress_ is set. The control id counter here is shared by the models of the process.
int g_nextControlId = kFirstControlId;

// A closing tab adds no empty part, but a doubled one does: "a\tb\t" gives a and b, "a\t\tb" gives
// three parts. setCellImpl relies on this when it ends each part with a tab.
std::vector<std::u16string> splitParts(std::u16string_view text) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t tab = text.find(u'\t', start);
        if (tab == std::u16string_view::npos) {
            parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    return parts;
}
} // namespace

bool kindHasControl(CellKind kind) {
    return kind == CellKind::Button || kind == CellKind::Progress || kind == CellKind::Edit ||
           kind == CellKind::IconButton;
}

// Skips leading blanks, takes one sign and stops at the first non-digit, so "12 Hz" reads as 12
// and text without a leading number as 0.
int64_t leadingInteger(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // Tested before multiplying, because signed overflow is undefined. Too large a number
        // sticks at the limit of its sign.
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Compares code unit by code unit in lower case. When one text begins the other, the shorter comes
// first: "ab" before "abc".
int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t x = varnik::os::toLowerSimple(a[i]), y = varnik::os::toLowerSimple(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

ColumnTreeModel::ColumnTreeModel() {
    for (auto& v : cells_)
        v.reserve(kReservedCells);
}

ColumnTreeModel::~ColumnTreeModel() = default;

int ColumnTreeModel::nextControlId() {
    return g_nextControlId;
}

// DeleteAllItems calls this, after which createControl numbers from kFirstControlId again.
void ColumnTreeModel::resetControlIds() {
    g_nextControlId = kFirstControlId;
}

// --- columns -------------------------------------------------------------------

int ColumnTreeModel::InsertColumn(int index, std::u16string_view title, int format, int width, int sortKind) {
    // An index equal to the header's size appends; a larger one would leave a gap and is refused
    // with -1, as is a column beyond kColumnCount.
    if (index < 0 || index >= kColumnCount || index > static_cast<int>(header_.size()) ||
        header_.size() >= static_cast<std::size_t>(kColumnCount))
        return -1;
    Column& c = columns_[static_cast<std::size_t>(index)];
    c.title = title;
    c.sortKind = sortKind;
    c.format = format;
    header_.insert(header_.begin() + index, HeaderItem{std::u16string(title), width, format});
    UpdateColumns();
    return index;
}

bool ColumnTreeModel::SetHeaderWidth(int index, int width) {
    if (index < 0 || index >= static_cast<int>(header_.size())) return false;
    // Too small a width for column 0 is refused, not raised to the minimum, so the old width
    // stays.
    if (index == 0 && width < kMinColumn0Width) return false;
    header_[static_cast<std::size_t>(index)].width = width;
    UpdateColumns();
    return true;
}

// The header is the source of the widths, and everything here is derived from it. Call this after
// each change to header_: visibleColumns_ decides how many cells InsertItem creates.
void ColumnTreeModel::UpdateColumns() {
    contentWidth_ = 0;
    for (std::size_t i = 0; i < header_.size(); ++i) {
        columns_[i].width = header_[i].width;
        contentWidth_ += header_[i].width;
    }
    column0Width_ = header_.empty() ? 0 : header_[0].width;
    visibleColumns_ = static_cast<int>(header_.size());
}

// --- the tree ----------------------------------------------------------------------

std::u16string ColumnTreeModel::itemText(ItemId item) const {
    auto it = items_.find(item);
    return it == items_.end() ? std::u16string() : it->second.text;
}

std::u16string ColumnTreeModel::itemPart(ItemId item, int column) const {
    const auto parts = splitParts(itemText(item));
    // A column the text does not reach reads as empty, so short rows can still be compared when
    // sorting.
    return column >= 0 && column < static_cast<int>(parts.size()) ? parts[static_cast<std::size_t>(column)]
                                                                  : std::u16string();
}

ItemId ColumnTreeModel::parentOf(ItemId item) const {
    auto it = items_.find(item);
    return it == items_.end() ? kNoItem : it->second.parent;
}

std::vector<ItemId> ColumnTreeModel::childrenOf(ItemId item) const {
    // TVI_ROOT names the top level here, whereas a top-level item stores kNoItem as its parent.
    if (item == TVI_ROOT) return roots_;
    auto it = items_.find(item);
    return it == items_.end() ? std::vector<ItemId>{} : it->second.children;
}

bool ColumnTreeModel::isExpanded(ItemId item) const {
    auto it = items_.find(item);
    return it != items_.end() && it->second.expanded;
}

int32_t ColumnTreeModel::itemData(ItemId item) const {
    auto it = items_.find(item);
    return it == items_.end() ? 0 : it->second.data;
}

ItemId ColumnTreeModel::nextPreOrder(ItemId item) const {
    auto it = items_.find(item);
    if (it == items_.end()) return kNoItem;
    if (!it->second.children.empty()) return it->second.children.front();
    // Without children, climb until some ancestor has a next sibling. With roots A and C and B
    // under A, the item after B is found by climbing to A and is C. Expansion plays no part.
    for (ItemId cur = item; cur != kNoItem;) {
        const ItemId parent = items_.at(cur).parent;
        const auto& siblings = parent == kNoItem ? roots_ : items_.at(parent).children;
        auto pos = std::find(siblings.begin(), siblings.end(), cur);
        if (pos != siblings.end() && std::next(pos) != siblings.end()) return *std::next(pos);
        cur = parent;
    }
    return kNoItem;
}

// Lists parents before their children and includes items under collapsed parents, unlike
// visibleItems. InsertItem and renumberByPreOrder take row numbers from this order.
std::vector<ItemId> ColumnTreeModel::preOrder() const {
    std::vector<ItemId> out;
    out.reserve(items_.size());
    std::function<void(ItemId)> walk = [&](ItemId i) {
        out.push_back(i);
        for (ItemId c : items_.at(i).children)
            walk(c);
    };
    for (ItemId r : roots_)
        walk(r);
    return out;
}

int ColumnTreeModel::preOrderPosition(ItemId item) const {
    const auto order = preOrder();
    auto it = std::find(order.begin(), order.end(), item);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

std::vector<ItemId> ColumnTreeModel::visibleItems() const {
    std::vector<ItemId> out;
    std::function<void(ItemId)> walk = [&](ItemId i) {
        out.push_back(i);
        // A collapsed item hides its whole subtree, even where items deeper down are still marked
        // expanded.
        if (items_.at(i).expanded)
            for (ItemId c : items_.at(i).children)
                walk(c);
    };
    for (ItemId r : roots_)
        walk(r);
    return out;
}

// --- rows and cells ------------------------------------------------------------------

int ColumnTreeModel::rowOf(ItemId item) const {
    auto it = itemToRow_.find(item);
    return it == itemToRow_.end() ? -1 : it->second;
}

ItemId ColumnTreeModel::itemOfRow(int row) const {
    auto it = rowToItem_.find(row);
    return it == rowToItem_.end() ? kNoItem : it->second;
}

// A cell normally sits at its row's index; a column inserted after rows
// existed holds fewer cells, so the index is checked and the cell searched
// by its item otherwise.
const Cell* ColumnTreeModel::cell(int column, ItemId item) const {
    if (column < 0 || column >= kColumnCount || item == kNoItem) return nullptr;
    const auto& v = cells_[static_cast<std::size_t>(column)];
    const int row = rowOf(item);
    if (row >= 0 && row < static_cast<int>(v.size()) && v[static_cast<std::size_t>(row)].item == item)
        return &v[static_cast<std::size_t>(row)];
    for (const Cell& c : v)
        if (c.item == item) return &c;
    return nullptr;
}

// The const lookup is reused; the cast only gives back the write access this non-const method
// already has.
Cell* ColumnTreeModel::cellMut(int column, ItemId item) {
    return const_cast<Cell*>(cell(column, item));
}

void ColumnTreeModel::setControlRect(int column, ItemId item, const CRect& r) {
    if (Cell* c = cellMut(column, item)) c->controlRect = r;
}

// Controls know only their row, so their messages are turned into a key here. Without a matching
// cell in column 0 the row map answers with the item itself, which InsertItem also uses as the
// key.
ItemId ColumnTreeModel::keyOfRowValue(int32_t rowValue) const {
    for (const Cell& c : cells_[0])
        if (c.rowValue == rowValue) return c.key;
    return itemOfRow(rowValue);
}

ItemId ColumnTreeModel::itemOfKey(ItemId key) const {
    for (const Cell& c : cells_[0])
        if (c.key == key) return c.item;
    // An unknown key is passed back as if it were an item; setCellImpl then looks it up and
    // ignores it if no such item exists.
    return key;
}

ItemId ColumnTreeModel::keyOfItem(ItemId item) const {
    if (const Cell* c = cell(0, item)) return c->key;
    return item;
}

ItemId ColumnTreeModel::InsertItem(std::u16string_view text, ItemId parent, ItemId insertAfter,
                                   bool checked) {
    if (parent == kNoItem) parent = TVI_ROOT;
    if (insertAfter == kNoItem) insertAfter = TVI_LAST;
    if (parent != TVI_ROOT && !exists(parent)) return kNoItem;

    // DeleteAllItems leaves this counter alone, so an id is not given out again after the tree is
    // emptied.
    const ItemId id = nextItem_++;
    Item node;
    node.parent = parent == TVI_ROOT ? kNoItem : parent;
    node.text = text;
    auto& siblings = parent == TVI_ROOT ? roots_ : items_.at(parent).children;
    if (insertAfter == TVI_FIRST) {
        siblings.insert(siblings.begin(), id);
    } else if (auto pos = std::find(siblings.begin(), siblings.end(), insertAfter);
               insertAfter != TVI_LAST && insertAfter != TVI_ROOT && pos != siblings.end()) {
        siblings.insert(std::next(pos), id);
    } else {
        siblings.push_back(id); // TVI_LAST, TVI_ROOT or an item that is no sibling
    }
    // The node has to be stored before the row is worked out, since preOrderPosition walks through
    // items_.
    items_.emplace(id, std::move(node));

    const int rows = rowCount();
    int row = rows;
    // An item added last takes the next free row even under an early parent: with roots A and B on
    // rows 0 and 1, a new last child of A gets row 2. Any other position takes the pre-order
    // place, so inserting after a childless A gives row 1 and moves B to 2. renumberByPreOrder
    // later brings rows and tree order together.
    if (insertAfter != TVI_LAST && insertAfter != TVI_ROOT) row = std::min(preOrderPosition(id), rows);
    if (row < rows) {
        // Later rows move down by one in both maps.
        for (auto& [item, r] : itemToRow_)
            if (r >= row) ++r;
        // Rebuilt from the shifted map, because moving entries in place would overwrite the row of
        // the next item.
        rowToItem_.clear();
        for (auto& [item, r] : itemToRow_)
            rowToItem_[r] = item;
    }
    itemToRow_[id] = row;
    rowToItem_[row] = id;

    for (int col = 0; col < visibleColumns_; ++col) {
        auto& v = cells_[static_cast<std::size_t>(col)];
        Cell c;
        c.checked = checked ? 1 : 0;
        c.owner = owner_;
        // This keeps TVI_ROOT for a top-level item, while the tree node stores kNoItem.
        c.parent = parent;
        c.key = id;
        c.item = id;
        if (col == 0) c.text = text;
        c.rowValue = row;
        // A column inserted after rows existed holds fewer cells than rows.
        const std::size_t at = std::min(static_cast<std::size_t>(row), v.size());
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
    }
    // Cells behind the new row still carry their old number. Their controls must be told too,
    // since a control's message is traced back to its item by row number.
    if (row < rows)
        for (auto& v : cells_)
            for (Cell& c : v) {
                const int r = rowOf(c.item);
                if (r != c.rowValue) {
                    c.rowValue = r;
                    if (c.control) c.control->setRowValue(r);
                }
            }

    // With suppress_ set, the calls below only store the state image. Otherwise an insertion would
    // post check messages and spread the new check through the tree.
    suppress_ = true;
    setTreeCheck(id, checked ? 1 : 0);
    if (checked) {
        if (parent != TVI_ROOT) {
            // Only the direct parent is checked; the change does not climb further because
            // handling is suppressed. recordCheck copies it to the parent's cells, which
            // setTreeCheck does not touch.
            setTreeCheck(parent, 1);
            recordCheck(parent, 1);
        }
    } else {
        checkAll_ = BST_UNCHECKED;
    }
    suppress_ = false;
    return id;
}

void ColumnTreeModel::SetCell(ItemId itemOrKey, int column, std::u16string_view text, bool byKey,
                              CellKind kind, COLORREF colour) {
    setCellImpl(itemOrKey, column, text, nullptr, byKey, kind, colour);
}

void ColumnTreeModel::SetCellWithIcon(ItemId itemOrKey, int column, std::u16string_view text, int icon,
                                      bool byKey, CellKind kind, COLORREF colour) {
    setCellImpl(itemOrKey, column, text, &icon, byKey, kind, colour);
}

void ColumnTreeModel::setCellImpl(ItemId itemOrKey, int column, std::u16string_view text, const int* icon,
                                  bool byKey, CellKind kind, COLORREF colour) {
    const ItemId item = byKey ? itemOfKey(itemOrKey) : itemOrKey;
    auto node = items_.find(item);
    if (node == items_.end() || column < 0 || column >= kColumnCount) return;

    auto parts = splitParts(node->second.text);
    // Brings the text to one part per header column, dropping any surplus. With three columns,
    // setting column 1 of "a" to "b" gives "a\tb\t\t".
    parts.resize(header_.size());
    if (column < static_cast<int>(parts.size())) parts[static_cast<std::size_t>(column)] = text;
    std::u16string rebuilt;
    for (const auto& p : parts)
        rebuilt += p + u'\t';
    node->second.text = std::move(rebuilt);

    Cell* c = cellMut(column, item);
    // The item text is already updated at this point, so a column without a cell for this item
    // still sorts by the new text.
    if (!c) return;
    c->colour = colour;
    if (icon) c->icon = *icon;
    if (c->control) c->control->setRowValue(c->rowValue);
    // A new kind destroys the old control before making the next. Kind and text are stored first
    // because createControl copies them into its request.
    if (kind != c->kind) {
        c->control.reset();
        c->controlId = 0;
        c->kind = kind;
        c->text = text;
        createControl(*c);
    }
    c->text = text;
    if (c->control) c->control->setText(text);
}

void ColumnTreeModel::createControl(Cell& c) {
    if (!kindHasControl(c.kind) || !factory_) return;
    ControlRequest r{c.kind, g_nextControlId, c.rowValue, c.controlRect, c.text, c.icon};
    c.control = factory_(r);
    // The counter moves on only when the factory delivers a control, so a refused request uses up
    // no id.
    if (c.control) c.controlId = g_nextControlId++;
}

// Empties items, rows and cells but keeps the header and columns, so new items can be inserted
// straight away.
void ColumnTreeModel::DeleteAllItems() {
    items_.clear();
    roots_.clear();
    itemToRow_.clear();
    rowToItem_.clear();
    for (auto& v : cells_)
        v.clear(); // each cell destroys its control
    selected_ = kNoItem;
    resetControlIds();
    // Starting from checked lets a list filled only with checked items stay checked; the first
    // unchecked insertion clears it.
    checkAll_ = BST_CHECKED;
}

void ColumnTreeModel::Expand(ItemId item, UINT code) {
    auto it = items_.find(item);
    if (it == items_.end()) return;
    bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !it->second.expanded);
    if (code == TVE_COLLAPSE || (code == TVE_TOGGLE && it->second.expanded)) expand = false;
    // Unknown codes leave before anything changes, so the two tests above matter only for
    // collapse, expand and toggle.
    if (code != TVE_COLLAPSE && code != TVE_EXPAND && code != TVE_TOGGLE) return;
    // Controls have rectangles of their own and would stay in place when their rows vanish.
    // Expanding does not restore them; new rectangles arrive through setControlRect.
    if (!expand) shrinkDescendants(item);
    it->second.expanded = expand;
}

void ColumnTreeModel::shrinkDescendants(ItemId item) {
    for (ItemId child : items_.at(item).children) {
        // Controls whose rectangle is already empty are not moved again, for instance inside a
        // branch that was collapsed earlier.
        for (int col = 0; col < kColumnCount; ++col)
            if (Cell* c = cellMut(col, child); c && c->control && !(c->controlRect == CRect())) {
                c->controlRect = CRect();
                c->control->move(CRect());
            }
        shrinkDescendants(child);
    }
}

// --- check boxes ------------------------------------------------------------------------

int ColumnTreeModel::treeCheck(ItemId item) const {
    auto it = items_.find(item);
    if (it == items_.end() || it->second.stateImage == 0) return 0;
    // State image 1 is an unchecked box and 2 a checked one. State 0 means no box and also reads
    // as unchecked, so hasCheckBox is needed to tell the two apart.
    return it->second.stateImage - 1;
}

bool ColumnTreeModel::GetCheck(ItemId item) const {
    return treeCheck(item) == 1;
}

bool ColumnTreeModel::hasCheckBox(ItemId item) const {
    auto it = items_.find(item);
    return it != items_.end() && it->second.stateImage != 0;
}

// Clears the state to 0, after which userSetCheck and OnCheckAll pass over the item.
void ColumnTreeModel::removeCheckBox(ItemId item) {
    if (auto it = items_.find(item); it != items_.end()) it->second.stateImage = 0;
}

// The tree view's own reaction to a new state image: a changed state raises
// the change handling, which does nothing while the model itself is at work.
void ColumnTreeModel::setTreeCheck(ItemId item, int checked) {
    auto it = items_.find(item);
    if (it == items_.end() || !checkBoxes_) return;
    const int oldState = it->second.stateImage;
    // Read before the state image is overwritten, since treeCheck derives its answer from it.
    const int oldCheck = treeCheck(item);
    it->second.stateImage = checked + 1;
    if (oldState != it->second.stateImage && !suppress_) onItemChanged(item, oldCheck, checked);
}

void ColumnTreeModel::userSetCheck(ItemId item, bool checked) {
    if (!hasCheckBox(item)) return;
    setTreeCheck(item, checked ? 1 : 0);
}

// Cells keep their own copy of the check, which updateCheckAll counts, so it must follow the
// tree's state.
void ColumnTreeModel::recordCheck(ItemId item, int checked) {
    for (int col = 0; col < kColumnCount; ++col)
        if (Cell* c = cellMut(col, item)) c->checked = checked;
}

void ColumnTreeModel::onItemChanged(ItemId item, int oldCheck, int newCheck) {
    // Gaining an unchecked box changes the state image from 0 to 1 but not the check, so there is
    // nothing to pass on.
    if (oldCheck == newCheck) return;
    recordCheck(item, newCheck);
    // Each child's change runs its own handling first, so a subtree's
    // messages come before its root's.
    for (ItemId child : items_.at(item).children)
        if (hasCheckBox(child) && treeCheck(child) != newCheck) setTreeCheck(child, newCheck);
    // A parent follows its children only when they all agree. With A and B under P, checking A
    // leaves P alone, and checking B then checks P. The recursion ends because the item already
    // holds its new state and a relative is set only when it differs.
    if (const ItemId parent = items_.at(item).parent; parent != kNoItem) {
        const auto& siblings = items_.at(parent).children;
        const int first = treeCheck(siblings.front());
        const bool same =
            std::all_of(siblings.begin(), siblings.end(), [&](ItemId s) { return treeCheck(s) == first; });
        if (same && treeCheck(parent) != first) setTreeCheck(parent, first);
    }
    post(kMsgCheckChanged, static_cast<WPARAM>(keyOfItem(item)), newCheck);
    updateCheckAll();
}

void ColumnTreeModel::updateCheckAll() {
    int checked = 0;
    // Without columns there are no cells to count, so the tree's own checks are used instead.
    if (visibleColumns_ > 0) {
        for (const Cell& c : cells_[0])
            checked += c.checked ? 1 : 0;
    } else {
        for (ItemId i : preOrder())
            checked += treeCheck(i) == 1 ? 1 : 0;
    }
    // Zero is tested first, so an empty list gives unchecked. Two checked items out of three give
    // the indeterminate state.
    checkAll_ = checked == 0 ? BST_UNCHECKED : (checked == itemCount() ? BST_CHECKED : BST_INDETERMINATE);
}

void ColumnTreeModel::OnCheckAll() {
    // The indeterminate state goes to checked, so a second click is needed to clear everything.
    const int state = checkAll_ == BST_CHECKED ? 0 : 1;
    checkAll_ = state ? BST_CHECKED : BST_UNCHECKED;
    // Items are set one by one with handling suppressed. Otherwise each change would spread to
    // relatives and post further messages; this way an item with a box gets exactly one.
    suppress_ = true;
    for (const auto& [item, row] : itemToRow_) {
        if (!hasCheckBox(item)) continue;
        setTreeCheck(item, state);
        recordCheck(item, state);
        post(kMsgCheckChanged, static_cast<WPARAM>(item), state);
    }
    suppress_ = false;
    if (redraw_) redraw_();
}

// --- messages of the cells and the header -----------------------------------------------

void ColumnTreeModel::OnCellMessage(UINT message, int32_t rowValue) {
    const UINT out = message == kMsgButtonClicked       ? kMsgButtonCell
                     : message == kMsgIconButtonClicked ? kMsgIconButtonCell
                                                        : 0;
    // Messages other than the two clicks leave out at 0 and are dropped. The row is turned into a
    // key at once, because sorting can give that row to another item.
    if (out) post(out, static_cast<WPARAM>(keyOfRowValue(rowValue)), 0);
}

void ColumnTreeModel::OnEditKillFocus(int32_t rowValue, std::u16string text) {
    if (notifier_.postText)
        notifier_.postText(kMsgEditCell, static_cast<WPARAM>(keyOfRowValue(rowValue)), std::move(text));
}

void ColumnTreeModel::OnColourChosen(ItemId item, int column, COLORREF colour) {
    Cell* c = cellMut(column, item);
    if (!c) return;
    c->colour = colour;
    post(kMsgColourChanged, static_cast<WPARAM>(c->key), static_cast<LPARAM>(colour));
    if (redraw_) redraw_();
}

void ColumnTreeModel::OnItemClicked(ItemId item) {
    if (!exists(item)) return;
    selected_ = item;
    post(kMsgItemClicked, static_cast<WPARAM>(item), 0);
}

bool ColumnTreeModel::SetItemDataValue(ItemId item, int32_t value) {
    const auto it = items_.find(item);
    if (it == items_.end()) return false;
    // The host's value has its own field, because OnHeaderClick overwrites data with row numbers.
    it->second.hostData = value;
    return true;
}

int32_t ColumnTreeModel::itemDataValue(ItemId item) const {
    const auto it = items_.find(item);
    return it == items_.end() ? 0 : it->second.hostData;
}

namespace {
// The entry a data value counted from 1 selects, or null.
template <class T> const T* entryOf(const std::vector<T>& list, int32_t value) {
    // Testing below 1 first keeps a negative value from turning into a huge index in the cast.
    // Value 1 selects the first entry; 0, which itemDataValue returns for an unknown item, selects
    // none.
    if (value < 1 || static_cast<std::size_t>(value) > list.size()) return nullptr;
    return &list[static_cast<std::size_t>(value) - 1];
}
} // namespace

std::u16string ColumnTreeModel::menuTextOf(ItemId item) const {
    const std::u16string* t = entryOf(menuTexts_, itemDataValue(item));
    return t ? *t : std::u16string();
}

ChannelId ColumnTreeModel::channelIdOf(ItemId item) const {
    const ChannelId* id = entryOf(channelIds_, itemDataValue(item));
    return id ? *id : ChannelId{};
}

void ColumnTreeModel::OnHeaderClick(int c) {
    if (c < 0 || c >= kColumnCount) return;
    Column& col = columns_[static_cast<std::size_t>(c)];
    // Only columns compared as text (0) or as integers (1) react to a click; any other kind leaves
    // order and marks unchanged.
    if (col.sortKind != 0 && col.sortKind != 1) return;
    // Writing back the plain titles removes the mark an earlier sort put in front of one of them.
    for (std::size_t i = 0; i < header_.size(); ++i)
        header_[i].text = columns_[i].title;
    sortColumn_ = c;
    // Clicks on one column step through 1, -1 and 0. The other columns go back to 0, so the next
    // click on one of them starts at 1.
    col.sortState = col.sortState == 0 ? 1 : (col.sortState == 1 ? -1 : 0);
    for (int i = 0; i < kColumnCount; ++i)
        if (i != c) columns_[static_cast<std::size_t>(i)].sortState = 0;
    if (c < static_cast<int>(header_.size()) && col.sortState != 0)
        header_[static_cast<std::size_t>(c)].text = (col.sortState == 1 ? u"v " : u"^ ") + col.title;

    // The current rows go into data, which the comparison uses in place of the texts when the sort
    // state is 0.
    for (auto& [item, node] : items_)
        node.data = rowOf(item);
    // Sorting moves only the child lists. Rows, cells and controls still hold the old order until
    // renumberByPreOrder runs, so the two calls belong together.
    sortChildren(TVI_ROOT, c);
    renumberByPreOrder();
}

// Sorts each list of siblings by itself, deeper levels first, so an item stays under its parent.
void ColumnTreeModel::sortChildren(ItemId parent, int c) {
    auto& children = parent == TVI_ROOT ? roots_ : items_.at(parent).children;
    for (ItemId child : children)
        if (!items_.at(child).children.empty()) sortChildren(child, c);
    const Column& col = columns_[static_cast<std::size_t>(c)];
    const int state = col.sortState;
    auto compare = [&](ItemId a, ItemId b) {
        const int32_t ra = items_.at(a).data, rb = items_.at(b).data;
        if (state == 0) return ra < rb ? -1 : 1;
        int r;
        if (col.sortKind == 0) {
            r = compareNoCase(itemPart(a, c), itemPart(b, c));
        } else {
            // As numbers 9 comes before 10, while as texts "10" comes before "9". Comparing
            // instead of subtracting avoids overflow with the extreme values leadingInteger can
            // return.
            const int64_t x = leadingInteger(itemPart(a, c)), y = leadingInteger(itemPart(b, c));
            r = x < y ? -1 : (x > y ? 1 : 0);
        }
        return state == -1 ? -r : r;
    };
    // The stable sort leaves items with equal values in their previous order, in both directions.
    std::stable_sort(children.begin(), children.end(), [&](ItemId a, ItemId b) { return compare(a, b) < 0; });
}

// Makes the row of each item its place in the tree, then brings cells and controls into line.
void ColumnTreeModel::renumberByPreOrder() {
    const auto order = preOrder();
    itemToRow_.clear();
    rowToItem_.clear();
    for (std::size_t p = 0; p < order.size(); ++p) {
        itemToRow_[order[p]] = static_cast<int>(p);
        rowToItem_[static_cast<int>(p)] = order[p];
    }
    for (auto& v : cells_) {
        // Sorting by the new rows lets the direct index lookup in cell() find its cell again;
        // without it, lookups would fall back to the linear search.
        std::stable_sort(v.begin(), v.end(),
                         [&](const Cell& a, const Cell& b) { return rowOf(a.item) < rowOf(b.item); });
        for (Cell& cell : v) {
            cell.rowValue = rowOf(cell.item);
            if (cell.control) cell.control->setRowValue(cell.rowValue);
        }
    }
}

} // namespace columntree
