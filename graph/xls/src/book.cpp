// Books, sheets and cells: the grid a caller fills, and loading a grid from
// worksheet records.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "varnik/storage/compound_file.h"
#include "yexcel/book.h"

namespace YExcel {

using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;

// Text and formulas sit behind one pointer to separately allocated storage, so a plain number
// costs only the cell itself. At the 24-byte limit a full grid of 65,536 x 256 cells already takes
// about 400 MB, so a new member belongs in Extra unless every cell needs it.
static_assert(sizeof(ExcelCell) <= 24, "a cell of a number stays small: a full grid has 16.7 million");

// ---- RK values ----

double DecodeRK(uint32_t rk, bool& isInteger, int32_t& integer) {
    // Bit 1 marks a 30-bit signed integer in the upper bits and bit 0 a value stored times 100.
    // With both set and n = 12345 the result is 123.45 and isInteger is false; with n = 12300 it
    // is 123 and isInteger is true.
    if (rk & 2) {
        const int32_t n = static_cast<int32_t>(rk) >> 2;
        if (rk & 1) {
            isInteger = n % 100 == 0;
            integer = n / 100;
            return n / 100.0;
        }
        isInteger = true;
        integer = n;
        return n;
    }
    // The integer output is left untouched on this path, so callers must test isInteger before
    // using it.
    isInteger = false;
    // The upper 30 bits are the top of an IEEE double whose other 34 bits are zero. The mask keeps
    // the two flag bits out of the number: 0x3FF00000 gives 1.0 and 0x3FF00001 gives 0.01.
    double d = std::bit_cast<double>(uint64_t(rk & 0xFFFFFFFCu) << 32);
    if (rk & 1) d /= 100.0;
    return d;
}

namespace {

// x truncated toward zero when it fits in 32 signed bits.
bool Trunc32(double x, int64_t& out) {
    // The bounds lie one outside the int32 range and are exclusive, so -2147483648.5 still passes
    // and truncates to the smallest int32. The negated form also refuses NaN, for which both
    // comparisons are false; converting such a value would be undefined.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
    out = static_cast<int64_t>(x);
    return true;
}

// Drops the low 34 bits of the double, which leaves the two flag bits of an RK value zero for the
// caller to set. Precision held in those bits is lost here without a signal.
uint32_t HighBits(double x) {
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32) & 0xFFFFFFFCu;
}

} // namespace

// Produces only the floating forms of RK, never the integer one, and does not check for loss;
// RKEligible makes that check by decoding the result again.
uint32_t EncodeRK(double x) {
    int64_t a = 0, b = 0;
    // Equal when x has no digits in its first two decimals. 7 gives 7 * 100 == 700 and is stored
    // as it is; 1.5 gives 100 against 150, so 150.0 is stored with the divide-by-100 flag, as
    // 0x4062C001.
    if (Trunc32(x, a) && Trunc32(100 * x, b) && a * 100 == b) return HighBits(x);
    return HighBits(100 * x) | 1u;
}

bool RKEligible(double x) {
    int64_t hundred = 0, tenThousand = 0;
    // Needing 10000 * x to fit in 32 bits limits x to roughly 214,748 either side of zero; larger
    // values are refused even when they are whole.
    if (!Trunc32(100 * x, hundred) || !Trunc32(10000 * x, tenThousand)) return false;
    const int64_t product = hundred * 100;
    // Differs when the third or fourth decimal is not zero: 1.234 gives 12300 against 12340 and is
    // refused.
    if (product < INT32_MIN || product > INT32_MAX || product != tenThousand) return false;
    bool isInteger = false;
    int32_t integer = 0;
    // Truncation hides digits past the fourth decimal: 1.000001 passes the test above, but its RK
    // form decodes to 1.0. Only the exact round trip proves that nothing is lost.
    const double back = DecodeRK(EncodeRK(x), isInteger, integer);
    return back == x;
}

// ---- CellFormula ----

