// The result view's column calculator under Xvfb with the real controls:
// formulas typed into the table page's formula line written into the target
// column (and the formulas refused, which leave it as it was), clipboard
// text pasted into columns at the data grid's cell, the formula kept for the
// selected column, the column menu's items, and the refreshes that follow.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildFrame.h"
#include "DocTemplates.h"
#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "TabPage1.h"
#include "TabPage2.h"
#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;

namespace {

// The view with the refreshes it runs written down.
class ProbeView : public CLorvaneView {
public:
    // Each override notes its word before it calls the base class, so the list is in the order the
    // refreshes start and the real work is still done. Tests clear it just before they send a
    // message.
    std::vector<std::string> refreshes;
    int FillTableGrid(int firstRow, int firstColumn) override {
        refreshes.push_back("table");
        return CLorvaneView::FillTableGrid(firstRow, firstColumn);
    }
    int UpdateTableScrollRanges() override {
        refreshes.push_back("scroll");
        return CLorvaneView::UpdateTableScrollRanges();
    }
    void ShowDocumentInGraph() override {
        refreshes.push_back("graph");
        CLorvaneView::ShowDocumentInGraph();
    }
    int RebuildColumnMenu() override {
        refreshes.push_back("menu");
        return CLorvaneView::RebuildColumnMenu();
    }
};

// The columns of the fixture, X and two curves of four rows.
const std::vector<double> kX = {0, 1, 2, 3};
const std::vector<double> kY1 = {1, 2, 3, 4};
// All values are above zero, so ln is defined on each row, and all are exact in float.
const std::vector<double> kY2 = {0.5, 0.25, 2, 4};

// Holds the document's fields that the formula tests put back between cases. A field added here
// has to be added to take() and restore() as well.
struct Snapshot {
    std::vector<int32_t> ids;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> names, units, formulas;
    int32_t xKind;
    std::vector<double> dates;
};

Snapshot take(const DocArrayStructure& d) {
    // The values are matched to the members by position, so this order must follow the declaration
    // of Snapshot.
    return {d.columnIds, d.columns, d.columnNames, d.columnUnits, d.columnFormulas, d.xKind, d.dates};
}

// Puts back the document's data alone. The view's statistics, target column and selection are not
// touched, so a loop over cases sets those itself.
void restore(DocArrayStructure& d, const Snapshot& s) {
    d.columnIds = s.ids;
    d.columns = s.columns;
    d.columnNames = s.names;
    d.columnUnits = s.units;
    d.columnFormulas = s.formulas;
    d.xKind = s.xKind;
    d.dates = s.dates;
}

// The values of the column with this id, or nothing when none has it.
std::optional<std::vector<double>> columnOf(const DocArrayStructure& d, int32_t id) {
    // An id is not a position: with ids 0, 1, 2, 7 the column of id 7 is at position 3. at()
    // throws should the list of ids be longer than the columns.
    for (std::size_t i = 0; i < d.columnIds.size(); ++i)
        if (d.columnIds[i] == id) return d.columns.at(i);
    return std::nullopt;
}

std::optional<std::vector<double>> columnOf(const Snapshot& s, int32_t id) {
    for (std::size_t i = 0; i < s.ids.size(); ++i)
        if (s.ids[i] == id) return s.columns.at(i);
    return std::nullopt;
}

bool putOnClipboard(const std::string& utf8) {
    // The locker opens the clipboard and closes it again when the function returns, whichever way
    // it returns.
    wxClipboardLocker open(wxTheClipboard);
    if (!open) return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8)));
}

// Opens a small file in a view of type ProbeView for each test. The tests then set the view's
// fields, type or copy some text and send the message the page would send, and look at the
// document's columns and the list of refreshes.
class ViewCalc : public lorvane::testing::MainFrameTest {
protected:
    ViewCalc() : MainFrameTest({"lorvane-view-calc-test"}, CSize(1100, 800)) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        dir = freshFolder("view-calc");

