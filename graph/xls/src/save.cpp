// Saving a book: every sheet's cells become the records of its worksheet
// (the record kind by cell type, MULRK runs, RK encoding), the shared string
// table is filled, the positions are computed, and the whole stream is built
// in one buffer and written with one stream write.
#include <algorithm>
#include <limits>
#include <map>

#include "varnik/storage/compound_file.h"
#include "yexcel/book.h"

namespace YExcel {

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

// The text tables of one save: exact text to shared string index, narrow and
// wide apart.
struct ExcelBook::Lookup {
    // The same text held once narrow and once wide gets two table entries, since each map knows
    // just its own kind.
    std::map<std::string, uint32_t, std::less<>> narrow;
    std::map<std::u16string, uint32_t, std::less<>> wide;
};

ExcelBook::ExcelBook() = default;
ExcelBook::~ExcelBook() = default;

namespace {

// An RK integer has 30 signed bits, so the range is -536870912 to 536870911.
constexpr int32_t kRkIntegerMin = -(1 << 29);
constexpr int32_t kRkIntegerMax = (1 << 29) - 1;
constexpr std::size_t kCellRoom = 1000;

bool IntegerFitsRK(const ExcelCell& c) {
    return c.Type() == ExcelCell::INT && c.IntegerValue() >= kRkIntegerMin &&
           c.IntegerValue() <= kRkIntegerMax;
}

// Puts the value in the upper 30 bits and sets bit 1, the integer mark: 5 becomes 22 and -1
// becomes 0xFFFFFFFE. Shifting as unsigned keeps negative values well defined.
uint32_t IntegerRK(int32_t v) {
    return (static_cast<uint32_t>(v) << 2) | 2u;
}

bool DoubleFitsRK(const ExcelCell& c) {
    return c.Type() == ExcelCell::DOUBLE && RKEligible(c.DoubleValue());
}

// Turns the cells of one row into records of its row block. block, row and r must be set before a
// cell writer runs, and again for each row. The string table and both maps are references, so
// their contents carry over from sheet to sheet within a save.
struct SheetBuilder {
    Workbook::SharedStringTable& sst;
    std::map<std::string, uint32_t, std::less<>>& narrow;
    std::map<std::u16string, uint32_t, std::less<>>& wide;
    RowBlock* block = nullptr;
    const std::vector<ExcelCell>* row = nullptr;
    uint16_t r = 0;

    const ExcelCell& At(std::size_t c) const { return (*row)[c]; }

    // Adds a record of kind T for column c at the end of the block and fills in its position; the
    // caller sets the rest. SetType has to come before Get, which hands out the record of that
    // kind.
    template <typename T> T& Append(std::size_t c) {
        auto& cells = block->cellBlocks_;
        if (cells.size() == cells.capacity()) cells.reserve(cells.capacity() + kCellRoom);
        cells.emplace_back();
        CellBlock& b = *cells.back();
        b.SetType(T::kCode);
        T& record = *b.Get<T>();
        record.row = r;
        record.column = static_cast<uint16_t>(c);
        return record;
    }

    // Cells from c on for which `fits` holds.
    template <typename Fits> std::size_t Run(std::size_t c, Fits fits) const {
        std::size_t n = 0;
        while (c + n < row->size() && fits(At(c + n)))
            ++n;
        return n;
    }

    // Writes cells c to c + run - 1 as one record, each with its own format index. The last column
    // is inclusive: c = 3 and run = 4 give 6. The rk argument lets integers and doubles share this
    // code.
    void MulRK(std::size_t c, std::size_t run, uint32_t (*rk)(const ExcelCell&)) {
        auto& m = Append<CellBlock::MulRK>(c);
        m.lastColumnIndex = static_cast<uint16_t>(c + run - 1);
        m.XFRK_.resize(run);
        for (std::size_t k = 0; k < run; ++k)
            m.XFRK_[k] = {At(c + k).XFRecordIndex(), rk(At(c + k))};
    }

    void Number(std::size_t c, double value) {
        auto& n = Append<CellBlock::Number>(c);
        n.XFRecordIndex = At(c).XFRecordIndex();
        n.value = value;
    }

    void RK(std::size_t c, uint32_t value) {
        auto& k = Append<CellBlock::RK>(c);
        k.XFRecordIndex = At(c).XFRecordIndex();
        k.value = value;
    }

