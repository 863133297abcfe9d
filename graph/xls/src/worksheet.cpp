// The worksheet records, the cell table and its position fields.
#include "yexcel/worksheet.h"

#include <algorithm>

namespace YExcel {

namespace {

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;
using Formula = CellBlock::Formula;

bool Fixed(Record& r, uint64_t n, uint16_t code, uint32_t size) {
    return n && r.code == code && r.dataSize == size;
}

// Gives a fixed-size record its header values; the 4 extra bytes in recordSize are the code and
// length words.
void SetFixed(Record& r, uint16_t code, uint32_t size) {
    r.code = code;
    r.dataSize = size;
    r.recordSize = size + 4;
}

// Reads a fixed-size record and hands its fields to `load`.
template <typename Load>
uint64_t ReadFixed(Record& r, std::span<const uint8_t> bytes, uint16_t code, uint32_t size, Load load) {
    // The qualified call picks the base version. A plain r.Read would dispatch to the derived
    // Read, which calls this function again without end.
    const uint64_t n = r.Record::Read(bytes);
    if (!Fixed(r, n, code, size)) return 0;
    // `load` runs once the code and size are known to be right, so a refused record leaves the
    // fields unchanged.
    ByteReader in(r.data);
    load(in);
    return in.failed() ? 0 : n;
}

// Each record's fields in file order, listed once: Write hands them to a
// ByteWriter and Read to a ByteReader, which take the same calls (the
// writer by value, the reader by reference).
template <typename IO, typename... T> void U16s(IO& io, T&... v) {
    (io.u16(v), ...);
}

// The rest of a record's data, kept as bytes.
void Rest(ByteWriter& w, std::vector<uint8_t>& bytes) {
    w.bytes(bytes);
}
// Takes everything that is left, so it has to be the last call in a Fields function; a field
// listed after it would find no data.
void Rest(ByteReader& r, std::vector<uint8_t>& bytes) {
    const auto rest = r.take(r.remaining());
    bytes.assign(rest.begin(), rest.end());
}

// The row, column and format that open every cell record.
template <typename IO, typename C> void CellHead(IO& io, C& c) {
    // These 6 bytes are the same in the single-cell records, and the sizes in their constructors
    // include them.
    U16s(io, c.row, c.column, c.XFRecordIndex);
}

// The cell range that opens ARRAY, SHRFMLA and TABLE.
template <typename IO, typename R> void Range(IO& io, R& r) {
    // Six bytes: rows are 16 bits wide and columns 8, so the range cannot reach past column 255.
    U16s(io, r.firstRowIndex, r.lastRowIndex);
    io.u8(r.firstColumnIndex);
    io.u8(r.lastColumnIndex);
}

template <typename IO> void Fields(IO& io, Worksheet::Index& x) {
    for (uint32_t* v : {&x.unused1, &x.firstUsedRowIndex, &x.firstUnusedRowIndex, &x.unused2})
        io.u32(*v);
    // The loop covers the entries that are already in the list. Before reading, the list must have
    // been sized from dataSize, or the positions would be left unread.
    for (uint32_t& p : x.DBCellPos)
        io.u32(p);
}

template <typename IO> void Fields(IO& io, Worksheet::ColInfo& x) {
    // Six words make the 12 bytes that ColInfo's constructor and Read expect.
    U16s(io, x.firstColumnIndex, x.lastColumnIndex, x.columnWidth, x.XFRecordIndex, x.options, x.unused);
}

template <typename IO> void Fields(IO& io, Worksheet::Dimensions& x) {
    // 4 + 4 + 3 * 2 = 14 bytes. The "last used" values are one past the end, so an equal first and
    // last means an empty range.
    io.u32(x.firstUsedRowIndex);
    io.u32(x.lastUsedRowIndexPlusOne);
    U16s(io, x.firstUsedColumnIndex, x.lastUsedColumnIndexPlusOne, x.unused);
}

template <typename IO> void Fields(IO& io, RowBlock::Row& x) {
    // Six words and the 32-bit options give 16 bytes of data, 20 with the header. SetPositions
    // relies on that 20.
    U16s(io, x.rowIndex, x.firstCellColIndex, x.lastCellColIndexPlusOne, x.height, x.unused1, x.unused2);
    io.u32(x.options);
}

template <typename IO> void Fields(IO& io, Worksheet::Window2& x) {
    U16s(io, x.options, x.firstVisibleRowIndex, x.firstVisibleColumnIndex, x.gridLineColourPaletteIndex,
         x.unused1, x.magnificationFactorPageBreakPreview, x.magnificationFactorNormalView);
    io.u32(x.unused2);
}

template <typename IO> void Fields(IO& io, CellBlock::Blank& x) {
    CellHead(io, x);
}

template <typename IO> void Fields(IO& io, CellBlock::BoolErr& x) {
    CellHead(io, x);
    io.u8(x.value);
    io.u8(x.error);
}

template <typename IO> void Fields(IO& io, CellBlock::LabelSST& x) {
    CellHead(io, x);
    io.u32(x.SSTRecordIndex);
}

// MULBLANK and MULRK: one entry per column from `column` to `lastColumnIndex`.
template <typename IO> void Fields(IO& io, CellBlock::MulBlank& x) {
    // CellHead does not fit here, because the formats come one per column and not once after the
    // column.
    U16s(io, x.row, x.column);
    for (uint16_t& v : x.XFRecordIndices)
        io.u16(v);
    // Written as stored. It must equal `column` plus the number of entries minus 1, or Read will
    // refuse the record.
    io.u16(x.lastColumnIndex);
}

template <typename IO> void Fields(IO& io, CellBlock::MulRK& x) {
    U16s(io, x.row, x.column);
    // An entry is a format word and a 32-bit value, 6 bytes, which is the multiplier in
    // MulRK::DataSize.
    for (auto& e : x.XFRK_) {
        io.u16(e.XFRecordIndex);
        io.u32(e.RKValue);
    }
    io.u16(x.lastColumnIndex);
}

template <typename IO> void Fields(IO& io, CellBlock::Number& x) {
    CellHead(io, x);
    io.f64(x.value);
}

template <typename IO> void Fields(IO& io, CellBlock::RK& x) {
    CellHead(io, x);
    io.u32(x.value);
}

template <typename IO> void Fields(IO& io, Formula::Array& x) {
    // The range (6), options (2) and unused field (4) make the 12 bytes that come before the
    // formula.
    Range(io, x);
    io.u16(x.options);
    io.u32(x.unused);
    Rest(io, x.formula);
}

template <typename IO> void Fields(IO& io, Formula::ShrFmla& x) {
    // Six bytes of range and one word give the 8 fixed bytes counted in ShrFmla::DataSize.
    Range(io, x);
    io.u16(x.unused);
    Rest(io, x.formula);
}

template <typename IO> void Fields(IO& io, Formula::Table& x) {
    Range(io, x);
    U16s(io, x.options, x.inputCellRowIndex, x.inputCellColumnIndex, x.inputCellRowIndex2,
         x.inputCellColumnIndex2);
}

template <typename IO> void Fields(IO& io, Formula& x) {
    CellHead(io, x);
    // The result is passed on as raw bytes and not as a number. With 6 bytes before it and 6
    // after, it completes the 20 fixed bytes of the record.
    io.bytes(x.result.data(), x.result.size());
    io.u16(x.options);
    io.u32(x.unused);
    Rest(io, x.RPNtoken);
}

template <typename IO> void Fields(IO& io, RowBlock::DBCell& x) {
    io.u32(x.firstRowOffset);
    for (uint16_t& o : x.offsets)
        io.u16(o);
}

template <typename IO> void Fields(IO& io, Worksheet::MergedCells::MergedCell& x) {
    U16s(io, x.firstRow, x.lastRow, x.firstColumn, x.lastColumn);
}

// A record of variable size: its fields after the caller has sized its lists.
template <typename R> uint64_t ReadSized(R& rec, uint64_t n) {
    // Expects Record::Read to have filled rec.data already. `n` is handed through so that callers
    // can return the result directly.
    ByteReader r(rec.data);
    Fields(r, rec);
    return r.failed() ? 0 : n;
}

} // namespace

// ---- INDEX, COLINFO, DIMENSIONS, ROW, WINDOW2 ----

Worksheet::Index::Index() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

// 16 is the four leading 32-bit fields; each position adds 4 more.
uint32_t Worksheet::Index::DataSize() {
    return dataSize = Saturate32(16 + 4 * uint64_t(DBCellPos.size()));
}
uint32_t Worksheet::Index::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t Worksheet::Index::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Worksheet::Index::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    // The length must be 16 plus a multiple of 4. For example, 24 gives two positions, while 22 is
    // refused.
    if (!n || code != kCode || dataSize < 16 || dataSize % 4) return 0;
    DBCellPos.assign((dataSize - 16) / 4, 0);
    return ReadSized(*this, n);
}

