// Books, sheets, cells and the save.
#include <cmath>
#include <fstream>
#include <iterator>

#include "helpers.h"

using namespace YExcel;
using namespace yexcel_test;
using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty vector rather than an error, so two unreadable
// files would compare equal.
std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary folder named from the process id and the running test, so test processes running
// side by side do not share files. It can only be built inside a running test, because
// current_test_info() is null elsewhere.
struct Scratch {
    fs::path dir =
        fs::temp_directory_path() / ("yexcel-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    Scratch() { fs::create_directories(dir); }
    // Deletes the folder with everything saved in it, so declare the Scratch before the books:
    // locals are destroyed in reverse order, and the books must let go of their files first.
    ~Scratch() { fs::remove_all(dir); }
};

// The records of sheet 0's first row: kind and first column of each.
std::vector<std::pair<int16_t, uint16_t>> FirstRowRecords(ExcelBook& book) {
    // Meant to run after BuildStream, as rowBlocks_[0] is read unchecked. One block spans several
    // rows, hence the filter on row 0. A MULRK shows up once, under the first column of its run.
    std::vector<std::pair<int16_t, uint16_t>> out;
    for (auto& cell : book.worksheets_[0].cellTable_.rowBlocks_[0].cellBlocks_)
        if (cell->RowNumber() == 0) out.emplace_back(cell->Type(), cell->ColumnNumber());
    return out;
}

} // namespace

TEST(ExcelSheet, GridGrowsWithinItsLimits) {
    ExcelBook book;
    book.New(1);
    ExcelSheet* sheet = book.GetWorksheet(0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->RowCount(), 1);
    EXPECT_EQ(sheet->ColumnCount(), 1);
    // Asking for a cell creates it: index (2, 3) makes the grid 3 rows by 4 columns. The grid
    // stays rectangular, so (1, 1) exists below although nobody asked for it.
    ASSERT_NE(sheet->Cell(2, 3), nullptr);
    EXPECT_EQ(sheet->RowCount(), 3);
    EXPECT_EQ(sheet->ColumnCount(), 4);
    // CellAt only looks. Column 4 is one past the end, so the answer is null, and the loop below
    // still finds 4 columns.
    EXPECT_EQ(sheet->CellAt(2, 4), nullptr);
    EXPECT_EQ(sheet->CellAt(1, 1)->Type(), ExcelCell::UNDEFINED);
    // One step past each limit, then a negative row and a negative column. A refused request must
    // leave the counts at 3 and 4, so the check repeats after each one.
    const struct { int row, column; } refused[] = {{65536, 0}, {0, 256}, {-1, 0}, {0, -1}};
    for (const auto& r : refused) {
        EXPECT_EQ(sheet->Cell(r.row, r.column), nullptr);
        EXPECT_EQ(sheet->RowCount(), 3);
        EXPECT_EQ(sheet->ColumnCount(), 4);
    }
    // The last cell the limits allow. Indices are zero-based, so row 65535 and column 255 give
    // counts of 65536 and 256.
    EXPECT_NE(sheet->Cell(65535, 255), nullptr);
    EXPECT_EQ(sheet->RowCount(), 65536);
    EXPECT_EQ(sheet->ColumnCount(), 256);
    EXPECT_EQ(book.GetWorksheet(1), nullptr);
}

