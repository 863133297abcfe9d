// The face of the XLS writer that callers use: a workbook built in memory
// (ExcelBook), its sheets (ExcelSheet), each a growing grid of cells of at most
// 65,536 rows and 256 columns, and the cells (ExcelCell) holding an integer, a
// double, a narrow or wide text, or a formula carried through from a FORMULA
// record. SaveAs turns the cells into the records of the worksheets and writes
// an Excel 97-2003 file: the stream "Workbook" in a compound file.
//
// Narrow texts are Latin-1 (one byte per character, as BIFF8 stores them
// compressed); other text goes through the wide (UTF-16) setters. A text is
// written with at most 65,535 units, cut before a surrogate pair would split.
//
// One thread builds and saves a book; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "yexcel/workbook.h"
#include "yexcel/worksheet.h"

namespace varnik::storage {
class CompoundFile;
}

namespace YExcel {

class ExcelBook;

// The contents of a formula cell: what its FORMULA record and the records
// after it held.
class CellFormula {
public:
    CellFormula() = default;
    explicit CellFormula(const Worksheet::CellTable::RowBlock::CellBlock::Formula& record);
    // The cached result is a number unless bytes 6 and 7 are both 0xFF.
    bool ResultIsNumber() const { return !(result[6] == 0xFF && result[7] == 0xFF); }
    double ResultNumber() const;

    uint16_t recordType = 0xFFFF; // of the record after the FORMULA; 0xFFFF for none
    std::vector<uint8_t> tokens;
    std::array<uint8_t, 8> result{};
    std::u16string wstring; // the cached text result
    std::string string;     // its narrow copy: '?' for every character above U+00FF
    uint16_t firstRow = 0, lastRow = 0;
    uint8_t firstColumn = 0, lastColumn = 0;
    uint16_t unused = 0;
    std::vector<uint8_t> sharedTokens;
};

class ExcelCell {
public:
    enum Kind : uint8_t { UNDEFINED = 0, INT = 1, DOUBLE = 2, STRING = 3, WSTRING = 4, FORMULA = 5 };

    ExcelCell() = default;
    ExcelCell(const ExcelCell& other);
    ExcelCell& operator=(const ExcelCell& other);
    ExcelCell(ExcelCell&&) noexcept = default;
    ExcelCell& operator=(ExcelCell&&) noexcept = default;
    ~ExcelCell() = default;

    int Type() const { return type_; }
    bool GetInteger(int& value) const;
    bool GetDouble(double& value) const;
    // Copy the text and its terminator into a buffer of at least
    // StringLength () + 1 characters; false for a null buffer or another type.
    bool GetString(char* buffer) const;
    bool GetWString(char16_t* buffer) const;
    int IntegerValue() const;
    double DoubleValue() const;
    std::size_t StringLength() const;
    const std::string& NarrowText() const;
    const std::u16string& WideText() const;
    const CellFormula* Formula() const { return extra_ ? extra_->formula.get() : nullptr; }

    void SetInteger(int value);
    void SetDouble(double value);
    void SetString(std::string_view text);     // empty: Clear ()
    void SetWString(std::u16string_view text); // empty: Clear ()
    void SetFormula(const Worksheet::CellTable::RowBlock::CellBlock::Formula& record);
    void SetRk(uint32_t rk);
    // Undefined, both texts emptied; numbers, XF index, merge size and formula stay.
    void Clear();

    uint16_t XFRecordIndex() const { return xf_; }
    void SetXFRecordIndex(uint16_t xf) { xf_ = xf; }
    uint16_t MergedRows() const { return mergedRows_; }
    uint16_t MergedColumns() const { return mergedColumns_; }
    void SetMergedRows(uint16_t rows) { mergedRows_ = rows; }
    void SetMergedColumns(uint16_t columns) { mergedColumns_ = columns; }

private:
    // Texts and formulas live out of line, so a cell of a number is small.
    struct Extra {
        std::string narrow;
        std::u16string wide;
        std::shared_ptr<CellFormula> formula;
    };
    Extra& extra();

    union Value {
        int32_t integer;
        double real;
    };
    Value value_{0};
    std::unique_ptr<Extra> extra_;
    uint8_t type_ = UNDEFINED;
    uint16_t mergedRows_ = 1, mergedColumns_ = 1;
    uint16_t xf_ = 0;
};

class ExcelSheet {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;

    // Loads the grid from the book's worksheet `index`.
    ExcelSheet(ExcelBook* book, int index);
    // The cell, growing the grid to reach it; null outside 65,536 x 256.
    // A cell pointer is valid until the next call that grows the grid.
    ExcelCell* Cell(int row, int column);
    // The cell when it lies inside the grid, else null; never grows it.
    ExcelCell* CellAt(int row, int column);
    int RowCount() const { return rows_; }
    int ColumnCount() const { return columns_; }
    int Index() const { return index_; }

    Worksheet::ColInfos colInfos_;

private:
    friend class ExcelBook;
    void Load();

    ExcelBook* book_;
    int index_;
    int rows_ = 1, columns_ = 1;
    std::vector<std::vector<ExcelCell>> cells_;
};

class ExcelBook {
public:
    ExcelBook();
    ~ExcelBook(); // releases the file
    ExcelBook(const ExcelBook&) = delete;
    ExcelBook& operator=(const ExcelBook&) = delete;

    // A fresh workbook of `sheets` sheets (one when sheets <= 1), named
    // Sheet1, Sheet2...; an open file stays open.
    void New(int sheets);
    // Null when a sheet already has this narrow name or the position is
    // neither -1 (append) nor 0 to the sheet count.
    ExcelSheet* AddWorksheet(std::string_view name, int position = -1);
    // Named "Sheet%d", from the sheet count + 1 up until a name is free.
    ExcelSheet* AddWorksheet(int position = -1);
    // The sheet at index, null outside 0 to SheetCount () - 1.
    ExcelSheet* GetWorksheet(int index);
    int SheetCount() const { return static_cast<int>(sheets_.size()); }

    // Creates (or replaces) the file, holds it locked and writes the book;
    // false when the file cannot be made or written.
    bool SaveAs(const std::filesystem::path& path);
    // Writes the book into the open file; false when none is open.
    bool Save();
    // The record stream a save writes: rebuilds the worksheets and the shared
    // string table from the cells. False when the stream would pass 4 GiB.
    bool BuildStream(std::vector<uint8_t>& stream);
    // Replaces the book by a record stream's contents (globals, each sheet
    // at its BOUNDSHEET position); false, with the book left as it was, when
    // the bytes do not hold one.
    bool Load(std::span<const uint8_t> stream);

    Workbook workbook_;
    std::vector<Worksheet> worksheets_;

private:
    void RebuildSheets();
    void BuildWorksheet(int index);

    std::unique_ptr<varnik::storage::CompoundFile> file_;
    std::vector<std::shared_ptr<ExcelSheet>> sheets_;
    struct Lookup;
    std::unique_ptr<Lookup> lookup_; // the text tables of the save in progress
};

// RK helpers of the save: the floating RK form of a double, and whether a
// double is written as an RK value (the 32-bit products agree and decoding
// gives back exactly the double).
uint32_t EncodeRK(double x);
bool RKEligible(double x);
double DecodeRK(uint32_t rk, bool& isInteger, int32_t& integer);

} // namespace YExcel
