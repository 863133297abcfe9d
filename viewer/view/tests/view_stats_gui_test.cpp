// The statistics tab of the result view under Xvfb with the real controls:
// the figures of each column over all data and over the rows the graph
// shows, the grid under the page's scroll bars, the report as a text file or
// as a workbook through the in-process component, and the table's clipboard
// read back from outside with xclip while the viewer owns it.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LorvaneApp.h"
#include "LorvaneDoc.h"
#include "LorvaneTestApp.h"
#include "LorvaneView.h"
#include "MainFrame.h"
#include "stats/ClipboardFormats.h"
#include "TabPage1.h"
#include "TabPage2.h"
#include "TabPage4.h"
#include "varnik/com/module.h"
#include "varnik/os/text.h"
#include "varnik/ui/controls.h"
#include "varnik/ui/test_app.h"

namespace fs = std::filesystem;

namespace {

using varnik::ui::waitFor;

// The workbook component's registration, as its installer does it.
bool excelComponent(bool registered) {
    // The library is loaded on the first call and its handle kept for later ones, so registering
    // and unregistering work on the same loaded copy. A failed load is remembered too: later calls
    // then return false without trying again.
    static void* lib = dlopen(VARNIK_EXCEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    // Both entry points share one signature, so a single pointer type serves either. A symbol that
    // is not found comes back null and makes the result false.
    auto fn = reinterpret_cast<varnik::com::DllRegisterServerFn>(
        dlsym(lib, registered ? "DllRegisterServer" : "DllUnregisterServer"));
    return fn && fn() == varnik::com::S_OK;
}

// Runs a shell command while the user-interface loop keeps serving the
// clipboard; its standard output.
std::string runBeside(const std::string& command) {
    // The read blocks until the command ends, and xclip ends only once the clipboard's owner has
    // answered it. The owner is this process, so the read runs on a second thread while the
    // calling one keeps its event loop turning; reading here directly would leave both waiting for
    // each other.
    auto out = std::async(std::launch::async, [command] {
        std::string text;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                text.append(buf, n);
            ::pclose(p);
        }
        return text;
    });
    // A zero wait only polls the future, so the loop is not held up between checks.
    EXPECT_TRUE(waitFor([&] { return out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        << command;
    // If the wait above ran out, this still blocks until the command ends; the expectation has
    // already recorded the failure.
    return out.get();
}

std::string slurp(const fs::path& p) {
    // A file that cannot be opened gives an empty string, which callers take as "nothing was
    // written".
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at every separator and keeps empty parts, so a text that ends with the separator yields a
// last empty part: "a\r\nb\r\n" gives "a", "b" and "". `by` must not be empty, or `from` would
// never advance.
std::vector<std::string> split(const std::string& s, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

// Six decimals with a point, as the statistics grid shows its figures: 196 becomes "196.000000".
std::string plain(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", v);
    return b;
}

// "%f" with the clipboard's decimal comma.
std::string fixed(double v) {
    std::string s = plain(v);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// A filter as the file dialog keeps it: pairs ended by zeros.
std::u16string barsToZeros(std::u16string s) {
    // The closing "||" becomes two zeros. The string carries its own length, so a comparison
    // covers the text beyond the first zero as well.
    std::replace(s.begin(), s.end(), u'|', u'\0');
    return s;
}

std::string u8(const std::u16string& s) {
    return varnik::os::utf16ToUtf8(s);
}

// Fixture that writes small tables, opens them through the program's first template and drives the
// view by window messages. Its folder is a fresh one removed afterwards, unless LORVANE_STATS_OUT
// names one, whose files then stay.
class StatsGui : public lorvane::testing::MainFrameTest {
protected:
    StatsGui() : MainFrameTest({"lorvane-stats-test"}, CSize(1100, 800)) {}
    void SetUp() override {
        // A fatal failure in the base set-up ends this one too, so no folder is made for a test
        // that cannot run.
        ASSERT_NO_FATAL_FAILURE(MainFrameTest::SetUp());
        const char* out = std::getenv("LORVANE_STATS_OUT");
        keep = out != nullptr;
        dir = keep ? fs::path(out) : freshFolder("stats");
        // The folder named by the environment may not exist yet; one that is already there is no
        // error.
        fs::create_directories(dir);
    }
    void TearDown() override {
        // A test that stops early may leave its responder installed, so it is taken out before the
        // frame goes down.
        CFileDialog::SetResponder({});
        MainFrameTest::TearDown();
        if (!keep) fs::remove_all(dir);
    }
    // A ".dtu" of the given column texts: names, units, then the rows.
    fs::path table(const std::string& as, const std::vector<std::string>& names,
                   const std::vector<std::vector<std::string>>& rows) {
        // Writes one title line, then names, units and rows parted by tabs. The last cell of a
        // line is followed by the line end instead of a tab, so no empty extra column arises.
        const fs::path to = dir / as;
        std::ofstream f(to, std::ios::binary);
        f << "Таблица\n";
        for (std::size_t i = 0; i < names.size(); ++i)
            f << names[i] << (i + 1 < names.size() ? "\t" : "\n");
        for (std::size_t i = 0; i < names.size(); ++i)
            f << "u" << (i + 1 < names.size() ? "\t" : "\n");
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                f << row[i] << (i + 1 < row.size() ? "\t" : "\n");
        return to;
    }
    // A numeric table: X = 0, 1, ... and `columns` curves, value (row, curve).
    fs::path numeric(const std::string& as, int rows, int columns,
                     const std::function<double(int, int)>& value) {
        // `value` is called row by row and, within a row, curve by curve from 1. A generator that
        // keeps state therefore fills the table in a fixed order.
        std::vector<std::string> names = {"X"};
        for (int c = 1; c <= columns; ++c)
            names.push_back("C" + std::to_string(c));
        std::vector<std::vector<std::string>> lines;
        for (int r = 0; r < rows; ++r) {
            std::vector<std::string> line = {std::to_string(r)};
            for (int c = 1; c <= columns; ++c) {
                char b[64];
                std::snprintf(b, sizeof b, "%.6f", value(r, c));
                line.push_back(b);
            }
            lines.push_back(line);
        }
        return table(as, names, lines);
    }
    CLorvaneView* open(const fs::path& p) {
        CDocTemplate& first = *app->GetDocManager()->Templates().front();
        auto* doc = dynamic_cast<CLorvaneDoc*>(first.OpenDocumentFile(varnik::os::utf8ToUtf16(p.string())));
        if (!doc || doc->Views().empty()) return nullptr;
        auto* v = dynamic_cast<CLorvaneView*>(doc->Views().front());
        // The figures are there some time after the document opens, so the view is handed out once
        // the grid exists and the statistics are filled. The wait's result is not passed on: null
        // means that no document or view came up, and the tests check the figures themselves.
        if (v) waitFor([&] { return v->m_pPage4->m_statGrid.IsCreated() && !v->m_statistics.empty(); });
        return v;
    }
    static CLorvaneDoc* docOf(CLorvaneView* v) { return dynamic_cast<CLorvaneDoc*>(v->GetDocument()); }
    static std::string cell(CLorvaneView* v, int r, int c) {
        return u8(v->m_pPage4->m_statGrid.GetTextMatrix(r, c));
    }
    // Exports the report into `path` through the save dialog; what the dialog was given.
    CFileDialog::OpenFileName exportTo(CLorvaneView* v, const fs::path& path) {
        CFileDialog::OpenFileName seen;
        // The responder answers in place of the user. It copies the dialog's fields before it
        // overwrites the file name, so `seen` keeps the name the program proposed and not the
        // test's path.
        CFileDialog::SetResponder([&](CFileDialog& d) {
            seen = d.m_ofn;
            d.m_ofn.lpstrFile = varnik::os::utf8ToUtf16(path.string());
            return IDOK;
        });
        EXPECT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_STAT_EXPORT, 0, 0), 0);
        // The responder refers to `seen` and `path` of this call, so it must be gone before the
        // function returns.
        CFileDialog::SetResponder({});
        return seen;
    }

    fs::path dir;
    // Set from the environment in SetUp and read in TearDown, where it spares the folder.
    bool keep = false;
};

TEST_F(StatsGui, FiguresCoverAllDataAndTheRowsTheGraphShows) {
    // Y1 = r * r rises, so the visible part's minimum and maximum are its ends.
    CLorvaneView* v = open(numeric("squares.dtu", 40, 2, [](int r, int c) { return c == 1 ? r * r : -r; }));
    ASSERT_NE(v, nullptr);
    // One entry per column: X at 0, then the two curves.
    ASSERT_EQ(v->m_statistics.size(), 3u);
    const auto& y1 = v->m_statistics[1];
    // Entries 0 to 3 are minimum, maximum, mean and root mean square over all data; 6 to 8 are
    // minimum, maximum and mean over the visible rows.
    EXPECT_FLOAT_EQ(y1[0], 0);
    EXPECT_FLOAT_EQ(y1[1], 39 * 39);
    double sum = 0, squares = 0;
    for (int r = 0; r < 40; ++r) {
        sum += r * r;
        squares += double(r * r) * (r * r);
    }
    // For r from 0 to 39 the squares add up to 20540, so the mean is 513.5; the root mean square
    // is about 693.2, hence its wider tolerance.
    EXPECT_NEAR(y1[2], sum / 40, 1e-3);
    EXPECT_NEAR(y1[3], std::sqrt(squares / 40), 1e-2);

    // Narrow the graph to a few points: the visible figures follow its ends, both included.
    CBelvarctrl1& graph = v->m_pPage1->m_graph;
    ASSERT_TRUE(graph.IsCreated());
    graph.SetXfirst(10);
    graph.SetXend(14);
    // The visible ends are read back from the graph and not assumed to be 10 and 14, since the
    // control decides which points its window covers.
    const int s = graph.getStartPoint(), e = graph.getEndPoint();
    // With a single visible point the minimum, maximum and mean would coincide, and the checks
    // below could not tell them apart.
    ASSERT_LT(s, e) << "the graph shows one point or none";
    ASSERT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_STAT_REFRESH, 0, 0), 0);
    const auto& seen = v->m_statistics[1];
    EXPECT_FLOAT_EQ(seen[6], float(s * s));
    EXPECT_FLOAT_EQ(seen[7], float(e * e)) << "the last visible point is left out";
    double visibleSum = 0;
    for (int r = s; r <= e; ++r)
        visibleSum += r * r;
    // Both ends count, so the divisor is e - s + 1. Were the window to show points 10 to 14, the
    // sum would be 730 over 5 points, a mean of 146.
    EXPECT_NEAR(seen[8], visibleSum / (e - s + 1), 1e-3);
    // The grid shows them: row 12 is the visible part's minimum, column 2 is Y1.
    EXPECT_EQ(cell(v, 12, 2), plain(s * s));
}

TEST_F(StatsGui, TheScrollBarsMoveTheGridAndRefreshRedrawsFromTheTopLeft) {
    CLorvaneView* v = open(numeric("five.dtu", 20, 5, [](int r, int c) { return r * c; }));
    ASSERT_NE(v, nullptr);
    CTabPage4& page = *v->m_pPage4;
    int lo = 0, hi = 0;
    page.m_rowScroll.GetScrollRange(&lo, &hi);
    EXPECT_EQ(hi, 12);
    page.m_columnScroll.GetScrollRange(&lo, &hi);
    EXPECT_EQ(hi, 6);
    EXPECT_EQ(cell(v, 0, 1), "X");
    EXPECT_EQ(cell(v, 0, 2), "Y1");
    const std::string maxLabel = "Макс. значение";

    page.m_rowScroll.Scroll(SB_LINEDOWN);
    page.m_rowScroll.Scroll(SB_LINEDOWN);
    EXPECT_EQ(page.m_rowScroll.GetScrollPos(), 2);
    // Unscrolled, the maximum stands in grid row 5; two lines down moves it to row 5 - 2 = 3.
    EXPECT_EQ(cell(v, 3, 0), maxLabel) << "two lines down: row 3 shows label 2";
    EXPECT_EQ(cell(v, 3, 2), "19.000000") << "and statistic 1 of Y1 (19 * 1)";
    page.m_rowScroll.Scroll(SB_THUMBTRACK, 8);
    EXPECT_EQ(page.m_rowScroll.GetScrollPos(), 2) << "a dragged thumb moves nothing until released";
    EXPECT_EQ(cell(v, 3, 0), maxLabel);
    // Position 3 brings data column 3 into the first grid column after the labels: X is 0, Y1 is
    // 1, so Y3 appears.
    page.m_columnScroll.Scroll(SB_THUMBPOSITION, 3);
    EXPECT_EQ(cell(v, 0, 1), "Y3");
    EXPECT_EQ(cell(v, 3, 0), maxLabel) << "sideways: the labels stay";
    EXPECT_EQ(cell(v, 3, 1), "57.000000") << "max of Y3 = 19 * 3";

    // The refresh button redraws from row 0 and column 0; the bars keep their places.
    ASSERT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_STAT_REFRESH, 0, 0), 0);
    EXPECT_EQ(cell(v, 0, 1), "X");
    // Row 3 holds this section heading when nothing is scrolled, which shows that the grid went
    // back to its top although the row bar still stands at 2.
    EXPECT_EQ(cell(v, 3, 0), "По всем данным");
    EXPECT_EQ(page.m_columnScroll.GetScrollPos(), 3);
    EXPECT_EQ(page.m_rowScroll.GetScrollPos(), 2);
}

TEST_F(StatsGui, APopupOpensOnlyBelowTheButtonRow) {
    struct Case {
        CPoint at;
        bool shows;
    };
    // The points sit on the limits: x 4 with y 74 is inside, while x 3 or y 73 is outside, so
    // shifting either limit by one pixel towards the excluded side fails a case.
    for (const Case& c :
         {Case{{4, 74}, true}, Case{{3, 200}, false}, Case{{200, 73}, false}, Case{{50, 10}, false}})
        EXPECT_EQ(CTabPage4::PopupAt(c.at), c.shows) << c.at.x << "," << c.at.y;
    EXPECT_EQ(CTabPage4::CopyMenuText(), u"&Копировать\tCtrl+C");
}

TEST_F(StatsGui, WithoutTheWorkbookComponentTheReportIsText) {
    // The registration decides between text and workbook, and another test may have left the
    // component registered, so it is taken out before the first export.
    ASSERT_TRUE(excelComponent(false));
    struct Case {
        std::string file;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> rows;
        int columns;       // cells a report row holds
        bool emptyXColumn; // a date document has no figures for X
    };
    const Case cases[] = {
        {"xy.dtu", {"X", "Y"}, {{"0", "1.5"}, {"1", "2.5"}, {"2", "4"}}, 3, false},
        {"dates.dtu",
         {"Дата", "A", "B"},
         {{"2024/05/01 12:00:00", "1", "10"}, {"2024/05/01 12:00:01", "2", "20"}},
         4,
         true},
    };
    for (const Case& c : cases) {
        CLorvaneView* v = open(table(c.file, c.names, c.rows));
        ASSERT_NE(v, nullptr) << c.file;
        const fs::path out = dir / (c.file + ".txt");
        const CFileDialog::OpenFileName seen = exportTo(v, out);
        EXPECT_EQ(seen.lpstrTitle, u"Report");
        EXPECT_EQ(seen.lpstrDefExt, u"txt");
        // The standard-directories control proposes the next free "Report" name.
        const std::string proposed = u8(seen.lpstrFile);
        EXPECT_TRUE(std::regex_search(proposed, std::regex("/Report\\d+\\.txt$"))) << proposed;
        EXPECT_EQ(seen.lpstrFilter, barsToZeros(u"Файл отчета (*.txt)|*.txt|Все файлы (*.*)|*.*||"));
        const std::string text = slurp(out);
        ASSERT_FALSE(text.empty()) << c.file;
        const std::vector<std::string> lines = split(text, "\r\n");
        ASSERT_GE(lines.size(), 6u + 18u) << text;
        EXPECT_EQ(lines[0], "Статистика из таблицы просмотр результатов");
        EXPECT_TRUE(std::regex_match(lines[2], std::regex("Дата: \\d\\d-\\d\\d-\\d{4}"))) << lines[2];
        EXPECT_TRUE(std::regex_match(lines[3], std::regex("Время: \\d\\d:\\d\\d:\\d\\d"))) << lines[3];
        // 18 rows after the blank line, the visible part's main frequency the last.
        const std::vector<std::string> header = split(lines[5], "\t");
        EXPECT_EQ(lines[5].substr(0, 3), "\t\t\t") << "an empty label cell takes three tabs";
        // Cells are padded with a varying number of tabs, so the empty parts are dropped and only
        // the names and their order compared.
        std::vector<std::string> headerCells;
        for (const std::string& h : header)
            if (!h.empty()) headerCells.push_back(h);
        std::vector<std::string> expected = {"X", "Y1", "Y2"};
        // The case's count includes the label cell: 3 cells leave X and Y1, 4 leave X, Y1 and Y2.
        expected.resize(c.columns - 1);
        EXPECT_EQ(headerCells, expected) << c.file;
        EXPECT_EQ(lines[22].rfind("Основная частота", 0), 0u) << lines[22];
        EXPECT_EQ(lines[23], "") << "the report ends after row 17";
        // Row 6 (the mean): an empty X cell keeps its three tabs in a date document.
        const std::string mean = lines[5 + 6];
        // Offset and length are both counted in UTF-8 bytes, so the cut falls right after the
        // label's last letter.
        const std::string afterLabel = mean.substr(mean.find("значение") + std::string("значение").size());
        // Four tabs or more straight after the label mean that the X cell is empty. With a figure
        // in X, fewer tabs come before it.
        EXPECT_EQ(afterLabel.rfind("\t\t\t\t", 0) == 0, c.emptyXColumn) << mean;
        // Closes this case's document before the next one opens; `v` must not be used after this.
        app->GetDocManager()->CloseAllDocuments();
        varnik::ui::pumpWx();
    }
}

// The workbook and the text report of a wide random table; with
// LORVANE_STATS_OUT the files stay for the script that reads them back.
TEST_F(StatsGui, TheWorkbookReportHoldsEveryColumn) {
    ASSERT_TRUE(excelComponent(true));
    for (int columns : {30, 60}) {
        // A fixed seed for each width makes the same table on every run, so the files read back
        // later can be compared. The unsigned arithmetic wraps at 32 bits by definition.
        uint32_t seed = 12345u + columns;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 give a number from 0 up to but not including 1.
            // Less 0.5 and times 20 * c, curve c spans -10c to 10c: curve 60 runs from -600 to
            // 600.
            return (seed >> 8) / double(1 << 24);
        };
        CLorvaneView* v = open(numeric("wide" + std::to_string(columns) + ".dtu", 300, columns,
                                       [&](int, int c) { return (next() - 0.5) * 20 * c; }));
        ASSERT_NE(v, nullptr);
        // Counted before both exports, so a message box from either the workbook or the text
        // report shows up in the comparison below.
        const std::size_t boxes = varnik::ui::loggedMessageBoxes().size();
        const fs::path out = dir / ("wide" + std::to_string(columns) + ".xlsx");
        const CFileDialog::OpenFileName seen = exportTo(v, out);
        EXPECT_EQ(seen.lpstrDefExt, u"xlsx");
        EXPECT_EQ(seen.lpstrFilter, barsToZeros(u"Файл отчета (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*||"));
        // An .xlsx file is a ZIP archive, and those begin with "PK".
        EXPECT_EQ(slurp(out).substr(0, 2), "PK") << "no workbook was written";
        // The same view is exported again as text, so the component is taken out for one export
        // and put back for the next width.
        ASSERT_TRUE(excelComponent(false));
        exportTo(v, dir / ("wide" + std::to_string(columns) + ".txt"));
        ASSERT_TRUE(excelComponent(true));
        EXPECT_EQ(varnik::ui::loggedMessageBoxes().size(), boxes) << "the export told the user of a failure";
        app->GetDocManager()->CloseAllDocuments();
        varnik::ui::pumpWx();
    }
}

