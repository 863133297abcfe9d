// The column tree's rules without a window: check propagation and the
// check-all box, sorting and its marks, row numbering, cells and their
// controls, keys, the header and the shared control ids.
#include "columntree/ColumnTreeModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace columntree;

namespace {

// A control that remembers what the model told it.
struct FakeControl : CellControl {
    // The record lives outside the control, so a test can still read it after the model has
    // destroyed the control. The -1 values show that a row or rectangle has not been set.
    struct State {
        int32_t row = -1;
        std::u16string text;
        CRect rect{-1, -1, -1, -1};
        bool alive = true;
        int id = 0;
    };
    explicit FakeControl(State* s) : s_(s) {}
    // The only sign a test gets that a cell has let go of its control: the flag is cleared in a
    // record that outlives the object.
    ~FakeControl() override { s_->alive = false; }
    void setRowValue(int32_t row) override { s_->row = row; }
    void setText(std::u16string_view text) override { s_->text = text; }
    void move(const CRect& r) override { s_->rect = r; }
    void show(bool) override {}
    State* s_;
};

// Messages with and without text share this type, so one vector keeps their common order and can
// be compared as a whole.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::u16string text;
    bool operator==(const Posted&) const = default;
};

// The members are public because the functions in the check-box table work on the fixture from
// outside, through `t.m` and the item ids.
class Tree : public ::testing::Test {
public:
    // The controls' states outlive the model, whose cells destroy the controls.
    std::vector<std::unique_ptr<FakeControl::State>> controls;
    ColumnTreeModel m;
    std::vector<Posted> posted;
    // The tree of most cases: two groups, the first with two graphs, the
    // second with a graph that has a graph below it.
    ItemId a = 0, a1 = 0, a2 = 0, b = 0, b1 = 0, b1x = 0;

    void SetUp() override {
        // The first function takes messages with two numbers, the second those with a text. Both
        // append to the same vector, and a text message is recorded with lParam 0.
        m.setNotifier({[this](UINT msg, WPARAM w, LPARAM l) {
                           posted.push_back({msg, w, l, {}});
                       },
                       [this](UINT msg, WPARAM w, std::u16string t) {
                           posted.push_back({msg, w, 0, t});
                       }});
        // What the model asks for is copied into a new record first, so the starting values can be
        // checked as well as later changes. The control gets a plain pointer to the record, while
        // the model owns the control.
        m.setControlFactory([this](const ControlRequest& r) {
            controls.push_back(std::make_unique<FakeControl::State>());
            controls.back()->row = r.rowValue;
            controls.back()->text = r.text;
            controls.back()->rect = r.rect;
            controls.back()->id = r.controlId;
            return std::make_unique<FakeControl>(controls.back().get());
        });
        // The last argument is the sort kind. The three columns cover each one: 0 compares text, 1
        // compares leading integers and -1 cannot be sorted.
        m.InsertColumn(0, u"Title", HDF_LEFT, 120, 0);
        m.InsertColumn(1, u"Value", HDF_RIGHT, 60, 1);
        m.InsertColumn(2, u"Colour", HDF_CENTER, 40, -1);
    }
    // Items are inserted in pre-order, so A, a1, a2, B, b1 and b1x get the rows 0 to 5. The
    // messages are cleared at the end so that a test starts from an empty record.
    void build(bool checked = true) {
        a = m.InsertItem(u"A", TVI_ROOT, TVI_LAST, checked);
        a1 = m.InsertItem(u"a1", a, TVI_LAST, checked);
        a2 = m.InsertItem(u"a2", a, TVI_LAST, checked);
        b = m.InsertItem(u"B", TVI_ROOT, TVI_LAST, checked);
        b1 = m.InsertItem(u"b1", b, TVI_LAST, checked);
        b1x = m.InsertItem(u"b1x", b1, TVI_LAST, checked);
        posted.clear();
    }
    std::vector<Posted> checkMessages() const {
        std::vector<Posted> out;
        for (const auto& p : posted)
            if (p.message == kMsgCheckChanged) out.push_back(p);
        return out;
    }
    // The items in pre-order with their labels and rows; rows and cells must agree.
    std::vector<std::u16string> labels() const {
        std::vector<std::u16string> out;
        for (ItemId i : m.preOrder())
            out.push_back(m.itemPart(i, 0));
        return out;
    }
    // Checks that row numbers and items map to each other both ways and that each cell knows its
    // own row and item. A column added after a row has no cell there, and such gaps are passed
    // over.
    void expectRowsConsistent() const {
        for (ItemId i : m.preOrder()) {
            const int r = m.rowOf(i);
            ASSERT_GE(r, 0);
            EXPECT_EQ(m.itemOfRow(r), i);
            for (int col = 0; col < m.visibleColumns(); ++col)
                if (const Cell* c = m.cell(col, i)) {
                    EXPECT_EQ(c->rowValue, r);
                    EXPECT_EQ(c->item, i);
                }
        }
    }
};

