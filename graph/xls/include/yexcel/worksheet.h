// One worksheet substream of an XLS stream: BOF, INDEX, column information,
// DIMENSIONS, the cell table cut into blocks of at most 32 rows (ROW records,
// cell records, DBCELL), WINDOW2, the merged ranges and EOF; the cell records
// themselves; and the position fields (INDEX slots, DBCELL offsets) that let a
// reader jump to a row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "yexcel/record.h"

namespace YExcel {

// What every cell record starts with: its row and (first) column.
class CellRecord : public Record {
public:
    uint16_t row = 0;
    uint16_t column = 0; // the first column for MULRK and MULBLANK
};

class Worksheet {
public:
    class Index : public Record {
    public:
        static constexpr uint16_t kCode = 0x020B;
        Index();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t DataSize() override;
        uint32_t RecordSize() override;
        uint32_t unused1 = 0;
        uint32_t firstUsedRowIndex = 0;
        uint32_t firstUnusedRowIndex = 0;
        uint32_t unused2 = 0;
        std::vector<uint32_t> DBCellPos = std::vector<uint32_t>(1, 0);
    };

    class ColInfo : public Record {
    public:
        static constexpr uint16_t kCode = 0x007D;
        ColInfo();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint16_t firstColumnIndex = 0, lastColumnIndex = 255;
        uint16_t columnWidth = 2560; // 1/256 of a character
        uint16_t XFRecordIndex = 0, options = 0, unused = 0;
    };

    class ColInfos {
    public:
        uint32_t RecordSize();
        uint64_t Write(ByteWriter& out);
        // Parses one COLINFO record and appends it.
        uint64_t Read(std::span<const uint8_t> bytes);
        std::vector<ColInfo> colinfo;
    };

    class Dimensions : public Record {
    public:
        static constexpr uint16_t kCode = 0x0200;
        Dimensions();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint32_t firstUsedRowIndex = 0, lastUsedRowIndexPlusOne = 0;
        uint16_t firstUsedColumnIndex = 0, lastUsedColumnIndexPlusOne = 0;
        uint16_t unused = 0;
    };

    class CellTable {
    public:
        class RowBlock {
        public:
            class Row : public Record {
            public:
                static constexpr uint16_t kCode = 0x0208;
                Row();
                uint64_t Read(std::span<const uint8_t> bytes) override;
                uint64_t Write(ByteWriter& out) override;
                uint16_t rowIndex = 0, firstCellColIndex = 0, lastCellColIndexPlusOne = 0;
                uint16_t height = 0x00FF; // twips
                uint16_t unused1 = 0, unused2 = 0;
                uint32_t options = 0x100;
            };

