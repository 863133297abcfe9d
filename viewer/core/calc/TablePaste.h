// The table's plain-text paste: tab-separated lines from the clipboard into
// the document's columns at the selected cell. Header lines before the first
// data line are skipped; a first field that looks like a date ("/", ":" or a
// blank after its first character) turns the document to a date axis, and
// first fields are then read as dates (ParseDateText). Each field of the
// first data line names a target column (a missing column is appended, with
// an empty name, unit and formula); an empty field is skipped. Values are
// read with "," as ".", rounded to float, and stored from the selected row
// on, the columns growing with zeros; a selection in the grid's header rows
// stores nothing (the columns are still created).
#pragma once

#include <cstdint>
#include <string_view>

struct DocArrayStructure;

// Where the paste lands: the table's first shown row and column id and the
// grid's current cell (grid row r shows row firstRow + r - 3, grid column c
// column id firstColumn + c - 1).
struct PastePosition {
    int firstRow = 0;
    int firstColumn = 0;
    int gridRow = 3;
    int gridColumn = 1;
};

struct PasteOutcome {
    int columnsCreated = 0; // the view grows its statistics to the column count
    int linesStored = 0;
    bool dateAxis = false; // the document has a date axis (now or already)
};

inline constexpr int kFirstDataGridRow = 3;

// text: the clipboard's text as UTF-8. Throws nothing but std::bad_alloc.
PasteOutcome PasteTableText(DocArrayStructure& d, std::string_view text, const PastePosition& at);
