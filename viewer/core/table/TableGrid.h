// The table page's grids as the view fills them, without the grid control:
// which document row and column each cell of the visible window shows and
// its text, how many rows and columns fit the view, the column widths in
// twips, the scroll ranges, and the spectrogram as a table.
//
// Data grid layout: row 0 the column labels ("X" for column id 0, "Y<id>"
// otherwise), rows 1 and 2 the names and units (a spectrogram's frequencies
// in row 2), document row firstRow + k in grid row k + 3; grid column 0 the
// row numbers (1-based), grid column n + 1 the column with id
// firstColumn + n. Only the visible window is read and written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DocArrayStructure;

// The texts of one grid, row by row; reads outside it give the empty text
// and writes outside it are dropped, as the grid control refuses them.
class TableCells {
public:
    TableCells() = default;
    TableCells(int rows, int cols) { Resize(rows, cols); }
    // Keeps the texts of the cells that stay inside.
    void Resize(int rows, int cols);
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    const std::string& At(int row, int col) const;
    void Set(int row, int col, std::string text);
    // Widths in twips; 0 for a column whose width was never set.
    int ColWidth(int col) const;
    void SetColWidth(int col, int twips);

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<std::string> cells_;
    std::vector<int> widths_;
};

// What the data grid and the view's client area measure.
struct TableGeometry {
    int clientWidth = 0;       // pixels
    int clientHeight = 0;      // pixels
    double pixelsPerInch = 96; // the grid's horizontal density
    int rowHeightTwips = 240;  // RowHeight of grid row 0
};

// Twips per pixel: 1440 over the density, an unknown density (0, negative,
// not a number) taken as 96.
double TwipsPerPixel(double pixelsPerInch);

// The columns and rows that fit, and the widths every refill applies.
struct TableLayout {
    double twipsPerPixel = 15;
    int gridColumnCount = 1;       // columns that fit plus one
    int visibleRowCount = 0;       // rows that fit plus one
    std::vector<int> columnWidths; // twips, grid columns 0 .. gridColumnCount - 2
};

// The X kind and the first column decide whether grid column 1 shows dates
// (wider: 1.9 to fit, 2.1 applied). A row lower than one pixel counts as one.
TableLayout ComputeTableLayout(const DocArrayStructure& d, int firstColumn, const TableGeometry& g);

// The length of the document's longest column (0 without columns).
int LongestColumn(const DocArrayStructure& d);

// A spectrogram shown as a table: the control's image, row by row.
class SpectrogramTableSource {
public:
    virtual ~SpectrogramTableSource() = default;
    virtual int Number() const = 0;    // rows of the image
    virtual int Size() const = 0;      // points per row
    virtual double DeltaT() const = 0; // seconds per row
    virtual double Xfirst() const = 0;
    virtual double Xend() const = 0;
    virtual float GetPointAt(int column, int row) const = 0;
    // The explicit X row into out (Size values); negative when there is none.
    virtual int32_t GetCindralLine(int32_t index, std::vector<float>& out) const = 0;
};

// The scroll bars' positions and limits the spectrogram table reads.
struct TableScrollBars {
    int rowPosition = 0;    // bar 1004
    int rowLimit = 0;       // its largest position
    int columnPosition = 0; // bar 1005
};

// The view's state a refill reads and writes.
struct TableView {
    int firstRow = 0;
    int firstColumn = 0;
    int firstCommentRow = 0;
    int longestColumn = 0;
    TableLayout layout;
};

// Sizes the data grid to the layout (Cols when positive, Rows when above
// 2), applies the column widths and fills row 0, the row labels and the
// data rows of the visible window. spectrogram may be null for a document
// of columns; a spectrogram document without it gets empty cells.
void FillTableGrid(TableCells& grid, const DocArrayStructure& d, const TableView& view,
                   const SpectrogramTableSource* spectrogram = nullptr, const TableScrollBars& bars = {});

// Fills the text-line grid (one column, its rows from firstCommentRow) and
// rows 1 and 2 of the data grid and, when given, of the statistics grid.
void FillTableHeaders(TableCells& grid, TableCells* statistics, TableCells& comments,
                      const DocArrayStructure& d, const std::vector<std::string>& textLines,
                      const TableView& view, const SpectrogramTableSource* spectrogram = nullptr,
                      const TableScrollBars& bars = {});

// Width of the text-line grid's only column: the client width in twips.
int CommentColumnWidth(int clientWidth, double pixelsPerInch);

struct ScrollRange {
    int minimum = 0;
    int maximum = 0;
    int page = 1;
    bool operator==(const ScrollRange&) const = default;
};

struct TableScrollRanges {
    int longestColumn = 0;
    ScrollRange rows;     // bar 1004
    ScrollRange columns;  // bar 1005
    ScrollRange comments; // bar 1014
};

TableScrollRanges ComputeTableScrollRanges(const DocArrayStructure& d, std::size_t textLineCount,
                                           const SpectrogramTableSource* spectrogram = nullptr);
