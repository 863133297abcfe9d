// The .dtu, .dtx and .dtn readers: each case over LF and CR LF files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixture.h"

namespace {

using lorvane_test::lineEnds;
using lorvane_test::Loaded;
using lorvane_test::TempDir;
using lorvane_test::utf16le;

// Writes small tables as .dtu, .dtx or .dtn files, loads them, and checks columns, names, units,
// axis kind, settings and feedback. The expected layout is free text lines, then a names line and
// a units line, then the rows. A .dtx also needs an XML head before its table, which fileOf puts
// there, while .dtn text is turned into UTF-16. The Endings cases run once with LF and once with
// CR LF and must give the same results.
const std::string kDtxHead = "<?xml version=\"1.0\"?>\n<Config>\n</Config>\n";
const std::string kDtxDateHead =
    "<?xml version=\"1.0\"?>\n<Config>\n\t<alt_coords>2</alt_coords>\n</Config>\n";

enum class Kind { Dtu, Dtx, Dtn };

// The file of one kind holding the text part given (UTF-8, LF).
std::string fileOf(const TempDir& dir, Kind kind, const std::string& text, bool crlf) {
    // Line ends are converted before the UTF-16 step, so the added CR characters are widened like
    // the rest of the text.
    switch (kind) {
    case Kind::Dtu:
        return dir.write("t.dtu", lineEnds(text, crlf));
    case Kind::Dtx:
        return dir.write("t.dtx", lineEnds(kDtxHead + text, crlf));
    case Kind::Dtn:
        return dir.write("t.dtn", utf16le(lineEnds(text, crlf), false));
    }
    // Not reached for the three kinds; it gives the function a result after the switch.
    return {};
}

// gtest builds a new fixture for each test and parameter, so dir starts out fresh. Cases that load
// several files under one name make their own TempDir.
class Endings : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    bool crlf() const { return GetParam(); }
};

TEST_P(Endings, NamesUnitsAndTextLines) {
    const Loaded l(
        dir.write("a.dtu", lineEnds("Channel A\nTime\tVoltage\ns\tV\n0\t1\n1\t2\n2\t3\n", crlf())));
    const DocArrayStructure& d = l.d();
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"Time", "Voltage"}));
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"s", "V"}));
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(d.columns[1], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(d.xKind, 1);
    // The last two text lines before the data become names and units; only what stands above them
    // remains as document text.
    EXPECT_EQ(l.doc.m_textLines, (std::vector<std::string>{"Channel A"}));
    EXPECT_EQ(d.dataReady, 1);
    EXPECT_EQ(d.columnFormulas.size(), 2u);
    // Without a settings line both values are -1.
    EXPECT_EQ(d.ind, -1);
    EXPECT_EQ(d.ClrFon, -1);
    EXPECT_EQ(l.feedback.closes, 1);
}

TEST_P(Endings, DateCells) {
    const Loaded l(dir.write(
        "b.dtu", lineEnds("Channel A\nTime\tVoltage\ns\tV\n2024/05/01 12:00:00\t1\n2024/05/01 12:00:01\t2\n",
                          crlf())));
    const DocArrayStructure& d = l.d();
    // Dates in the first cell give kind 0: that cell goes to dates, its name and unit go to xName
    // and xUnit, and the remaining column keeps id 1, its position in the file.
    EXPECT_EQ(d.xKind, 0);
    ASSERT_EQ(d.columns.size(), 1u);
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"Voltage"}));
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"V"}));
    EXPECT_EQ(d.xName, "Time");
    EXPECT_EQ(d.xUnit, "s");
    EXPECT_EQ(d.columnIds, (std::vector<int32_t>{1}));
    ASSERT_EQ(d.dates.size(), 2u);
    EXPECT_DOUBLE_EQ(d.dates[0], OleDateFromFields(2024, 5, 1, 12, 0, 0));
    // Near day 45413 neighbouring doubles are about 6.3e-7 s apart, so the difference of two dates
    // can only be checked to about a microsecond.
    EXPECT_NEAR((d.dates[1] - d.dates[0]) * 86400, 1.0, 1e-6);
}

TEST_P(Endings, CommaAndNoData) {
    const Loaded l(dir.write("c.dtu", lineEnds("x\ty\ns\tV\n1,5\tNo data\n2\tNo_data\n", crlf())));
    const DocArrayStructure& d = l.d();
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[0], (std::vector<double>{1.5, 2}));
    ASSERT_EQ(d.columns[1].size(), 2u);
    // Both spellings become NaN and still take up a row. NaN is not equal to itself, so the column
    // cannot be compared with a vector as column 0 is.
    EXPECT_TRUE(std::isnan(d.columns[1][0]));
    EXPECT_TRUE(std::isnan(d.columns[1][1]));
}