TEST(ExcelBook, SheetNames) {
    ExcelBook book;
    book.New(3);
    ASSERT_EQ(book.SheetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(book.workbook_.boundSheets_[i].name.narrow, "Sheet" + std::to_string(i + 1));
    ASSERT_NE(book.AddWorksheet(), nullptr);
    EXPECT_EQ(book.workbook_.boundSheets_[3].name.narrow, "Sheet4");
    EXPECT_EQ(book.AddWorksheet("Sheet2"), nullptr);
    EXPECT_EQ(book.AddWorksheet("Data", 7), nullptr) << "a position past the end";
    // Inserting at position 0 moves the four existing sheets up by one. The former fourth sheet is
    // now at 4, and its own Index() must follow.
    ExcelSheet* first = book.AddWorksheet("Data", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(book.GetWorksheet(0), first);
    EXPECT_EQ(book.GetWorksheet(4)->Index(), 4) << "later sheets renumbered";
    EXPECT_EQ(book.workbook_.boundSheets_[0].name.narrow, "Data");
    // The numbered form skips names already taken.
    book.AddWorksheet("Sheet6");
    // The book now has six sheets: Data, Sheet1 to Sheet4 and Sheet6. Sheet5 is free, yet Sheet7
    // is expected, so callers must not count on gaps being filled.
    ASSERT_NE(book.AddWorksheet(), nullptr);
    EXPECT_EQ(book.workbook_.boundSheets_.back().name.narrow, "Sheet7");
    // New on a book in use drops its sheets, and a count of 0 still gives one sheet.
    book.New(0);
    EXPECT_EQ(book.SheetCount(), 1);
}

TEST(ExcelCell, SettersAndGetters) {
    ExcelCell c;
    EXPECT_EQ(c.Type(), ExcelCell::UNDEFINED);
    int i = 0;
    double d = 0;
    EXPECT_FALSE(c.GetInteger(i));
    c.SetDouble(-2.75);
    EXPECT_TRUE(c.GetInteger(i));
    // The conversion cuts toward zero; rounding down would give -3.
    EXPECT_EQ(i, -2);
    c.SetDouble(NAN);
    EXPECT_FALSE(c.GetInteger(i)) << "no integer for NaN";
    c.SetInteger(42);
    EXPECT_TRUE(c.GetDouble(d));
    EXPECT_EQ(d, 42.0);
    c.SetString("abc");
    EXPECT_EQ(c.StringLength(), 3u);
    // Room for three characters and the terminator, which GetString also writes.
    char narrow[4];
    EXPECT_TRUE(c.GetString(narrow));
    EXPECT_STREQ(narrow, "abc");
    EXPECT_FALSE(c.GetString(nullptr));
    char16_t wide[4];
    // The cell holds a narrow text, and the wide getter reports false instead of converting it.
    EXPECT_FALSE(c.GetWString(wide));
    c.SetWString(u"Щи");
    EXPECT_EQ(c.StringLength(), 2u);
    EXPECT_TRUE(c.GetWString(wide));
    EXPECT_EQ(std::u16string(wide), u"Щи");
    EXPECT_TRUE(c.NarrowText().empty()) << "setting a text empties the other";
    // An empty text does not make a text cell: it clears the type, and the integer value reads as
    // 0.
    c.SetWString(u"");
    EXPECT_EQ(c.Type(), ExcelCell::UNDEFINED);
    EXPECT_EQ(c.IntegerValue(), 0);
}

TEST(ExcelCell, SetRk) {
    // The two low bits of an RK are flags: bit 0 divides by 100, bit 1 marks a signed integer in
    // the upper 30 bits. 0x193 is 403, so 403 >> 2 = 100 with both flags set, giving 1. 0x25B
    // holds 150 the same way and gives 1.5, which is no longer whole and so becomes a DOUBLE.
    // Without bit 1 the value is the top of a double: 0x3FF00000 is 1.0, and with bit 0 set it is
    // 0.01.
    const struct {
        uint32_t rk;
        int type;
        double value;
    } cases[] = {
        {0x193, ExcelCell::INT, 1},
        {0x25B, ExcelCell::DOUBLE, 1.5},
        {0x19A, ExcelCell::INT, 102},
        {0x3FF00000, ExcelCell::DOUBLE, 1},
        {0x3FF00001, ExcelCell::DOUBLE, 0.01},
        {0xFFFFFFFE, ExcelCell::INT, -1},
    };
    for (const auto& c : cases) {
        ExcelCell cell;
        cell.SetRk(c.rk);
        EXPECT_EQ(cell.Type(), c.type) << std::hex << c.rk;
        EXPECT_EQ(cell.DoubleValue(), c.value) << std::hex << c.rk;
    }
}

TEST(Save, RkEncoding) {
    // Whole numbers are stored as they are, others times 100 with bit 0 set: 1.5 becomes 150.0,
    // whose high word 0x4062C000 turns into 0x4062C001. 0.123 times 100 is still not whole, so it
    // is refused. 1000000 is refused too, although its double would fit in 30 bits, so eligibility
    // is narrower than the format.
    const struct {
        double x;
        bool eligible;
        uint32_t rk; // checked when eligible
    } cases[] = {
        {1.5, true, 0x4062C001},  {7.0, true, 0x401C0000},    {0.01, true, 0x3FF00001},
        {-2.5, true, 0xC06F4001}, {100000, true, 0x40F86A00}, {1.23, true, 0x405EC001},
        {double(0.1f), false, 0}, {0.123, false, 0},          {12345.67, false, 0},
        {0.00001, false, 0},      {1000000, false, 0},        {NAN, false, 0},
        {INFINITY, false, 0},     {-0.0, true, 0x80000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RKEligible(c.x), c.eligible) << c.x;
        if (c.eligible) {
            // The bits are compared as well as the decoded value, because -0.0 equals 0.0 and a
            // lost sign would pass the second check.
            EXPECT_EQ(EncodeRK(c.x), c.rk) << c.x;
            bool isInteger = false;
            int32_t n = 0;
            EXPECT_EQ(DecodeRK(EncodeRK(c.x), isInteger, n), c.x);
        }
    }
}

// The record each row of cells becomes.
TEST(Save, RecordChoicePerRow) {
    using K = std::vector<std::pair<int16_t, uint16_t>>;
    const int16_t MULRK = CellBlock::MulRK::kCode, NUMBER = CellBlock::Number::kCode,
                  RK = CellBlock::RK::kCode, BLANK = CellBlock::Blank::kCode,
                  LABEL = CellBlock::LabelSST::kCode;
    // Each case fills row 0 and lists the expected records as kind and first column. Two or more
    // neighbouring RK values of one kind merge into a MULRK, a lone one stays an RK, and whatever
    // does not fit an RK becomes a NUMBER and breaks the run.
    struct Case {
        const char* name;
        void (*fill)(ExcelSheet&);
        K records;
    } cases[] = {
        {"1.5 2.5 0.123",
         [](ExcelSheet& s) {
             s.Cell(0, 0)->SetDouble(1.5);
             s.Cell(0, 1)->SetDouble(2.5);
             s.Cell(0, 2)->SetDouble(0.123);
         },
         {{MULRK, 0}, {NUMBER, 2}}},
        {"0.123 0.456",
         [](ExcelSheet& s) {
             s.Cell(0, 0)->SetDouble(0.123);
             s.Cell(0, 1)->SetDouble(0.456);
         },
         {{NUMBER, 0}, {NUMBER, 1}}},
        {"7 8 9 and an undefined cell",
         [](ExcelSheet& s) {
             for (int c = 0; c < 3; ++c)
                 s.Cell(0, c)->SetInteger(7 + c);
             // Only creates the cell. It has no value but lies inside the grid, so it is written
             // as a BLANK.
             s.Cell(0, 3);
         },
         {{MULRK, 0}, {BLANK, 3}}},
        {"a single double and a single integer",
         [](ExcelSheet& s) {
             s.Cell(0, 0)->SetDouble(0.5);
             s.Cell(0, 1)->SetString("x");
             s.Cell(0, 2)->SetInteger(3);
         },
         {{RK, 0}, {LABEL, 1}, {RK, 2}}},
        {"an integer past 30 bits ends the run",
         [](ExcelSheet& s) {
             s.Cell(0, 0)->SetInteger(1);
             s.Cell(0, 1)->SetInteger(2);
             // RK integers run from -(1 << 29) to (1 << 29) - 1. This value is one too large and
             // becomes a NUMBER, while the next is the lowest that fits and starts a new run with
             // the 4.
             s.Cell(0, 2)->SetInteger(1 << 29);
             s.Cell(0, 3)->SetInteger(-(1 << 29));
             s.Cell(0, 4)->SetInteger(4);
         },
         {{MULRK, 0}, {NUMBER, 2}, {MULRK, 3}}},
        {"an integer and a double do not share a run",
         [](ExcelSheet& s) {
             s.Cell(0, 0)->SetInteger(1);
             s.Cell(0, 1)->SetDouble(1.5);
             s.Cell(0, 2)->SetWString(u"");
         },
         {{RK, 0}, {RK, 1}, {BLANK, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExcelBook book;
        book.New(1);
        c.fill(*book.GetWorksheet(0));
        std::vector<uint8_t> stream;
        ASSERT_TRUE(book.BuildStream(stream));
        EXPECT_EQ(FirstRowRecords(book), c.records);
        EXPECT_TRUE(PositionsHold(stream, book));
    }

    // The MULRK of 7, 8, 9 holds the integer RK values.
    ExcelBook book;
    book.New(1);
    for (int c = 0; c < 3; ++c)
        book.GetWorksheet(0)->Cell(0, c)->SetInteger(7 + c);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(book.BuildStream(stream));
    // Integers are stored as n * 4 + 2, the 2 being the integer flag: 7 gives 30 or 0x1E, 8 gives
    // 34 or 0x22, 9 gives 38 or 0x26.
    auto* m = book.worksheets_[0].cellTable_.rowBlocks_[0].cellBlocks_[0]->Get<CellBlock::MulRK>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lastColumnIndex, 2);
    ASSERT_EQ(m->XFRK_.size(), 3u);
    EXPECT_EQ(m->XFRK_[0].RKValue, 0x1Eu);
    EXPECT_EQ(m->XFRK_[1].RKValue, 0x22u);
    EXPECT_EQ(m->XFRK_[2].RKValue, 0x26u);

    // An integer beyond the RK range keeps its exact value.
    book.New(1);
    book.GetWorksheet(0)->Cell(0, 0)->SetInteger(2147483647);
    ASSERT_TRUE(book.BuildStream(stream));
    auto* n = book.worksheets_[0].cellTable_.rowBlocks_[0].cellBlocks_[0]->Get<CellBlock::Number>();
    ASSERT_NE(n, nullptr);
    // A double represents every 32-bit integer exactly, so the fallback to NUMBER loses nothing.
    EXPECT_EQ(n->value, 2147483647.0);
}

TEST(Save, SharedStrings) {
    ExcelBook book;
    book.New(2);
    ExcelSheet& s = *book.GetWorksheet(0);
    s.Cell(0, 0)->SetString("a");
    s.Cell(0, 1)->SetString("b");
    s.Cell(1, 0)->SetString("a");
    book.GetWorksheet(1)->Cell(0, 0)->SetString("b");
    book.GetWorksheet(1)->Cell(0, 1)->SetWString(u"b");
    std::vector<uint8_t> stream;
    ASSERT_TRUE(book.BuildStream(stream));
    const auto& sst = book.workbook_.sst_;
    EXPECT_EQ(sst.uniqueStringsTotal, 3u) << "narrow and wide b are two entries";
    EXPECT_EQ(sst.stringsTotal, 5u);
    // Collects the string index of each text cell in the order the cells are written. Get returns
    // null for other records, such as the BLANK at (1, 1) of the first sheet.
    std::vector<uint32_t> indices;
    for (auto& ws : book.worksheets_)
        for (auto& block : ws.cellTable_.rowBlocks_)
            for (auto& cell : block.cellBlocks_)
                if (auto* l = cell->Get<CellBlock::LabelSST>()) indices.push_back(l->SSTRecordIndex);
    // Indices are handed out on first use, sheet by sheet and row by row: a is 0 and b is 1, both
    // are reused, and the wide b gets 2. The total of 5 counts uses, not entries.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 0, 1, 2}));
    EXPECT_FALSE(sst.strings[1].IsWide());
    EXPECT_TRUE(sst.strings[2].IsWide());
    // A second build starts the table afresh.
    ASSERT_TRUE(book.BuildStream(stream));
    // Counts carried over from the first build would show here as a total of 10.
    EXPECT_EQ(book.workbook_.sst_.uniqueStringsTotal, 3u);
    EXPECT_EQ(book.workbook_.sst_.stringsTotal, 5u);
}

// A new book saved with no cell set: 786 bytes of stream.
TEST(Save, EmptyBook) {
    ExcelBook book;
    book.New(1);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(book.BuildStream(stream));
    ASSERT_EQ(stream.size(), 786u);
    // The globals fill the first 658 bytes and the sheet the other 128: eight headers of 4 bytes
    // plus 96 bytes of data. No merged-cells record appears, since nothing is merged.
    const auto headers = Headers(stream, 658);
    std::vector<uint16_t> codes;
    for (const auto& h : headers)
        codes.push_back(h.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0809, 0x020B, 0x0200, 0x0208, 0x0201, 0x00D7, 0x023E, 0x000A}));
    EXPECT_EQ(Lengths(headers), (std::vector<uint16_t>{16, 20, 14, 16, 6, 6, 18, 0}));
    // The offsets in headers point at the data, 4 bytes past the record's start, whereas positions
    // stored in the file point at the header. That is why the DBCELL offset is reduced by 4 below.
    const std::size_t index = headers[1].offset;
    EXPECT_EQ(U32(stream, index + 4), 0u);
    EXPECT_EQ(U32(stream, index + 8), 1u);
    EXPECT_EQ(U32(stream, index + 16), 750u) << "the DBCELL";
    EXPECT_EQ(headers[5].offset - 4, 750u);
    // The DBCELL stores the distance back to its block's first ROW: 750 - 720 = 30. The row's own
    // offset counts from the end of that first ROW, 740, where the BLANK already starts, so it is
    // 0.
    EXPECT_EQ(U32(stream, 750 + 4), 30u);
    EXPECT_EQ(U16(stream, 750 + 8), 0u);
    EXPECT_EQ(
        std::vector<uint8_t>(stream.begin() + headers[4].offset, stream.begin() + headers[4].offset + 6),
        Hex("00 00 00 00 00 00"));
    EXPECT_EQ(U16(stream, headers[6].offset), 0x06B6);
    // The upper bounds in DIMENSIONS are exclusive: the single cell at row 0, column 0 gives 1 and
    // 1.
    EXPECT_EQ(U32(stream, headers[2].offset + 4), 1u);
    EXPECT_EQ(U16(stream, headers[2].offset + 10), 1u);
}

TEST(Save, TwoSheetsAndMergedRanges) {
    ExcelBook book;
    book.New(2);
    ExcelSheet& s = *book.GetWorksheet(0);
    for (int r = 0; r < 40; ++r)
        s.Cell(r, 1)->SetDouble(r + 0.5);
    // Set out of order on purpose of the check below: the ranges must come out by row, then
    // column, whatever order the calls had.
    s.Cell(5, 0)->SetMergedColumns(2);
    s.Cell(2, 1)->SetMergedRows(3);
    s.Cell(2, 0)->SetMergedRows(2);
    std::vector<uint8_t> stream;
    ASSERT_TRUE(book.BuildStream(stream));
    const auto& merged = book.worksheets_[0].mergedCells_.mergedCellsVector;
    ASSERT_EQ(merged.size(), 3u);
    // First row, last row, first column, last column, both ends included. Three rows merged from
    // row 2 end at 2 + 3 - 1 = 4.
    const uint16_t expect[3][4] = {{2, 3, 0, 0}, {2, 4, 1, 1}, {5, 5, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(merged[i].firstRow, expect[i][0]);
        EXPECT_EQ(merged[i].lastRow, expect[i][1]);
        EXPECT_EQ(merged[i].firstColumn, expect[i][2]);
        EXPECT_EQ(merged[i].lastColumn, expect[i][3]);
    }
    const uint32_t globals = book.workbook_.DataSize();
    EXPECT_EQ(book.workbook_.boundSheets_[0].BOFpos, globals);
    EXPECT_EQ(book.workbook_.boundSheets_[1].BOFpos, globals + book.worksheets_[0].DataSize());
    // A row block covers at most 32 rows, so 40 rows need two.
    EXPECT_EQ(book.worksheets_[0].cellTable_.rowBlocks_.size(), 2u);
    // The option words of the two sheets differ in bit 0x0200, which only the first sheet has set.
    EXPECT_EQ(book.worksheets_[0].window2_.options, 0x06B6);
    EXPECT_EQ(book.worksheets_[1].window2_.options, 0x04B6);
    EXPECT_TRUE(PositionsHold(stream, book)) << "the second sheet's positions count the first's merged cells";
}

TEST(Save, FormulaCarriedThrough) {
    CellBlock::Formula f;
    // FF FF in the last two bytes marks a result that is not a number, which is why GetDouble must
    // refuse it after loading.
    f.result = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    f.RPNtoken = {0x03, 0x00, 0x1E, 0x05, 0x00};
    // RecordType names the record that follows the formula; here it selects shrfmla1_, whose
    // fields are checked after the load.
    f.RecordType = CellBlock::Formula::ShrFmla1::kCode;
    f.shrfmla1_.lastRowIndex = 4;
    f.shrfmla1_.formula = {1, 2};
    f.string_.string = u"Ж\U0001F600é";
    ExcelBook book;
    book.New(1);
    ExcelCell* cell = book.GetWorksheet(0)->Cell(1, 1);
    cell->SetFormula(f);
    ASSERT_NE(cell->Formula(), nullptr);
    // The narrow copy keeps what fits in one byte and puts a question mark for the rest. The
    // surrogate pair counts as one character, so it gives one mark, not two. The wide text is
    // unaffected.
    EXPECT_EQ(cell->Formula()->string, "??\xE9");
    std::vector<uint8_t> stream;
    ASSERT_TRUE(book.BuildStream(stream));
    ExcelBook back;
    ASSERT_TRUE(back.Load(stream));
    const ExcelCell* got = back.GetWorksheet(0)->CellAt(1, 1);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->Type(), ExcelCell::FORMULA);
    EXPECT_EQ(got->Formula()->tokens, f.RPNtoken);
    EXPECT_EQ(got->Formula()->wstring, f.string_.string);
    EXPECT_EQ(got->Formula()->sharedTokens, f.shrfmla1_.formula);
    EXPECT_EQ(got->Formula()->lastRow, 4);
    double d = 0;
    EXPECT_FALSE(got->GetDouble(d)) << "a text result is no number";
}

TEST(SaveAs, FilesLocksAndFailures) {
    Scratch scratch;
    const fs::path a = scratch.dir / "a.xls", b = scratch.dir / "b.xls";
    ExcelBook book;
    book.New(2);
    book.GetWorksheet(0)->Cell(3, 3)->SetWString(u"Привет");
    book.GetWorksheet(1)->Cell(0, 0)->SetDouble(1.25);
    ASSERT_TRUE(book.SaveAs(a));
    const auto first = ReadFile(a);
    ASSERT_TRUE(book.SaveAs(a));
    // Also shows that a build leaves nothing behind in the book that would change the next one.
    EXPECT_EQ(ReadFile(a), first) << "saving twice gives the same file";
    {
        ExcelBook other;
        other.New(1);
        EXPECT_FALSE(other.SaveAs(a)) << "the book holds its file";
        EXPECT_EQ(ReadFile(a), first);
        // Moves the book's hold from a.xls to b.xls, which is what lets the other book take a.xls
        // on the next line.
        ASSERT_TRUE(book.SaveAs(b));
        EXPECT_TRUE(other.SaveAs(a)) << "SaveAs released the previous file";
        // Now the other book holds a.xls. The failed attempt has also given up b.xls, so Save has
        // nothing to write to until a SaveAs succeeds.
        EXPECT_FALSE(book.SaveAs(a));
        EXPECT_FALSE(book.Save()) << "a failed SaveAs leaves no file open";
    }
    EXPECT_FALSE(book.SaveAs(scratch.dir / "missing" / "c.xls"));
    // SaveAs does not create missing folders, not even when it fails.
    EXPECT_FALSE(fs::exists(scratch.dir / "missing"));
    EXPECT_FALSE(book.SaveAs(scratch.dir)) << "a folder";
    ExcelBook fresh;
    EXPECT_FALSE(fresh.Save()) << "no file open";
}