        const fs::path file = dir / "columns.dtu";
        {
            std::ofstream f(file, std::ios::binary);
            // The byte order mark marks the Cyrillic text as UTF-8. A comment line, one setting,
            // the names and the units stand before the four data rows.
            f << "\xEF\xBB\xBF"
              << "Пример\r\n#ClrFon 16777215\r\nВремя\tA\tB\r\nс\tВ\tВ\r\n";
            for (std::size_t r = 0; r < kX.size(); ++r)
                f << kX[r] << "\t" << kY1[r] << "\t" << kY2[r] << "\r\n";
        }
        const LorvaneClassTable& classes = LorvaneClasses();
        // The document and frame classes are the program's own; just the view differs. The factory
        // stores the view it makes in the fixture, so view is null until the document is opened
        // below.
        probe =
            std::make_unique<CMultiDocTemplate>(1, u"\nProbe\nProbe\n\n\n\n", classes.document, classes.frame,
                                                [this]() -> CView* { return view = new ProbeView; });
        CDocument* d = probe->OpenDocumentFile(varnik::os::utf8ToUtf16(file.string()));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(view, nullptr);
        doc = dynamic_cast<CLorvaneDoc*>(d);
        ASSERT_NE(doc, nullptr);
        // What was read is checked before any test uses it, so a fault in reading the file does
        // not look like a fault of the calculator.
        ASSERT_EQ(doc->m_data.columnIds, (std::vector<int32_t>{0, 1, 2}));
        ASSERT_EQ(doc->m_data.columns, (std::vector<std::vector<double>>{kX, kY1, kY2}));
        ASSERT_NE(view->m_pPage2->m_formulaLine.wxtext(), nullptr);
        original = take(doc->m_data);
    }
    void TearDown() override {
        // SetUp may have stopped before the template was made. The loop runs over a copy of the
        // document list, so closing a document cannot upset the iteration.
        if (probe)
            for (CDocument* d : std::vector<CDocument*>(probe->Documents()))
                d->OnCloseDocument();
        // Events still waiting are handled while the template exists. The template goes next, then
        // the frame, and the folder last.
        varnik::ui::pumpWx();
        probe.reset();
        closeFrame();
        fs::remove_all(dir);
    }
    DocArrayStructure& data() { return doc->m_data; }
    // The message is handled before the call returns, so tests can look at the columns straight
    // after it.
    LRESULT send(UINT message) { return varnik::ui::sendWindowMessage(view->GetSafeHwnd(), message, 0, 0); }
    // Puts the text in the line and no more; nothing is calculated until WM_TABLE_FORMULA is sent.
    void typeFormula(const std::u16string& text) { view->m_pPage2->m_formulaLine.SetWindowText(text); }
    std::u16string status() { return frame->StatusBar().GetPaneText(0); }

    fs::path dir;
    std::unique_ptr<CMultiDocTemplate> probe;
    ProbeView* view = nullptr;
    CLorvaneDoc* doc = nullptr;
    // Taken once the file is open; the cases restore from it and compare with it.
    Snapshot original;
};

// n nested sines of column 1 added up: n intermediate results at once.
std::u16string nestedSines(int n) {
    // Each turn wraps the text so far in brackets behind another sine: n = 3 gives
    // sin(<Y1>)+(sin(<Y1>)+(sin(<Y1>))). The sum is n times the sine, which is what the caller
    // expects.
    std::u16string f = u"sin(<Y1>)";
    for (int i = 1; i < n; ++i)
        f = u"sin(<Y1>)+(" + f + u")";
    return f;
}