CellFormula::CellFormula(const CellBlock::Formula& record)
    : recordType(record.RecordType < 0 ? 0xFFFF : static_cast<uint16_t>(record.RecordType)),
      tokens(record.RPNtoken), result(record.result), wstring(record.string_.string) {
    string.reserve(wstring.size());
    for (std::size_t i = 0; i < wstring.size(); ++i) {
        const char16_t c = wstring[i];
        // Narrow text is Latin-1 here, so units up to U+00FF keep their value and others become
        // '?'. The wide text keeps the exact characters.
        string.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
        // One '?' for a whole surrogate pair.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wstring.size() && wstring[i + 1] >= 0xDC00 &&
            wstring[i + 1] <= 0xDFFF)
            ++i;
    }
    // The range and tokens of a following record are copied only for this kind; for the others,
    // the record number in recordType is what remains of it.
    if (record.RecordType == CellBlock::Formula::ShrFmla1::kCode) {
        const auto& s = record.shrfmla1_;
        firstRow = s.firstRowIndex;
        lastRow = s.lastRowIndex;
        firstColumn = s.firstColumnIndex;
        lastColumn = s.lastColumnIndex;
        unused = s.unused;
        sharedTokens = s.formula;
    }
}

// Reinterprets the eight result bytes as a double, which means something only when ResultIsNumber
// holds; GetInteger and GetDouble test that first. memcpy avoids reading a byte array through a
// double pointer.
double CellFormula::ResultNumber() const {
    double d = 0;
    std::memcpy(&d, result.data(), sizeof d);
    return d;
}

// ---- ExcelCell ----

ExcelCell::ExcelCell(const ExcelCell& other)
    : value_(other.value_), extra_(other.extra_ ? std::make_unique<Extra>(*other.extra_) : nullptr),
      type_(other.type_), mergedRows_(other.mergedRows_), mergedColumns_(other.mergedColumns_),
      xf_(other.xf_) {}

ExcelCell& ExcelCell::operator=(const ExcelCell& other) {
    // Copying into a temporary first means a failed allocation leaves this cell unchanged. The
    // temporary is then move-assigned; without a move assignment this line would call itself
    // endlessly.
    if (this != &other) *this = ExcelCell(other);
    return *this;
}

// Allocates on first use, so writers call this while readers test extra_ themselves and never
// cause an allocation.
ExcelCell::Extra& ExcelCell::extra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
}

namespace {

bool TruncInt(double d, int& out) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false; // NaN too
    out = static_cast<int>(d);
    return true;
}

// Returned by reference when a cell has no extra storage, so these must outlive the call that
// returns them.
const std::string kNoText;
const std::u16string kNoWideText;

} // namespace

// Doubles and numeric formula results truncate toward zero, so 2.9 gives 2. On false, value keeps
// what the caller put there: text, empty cells, numbers outside int and formulas without a numeric
// result all end that way.
bool ExcelCell::GetInteger(int& value) const {
    switch (type_) {
    case INT:
        value = value_.integer;
        return true;
    case DOUBLE:
        return TruncInt(value_.real, value);
    case FORMULA:
        return Formula() && Formula()->ResultIsNumber() && TruncInt(Formula()->ResultNumber(), value);
    default:
        return false;
    }
}

bool ExcelCell::GetDouble(double& value) const {
    switch (type_) {
    case INT:
        value = value_.integer;
        return true;
    case DOUBLE:
        value = value_.real;
        return true;
    case FORMULA:
        if (!Formula() || !Formula()->ResultIsNumber()) return false;
        value = Formula()->ResultNumber();
        return true;
    default:
        return false;
    }
}

// A result of 0 may mean a stored zero or no number at all; GetInteger tells them apart.
int ExcelCell::IntegerValue() const {
    int v = 0;
    return GetInteger(v) ? v : 0;
}

double ExcelCell::DoubleValue() const {
    double v = 0;
    return GetDouble(v) ? v : 0.0;
}