// The expected message for one item: the item id in wParam and the new state, 1 or 0, in lParam.
Posted check(ItemId i, int state) {
    return {kMsgCheckChanged, static_cast<WPARAM>(i), state, {}};
}

// --- check boxes --------------------------------------------------------------

struct CheckCase {
    const char* label;
    // The state with which all six items are inserted before the action runs.
    bool builtChecked;
    // Runs on the fixture after `build`, so it may use the item ids. It can also clear the
    // recorded messages to leave its own preparation out of the comparison.
    std::function<void(Tree&)> act;
    // Expected check states of A, a1, a2, B, b1, b1x after the act.
    std::vector<int> states;
    // Expected 3026 messages, by item names.
    std::vector<std::pair<const char*, int>> messages;
    int checkAll;
};

class CheckCases : public Tree, public ::testing::WithParamInterface<CheckCase> {
protected:
    // The table is made before any item exists, so it can only hold names. They are turned into
    // ids here, after `build`; a name not in the map makes `at` throw.
    ItemId byName(const char* n) const {
        const std::map<std::string, ItemId> names{{"A", a}, {"a1", a1}, {"a2", a2},
                                                  {"B", b}, {"b1", b1}, {"b1x", b1x}};
        return names.at(n);
    }
};

TEST_P(CheckCases, StatesMessagesAndCheckAll) {
    const CheckCase& c = GetParam();
    build(c.builtChecked);
    c.act(*this);
    const std::vector<ItemId> items{a, a1, a2, b, b1, b1x};
    std::vector<int> states;
    for (ItemId i : items) {
        states.push_back(m.GetCheck(i) ? 1 : 0);
        // Each cell keeps its own copy of the check state, so the copies in all columns are
        // compared with the tree's answer, not only the first.
        for (int col = 0; col < m.visibleColumns(); ++col)
            EXPECT_EQ(m.cell(col, i)->checked, m.GetCheck(i) ? 1 : 0) << c.label << ": cells follow the tree";
    }
    EXPECT_EQ(states, c.states) << c.label;
    std::vector<Posted> expected;
    for (auto& [name, state] : c.messages)
        expected.push_back(check(byName(name), state));
    // The whole list is compared, so a missing, additional or misplaced message fails the case.
    EXPECT_EQ(checkMessages(), expected) << c.label;
    EXPECT_EQ(m.checkAllState(), c.checkAll) << c.label;
}

