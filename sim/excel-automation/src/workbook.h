// What the workbook component keeps in memory until a workbook is saved:
// books of sheets, each sheet its cells (value and alignment) and its column
// widths. A cell value follows what typing it would do: a text that reads
// wholly as a number is stored as that number. Nothing here knows the
// dispatch objects or the file format.
#pragma once

#include "cell_names.h"

#include "varnik/com/variant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnik::sim::excel {

// The spreadsheet's alignment constants.
inline constexpr int32_t xlGeneral = 1;
inline constexpr int32_t xlFill = 5;
inline constexpr int32_t xlCenterAcrossSelection = 7;
inline constexpr int32_t xlBottom = -4107;
inline constexpr int32_t xlCenter = -4108;
inline constexpr int32_t xlDistributed = -4117;
inline constexpr int32_t xlJustify = -4130;
inline constexpr int32_t xlLeft = -4131;
inline constexpr int32_t xlRight = -4152;
inline constexpr int32_t xlTop = -4160;

enum class Axis { Horizontal, Vertical };

// Whether `value` is one of the axis's alignments.
bool isAlignment(Axis axis, int32_t value);

inline constexpr double kDefaultColumnWidth = 8.43;
inline constexpr double kMaxColumnWidth = 255;
inline constexpr std::size_t kMaxCellText = 32767;
// The most cells one call may change: a value or an alignment given to a
// larger range is refused before anything is stored.
inline constexpr uint64_t kMaxCellsPerCall = 1u << 20;

struct Cell {
    enum class Kind : uint8_t { Empty, Number, Text, Boolean, Date };
    Kind kind = Kind::Empty;
    double number = 0; // Number, Date (an OLE date), Boolean (0 or 1)
    std::string text;  // UTF-8
    int32_t horizontal = xlGeneral;
    int32_t vertical = xlBottom;

    bool isBlank() const { return kind == Kind::Empty && horizontal == xlGeneral && vertical == xlBottom; }
};

// Reads `text` as the spreadsheet reads what is typed: the number it spells
// when the whole of it (blanks around allowed) is a decimal number.
std::optional<double> readsAsNumber(std::string_view text);

// The cell value a variant stands for, or why it cannot be one (the
// description of the refusal).
struct CellValue {
    Cell::Kind kind = Cell::Kind::Empty;
    double number = 0;
    std::string text;
};
bool cellValueOf(const com::Variant& v, CellValue& out, std::string& why);
com::Variant variantOf(const Cell& cell);

struct Book;

struct Sheet {
    std::string name;
    Book* book = nullptr; // the book it belongs to, until the book closes
    // Keyed by row, then column, so a walk meets the cells in the file's order.
    std::map<std::pair<uint32_t, uint32_t>, Cell> cells;
    std::map<uint32_t, double> widths; // columns whose width was set
    bool closed = false;

    const Cell* find(uint32_t row, uint32_t column) const;
    Cell& at(uint32_t row, uint32_t column) { return cells[{row, column}]; }
    double width(uint32_t column) const;
    // Drops cells that hold nothing and are aligned as by default.
    void dropBlank(const Area& area);
};

struct Book {
    std::string name;     // "Book1" until saved, then the file's name
    std::string fullName; // the path it was saved under
    std::vector<std::shared_ptr<Sheet>> sheets;
    bool saved = true;
    bool closed = false;

    void close();
};

struct Application {
    bool visible = false;
    bool displayAlerts = true;
    bool quit = false;
    int booksMade = 0;
    std::vector<std::shared_ptr<Book>> books;

    std::shared_ptr<Book> addBook();
    std::shared_ptr<Sheet> addSheet(Book& book);
    // Closes every book, keeps no object: what Quit does.
    void closeAll();
};

} // namespace varnik::sim::excel