const std::string& ExcelCell::NarrowText() const {
    return extra_ ? extra_->narrow : kNoText;
}
const std::u16string& ExcelCell::WideText() const {
    return extra_ ? extra_->wide : kNoWideText;
}

std::size_t ExcelCell::StringLength() const {
    return type_ == STRING ? NarrowText().size() : WideText().size();
}

// The buffer must hold StringLength() + 1 characters, because the terminating zero is copied too
// and no size is checked here.
bool ExcelCell::GetString(char* buffer) const {
    if (!buffer || type_ != STRING) return false;
    const auto& s = NarrowText();
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return true;
}

// The room needed is StringLength() + 1 units of char16_t, not bytes; a surrogate pair counts as
// two.
bool ExcelCell::GetWString(char16_t* buffer) const {
    if (!buffer || type_ != WSTRING) return false;
    const auto& s = WideText();
    std::copy(s.c_str(), s.c_str() + s.size() + 1, buffer);
    return true;
}

// Format and merge counts stay as they were, and so does extra_: GetString and GetWString look at
// type_ before they copy text.
void ExcelCell::SetInteger(int value) {
    type_ = INT;
    value_.integer = value;
}

void ExcelCell::SetDouble(double value) {
    type_ = DOUBLE;
    value_.real = value;
}

void ExcelCell::SetString(std::string_view text) {
    // Empty text makes the cell UNDEFINED, so a STRING or WSTRING set through these methods has at
    // least one character.
    if (text.empty()) return Clear();
    type_ = STRING;
    extra().narrow.assign(text);
    extra().wide.clear();
}

void ExcelCell::SetWString(std::u16string_view text) {
    if (text.empty()) return Clear();
    type_ = WSTRING;
    extra().wide.assign(text);
    extra().narrow.clear();
}

void ExcelCell::SetFormula(const CellBlock::Formula& record) {
    type_ = FORMULA;
    extra().formula = std::make_shared<CellFormula>(record);
}

// The cell type follows the RK form, not only the value: an integer-form 7 becomes INT, while the
// floating 7.0 that EncodeRK produces becomes DOUBLE.
void ExcelCell::SetRk(uint32_t rk) {
    bool isInteger = false;
    int32_t integer = 0;
    const double d = DecodeRK(rk, isInteger, integer);
    if (isInteger)
        SetInteger(integer);
    else
        SetDouble(d);
}

// Format and merge counts survive, so emptying a cell does not change its look or break a merged
// range.
void ExcelCell::Clear() {
    type_ = UNDEFINED;
    if (extra_) {
        extra_->narrow.clear();
        extra_->wide.clear();
    }
}

// ---- ExcelSheet ----

ExcelSheet::ExcelSheet(ExcelBook* book, int index) : book_(book), index_(index) {
    // Reads the book's worksheet at this index, which must therefore be in worksheets_ before the
    // sheet is constructed.
    Load();
}

// Grows the grid to include the cell, up to the sheet limits, and answers null beyond them.
// Widening can reallocate each row, so cell pointers obtained earlier may dangle afterwards.
ExcelCell* ExcelSheet::Cell(int row, int column) {
    if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns) return nullptr;
    // Columns grow before rows so that new rows start at the full width and the grid stays
    // rectangular. On a 1 x 1 grid, Cell(2, 3) widens the one row to 4 cells and then adds two
    // rows of 4.
    if (column >= columns_) {
        columns_ = column + 1;
        for (auto& r : cells_)
            r.resize(columns_);
    }
    if (row >= rows_) {
        rows_ = row + 1;
        cells_.resize(rows_, std::vector<ExcelCell>(columns_));
    }
    return &cells_[row][column];
}

// Unlike Cell, this never grows the grid, so loading can use it without changing the measured
// size.
ExcelCell* ExcelSheet::CellAt(int row, int column) {
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
    return &cells_[row][column];
}