// The order of messages depends on the direction. Going down, the deepest item reports first:
// checking B gives b1x, b1, B. Going up, the topmost does: checking b1x gives B, b1, b1x. The
// check-all box posts in insertion order and does not spread.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckCases,
    ::testing::Values(
        CheckCase{"checking a group checks its graphs, each graph's message before the group's",
                  false,
                  [](Tree& t) { t.m.userSetCheck(t.a, true); },
                  {1, 1, 1, 0, 0, 0},
                  {{"a1", 1}, {"a2", 1}, {"A", 1}},
                  BST_INDETERMINATE},
        CheckCase{"checking spreads through every level, the deepest first",
                  false,
                  [](Tree& t) { t.m.userSetCheck(t.b, true); },
                  {0, 0, 0, 1, 1, 1},
                  {{"b1x", 1}, {"b1", 1}, {"B", 1}},
                  BST_INDETERMINATE},
        CheckCase{"a graph without a check box is passed over",
                  false,
                  [](Tree& t) {
                      // Without its box a2 keeps state 0 and posts nothing, while a1 and A are
                      // checked as usual.
                      t.m.removeCheckBox(t.a2);
                      t.m.userSetCheck(t.a, true);
                  },
                  {1, 1, 0, 0, 0, 0},
                  {{"a1", 1}, {"A", 1}},
                  BST_INDETERMINATE},
        CheckCase{"unchecking one graph of an all-checked group leaves the group checked",
                  true,
                  [](Tree& t) { t.m.userSetCheck(t.a1, false); },
                  {1, 0, 1, 1, 1, 1},
                  {{"a1", 0}},
                  BST_INDETERMINATE},
        CheckCase{
            "unchecking the last checked graph of a group unchecks the group, whose message comes first",
            true,
            [](Tree& t) {
                // After this step a2 is still checked, so A stays checked and only a1 reports. The
                // next step leaves A with no checked child, so A is unchecked too and reports
                // before a2.
                t.m.userSetCheck(t.a1, false);
                t.m.userSetCheck(t.a2, false);
            },
            {0, 0, 0, 1, 1, 1},
            {{"a1", 0}, {"A", 0}, {"a2", 0}},
            BST_INDETERMINATE},
        CheckCase{"checking the only child of an unchecked item checks it and its parent upwards",
                  false,
                  [](Tree& t) { t.m.userSetCheck(t.b1x, true); },
                  {0, 0, 0, 1, 1, 1},
                  {{"B", 1}, {"b1", 1}, {"b1x", 1}},
                  BST_INDETERMINATE},
        CheckCase{"setting a check to the state it has posts nothing",
                  true,
                  [](Tree& t) { t.m.userSetCheck(t.a1, true); },
                  {1, 1, 1, 1, 1, 1},
                  {},
                  BST_CHECKED},
        CheckCase{"unchecking everything one by one ends with the check-all box unchecked",
                  true,
                  [](Tree& t) {
                      // Unchecking A takes its two graphs along, leaving three of six rows
                      // checked. Unchecking B then brings the count to 0, which makes the box
                      // unchecked instead of indeterminate.
                      t.m.userSetCheck(t.a, false);
                      t.m.userSetCheck(t.b, false);
                  },
                  {0, 0, 0, 0, 0, 0},
                  {{"a1", 0}, {"a2", 0}, {"A", 0}, {"b1x", 0}, {"b1", 0}, {"B", 0}},
                  BST_UNCHECKED},
        CheckCase{"an indeterminate check-all box checks every item and posts for each in insertion order",
                  true,
                  [](Tree& t) {
                      // Five of six rows stay checked, which makes the box indeterminate. The
                      // message for this step is then cleared, so the six expected ones come from
                      // the check-all box alone.
                      t.m.userSetCheck(t.a1, false);
                      t.posted.clear();
                      t.m.OnCheckAll();
                  },
                  {1, 1, 1, 1, 1, 1},
                  {{"A", 1}, {"a1", 1}, {"a2", 1}, {"B", 1}, {"b1", 1}, {"b1x", 1}},
                  BST_CHECKED},
        CheckCase{"a checked check-all box unchecks every item without spreading",
                  true,
                  [](Tree& t) { t.m.OnCheckAll(); },
                  {0, 0, 0, 0, 0, 0},
                  {{"A", 0}, {"a1", 0}, {"a2", 0}, {"B", 0}, {"b1", 0}, {"b1x", 0}},
                  BST_UNCHECKED},
        CheckCase{"an unchecked check-all box checks every item",
                  false,
                  [](Tree& t) { t.m.OnCheckAll(); },
                  {1, 1, 1, 1, 1, 1},
                  {{"A", 1}, {"a1", 1}, {"a2", 1}, {"B", 1}, {"b1", 1}, {"b1x", 1}},
                  BST_CHECKED}));