Worksheet::ColInfo::ColInfo() {
    SetFixed(*this, kCode, 12);
}

uint64_t Worksheet::ColInfo::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Worksheet::ColInfo::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 12, [&](ByteReader& r) { Fields(r, *this); });
}

// This is a run of COLINFO records without a header of its own, so an empty list has size 0 and
// writes nothing.
uint32_t Worksheet::ColInfos::RecordSize() {
    uint64_t size = 0;
    for (auto& c : colinfo)
        size += c.RecordSize();
    return Saturate32(size);
}

uint64_t Worksheet::ColInfos::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    for (auto& c : colinfo)
        c.Write(out);
    return out.failed() ? 0 : out.position() - start;
}

// One call reads one COLINFO and appends it. Worksheet::Read calls this for each such record it
// meets, and that builds up the list.
uint64_t Worksheet::ColInfos::Read(std::span<const uint8_t> bytes) {
    colinfo.emplace_back();
    const uint64_t n = colinfo.back().Read(bytes);
    if (!n) colinfo.pop_back();
    return n;
}

Worksheet::Dimensions::Dimensions() {
    SetFixed(*this, kCode, 14);
}

uint64_t Worksheet::Dimensions::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Worksheet::Dimensions::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 14, [&](ByteReader& r) { Fields(r, *this); });
}