TEST_F(ViewCalc, AFormulaIsWrittenIntoTheTargetColumnOrLeavesItAsItWas) {
    using Row = std::function<double(std::size_t)>;
    struct Case {
        std::u16string formula;
        int target;
        Row expected;      // empty: the target column stays as it was
        bool unknownError; // the status bar says so
        bool refreshed;    // the table, graphs and menu are refreshed
    };
    // The expected values take the curves through float, which loses nothing for the numbers of
    // this fixture.
    const auto y1 = [](std::size_t r) { return static_cast<double>(static_cast<float>(kY1[r])); };
    const auto y2 = [](std::size_t r) { return static_cast<double>(static_cast<float>(kY2[r])); };
    // Row 0 of the first case is sin(1) + 2 * 0.5, about 1.8415. <#> counts rows from 1. The
    // formula with sqrt writes into column 1, which it also reads, so its results must come from
    // the old values: row 1 gives (2 + 0.25) * 1 = 2.25.
    const Case cases[] = {
        {u"Sin(<Y1>)+2*<Y2>", 3, [&](std::size_t r) { return std::sin(y1(r)) + 2 * y2(r); }, false, true},
        {u"<Y1>", 2, y1, false, true},
        {u"<#>", 3, [](std::size_t r) { return static_cast<double>(r + 1); }, false, true},
        {u"3.5", 3, [](std::size_t) { return 3.5; }, false, true},
        {u"(-<Y1>+<Y2>)", 3, [&](std::size_t r) { return -y1(r) + y2(r); }, false, true},
        {u"sin(<Y1>)+ln(<Y2>)", 3, [&](std::size_t r) { return std::sin(y1(r)) + std::log(y2(r)); }, false,
         true},
        {u"(<Y1>+<Y2>)*sqrt(<X>)", 1, [&](std::size_t r) { return (y1(r) + y2(r)) * std::sqrt(kX[r]); },
         false, true},
        // Seven intermediates at once fit the scratch arrays.
        {nestedSines(7), 3, [&](std::size_t r) { return 7 * std::sin(y1(r)); }, false, true},
        // An eleventh does not: nothing is written.
        {nestedSines(11), 2, {}, true, true},
        // Nothing evaluates "^", and "1,5" is no number.
        {u"<Y1>^2", 2, {}, true, true},
        {u"1,5", 2, {}, true, true},
        // A column no one has: no rows, nothing written, nothing said.
        {u"<Y9>+1", 2, {}, false, true},
        // Brackets that do not pair up end the formula before anything.
        {u"((<Y1>)", 2, {}, false, false},
        {u"sin(<Y1>", 3, {}, false, false},
    };
    for (const Case& c : cases) {
        const std::string what = varnik::os::utf16ToUtf8(c.formula);
        restore(data(), original);
        // One empty entry for each of the three columns, since the size is compared with the
        // column count after the formula has run.
        view->m_statistics.assign(3, {});
        view->m_targetColumnId = c.target;
        view->refreshes.clear();
        // A message from the case before would otherwise still be there and be taken for this
        // one's.
        frame->StatusBar().SetPaneText(0, u"");
        typeFormula(c.formula);
        EXPECT_EQ(send(WM_TABLE_FORMULA), 0) << what;

        const std::optional<std::vector<double>> before = columnOf(original, c.target);
        const std::optional<std::vector<double>> after = columnOf(data(), c.target);
        // A case without an expected function holds an empty std::function, which counts as false
        // here.
        if (c.expected) {
            ASSERT_TRUE(after) << what;
            ASSERT_EQ(after->size(), kX.size()) << what;
            // The tolerance is relative for values above 1 and absolute below: 5.89 is allowed
            // about 0.00006, and 0.5 is allowed 0.00001.
            for (std::size_t r = 0; r < kX.size(); ++r)
                EXPECT_NEAR((*after)[r], c.expected(r), 1e-5 * std::max(1.0, std::fabs(c.expected(r))))
                    << what << " row " << r;
        } else {
            EXPECT_EQ(after, before) << what;
        }
        // The other columns are never touched.
        for (int32_t id : original.ids)
            if (id != c.target) {
                EXPECT_EQ(columnOf(data(), id), columnOf(original, id)) << what;
            }
        EXPECT_EQ(view->m_statistics.size(), data().columns.size()) << what;
        EXPECT_EQ(status(), c.unknownError ? u"Неизвестная ошибка" : u"") << what;
        const std::vector<std::string> refreshed = {"scroll", "table", "graph", "menu"};
        // A formula that fails while it is evaluated still refreshes everything; one with unpaired
        // brackets stops earlier and refreshes nothing.
        EXPECT_EQ(view->refreshes, c.refreshed ? refreshed : std::vector<std::string>{}) << what;
    }
}