TEST_F(Tree, InsertingACheckedChildChecksItsParentOnlyAndAnUncheckedItemUnchecksTheCheckAllBox) {
    const ItemId g = m.InsertItem(u"G", TVI_ROOT, TVI_LAST, false);
    const ItemId s = m.InsertItem(u"s", g, TVI_LAST, false);
    EXPECT_EQ(m.checkAllState(), BST_UNCHECKED);
    m.OnCheckAll(); // everything checked, the box too
    // Unchecking `g` spreads down to `s`, so no row is left checked and the box follows. The
    // insertion below therefore starts with an unchecked parent and grandparent.
    m.userSetCheck(g, false);
    ASSERT_EQ(m.checkAllState(), BST_UNCHECKED);
    posted.clear();
    // The new checked item changes `s` but not `g`. Two of three rows are now checked, yet the box
    // stays unchecked, because a checked insertion does not count the rows again.
    const ItemId leaf = m.InsertItem(u"leaf", s, TVI_LAST, true);
    EXPECT_TRUE(m.GetCheck(leaf));
    EXPECT_TRUE(m.GetCheck(s)) << "the parent follows the new checked child";
    EXPECT_EQ(m.cell(0, s)->checked, 1);
    EXPECT_FALSE(m.GetCheck(g)) << "but it spreads no further";
    EXPECT_TRUE(posted.empty()) << "the control's own changes are no user changes";
    EXPECT_EQ(m.checkAllState(), BST_UNCHECKED) << "a checked insert leaves the box as it was";

    m.OnCheckAll();
    ASSERT_EQ(m.checkAllState(), BST_CHECKED);
    // The box goes straight to unchecked, not to indeterminate, although the three older items are
    // still checked.
    m.InsertItem(u"late", TVI_ROOT, TVI_LAST, false);
    EXPECT_EQ(m.checkAllState(), BST_UNCHECKED);
}

TEST_F(Tree, CheckAllFollowsTheCountOfCheckedRowsWithoutColumnsToo) {
    ColumnTreeModel bare; // no column: the items themselves are counted
    const ItemId x = bare.InsertItem(u"x", TVI_ROOT, TVI_LAST, false);
    const ItemId y = bare.InsertItem(u"y", TVI_ROOT, TVI_LAST, false);
    // One of two items is checked, then both, then none, which takes the box through its three
    // states. No notifier is set on this model, so the calls must also work without a receiver.
    bare.userSetCheck(x, true);
    EXPECT_EQ(bare.checkAllState(), BST_INDETERMINATE);
    bare.userSetCheck(y, true);
    EXPECT_EQ(bare.checkAllState(), BST_CHECKED);
    bare.userSetCheck(x, false);
    bare.userSetCheck(y, false);
    EXPECT_EQ(bare.checkAllState(), BST_UNCHECKED);
    EXPECT_NE(bare.rowOf(x), bare.rowOf(y)) << "rows stay distinct without cells";
}

// --- rows and cells ---------------------------------------------------------------

TEST_F(Tree, InsertingInTheMiddleTakesThePreOrderPositionAndMovesLaterRowsAndTheirCells) {
    build();
    // The edit cell gives the row a control, which shows whether row changes reach controls too.
    // The control starts with row 4.
    m.SetCell(b1, 1, u"7", false, CellKind::Edit);
    const auto* edit = controls.back().get();
    ASSERT_EQ(edit->row, m.rowOf(b1));
    // Inserting after a1 gives the new item row 2, the place a2 had. The rows behind it move by
    // one, so b1 goes from 4 to 5 and its control has to be told.
    const ItemId mid = m.InsertItem(u"a1b", a, a1, false);
    EXPECT_EQ(m.rowOf(mid), 2);
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"A", u"a1", u"a1b", u"a2", u"B", u"b1", u"b1x"}));
    for (int r = 0; r < m.rowCount(); ++r)
        EXPECT_EQ(m.itemPart(m.itemOfRow(r), 0), labels()[static_cast<std::size_t>(r)]) << r;
    expectRowsConsistent();
    EXPECT_EQ(edit->row, m.rowOf(b1)) << "the control reports its row's new value";
    EXPECT_EQ(m.keyOfRowValue(m.rowOf(b1)), b1);

    // As the first child of B the item comes directly after it. Before it stand A, a1, a1b, a2 and
    // B in rows 0 to 4, hence row 5.
    const ItemId first = m.InsertItem(u"b0", b, TVI_FIRST, true);
    EXPECT_EQ(m.rowOf(first), 5);
    expectRowsConsistent();
    EXPECT_EQ(m.cell(0, first)->parent, b);
    EXPECT_EQ(m.cell(0, a)->parent, TVI_ROOT);
}

