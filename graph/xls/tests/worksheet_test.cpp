// Worksheet records, row blocks and their position fields.
#include "helpers.h"

using namespace YExcel;
using namespace yexcel_test;
using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

namespace {

// A worksheet with one block of `rows` rows holding `perRow` NUMBER cells each.
Worksheet NumberBlock(uint16_t rows, uint16_t perRow) {
    Worksheet ws;
    // All rows go into this one block, the row records in one list and their cells, row after row,
    // in another.
    ws.cellTable_.rowBlocks_.resize(1);
    auto& block = ws.cellTable_.rowBlocks_[0];
    for (uint16_t r = 0; r < rows; ++r) {
        RowBlock::Row row;
        row.rowIndex = r;
        row.lastCellColIndexPlusOne = perRow;
        block.rows_.push_back(row);
        for (uint16_t c = 0; c < perRow; ++c) {
            // A new reference owns a block of its own. It must be declared inside the loop,
            // because copies share their block and one reference for all cells would make them the
            // same cell.
            RowBlock::CellBlockRef cell;
            // The type comes first: Get returns null for a kind the block does not hold.
            cell->SetType(CellBlock::Number::kCode);
            cell->Get<CellBlock::Number>()->row = r;
            cell->Get<CellBlock::Number>()->column = c;
            cell->Get<CellBlock::Number>()->value = r * 10 + c;
            block.cellBlocks_.push_back(cell);
        }
    }
    return ws;
}

} // namespace

TEST(Worksheet, RowBlockPositions) {
    const struct {
        const char* name;
        uint16_t rows, perRow;
        // Distance from the DBCELL record back to the first row record, with 20 bytes for a row
        // and 18 for a NUMBER: 2 * 20 + 6 * 18 = 148.
        uint32_t back;
        // The first offset runs from the end of the first row record to the first cell, so two
        // rows give 40 - 20 = 20 and a single row gives 0. Each later one is the size of the cells
        // of the row before: 3 * 18 = 54.
        std::vector<uint16_t> offsets;
    } cases[] = {
        {"two rows of three NUMBER", 2, 3, 2 * 20 + 6 * 18, {20, 54}},
        {"one row", 1, 3, 20 + 3 * 18, {0}},
        {"rows without cells keep 0", 3, 0, 60, {40, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Worksheet ws = NumberBlock(c.rows, c.perRow);
        // The argument is where the sheet starts in the stream. This call fills in the DBCELL and
        // INDEX fields, so it has to come before Write; for the first case the INDEX slot becomes
        // 1000 + 62 + 148 = 1210.
        ws.SetPositions(1000);
        const auto& db = ws.cellTable_.rowBlocks_[0].dbcell_;
        EXPECT_EQ(db.firstRowOffset, c.back);
        EXPECT_EQ(db.offsets, c.offsets);
        // The slot: BOF 20, INDEX 24, DIMENSIONS 18, then the rows and cells.
        EXPECT_EQ(ws.index_.DBCellPos[0], 1000 + 20 + 24 + 18 + c.back);

        // The buffer is exactly DataSize long, so a size that is too small makes the writer refuse
        // and one that is too large makes Write return less than the buffer holds.
        std::vector<uint8_t> buffer(ws.DataSize());
        ByteWriter out(buffer);
        EXPECT_EQ(ws.Write(out), buffer.size());
        Worksheet back;
        ASSERT_EQ(back.Read(buffer), buffer.size());
        ASSERT_EQ(back.cellTable_.rowBlocks_.size(), 1u);
        EXPECT_EQ(back.cellTable_.rowBlocks_[0].cellBlocks_.size(), size_t(c.rows) * c.perRow);
        EXPECT_EQ(back.cellTable_.rowBlocks_[0].dbcell_.offsets, c.offsets);
    }
}

TEST(Worksheet, EmptyGridHasNoRowBlock) {
    Worksheet ws;
    ws.SetPositions(658);
    // INDEX keeps one slot, set to 0, even without a row block, which is why it still counts 24
    // bytes below.
    EXPECT_EQ(ws.index_.DBCellPos, std::vector<uint32_t>{0});
    EXPECT_EQ(ws.DataSize(), 20u + 24 + 18 + 22 + 4);
    std::vector<uint8_t> buffer(ws.DataSize());
    ByteWriter out(buffer);
    ASSERT_EQ(ws.Write(out), buffer.size());
    std::vector<uint16_t> codes;
    for (const auto& h : Headers(buffer))
        codes.push_back(h.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0809, 0x020B, 0x0200, 0x023E, 0x000A}));
}

