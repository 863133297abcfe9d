// The text layouts over a small graph: one table of cases, each a save and
// the bytes the file must (and must not) hold.
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "fixture.h"
#include "graphexport/DtxFileData.h"
#include "graphsettings/GridSettingsXml.h"
#include "holmar/holmar.h"

namespace {

// Saves small graphs in the text, dtx and csv layouts and compares the resulting bytes with
// literal expectations. A builder makes a TestGraph, its view goes through a Save callable into a
// temporary folder, and the file is read back as raw bytes. Further tests cover what a table of
// bytes cannot show: failed writes, null views, a large table, a symbolic link as target, and the
// choice of layout by extension. The last tests call the row formatter, the separator lookup and
// the label splitter directly. Output depends on the numeric locale, so tests that check formatted
// numbers set NumericLocale before they format.
const std::string kBom = "\xEF\xBB\xBF";
using Save = std::function<int32_t(const GraphDataView&, const std::u16string&)>;

// size 3, one graph of 1.5, no data and infinity, X 1..3.
TestGraph smallGraph() {
    TestGraph g(1, 3);
    g.at(0, 0) = 1.5f;
    g.at(0, 1) = kGraphNoData;
    // Infinity shares the "No data" text with kGraphNoData in the tab-separated rows, while the
    // csv case expects "inf" for this same point.
    g.at(0, 2) = std::numeric_limits<float>::infinity();
    return g;
}

// Six graphs with values g * 10 + point.
TestGraph sixGraphs() {
    // The tens digit is the graph and the last digit the point, so a wrong column or row shows in
    // the value: graph 2 at point 3 is 23.
    TestGraph g(6, 4);
    for (int32_t k = 0; k < 6; ++k)
        for (int32_t i = 0; i < 4; ++i)
            g.at(k, i) = static_cast<float>(k * 10 + i);
    return g;
}

const Save full = [](const GraphDataView& v, const std::u16string& p) { return SaveGraphDataFile(v, p); };

// The range is half-open: limited(2, 5) writes U2, U3 and U4. Both bounds are captured by value
// because the returned callable outlives this call.
Save limited(int32_t first, int32_t last) {
    return [=](const GraphDataView& v, const std::u16string& p) {
        return SaveGraphDataFileLimit(v, p, first, last);
    };
}

// One save and its expectations. The prefix must match from byte 0, so it also fixes whether a
// byte order mark is there; the contains strings may lie anywhere, and starting them with \r\n
// ties them to the start of a line. The graph is a factory, so a case changes its own copy and
// cannot affect another.
struct WriterCase {
    const char* name;
    const char* locale;
    const char* file;
    std::function<TestGraph()> graph;
    Save save;
    std::string prefix;
    std::vector<std::string> contains;
    std::vector<std::string> absent;
};

// The entries copy kBom and full during dynamic initialization, which runs in order of definition
// within a file, so both must stay above this table. In the csv case the first column counts
// points from 0 and X follows with six decimals: point 0 with X 1 and value 1.5 gives
// "0;1,000000;1,500000;".
const WriterCase kCases[] = {
    {"comma_rows_no_data_and_infinity",
     "ru_RU.UTF-8",
     "a.dtu",
     smallGraph,
     full,
     kBom + "x\tU0\t\r\n",
     {"\r\n1\t1,5\r\n2\tNo data\r\n3\tNo data\r\n", "\r\n\tмВ\t\r\n"},
     {"1.5"}},
    {"point_rows_under_the_c_locale",
     "C",
     "a.dtu",
     smallGraph,
     full,
     kBom,
     {"\r\n1\t1.5\r\n2\tNo data\r\n"},
     {"1,5"}},
    {"date_time_x_with_the_comma",
     "ru_RU.UTF-8",
     "t.dtu",
     [] {
         TestGraph g = smallGraph();
         g.block->alt_coords = 2;
         // With alt_coords 2, X is printed as a date and time. The 250 ms follow the locale's
         // decimal separator, hence "12:00:00,250" under the comma.
         g.x[0] = oleDate(2024, 5, 1, 12, 0, 0, 250);
         return g;
     },
     full,
     kBom,
     {"\r\n2024/05/01 12:00:00,250\t1,5\r\n"},
     {}},
    {"spectrum_limit_text_leaves_out_point_0",
     "C",
     "s.dtu",
     [] {
         TestGraph g = smallGraph();
         // A spectrum saved through the limit layout starts at point 1, so the row "1\t1.5" must
         // be missing while X 2 and 3 stay.
         g.block->spectr = 1;
         return g;
     },
     limited(0, 1),
     kBom + "#TypeXAxis",
     {"\r\n2\tNo data\r\n3\tNo data\r\n"},
     {"\r\n1\t1.5"}},
    {"spectrum_full_save_keeps_point_0",
     "C",
     "s.dtu",
     [] {
         TestGraph g = smallGraph();
         // The same flag as in the case above, but the full save does not drop point 0.
         g.block->spectr = 1;
         return g;
     },
     full,
     kBom,
     {"\r\n1\t1.5\r\n2\tNo data\r\n"},
     {}},
    {"spectrum_with_x_array_keeps_point_0",
     "C",
     "s.dtu",
     [] {
         TestGraph g = smallGraph();
         g.block->spectr = 1;
         // A non-zero alt_coords cancels the spectrum rule, so the limit layout keeps the row of
         // point 0 here.
         g.block->alt_coords = 1;
         return g;
     },
     limited(0, 1),
     kBom,
     {"\r\n1\t1.5\r\n"},
     {}},
    {"format_without_label_starts_names_with_a_tab",
     "C",
     "g.dtu",
     [] {
         TestGraph g = smallGraph();
         // Nothing stands before the specifier, so the label is empty and the names line starts
         // directly with the tab that would follow "x".
         setText(g.block->frm1, u"%g");
         return g;
     },
     full,
     kBom + "\tU0\t\r\n\tмВ\t\r\n",
     {},
     {}},
    {"comment_lines_only_when_not_empty",
     "C",
     "c.dtu",
     [] {
         TestGraph g = smallGraph();
         g.comments[0] = u"первая";
         // Slot 1 stays empty between two filled ones. The prefix expects "third" right after the
         // first comment, so an empty slot must not leave a blank line.
         g.comments[2] = u"third";
         return g;
     },
     full,
     kBom + "первая\r\nthird\r\nx\tU0\t\r\n",
     {},
     {}},
    {"comment_ind_3_leaves_out_names_and_units",
     "C",
     "p.dtu",
     [] {
         TestGraph g = smallGraph();
         g.comments[3] = u"note";
         // The value 3 drops the names and units lines but keeps the comment, so the first data
         // row follows "note" directly.
         g.commentInd = 3;
         return g;
     },
     limited(0, 1),
     kBom + "#TypeXAxis",
     {"\r\nnote\r\n1\t1.5\r\n"},
     {"U0", "мВ"}},
    {"comment_ind_0_keeps_names_in_the_limit_layout",
     "C",
     "p.dtu",
     smallGraph,
     limited(0, 1),
     kBom,
     {"\r\nx\tU0\t\r\n\tмВ\t\r\n1\t1.5\r\n"},
     {}},
    {"parameter_and_graph_lines",
     "C",
     "q.txt",
     [] {
         TestGraph g = sixGraphs();
         // An invalid graph gets no #ind line, so the list goes from 0 to 2. The #ind numbers are
         // graph indexes and not bound to the column range: 0 is listed although the columns are
         // U2 and U3.
         g.block->valid[1] = 0;
         g.block->graph_color[0] = 255;
         g.block->line_width[0] = 2;
         g.block->graph_color[2] = 0x00FF00;
         g.block->line_width[2] = 1;
         return g;
     },
     [](GraphDataView v, const std::u16string& p) {
         // The view is taken by value, so these fields can be set without touching the caller's
         // view. The reals come out with six decimals and an exponent: 2e-7 becomes 2.000000e-07.
         v.TypeXAxis = 1;
         v.TypeYAxis = 0;
         v.Mathlx = 1;
         v.Mathdx = 2.5;
         v.Mathly = -1;
         v.Mathdy = 2e-7;
         v.ClrFon = 16777215;
         return SaveGraphDataFileLimit(v, p, 2, 4);
     },
     kBom +
         "#TypeXAxis 1 #TypeYAxis 0 #MathLX 1.000000e+00 #MathDX 2.500000e+00 #MathLY -1.000000e+00 "
         "#MathDY 2.000000e-07 #ClrFon 16777215\r\n#ind 0 #ClrGrf 255 #LineWidth 2\r\n#ind 2 #ClrGrf 65280 "
         "#LineWidth 1\r\n",
     {"\r\nx\tU2\tU3\t\r\n", "\r\n1\t20\t30\r\n", "\r\n4\t23\t33\r\n"},
     {"#ind 1 ", "U4"}},
    {"dtx_has_no_bom_and_a_line_feed_after_the_xml",
     "C",
     "d.dtx",
     smallGraph,
     full,
     "<?xml",
     {"</Config>\n\r\nx\tU0\t\r\n\tмВ\t\r\n1\t1.5\r\n"},
     {kBom}},
    {"limit_dtx_range_clamped_to_number",
     "C",
     "r.dtx",
     sixGraphs,
     limited(-3, 99),
     "<?xml",
     {"\r\nx\tU0\tU1\tU2\tU3\tU4\tU5\t\r\n"},
     {}},
    {"limit_dtx_range_2_to_5",
     "C",
     "r.dtx",
     sixGraphs,
     limited(2, 5),
     "<?xml",
     {"\r\nx\tU2\tU3\tU4\t\r\n\tмВ\tмВ\tмВ\t\r\n1\t20\t30\t40\r\n"},
     {"U5", "#TypeXAxis"}},
    {"extension_compared_case_sensitively",
     "C",
     "u.DTX",
     smallGraph,
     full,
     kBom + "x\tU0\t\r\n",
     {},
     {"<?xml"}},
    {"limit_extension_compared_case_sensitively",
     "C",
     "u.DTX",
     smallGraph,
     limited(0, 1),
     kBom + "#TypeXAxis",
     {},
     {"<?xml"}},
    {"csv_is_the_signal_writers_table",
     "ru_RU.UTF-8",
     "v.csv",
     smallGraph,
     full,
     kBom + "Time;x;U0;\r\n",
     {"\r\n0;1,000000;1,500000;\r\n", "\r\n2;3,000000;inf;\r\n"},
     {"\t", "мВ"}},
};

class Writers : public ::testing::TestWithParam<WriterCase> {};

// Runs one table row: set the locale, plant an earlier file, save over it, then search the bytes.
// The locale comes first because the separator in the output depends on it, and a machine without
// that locale skips the case instead of failing.
TEST_P(Writers, WritesTheLayout) {
    const WriterCase& c = GetParam();
    NumericLocale locale(c.locale);
    if (!locale.available) GTEST_SKIP() << c.locale << " is not installed";
    TempFolder folder;
    const std::u16string path = folder.file(c.file);
    ASSERT_EQ(kfWriteFileBinary(path.c_str(), "old", 3), 0); // an earlier file is replaced
    TestGraph graph = c.graph();
    ASSERT_EQ(c.save(graph.view(), path), 0);
    const std::string bytes = readBytes(path);
    // On a file shorter than the prefix, substr returns what there is, so the check fails normally
    // and prints the bytes.
    EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix) << bytes;
    for (const std::string& s : c.contains)
        EXPECT_NE(bytes.find(s), std::string::npos) << "missing " << s << " in\n" << bytes;
    for (const std::string& s : c.absent)
        EXPECT_EQ(bytes.find(s), std::string::npos) << "unexpected " << s << " in\n" << bytes;
    // Finds remains of the planted file. For this to work, no case may have "old" in its expected
    // output.
    EXPECT_EQ(bytes.find("old"), std::string::npos);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. The prefix makes the suite Layouts/Writers, which keeps it apart from the plain
// Writers tests below.
INSTANTIATE_TEST_SUITE_P(Layouts, Writers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the saved range back through both halves of the file. The XML must state 3 graphs, not the
// 6 of the source, and the table has 4 columns: X and graphs 2 to 4. Column 1 is therefore graph
// 2, 20 at point 0, and column 3 is graph 4, 43 at point 3.
TEST(Writers, LimitedDtxCarriesTheRangeInItsXml) {
    NumericLocale locale("C");
    TempFolder folder;
    const std::u16string path = folder.file("r.dtx");
    TestGraph graph = sixGraphs();
    bool xml = false;
    ASSERT_EQ(SaveDtxDataLimit(graph.view(), path, 2, 5, &xml), 0);
    EXPECT_TRUE(xml);
    auto block = std::make_unique<Struct_belvar>();
    std::vector<std::u16string> comments;
    ASSERT_EQ(LoadGridSettingsXml(folder.path.string() + "/r.dtx", block.get(), comments), 0);
    EXPECT_EQ(block->number, 3);
    DtxFileData data(path);
    ASSERT_TRUE(data.Read());
    EXPECT_EQ(data.rows(), 4);
    ASSERT_EQ(data.columns(), 4);
    EXPECT_EQ(data.column(1)[0], 20.0f);
    EXPECT_EQ(data.column(3)[3], 43.0f);
}

TEST(Writers, AnUnwritableFolderFailsEveryWriter) {
    TempFolder folder;
    const std::u16string blocker = folder.file("plain");
    ASSERT_EQ(kfWriteFileBinary(blocker.c_str(), "x", 1), 0);
    TestGraph graph = smallGraph();
    const GraphDataView v = graph.view();
    // The parent of this path is a regular file, so the folder can neither exist nor be created,
    // whatever rights the user has.
    const std::u16string under = blocker + u"/sub/";
    EXPECT_NE(SaveDtxData(v, under + u"a.dtx"), 0);
    EXPECT_NE(SaveTextData(v, under + u"a.dtu"), 0);
    EXPECT_NE(SaveDtxDataLimit(v, under + u"a.dtx", 0, 1), 0);
    EXPECT_NE(SaveParameterData(v, under + u"a.dtu", 0, 1), 0);
    EXPECT_NE(SaveGraphDataFile(v, under + u"a.dtu"), 0);
    EXPECT_NE(SaveGraphDataFileLimit(v, under + u"a.dtx", 0, 1), 0);
    const XlsExportResult xls = SaveXlsData(v, under + u"a.xls");
    EXPECT_FALSE(xls.saved);
    EXPECT_NE(xls.status, 0);
    EXPECT_NE(SaveGraphDataFile(v, under + u"a.xls"), 0);
}

// Large tables are formatted in blocks on several threads: the rows still
// come in order, each once, in both text layouts.
TEST(Writers, ManyRowsComeInOrder) {
    NumericLocale locale("C");
    TempFolder folder;
    TestGraph graph(2, 400000);
    for (int32_t g = 0; g < 2; ++g)
        for (int32_t i = 0; i < 400000; ++i)
            graph.at(g, i) = static_cast<float>(i % 977) * 0.5f - g;
    std::string rows;
    DataToText(graph.view(), rows, 0, 400000, 0, 0, false, false);
    // The formatter ends rows with \n and the files with \r\n, so the expected rows are converted
    // before the comparison.
    std::string expected;
    for (char c : rows)
        c == '\n' ? expected += "\r\n" : expected += c;
    // limited(0, 2) covers both graphs, so the two layouts must end in identical rows. Their
    // headings differ, which is why only the tail of the file is compared.
    const Save saves[] = {full, limited(0, 2)};
    for (const Save& save : saves) {
        const std::u16string path = folder.file("big.dtu");
        ASSERT_EQ(save(graph.view(), path), 0);
        const std::string bytes = readBytes(path);
        // Must stop the test on failure: the subtraction below would wrap around for a shorter
        // file.
        ASSERT_GE(bytes.size(), expected.size());
        // A plain true/false check keeps a failure from printing both tables of 400000 rows.
        EXPECT_TRUE(bytes.compare(bytes.size() - expected.size(), expected.size(), expected) == 0);
    }
}

TEST(Writers, AReplacedFileKeepsItsLinkAndMode) {
    TempFolder folder;
    const std::filesystem::path real = folder.path / "real.dtu", link = folder.path / "link.dtu";
    ASSERT_EQ(kfWriteFileBinary(folder.file("real.dtu").c_str(), "old", 3), 0);
    std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    // The target is relative and resolves against the link's own folder.
    std::filesystem::create_symlink("real.dtu", link);
    TestGraph graph = smallGraph();
    ASSERT_EQ(SaveTextData(graph.view(), folder.file("link.dtu")), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readBytes(folder.file("real.dtu")).rfind(kBom + "x\tU0\t", 0), 0u);
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // Two entries, the file and its link, mean that the save left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);
}

TEST(Writers, NullViewsAreRefused) {
    TempFolder folder;
    GraphDataView empty;
    EXPECT_EQ(SaveTextData(empty, folder.file("n.dtu")), kfErrNullPointer);
    TestGraph graph = smallGraph();
    GraphDataView noSamples = graph.view();
    // Only the samples pointer is cleared, so a view that is otherwise complete must be refused
    // too.
    noSamples.samples = nullptr;
    EXPECT_EQ(SaveDtxData(noSamples, folder.file("n.dtx")), kfErrNullPointer);
    EXPECT_EQ(SaveXlsData(noSamples, folder.file("n.xls")).status, kfErrNullPointer);
    std::string text = "kept";
    // A refused view must leave the caller's text as it was, not empty it.
    DataToText(empty, text, 0, 3, 0, 0, false, false);
    EXPECT_EQ(text, "kept");
}

TEST(Writers, PictureExtensionsAreLeftToTheControl) {
    TestGraph graph = smallGraph();
    EXPECT_EQ(SaveGraphDataFile(graph.view(), u"/tmp/none.png"), kGraphExportPicture);
    // The extension is matched with its case, so "a.XLS" counts as text, and a dot in a folder
    // name, as in "dir.dtx/a", is not taken for an extension.
    struct {
        std::u16string_view path;
        GraphDataFileKind kind;
    } const kinds[] = {{u"a.dtx", GraphDataFileKind::Dtx},  {u"a.png", GraphDataFileKind::Picture},
                       {u"a.xls", GraphDataFileKind::Xls},  {u"a.XLS", GraphDataFileKind::Text},
                       {u"a.dtu", GraphDataFileKind::Text}, {u"dir.dtx/a", GraphDataFileKind::Text},
                       {u"noext", GraphDataFileKind::Text}};
    for (const auto& k : kinds)
        EXPECT_EQ(GraphDataFileKindOf(k.path), k.kind);
}

TEST(DataToText, RangesXOnlyAndSkipFirst) {
    NumericLocale locale("C");
    TestGraph graph = sixGraphs();
    // The spectrum flag is set, yet rows keep point 0 unless skipFirst is passed: the formatter
    // leaves that decision to its caller.
    graph.block->spectr = 1;
    // Both ranges are half-open and clamped: -5 becomes 0, 99 becomes the count. An endGraph of 0
    // selects all graphs. For {2, 99, 5, 6}, points 2 and 3 of graph 5 give X 3 and 4 with 52 and
    // 53. A start past the end gives no rows.
    struct {
        int32_t first, end, firstGraph, endGraph;
        bool xOnly, skipFirst;
        std::string text;
    } const cases[] = {
        {0, 2, 0, 0, false, false, "1\t0\t10\t20\t30\t40\t50\n2\t1\t11\t21\t31\t41\t51\n"},
        {-5, 2, 4, 99, false, false, "1\t40\t50\n2\t41\t51\n"},
        {2, 99, 5, 6, false, false, "3\t52\n4\t53\n"},
        {0, 3, 0, 0, true, false, "1\n2\n3\n"},
        {0, 2, 1, 2, false, true, "2\t11\n"},
        {3, 2, 0, 0, false, false, ""},
    };
    for (const auto& c : cases) {
        std::string text;
        DataToText(graph.view(), text, c.first, c.end, c.firstGraph, c.endGraph, c.xOnly, c.skipFirst);
        EXPECT_EQ(text, c.text);
    }
    std::u16string wide;
    DataToText(graph.view(), wide, 0, 1, 0, 1, false, false);
    EXPECT_EQ(wide, u"1\t0\n");
}

TEST(DataToText, SeparatorFromTheEnvironmentNotTheProcessLocale) {
    NumericLocale locale("ru_RU.UTF-8");
    if (!locale.available) GTEST_SKIP();
    EXPECT_EQ(UserDecimalSeparator(), ",");
    TestGraph graph(1, 1);
    // A small value checks that the comma replaces the point inside the mantissa and leaves the
    // exponent alone: 2,5e-07.
    graph.at(0, 0) = 2.5e-7f;
    graph.x[0] = 0.125;
    std::string text;
    DataToText(graph.view(), text, 0, 1, 0, 0, false, false);
    EXPECT_EQ(text, "0,125\t2,5e-07\n");
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    // Only the environment changed since the first check, so the separator must be looked up again
    // on each call. An unknown locale name falls back to the point.
    EXPECT_EQ(UserDecimalSeparator(), ".");
}

// The label is the text before the number specifier, without surrounding spaces and trailing
// equals signs, and the unit is the text after it. In "a % b %6.1f  Hz " the first percent sign
// belongs to the label; with no specifier, the whole trimmed text is the label.
TEST(SplitFormatLabelUnit, Table) {
    struct {
        std::u16string_view format, label, unit;
    } const cases[] = {
        {u"U = %7.3f мВ", u"U", u"мВ"},
        {u"x=%7.2f", u"x", u""},
        {u"%g", u"", u""},
        {u"  Time  ", u"Time", u""},
        {u"a % b %6.1f  Hz ", u"a % b", u"Hz"},
        {u"", u"", u""},
        {u"P ==  %e", u"P", u""},
    };
    for (const auto& c : cases) {
        // Both outputs start filled, so an expected empty string proves that the function clears
        // them.
        std::u16string label = u"old", unit = u"old";
        SplitFormatLabelUnit(c.format, label, unit);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(unit, c.unit);
    }
}

} // namespace