TEST_F(Tree, SetCellRebuildsTheItemTextAndFindsItsRowByKey) {
    build();
    m.SetCell(a1, 2, u"x", false, CellKind::ColourSwatch, 0x0000FF);
    // The item text has one part per column, each closed by a tab. The three columns give "a1", an
    // empty part and "x".
    EXPECT_EQ(m.itemText(a1), u"a1\t\tx\t");
    m.SetCell(a1, 1, u"5", true); // the key of a row is its item when inserted
    EXPECT_EQ(m.itemText(a1), u"a1\t5\tx\t");
    // Writing column 1 must leave the kind and colour of the swatch in column 2 alone, even though
    // the item text is put together again.
    EXPECT_EQ(m.cell(2, a1)->colour, 0x0000FFu);
    EXPECT_EQ(m.cell(2, a1)->kind, CellKind::ColourSwatch);
    EXPECT_EQ(m.cell(1, a1)->text, u"5");
    EXPECT_TRUE(controls.empty()) << "swatches and text cells have no control";

    // An unknown key and columns outside the range are passed over without an error; the text
    // compared below is the same as before.
    m.SetCell(kNoItem + 999, 1, u"?", true); // an unknown key names no item
    m.SetCell(a1, 16, u"?");
    m.SetCell(a1, -1, u"?");
    EXPECT_EQ(m.itemText(a1), u"a1\t5\tx\t");
}

TEST_F(Tree, AColumnInsertedAfterRowsHasNoCellsForThemSoOnlyTheItemTextChanges) {
    build();
    // Cells are made when a row is inserted, so the rows that exist already get none for the new
    // column 3.
    ASSERT_EQ(m.InsertColumn(3, u"Late", HDF_LEFT, 50, 0), 3);
    EXPECT_EQ(m.cell(3, a1), nullptr);
    // The item text gains a fourth part, but with no cell to hold it no edit control is made,
    // whatever kind is asked for.
    m.SetCell(a1, 3, u"late", false, CellKind::Edit);
    EXPECT_EQ(m.itemPart(a1, 3), u"late");
    EXPECT_EQ(m.cell(3, a1), nullptr);
    EXPECT_TRUE(controls.empty());
    // A row inserted now has a cell there, found by its item.
    const ItemId n = m.InsertItem(u"n", a, TVI_FIRST, true);
    ASSERT_NE(m.cell(3, n), nullptr);
    m.SetCell(n, 3, u"9", false, CellKind::Edit);
    // The control belongs to the new row. The earlier attempt on a1 made none, so the count is 1
    // and not 2.
    EXPECT_EQ(controls.size(), 1u);
    expectRowsConsistent();
}

TEST_F(Tree, CellControlsComeWithTheirKindAndTakeIdsFromTheSharedCounter) {
    // The counter is shared by all models in the process, so earlier tests may have moved it.
    // Setting it back makes the ids below predictable.
    ColumnTreeModel::resetControlIds();
    build();
    m.SetCell(a1, 1, u"1.5", false, CellKind::Edit);
    m.SetCellWithIcon(a2, 2, u"", 140, false, CellKind::IconButton);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->id, kFirstControlId);
    EXPECT_EQ(controls[0]->text, u"1.5");
    EXPECT_EQ(controls[1]->id, kFirstControlId + 1);
    EXPECT_EQ(m.cell(2, a2)->icon, 140);
    {
        ColumnTreeModel other; // another tree of the module shares the counter
        other.InsertColumn(0, u"T", HDF_LEFT, 10, 0);
        // Static so that it is still there when `other` ends with the block and its cell destroys
        // the control, which writes to this record.
        static FakeControl::State kept;
        other.setControlFactory([](const ControlRequest& r) {
            EXPECT_EQ(r.controlId, kFirstControlId + 2);
            return std::make_unique<FakeControl>(&kept);
        });
        const ItemId o = other.InsertItem(u"o");
        other.SetCell(o, 0, u"b", false, CellKind::Button);
    }
    // The same kind again keeps the control; another kind replaces it.
    m.SetCell(a1, 1, u"2.5", false, CellKind::Edit);
    EXPECT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->text, u"2.5");
    m.SetCell(a1, 1, u"50", false, CellKind::Progress);
    EXPECT_FALSE(controls[0]->alive);
    ASSERT_EQ(controls.size(), 3u);
    // The ids so far are +0 for the edit box, +1 for the icon button and +2 for the button of the
    // other tree, so the replacement gets +3. Neither a destroyed control nor a destroyed tree
    // gives its id back.
    EXPECT_EQ(controls[2]->id, kFirstControlId + 3);
    m.SetCell(a1, 1, u"", false, CellKind::Text);
    EXPECT_FALSE(controls[2]->alive);
    EXPECT_EQ(m.cell(1, a1)->control, nullptr);

    m.DeleteAllItems();
    EXPECT_FALSE(controls[1]->alive) << "the cells destroy their controls";
    // Deleting all items is what sets the counter back to its start, unlike the replacement of a
    // single control above.
    EXPECT_EQ(ColumnTreeModel::nextControlId(), kFirstControlId);
    EXPECT_EQ(m.checkAllState(), BST_CHECKED);
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.itemCount(), 0);
    const ItemId again = m.InsertItem(u"again");
    // Row numbers start again at 0 after the deletion, but item ids go on rising, so an id kept
    // from before cannot name a new item.
    EXPECT_GT(again, b1x) << "item ids are never reused";
    EXPECT_EQ(m.rowOf(again), 0);
}