RowBlock::Row::Row() {
    SetFixed(*this, kCode, 16);
}

uint64_t RowBlock::Row::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t RowBlock::Row::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 16, [&](ByteReader& r) { Fields(r, *this); });
}

Worksheet::Window2::Window2() {
    SetFixed(*this, kCode, 18);
}

uint64_t Worksheet::Window2::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Worksheet::Window2::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 18, [&](ByteReader& r) { Fields(r, *this); });
}

// ---- cell records ----

CellBlock::Blank::Blank() {
    SetFixed(*this, kCode, 6);
}

uint64_t CellBlock::Blank::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::Blank::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 6, [&](ByteReader& r) { Fields(r, *this); });
}

CellBlock::BoolErr::BoolErr() {
    SetFixed(*this, kCode, 8);
}

uint64_t CellBlock::BoolErr::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::BoolErr::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 8, [&](ByteReader& r) { Fields(r, *this); });
}

CellBlock::LabelSST::LabelSST() {
    SetFixed(*this, kCode, 10);
}

uint64_t CellBlock::LabelSST::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::LabelSST::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 10, [&](ByteReader& r) { Fields(r, *this); });
}

CellBlock::MulBlank::MulBlank() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

// The 6 fixed bytes are the row, the first column and the last column; each format adds 2.
uint32_t CellBlock::MulBlank::DataSize() {
    return dataSize = Saturate32(6 + 2 * uint64_t(XFRecordIndices.size()));
}
uint32_t CellBlock::MulBlank::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t CellBlock::MulBlank::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::MulBlank::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode || dataSize < 6) return 0;
    // The last-column word gives the count, which must match the data.
    const uint16_t first = varnik::os::loadLE<uint16_t>(data.data() + 2);
    // The first column sits after the row word and the last column in the final two bytes. Both
    // can be loaded because dataSize is at least 6.
    const uint16_t last = varnik::os::loadLE<uint16_t>(data.data() + dataSize - 2);
    // Columns 3 to 7 make 5 entries, so dataSize must be 6 + 2 * 5 = 16. The order test comes
    // first because the unsigned difference would wrap.
    if (last < first || 6 + 2 * (uint64_t(last) - first + 1) != dataSize) return 0;
    // Fields reads as many formats as the list holds, so it is sized before ReadSized is called.
    XFRecordIndices.assign(last - first + 1, 0);
    return ReadSized(*this, n);
}

CellBlock::MulRK::MulRK() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

uint32_t CellBlock::MulRK::DataSize() {
    return dataSize = Saturate32(6 + 6 * uint64_t(XFRK_.size()));
}
uint32_t CellBlock::MulRK::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t CellBlock::MulRK::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::MulRK::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode || dataSize < 6) return 0;
    const uint16_t first = varnik::os::loadLE<uint16_t>(data.data() + 2);
    const uint16_t last = varnik::os::loadLE<uint16_t>(data.data() + dataSize - 2);
    // The same check with 6 bytes per entry: columns 2 to 4 give 3 entries and a dataSize of 6 +
    // 18 = 24.
    if (last < first || 6 + 6 * (uint64_t(last) - first + 1) != dataSize) return 0;
    XFRK_.assign(last - first + 1, {});
    return ReadSized(*this, n);
}

CellBlock::Number::Number() {
    SetFixed(*this, kCode, 14);
}

uint64_t CellBlock::Number::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::Number::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 14, [&](ByteReader& r) { Fields(r, *this); });
}

CellBlock::RK::RK() {
    SetFixed(*this, kCode, 10);
}

uint64_t CellBlock::RK::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t CellBlock::RK::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 10, [&](ByteReader& r) { Fields(r, *this); });
}

// ---- FORMULA and the records that follow it ----

Formula::Array::Array() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

uint32_t Formula::Array::DataSize() {
    return dataSize = Saturate32(12 + uint64_t(formula.size()));
}
uint32_t Formula::Array::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t Formula::Array::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Formula::Array::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode || dataSize < 12) return 0;
    // The 12 fixed bytes are certain by now; what is left becomes the formula, which may be empty.
    return ReadSized(*this, n);
}

Formula::ShrFmla::ShrFmla() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

Formula::ShrFmla1::ShrFmla1() {
    // Just the code differs from ShrFmla. Read compares against it, so it must be set before a
    // record is read.
    code = kCode;
}