TEST(Worksheet, MergedCellRecords) {
    const struct {
        // A record takes 4 header bytes, 2 for the count and 8 per range. 1027 ranges give 8218
        // data bytes; one more would give 8226, past 8224, so it opens a second record.
        std::size_t ranges;
        uint32_t recordSize;
        std::vector<uint16_t> lengths;
    } cases[] = {
        {0, 0, {}},
        {1, 14, {10}},
        {1027, 8 * 1027 + 6, {8218}},
        {1028, 8 * 1028 + 12, {8218, 10}},
        {2055, 8 * 2055 + 18, {8218, 8218, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ranges);
        Worksheet::MergedCells merged;
        for (std::size_t i = 0; i < c.ranges; ++i) {
            Worksheet::MergedCells::MergedCell m;
            m.firstRow = m.lastRow = static_cast<uint16_t>(i);
            m.firstColumn = 1;
            m.lastColumn = 2;
            merged.mergedCellsVector.push_back(m);
        }
        EXPECT_EQ(merged.RecordSize(), c.recordSize);
        std::vector<uint8_t> buffer(c.recordSize);
        ByteWriter out(buffer);
        EXPECT_EQ(merged.Write(out), c.recordSize);
        const auto headers = Headers(buffer);
        EXPECT_EQ(Lengths(headers), c.lengths);
        Worksheet::MergedCells back;
        // Ranges past the limit go into further records of the same code, not into CONTINUE, and
        // Read appends to what the object already holds. offset points at the data, so 4 less is
        // the header.
        for (const auto& h : headers) {
            EXPECT_EQ(h.code, 0x00E5);
            EXPECT_EQ(back.Read(std::span<const uint8_t>(buffer).subspan(h.offset - 4)), 4u + h.length);
        }
        ASSERT_EQ(back.mergedCellsVector.size(), c.ranges);
        // back() on an empty vector is undefined, so the case without ranges skips this check.
        if (c.ranges) {
            EXPECT_EQ(back.mergedCellsVector.back().lastRow, c.ranges - 1);
        }
    }
}

// Cell records and the records that follow a FORMULA, written and read back.
TEST(Worksheet, CellRecordsReadBack) {
    CellBlock::Formula f;
    f.row = 3;
    f.column = 4;
    f.XFRecordIndex = 15;
    f.result = {1, 2, 3, 4, 5, 6, 0xFF, 0xFF};
    f.RPNtoken = {0x05, 0x00, 0x1E, 0x01, 0x00, 0x1E, 0x02};
    // RecordType selects the record that follows the FORMULA, here the one with code 0x04BC; the
    // cached text comes after it. Read takes in all three and returns their total size.
    f.RecordType = CellBlock::Formula::ShrFmla1::kCode;
    f.shrfmla1_.firstRowIndex = 3;
    f.shrfmla1_.lastRowIndex = 9;
    f.shrfmla1_.formula = {9, 8, 7};
    f.string_.string = u"Итог \U0001F600";
    const auto bytes = Written(f);
    std::vector<uint16_t> codes;
    for (const auto& h : Headers(bytes))
        codes.push_back(h.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0006, 0x04BC, 0x0207}));
    CellBlock::Formula back;
    ASSERT_EQ(back.Read(bytes), bytes.size());
    EXPECT_EQ(back.RecordType, 0x04BC);
    EXPECT_EQ(back.RPNtoken, f.RPNtoken);
    EXPECT_EQ(back.result, f.result);
    EXPECT_EQ(back.shrfmla1_.formula, f.shrfmla1_.formula);
    EXPECT_EQ(back.shrfmla1_.lastRowIndex, 9);
    EXPECT_EQ(back.string_.string, f.string_.string);

    // A cached text that fits Latin-1 is written narrow; a long one goes on in
    // CONTINUE records that open with the option byte.
    const struct {
        std::u16string text;
        uint8_t option;
        // 3 bytes of count and option come first. 9000 narrow characters leave 8221 in the first
        // record and 779 after a new option byte, hence 780. Wide ones are not split in half: 4110
        // fit in 8223 bytes, and the other 890 take 1781.
        std::vector<uint16_t> lengths;
    } strings[] = {
        {u"caf\u00e9", 0, {7}},
        {u"\u0416", 1, {5}},
        {std::u16string(9000, u'x'), 0, {8224, 780}},
        {std::u16string(5000, u'\u0416'), 1, {8223, 1781}},
    };
    for (const auto& s : strings) {
        CellBlock::Formula::String rec;
        rec.string = s.text;
        const auto b = Written(rec);
        const auto headers = Headers(b);
        EXPECT_EQ(Lengths(headers), s.lengths);
        // The option byte follows 4 header bytes and 2 count bytes.
        EXPECT_EQ(b[6], s.option);
        for (std::size_t i = 1; i < headers.size(); ++i)
            EXPECT_EQ(b[headers[i].offset], s.option);
        CellBlock::Formula::String r;
        ASSERT_EQ(r.Read(b), b.size());
        EXPECT_EQ(r.string, s.text);
    }
    CellBlock::Formula::String none;
    EXPECT_EQ(none.RecordSize(), 0u);

    // A MULRK whose last column disagrees with its length is refused.
    for (const char* bad :
         {"BD 00 0C 00 00 00 01 00 00 00 02 00 00 00 05 00", "BE 00 08 00 00 00 03 00 00 00 02 00"}) {
        // Both hold a single entry, so the last column must equal the first: the MULRK says 1 and
        // 5, the 0x00BE record 3 and 2.
        CellBlock block;
        EXPECT_EQ(block.Read(Hex(bad)), 0u) << bad;
    }
}

