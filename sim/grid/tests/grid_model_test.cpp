// The grid's table without a window: sizes, texts, twips, positions, the
// cap on its size and the bad-index answers that change nothing.
#include "grid_model.h"

#include <gtest/gtest.h>

using namespace varnik::com;
using varnik::sim::GridModel;

// Shrinking to 10 by 40 and growing back shows whether anything cut off lingers in the model's
// sparse storage.
TEST(GridModel, SizesReadBackAndTextsSurviveInsideTheNewSize) {
    GridModel m;
    ASSERT_EQ(m.setRows(52), S_OK);
    ASSERT_EQ(m.setCols(50), S_OK);
    EXPECT_EQ(m.rows(), 52);
    EXPECT_EQ(m.cols(), 50);
    // The first letter is Cyrillic and takes two bytes in UTF-8, so the comparison below also
    // checks that the bytes come back unchanged.
    ASSERT_EQ(m.setText(3, 4, "кept"), S_OK);
    // Row 40 lies outside the 10 rows set below, as column 45 lies outside the 40 columns, while
    // (3, 4) fits both sizes.
    ASSERT_EQ(m.setText(40, 4, "cut"), S_OK);
    ASSERT_EQ(m.setColWidth(45, 2000), S_OK);
    ASSERT_EQ(m.setRows(10), S_OK);
    ASSERT_EQ(m.setCols(40), S_OK);
    std::string t;
    ASSERT_EQ(m.text(3, 4, t), S_OK);
    EXPECT_EQ(t, "кept");
    ASSERT_EQ(m.setRows(52), S_OK);
    ASSERT_EQ(m.setCols(50), S_OK);
    ASSERT_EQ(m.text(40, 4, t), S_OK);
    EXPECT_EQ(t, "") << "a text outside a smaller size is gone, not brought back";
    int32_t w = 0;
    // The cell's column is back but its width of 2000 is not: the cut dropped the entry, so the
    // default answers.
    ASSERT_EQ(m.colWidth(45, w), S_OK);
    EXPECT_EQ(w, GridModel::kDefaultColWidthTwips);
}

TEST(GridModel, CurrentCellAndSelectionStayInsideAResize) {
    GridModel m;
    ASSERT_EQ(m.resize(20, 20), S_OK);
    ASSERT_EQ(m.setRow(15), S_OK);
    ASSERT_EQ(m.setCol(12), S_OK);
    EXPECT_EQ(m.rowSel(), 15) << "a new current cell is the whole selection";
    ASSERT_EQ(m.setRowSel(18), S_OK);
    // In a grid of 5 by 5 the last index is 4, so row 15, column 12 and far row 18 are all pulled
    // back to 4.
    ASSERT_EQ(m.resize(5, 5), S_OK);
    EXPECT_EQ(m.row(), 4);
    EXPECT_EQ(m.col(), 4);
    EXPECT_EQ(m.rowSel(), 4);
}

// The lambdas capture nothing, so each converts to this plain function pointer.
struct BadCase {
    const char* label;
    HRESULT (*call)(GridModel&);
};

TEST(GridModel, OutsideIndicesAnswerBadIndexAndChangeNothing) {
    // Every case is run on a grid of 10 by 10, where 10 is the first index outside. 3163 by 3163
    // is 10,004,569 cells, just above the cap. 65536 by 65536 is 2 to the 32nd, which would wrap
    // to 0 in 32 bits and pass a check made at that width.
    const BadCase cases[] = {
        {"text beyond the rows", [](GridModel& m) { return m.setText(10, 1, "x"); }},
        {"text beyond the columns", [](GridModel& m) { return m.setText(1, 10, "x"); }},
        {"negative row", [](GridModel& m) { return m.setText(-1, 1, "x"); }},
        {"read beyond",
         [](GridModel& m) {
             std::string t;
             return m.text(10, 0, t);
         }},
        {"width of a missing column", [](GridModel& m) { return m.setColWidth(10, 100); }},
        {"height of a missing row",
         [](GridModel& m) {
             int32_t h;
             return m.rowHeight(10, h);
         }},
        {"top of a missing row",
         [](GridModel& m) {
             int32_t h;
             return m.rowTop(-1, h);
         }},
        {"left of a missing column",
         [](GridModel& m) {
             int32_t h;
             return m.colLeft(10, h);
         }},
        {"current row", [](GridModel& m) { return m.setRow(10); }},
        {"current column", [](GridModel& m) { return m.setCol(-1); }},
        {"selection row", [](GridModel& m) { return m.setRowSel(10); }},
        {"selection column", [](GridModel& m) { return m.setColSel(10); }},
        {"no rows", [](GridModel& m) { return m.setRows(0); }},
        {"negative columns", [](GridModel& m) { return m.setCols(-5); }},
        {"one cell above ten million", [](GridModel& m) { return m.resize(10'000'001, 1); }},
        {"ten million and one by product", [](GridModel& m) { return m.resize(3163, 3163); }},
        {"a product that overflows 32 bits", [](GridModel& m) { return m.resize(65536, 65536); }},
    };
    for (const BadCase& c : cases) {
        // A fresh model for each case keeps one wrong change from spoiling the cases after it.
        GridModel m;
        ASSERT_EQ(m.resize(10, 10), S_OK);
        ASSERT_EQ(m.setText(2, 2, "kept"), S_OK);
        // This moves the far end to row 3 too, so both can be checked after the refused call.
        ASSERT_EQ(m.setRow(3), S_OK);
        EXPECT_EQ(c.call(m), DISP_E_BADINDEX) << c.label;
        std::string t;
        m.text(2, 2, t);
        EXPECT_EQ(t, "kept") << c.label;
        EXPECT_EQ(m.rows(), 10) << c.label;
        EXPECT_EQ(m.cols(), 10) << c.label;
        EXPECT_EQ(m.row(), 3) << c.label;
        EXPECT_EQ(m.rowSel(), 3) << c.label;
    }
}