uint32_t Formula::ShrFmla::DataSize() {
    return dataSize = Saturate32(8 + uint64_t(formula.size()));
}
uint32_t Formula::ShrFmla::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t Formula::ShrFmla::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Formula::ShrFmla::Read(std::span<const uint8_t> bytes) {
    // Must be saved first, as Record::Read overwrites `code` with the one found in the data.
    const uint16_t expected = code; // 0x00BC or 0x04BC, by the class
    const uint64_t n = Record::Read(bytes);
    if (!n || code != expected || dataSize < 8) return 0;
    return ReadSized(*this, n);
}

Formula::Table::Table() {
    SetFixed(*this, kCode, 16);
}

uint64_t Formula::Table::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t Formula::Table::Read(std::span<const uint8_t> bytes) {
    return ReadFixed(*this, bytes, kCode, 16, [&](ByteReader& r) { Fields(r, *this); });
}

Formula::String::String() {
    code = kCode;
    dataSize = 0;
    // Zero, without even a header, because an empty string writes no record at all.
    recordSize = 0;
}

namespace {

// A STRING record's text is one long string: when it runs past a record, the
// characters go on in CONTINUE records that each open with the option byte.
struct StringLayout {
    uint32_t units;
    bool wide;
    uint64_t dataSize;
    // Offsets in the data where a CONTINUE record begins. Option bytes already placed are counted
    // in them, record headers are not.
    std::vector<uint32_t> cuts;
};

// Works out how a text is spread over records without writing it, so the size and the bytes come
// from the same plan.
StringLayout LayOutString(std::u16string_view text) {
    StringLayout l{};
    l.units = static_cast<uint32_t>(CutUnits(text, kMaxTextUnits));
    // The width is settled once, for the part of the text that is kept. A single character that
    // does not fit in a byte makes all the chunks wide.
    l.wide = !FitsNarrow(text.substr(0, l.units));
    const uint32_t width = l.wide ? 2 : 1;
    // The first record gives up 3 bytes, for the count word and the option byte.
    uint32_t done = std::min(l.units, (kMaxRecordData - 3) / width);
    l.dataSize = 3 + uint64_t(done) * width;
    // If a record held 100 bytes, 250 narrow characters would go out as 97, 99 and 54, with cuts
    // at 100 and 200. dataSize would be 255: the 250 characters, 3 header bytes and 2 option
    // bytes.
    while (done < l.units) {
        l.cuts.push_back(static_cast<uint32_t>(l.dataSize));
        const uint32_t take = std::min(l.units - done, (kMaxRecordData - 1) / width);
        l.dataSize += 1 + uint64_t(take) * width;
        done += take;
    }
    return l;
}

} // namespace

uint32_t Formula::String::DataSize() {
    if (string.empty()) return dataSize = 0;
    const auto l = LayOutString(string);
    // Kept in the record because RecordSize needs the number of cuts.
    continueIndices = l.cuts;
    return dataSize = static_cast<uint32_t>(l.dataSize);
}

uint32_t Formula::String::RecordSize() {
    if (string.empty()) return recordSize = 0;
    // Has to run before continueIndices.size() is taken below, since it is what brings the cuts up
    // to date.
    DataSize();
    return recordSize = ChunkedSize(dataSize, continueIndices.size());
}

uint64_t Formula::String::Write(ByteWriter& out) {
    // Here 0 means that there was nothing to write, not that writing failed, so callers have to
    // look at out.failed() instead.
    if (string.empty()) return 0;
    const auto l = LayOutString(string);
    return WriteFields(out, [&](ByteWriter& w) {
        w.u16(static_cast<uint16_t>(l.units));
        w.u8(l.wide ? 1 : 0);
        std::size_t cut = 0;
        for (uint32_t i = 0; i < l.units; ++i) {
            // The cuts are offsets from the start of this record's data, so the comparison holds
            // as long as `w` starts at position 0 there.
            if (cut < l.cuts.size() && w.position() == l.cuts[cut]) {
                w.u8(l.wide ? 1 : 0);
                ++cut;
            }
            if (l.wide)
                w.u16(string[i]);
            else
                w.u8(static_cast<uint8_t>(string[i]));
        }
    });
}

// Goes character by character, because the option byte at a cut can change the width in the middle
// of the text.
uint64_t Formula::String::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode) return 0;
    ByteReader r(data);
    uint16_t count = 0;
    uint8_t option = 0;
    if (!r.u16(count) || !r.u8(option)) return 0;
    // The characters are appended below, so text from an earlier read must go first.
    string.clear();
    std::size_t cut = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Drops cuts that lie behind the reader, so the test below compares against the next one
        // ahead.
        while (cut < continueIndices.size() && continueIndices[cut] < r.position())
            ++cut;
        // A cut exactly here means that the next byte is an option byte and not text.
        if (cut < continueIndices.size() && continueIndices[cut] == r.position()) {
            if (!r.u8(option)) return 0;
            ++cut;
        }
        if (option & 1) {
            uint16_t u = 0;
            if (!r.u16(u)) return 0;
            string.push_back(static_cast<char16_t>(u));
        } else {
            uint8_t b = 0;
            if (!r.u8(b)) return 0;
            string.push_back(static_cast<char16_t>(b));
        }
    }
    return n;
}