TEST(Worksheet, CellBlockKinds) {
    CellBlock block;
    EXPECT_EQ(block.Type(), -1);
    block.SetType(CellBlock::RK::kCode);
    ASSERT_NE(block.Get<CellBlock::RK>(), nullptr);
    EXPECT_EQ(block.Get<CellBlock::Number>(), nullptr);
    block.Get<CellBlock::RK>()->value = 77;
    block.SetType(CellBlock::RK::kCode);
    EXPECT_EQ(block.Get<CellBlock::RK>()->value, 77u) << "the same kind keeps its record";
    block.SetType(CellBlock::Number::kCode);
    EXPECT_EQ(block.Get<CellBlock::Number>()->value, 0.0);
    // An unknown code leaves the block without a record, so Write returns 0 and does not move the
    // cursor.
    block.SetType(0x1234);
    EXPECT_EQ(block.GetRecord(), nullptr);
    std::vector<uint8_t> buffer(4);
    ByteWriter out(buffer);
    EXPECT_EQ(block.Write(out), 0u);
    EXPECT_EQ(out.position(), 0u);

    // Shared between lists, freed with the last reference.
    RowBlock::CellBlockRef a;
    {
        // The copy adds a reference to the same block instead of cloning it; the end of this scope
        // takes the reference away again.
        RowBlock::CellBlockRef b = a;
        EXPECT_EQ(a->refCount, 2);
    }
    EXPECT_EQ(a->refCount, 1);
}