    // Writes a text cell as an index into the shared string table. stringsTotal counts each use,
    // uniqueStringsTotal just new texts. A new text takes the unique count before it is raised,
    // which is its position in sst.strings, so the two must grow together. Cells "a", "b", "a"
    // give indices 0, 1, 0, a total of 3 and 2 unique.
    template <typename Map, typename Text> void Label(std::size_t c, Map& map, const Text& text) {
        auto& l = Append<CellBlock::LabelSST>(c);
        l.XFRecordIndex = At(c).XFRecordIndex();
        ++sst.stringsTotal;
        auto it = map.find(text);
        if (it == map.end()) {
            it = map.emplace(text, sst.uniqueStringsTotal).first;
            sst.strings.emplace_back(UnicodeString(std::basic_string_view<typename Text::value_type>(text)));
            ++sst.uniqueStringsTotal;
        }
        l.SSTRecordIndex = it->second;
    }
};

// What each cell type is written as; each answers the cells it covered.
using CellWriter = std::size_t (*)(SheetBuilder&, std::size_t);

// Indexed by ExcelCell's type value, so the entries must stand in the order of that enumeration.
// Each writer must answer at least 1, or the column loop in BuildWorksheet would not advance.
const CellWriter kCellWriters[] = {
    // undefined
    [](SheetBuilder& b, std::size_t c) -> std::size_t {
        // A cell without a value still gets a record, which carries its format.
        b.Append<CellBlock::Blank>(c).XFRecordIndex = b.At(c).XFRecordIndex();
        return 1;
    },
    // integer: RK or a MULRK run; beyond the 30 bits of an RK integer, a NUMBER of its exact value
    [](SheetBuilder& b, std::size_t c) -> std::size_t {
        if (!IntegerFitsRK(b.At(c))) {
            b.Number(c, b.At(c).IntegerValue());
            return 1;
        }
        // Cell c has already passed the test, so the run is at least 1. The test includes the
        // type, so a double ends a run of integers even if it would fit an RK.
        const std::size_t run = b.Run(c, IntegerFitsRK);
        if (run >= 2)
            b.MulRK(c, run, [](const ExcelCell& x) { return IntegerRK(x.IntegerValue()); });
        else
            b.RK(c, IntegerRK(b.At(c).IntegerValue()));
        return run;
    },
    // double: a MULRK run of RK-eligible doubles, else RK or NUMBER alone
    [](SheetBuilder& b, std::size_t c) -> std::size_t {
        const double x = b.At(c).DoubleValue();
        if (!RKEligible(x)) {
            b.Number(c, x);
            return 1;
        }
        const std::size_t run = b.Run(c, DoubleFitsRK);
        if (run >= 2) {
            b.MulRK(c, run, [](const ExcelCell& v) { return EncodeRK(v.DoubleValue()); });
            return run;
        }
        b.RK(c, EncodeRK(x));
        return 1;
    },
    // narrow text
    [](SheetBuilder& b, std::size_t c) -> std::size_t {
        b.Label(c, b.narrow, b.At(c).NarrowText());
        return 1;
    },
    // wide text
    [](SheetBuilder& b, std::size_t c) -> std::size_t {
        b.Label(c, b.wide, b.At(c).WideText());
        return 1;
    },
    // formula
    [](SheetBuilder& b, std::size_t c) -> std::size_t {
        auto& f = b.Append<CellBlock::Formula>(c);
        f.XFRecordIndex = b.At(c).XFRecordIndex();
        if (const CellFormula* cf = b.At(c).Formula()) {
            // 0xFFFF in the cell becomes -1 in the record; other values pass unchanged. The shared
            // range and its tokens are copied just for the ShrFmla1 kind.
            f.RecordType = cf->recordType == 0xFFFF ? -1 : cf->recordType;
            f.result = cf->result;
            f.RPNtoken = cf->tokens;
            if (f.RecordType == CellBlock::Formula::ShrFmla1::kCode) {
                auto& s = f.shrfmla1_;
                s.firstRowIndex = cf->firstRow;
                s.lastRowIndex = cf->lastRow;
                s.firstColumnIndex = cf->firstColumn;
                s.lastColumnIndex = cf->lastColumn;
                s.formula = cf->sharedTokens;
            }
            f.string_.string = cf->wstring;
        }
        return 1;
    },
};

// Catches a type added without a writer, but not two writers in the wrong order.
static_assert(std::size(kCellWriters) == ExcelCell::FORMULA + 1);

} // namespace

// Fills one worksheet from its sheet. BuildStream must first have made a fresh worksheet and the
// lookup maps, since this code appends to the former and dereferences the latter.
void ExcelBook::BuildWorksheet(int index) {
    ExcelSheet& sheet = *sheets_[index];
    Worksheet& ws = worksheets_[index];
    const auto rows = static_cast<uint32_t>(sheet.RowCount());
    const auto columns = static_cast<uint16_t>(sheet.ColumnCount());
    // A row block holds up to 32 rows, rounded up here: 33 rows need two blocks, and no rows need
    // none.
    const uint32_t blocks = (rows + 31) / 32;
    ws.dimensions_.firstUsedRowIndex = 0;
    ws.dimensions_.lastUsedRowIndexPlusOne = rows;
    ws.dimensions_.firstUsedColumnIndex = 0;
    ws.dimensions_.lastUsedColumnIndexPlusOne = columns;
    ws.index_.firstUsedRowIndex = 0;
    ws.index_.firstUnusedRowIndex = rows;
    // One slot for each block; stream positions are not known until all sheets are built.
    ws.index_.DBCellPos.assign(blocks, 0);
    ws.colinfos_ = sheet.colInfos_;
    if (index > 0) ws.window2_.options &= static_cast<uint16_t>(~Worksheet::Window2::kSelected);
    // Sized before the loop, because b.block points into this vector and a later resize could move
    // the blocks.
    ws.cellTable_.rowBlocks_.resize(blocks);

    SheetBuilder b{workbook_.sst_, lookup_->narrow, lookup_->wide};
    for (uint32_t r = 0; r < rows; ++r) {
        b.block = &ws.cellTable_.rowBlocks_[r / 32];
        b.row = &sheet.cells_[r];
        b.r = static_cast<uint16_t>(r);
        RowBlock::Row row;
        row.rowIndex = b.r;
        row.firstCellColIndex = 0;
        row.lastCellColIndexPlusOne = columns;
        b.block->rows_.push_back(row);
        b.block->dbcell_.offsets.push_back(0);
        auto& cells = b.block->cellBlocks_;
        if (cells.capacity() - cells.size() < kCellRoom) cells.reserve(cells.size() + kCellRoom);
        // The writer's answer moves c, so a run is passed in one step: for cells 1, 2, "x" the
        // steps are 2 and 1.
        for (std::size_t c = 0; c < columns;)
            c += kCellWriters[b.At(c).Type()](b, c);
    }
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            const ExcelCell& x = sheet.cells_[r][c];
            // A cell spanning at most one row and one column is not merged.
            if (x.MergedRows() <= 1 && x.MergedColumns() <= 1) continue;
            Worksheet::MergedCells::MergedCell m;
            m.firstRow = static_cast<uint16_t>(r);
            // The last row is inclusive and held within the sheet: a cell in row 2 spanning 3 rows
            // ends at row 4. Columns work the same way.
            m.lastRow =
                static_cast<uint16_t>(std::min<uint32_t>(r + x.MergedRows() - 1, ExcelSheet::kMaxRows - 1));
            m.firstColumn = static_cast<uint16_t>(c);
            m.lastColumn = static_cast<uint16_t>(
                std::min<uint32_t>(c + x.MergedColumns() - 1, ExcelSheet::kMaxColumns - 1));
            ws.mergedCells_.mergedCellsVector.push_back(m);
        }
}