namespace {

struct FollowingKind {
    uint16_t code;
    // Returns the member as a Record, so one table serves both Read, which finds it by the code in
    // the data, and Following.
    Record& (*member)(Formula&);
};

// The records that may follow a FORMULA, by their numbers.
const FollowingKind kFollowingKinds[] = {
    {Formula::Table::kCode, [](Formula& f) -> Record& { return f.table_; }},
    {Formula::ShrFmla::kCode, [](Formula& f) -> Record& { return f.shrfmla_; }},
    {Formula::Array::kCode, [](Formula& f) -> Record& { return f.array_; }},
    {Formula::ShrFmla1::kCode, [](Formula& f) -> Record& { return f.shrfmla1_; }},
};

// The code is an int32_t so that -1 can stand for "no record": the table's codes are unsigned
// 16-bit values and cannot equal it.
const FollowingKind* FindFollowing(int32_t code) {
    const auto* k = std::find_if(std::begin(kFollowingKinds), std::end(kFollowingKinds),
                                 [&](const FollowingKind& f) { return f.code == code; });
    return k == std::end(kFollowingKinds) ? nullptr : k;
}

} // namespace

Formula::Formula() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

// RecordType decides which of the four members belongs to this formula. The others exist but are
// neither counted nor written, and a value outside the table means that nothing follows.
Record* Formula::Following() {
    const auto* k = FindFollowing(RecordType);
    return k ? &k->member(*this) : nullptr;
}

uint32_t Formula::DataSize() {
    // 20 fixed bytes, as listed in Fields, and then the tokens.
    return dataSize = Saturate32(20 + uint64_t(RPNtoken.size()));
}

// Covers more than the FORMULA record itself: the one that may follow it and the STRING are added,
// which matches what Write emits.
uint32_t Formula::RecordSize() {
    uint64_t size = ChunkedSize(DataSize(), 0);
    if (Record* f = Following()) size += f->RecordSize();
    size += string_.RecordSize();
    return recordSize = Saturate32(size);
}

uint64_t Formula::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    // Cuts left from an earlier Read belong to the old data and need not match the current tokens.
    continueIndices.clear();
    WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
    if (Record* f = Following()) f->Write(out);
    // An empty string_ adds nothing here, so formulas without a text result need no special case.
    string_.Write(out);
    return out.failed() ? 0 : out.position() - start;
}

// Reads the FORMULA, then at most one record from the table above, then an optional STRING. The
// byte count covers all of them, so the caller goes on after the whole group.
uint64_t Formula::Read(std::span<const uint8_t> bytes) {
    uint64_t n = Record::Read(bytes);
    if (!n || code != kCode || dataSize < 20) return 0;
    if (!ReadSized(*this, n)) return 0;
    // Forgets what an earlier read found; otherwise a formula with nothing after it would still
    // write the old record.
    RecordType = -1;
    string_.string.clear();
    auto peek = [&]() -> int32_t {
        // `n` is captured by reference, so after the following record has been added the same call
        // looks at the one behind it. With fewer than 4 bytes left it gives -1, which matches no
        // code.
        return n + 4 <= bytes.size() ? varnik::os::loadLE<uint16_t>(bytes.data() + n) : -1;
    };
    if (const auto* k = FindFollowing(peek())) {
        const uint64_t m = k->member(*this).Read(bytes.subspan(n));
        // Once its code is recognised the following record is required to parse; if it does not,
        // the whole formula is refused.
        if (!m) return 0;
        RecordType = k->code;
        n += m;
    }
    // Looked for after the following record, in the order in which Write puts them.
    if (peek() == String::kCode) {
        const uint64_t m = string_.Read(bytes.subspan(n));
        if (!m) return 0;
        n += m;
    }
    // recordSize of a FORMULA counts what follows it, as RecordSize () does.
    recordSize = Saturate32(n);
    return n;
}

// ---- CellBlock ----

namespace {

struct CellKind {
    int16_t code;
    CellRecord* (*make)();
};

// The caller owns the new object. SetType hands it to record_ straight away.
template <typename T> CellRecord* Make() {
    return new T();
}

// The one list of cell types. SetType and Worksheet::Read both look here, so an entry added to it
// is known to both.
const CellKind kCellKinds[] = {
    {Formula::kCode, Make<Formula>},
    {CellBlock::MulRK::kCode, Make<CellBlock::MulRK>},
    {CellBlock::MulBlank::kCode, Make<CellBlock::MulBlank>},
    {CellBlock::LabelSST::kCode, Make<CellBlock::LabelSST>},
    {CellBlock::Blank::kCode, Make<CellBlock::Blank>},
    {CellBlock::Number::kCode, Make<CellBlock::Number>},
    {CellBlock::BoolErr::kCode, Make<CellBlock::BoolErr>},
    {CellBlock::RK::kCode, Make<CellBlock::RK>},
};

const CellKind* FindCellKind(int32_t code) {
    const auto* k = std::find_if(std::begin(kCellKinds), std::end(kCellKinds),
                                 [&](const CellKind& c) { return c.code == code; });
    return k == std::end(kCellKinds) ? nullptr : k;
}

} // namespace