            class CellBlock {
            public:
                class Blank : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x0201;
                    Blank();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint16_t XFRecordIndex = 0;
                };
                class BoolErr : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x0205;
                    BoolErr();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint16_t XFRecordIndex = 0;
                    uint8_t value = 0;
                    uint8_t error = 0; // 1: value is an error code
                };
                class LabelSST : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x00FD;
                    LabelSST();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint16_t XFRecordIndex = 0;
                    uint32_t SSTRecordIndex = 0;
                };
                class MulBlank : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x00BE;
                    MulBlank();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint32_t DataSize() override;
                    uint32_t RecordSize() override;
                    std::vector<uint16_t> XFRecordIndices;
                    uint16_t lastColumnIndex = 0;
                };
                class MulRK : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x00BD;
                    struct XFRK {
                        uint16_t XFRecordIndex = 0;
                        uint32_t RKValue = 0;
                    };
                    MulRK();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint32_t DataSize() override;
                    uint32_t RecordSize() override;
                    std::vector<XFRK> XFRK_;
                    uint16_t lastColumnIndex = 0;
                };
                class Number : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x0203;
                    Number();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint16_t XFRecordIndex = 0;
                    double value = 0.0;
                };
                class RK : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x027E;
                    RK();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint16_t XFRecordIndex = 0;
                    uint32_t value = 0;
                };
                class Formula : public CellRecord {
                public:
                    static constexpr uint16_t kCode = 0x0006;
                    class Array : public Record {
                    public:
                        static constexpr uint16_t kCode = 0x0221;
                        Array();
                        uint64_t Read(std::span<const uint8_t> bytes) override;
                        uint64_t Write(ByteWriter& out) override;
                        uint32_t DataSize() override;
                        uint32_t RecordSize() override;
                        uint16_t firstRowIndex = 0, lastRowIndex = 0;
                        uint8_t firstColumnIndex = 0, lastColumnIndex = 0;
                        uint16_t options = 0;
                        uint32_t unused = 0;
                        std::vector<uint8_t> formula;
                    };
                    // SHRFMLA under either of its record numbers.
                    class ShrFmla : public Record {
                    public:
                        static constexpr uint16_t kCode = 0x00BC;
                        ShrFmla();
                        uint64_t Read(std::span<const uint8_t> bytes) override;
                        uint64_t Write(ByteWriter& out) override;
                        uint32_t DataSize() override;
                        uint32_t RecordSize() override;
                        uint16_t firstRowIndex = 0, lastRowIndex = 0;
                        uint8_t firstColumnIndex = 0, lastColumnIndex = 0;
                        uint16_t unused = 0;
                        std::vector<uint8_t> formula;
                    };
                    class ShrFmla1 : public ShrFmla {
                    public:
                        static constexpr uint16_t kCode = 0x04BC;
                        ShrFmla1();
                    };
                    class Table : public Record {
                    public:
                        static constexpr uint16_t kCode = 0x0036;
                        Table();
                        uint64_t Read(std::span<const uint8_t> bytes) override;
                        uint64_t Write(ByteWriter& out) override;
                        uint16_t firstRowIndex = 0, lastRowIndex = 0;
                        uint8_t firstColumnIndex = 0, lastColumnIndex = 0;
                        uint16_t options = 0;
                        uint16_t inputCellRowIndex = 0, inputCellColumnIndex = 0;
                        uint16_t inputCellRowIndex2 = 0, inputCellColumnIndex2 = 0;
                    };
                    // The cached text result of a formula. Written narrow
                    // (Latin-1) when every character fits, else wide; nothing
                    // at all when it holds no text.
                    class String : public Record {
                    public:
                        static constexpr uint16_t kCode = 0x0207;
                        String();
                        uint64_t Read(std::span<const uint8_t> bytes) override;
                        uint64_t Write(ByteWriter& out) override;
                        uint32_t DataSize() override;
                        uint32_t RecordSize() override;
                        std::u16string string;
                    };

                    Formula();
                    uint64_t Read(std::span<const uint8_t> bytes) override;
                    uint64_t Write(ByteWriter& out) override;
                    uint32_t DataSize() override;
                    uint32_t RecordSize() override; // with the following record and STRING
                    // The record that follows, by the number in RecordType.
                    Record* Following();

                    uint16_t XFRecordIndex = 0;
                    std::array<uint8_t, 8> result{};
                    uint16_t options = 0;
                    uint32_t unused = 0;
                    std::vector<uint8_t> RPNtoken;
                    int32_t RecordType = -1; // 0x0036, 0x00BC, 0x0221 or 0x04BC; -1 for none
                    Array array_;
                    ShrFmla shrfmla_;
                    ShrFmla1 shrfmla1_;
                    Table table_;
                    String string_;
                };

                CellBlock();
                ~CellBlock();
                CellBlock(const CellBlock&) = delete;
                CellBlock& operator=(const CellBlock&) = delete;
                // Another kind frees the record and makes a default one of the
                // new kind; a number that is no cell record leaves none.
                void SetType(int16_t kind);
                int16_t Type() const { return type_; }
                // The record as its class, or null when the block holds another kind.
                template <typename T> T* Get() {
                    return type_ == T::kCode ? static_cast<T*>(record_.get()) : nullptr;
                }
                CellRecord* GetRecord() { return record_.get(); }
                uint16_t RowNumber() const;
                uint16_t ColumnNumber() const;
                uint32_t RecordSize();
                uint64_t Write(ByteWriter& out);
                // Takes the cell record at bytes[0], its kind from its number.
                uint64_t Read(std::span<const uint8_t> bytes);

                int refCount = 0;

            private:
                int16_t type_ = -1;
                std::unique_ptr<CellRecord> record_;
            };

            // A shared, counted reference to a CellBlock; the block goes with
            // its last reference.
            class CellBlockRef {
            public:
                CellBlockRef();
                explicit CellBlockRef(CellBlock* block);
                CellBlockRef(const CellBlockRef& other);
                CellBlockRef& operator=(const CellBlockRef& other);
                ~CellBlockRef();
                CellBlock* operator->() const { return block_; }
                CellBlock& operator*() const { return *block_; }
                CellBlock* get() const { return block_; }

            private:
                CellBlock* block_;
            };

            class DBCell : public Record {
            public:
                static constexpr uint16_t kCode = 0x00D7;
                DBCell();
                uint64_t Read(std::span<const uint8_t> bytes) override;
                uint64_t Write(ByteWriter& out) override;
                uint32_t DataSize() override;
                uint32_t RecordSize() override;
                uint32_t firstRowOffset = 0;
                std::vector<uint16_t> offsets;
            };

            uint64_t RecordSize();
            uint64_t Write(ByteWriter& out);

            std::vector<Row> rows_;
            std::vector<CellBlockRef> cellBlocks_;
            DBCell dbcell_;
        };

        uint64_t RecordSize();
        uint64_t Write(ByteWriter& out);
        std::vector<RowBlock> rowBlocks_;
    };

    class Window2 : public Record {
    public:
        static constexpr uint16_t kCode = 0x023E;
        static constexpr uint16_t kSelected = 0x0200;
        Window2();
        uint64_t Read(std::span<const uint8_t> bytes) override;
        uint64_t Write(ByteWriter& out) override;
        uint16_t options = 0x06B6;
        uint16_t firstVisibleRowIndex = 0, firstVisibleColumnIndex = 0;
        uint16_t gridLineColourPaletteIndex = 0x0040;
        uint16_t unused1 = 0;
        uint16_t magnificationFactorPageBreakPreview = 0, magnificationFactorNormalView = 0;
        uint32_t unused2 = 0;
    };

    class MergedCells {
    public:
        static constexpr uint16_t kCode = 0x00E5;
        static constexpr uint32_t kRangesPerRecord = 1027;
        // One range of merged cells. Not a record: its ranges are written
        // inside MERGEDCELLS records, 8 bytes each.
        class MergedCell {
        public:
            virtual uint64_t Read(std::span<const uint8_t> bytes);
            virtual uint64_t Write(ByteWriter& out);
            uint16_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
        };
        uint32_t RecordSize(); // 8 per range, 6 per record, nothing for none
        uint64_t Write(ByteWriter& out);
        // Parses one MERGEDCELLS record and appends its ranges.
        uint64_t Read(std::span<const uint8_t> bytes);
        std::vector<MergedCell> mergedCellsVector;
    };

    Worksheet();
    // The sum of the RecordSize of everything Write emits, saturated to 32 bits.
    uint32_t DataSize();
    uint64_t Write(ByteWriter& out);
    // Parses one worksheet substream up to and including its EOF record;
    // records of other kinds are skipped. Answers the bytes consumed, 0 when
    // malformed.
    uint64_t Read(std::span<const uint8_t> bytes);
    // Fills the INDEX slots and the DBCELL offsets for a substream whose BOF
    // lies at stream position `bofPosition`.
    void SetPositions(uint32_t bofPosition);

    BOF bof_{BOF::kWorksheet};
    Index index_;
    ColInfos colinfos_;
    Dimensions dimensions_;
    CellTable cellTable_;
    Window2 window2_;
    MergedCells mergedCells_;
    YEOF eof_;
};

} // namespace YExcel