// X steps 1, 1, 1, then 1.2 or 1.1: the step test of each reader.
TEST_P(Endings, StepTolerance) {
    const struct {
        Kind kind;
        double lastStep;
        int32_t xKind;
    } cases[] = {
        {Kind::Dtu, 1.2, 2}, {Kind::Dtn, 1.2, 2}, {Kind::Dtx, 1.2, 2},
        {Kind::Dtu, 1.1, 1}, {Kind::Dtn, 1.1, 2}, {Kind::Dtx, 1.1, 2},
    };
    // The rows run 0, 1, 2, 3 and then 4.2 or 4.1, with steps of 1 again afterwards. Kind 1 is an
    // even axis, kind 2 an uneven one: a single step of 1.1 still passes as even in .dtu but not
    // in .dtn or .dtx, and 1.2 fails in all three.
    for (const auto& c : cases) {
        std::string text = "x\ty\ns\tV\n";
        double x = 0;
        for (int i = 0; i < 12; ++i) {
            text += std::to_string(x) + "\t" + std::to_string(i) + "\n";
            x += i == 3 ? c.lastStep : 1.0;
        }
        TempDir own;
        const Loaded l(fileOf(own, c.kind, text, crlf()));
        ASSERT_EQ(l.d().columns.size(), 2u) << static_cast<int>(c.kind);
        EXPECT_EQ(l.d().xKind, c.xKind) << static_cast<int>(c.kind) << " step " << c.lastStep;
    }
}

// The S flag lasts until a text line: numeric rows straight after a
// settings line are read as settings lines.
TEST_P(Endings, SettingsLineThenNumericRows) {
    const Loaded l(dir.write("d.dtu", lineEnds("x\ty\ns\tV\n#ClrFon 255\n1\t2\n3\t4\n", crlf())));
    EXPECT_TRUE(l.d().columns.empty());
    // The setting itself is still read, although the rows after it are lost.
    EXPECT_EQ(l.d().ClrFon, 255);
    EXPECT_EQ(l.d().dataReady, 1);
    EXPECT_TRUE(l.doc.m_textLines.empty()); // names and units dropped all the same
}

TEST_P(Endings, SettingsLineThenTextThenRows) {
    // One line may hold several settings: #ind picks entry 1 and #ClrGrf colours it, leaving 0 in
    // entry 0. The text lines that follow end the settings state, so the numeric row is read as
    // data.
    const Loaded l(dir.write("e.dtu", lineEnds("#ind 1#ClrGrf 9\nx\ty\ns\tV\n1\t2\n", crlf())));
    ASSERT_EQ(l.d().columns.size(), 2u);
    EXPECT_EQ(l.d().curveColors, (std::vector<int32_t>{0, 9}));
}

TEST_P(Endings, BrokenDtxIsASpectrogram) {
    // A malformed Config, no XML at all and a different root element all end the same way; even a
    // proper table without its head gives no columns.
    for (const std::string& head :
         {std::string("<?xml version=\"1.0\"?>\n<Config>\n<broken\n</Config>\n"), std::string("x\ty\n1\t2\n"),
          std::string("<?xml version=\"1.0\"?>\n<Other/>\n")}) {
        TempDir own;
        const Loaded l(own.write("s.dtx", lineEnds(head, crlf())));
        EXPECT_EQ(l.d().spectrogram, 1) << head;
        EXPECT_EQ(l.d().hasGraphSettings, 0);
        EXPECT_TRUE(l.d().columns.empty());
        EXPECT_EQ(l.feedback.closes, 1);
    }
}

TEST_P(Endings, DtxTakesItsXmlAndKeepsTextLinesApart) {
    // The units line starts with a tab, so the x unit is empty and mV still belongs to U.
    const Loaded l(
        dir.write("f.dtx", lineEnds(kDtxDateHead + "Title\nt\tU\n\tmV\n2024/05/01 12:00:00\t1\n", crlf())));
    const DocArrayStructure& d = l.d();
    EXPECT_EQ(d.hasGraphSettings, 1);
    EXPECT_EQ(d.spectrogram, 0);
    EXPECT_EQ(d.xKind, 0);
    EXPECT_EQ(d.columnNames, (std::vector<std::string>{"U"}));
    EXPECT_EQ(d.columnUnits, (std::vector<std::string>{"mV"}));
    EXPECT_EQ(d.xName, "t");
    // The document's text lines are the XML's comment lines, not "Title".
    for (const std::string& line : l.doc.m_textLines)
        EXPECT_NE(line, "Title");
}

// One number without a tab: a cell of its own in .dtn, skipped in .dtu.
TEST_P(Endings, RowWithoutATab) {
    const std::string text = "x\ty\ns\tV\n1\t10\n2\n3\t30\n";
    {
        TempDir own;
        const Loaded l(fileOf(own, Kind::Dtn, text, crlf()));
        ASSERT_EQ(l.d().columns.size(), 2u);
        EXPECT_EQ(l.d().columns[0], (std::vector<double>{1, 2, 3}));
        // In .dtn the lone 2 lengthens only column 0, so 30 sits at index 1 although its x, 3, is
        // at index 2. In .dtu the whole row is dropped and the columns stay level.
        EXPECT_EQ(l.d().columns[1], (std::vector<double>{10, 30}));
    }
    {
        TempDir own;
        const Loaded l(fileOf(own, Kind::Dtu, text, crlf()));
        ASSERT_EQ(l.d().columns.size(), 2u);
        EXPECT_EQ(l.d().columns[0], (std::vector<double>{1, 3}));
    }
}