TEST_F(Tree, CellMessagesReportTheKeyOfTheRowValueAndTheEditTextByValue) {
    build();
    m.SetCell(b1, 1, u"3", false, CellKind::Edit);
    // A control knows only its row value. The model looks up the key for it and posts a different
    // message number to the parent, with that key in wParam.
    m.OnCellMessage(kMsgButtonClicked, m.rowOf(a2));
    m.OnCellMessage(kMsgIconButtonClicked, m.rowOf(b1x));
    m.OnEditKillFocus(m.rowOf(b1), u"3");
    m.OnItemClicked(a1);
    // Besides posting, the model stores the colour in the cell, and the click above also selects
    // its item; both are checked after the messages.
    m.OnColourChosen(a1, 2, 0x123456);
    const std::vector<Posted> expected{
        {kMsgButtonCell, static_cast<WPARAM>(a2), 0, {}},
        {kMsgIconButtonCell, static_cast<WPARAM>(b1x), 0, {}},
        {kMsgEditCell, static_cast<WPARAM>(b1), 0, u"3"},
        {kMsgItemClicked, static_cast<WPARAM>(a1), 0, {}},
        {kMsgColourChanged, static_cast<WPARAM>(a1), 0x123456, {}},
    };
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(m.selected(), a1);
    EXPECT_EQ(m.cell(2, a1)->colour, 0x123456u);
    // A row value that belongs to no row gives `kNoItem` instead of the key of some other row.
    EXPECT_EQ(m.keyOfRowValue(9999), kNoItem);
}

// --- sorting ------------------------------------------------------------------------

TEST_F(Tree, AHeaderClickOnAnUnsortableColumnChangesNothing) {
    build();
    m.OnHeaderClick(0); // "v Title"
    const auto before = labels();
    // Column 2 was inserted with sort kind -1. The click must leave the current sorting alone:
    // column 0 keeps its mark, its state and the order of its rows.
    m.OnHeaderClick(2);
    EXPECT_EQ(m.header()[0].text, u"v Title") << "not even another column's mark";
    EXPECT_EQ(m.column(0).sortState, 1);
    EXPECT_EQ(m.sortColumn(), 0);
    EXPECT_EQ(labels(), before);
    m.OnHeaderClick(7); // no column inserted there
    m.OnHeaderClick(-1);
    m.OnHeaderClick(16);
    EXPECT_EQ(m.header()[0].text, u"v Title");
}

struct SortStep {
    // The full header texts of the two columns after the click, mark included, so a mark left
    // behind on the wrong column is noticed.
    const char16_t* header0;
    const char16_t* header1;
    std::vector<std::u16string> order; // labels of the root items
};

struct SortCase {
    const char* label;
    int column;
    std::vector<std::pair<const char16_t*, const char16_t*>> rows; // title, value
    // The steps follow one another on the same tree, each starting from the order the last one
    // left.
    std::vector<SortStep> clicks;
};

class SortCases : public Tree, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortCases, ClicksStepTheOrderAndTheMarks) {
    const SortCase& c = GetParam();
    for (auto& [title, value] : c.rows) {
        const ItemId i = m.InsertItem(title);
        // The title goes in with the item, and the value is put into column 1, the one that sorts
        // by number.
        m.SetCell(i, 1, value);
    }
    for (std::size_t k = 0; k < c.clicks.size(); ++k) {
        m.OnHeaderClick(c.column);
        std::vector<std::u16string> order;
        // Only the root items are compared, since the cases insert no children.
        for (ItemId i : m.childrenOf(TVI_ROOT))
            order.push_back(m.itemPart(i, 0));
        EXPECT_EQ(order, c.clicks[k].order) << c.label << ", click " << k + 1;
        EXPECT_EQ(m.header()[0].text, std::u16string(c.clicks[k].header0)) << c.label << ", click " << k + 1;
        EXPECT_EQ(m.header()[1].text, std::u16string(c.clicks[k].header1)) << c.label << ", click " << k + 1;
        expectRowsConsistent();
    }
}