TEST_F(StatsGui, AWorkbookTheComponentRefusesSaysWhy) {
    ASSERT_TRUE(excelComponent(true));
    CLorvaneView* v = open(numeric("refused.dtu", 10, 1, [](int r, int) { return r; }));
    ASSERT_NE(v, nullptr);
    struct Case {
        const char* what;
        fs::path path;
    };
    const Case cases[] = {
        {"a folder that is not there", dir / "missing" / "r.xlsx"},
        {"a folder in place of the file", dir},
    };
    for (const Case& c : cases) {
        const std::size_t boxes = varnik::ui::loggedMessageBoxes().size();
        exportTo(v, c.path);
        const std::vector<std::u16string> shown = varnik::ui::loggedMessageBoxes();
        // Exactly one more box than before: neither a silent failure nor the same failure told
        // twice.
        ASSERT_EQ(shown.size(), boxes + 1) << c.what << ": the failure was not shown";
        EXPECT_FALSE(shown.back().empty()) << c.what;
        // The general "unknown error" text would pass the check for an empty message, so it is
        // ruled out separately.
        EXPECT_NE(shown.back(), u"Неизвестная ошибка") << c.what << ": the component's description is lost";
    }
}

TEST_F(StatsGui, TableCopiesReadBackFromOutside) {
    CLorvaneView* v = open(numeric("copy.dtu", 50, 2, [](int r, int c) { return r + c / 10.0; }));
    ASSERT_NE(v, nullptr);
    if (std::system("command -v xclip > /dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    CTabPage2& table = *v->m_pPage2;
    // Fixes which grid row counts as the last one, here 29, so that the first selection stays
    // clear of it and the later one can reach it on purpose.
    v->m_visibleRowCount = 30;

    // Grid rows 5 to 7 of the columns with ids 1 and 2: samples 2, 3 and 4.
    table.m_anchorColumn = 2, table.m_anchorRow = 5, table.m_selEndColumn = 3, table.m_selEndRow = 7;
    // The last argument chooses the source: 0 copies from the data table, 1 from the statistics
    // grid.
    ASSERT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_TABLE_COPY, 0, 0), 0);
    std::string expected;
    for (int r = 2; r <= 4; ++r)
        expected += fixed(float(r + 0.1)) + "\t" + fixed(float(r + 0.2)) + "\r\n";
    EXPECT_EQ(runBeside("xclip -selection clipboard -o"), expected);
    const std::string targets = runBeside("xclip -selection clipboard -t TARGETS -o");
    for (const char* format : {"MY_INFO_STRUCT", "FLOAT_DATA_FIRST_COLUMN"})
        EXPECT_NE(targets.find(format), std::string::npos) << format << " not offered: " << targets;
    const std::string info = runBeside("xclip -selection clipboard -t MY_INFO_STRUCT -o");
    // Three 32-bit integers, low byte first: 0, 1 and 3. The length is given because the literal
    // would otherwise end at its first zero byte.
    EXPECT_EQ(info, std::string("\0\0\0\0\1\0\0\0\3\0\0\0", 12)) << "no X column, floats, three values";
    const std::string xs = runBeside("xclip -selection clipboard -t FLOAT_DATA_FIRST_COLUMN -o");
    // Three floats of four bytes each: the X values of samples 2, 3 and 4, offered although the
    // selection leaves the X column out.
    ASSERT_EQ(xs.size(), 12u);
    float x[3];
    std::memcpy(x, xs.data(), sizeof x);
    EXPECT_EQ(x[0], 2.0f);
    EXPECT_EQ(x[2], 4.0f);

    // A selection reaching the grid's last row copies the whole columns.
    table.m_selEndRow = v->m_visibleRowCount - 1;
    ASSERT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_TABLE_COPY, 0, 0), 0);
    const std::vector<std::string> whole = split(runBeside("xclip -selection clipboard -o"), "\r\n");
    EXPECT_EQ(whole.size(), 51u) << "50 lines and the empty rest";

    // Statistics rows 4 and 5 (minimum, maximum), grid columns 0 to 2.
    CMshflexgrid1& grid = v->m_pPage4->m_statGrid;
    // The current cell is one corner of the selection and RowSel with ColSel the opposite one: two
    // rows of label, X and Y1.
    grid.SetRow(4);
    grid.SetCol(0);
    grid.SetRowSel(5);
    grid.SetColSel(2);
    // The figures are held as floats, so the largest Y1, 49.1, prints as 49,099998.
    ASSERT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_TABLE_COPY, 0, 1), 0);
    // Every "." turns into ",", in the labels too.
    EXPECT_EQ(runBeside("xclip -selection clipboard -o"),
              "Мин, значение\t0,000000\t0,100000\nМакс, значение\t49,000000\t49,099998");
    // The earlier table copy did offer this format, so its absence also shows that the new copy
    // replaced the old one whole.
    EXPECT_EQ(runBeside("xclip -selection clipboard -t TARGETS -o").find("MY_INFO_STRUCT"), std::string::npos)
        << "a statistics copy offers the text alone";
}

