// Random books: every record writes exactly its RecordSize, the stream is the
// sum of the DataSizes, and reading the stream back gives the same records
// and the same cells.
#include <random>

#include "helpers.h"

using namespace YExcel;
using namespace yexcel_test;
using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

namespace {

// Each record of a book in stream order, as the bytes it writes alone.
std::vector<std::vector<uint8_t>> RecordBytes(ExcelBook& book) {
    // The order of the add calls must match the order in which BuildStream writes, since the test
    // joins these pieces and compares them with the stream. Run it on a built or loaded book,
    // whose positions and string table are filled in.
    std::vector<std::vector<uint8_t>> out;
    // Written also checks, for each record, that the bytes written equal its RecordSize.
    auto add = [&](auto& r) { out.push_back(Written(r)); };
    Workbook& w = book.workbook_;
    add(w.bof_);
    add(w.window1_);
    for (auto& r : w.fonts_)
        add(r);
    for (auto& r : w.formats_)
        add(r);
    for (auto& r : w.XFs_)
        add(r);
    for (auto& r : w.styles_)
        add(r);
    for (auto& r : w.boundSheets_)
        add(r);
    add(w.sst_);
    add(w.eof_);
    for (auto& ws : book.worksheets_) {
        add(ws.bof_);
        add(ws.index_);
        for (auto& r : ws.colinfos_.colinfo)
            add(r);
        add(ws.dimensions_);
        for (auto& block : ws.cellTable_.rowBlocks_) {
            for (auto& r : block.rows_)
                add(r);
            for (auto& c : block.cellBlocks_)
                add(*c->GetRecord());
            add(block.dbcell_);
        }
        add(ws.window2_);
        // Added even when nothing is merged. It then writes no bytes, and the empty entry keeps
        // the lists of both books aligned.
        add(ws.mergedCells_);
        add(ws.eof_);
    }
    return out;
}

// Source of all random choices. Everything is drawn from one seeded engine, so a seed that fails
// gives the same book again with the same standard library; adding or reordering a draw changes
// all later ones.
struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // Int includes both ends, so Chance(3) holds for 0, 1 and 2 out of 100 values.
    bool Chance(int percent) { return Int(0, 99) < percent; }

    // Never 0, because an empty text would turn the cell back to UNDEFINED. The rare long texts
    // can exceed the 8224 data bytes one BIFF8 record may hold, so the string table has to
    // continue over several records.
    std::size_t Length() { return Chance(3) ? Int(5000, 20000) : Int(1, 40); }

    std::string Narrow() {
        std::string s(Length(), ' ');
        for (auto& c : s)
            c = static_cast<char>(Chance(80) ? Int(0x20, 0x7E) : Int(0xA0, 0xFF));
        return s;
    }

    std::u16string Wide() {
        std::u16string s;
        const std::size_t n = Length();
        // A surrogate pair adds two units at once, so the text may end up one unit longer than n.
        while (s.size() < n) {
            const int kind = Int(0, 9);
            if (kind < 4)
                s.push_back(static_cast<char16_t>(Int(0x0410, 0x044F))); // Cyrillic
            else if (kind < 7)
                s.push_back(static_cast<char16_t>(Int(0x20, 0x7E)));
            else if (kind < 8)
                s.push_back(static_cast<char16_t>(Int(0xA0, 0xFF)));
            else {
                // Code points above 0xFFFF are split into a pair: 0x1F600 less 0x10000 is 0xF600,
                // whose upper bits give 0xD83D and lower ten bits 0xDE00. Both halves are pushed
                // together, so no half stands alone.
                const char32_t cp = static_cast<char32_t>(Int(0x10000, 0x10FFFF));
                s.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                s.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            }
        }
        return s;
    }

    double Double() {
        // Mixes values on both sides of the RK limit: quarters and hundredths often fit, while
        // random reals, widened floats and huge values mostly need a NUMBER. The largest, 5e300,
        // is still finite.
        switch (Int(0, 4)) {
        case 0:
            return Int(-100000, 100000) * 0.25;
        case 1:
            return Int(-2000000, 2000000) / 100.0;
        case 2:
            return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
        case 3:
            return double(float(Int(0, 1000) / 7.0));
        default:
            return Int(-5, 5) * 1e300;
        }
    }

    void Fill(ExcelCell& c) {
        // Twelve equal draws: two leave the cell without a value, two set an integer, three a
        // double, four a text and one a formula.
        switch (Int(0, 11)) {
        case 0:
        case 1:
            break;
        case 2:
        case 3:
            // One integer in ten comes from the full 32-bit range, so some exceed the 30 bits of
            // an RK and take the NUMBER path.
            c.SetInteger(Chance(90) ? Int(-1000, 1000000) : Int(INT32_MIN, INT32_MAX));
            break;
        case 4:
        case 5:
        case 6:
            c.SetDouble(Double());
            break;
        case 7:
        case 8:
            c.SetString(Narrow());
            break;
        case 9:
        case 10:
            c.SetWString(Wide());
            break;
        default: {
            CellBlock::Formula f;
            // The tokens are random bytes and form no real formula; they need only come back
            // unchanged.
            f.RPNtoken.resize(Int(0, 30));
            for (auto& t : f.RPNtoken)
                t = static_cast<uint8_t>(Int(0, 255));
            for (auto& b : f.result)
                b = static_cast<uint8_t>(Int(0, 255));
            // Codes of the record that may follow a formula, with -1 for none. The shared-formula
            // fields are filled only for 0x04BC.
            const int following[] = {-1, 0x0036, 0x00BC, 0x0221, 0x04BC};
            f.RecordType = following[Int(0, 4)];
            if (f.RecordType == 0x04BC) {
                f.shrfmla1_.firstRowIndex = static_cast<uint16_t>(Int(0, 100));
                f.shrfmla1_.formula.assign(Int(0, 10), 0x42);
            }
            if (Chance(50)) f.string_.string = Chance(50) ? Wide() : u"plain";
            c.SetFormula(f);
        }
        }
        // Merges are drawn per cell, so ranges may overlap or reach past the grid. A span of 1
        // means not merged.
        if (Chance(2)) c.SetMergedRows(static_cast<uint16_t>(Int(1, 4)));
        if (Chance(2)) c.SetMergedColumns(static_cast<uint16_t>(Int(1, 4)));
        if (Chance(5)) c.SetXFRecordIndex(static_cast<uint16_t>(Int(0, 20)));
    }
};