// Clicks go round in three steps: ascending with "v", descending with "^", then no mark with the
// order kept. In the second case "x" counts as 0 and so falls between -3 and 9, and 9 comes before
// 10 and 100, which a comparison of text would turn round.
INSTANTIATE_TEST_SUITE_P(
    Table, SortCases,
    ::testing::Values(
        SortCase{"text without case, then descending, then the order kept",
                 0,
                 {{u"beta", u""}, {u"Gamma", u""}, {u"alpha", u""}, {u"Бета", u""}, {u"альфа", u""}},
                 {{u"v Title", u"Value", {u"alpha", u"beta", u"Gamma", u"альфа", u"Бета"}},
                  {u"^ Title", u"Value", {u"Бета", u"альфа", u"Gamma", u"beta", u"alpha"}},
                  {u"Title", u"Value", {u"Бета", u"альфа", u"Gamma", u"beta", u"alpha"}},
                  {u"v Title", u"Value", {u"alpha", u"beta", u"Gamma", u"альфа", u"Бета"}}}},
        SortCase{
            "leading integers, not text",
            1,
            {{u"ten", u"10"}, {u"nine", u"9"}, {u"hundred", u"100"}, {u"none", u"x"}, {u"minus", u"-3 V"}},
            {{u"Title", u"v Value", {u"minus", u"none", u"nine", u"ten", u"hundred"}},
             {u"Title", u"^ Value", {u"hundred", u"ten", u"nine", u"none", u"minus"}},
             {u"Title", u"Value", {u"hundred", u"ten", u"nine", u"none", u"minus"}}}}));

TEST_F(Tree, ChildrenAreSortedUnderTheirOwnParentAndCellsStayWithTheirItems) {
    build();
    // Inserted last under A, the item gets row 3, behind a1 and a2. Its title sorts before theirs,
    // so the sort has to move it to row 1.
    const ItemId a0 = m.InsertItem(u"a0", a, TVI_LAST, true);
    m.SetCell(a1, 1, u"1.0", false, CellKind::Edit);
    m.SetCellWithIcon(a0, 2, u"", 140, false, CellKind::IconButton);
    m.SetCell(a2, 2, u"", false, CellKind::ColourSwatch, 0x00FF00);
    // The first control is a1's edit box and the second a0's icon button. The swatch of a2 has no
    // control and adds no record.
    auto* edit = controls[0].get();
    auto* icon = controls[1].get();
    m.OnHeaderClick(0);
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"A", u"a0", u"a1", u"a2", u"B", u"b1", u"b1x"}));
    expectRowsConsistent();
    EXPECT_EQ(m.cell(1, a1)->kind, CellKind::Edit);
    EXPECT_EQ(m.cell(1, a1)->text, u"1.0");
    // The sort moves a1 from row 1 to 2 and a0 from 3 to 1. Each control must have been told the
    // new number, as its later messages carry nothing else to name the item.
    EXPECT_EQ(edit->row, m.rowOf(a1));
    EXPECT_EQ(icon->row, m.rowOf(a0));
    EXPECT_EQ(m.cell(2, a2)->colour, 0x00FF00u);
    // The seventh item inserted has 6 as its data, and it still reads 6 after the sort although
    // the item is now in row 1.
    EXPECT_EQ(m.itemData(a0), 6) << "sorting compared the rows as they were before";
    // Keys still map: the cell's messages name their own items.
    posted.clear();
    // Sends the row values the controls now hold, the way real controls would. A stale number
    // would make the message name a neighbour.
    m.OnCellMessage(kMsgIconButtonClicked, icon->row);
    m.OnEditKillFocus(edit->row, u"1.0");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(a0));
    EXPECT_EQ(posted[1].wParam, static_cast<WPARAM>(a1));
    m.SetCell(a0, 1, u"by key", true);
    EXPECT_EQ(m.itemPart(a0, 1), u"by key");
    EXPECT_TRUE(m.GetCheck(a0));
}

