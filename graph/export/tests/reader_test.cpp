// The .dtx reader: cell texts, counts, the data start, date-time X and the
// inputs that must end quickly and safely.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "fixture.h"
#include "graphexport/DtxFileData.h"
#include "holmar/holmar.h"
#include "venmor/KytTime.h"

namespace {

// Heads a file whose first column is date-time; alt_coords of 2 is what switches the reader over.
const std::string kDateXml = "<?xml version=\"1.0\"?>\n<Config>\n\t<alt_coords>2</alt_coords>\n</Config>\n";

// Comparing bit patterns tells -0 from 0 and lets a NaN equal itself, which a float comparison
// does not.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The result of ReadBuffer is dropped, so a refused text shows up in the tests as zero rows and
// columns.
DtxFileData readText(const std::string& text) {
    DtxFileData data;
    data.ReadBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return data;
}

// The cell in column 1 of the first row; nullopt stands for the NaN fill.
struct CellCase {
    const char* cell;
    // Picks the header and the kind of X in front of the cell. It also changes the expected value:
    // "5 " is the NaN fill with a plain X but 5 with a date-time X.
    bool dateTime;
    std::optional<float> value;
};

// The expected values pin down the edges of the cell grammar: a comma or a point as decimal sign,
// a digit required at the start, a sign in the exponent only directly after the e, and an empty
// cell read as 0. Exponents far out of range end at infinity or zero.
const CellCase kCells[] = {
    {"1,5", false, 1.5f},
    {"1.5", false, 1.5f},
    {"-2.5e-1", false, -0.25f},
    {"1e3", false, 1000.0f},
    {"1E+2", false, 100.0f},
    {"-0", false, -0.0f},
    {"12,", false, 12.0f},
    {"", false, 0.0f},
    {"No data", false, std::nullopt},
    {"--1", false, std::nullopt},
    {"1.2.3", false, std::nullopt},
    {"1e+-2", false, std::nullopt},
    {".5", false, std::nullopt},
    {"5 ", false, std::nullopt},
    {"1e2e3", false, std::nullopt},
    {"1-2", false, std::nullopt},
    {"1e5.0", false, std::nullopt},
    {"5 ", true, 5.0f},
    {"5 V", true, 5.0f},
    {"nan", false, std::nullopt},
    {"inf", false, std::nullopt},
    {"1e2000000000", false, std::numeric_limits<float>::infinity()},
    {"-1e2000000000", false, -std::numeric_limits<float>::infinity()},
    {"1e-2000000000", false, 0.0f},
    {"0e2000000000", false, 0.0f},
    // Integer parts past 64 bits read as the double they spell (numpy's
    // "%f" of 1e20 and -3e19, 2^64), not as the saturated integer.
    {"1234567890123456789012345", false, static_cast<float>(1234567890123456789012345.0)},
    {"100000000000000000000.000000", false, static_cast<float>(1e20)},
    {"-30000000000000000000.000000", false, static_cast<float>(-3e19)},
    {"12345678901234567890", false, static_cast<float>(12345678901234567890.0)},
    {"18446744073709551616", false, static_cast<float>(18446744073709551616.0)},
    {"18446744073709551616,5e2", false, static_cast<float>(18446744073709551616.5e2)},
    {"1844674407370955161600000e-400", false, 0.0f},
    {"1844674407370955161600000e400", false, std::numeric_limits<float>::infinity()},
    {"18446744073709551616 V", true, static_cast<float>(18446744073709551616.0)},
    {"0,0000000000000000000000000001", false, 0.0f},
};

TEST(DtxReader, CellTexts) {
    for (const CellCase& c : kCells) {
        // The tested cell sits in row 0, column 1; the second line only completes a table of two
        // rows and two columns.
        std::string text = c.dateTime ? kDateXml + "2024/05/01 12:00:00,250\t" : "1\t";
        text += c.cell;
        text += c.dateTime ? "\r\n2024/05/01 12:00:01\t0\r\n" : "\r\n2\t0\r\n";
        // The time limit catches a reader that takes one step for each unit of the exponent:
        // 1e2000000000 would need two billion multiplications.
        const auto started = std::chrono::steady_clock::now();
        const DtxFileData data = readText(text);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.cell;
        ASSERT_EQ(data.rows(), 2) << c.cell;
        ASSERT_EQ(data.columns(), 2) << c.cell;
        EXPECT_EQ(data.dateTime(), c.dateTime);
        const float got = data.column(1)[0];
        // A refused cell must hold exactly the fill pattern 0xFFFFFFFF; another NaN does not pass.
        if (c.value)
            EXPECT_EQ(bits(got), bits(*c.value)) << '"' << c.cell << "\" gave " << got;
        else
            EXPECT_EQ(bits(got), 0xFFFFFFFFu) << '"' << c.cell << "\" gave " << got;
    }
}

// 1e38 through the float loop, as the cell scanner computes it.
TEST(DtxReader, ExponentsFollowTheFloatLoop) {
    // Each of the 38 multiplications rounds to float, so the result may differ in its last bits
    // from the literal 1e38f. The test therefore builds its expected value by the same steps.
    float v = 1.0f;
    for (int i = 0; i < 38; ++i)
        v *= 10.0f;
    const DtxFileData data = readText("1\t1e38\n2\t2,5e-3\n");
    EXPECT_EQ(bits(data.column(1)[0]), bits(v));
    // For 2,5e-3 the parts are 2 and 5/10, giving 2.5, which is then multiplied by 0.1f three
    // times.
    float w = 2.0f + 5.0f / 10.0f;
    for (int i = 0; i < 3; ++i)
        w *= 0.1f;
    EXPECT_EQ(bits(data.column(1)[1]), bits(w));
}

// One whole file text with the table it must give; `name` also becomes part of the test's name.
struct CountCase {
    const char* name;
    std::string text;
    int32_t rows, columns;
    std::vector<std::vector<float>> values; // per column, NaN for the fill
};

// The same bit pattern as the reader's fill, so that expected and read values can be compared
// through bits().
const float kNaN = std::bit_cast<float>(0xFFFFFFFFu);

// In these cases the data starts at the first of two data-like lines in a row, or at the last
// data-like line when no two adjoin. That line also sets the column count: "5\tмВ\t" has two tabs
// and so gives three columns. Its empty last cell reads as 0, while the shorter rows below it keep
// the fill there. A line of tabs adds to the row count but stores nothing, so the fill row ends up
// at the bottom.
const CountCase kCounts[] = {
    {"empty_cells_store_0", "1\t\t3\n1\t\t3\n", 2, 3, {{1, 1}, {0, 0}, {3, 3}}},
    {"control_written_dtx",
     "<?xml version=\"1.0\"?>\n<Config>\n</Config>\n\r\nx\tU\t\r\n\tV\t\r\n1\t5\r\n2\t6\r\n",
     2,
     2,
     {{1, 2}, {5, 6}}},
    {"units_line_with_a_digit_adds_a_row",
     "x\tU\t\r\n5\tмВ\t\r\n1\t5\r\n2\t6\r\n",
     3,
     3,
     {{5, 1, 2}, {kNaN, 5, 6}, {0, kNaN, kNaN}}},
    {"last_row_without_a_line_end", "1\t5\n2\t6\n3\t7", 2, 2, {{1, 2}, {5, 6}}},
    {"line_end_runs_count_once", "1\t5\r\n\r\n\n2\t6\r\r", 2, 2, {{1, 2}, {5, 6}}},
    {"byte_order_mark_skipped",
     "\xEF\xBB\xBF"
     "1\t5\r\n2\t6\r\n",
     2,
     2,
     {{1, 2}, {5, 6}}},
    {"one_data_line_is_the_last_data_like", "head\n1\t2\nx\n3\t4\n", 1, 2, {{3}, {4}}},
    {"extra_cells_beyond_columns_dropped", "1\t2\n3\t4\t5\n", 2, 2, {{1, 3}, {2, 4}}},
    {"tab_only_line_counts_but_stores_nothing",
     "1\t2\n3\t4\n\t\n5\t6\n",
     4,
     2,
     {{1, 3, 5, kNaN}, {2, 4, 6, kNaN}}},
    {"tab_only_line_breaks_a_run", "1\t2\n\t\n3\t4\n", 1, 2, {{3}, {4}}},
    {"negative_first_column", "-1\t2\n-3\t4\n", 2, 2, {{-1, -3}, {2, 4}}},
    {"no_data_like_line", "x\ty\n", 0, 0, {}},
    {"no_line_end", "1\t2", 0, 0, {}},
    {"empty", "", 0, 0, {}},
    {"rows_times_columns_beyond_twice_the_file",
     std::string("1") + std::string(2000, '\t') + "\n" +
         [] {
             // The first line has 2000 tabs and so 2001 columns, and 1000 short lines follow: 1001
             // rows by 2001 columns is about two million cells for a file of 4002 bytes. The
             // reader must refuse such a table instead of allocating it.
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += "1\n";
             return s;
         }(),
     0,
     0,
     {}},
};

class Counts : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counts, RowsColumnsAndValues) {
    const CountCase& c = GetParam();
    const DtxFileData data = readText(c.text);
    EXPECT_EQ(data.rows(), c.rows);
    EXPECT_EQ(data.columns(), c.columns);
    // This must stop the test on a mismatch, because the loops below index the reader's columns by
    // the expected sizes.
    ASSERT_EQ(c.values.size(), static_cast<std::size_t>(data.columns()));
    for (std::size_t col = 0; col < c.values.size(); ++col) {
        ASSERT_EQ(c.values[col].size(), static_cast<std::size_t>(data.rows()));
        for (std::size_t r = 0; r < c.values[col].size(); ++r)
            EXPECT_EQ(bits(data.column(static_cast<int32_t>(col))[r]), bits(c.values[col][r]))
                << "column " << col << " row " << r;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, which binds the `name` of each new case.
INSTANTIATE_TEST_SUITE_P(Files, Counts, ::testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DtxReader, DateTimeColumn) {
    // times() holds 32 bits per row, so the expected value is the whole-number time cut to its low
    // 32 bits.
    const uint32_t expected = static_cast<uint32_t>(
        static_cast<uint64_t>(static_cast<int64_t>(CKytTime(2024, 5, 1, 12, 0, 0, 250, false))));
    struct {
        std::string xml, cell;
        // False when the text is not a date the reader takes: a wrong separator or a month of 13.
        // The row then still counts, with a time of 0.
        bool valid;
    } const cases[] = {
        {kDateXml, "2024/05/01 12:00:00,250", true},
        {kDateXml, "2024/05/01 12:00:00.250", true},
        {"<Config><GridSetup alt_coords=\" 2\"/></Config>\n", "2024/05/01 12:00:00,250", true},
        {kDateXml, "2024-05/01 12:00:00,250", false},
        {kDateXml, "2024/05/01T12:00:00,250", false},
        {kDateXml, "2024/13/01 12:00:00,250", false},
    };
    for (const auto& c : cases) {
        // Both lines carry the same X text, so a bad date meets the reader in each row of the
        // file.
        const DtxFileData data = readText(c.xml + c.cell + "\t7\r\n" + c.cell + "\t8\r\n");
        ASSERT_TRUE(data.dateTime()) << c.xml;
        ASSERT_EQ(data.rows(), 2);
        ASSERT_NE(data.times(), nullptr);
        EXPECT_EQ(data.times()[0], c.valid ? expected : 0u) << c.cell;
        EXPECT_EQ(bits(data.column(0)[0]), 0xFFFFFFFFu); // X gets no float
        EXPECT_EQ(data.column(1)[1], 8.0f);
    }
    // alt_coords of 1 and a broken document leave the flag clear.
    EXPECT_FALSE(readText("<Config><alt_coords>1</alt_coords></Config>\n1\t2\n3\t4\n").dateTime());
    EXPECT_FALSE(readText("<Config><alt_coords>2</alt_coords>\n1\t2\n3\t4\n").dateTime());
    // The setting counts only below a Config root.
    EXPECT_FALSE(readText("<Other><alt_coords>2</alt_coords></Other>\n1\t2\n3\t4\n").dateTime());
}

TEST(DtxReader, ReadsFilesAndForgetsTheLastOne) {
    TempFolder folder;
    const std::u16string path = folder.file("a.dtx");
    const std::string text = "1\t2\n3\t4\n";
    ASSERT_EQ(kfWriteFileBinary(path.c_str(), text.data(), static_cast<uint32_t>(text.size())), 0);
    DtxFileData data(path);
    ASSERT_TRUE(data.Read());
    EXPECT_EQ(data.rows(), 2);
    // The same object is used again on purpose: a failed Read must drop the table of the file
    // before it, down to a null column pointer.
    data.SetPath(folder.file("missing.dtx"));
    EXPECT_FALSE(data.Read());
    EXPECT_EQ(data.rows(), 0);
    EXPECT_EQ(data.columns(), 0);
    EXPECT_EQ(data.column(0), nullptr);
}

TEST(DtxReader, RoundTripOfEveryXMode) {
    // This locale writes a decimal comma, which must not disturb the round trip. `available` is
    // not looked at here, so the test runs with or without the locale.
    NumericLocale locale("ru_RU.UTF-8");
    TempFolder folder;
    for (int32_t mode : {0, 1, 2}) {
        TestGraph graph(3, 50);
        graph.block->alt_coords = mode;
        for (int32_t i = 0; i < 50; ++i) {
            // In date-time mode the points are seconds 0 to 49 of one minute; otherwise X runs
            // from -0.01 to 0.039 and so crosses zero.
            graph.x[i] = mode == 2 ? oleDate(2024, 5, 1, 12, 0, i, 0) : 0.001 * i - 0.01;
            // The factor is 0.001, 1 and 1000 for graphs 0, 1 and 2, so small and large values are
            // both written and read.
            for (int32_t g = 0; g < 3; ++g)
                graph.at(g, i) = static_cast<float>(std::sin(i * 0.37 + g) * std::pow(10.0, g * 3 - 3));
        }
        // The no-data mark and a real NaN are written in different graphs, and both must come back
        // as NaN.
        graph.at(1, 7) = kGraphNoData;
        graph.at(2, 9) = std::numeric_limits<float>::quiet_NaN();
        const std::u16string path = folder.file("m" + std::to_string(mode) + ".dtx");
        ASSERT_EQ(SaveDtxData(graph.view(), path), 0);
        DtxFileData data(path);
        ASSERT_TRUE(data.Read());
        ASSERT_EQ(data.rows(), 50);
        // X and the three graphs.
        ASSERT_EQ(data.columns(), 4);
        EXPECT_EQ(data.dateTime(), mode == 2);
        for (int32_t i = 0; i < 50; ++i) {
            if (mode != 2) {
                // The fixed 1e-6 covers X values near zero, where the relative part vanishes.
                // Date-time X is left out because its column holds no floats.
                EXPECT_NEAR(data.column(0)[i], graph.x[i], 1e-6 + std::fabs(graph.x[i]) * 1e-5);
            }
            for (int32_t g = 0; g < 3; ++g) {
                // The tolerance is purely relative, so point 0 of graph 0, where sin(0) gives 0,
                // must read back as exactly 0.
                const float want = graph.at(g, i);
                const float got = data.column(g + 1)[i];
                if (!std::isfinite(want) || want == kGraphNoData)
                    EXPECT_TRUE(std::isnan(got));
                else
                    EXPECT_NEAR(got, want, std::fabs(want) * 1e-5) << "mode " << mode << " graph " << g;
            }
        }
    }
}

} // namespace

namespace {

// The cell value as the plain rules give it: 64-bit parts (none of these
// cells overflows them), the float sum, the sign, one float step per unit of
// the exponent.
std::optional<float> referenceCell(const std::string& cell) {
    std::size_t i = 0;
    bool negative = false;
    if (i < cell.size() && cell[i] == '-') negative = true, ++i;
    // An empty cell, or a lone minus, passes this check and ends as 0 or -0; a cell such as ".5"
    // is refused here.
    if (i < cell.size() && !std::isdigit(static_cast<unsigned char>(cell[i]))) return std::nullopt;
    int64_t integer = 0, fraction = 0, divisor = 1;
    int exponent = 0;
    bool inFraction = false, inExponent = false, exponentNegative = false, afterMark = false;
    for (; i < cell.size(); ++i) {
        const char b = cell[i];
        // `mark` is true only for the character directly after the e, so a sign is taken there and
        // refused elsewhere: "1e-2" passes, "1e2-" does not.
        const bool mark = afterMark;
        afterMark = false;
        if (std::isdigit(static_cast<unsigned char>(b))) {
            if (inExponent)
                exponent = exponent * 10 + (b - '0');
            else if (inFraction)
                fraction = fraction * 10 + (b - '0'), divisor *= 10;
            else
                integer = integer * 10 + (b - '0');
        } else if ((b == '.' || b == ',') && !inFraction && !inExponent) {
            inFraction = true;
        } else if ((b == 'e' || b == 'E') && !inExponent) {
            inExponent = afterMark = true;
        } else if ((b == '+' || b == '-') && mark) {
            exponentNegative = b == '-';
        } else {
            return std::nullopt;
        }
    }
    // For "-12,5e1" the parts are 12, 5 and divisor 10: 12.5, then -12.5 by the sign, then -125
    // after one step of the exponent. The order of the roundings matters, since the test compares
    // bits.
    float v = static_cast<float>(integer) + static_cast<float>(fraction) / static_cast<float>(divisor);
    if (negative) v = -v;
    if (inExponent)
        for (int k = 0; k < exponent; ++k)
            v *= exponentNegative ? 0.1f : 10.0f;
    return v;
}

TEST(DtxReader, RandomCellsReadBitForBitAsThePlainRules) {
    // A fixed seed gives the same run of numbers each time, so a failing cell can be met again.
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    const auto next = [&](int n) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return static_cast<int>(seed % static_cast<uint64_t>(n));
    };
    // Gives from 0 to `most` digits, so cells such as "12," and "3e" occur as well.
    const auto digits = [&](int most) {
        std::string s;
        for (int k = next(most + 1); k > 0; --k)
            s += static_cast<char>('0' + next(10));
        return s;
    };
    std::vector<std::string> cells;
    std::string text;
    for (int row = 0; row < 4000; ++row) {
        std::string cell = next(2) ? "-" : "";
        // At most 17 digits before the decimal sign and 17 after it keep the integer, the fraction
        // and the divisor of 10^17 within int64_t, as referenceCell needs.
        cell += std::to_string(next(10)) + digits(16);
        if (next(3)) cell += (next(2) ? "." : ",") + digits(17);
        if (next(4) == 0) cell += std::string(next(2) ? "e" : "E") + (next(2) ? "-" : "") + digits(2);
        // About one cell in forty is spoilt and must give the fill.
        if (next(40) == 0) cell += "x";
        cells.push_back(cell);
        text += "1\t" + cell + (next(2) ? "\r\n" : "\n");
    }
    const DtxFileData data = readText(text);
    ASSERT_EQ(data.rows(), 4000);
    for (std::size_t r = 0; r < cells.size(); ++r) {
        const std::optional<float> want = referenceCell(cells[r]);
        const uint32_t got = bits(data.column(1)[r]);
        EXPECT_EQ(got, want ? bits(*want) : 0xFFFFFFFFu) << cells[r];
    }
}

TEST(DtxReader, RowsCountLineEndRunsAnywhereInTheFile) {
    uint64_t seed = 12345;
    const auto next = [&](int n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high bits are used because the low bits of such a generator repeat after a short
        // period.
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    for (int trial = 0; trial < 200; ++trial) {
        // With the line added in front at the read, the file opens with two data lines in a row.
        // That fixes the data start at the top, whatever random bytes follow.
        std::string text = "1\t2\n";
        const char alphabet[] = {'1', '\t', '\r', '\n', '-', 'x'};
        for (int k = next(120); k > 0; --k)
            text += alphabet[next(6)];
        text += "\n";
        // The same count the plain way: runs of CR and LF after the first data line.
        int64_t want = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool end = text[i] == '\r' || text[i] == '\n';
            const bool before = i > 0 && (text[i - 1] == '\r' || text[i - 1] == '\n');
            // Only the first byte of a run counts: "\r\n\n" adds one, and "\n\t\n" adds two
            // because the tab parts the runs.
            want += end && !before;
        }
        const DtxFileData data = readText("1\t2\n" + text);
        // The extra row is the line put in front of `text`.
        EXPECT_EQ(data.rows(), want + 1) << text;
    }
}

// A file of many megabytes is parsed in parts by several threads: a block of
// awkward lines (empty cells, lines of tabs, CR, LF and CR LF runs, short and
// long lines, bad cells) repeated until the file is large must give each
// copy's rows exactly as the block alone gives them.
TEST(DtxReader, LargeFileReadsAsItsBlocksDo) {
    uint64_t seed = 7;
    const auto next = [&](int n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    const char* const numbers[] = {"12.5", "-3e2", "", "x", "7", "0,25", "1e-3", "--1"};
    const char* const ends[] = {"\n", "\r\n", "\n\n", "\r", "\r\n\r\n"};
    std::string block = "1\t2\t3\n";
    while (block.size() < 100000) {
        if (next(10) == 0) {
            block += "\t\t";
        } else {
            // Lines have one to five cells against the three of the first line, so both missing
            // and surplus cells occur.
            for (int c = 0, cells = 1 + next(5); c < cells; ++c) {
                if (c) block += '\t';
                block += numbers[next(8)];
            }
        }
        block += ends[next(5)];
    }
    block += "\n";
    // The rows one block takes: its lines with a byte that is neither a tab nor a line end.
    std::size_t blockRows = 0;
    bool content = false;
    for (const char ch : block) {
        if (ch == '\r' || ch == '\n') {
            // Adds 1 for a line with content. The flag is cleared at once, so the LF of a CR LF
            // adds nothing more.
            blockRows += content;
            content = false;
        } else if (ch != '\t') {
            content = true;
        }
    }
    const DtxFileData one = readText(block);
    std::string text;
    // Each copy is at least 100000 bytes, so 170 of them make at least 17000000, above the
    // 16777216 checked below.
    const int copies = 170; // over 16 MiB: four parts
    for (int k = 0; k < copies; ++k)
        text += block;
    ASSERT_GT(text.size(), std::size_t(16) << 20);
    const DtxFileData all = readText(text);
    ASSERT_EQ(all.columns(), one.columns());
    ASSERT_EQ(all.rows(), one.rows() * copies);
    for (int32_t c = 0; c < all.columns(); ++c) {
        // Stored rows are packed without gaps for the tab-only lines, so copy k starts at row k *
        // blockRows: with 5000 rows a block, copy 2 starts at row 10000.
        for (int k = 0; k < copies; ++k)
            for (std::size_t r = 0; r < blockRows; ++r)
                ASSERT_EQ(bits(all.column(c)[k * blockRows + r]), bits(one.column(c)[r]))
                    << "column " << c << " copy " << k << " row " << r;
        // rows() also counts the tab-only lines, which store nothing; their share gathers after
        // the last copy as rows of fill.
        for (std::size_t r = copies * blockRows; r < std::size_t(all.rows()); ++r)
            ASSERT_EQ(bits(all.column(c)[r]), 0xFFFFFFFFu) << "row " << r;
    }
}

} // namespace