// Builds the whole file image in three passes: records from cells, then positions from sizes, then
// bytes. The order matters, as sizes depend on the finished records and the workbook part holds
// the sheet positions.
bool ExcelBook::BuildStream(std::vector<uint8_t>& stream) {
    try {
        if (workbook_.boundSheets_.size() != sheets_.size()) return false;
        // Worksheets and the string table start empty on each call, so saving twice does not
        // double their contents.
        worksheets_.assign(sheets_.size(), Worksheet());
        auto& sst = workbook_.sst_;
        sst.stringsTotal = 0;
        sst.uniqueStringsTotal = 0;
        sst.strings.clear();
        lookup_ = std::make_unique<Lookup>();
        for (int i = 0; i < SheetCount(); ++i)
            BuildWorksheet(i);
        lookup_.reset();

        // Taken after the sheets are built, because they fill the string table that belongs to the
        // workbook. Sheets follow one another from here: with 1000 workbook bytes and a first
        // sheet of 500, the sheets start at 1000 and 1500.
        uint64_t pos = workbook_.DataSize();
        for (std::size_t i = 0; i < worksheets_.size(); ++i) {
            if (pos > std::numeric_limits<uint32_t>::max()) return false;
            workbook_.boundSheets_[i].BOFpos = static_cast<uint32_t>(pos);
            worksheets_[i].SetPositions(static_cast<uint32_t>(pos));
            pos += worksheets_[i].DataSize();
        }
        // Positions are 32-bit: a stream past 4 GiB cannot be written.
        if (pos > std::numeric_limits<uint32_t>::max()) return false;

        stream.assign(pos, 0);
        ByteWriter out(stream);
        workbook_.Write(out);
        for (auto& ws : worksheets_)
            ws.Write(out);
        // The position must match the computed size exactly; a difference would mean that the
        // stored sheet positions are wrong too.
        return !out.failed() && out.position() == pos;
    } catch (const std::exception&) {
        lookup_.reset();
        return false;
    }
}

bool ExcelBook::Save() {
    if (!file_) return false;
    std::vector<uint8_t> stream;
    // The stream is complete before the file is touched, so a failed build leaves the stored one
    // as it was.
    if (!BuildStream(stream)) return false;
    std::error_code ec;
    varnik::storage::Stream s = file_->openStream(u"Workbook", ec);
    return s.valid() && s.write(stream, ec);
}

bool ExcelBook::SaveAs(const std::filesystem::path& path) {
    try {
        // The old file is let go before the new one is created. If creation fails, the book has no
        // file and a later Save answers false.
        file_.reset();
        std::error_code ec;
        file_ = varnik::storage::CompoundFile::create(path, ec);
        if (!file_) return false;
        // A file whose stream cannot be made stays open, empty of streams.
        if (!file_->createStream(u"Workbook", ec)) return false;
        return Save();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace YExcel