TEST_F(StatsGui, ADateCopyPastesInterpolatedOntoAnotherDocumentsDates) {
    if (std::system("command -v xclip > /dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    CLorvaneView* from = open(
        table("seconds.dtu", {"Дата", "A"},
              {{"2024/05/01 12:00:00", "0"}, {"2024/05/01 12:00:01", "10"}, {"2024/05/01 12:00:02", "20"}}));
    ASSERT_NE(from, nullptr);
    from->m_visibleRowCount = 30;
    CTabPage2& fromTable = *from->m_pPage2;
    // Grid rows 3 to 5 are samples 0 to 2, and grid columns 1 and 2 are the dates and A.
    fromTable.m_anchorColumn = 1, fromTable.m_anchorRow = 3, fromTable.m_selEndColumn = 2,
    fromTable.m_selEndRow = 5;
    ASSERT_EQ(varnik::ui::sendWindowMessage(from->GetSafeHwnd(), WM_TABLE_COPY, 0, 0), 0);
    EXPECT_EQ(runBeside("xclip -selection clipboard -o"),
              "2024/05/01  12:00:00\t0,000000\r\n2024/05/01  12:00:01\t10,000000\r\n"
              "2024/05/01  12:00:02\t20,000000\r\n");
    // The first number is now 1 because the selection starts at the date column, and the second is
    // 0 for dates, where the numeric table gave 1.
    EXPECT_EQ(runBeside("xclip -selection clipboard -t MY_INFO_STRUCT -o"),
              std::string("\1\0\0\0\0\0\0\0\3\0\0\0", 12))
        << "the date column copied, dates, three of them";

    // Half-second steps that begin before the copied span and end after it, so exact hits,
    // midpoints and dates outside the span are all met.
    const std::vector<std::string> halves = {"11:59:59.500", "12:00:00.000", "12:00:00.500", "12:00:01.000",
                                             "12:00:01.500", "12:00:02.000", "12:00:02.500"};
    std::vector<std::vector<std::string>> rows;
    // The -1 marks cells the paste has not touched; none may remain, as the expected values show.
    for (const std::string& t : halves)
        rows.push_back({"2024/05/01 " + t, "-1"});
    CLorvaneView* to = open(table("halves.dtu", {"Дата", "B"}, rows));
    ASSERT_NE(to, nullptr);
    // The data grid as the table page fills it: the paste starts at its current cell.
    to->m_pPage2->m_dataGrid.SetRows(40);
    to->m_pPage2->m_dataGrid.SetCols(10);
    // Row 3 is the first sample and column 1 the dates, the same corner the copy started from.
    to->m_pPage2->m_dataGrid.SetRow(3);
    to->m_pPage2->m_dataGrid.SetCol(1);
    ASSERT_EQ(varnik::ui::sendWindowMessage(to->GetSafeHwnd(), WM_TABLE_PASTE_INTERPOLATED, 0, 0), 0);
    const DocArrayStructure& d = docOf(to)->m_data;
    // A date document keeps its dates apart from `columns`, so B is the only entry, and the paste
    // filled it without adding another.
    ASSERT_EQ(d.columns.size(), 1u);
    // 12:00:00.500 lies midway between 0 and 10 and gets 5. The first and last dates fall outside
    // the copied span and get 0, not the nearest value.
    const std::vector<double> expected = {0, 0, 5, 10, 15, 20, 0};
    ASSERT_EQ(d.columns[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(d.columns[0][i], expected[i], 1e-3) << halves[i];
    EXPECT_EQ(to->m_statistics.size(), d.columns.size());
}

TEST_F(StatsGui, TextFromAnotherProgramPastesRowByRow) {
    if (std::system("command -v xclip > /dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    CLorvaneView* v = open(numeric("plain.dtu", 5, 1, [](int r, int) { return r; }));
    ASSERT_NE(v, nullptr);
    // xclip keeps serving its text in the background until another owner comes.
    ASSERT_EQ(std::system("printf '7,5\\n8,5\\n' | xclip -selection clipboard -i > /dev/null 2>&1"), 0);
    // The change of owner reaches the viewer only while its loop runs. Until then a table copy
    // from an earlier test might still be on offer and be pasted in place of this text.
    ASSERT_TRUE(waitFor([] { return !wxTheClipboard->IsSupported(wxDataFormat(kInfoFormatName)); }))
        << "the viewer still owns the clipboard";
    v->m_pPage2->m_dataGrid.SetRows(40);
    v->m_pPage2->m_dataGrid.SetCols(10);
    v->m_pPage2->m_dataGrid.SetRow(3);
    // Grid column 3 stands for id 2. X and the one curve have ids 0 and 1, so the target does not
    // exist yet.
    v->m_pPage2->m_dataGrid.SetCol(3);
    ASSERT_EQ(varnik::ui::sendWindowMessage(v->GetSafeHwnd(), WM_TABLE_PASTE_INTERPOLATED, 0, 0), 0);
    const DocArrayStructure& d = docOf(v)->m_data;
    ASSERT_EQ(d.columns.size(), 3u) << "the paste makes the column with id 2";
    ASSERT_GE(d.columns[2].size(), 2u);
    // The decimal comma of "7,5" is read as a decimal point. Pasting at grid row 3 puts the first
    // value into sample 0.
    EXPECT_FLOAT_EQ(float(d.columns[2][0]), 7.5f);
    EXPECT_FLOAT_EQ(float(d.columns[2][1]), 8.5f);
}

} // namespace