CellBlock::CellBlock() = default;
CellBlock::~CellBlock() = default;

// Asking for the current type again keeps the record and its contents. Any other type destroys the
// old record first, and an unknown one leaves the block without a record and with type -1.
void CellBlock::SetType(int16_t kind) {
    if (kind == type_) return;
    record_.reset();
    const auto* k = FindCellKind(kind);
    type_ = k ? kind : -1;
    if (k) record_.reset(k->make());
}

uint16_t CellBlock::RowNumber() const {
    // Row 0 is also a valid row, so a result of 0 does not tell an empty block from a cell in the
    // first row.
    return record_ ? record_->row : 0;
}
uint16_t CellBlock::ColumnNumber() const {
    return record_ ? record_->column : 0;
}
uint32_t CellBlock::RecordSize() {
    return record_ ? record_->RecordSize() : 0;
}
uint64_t CellBlock::Write(ByteWriter& out) {
    return record_ ? record_->Write(out) : 0;
}

uint64_t CellBlock::Read(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return 0;
    // The code in the data chooses the class before the record is parsed. The old cell may
    // therefore be gone even if the read then fails.
    SetType(static_cast<int16_t>(varnik::os::loadLE<uint16_t>(bytes.data())));
    return record_ ? record_->Read(bytes) : 0;
}

// Delegates to the constructor below, which does the counting, so a default reference owns a fresh
// block of its own.
RowBlock::CellBlockRef::CellBlockRef() : CellBlockRef(new CellBlock()) {}
// Takes a share in the block, which must not be null and must come from `new`, as the last
// reference to go deletes it.
RowBlock::CellBlockRef::CellBlockRef(CellBlock* block) : block_(block) {
    ++block_->refCount;
}
// Copies the reference and not the cell: a change made through one copy is seen through the other.
RowBlock::CellBlockRef::CellBlockRef(const CellBlockRef& other) : block_(other.block_) {
    ++block_->refCount;
}
RowBlock::CellBlockRef& RowBlock::CellBlockRef::operator=(const CellBlockRef& other) {
    // The count goes up before the old one goes down. In a self-assignment with a single
    // reference, the other order would reach zero and delete the block still in use.
    ++other.block_->refCount;
    if (--block_->refCount == 0) delete block_;
    block_ = other.block_;
    return *this;
}
RowBlock::CellBlockRef::~CellBlockRef() {
    if (--block_->refCount == 0) delete block_;
}

// ---- DBCELL, row blocks, the cell table ----

RowBlock::DBCell::DBCell() {
    code = kCode;
    DataSize();
    recordSize = dataSize + 4;
}

uint32_t RowBlock::DBCell::DataSize() {
    // A 32-bit offset and one word per entry.
    return dataSize = Saturate32(4 + 2 * uint64_t(offsets.size()));
}
uint32_t RowBlock::DBCell::RecordSize() {
    return recordSize = ChunkedSize(DataSize(), 0);
}

uint64_t RowBlock::DBCell::Write(ByteWriter& out) {
    return WriteFields(out, [&](ByteWriter& w) { Fields(w, *this); });
}

uint64_t RowBlock::DBCell::Read(std::span<const uint8_t> bytes) {
    const uint64_t n = Record::Read(bytes);
    if (!n || code != kCode || dataSize < 4 || dataSize % 2) return 0;
    // Sized from the data before the fields are read. A dataSize of 10 gives three offsets.
    offsets.assign((dataSize - 4) / 2, 0);
    return ReadSized(*this, n);
}

uint64_t RowBlock::RecordSize() {
    uint64_t size = dbcell_.RecordSize();
    for (auto& r : rows_)
        size += r.RecordSize();
    for (auto& c : cellBlocks_)
        size += c->RecordSize();
    return size;
}

// Rows come first, then all the cells, then DBCELL. SetPositions computes its offsets from exactly
// this order.
uint64_t RowBlock::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    for (auto& r : rows_)
        r.Write(out);
    for (auto& c : cellBlocks_)
        c->Write(out);
    dbcell_.Write(out);
    return out.failed() ? 0 : out.position() - start;
}

// The sum stays in 64 bits here and is narrowed once, in Worksheet::DataSize.
uint64_t Worksheet::CellTable::RecordSize() {
    uint64_t size = 0;
    for (auto& b : rowBlocks_)
        size += b.RecordSize();
    return size;
}

uint64_t Worksheet::CellTable::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    for (auto& b : rowBlocks_)
        b.Write(out);
    return out.failed() ? 0 : out.position() - start;
}

// ---- MERGEDCELLS ----

uint64_t Worksheet::MergedCells::MergedCell::Write(ByteWriter& out) {
    // Writes the bare 8 bytes with no header, since the ranges sit inside the record built by
    // MergedCells::Write.
    Fields(out, *this);
    return out.failed() ? 0 : 8;
}

