// The table's clipboard formats, the copy texts and the interpolated paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calc/TablePaste.h"
#include "document/DocArrayStructure.h"
#include "stats/ClipboardFormats.h"

namespace {

using namespace std::string_literals;

constexpr double kDay = 45356.0; // 2024-03-05
// Dates are counted in days, so a second is this fraction of one.
constexpr double kSecond = 1.0 / 86400;

// Appends to every per-column vector at once, since they are matched by index and must keep one
// length.
void AddColumn(DocArrayStructure& d, int id, std::vector<double> values) {
    d.columnIds.push_back(id);
    d.columns.push_back(std::move(values));
    d.columnNames.emplace_back();
    d.columnUnits.emplace_back();
    d.columnFormulas.emplace_back();
    d.dataReady = 1;
}

TEST(ClipboardFormats, InfoRecordIsTwelveLittleEndianBytes) {
    // The s suffix keeps the zero bytes; a plain literal would end at the first one. The count's
    // lowest byte, 04, comes first.
    EXPECT_EQ(EncodeInfo({1, 0, 0x01020304}), "\x01\0\0\0\0\0\0\0\x04\x03\x02\x01"s);
    struct Case {
        std::string bytes;
        bool readable;
        ClipboardInfo info;
    };
    const Case cases[] = {
        {"\x01\0\0\0\x01\0\0\0\x05\0\0\0"s, true, {1, 1, 5}},
        {"\0\0\0\0\0\0\0\0\x05\0\0\0\xAA"s, true, {0, 0, 5}}, // padding after the record
        {"\0\0\0\0\0\0\0\0\x05\0\0"s, false, {}},             // short
        {"\0\0\0\0\x02\0\0\0\x05\0\0\0"s, false, {}},         // no such kind
        {"", false, {}},
    };
    for (const Case& c : cases) {
        const auto info = DecodeInfo(c.bytes);
        ASSERT_EQ(info.has_value(), c.readable);
        if (!info) continue;
        EXPECT_EQ(info->xColumnCopied, c.info.xColumnCopied);
        EXPECT_EQ(info->kind, c.info.kind);
        EXPECT_EQ(info->count, c.info.count);
    }
}

TEST(ClipboardFormats, BlocksRoundTripAndRefuseShortData) {
    const std::vector<float> xs = {0.5f, -2.0f, 1e30f};
    const std::vector<double> dates = {kDay, kDay + kSecond};
    // 1.0f has the bits 3F800000, stored lowest byte first.
    EXPECT_EQ(EncodeFloats({1.0f}), "\0\0\x80\x3f"s);
    EXPECT_EQ(DecodeFloats(EncodeFloats(xs), 3).value(), xs);
    EXPECT_EQ(DecodeFloats(EncodeFloats(xs), 2).value(), std::vector<float>(xs.begin(), xs.begin() + 2));
    EXPECT_FALSE(DecodeFloats(EncodeFloats(xs), 4));
    EXPECT_FALSE(DecodeFloats(EncodeFloats(xs), -1));
    EXPECT_EQ(DecodeDates(EncodeDates(dates), 2).value(), dates);
    // Two dates need 16 bytes, so 15 are refused as a whole and not cut to one date.
    EXPECT_FALSE(DecodeDates(EncodeDates(dates).substr(0, 15), 2));
}

// Ten samples whose values tell column and row apart: sample 2 is 0.5, 12.5 and -2. Fills the
// caller's document and returns the same one.
DocArrayStructure& NumericDocument(DocArrayStructure& d) {
    std::vector<double> x, y1, y2;
    for (int k = 0; k < 10; ++k) {
        x.push_back(k * 0.25);
        y1.push_back(10 + k + 0.5);
        y2.push_back(-k);
    }
    AddColumn(d, 0, x);
    AddColumn(d, 1, y1);
    AddColumn(d, 2, y2);
    return d;
}

// A selection is two corners, each column then row, in either order: {3, 7, 2, 5} means columns 2
// to 3 and rows 5 to 7. Grid column c shows id c - 1 and grid row r shows sample r - 3.
TEST(TableCopy, TextAndFirstColumnOfTheSelectedRows) {
    DocArrayStructure d;
    NumericDocument(d);
    // Grid rows 5 to 7 of ids 1 and 2: samples 2, 3 and 4.
    TableCopy copy = CopyTableSelection(d, {3, 7, 2, 5}, 30);
    EXPECT_EQ(copy.text, "12,500000\t-2,000000\r\n13,500000\t-3,000000\r\n14,500000\t-4,000000\r\n");
    EXPECT_EQ(copy.info.xColumnCopied, 0);
    EXPECT_EQ(copy.info.kind, 1);
    EXPECT_EQ(copy.info.count, 3);
    EXPECT_EQ(copy.firstColumnFormat, kFloatFormatName);
    // The block carries the X values of samples 2 to 4 although the X column is not selected; an
    // interpolated paste needs them.
    EXPECT_EQ(DecodeFloats(copy.firstColumnBytes, 3).value(), (std::vector<float>{0.5f, 0.75f, 1.0f}));

    // Reaching the grid's last row: whole columns; the X column sets the flag.
    copy = CopyTableSelection(d, {1, 3, 2, 29}, 30);
    EXPECT_EQ(copy.info.xColumnCopied, 1);
    EXPECT_EQ(copy.info.count, 10);
    EXPECT_EQ(copy.text.substr(0, 21), "0,000000\t10,500000\r\n0");
    // Rows 3 to 29 would be 27 lines; the text stops with the last of the ten samples.
    EXPECT_EQ(std::count(copy.text.begin(), copy.text.end(), '\n'), 10);

    // A column past the document and rows past a column: empty cells.
    copy = CopyTableSelection(d, {3, 12, 5, 13}, 30);
    // Row 12 is sample 9, the last one; row 13 lies past it, and ids 3 and 4 do not exist.
    EXPECT_EQ(copy.text, "-9,000000\t\t\r\n\t\t\r\n");
    copy = CopyTableSelection(d, {2, 13, 3, 15}, 30);
    EXPECT_EQ(copy.text, "\t\r\n\t\r\n\t\r\n");
    // The X column shorter than the first copied sample: from sample 0.
    EXPECT_EQ(copy.info.count, 10);
}

TEST(TableCopy, DateDocumentWritesItsDatesAndKindZero) {
    DocArrayStructure d;
    d.xKind = 0;
    d.dates = {kDay + (7 * 3600 + 8 * 60 + 9) * kSecond, kDay + 1 + 59 * kSecond};
    AddColumn(d, 1, {1.5, 2.5});
    const TableCopy copy = CopyTableSelection(d, {1, 3, 2, 4}, 30);
    EXPECT_EQ(copy.text, "2024/03/05  07:08:09\t1,500000\r\n2024/03/06  00:00:59\t2,500000\r\n");
    EXPECT_EQ(copy.info.xColumnCopied, 1);
    EXPECT_EQ(copy.info.kind, 0);
    EXPECT_EQ(copy.info.count, 2);
    EXPECT_EQ(copy.firstColumnFormat, kDateFormatName);
    EXPECT_EQ(DecodeDates(copy.firstColumnBytes, 2).value(), d.dates);
}

TEST(StatisticsCopy, RowsJoinedByLineFeedsWithDecimalCommas) {
    StatisticsCells cells;
    cells.rows = 3;
    cells.columns = 4;
    for (int i = 0; i < 12; ++i)
        cells.texts.push_back(std::to_string(i) + ".5");
    // Here the corners are row then column, and cell (r, c) holds 4r + c and a half: (1, 1) to (2,
    // 3) gives 5 to 7 and 9 to 11, with no line feed after the last row.
    EXPECT_EQ(CopyStatisticsSelection(cells, 2, 3, 1, 1), "5,5\t6,5\t7,5\n9,5\t10,5\t11,5");
    EXPECT_EQ(CopyStatisticsSelection(cells, 0, 0, 0, 0), "0,5");
    EXPECT_EQ(CopyStatisticsSelection(cells, 2, 3, 9, 9), "11,5"); // clipped to the grid
}

// Puts the copied first column into the one field that matches its format name and leaves the
// other as constructed, so a copy can be handed straight to PasteInterpolated.
ClipboardContents FromCopy(const TableCopy& copy) {
    ClipboardContents c;
    c.text = copy.text;
    c.info = EncodeInfo(copy.info);
    (copy.firstColumnFormat == kFloatFormatName ? c.floats : c.dates) = copy.firstColumnBytes;
    return c;
}

TEST(InterpolatedPaste, SecondsOntoHalfSecondsGiveHalfwayValuesAndZeroOutside) {
    DocArrayStructure source;
    source.xKind = 0;
    for (int k = 0; k < 4; ++k)
        source.dates.push_back(kDay + (10 + k) * kSecond);
    AddColumn(source, 1, {1, 3, 7, 5});
    const TableCopy copy = CopyTableSelection(source, {1, 3, 2, 29}, 30);

    DocArrayStructure target;
    target.xKind = 0;
    for (int k = 0; k < 12; ++k)
        target.dates.push_back(kDay + (8 + 0.5 * k) * kSecond);
    // Two values more than the 12 target dates, so the last two must keep their 99.
    AddColumn(target, 1, std::vector<double>(14, 99.0));
    const InterpolatedPasteOutcome outcome = PasteInterpolated(target, FromCopy(copy), {0, 0, 3, 1});
    EXPECT_EQ(outcome.mode, InterpolatedPasteOutcome::Mode::Dates);
    EXPECT_EQ(outcome.columnsCreated, 0);
    // The target runs from second 8 to 13.5 in half seconds, the source from 10 to 13. At 10.5 the
    // value is (1 + 3) / 2 = 2, at 12.5 it is (7 + 5) / 2 = 6; before 10 and after 13 it is 0.
    const std::vector<double> expected = {0, 0, 0, 0, 1, 2, 3, 5, 7, 6, 5, 0, 99, 99};
    ASSERT_EQ(target.columns[0].size(), expected.size());
    // Near 45356 days a double resolves about 0.6 microseconds, so the halfway points are not
    // exact and need a tolerance.
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(target.columns[0][k], expected[k], 1e-5) << k;
}

TEST(InterpolatedPaste, NumericXMatchesNumpyInterpWithZeroOutside) {
    ClipboardContents c;
    // The heading line is not among the four points the record counts; the numbers use the decimal
    // comma.
    c.text = "x\ty\r\n0\t1\r\n1\t3\r\n2,5\t-2\r\n4\t0,5\r\n";
    c.info = EncodeInfo({1, 1, 4});
    c.floats = EncodeFloats({0, 1, 2.5f, 4});

    DocArrayStructure d;
    AddColumn(d, 0, {-1, 0, 0.5, 1, 2, 3, 4, 5});
    // Pasted at the cell of id 1: the X cell of each line is not pasted.
    const InterpolatedPasteOutcome outcome = PasteInterpolated(d, c, {0, 0, 3, 2});
    EXPECT_EQ(outcome.mode, InterpolatedPasteOutcome::Mode::Floats);
    EXPECT_EQ(outcome.columnsCreated, 1);
    ASSERT_EQ(d.columns.size(), 2u); // no column for the line's extra cell
    EXPECT_EQ(d.columnIds[1], 1);
    EXPECT_EQ(d.columnNames.size(), 2u);
    EXPECT_EQ(d.columnFormulas.size(), 2u);
    // numpy.interp(t, xs, ys, left=0, right=0) in float32.
    const std::vector<float> numpy = {0.0f, 1.0f, 2.0f, 3.0f, -0.3333333432674408f, -1.1666666269302368f,
                                      0.5f, 0.0f};
    // At t = 2 the points (1, 3) and (2.5, -2) give 3 - 5 * 1 / 1.5 = -0.3333; -1 and 5 lie
    // outside 0 to 4 and give 0.
    ASSERT_EQ(d.columns[1].size(), numpy.size());
    for (std::size_t k = 0; k < numpy.size(); ++k)
        EXPECT_NEAR(d.columns[1][k], numpy[k], 1e-6 * (1 + std::fabs(numpy[k]))) << k;
}

TEST(InterpolatedPaste, FallsBackOrPastesNothing) {
    struct Case {
        const char* what;
        bool info, floats;
        ClipboardInfo record;
        bool xColumn;
        InterpolatedPasteOutcome::Mode mode;
    };
    using Mode = InterpolatedPasteOutcome::Mode;
    const Case cases[] = {
        {"another program's text", false, false, {}, true, Mode::RowByRow},
        {"record without its block", true, false, {0, 1, 2}, true, Mode::RowByRow},
        {"block shorter than the record says", true, true, {0, 1, 9}, true, Mode::RowByRow},
        {"numeric X but no column of id 0", true, true, {0, 1, 2}, false, Mode::Nothing},
        {"an empty block", true, true, {0, 1, 0}, true, Mode::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipboardContents clip;
        clip.text = "1,5\t2\r\n3\t4\r\n";
        if (c.info) clip.info = EncodeInfo(c.record);
        if (c.floats) clip.floats = EncodeFloats({0, 1});
        // d takes the interpolated paste; plain takes the row-by-row one where that is the
        // expected fallback, and otherwise nothing. One comparison then shows both that the
        // fallback gives the same table and that Nothing leaves the document unchanged.
        DocArrayStructure d, plain;
        AddColumn(d, c.xColumn ? 0 : 5, {0, 1});
        AddColumn(plain, c.xColumn ? 0 : 5, {0, 1});
        const PastePosition at{0, 0, 3, 2};
        EXPECT_EQ(PasteInterpolated(d, clip, at).mode, c.mode);
        if (c.mode == Mode::RowByRow) PasteTableText(plain, clip.text, at);
        EXPECT_EQ(d.columnIds, plain.columnIds);
        EXPECT_EQ(d.columns, plain.columns);
        EXPECT_EQ(d.dates, plain.dates);
    }
}

} // namespace