namespace {

struct LoadContext {
    ExcelSheet& sheet;
    const Workbook::SharedStringTable& sst;
};

// One table entry per cell record kind. Load calls lastColumn in its first pass to measure the
// grid and load in its second to fill it.
struct CellLoader {
    int16_t kind;
    // The last column the record reaches for the grid size; -1: it does not count.
    int (*lastColumn)(CellBlock&);
    void (*load)(LoadContext&, CellBlock&);
};

ExcelCell* At(LoadContext& c, int row, int column) {
    return c.sheet.CellAt(row, column);
}

// How each cell record gives its cells, and what it counts for the grid size.
const CellLoader kCellLoaders[] = {
    {CellBlock::Formula::kCode, [](CellBlock& b) -> int { return b.ColumnNumber(); },
     [](LoadContext& c, CellBlock& b) {
         // Get cannot answer null in these loaders: FindLoader chose the entry by the same type
         // number that Get compares.
         auto* f = b.Get<CellBlock::Formula>();
         if (ExcelCell* cell = At(c, f->row, f->column)) {
             cell->SetFormula(*f);
             cell->SetXFRecordIndex(f->XFRecordIndex);
         }
     }},
    {CellBlock::MulRK::kCode, [](CellBlock& b) -> int { return b.Get<CellBlock::MulRK>()->lastColumnIndex; },
     [](LoadContext& c, CellBlock& b) {
         auto* m = b.Get<CellBlock::MulRK>();
         // Entry k belongs to column m->column + k, so three entries starting at column 2 fill
         // columns 2, 3 and 4. The entry count, not lastColumnIndex, drives the loop, and entries
         // past the grid are dropped by At.
         for (std::size_t k = 0; k < m->XFRK_.size(); ++k)
             if (ExcelCell* cell = At(c, m->row, m->column + int(k))) {
                 cell->SetRk(m->XFRK_[k].RKValue);
                 cell->SetXFRecordIndex(m->XFRK_[k].XFRecordIndex);
             }
     }},
    {CellBlock::MulBlank::kCode, [](CellBlock&) { return -1; },
     [](LoadContext& c, CellBlock& b) {
         // Blanks carry only a format and do not count for the grid size, so those outside the
         // area spanned by the other cells are dropped.
         auto* m = b.Get<CellBlock::MulBlank>();
         for (std::size_t k = 0; k < m->XFRecordIndices.size(); ++k)
             if (ExcelCell* cell = At(c, m->row, m->column + int(k)))
                 cell->SetXFRecordIndex(m->XFRecordIndices[k]);
     }},
    {CellBlock::LabelSST::kCode, [](CellBlock& b) -> int { return b.ColumnNumber(); },
     [](LoadContext& c, CellBlock& b) {
         auto* l = b.Get<CellBlock::LabelSST>();
         ExcelCell* cell = At(c, l->row, l->column);
         if (!cell) return;
         // The index comes from the file, so it is checked against the table. A cell with a bad
         // index stays without text but still gets its format.
         if (l->SSTRecordIndex < c.sst.strings.size()) {
             const auto& s = c.sst.strings[l->SSTRecordIndex];
             if (s.IsWide())
                 cell->SetWString(s.wide);
             else
                 cell->SetString(s.narrow);
         }
         cell->SetXFRecordIndex(l->XFRecordIndex);
     }},
    {CellBlock::Blank::kCode, [](CellBlock&) { return -1; },
     [](LoadContext& c, CellBlock& b) {
         auto* r = b.Get<CellBlock::Blank>();
         if (ExcelCell* cell = At(c, r->row, r->column)) cell->SetXFRecordIndex(r->XFRecordIndex);
     }},
    {CellBlock::Number::kCode, [](CellBlock& b) -> int { return b.ColumnNumber(); },
     [](LoadContext& c, CellBlock& b) {
         auto* r = b.Get<CellBlock::Number>();
         if (ExcelCell* cell = At(c, r->row, r->column)) {
             cell->SetDouble(r->value);
             cell->SetXFRecordIndex(r->XFRecordIndex);
         }
     }},
    {CellBlock::BoolErr::kCode, [](CellBlock& b) -> int { return b.ColumnNumber(); },
     [](LoadContext& c, CellBlock& b) {
         auto* r = b.Get<CellBlock::BoolErr>();
         if (ExcelCell* cell = At(c, r->row, r->column)) {
             // Booleans become the integers 1 and 0. An error code is not stored as a value, since
             // it would read as an ordinary number.
             if (!r->error) cell->SetInteger(r->value ? 1 : 0);
             cell->SetXFRecordIndex(r->XFRecordIndex);
         }
     }},
    {CellBlock::RK::kCode, [](CellBlock& b) -> int { return b.ColumnNumber(); },
     [](LoadContext& c, CellBlock& b) {
         auto* r = b.Get<CellBlock::RK>();
         if (ExcelCell* cell = At(c, r->row, r->column)) {
             cell->SetRk(r->value);
             cell->SetXFRecordIndex(r->XFRecordIndex);
         }
     }},
};

// Answers null for a type without an entry, such as the -1 of a block that holds no record.
const CellLoader* FindLoader(int16_t kind) {
    const auto* l = std::find_if(std::begin(kCellLoaders), std::end(kCellLoaders),
                                 [&](const CellLoader& c) { return c.kind == kind; });
    return l == std::end(kCellLoaders) ? nullptr : l;
}

} // namespace