uint64_t Worksheet::MergedCells::MergedCell::Read(std::span<const uint8_t> bytes) {
    // The span may run on past this range; just its first 8 bytes are used.
    ByteReader r(bytes);
    Fields(r, *this);
    return r.failed() ? 0 : 8;
}

uint32_t Worksheet::MergedCells::RecordSize() {
    const uint64_t m = mergedCellsVector.size();
    // Division rounded up: one range more than kRangesPerRecord needs a second record, and no
    // ranges need none. Each record costs 6 bytes besides its ranges, 4 for the header and 2 for
    // the count.
    const uint64_t records = (m + kRangesPerRecord - 1) / kRangesPerRecord;
    return Saturate32(8 * m + 6 * records);
}

uint64_t Worksheet::MergedCells::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    // A long list is split into several complete records, each with its own header and count,
    // instead of running on in CONTINUE records.
    for (std::size_t i = 0; i < mergedCellsVector.size(); i += kRangesPerRecord) {
        const std::size_t count = std::min<std::size_t>(kRangesPerRecord, mergedCellsVector.size() - i);
        out.u16(kCode);
        // The count word and 8 bytes per range, so 3 ranges give 26.
        out.u16(static_cast<uint16_t>(2 + 8 * count));
        out.u16(static_cast<uint16_t>(count));
        for (std::size_t k = 0; k < count; ++k)
            mergedCellsVector[i + k].Write(out);
    }
    return out.failed() ? 0 : out.position() - start;
}

// Appends to the ranges already there, because a sheet can hold several of these records.
uint64_t Worksheet::MergedCells::Read(std::span<const uint8_t> bytes) {
    Record r;
    const uint64_t n = r.Read(bytes);
    if (!n || r.code != kCode || r.dataSize < 2) return 0;
    const uint16_t count = varnik::os::loadLE<uint16_t>(r.data.data());
    // The count must agree with the length. This also ensures that each subspan in the loop has
    // its full 8 bytes.
    if (r.dataSize != 2 + 8 * uint32_t(count)) return 0;
    for (uint16_t k = 0; k < count; ++k) {
        mergedCellsVector.emplace_back();
        mergedCellsVector.back().Read(std::span<const uint8_t>(r.data).subspan(2 + 8 * std::size_t(k)));
    }
    return n;
}

// ---- the worksheet ----

Worksheet::Worksheet() = default;

uint32_t Worksheet::DataSize() {
    uint64_t size = uint64_t(bof_.RecordSize()) + index_.RecordSize() + colinfos_.RecordSize() +
                    dimensions_.RecordSize() + cellTable_.RecordSize() + window2_.RecordSize() +
                    mergedCells_.RecordSize() + eof_.RecordSize();
    return Saturate32(size);
}

// INDEX goes out before the cell table it points into, so SetPositions has to run first, after the
// last change to the contents.
uint64_t Worksheet::Write(ByteWriter& out) {
    const uint64_t start = out.position();
    bof_.Write(out);
    index_.Write(out);
    colinfos_.Write(out);
    dimensions_.Write(out);
    cellTable_.Write(out);
    window2_.Write(out);
    mergedCells_.Write(out);
    eof_.Write(out);
    return out.failed() ? 0 : out.position() - start;
}

// Fills in the positions that INDEX and the DBCELL records hold by adding up sizes in the order of
// Write. `bofPosition` is where the sheet's BOF will stand. DBCellPos should already have one
// entry per row block, as its length is part of INDEX's own size, and the cells of a block must be
// sorted by row.
void Worksheet::SetPositions(uint32_t bofPosition) {
    uint64_t pos = uint64_t(bofPosition) + bof_.RecordSize() + index_.RecordSize() + colinfos_.RecordSize() +
                   dimensions_.RecordSize();
    for (std::size_t b = 0; b < cellTable_.rowBlocks_.size(); ++b) {
        RowBlock& block = cellTable_.rowBlocks_[b];
        uint64_t rowsSize = 0, cellsSize = 0;
        for (auto& r : block.rows_)
            rowsSize += r.RecordSize();
        for (auto& c : block.cellBlocks_)
            cellsSize += c->RecordSize();
        pos += rowsSize + cellsSize;
        // `pos` has passed the block's rows and cells, so it now stands at its DBCELL. The list is
        // not extended here, because that would move everything after INDEX.
        if (b < index_.DBCellPos.size()) index_.DBCellPos[b] = Saturate32(pos);
        // The distance from the DBCELL back to the block's first ROW.
        block.dbcell_.firstRowOffset = Saturate32(rowsSize + cellsSize);
        // Entry 0: from the second ROW to the first cell; each later entry:
        // the size of the previous row's cells.
        block.dbcell_.offsets.assign(block.rows_.size(), 0);
        // 20 is the size of one ROW record. With two rows (40 bytes), the first holding a NUMBER
        // (18) and an RK (14), entry 0 is 20 and entry 1 is 32.
        uint64_t accumulator = rowsSize >= 20 ? rowsSize - 20 : 0;
        std::size_t cell = 0;
        for (std::size_t k = 0; k < block.rows_.size(); ++k) {
            // Consumes the cells of rows before row k, so for the first row nothing is normally
            // added. `cell` is not reset between rows, which is why the sort order matters.
            while (cell < block.cellBlocks_.size() &&
                   block.cellBlocks_[cell]->RowNumber() < block.rows_[k].rowIndex) {
                accumulator += block.cellBlocks_[cell]->RecordSize();
                ++cell;
            }
            // The entries are 16 bits wide, so a larger distance is held at 0xFFFF instead of
            // wrapping round.
            block.dbcell_.offsets[k] = static_cast<uint16_t>(std::min<uint64_t>(accumulator, 0xFFFF));
            accumulator = 0;
        }
        // Added last, so that the next block starts after this DBCELL.
        pos += block.dbcell_.RecordSize();
    }
}

