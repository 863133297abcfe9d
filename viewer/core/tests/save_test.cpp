// Saving documents: the kind of a target, the text and .dtx forms, the
// signal pair with its companion .xml, the worksheet and CSV saves over the
// document's columns, failures that keep the old file, and date documents
// that come back the same in any time zone.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/DocumentSave.h"
#include "fixture.h"
#include "formats/SignalDescription.h"
#include "graphsettings/Struct_belvar.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

namespace {

using lorvane_test::lineEnds;
using lorvane_test::Loaded;
using lorvane_test::TempDir;
using lorvane_test::TimeZone;

// The plain text saves below start with this mark; the .dtx saves are expected without it.
const std::string kBom = "\xEF\xBB\xBF";

// Read in binary so that CR LF and the byte-order mark can be compared as written. A file that
// cannot be opened gives an empty string, so a missing file looks the same as an empty one.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files of a folder other than those named.
std::vector<std::string> strayFiles(const std::string& folder, const std::vector<std::string>& known) {
    // Run after a save to show that no temporary file is left. It looks at one level of the
    // folder, lists subfolders too, and does not report a known name that is absent.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

// A numeric document of the given columns, ids and names.
void numericDocument(CLorvaneDocCore& doc, std::vector<std::vector<double>> columns, std::vector<int32_t> ids,
                     std::vector<std::string> names, std::vector<std::string> units) {
    DocArrayStructure& d = doc.m_data;
    d.xKind = 1;
    // The four lists run in parallel: entry i of each belongs to the same column, whatever its id,
    // so callers pass lists of equal length. The columns themselves may differ in length.
    d.columns = std::move(columns);
    d.columnIds = std::move(ids);
    d.columnNames = std::move(names);
    d.columnUnits = std::move(units);
    d.dataReady = 1;
}

// previous is the path the document had before. The signal tests pass it so that the .xml beside
// that file can be carried over to the new name.
SaveOutcome save(CLorvaneDocCore& doc, const std::string& path, const std::string& previous = {},
                 DocSaveSettings* settings = nullptr) {
    SaveRequest r;
    r.path = path;
    r.previousPath = previous;
    r.settings = settings;
    return SaveDocumentData(doc, r);
}

TEST(SaveTarget, KindByTheFileName) {
    // The kinds are searched for in a fixed order, which shows when a name holds two of them: .csv
    // and .xls win over .dtx, and .dtx wins over .anp. A name with none of them is saved as text.
    const struct {
        const char* path;
        SaveTargetKind kind;
    } cases[] = {
        {"/d/out.dtu", SaveTargetKind::Text},
        {"/d/out.dtn", SaveTargetKind::Text},
        {"/d/out", SaveTargetKind::Text},
        {"/d/out.dtx", SaveTargetKind::Dtx},
        {"/d/out.xls", SaveTargetKind::Xls},
        {"/d/out.csv", SaveTargetKind::Csv},
        {"/d/out.anp", SaveTargetKind::Anp},
        {"/d/report.csv.dtx", SaveTargetKind::Csv}, // ".csv" is looked for before ".dtx"
        {"/d/a.dtx.xls", SaveTargetKind::Xls},
        {"/d/a.anp.dtx", SaveTargetKind::Dtx},
        {"/d/a.xlsx", SaveTargetKind::Xls},         // a substring, as the viewer always searched
        {"/x.anp.d/out.dtu", SaveTargetKind::Text}, // a folder's name does not count
        {"/x.csv/out", SaveTargetKind::Text},
        {"/d/OUT.DTX", SaveTargetKind::Text}, // with case
        {"out.anp", SaveTargetKind::Anp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveTargetKindOf(c.path), c.kind) << c.path;
}

TEST(SaveTarget, ColumnOrderByShellSort) {
    // The result lists positions, not ids. For ids {3, 0, 2, 1} the smallest id, 0, is at position
    // 1, then 1 at 3, 2 at 2 and 3 at 0, giving {1, 3, 2, 0}. The ids in each case are distinct,
    // so no order is fixed for equal ones.
    const struct {
        std::vector<int32_t> ids;
        std::vector<std::size_t> order;
    } cases[] = {
        {{}, {}},
        {{0}, {0}},
        {{0, 1, 2}, {0, 1, 2}},
        {{1, 0}, {1, 0}},
        {{3, 0, 2, 1}, {1, 3, 2, 0}},
        {{5, 4, 3, 2, 1, 0}, {5, 4, 3, 2, 1, 0}},
        {{2, 7, 1, 9, 0}, {4, 2, 0, 1, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColumnWriteOrder(c.ids), c.order) << ::testing::PrintToString(c.ids);
}

TEST(SaveTarget, SampleFileNames) {
    // An ending .anp or .ana is replaced by .ana; after any other name .ana is added, so "a.txt"
    // becomes "a.txt.ana". Only the file's own name is looked at, not a folder with .anp in it.
    const struct {
        const char* path;
        const char* ana;
    } cases[] = {
        {"/d/a.anp", "/d/a.ana"},     {"/d/a.ana", "/d/a.ana"},         {"/d/a", "/d/a.ana"},
        {"/d/a.txt", "/d/a.txt.ana"}, {"/x.anp.d/a", "/x.anp.d/a.ana"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnaSaveName(c.path), c.ana) << c.path;
}

// The text form of numeric documents: the bytes after the byte-order mark.
TEST(SaveText, NumericDocuments) {
    // The file is the text lines, the names, the units, then the rows. The column written first,
    // the one with the lowest id, sets the number of rows: longer columns are cut to it and
    // shorter ones leave an empty field after the tab. Numbers are written with six significant
    // digits, so 1234567 becomes 1.23457e+06 and does not come back exactly.
    const struct {
        const char* name;
        std::vector<std::vector<double>> columns;
        std::vector<int32_t> ids;
        std::vector<std::string> textLines;
        std::string text;
    } cases[] = {
        {"shorter second column", {{1, 2, 3}, {4, 5}}, {0, 1}, {}, "t\tv\r\ns\tV\r\n1\t4\r\n2\t5\r\n3\t\r\n"},
        {"ids 1, 0: the second column first",
         {{1, 2}, {10, 20}},
         {1, 0},
         {},
         "v\tt\r\nV\ts\r\n10\t1\r\n20\t2\r\n"},
        {"text lines without their last CR",
         {{0.5}, {1e-7}},
         {0, 1},
         {"Channel A\r", "two\rparts"},
         "Channel A\r\ntwoparts\r\nt\tv\r\ns\tV\r\n0.5\t1e-07\r\n"},
        {"%g of large and missing values",
         {{1234567, 0}, {std::nan(""), -2.5}},
         {0, 1},
         {},
         "t\tv\r\ns\tV\r\n1.23457e+06\tnan\r\n0\t-2.5\r\n"},
        {"rows counted by the first column in order",
         {{1}, {7, 8, 9}},
         {0, 1},
         {},
         "t\tv\r\ns\tV\r\n1\t7\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        CLorvaneDocCore doc;
        // The names go with the position of a column, not its id: with ids 1, 0 the column "v" has
        // id 0 and is written first, together with its own unit.
        numericDocument(doc, c.columns, c.ids, {"t", "v"}, {"s", "V"});
        doc.m_textLines = c.textLines;
        const std::string path = dir.path() + "/out.dtu";
        const SaveOutcome r = save(doc, path);
        ASSERT_TRUE(r.saved) << c.name << ": " << varnik::os::utf16ToUtf8(r.message);
        EXPECT_TRUE(r.message.empty());
        EXPECT_EQ(fileBytes(path), kBom + c.text) << c.name;
        // The folder must hold the target alone, so a temporary file used during the save has to
        // be gone once it returns.
        EXPECT_TRUE(strayFiles(dir.path(), {"out.dtu"}).empty()) << c.name;
    }
}

TEST(SaveText, FolderNamedLikeAKindStillGetsText) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/x.anp.d");
    CLorvaneDocCore doc;
    numericDocument(doc, {{1, 2}, {3, 4}}, {0, 1}, {"t", "v"}, {"s", "V"});
    const std::string path = dir.path() + "/x.anp.d/out.dtu";
    // The save itself must pick the same kind as SaveTargetKindOf. Taking the folder's ".anp" for
    // the kind would write a signal pair here instead of one text file.
    const SaveOutcome r = save(doc, path);
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(r.kind, SaveTargetKind::Text);
    EXPECT_EQ(fileBytes(path), kBom + "t\tv\r\ns\tV\r\n1\t3\r\n2\t4\r\n");
    EXPECT_TRUE(strayFiles(dir.path() + "/x.anp.d", {"out.dtu"}).empty());
}

// Each text kind reopens as it was saved (a ".dtn" name gets UTF-8 text).
TEST(SaveText, ReopensWithNamesUnitsAndValues) {
    for (const char* name : {"a.dtu", "a.dtn", "a.dtx", "a"}) {
        TempDir dir;
        CLorvaneDocCore doc;
        // Each value fits in six significant digits and is exact in binary, so the reloaded
        // columns can be compared for equality without a tolerance. The Cyrillic names and units
        // check that the text is read back as UTF-8 under every extension, .dtn included.
        numericDocument(doc, {{0, 0.5, 1}, {1.5, -2, 3.25}, {100, 200, 300}}, {0, 1, 2}, {"Время", "U", "I"},
                        {"с", "В", "мА"});
        doc.m_textLines = {"Испытание 1"};
        const std::string path = dir.path() + "/" + name;
        ASSERT_TRUE(save(doc, path).saved) << name;
        // A name without an extension is no kind the viewer opens: read it as text.
        const std::string readable = std::string(name) == "a" ? dir.path() + "/copy.dtu" : path;
        // The copy has the same bytes under a name the loader knows, so what is tested is still
        // the file saved as "a".
        if (readable != path) std::filesystem::copy_file(path, readable);
        const Loaded l(readable);
        EXPECT_EQ(l.d().columnNames, doc.m_data.columnNames) << name;
        EXPECT_EQ(l.d().columnUnits, doc.m_data.columnUnits) << name;
        EXPECT_EQ(l.d().columns, doc.m_data.columns) << name;
        EXPECT_EQ(l.doc.m_textLines, doc.m_textLines) << name;
    }
}

TEST(SaveText, SpectrogramDocumentsAreLeftToTheControl) {
    TempDir dir;
    const std::string path = dir.write("s.dtx", "the control's file");
    CLorvaneDocCore doc;
    doc.m_data.spectrogram = 1;
    // A spectrogram is refused without touching the target. The result has saved false but no
    // message, so a caller has to look at the spectrogram flag before treating it as a failure.
    const SaveOutcome r = save(doc, path);
    EXPECT_FALSE(r.saved);
    EXPECT_TRUE(r.spectrogram);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(fileBytes(path), "the control's file");
}

// Numeric rows longer than one piece reach the file whole and in order.
TEST(SaveText, RowsBeyondOnePiece) {
    TempDir dir;
    CLorvaneDocCore doc;
    const std::size_t rows = 1'500'000; // about 20 MB of rows
    std::vector<double> x(rows), y(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        x[i] = static_cast<double>(i);
        // From 1000000 on, six digits no longer tell neighbouring x values apart: 1000000 and
        // 1000001 are both written as 1e+06. The y values step by 0.125 through a cycle of 977
        // rows, so a lost or swapped row still shows.
        y[i] = 1000.0 + static_cast<double>(i % 977) * 0.125;
    }
    numericDocument(doc, {x, y}, {0, 1}, {"n", "y"}, {"", ""});
    const std::string path = dir.path() + "/long.dtu";
    const SaveOutcome r = save(doc, path);
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(r.rows, static_cast<int64_t>(rows));
    const std::string bytes = fileBytes(path);
    // If the text fitted into one piece, the border between pieces would not be tested and the
    // rest would prove nothing.
    ASSERT_GT(bytes.size(), kSaveTextPiece);
    std::istringstream in(bytes);
    std::string line;
    // These two reads pass over the names and the units; the byte-order mark goes with the first
    // of them.
    std::getline(in, line);
    std::getline(in, line);
    std::size_t i = 0;
    bool inOrder = true;
    char expected[64];
    while (std::getline(in, line)) {
        // getline takes off the LF only, so the expected row keeps its CR.
        std::snprintf(expected, sizeof expected, "%g\t%g\r", x[i], y[i]);
        if (line != expected) {
            inOrder = false;
            ADD_FAILURE() << "row " << i << ": " << line;
            // One lost row would shift all that follow, so the first difference ends the
            // comparison instead of reporting each later row.
            break;
        }
        ++i;
    }
    EXPECT_TRUE(inOrder);
    // The loop also ends quietly when the file is too short; the count catches that.
    EXPECT_EQ(i, rows);
}

// Stands in for the graph control as the source of the settings. The font size 17 is a mark that
// the test finds again after reloading, and fetches shows that one save asks for the block once.
struct FixedSettings : DocSaveSettings {
    bool FetchGraphSettings(Struct_belvar& block) override {
        ++fetches;
        block.font_size = 17;
        return true;
    }
    int fetches = 0;
};

TEST(SaveDtx, SettingsNamesUnitsThenRows) {
    TempDir dir;
    CLorvaneDocCore doc;
    numericDocument(doc, {{1, 2, 3}, {4, 5, 6}}, {0, 1}, {"Время", "Канал 1"}, {"с", "В"});
    doc.m_textLines = {"first comment", "second comment"};
    const std::string path = dir.path() + "/out.dtx";
    FixedSettings settings;
    const SaveOutcome r = save(doc, path, {}, &settings);
    ASSERT_TRUE(r.saved) << varnik::os::utf16ToUtf8(r.message);
    EXPECT_EQ(settings.fetches, 1);
    const std::string bytes = fileBytes(path);
    const std::size_t end = bytes.find("</Config>\r\n");
    ASSERT_NE(end, std::string::npos);
    // The XML declaration must be at byte 0, so no byte-order mark precedes it here.
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    EXPECT_NE(bytes.find("first comment"), std::string::npos);
    // "</Config>" with its CR LF is 11 bytes long, so this is everything after the settings. The
    // text lines are not repeated there: they were already found above within the XML.
    EXPECT_EQ(bytes.substr(end + 11), "Время\tКанал 1\r\nс\tВ\r\n1\t4\r\n2\t5\r\n3\t6\r\n");
    // Every line of the file ends in CR LF.
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        ASSERT_EQ(bytes[at - 1], '\r') << "at byte " << at;

    const Loaded l(path);
    EXPECT_EQ(l.d().columnNames, doc.m_data.columnNames);
    EXPECT_EQ(l.d().columnUnits, doc.m_data.columnUnits);
    EXPECT_EQ(l.d().columns, doc.m_data.columns);
    EXPECT_EQ(l.doc.m_textLines[0], "first comment");
    EXPECT_EQ(l.doc.m_textLines[1], "second comment");
    // An ASSERT, because the next line goes through the pointer.
    ASSERT_TRUE(l.d().graphSettings);
    EXPECT_EQ(l.d().graphSettings->font_size, 17);
}

TEST(SaveDtx, WithoutASettingsBlockTheTextForm) {
    TempDir dir;
    CLorvaneDocCore doc;
    numericDocument(doc, {{1}, {2}}, {0, 1}, {"a", "b"}, {"x", "y"});
    doc.m_textLines = {"note"};
    // Now neither the document nor the request supplies settings. The .dtx then has no XML part,
    // and the text line comes before the names as in a text save, but without the byte-order mark.
    doc.m_data.graphSettings.reset();
    const std::string path = dir.path() + "/out.dtx";
    ASSERT_TRUE(save(doc, path).saved);
    EXPECT_EQ(fileBytes(path), "note\r\na\tb\r\nx\ty\r\n1\t2\r\n");
}

// A date-axis document: X name and unit first, the dates as texts, "%f" values.
TEST(SaveText, DateDocument) {
    TempDir dir;
    CLorvaneDocCore doc;
    DocArrayStructure& d = doc.m_data;
    // With xKind 0 the X values are in d.dates, and its name and unit are kept apart in xName and
    // xUnit. The columns hold only Y values, and their ids start at 1.
    d.xKind = 0;
    d.xName = "Дата";
    d.xUnit = "";
    d.dates = {OleDateFromFields(2024, 5, 1, 12, 0, 0), OleDateFromFields(2024, 5, 1, 12, 0, 30),
               OleDateFromFields(1999, 12, 31, 23, 59, 59)};
    d.columns = {{20, 20.3, 20.596}, {750}};
    d.columnIds = {1, 2};
    d.columnNames = {"Температура", "Давление"};
    d.columnUnits = {"°C", "мм рт. ст."};
    const std::string path = dir.path() + "/d.dtu";
    ASSERT_TRUE(save(doc, path).saved);
    // The dates set the number of rows: the pressure column has one value, so rows two and three
    // end in an empty field. The empty X unit leaves the units line starting with a tab. Rows keep
    // their given order, with 1999 after 2024.
    EXPECT_EQ(fileBytes(path), kBom + "Дата\tТемпература\tДавление\r\n"
                                      "\t°C\tмм рт. ст.\r\n"
                                      "2024/05/01 12:00:00\t20.000000\t750.000000\r\n"
                                      "2024/05/01 12:00:30\t20.300000\t\r\n"
                                      "1999/12/31 23:59:59\t20.596000\t\r\n");
}

class DateZones : public ::testing::TestWithParam<const char*> {};

// Saved and loaded again, a date document is the same document in any zone.
TEST_P(DateZones, RoundTrip) {
    // Set before the first load and declared first, so the zone holds for both loads and the save
    // and is put back last.
    const TimeZone zone(GetParam());
    TempDir dir;
    // The dates include one before 1970 and one a second past the largest signed 32-bit Unix time,
    // 2038/01/19 03:14:07 UTC. A conversion through such a time, or through local time, would
    // change some of them.
    const std::string source = dir.write(
        "src.dtu", "Журнал\n\tT\tP\n\tK\tPa\n2024/03/31 01:59:59\t1.5\t2\n2024/10/27 02:30:00\t-3\t4\n"
                   "1969/07/20 20:17:40\t0.25\t6\n2038/01/19 03:14:08\t8\t10\n");
    const Loaded first(source);
    ASSERT_EQ(first.d().xKind, 0);
    ASSERT_EQ(first.d().dates.size(), 4u);
    CLorvaneDocCore& doc = const_cast<CLorvaneDocCore&>(first.doc);
    const std::string saved = dir.path() + "/saved.dtu";
    ASSERT_TRUE(save(doc, saved).saved);
    const std::string bytes = fileBytes(saved);
    // The texts in the file are checked as well as the reloaded values. A shift made on saving and
    // undone on loading would leave the two documents equal and go unseen.
    for (const char* text :
         {"2024/03/31 01:59:59", "2024/10/27 02:30:00", "1969/07/20 20:17:40", "2038/01/19 03:14:08"})
        EXPECT_NE(bytes.find(text), std::string::npos) << text;
    const Loaded again(saved);
    EXPECT_EQ(again.d().dates, first.d().dates);
    EXPECT_EQ(again.d().columns, first.d().columns);
    EXPECT_EQ(again.d().columnNames, first.d().columnNames);
    EXPECT_EQ(again.d().columnUnits, first.d().columnUnits);
    EXPECT_EQ(again.d().xName, first.d().xName);
    EXPECT_EQ(again.doc.m_textLines, first.doc.m_textLines);
}

// GoogleTest allows only letters, digits and underscores in these names, so "Asia/Vladivostok"
// becomes "Asia_Vladivostok".
INSTANTIATE_TEST_SUITE_P(Zones, DateZones, ::testing::Values("UTC", "Asia/Vladivostok", "America/New_York"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '/') c = '_';
                             return n;
                         });

// The raw bytes in the machine's own order, so comparing them with a saved .ana file assumes that
// the file uses that order too.
std::string floatBytes(const std::vector<float>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

// A signal pair is saved as the samples it holds, the header naming floats.
TEST(SaveSignal, SamplesAsLoadedAndTheCompanionXml) {
    TempDir dir;
    // 16-bit codes scaled by ABSVOLT 0.5 and DC 1: the document holds 1, 1.5, 2, 0.
    const std::string codes("\x00\x00\x01\x00\x02\x00\xFE\xFF", 8);
    dir.write("src.ana", codes);
    const std::string src =
        dir.write("src.anp", lineEnds("Канал\nFRQ 1000\nABSVOLT 0.5\nDC 1\nFORMAT x1\nCONVERT В\n", true));
    dir.write("src.xml", "<grid>kept</grid>");
    Loaded l(src);
    ASSERT_EQ(l.doc.m_samples.size(), 4u);
    // Copied before the table is changed and before the saves, so later comparisons are with the
    // samples as they were loaded.
    const std::vector<float> held(l.doc.m_samples.begin(), l.doc.m_samples.end());
    l.doc.m_data.columns[1][0] = 99; // the table's values are not what is saved
    const std::string target = dir.path() + "/out.anp";
    const SaveOutcome r = save(l.doc, target, src);
    ASSERT_TRUE(r.saved) << varnik::os::utf16ToUtf8(r.message);
    // The four 16-bit codes came from 8 bytes; the saved floats take 16. The header therefore has
    // to change from x1 to f2, or the new file would be read as codes.
    EXPECT_EQ(fileBytes(dir.path() + "/out.ana"), floatBytes(held));
    EXPECT_EQ(fileBytes(dir.path() + "/out.xml"), "<grid>kept</grid>");
    SignalDescription header;
    ASSERT_TRUE(header.LoadAnp(target, true));
    EXPECT_EQ(header.format, "f2");
    EXPECT_EQ(header.headerLine, "Канал");
    EXPECT_EQ(header.convertText, "В");

    const Loaded again(target);
    // The stored floats are already scaled. If the new header led to ABSVOLT 0.5 and DC 1 being
    // applied again, the first sample would come back as 1.5 instead of 1.
    EXPECT_EQ(std::vector<float>(again.doc.m_samples.begin(), again.doc.m_samples.end()), held);

    // Saved under its own name, the companion stays whole.
    const SaveOutcome same = save(l.doc, target, target);
    ASSERT_TRUE(same.saved);
    // Here the companion's source and target are the same file, and a copy that emptied its target
    // first would lose the contents.
    EXPECT_EQ(fileBytes(dir.path() + "/out.xml"), "<grid>kept</grid>");
    EXPECT_TRUE(
        strayFiles(dir.path(), {"src.ana", "src.anp", "src.xml", "out.ana", "out.anp", "out.xml"}).empty());
}

TEST(SaveSignal, NoCompanionNothingCopied) {
    TempDir dir;
    CLorvaneDocCore doc;
    // The samples alone are enough for a signal save; the table has no columns here. Neither a.anp
    // nor a.xml exists, and a missing companion does not make the save fail.
    doc.m_samples = {1.0f, -2.0f};
    ASSERT_TRUE(save(doc, dir.path() + "/b.anp", dir.path() + "/a.anp").saved);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/b.xml"));
    EXPECT_EQ(fileBytes(dir.path() + "/b.ana"), floatBytes({1.0f, -2.0f}));
}

// Targets that cannot be written: the message, and whatever was there stays.
TEST(SaveFailure, MessageAndOldFileKept) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/folder.dtu");
    const struct {
        const char* name;
        std::string path;
        int error;
    } cases[] = {
        {"a folder", dir.path() + "/folder.dtu", EISDIR},
        {"a missing folder", dir.path() + "/missing/out.dtu", ENOENT},
        {"a missing folder, csv", dir.path() + "/missing/out.csv", ENOENT},
        {"a missing folder, anp", dir.path() + "/missing/out.anp", ENOENT},
    };
    for (const auto& c : cases) {
        CLorvaneDocCore doc;
        // An ordinary document, so that the path is the only reason for the save to fail.
        numericDocument(doc, {{1}, {2}}, {0, 1}, {"a", "b"}, {"", ""});
        const SaveOutcome r = save(doc, c.path);
        EXPECT_FALSE(r.saved) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        // The message has the path as it was asked for, then the system's text for the error on a
        // second line. For a signal pair it names the .anp file, not the .ana.
        const std::string expected = "Не удалось открыть файл " + c.path + "\n" + std::strerror(c.error);
        EXPECT_EQ(varnik::os::utf16ToUtf8(r.message), expected) << c.name;
    }
    // Also shows that the missing folder was not created on the way.
    EXPECT_TRUE(strayFiles(dir.path(), {"folder.dtu"}).empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/folder.dtu"));
    // With error 0 there is no reason to give, so the second line is left out together with its
    // line break.
    EXPECT_EQ(varnik::os::utf16ToUtf8(SaveFailureText("/x", 0)), "Не удалось открыть файл /x");
}

// A save that is refused midway (the file size limit) leaves the old file.
TEST(SaveFailure, WriteRefusedKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.write("old.dtu", "old contents\r\n");
    CLorvaneDocCore doc;
    // Each row is "1\t1" and CR LF, 5 bytes, so the text is about 1 MB and goes far past the limit
    // of 4096 bytes set below.
    std::vector<double> x(200000, 1.0);
    numericDocument(doc, {x, x}, {0, 1}, {"a", "b"}, {"", ""});
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored first, as by default it would end the test process; ignored, the write
    // fails with EFBIG and the save can report it. Only the soft limit is lowered, since a process
    // without privileges may raise that again up to the hard limit.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveOutcome r = save(doc, path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);
    // The limit covers every file this process writes, so it is lifted before the checks, which
    // may write output of their own.
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_NE(varnik::os::utf16ToUtf8(r.message).find(path), std::string::npos);
    // The old bytes can only survive if the new text was being written to another file, and that
    // one must be gone too.
    EXPECT_EQ(fileBytes(path), "old contents\r\n");
    EXPECT_TRUE(strayFiles(dir.path(), {"old.dtu"}).empty());
}

// A save killed while it writes leaves the old file whole; the next save in
// the folder removes what the dead writer left.
TEST(SaveFailure, KilledWriterKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.write("old.dtu", "old contents\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not go back into the test runner. It is either killed inside save or leaves
    // through _exit, which runs no destructors, so it does not remove the parent's folder.
    if (child == 0) {
        CLorvaneDocCore doc;
        // Three columns of ten million rows keep the writer busy long enough for the parent to see
        // its file and kill it midway.
        std::vector<double> x(10'000'000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<double>(i) * 0.001;
        numericDocument(doc, {x, x, x}, {0, 1, 2}, {"a", "b", "c"}, {"", "", ""});
        save(doc, path);
        ::_exit(0);
    }
    bool seen = false;
    // Bounds the wait if the temporary file never shows up; the steady clock is not moved by
    // changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // The temporary file is known by its name, and its presence means that the save has begun
        // but has not yet finished.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            seen = seen || varnik::os::isReplacementFileName(e.path().filename().string());
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended before the folder is examined, and gives the
    // status for the check below.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(seen) << "the writer's temporary file never appeared";
    // A child that ended by itself would have finished its save, and the old contents could not be
    // expected.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
    EXPECT_EQ(fileBytes(path), "old contents\r\n");

    CLorvaneDocCore small;
    numericDocument(small, {{1}, {2}}, {0, 1}, {"a", "b"}, {"", ""});
    // The target has another name than the killed save had, so the cleaning covers leftovers in
    // the folder and not just those of the same file.
    ASSERT_TRUE(save(small, dir.path() + "/next.dtu").saved);
    EXPECT_TRUE(strayFiles(dir.path(), {"old.dtu", "next.dtu"}).empty());
}

// A document longer than the graph control holds: the CSV table has every
// row, the worksheet what its one sheet takes, and says it was cut.
TEST(SaveExport, LongDocument) {
    TempDir dir;
    CLorvaneDocCore doc;
    // The last row has x = 1999999 * 0.5 = 999999.5 and y = 1999999 % 1000 = 999, which are the
    // texts looked for at the end of the CSV.
    const std::size_t rows = 2'000'000;
    std::vector<double> x(rows), y(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        x[i] = static_cast<double>(i) * 0.5;
        y[i] = static_cast<double>(i % 1000);
    }
    numericDocument(doc, {x, y}, {0, 1}, {"t", "y"}, {"s", "V"});

    const std::string csv = dir.path() + "/long.csv";
    const SaveOutcome c = save(doc, csv);
    ASSERT_TRUE(c.saved) << varnik::os::utf16ToUtf8(c.message);
    EXPECT_FALSE(c.cut);
    // For a CSV, rows counts the data rows without the title line; for a worksheet it counts the
    // heading rows too, as ShortDocumentWhole shows.
    EXPECT_EQ(c.rows, static_cast<int64_t>(rows));
    std::ifstream in(csv, std::ios::binary);
    std::string line, last;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // Swapping keeps the latest line without copying it, so after the loop last holds the
        // final row.
        last.swap(line);
    }
    EXPECT_EQ(lines, rows + 1); // the title line and every row
    EXPECT_NE(last.find("999999.500000"), std::string::npos) << last;
    EXPECT_NE(last.find("999.000000"), std::string::npos) << last;

    const std::string xls = dir.path() + "/long.xls";
    const SaveOutcome w = save(doc, xls);
    ASSERT_TRUE(w.saved) << varnik::os::utf16ToUtf8(w.message);
    EXPECT_TRUE(w.cut);
    // An .xls sheet has at most 65536 rows. The save still succeeds, and cut is how the caller
    // learns that the rest was left out.
    EXPECT_EQ(w.rows, 65536);
    // A rough lower bound of 8 bytes a row, to show that the rows are really in the file.
    EXPECT_GT(std::filesystem::file_size(xls), 65536u * 8);
    EXPECT_FALSE(SaveCutText().empty());
    EXPECT_TRUE(strayFiles(dir.path(), {"long.csv", "long.xls"}).empty());
}

TEST(SaveExport, ShortDocumentWhole) {
    TempDir dir;
    CLorvaneDocCore doc;
    // The ids are out of order on purpose: "a" has id 2 and "b" has id 1. "a" is also one value
    // short.
    numericDocument(doc, {{1, 2, 3}, {4, 5}, {7, 8, 9}}, {0, 2, 1}, {"t", "a", "b"}, {"s", "V", "A"});
    doc.m_textLines = {"Заголовок"};
    const SaveOutcome w = save(doc, dir.path() + "/s.xls");
    ASSERT_TRUE(w.saved);
    EXPECT_FALSE(w.cut);
    EXPECT_EQ(w.rows, 1 + 2 + 3); // the comment, labels and units, the rows
    const SaveOutcome c = save(doc, dir.path() + "/s.csv");
    ASSERT_TRUE(c.saved);
    const std::string bytes = fileBytes(dir.path() + "/s.csv");
    // X, then the columns by id: "b" (id 1) before "a" (id 2); the short one padded.
    EXPECT_NE(bytes.find("t"), std::string::npos);
    // Fields are separated by semicolons. If ";b" were missing, find would give npos, the largest
    // value, and the comparison would fail as well.
    EXPECT_LT(bytes.find(";b"), bytes.find(";a")) << bytes;
}

} // namespace