void ExcelSheet::Load() {
    Worksheet& ws = book_->worksheets_[index_];
    // The grid reaches the largest row and column a cell record names, within
    // the 65,536 x 256 a sheet can hold.
    int maxRow = 0, maxColumn = 0;
    for (auto& block : ws.cellTable_.rowBlocks_)
        for (auto& cell : block.cellBlocks_) {
            const CellLoader* loader = FindLoader(cell->Type());
            if (!loader) continue;
            const int last = loader->lastColumn(*cell);
            // A column past the limit, say 300, must not size the grid, and the record's row is
            // then ignored as well. The second pass still visits the record, where At drops
            // whatever falls outside.
            if (last < 0 || last >= kMaxColumns) continue;
            maxRow = std::max<int>(maxRow, cell->RowNumber());
            maxColumn = std::max(maxColumn, last);
        }
    // A sheet without counting cells still gets a 1 x 1 grid, as both maxima start at 0.
    rows_ = maxRow + 1;
    columns_ = maxColumn + 1;
    cells_.assign(rows_, std::vector<ExcelCell>(columns_));
    LoadContext context{*this, book_->workbook_.sst_};
    // Runs only after the grid has its final size, because At does not grow it. Records apply in
    // stored order, so a later value for the same cell replaces an earlier one.
    for (auto& block : ws.cellTable_.rowBlocks_)
        for (auto& cell : block.cellBlocks_)
            if (const CellLoader* loader = FindLoader(cell->Type())) loader->load(context, *cell);
    for (auto& m : ws.mergedCells_.mergedCellsVector)
        if (ExcelCell* cell = CellAt(m.firstRow, m.firstColumn)) {
            // The last row and column are inclusive, hence the + 1: rows 2 to 4 give 3. Only the
            // top-left cell carries the counts, and a range starting outside the grid is skipped.
            cell->SetMergedRows(static_cast<uint16_t>(m.lastRow - m.firstRow + 1));
            cell->SetMergedColumns(static_cast<uint16_t>(m.lastColumn - m.firstColumn + 1));
        }
}

// ---- ExcelBook ----

void ExcelBook::RebuildSheets() {
    // Drops the book's hold on its current sheets, so raw pointers from GetWorksheet or
    // AddWorksheet should not be kept across New or Load.
    sheets_.clear();
    for (std::size_t i = 0; i < worksheets_.size(); ++i) {
        auto sheet = std::make_shared<ExcelSheet>(this, static_cast<int>(i));
        sheet->colInfos_ = worksheets_[i].colinfos_;
        sheets_.push_back(std::move(sheet));
    }
}