// --- header ---------------------------------------------------------------------------

TEST_F(Tree, TheHeaderKeepsItsWidthsAndRefusesColumnZeroBelowItsMinimum) {
    // The widths 120, 60 and 40 from SetUp add up to 220.
    EXPECT_EQ(m.contentWidth(), 220);
    EXPECT_EQ(m.column0Width(), 120);
    // Column 0 may not be narrower than 1. The refused call leaves the width as it was, both in
    // the header and in the column record.
    EXPECT_FALSE(m.SetHeaderWidth(0, 0));
    EXPECT_EQ(m.header()[0].width, 120);
    EXPECT_EQ(m.column(0).width, 120);
    EXPECT_TRUE(m.SetHeaderWidth(0, 1));
    EXPECT_TRUE(m.SetHeaderWidth(1, 0)) << "other columns may be closed";
    // 1 for the first column, 0 for the closed second and 40 for the third.
    EXPECT_EQ(m.contentWidth(), 41);
    EXPECT_EQ(m.column(1).width, 0);
    EXPECT_EQ(m.InsertColumn(17, u"x", HDF_LEFT, 5, 0), -1);
    // Three columns exist, so 3 is the next free index; 5 would leave a gap and is refused.
    EXPECT_EQ(m.InsertColumn(5, u"x", HDF_LEFT, 5, 0), -1) << "past the header's end";
    EXPECT_EQ(m.column(5).sortKind, -1) << "an unfilled column record";
    EXPECT_EQ(m.column(5).title, u"");
}

// --- walks and expansion ---------------------------------------------------------------

TEST_F(Tree, PreOrderWalksAndCollapsingShrinksTheDescendantsControls) {
    build();
    // a2 has neither a child nor a later sibling, so the walk climbs to A and takes A's next
    // sibling. From b1x the same climb finds nothing and ends with `kNoItem`.
    EXPECT_EQ(m.nextPreOrder(a2), b);
    EXPECT_EQ(m.nextPreOrder(b1x), kNoItem);
    EXPECT_EQ(m.nextPreOrder(a), a1);
    EXPECT_EQ(m.preOrderPosition(b1x), 5);
    EXPECT_EQ(m.preOrderPosition(9999), -1);
    // Items start collapsed, so only the two roots show although the model holds six.
    EXPECT_EQ(m.visibleItems(), (std::vector<ItemId>{a, b}));
    m.Expand(b, TVE_EXPAND);
    m.Expand(b1, TVE_EXPAND);
    EXPECT_EQ(m.visibleItems(), (std::vector<ItemId>{a, b, b1, b1x}));
    m.SetCell(b1x, 1, u"", false, CellKind::Edit);
    // A rectangle that is not empty is set first, so that the empty one expected after the
    // collapse must come from the collapse itself.
    m.setControlRect(1, b1x, CRect(10, 20, 30, 40));
    // b1x is two levels below B, which shows that the collapse reaches all descendants and not
    // only the children. Both the control and the cell's own record get the empty rectangle.
    m.Expand(b, TVE_COLLAPSE);
    EXPECT_EQ(controls[0]->rect, CRect());
    EXPECT_EQ(m.cell(1, b1x)->controlRect, CRect());
    EXPECT_EQ(m.visibleItems(), (std::vector<ItemId>{a, b}));
    m.Expand(b, TVE_TOGGLE);
    EXPECT_TRUE(m.isExpanded(b));
}

// Leading spaces and one sign are accepted, then digits up to the first other character, so "  -3
// V" gives -3. Without a digit at that place the result is 0, as for "x7" and "-". Numbers too
// large for 64 bits stop at the nearest limit instead of wrapping round.
TEST(LeadingInteger, ReadsSignsAndDigitsAndSaturates) {
    const std::vector<std::pair<std::u16string, int64_t>> cases{{u"10", 10},
                                                                {u"  -3 V", -3},
                                                                {u"+7x", 7},
                                                                {u"x7", 0},
                                                                {u"", 0},
                                                                {u"-", 0},
                                                                {u"99999999999999999999", INT64_MAX},
                                                                {u"-99999999999999999999", INT64_MIN}};
    for (auto& [text, value] : cases)
        EXPECT_EQ(leadingInteger(text), value);
}

} // namespace
