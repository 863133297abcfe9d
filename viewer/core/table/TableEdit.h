// The table page's edits carried out on the document: a data cell, a
// column's name or unit, a text line, the selected cell (and the column
// formula it brings into the formula line), deleting a column and deleting
// rows. Grid positions are those of the visible grid: grid column c shows
// column id firstColumn + c - 1, grid row r (r >= 3) document row
// firstRow + r - 3. The ids, columns, names, units and formulas are kept
// parallel, and every index is checked against the list it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DocArrayStructure;

// Stores value into row firstRow + gridRow - 3 of the columns with id
// firstColumn + gridColumn - 1, growing them with zeros; with no such
// column, appends one (empty name, unit and formula) and sets the
// data-ready flag. False, and nothing changed, for a row or id below 0.
bool EditTableCell(DocArrayStructure& d, int firstRow, int firstColumn, int gridRow, int gridColumn,
                   float value);

// Grid row 1 sets the name, row 2 the unit, of every column with the id of
// gridColumn (gridColumn above 0); the list grows to hold the column. False
// when no column was changed.
bool EditTableHeader(DocArrayStructure& d, int firstColumn, int gridRow, int gridColumn,
                     const std::string& text);

// Sets text line firstCommentRow + gridRow, growing the list; false for an
// index below 0.
bool EditTextLine(std::vector<std::string>& textLines, int firstCommentRow, int gridRow,
                  const std::string& text);

// What selecting a data grid cell gives the page and the view.
struct TableCellSelection {
    std::optional<std::string> formula; // the column's formula, trimmed, for the formula line
    std::string label;                  // "<X>", "<Y%i>" or empty
    std::optional<int32_t> targetColumnId;
    int selectedRow = 0;
    int selectedColumn = 0;
};

// gridRow and gridColumn are the data grid's current cell. The target is
// the column id of the grid column, for the grid columns 1 to 999 (grid
// column 0 holds the row numbers, which no formula writes).
TableCellSelection SelectTableCell(const DocArrayStructure& d, int firstRow, int firstColumn, int gridRow,
                                   int gridColumn);

// Removes every column with the id of gridColumn with its id, values,
// formula, name and unit (each as far as its list has it). Returns the
// number of columns removed.
int DeleteTableColumn(DocArrayStructure& d, int firstColumn, int gridColumn);

// Removes the samples of the grid rows gridRow to otherRow (either order,
// both inclusive) from the dates and every column, each as far as it has
// them; the range is cut to rows 0 .. longestColumn - 1. Returns the number
// of rows of the range (0 when it is empty).
int DeleteTableRows(DocArrayStructure& d, int firstRow, int longestColumn, int gridRow, int otherRow);