TEST_F(ViewCalc, AMissingTargetColumnIsAppendedWithoutNameOrUnit) {
    CBelvarctrl1& graph = view->m_pPage1->m_graph;
    ASSERT_TRUE(graph.IsCreated());
    // The graph's count is read before the formula, so the last check holds for whatever number it
    // starts from.
    const int32_t curves = graph.GetNumber();
    // No column has id 7. The new column goes to the end of the list and keeps that id; it is not
    // renumbered to 3.
    view->m_targetColumnId = 7;
    typeFormula(u"<Y1>*2");
    send(WM_TABLE_FORMULA);
    ASSERT_EQ(data().columnIds, (std::vector<int32_t>{0, 1, 2, 7}));
    EXPECT_EQ(data().columns.back(), (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(data().columnNames.back(), "");
    EXPECT_EQ(data().columnUnits.back(), "");
    // Formulas, names, units and statistics run parallel to the columns, so each list must have
    // grown to four.
    EXPECT_EQ(data().columnFormulas.size(), 4u);
    EXPECT_EQ(data().dataReady, 1);
    EXPECT_EQ(view->m_statistics.size(), 4u);
    EXPECT_EQ(graph.GetNumber(), curves + 1) << "the graph shows the new column";
}

TEST_F(ViewCalc, TheColumnMenuOffersTheRowNumbersAndEveryColumnInIdOrder) {
    const auto items = [&] {
        std::vector<std::pair<UINT, std::u16string>> out;
        CMenu& m = view->ColumnMenu();
        for (int i = 0; i < m.GetMenuItemCount(); ++i) {
            std::u16string text;
            const UINT id = m.GetMenuItemID(i);
            // The text is asked for by command id and not by position, so two items sharing an id
            // would show up as the same text twice.
            m.GetMenuString(id, text);
            out.emplace_back(id, text);
        }
        return out;
    };
    using Items = std::vector<std::pair<UINT, std::u16string>>;
    // The first update built it.
    EXPECT_EQ(items(), (Items{{999, u"<#>"}, {1000, u"<X>"}, {1001, u"<Y1>"}, {1002, u"<Y2>"}}));
    // Columns made by formulas in another order are listed by their ids; the
    // menu is rebuilt, not appended to.
    for (int target : {12, 5}) {
        view->m_targetColumnId = target;
        typeFormula(u"<Y1>+1");
        send(WM_TABLE_FORMULA);
    }
    // Command ids follow the place in the sorted list and not the column id: <Y12> is 1004, not
    // 1012. It was made before <Y5> and still comes after it.
    EXPECT_EQ(items(), (Items{{999, u"<#>"},
                              {1000, u"<X>"},
                              {1001, u"<Y1>"},
                              {1002, u"<Y2>"},
                              {1003, u"<Y5>"},
                              {1004, u"<Y12>"}}));
}

TEST_F(ViewCalc, TheFormulaLineIsKeptAsTheSelectedColumnsFormula) {
    struct Case {
        std::u16string line;
        int selectedColumn; // grid column: column id + 1
        std::vector<std::string> formulas;
    };
    const std::string hundred(100, 'a');
    // The text kept ends at the first line break or after 100 characters: of the 150 letters
    // typed, 100 remain. Grid column 2 is column id 1, so its formula is the middle entry.
    const Case cases[] = {
        {u"<Y1>*2", 2, {"", "<Y1>*2", ""}},
        {u"<X>", 1, {"<X>", "", ""}},
        {std::u16string(150, u'a'), 3, {"", "", hundred}},
        {u"first\nsecond", 3, {"", "", "first"}},
        {u"Ln(<Y1>)·2", 2, {"", "Ln(<Y1>)·2", ""}},
        // The row-number column and a column no one has keep nothing.
        {u"<X>", 0, {"", "", ""}},
        {u"<X>", 9, {"", "", ""}},
    };
    for (const Case& c : cases) {
        restore(data(), original);
        data().columnFormulas.assign(3, "");
        view->m_selectedColumn = c.selectedColumn;
        typeFormula(c.line);
        // This message stores the text and calculates nothing, unlike WM_TABLE_FORMULA, so the
        // columns must be the same afterwards.
        EXPECT_EQ(send(WM_TABLE_FORMULA_EDITED), 0);
        EXPECT_EQ(data().columnFormulas, c.formulas) << varnik::os::utf16ToUtf8(c.line);
        EXPECT_EQ(data().columns, original.columns) << "the columns stay";
    }
}

TEST_F(ViewCalc, PastedTextBecomesColumnsAtTheGridsCell) {
    struct Case {
        const char* what;
        std::string text;
        int gridRow, gridColumn;
        std::vector<std::pair<int32_t, std::vector<double>>> columns; // id and values, in column order
        std::vector<double> dates;                                    // non-empty: a date axis
    };
    // Dates are day numbers with the time as a fraction: 45293 is 2 January 2024, and ten hours
    // are 10/24 of a day.
    const double jan2 = 45293 + 10.0 / 24; // 2024/01/02 10:00:00
    // Grid row 3 is the first sample and grid column 1 is column id 0. Cell (4, 2) is therefore
    // row 1 of column id 1, and row 0 above it is filled with 0, giving 0, 1, 3. An empty field
    // still uses up its column, so "1, nothing, 2" fills ids 0 and 2. With dates in front, the
    // first field goes to the dates and the next one to id 1.
    const Case cases[] = {
        {"a header line is skipped", "Time\tA\r\n1\t2\r\n3\t4\r\n", 3, 1, {{0, {1, 3}}, {1, {2, 4}}}, {}},
        {"the selected cell is where it lands", "1\t2\n3\t4\n", 4, 2, {{1, {0, 1, 3}}, {2, {0, 2, 4}}}, {}},
        {"-0.5 and 0 start the data; 1,5 and float rounding",
         "-0.5\t1,5\n0\t0.1",
         3,
         1,
         {{0, {-0.5, 0}}, {1, {1.5, static_cast<double>(0.1f)}}},
         {}},
        {"-abc and abc do not start the data", "-abc\t7\nabc\t8\n0\t9\n", 3, 1, {{0, {0}}, {1, {9}}}, {}},
        {"an empty field and a trailing tab skip",
         "1\t\t2\t\n3\t\t4\t\n",
         3,
         1,
         {{0, {1, 3}}, {2, {2, 4}}},
         {}},
        {"a header row creates the columns and stores nothing", "1\t2\n3\t4\n", 2, 1, {{0, {}}, {1, {}}}, {}},
        {"a date first field switches to a date axis",
         "2024/01/02 10:00:00\t5\n2024/01/02 10:00:01\t6\n",
         3,
         1,
         {{1, {5, 6}}},
         {jan2, jan2 + 1.0 / 86400}},
        {"fields beyond the first data line's are ignored",
         "1\t2\n3\t4\t5\n",
         3,
         1,
         {{0, {1, 3}}, {1, {2, 4}}},
         {}},
    };
    CMshflexgrid1& grid = view->m_pPage2->m_dataGrid;
    ASSERT_TRUE(grid.IsCreated());
    // The grid must be large enough for the cells selected below, which reach row 4 and column 2.
    grid.SetRows(10);
    grid.SetCols(6);
    for (const Case& c : cases) {
        // An empty document.
        data().columnIds.clear();
        data().columns.clear();
        data().columnNames.clear();
        data().columnUnits.clear();
        data().columnFormulas.clear();
        data().dates.clear();
        // Kind 1 is not a date axis, so the date case has to switch the kind to 0 by itself.
        data().xKind = 1;
        view->m_statistics.clear();
        // With no scrolling, the grid's cell and the document's cell differ by the header rows and
        // the row-number column alone.
        view->m_firstRow = view->m_firstColumn = 0;
        grid.SetRow(c.gridRow);
        grid.SetCol(c.gridColumn);
        view->refreshes.clear();
        // Without this check a clipboard that could not be opened would leave the text of the case
        // before to be pasted.
        ASSERT_TRUE(putOnClipboard(c.text)) << c.what;
        EXPECT_EQ(send(WM_TABLE_PASTE), 0) << c.what;

        std::vector<std::pair<int32_t, std::vector<double>>> got;
        for (std::size_t i = 0; i < data().columns.size(); ++i)
            got.emplace_back(data().columnIds.at(i), data().columns[i]);
        EXPECT_EQ(got, c.columns) << c.what;
        EXPECT_EQ(data().columnNames.size(), got.size()) << c.what;
        EXPECT_EQ(data().columnFormulas.size(), got.size()) << c.what;
        EXPECT_EQ(view->m_statistics.size(), got.size()) << c.what;
        EXPECT_EQ(data().xKind == 0, !c.dates.empty()) << c.what;
        ASSERT_EQ(data().dates.size(), c.dates.size()) << c.what;
        // The tolerance is a small part of a second in days, while the two dates are one second,
        // about 0.0000116, apart.
        for (std::size_t r = 0; r < c.dates.size(); ++r)
            EXPECT_NEAR(data().dates[r], c.dates[r], 1e-9) << c.what;
        // A paste refreshes the table before the scroll ranges; a formula does it the other way
        // round.
        EXPECT_EQ(view->refreshes, (std::vector<std::string>{"table", "scroll", "graph", "menu"})) << c.what;
    }
}

TEST_F(ViewCalc, ThePasteScrolledShiftsItsRowsAndColumns) {
    CMshflexgrid1& grid = view->m_pPage2->m_dataGrid;
    ASSERT_TRUE(grid.IsCreated());
    grid.SetRows(10);
    grid.SetCols(6);
    // The scroll offsets are added to the selected cell: grid row 3 is sample 0 and becomes 2, and
    // grid column 1 is id 0 and becomes 1. So 9 lands in id 1 and 8 in id 2, both in row 2.
    view->m_firstRow = 2;
    view->m_firstColumn = 1;
    grid.SetRow(3);
    grid.SetCol(1);
    ASSERT_TRUE(putOnClipboard("9\t8\n"));
    send(WM_TABLE_PASTE);
    // Column id 1 row 2 and column id 2 row 2; the other values stay.
    EXPECT_EQ(columnOf(data(), 1), (std::vector<double>{1, 2, 9, 4}));
    EXPECT_EQ(columnOf(data(), 2), (std::vector<double>{0.5, 0.25, 8, 4}));
    // Column 0 is where the 9 would have gone without the column offset.
    EXPECT_EQ(columnOf(data(), 0), kX);
}

} // namespace