TEST(GridModel, TenMillionCellsAreAllowed) {
    GridModel m;
    // 5,000,000 by 2 is exactly the cap, which is still allowed. Storage is sparse, so the one
    // text below is all that takes memory.
    EXPECT_EQ(m.resize(5'000'000, 2), S_OK);
    EXPECT_EQ(m.setText(4'999'999, 1, "last"), S_OK);
}

TEST(GridModel, PositionsAreTheSumsOfTheSizesBeforeThem) {
    GridModel m;
    ASSERT_EQ(m.resize(30, 12), S_OK);
    m.setDefaultRowHeight(285);
    ASSERT_EQ(m.setColWidth(0, 1000), S_OK);
    ASSERT_EQ(m.setColWidth(3, 1800), S_OK);
    // Width 0 is valid. Columns 7 and 8 then share a left edge, at 7600 twips: 1000 + 1800 and
    // five defaults of 960.
    ASSERT_EQ(m.setColWidth(7, 0), S_OK);
    // The expected sum is built afresh from colWidth for each column, so it does not lean on how
    // colLeft adds up.
    for (int32_t c = 0; c < 12; ++c) {
        int32_t sum = 0;
        for (int32_t k = 0; k < c; ++k) {
            int32_t w = 0;
            ASSERT_EQ(m.colWidth(k, w), S_OK);
            sum += w;
        }
        // Starting at -1 shows up an output left unwritten, since column 0 must answer 0.
        int32_t left = -1;
        ASSERT_EQ(m.colLeft(c, left), S_OK);
        EXPECT_EQ(left, sum) << "column " << c;
    }
    for (int32_t r = 0; r < 30; ++r) {
        int32_t top = -1, h = 0;
        ASSERT_EQ(m.rowTop(r, top), S_OK);
        ASSERT_EQ(m.rowHeight(r, h), S_OK);
        // Rows have one common height, so row 29 starts at 29 times 285, or 8265 twips.
        EXPECT_EQ(top, r * h);
    }
}

TEST(GridModel, WidthsOutsideTheirRangeAreRefusedAndMinusOneRestores) {
    GridModel m;
    // A new model has two columns, so column 1 exists without a resize.
    ASSERT_EQ(m.setColWidth(1, 1234), S_OK);
    // -1 is the one negative value with a meaning; -2 is refused, and the 1234 set before has to
    // survive both refusals.
    EXPECT_EQ(m.setColWidth(1, -2), E_INVALIDARG);
    EXPECT_EQ(m.setColWidth(1, GridModel::kMaxWidthTwips + 1), E_INVALIDARG);
    int32_t w = 0;
    m.colWidth(1, w);
    EXPECT_EQ(w, 1234);
    ASSERT_EQ(m.setColWidth(1, -1), S_OK);
    m.colWidth(1, w);
    EXPECT_EQ(w, GridModel::kDefaultColWidthTwips);
}

TEST(GridModel, TheDefaultRowHeightIsNeverZero) {
    GridModel m;
    // The setter raises 0 to 1 twip, so a font that gives no height cannot make rows vanish.
    m.setDefaultRowHeight(0);
    int32_t h = 0;
    ASSERT_EQ(m.rowHeight(0, h), S_OK);
    EXPECT_GT(h, 0);
}