// The book gets one sheet even when fewer are asked for; AddWorksheet makes the rest.
void ExcelBook::New(int sheets) {
    workbook_ = Workbook();
    workbook_.fonts_.assign(1, Workbook::Font());
    workbook_.XFs_.assign(21, Workbook::XF());
    workbook_.styles_.assign(6, Workbook::Style());
    // The default BoundSheet is named "Sheet1", so the next automatic name is "Sheet2".
    workbook_.boundSheets_.assign(1, Workbook::BoundSheet());
    worksheets_.assign(1, Worksheet());
    RebuildSheets();
    for (int i = 1; i < sheets; ++i)
        AddWorksheet();
}

ExcelSheet* ExcelBook::AddWorksheet(std::string_view name, int position) {
    const int count = SheetCount();
    // Position -1 appends, and so does a position equal to the count.
    if (position != -1 && (position < 0 || position > count)) return nullptr;
    for (const auto& b : workbook_.boundSheets_)
        if (!b.name.IsWide() && b.name.narrow == name) return nullptr;
    const std::size_t at =
        position == -1 ? static_cast<std::size_t>(count) : static_cast<std::size_t>(position);
    Workbook::BoundSheet bound;
    bound.name = ShortString(name);
    // boundSheets_, worksheets_ and sheets_ run in parallel: entry i of each describes the same
    // sheet, so an insertion must go into all three at the same place.
    workbook_.boundSheets_.insert(workbook_.boundSheets_.begin() + static_cast<std::ptrdiff_t>(at), bound);
    Worksheet ws;
    // The default options mark a sheet as selected. Clearing the bit here turns 0x06B6 into 0x04B6
    // and leaves the first sheet made by New as the selected one.
    ws.window2_.options &= static_cast<uint16_t>(~Worksheet::Window2::kSelected);
    worksheets_.insert(worksheets_.begin() + static_cast<std::ptrdiff_t>(at), std::move(ws));
    auto sheet = std::make_shared<ExcelSheet>(this, static_cast<int>(at));
    sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(at), sheet);
    // Sheets behind the new one moved up by one and find their worksheet by index, so they are
    // renumbered: inserting at 0 turns 0, 1, 2 into 1, 2, 3.
    for (std::size_t i = at + 1; i < sheets_.size(); ++i)
        sheets_[i]->index_ = static_cast<int>(i);
    return sheet.get();
}

ExcelSheet* ExcelBook::AddWorksheet(int position) {
    // Checked before the loop, which takes null to mean a name in use and would never end on a bad
    // position.
    if (position != -1 && (position < 0 || position > SheetCount())) return nullptr;
    // Starts at the count plus one and skips taken names: with "Sheet1" and "Sheet3" present, 3 is
    // refused and the new sheet is "Sheet4".
    for (int k = SheetCount() + 1;; ++k)
        if (ExcelSheet* s = AddWorksheet("Sheet" + std::to_string(k), position)) return s;
}

ExcelSheet* ExcelBook::GetWorksheet(int index) {
    return index >= 0 && index < SheetCount() ? sheets_[index].get() : nullptr;
}

bool ExcelBook::Load(std::span<const uint8_t> stream) {
    // Everything is parsed into locals first, so a stream refused halfway leaves the book as it
    // was.
    Workbook globals;
    if (!globals.Read(stream)) return false;
    std::vector<Worksheet> sheets(globals.boundSheets_.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const uint64_t pos = globals.boundSheets_[i].BOFpos;
        // BOFpos counts from the start of the stream, not from the end of the globals. It is
        // checked before subspan, whose behaviour is undefined for an offset past the end.
        if (pos >= stream.size() || !sheets[i].Read(stream.subspan(pos))) return false;
    }
    workbook_ = std::move(globals);
    worksheets_ = std::move(sheets);
    // Comes after both moves, since each new sheet fills its cells from worksheets_ and the shared
    // strings in workbook_.
    RebuildSheets();
    return true;
}

} // namespace YExcel