namespace {

// Tracks, during one Worksheet::Read, whether the last row block still accepts records.
struct ReadState {
    bool blockOpen = false;
    RowBlock& Block(Worksheet& w) {
        // A block is made when the first record for it turns up, so a sheet without rows or cells
        // gets none.
        if (!blockOpen) {
            w.cellTable_.rowBlocks_.emplace_back();
            blockOpen = true;
        }
        return w.cellTable_.rowBlocks_.back();
    }
};

struct SheetReader {
    uint16_t code;
    uint64_t (*read)(Worksheet&, ReadState&, std::span<const uint8_t>);
};

const SheetReader kSheetReaders[] = {
    {Worksheet::Index::kCode,
     [](Worksheet& w, ReadState&, std::span<const uint8_t> b) { return w.index_.Read(b); }},
    {Worksheet::ColInfo::kCode,
     [](Worksheet& w, ReadState&, std::span<const uint8_t> b) { return w.colinfos_.Read(b); }},
    {Worksheet::Dimensions::kCode,
     [](Worksheet& w, ReadState&, std::span<const uint8_t> b) { return w.dimensions_.Read(b); }},
    {RowBlock::Row::kCode,
     [](Worksheet& w, ReadState& s, std::span<const uint8_t> b) -> uint64_t {
         auto& rows = s.Block(w).rows_;
         rows.emplace_back();
         const uint64_t n = rows.back().Read(b);
         // Takes the failed row out again, so the list holds just rows that were read in full.
         if (!n) rows.pop_back();
         return n;
     }},
    {RowBlock::DBCell::kCode,
     [](Worksheet& w, ReadState& s, std::span<const uint8_t> b) {
         const uint64_t n = s.Block(w).dbcell_.Read(b);
         // DBCELL closes its block; the next row or cell opens a new one.
         s.blockOpen = false;
         return n;
     }},
    {Worksheet::Window2::kCode,
     [](Worksheet& w, ReadState&, std::span<const uint8_t> b) { return w.window2_.Read(b); }},
    {Worksheet::MergedCells::kCode,
     [](Worksheet& w, ReadState&, std::span<const uint8_t> b) { return w.mergedCells_.Read(b); }},
};

} // namespace

// Resets the sheet, then reads records until EOF. Returns the bytes used, or 0 if a record fails
// or EOF is missing.
uint64_t Worksheet::Read(std::span<const uint8_t> bytes) {
    *this = Worksheet();
    // The positions then come solely from an INDEX record; if the sheet has none, the list stays
    // empty.
    index_.DBCellPos.clear();
    uint64_t pos = bof_.Read(bytes);
    if (!pos || bof_.type != BOF::kWorksheet) return 0;
    ReadState state;
    while (pos + 4 <= bytes.size()) {
        const auto rest = bytes.subspan(pos);
        const uint16_t next = varnik::os::loadLE<uint16_t>(rest.data());
        uint64_t n = 0;
        if (next == YEOF::kCode) {
            n = eof_.Read(rest);
            return n ? pos + n : 0;
        }
        const auto* reader = std::find_if(std::begin(kSheetReaders), std::end(kSheetReaders),
                                          [&](const SheetReader& r) { return r.code == next; });
        if (reader != std::end(kSheetReaders)) {
            n = reader->read(*this, state, rest);
        } else if (FindCellKind(next)) {
            // A new block for each cell, since copies of a reference share theirs. If the read
            // fails, the block is freed with this local reference.
            RowBlock::CellBlockRef cell;
            n = cell->Read(rest);
            // The row block is asked for after a successful read, so a bad cell does not open one.
            if (n) state.Block(*this).cellBlocks_.push_back(cell);
        } else {
            // Records of other types are measured and passed over; nothing of them is kept for
            // Write.
            Record skipped;
            n = skipped.Read(rest);
        }
        // A zero would leave `pos` unchanged and repeat the same record forever, so the whole read
        // stops here.
        if (!n) return 0;
        pos += n;
    }
    return 0;
}

} // namespace YExcel