// Compares a loaded cell with the one saved. The ASSERT leaves only this function, so the caller
// goes on to the next cell.
void ExpectSameCell(const ExcelCell& want, const ExcelCell* got, int r, int c) {
    SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
    int type = want.Type();
    if (type == ExcelCell::INT && (want.IntegerValue() < -(1 << 29) || want.IntegerValue() >= (1 << 29)))
        type = ExcelCell::DOUBLE; // written as a NUMBER of its exact value
    // A cell that was never loaded is acceptable only where the original had no value.
    if (!got) {
        EXPECT_EQ(type, ExcelCell::UNDEFINED);
        return;
    }
    ASSERT_EQ(got->Type(), type);
    EXPECT_EQ(got->XFRecordIndex(), want.XFRecordIndex());
    switch (type) {
    case ExcelCell::INT:
        EXPECT_EQ(got->IntegerValue(), want.IntegerValue());
        break;
    case ExcelCell::DOUBLE:
        // Exact comparison is intended, also for an integer that came back as a DOUBLE, since a
        // double holds it without loss.
        EXPECT_EQ(got->DoubleValue(), want.DoubleValue());
        break;
    case ExcelCell::STRING:
        EXPECT_EQ(got->NarrowText(), want.NarrowText());
        break;
    case ExcelCell::WSTRING:
        EXPECT_EQ(got->WideText(), want.WideText());
        break;
    case ExcelCell::FORMULA:
        EXPECT_EQ(got->Formula()->tokens, want.Formula()->tokens);
        EXPECT_EQ(got->Formula()->result, want.Formula()->result);
        EXPECT_EQ(got->Formula()->wstring, want.Formula()->wstring);
        EXPECT_EQ(got->Formula()->recordType, want.Formula()->recordType);
        break;
    }
}

} // namespace

TEST(Property, RandomBooksRoundTrip) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Generator g(seed);
        ExcelBook book;
        book.New(g.Int(1, 3));
        for (int s = 0; s < book.SheetCount(); ++s) {
            ExcelSheet& sheet = *book.GetWorksheet(s);
            // These are upper bounds: a skipped cell is never requested, so the grid may stay
            // smaller. Later loops therefore use RowCount and ColumnCount.
            const int rows = g.Int(1, 80), columns = g.Int(1, 14);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    if (g.Chance(70)) g.Fill(*sheet.Cell(r, c));
        }
        std::vector<uint8_t> stream;
        ASSERT_TRUE(book.BuildStream(stream));
        uint64_t sum = book.workbook_.DataSize();
        for (auto& ws : book.worksheets_)
            sum += ws.DataSize();
        EXPECT_EQ(stream.size(), sum);
        EXPECT_TRUE(PositionsHold(stream, book));

        // Taken after BuildStream, which fills in the positions and string indices that the
        // records write.
        const auto records = RecordBytes(book);
        std::vector<uint8_t> joined;
        for (const auto& r : records)
            joined.insert(joined.end(), r.begin(), r.end());
        ASSERT_EQ(joined, stream) << "the records alone write the stream";

        ExcelBook back;
        ASSERT_TRUE(back.Load(stream));
        // The loaded book is not built again, so its records show what Load itself restored. The
        // sizes are compared first because the loop indexes both lists.
        const auto again = RecordBytes(back);
        ASSERT_EQ(again.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(again[i], records[i]) << "record " << i;

        ASSERT_EQ(back.SheetCount(), book.SheetCount());
        for (int s = 0; s < book.SheetCount(); ++s) {
            ExcelSheet& want = *book.GetWorksheet(s);
            ExcelSheet& got = *back.GetWorksheet(s);
            for (int r = 0; r < want.RowCount(); ++r)
                for (int c = 0; c < want.ColumnCount(); ++c) {
                    // Safe to dereference, because each index within the counts has a cell in the
                    // rectangular grid.
                    const ExcelCell& w = *want.CellAt(r, c);
                    ExpectSameCell(w, got.CellAt(r, c), r, c);
                    if (w.MergedRows() > 1 || w.MergedColumns() > 1) {
                        // A merged cell must exist after loading even if it has no value, since it
                        // carries the span.
                        ASSERT_NE(got.CellAt(r, c), nullptr);
                        EXPECT_EQ(got.CellAt(r, c)->MergedRows(), w.MergedRows());
                        EXPECT_EQ(got.CellAt(r, c)->MergedColumns(), w.MergedColumns());
                    }
                }
        }
    }
}