TEST_P(Endings, DtnWithAUtf8ByteOrderMark) {
    const Loaded l(
        dir.write("g.dtn", "\xEF\xBB\xBF" + lineEnds("Канал\nВремя\tНапряжение\nс\tВ\n0\t1\n", crlf())));
    // The mark must not stick to the first line, or the text line checked next would differ from
    // the plain word.
    EXPECT_EQ(l.d().columnNames, (std::vector<std::string>{"Время", "Напряжение"}));
    EXPECT_EQ(l.doc.m_textLines, (std::vector<std::string>{"Канал"}));
    const Loaded w(
        dir.write("h.dtn", utf16le(lineEnds("Канал\nВремя\tНапряжение\nс\tВ\n0\t1\n", crlf()), true)));
    EXPECT_EQ(w.d().columnUnits, (std::vector<std::string>{"с", "В"}));
}

// A line is read 1999 characters at a time.
TEST_P(Endings, LineOver2000Characters) {
    const std::string longLine(2500, 'z');
    const Loaded l(dir.write("i.dtu", lineEnds(longLine + "\nx\ty\ns\tV\n1\t2\n", crlf())));
    // 2500 characters split into 1999 + 501, and each piece counts as a text line of its own;
    // names and units are still the last two lines before the data.
    ASSERT_EQ(l.doc.m_textLines.size(), 2u);
    EXPECT_EQ(l.doc.m_textLines[0].size(), 1999u);
    EXPECT_EQ(l.doc.m_textLines[1].size(), 501u);
    EXPECT_EQ(l.d().columnNames, (std::vector<std::string>{"x", "y"}));
}

// Columns are as long as their rows; the last cell counts only when a
// character follows its tab; spaces separate cells in a numeric file.
TEST_P(Endings, ShortRowsSpacesAndTheLastCell) {
    // The short row 2, 5 adds nothing to the third column, so the 8 from the row after it lands at
    // index 1: an index means the same row in two columns only while no row is short. The row of 4
    // and two tabs adds to no column at all.
    const Loaded l(
        dir.write("j.dtu", lineEnds("x\ty\tz\ns\tV\tW\n1\t2\t3\n2\t5\n3   7  8 \n4\t\t\n", crlf())));
    const DocArrayStructure& d = l.d();
    ASSERT_EQ(d.columns.size(), 3u);
    EXPECT_EQ(d.columns[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(d.columns[1], (std::vector<double>{2, 5, 7}));
    EXPECT_EQ(d.columns[2], (std::vector<double>{3, 8}));
}

TEST_P(Endings, NumbersAsTheScannerReadsThem) {
    const Loaded l(
        dir.write("k.dtu", lineEnds("x\ty\ns\tV\n1\t2.5V\n2\tabc\n3\t100000000000000000000.000000\n4\t-1e3\n",
                                    crlf())));
    // A number is read up to the first character that does not fit, so 2.5V gives 2.5, and a cell
    // with no number gives 0. Values pass through float, hence the cast: 1e20 as a double would
    // not compare equal.
    const std::vector<double> want = {2.5, 0, static_cast<float>(1e20), -1000};
    EXPECT_EQ(l.d().columns[1], want);
}

TEST_P(Endings, NoDataLinesKeepTheTextAndReady) {
    const Loaded l(dir.write("l.dtu", lineEnds("one\ntwo\nthree\n", crlf())));
    EXPECT_TRUE(l.d().columns.empty());
    // Two and three are taken off as names and units even though no data follows them.
    EXPECT_EQ(l.doc.m_textLines, (std::vector<std::string>{"one"}));
    EXPECT_EQ(l.d().dataReady, 1);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, Endings, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("crlf") : std::string("lf");
});

TEST(TextReaders, MissingFileOpensEmpty) {
    const Loaded l("/nonexistent/x.dtu");
    EXPECT_TRUE(l.d().columns.empty());
    // Loading still closes the feedback once and sends no notice; the empty document is the only
    // sign that the file was missing.
    EXPECT_EQ(l.feedback.closes, 1);
    EXPECT_TRUE(l.feedback.notices.empty());
}

TEST(TextReaders, ProgressStepsFromTheEstimate) {
    TempDir dir;
    std::string text = "x\ty\ns\tV\n";
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + "\t1\n";
    const Loaded l(dir.write("p.dtu", text));
    // Stops here if nothing was reported, since front and back need an element. The number of
    // steps has only a lower bound, because it depends on an estimate of the rows.
    ASSERT_FALSE(l.feedback.positions.empty());
    EXPECT_EQ(l.feedback.positions.front(), 1);
    EXPECT_LE(l.feedback.positions.back(), 100);
    EXPECT_GE(l.feedback.positions.size(), 50u);
}

} // namespace
