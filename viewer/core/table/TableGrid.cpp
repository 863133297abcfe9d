/*
 * Computes the layout of the table page and fills its grids with text from the document or from a
 * spectrogram source. ComputeTableLayout turns the client size into row and column counts and
 * widths; FillTableGrid sizes the grid to them and writes labels and values; FillTableHeaders adds
 * names, units, frequencies and text lines. FillTableGrid should run first, since FillTableHeaders
 * writes only to columns the grid already has. Grid rows 0 to 2 hold column labels, names and
 * units, and values start at row 3. Scroll offsets come in through the view for columns and
 * through the scroll bars for spectrograms.
 */
#include "table/TableGrid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "document/DocArrayStructure.h"
#include "document/LorvaneDocCore.h"
#include "text/UiTextTable.h"
#include "venmor/KytTime.h"

namespace {

// At returns a reference, so the empty text for a position outside the grid needs storage that
// outlives the call.
const std::string kEmpty;

// Twips of the widths every refill applies, and the factors that decide
// how many columns fit (wider for the dates column).
constexpr double kRowLabelWidth = 1.0;
constexpr double kDateWidth = 2.1;
constexpr double kValueWidth = 1.2;
constexpr double kDateFit = 1.9;
constexpr double kValueFit = 1.2;
constexpr int kFitColumns = 100;
// Pixels of the client height that the labels, names and units take.
constexpr int kHeaderPixels = 110;

// Six significant digits, independent of the locale: 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06". to_chars writes no terminator, so the length comes from r.ptr.
std::string formatGeneral(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string formatFixed(double v, int decimals) {
    // The largest double has 309 digits before the point, so the buffer also holds a sign, the
    // point and the few decimals used here. A larger request gives an empty text.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return {};
    return std::string(buf, r.ptr);
}

std::string utf8Of(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Joins a surrogate pair into one code point, and ++i consumes its low half. D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is written as four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The OLE date of 1970-01-01 00:00:00, where the time type's seconds start.
constexpr double kOleEpoch = 25569.0;

// A wall-clock OLE date from its own fields, the milliseconds rounded half
// up and carried into the minute.
std::string dateTextFromFields(double date) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    if (!FieldsFromOleDate(date, year, month, day, hour, minute, second)) return {};
    // 1.2346 seconds become 1235 ms and print as "01.235". A value such as 59.9996 rounds to 60000
    // ms, which would print as second 60 without the carry below.
    long ms = static_cast<long>(std::floor(second * 1000.0 + 0.5));
    if (ms >= 60000) {
        // Passing 60 seconds lets the date conversion carry into the minute and, where needed, the
        // hour or day. The seconds read back are not used, as ms is set to 0.
        const double next = OleDateFromFields(year, month, day, hour, minute, 60.0);
        if (!FieldsFromOleDate(next, year, month, day, hour, minute, second)) return {};
        ms = 0;
    }
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02ld.%03ld", year, month, day,
                                hour, minute, ms / 1000, ms % 1000);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// A wall-clock OLE date with milliseconds, as the table shows it: the time
// type reads the date's fields as they are (no zone shift). It counts from
// 1970 and would show an earlier date as 1970/01/01, so such a date (and one
// it cannot format) is written from its own fields.
std::string dateText(double date) {
    if (!std::isfinite(date)) return {};
    if (date >= kOleEpoch) {
        char16_t text[32];
        // The buffer is read only after a return of 0. Another result, or an empty text, falls
        // through to the field-based formatting.
        if (CKytTime(date).ConvertToString(text, 32, 0.001, u"yyy/MM/dd HH:mm:ss", false) == 0 && text[0])
            return utf8Of(text);
    }
    return dateTextFromFields(date);
}

// Grid column 1 shows id firstColumn, so the dates appear in it only while the table is not
// scrolled sideways.
bool datesInColumnOne(const DocArrayStructure& d, int firstColumn) {
    return d.xKind == 0 && firstColumn == 0;
}

// Null for an index past the end, so callers can treat a short list as a missing value. The
// pointer holds only as long as the vector is not changed.
template <class T> const T* entry(const std::vector<T>& v, std::size_t i) {
    return i < v.size() ? &v[i] : nullptr;
}

} // namespace

void TableCells::Resize(int rows, int cols) {
    rows = std::max(rows, 0);
    cols = std::max(cols, 0);
    // A new array is needed because a cell's index depends on the column count: cell (1, 1) is
    // entry 3 with two columns and entry 4 with three. Cells in both the old and the new area keep
    // their text, new ones are empty.
    std::vector<std::string> cells(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(cols, cols_); ++c)
            cells[static_cast<std::size_t>(r) * cols + c] =
                std::move(cells_[static_cast<std::size_t>(r) * cols_ + c]);
    // The members change only now, since the loop above still addresses the old cells through the
    // old cols_.
    cells_ = std::move(cells);
    // Columns that remain keep their width; added ones start at 0 until SetColWidth is called.
    widths_.resize(static_cast<std::size_t>(cols), 0);
    rows_ = rows;
    cols_ = cols;
}

const std::string& TableCells::At(int row, int col) const {
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return kEmpty;
    return cells_[static_cast<std::size_t>(row) * cols_ + col];
}

void TableCells::Set(int row, int col, std::string text) {
    // Writes outside the grid are dropped, which lets the fill functions loop over the layout's
    // counts without testing each cell.
    if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return;
    cells_[static_cast<std::size_t>(row) * cols_ + col] = std::move(text);
}

int TableCells::ColWidth(int col) const {
    return col >= 0 && col < cols_ ? widths_[static_cast<std::size_t>(col)] : 0;
}

void TableCells::SetColWidth(int col, int twips) {
    if (col >= 0 && col < cols_) widths_[static_cast<std::size_t>(col)] = twips;
}

double TwipsPerPixel(double pixelsPerInch) {
    // Written as a negated comparison so that NaN also falls back to 96. There are 1440 twips to
    // the inch, giving 15 twips per pixel at 96 and 10 at 144.
    if (!(pixelsPerInch > 0) || !std::isfinite(pixelsPerInch)) pixelsPerInch = 96;
    return 1440.0 / pixelsPerInch;
}

TableLayout ComputeTableLayout(const DocArrayStructure& d, int firstColumn, const TableGeometry& g) {
    TableLayout l;
    const double t = TwipsPerPixel(g.pixelsPerInch);
    l.twipsPerPixel = t;
    const bool dates = datesInColumnOne(d, firstColumn);

    // The column whose width passes the client width; all of them fitting
    // keeps every one of them (plus one, as for any other client).
    int passed = kFitColumns;
    long sum = 0;
    for (int i = 0; i < kFitColumns; ++i) {
        const double f = (i == 1 && dates) ? kDateFit : kValueFit;
        // At 96 pixels per inch a value column takes 1200 / 15 = 80 pixels and the dates column
        // 126. The minimum of 1 keeps the sum growing even at very coarse resolutions.
        sum += std::max(1, static_cast<int>(f * 1000.0 / t));
        // With a client width of 800 and no dates, columns 0 to 9 fill exactly 800, column 10
        // passes it, and the count becomes 11. With dates, column 9 passes it at 846, and the
        // count becomes 10.
        if (sum > g.clientWidth) {
            passed = i;
            break;
        }
    }
    l.gridColumnCount = passed + 1;

    const int rowPixels = std::max(1, static_cast<int>(g.rowHeightTwips / t));
    // A height of 510 with rows of 20 pixels gives 400 / 20 + 1 = 21 rows. A very low window can
    // give zero or less, which FillTableGrid handles by keeping the rows it has.
    l.visibleRowCount = (g.clientHeight - kHeaderPixels) / rowPixels + 1;

    // One width fewer than there are columns, so a refill leaves the width of the last, partly
    // visible column alone.
    for (int j = 0; j + 1 < l.gridColumnCount; ++j) {
        const double w = j == 0 ? kRowLabelWidth : (j == 1 && dates ? kDateWidth : kValueWidth);
        l.columnWidths.push_back(static_cast<int>(w * 1000.0));
    }
    return l;
}

// Only the value columns count, not the dates; without columns the result is 0. The limit keeps
// the conversion to int in range.
int LongestColumn(const DocArrayStructure& d) {
    std::size_t n = 0;
    for (const auto& c : d.columns)
        n = std::max(n, c.size());
    return static_cast<int>(std::min<std::size_t>(n, INT32_MAX));
}

void FillTableGrid(TableCells& grid, const DocArrayStructure& d, const TableView& view,
                   const SpectrogramTableSource* spectrogram, const TableScrollBars& bars) {
    const TableLayout& l = view.layout;
    // A layout too small to hold the header rows leaves the grid at its current size.
    const int rows = l.visibleRowCount > 2 ? l.visibleRowCount : grid.Rows();
    const int cols = l.gridColumnCount > 0 ? l.gridColumnCount : grid.Cols();
    if (rows != grid.Rows() || cols != grid.Cols()) grid.Resize(rows, cols);
    for (std::size_t j = 0; j < l.columnWidths.size(); ++j)
        grid.SetColWidth(static_cast<int>(j), l.columnWidths[j]);

    const bool isSpectrogram = d.spectrogram == 1;
    const bool isColumns = !isSpectrogram && d.dataReady == 1;
    const int firstRow = view.firstRow;
    const int firstColumn = view.firstColumn;

    // Dates stand in for column id 0 only when some column is a Y column.
    bool hasYColumn = false;
    // A document whose ids are all 0 shows that column's own values instead of the dates.
    for (int32_t id : d.columnIds)
        hasYColumn = hasYColumn || id != 0;
    const bool showDates = d.xKind == 0 && hasYColumn;

    const int number = isSpectrogram && spectrogram ? spectrogram->Number() : 0;
    const int size = isSpectrogram && spectrogram ? spectrogram->Size() : 0;
    const double deltaT = isSpectrogram && spectrogram ? spectrogram->DeltaT() : 0;
    const std::string seconds =
        isSpectrogram ? " " + GetUiTexts().utf8(UiText::kSecond) + "." : std::string();

    // Rows 0 to 2 are left out of the count: 21 visible rows give k from 0 to 17, which puts the
    // values in grid rows 3 to 20.
    for (int k = 0; k < l.visibleRowCount - 3; ++k) {
        std::string label;
        if (k > 0) {
            if (isSpectrogram) {
                // Times fall from top to bottom, as the image rows do. With rowLimit 100,
                // rowPosition 10 and deltaT 0.5, k = 1 gives 89 * 0.5, so the label starts with
                // "44.50".
                if (spectrogram && static_cast<long>(bars.rowPosition) + k <= bars.rowLimit)
                    label =
                        formatFixed(static_cast<double>(bars.rowLimit - bars.rowPosition - k) * deltaT, 2) +
                        seconds;
            } else if (static_cast<long>(firstRow) + k < static_cast<long>(view.longestColumn) + 1) {
                // Row labels count from 1 and stop at the longest column's length. With firstRow
                // 0, k = 1 writes label 1 next to sample 0.
                label = std::to_string(static_cast<long>(firstRow) + k);
            }
        }
        // The label of k goes one grid row above the values of the same k. This is why the numbers
        // are one higher than the sample index, and why k = 0 leaves a blank in the units row.
        grid.Set(k + 2, 0, std::move(label));

        if (k == 0)
            for (int c = 1; c < grid.Cols(); ++c) {
                const long id = static_cast<long>(firstColumn) + c - 1;
                grid.Set(0, c, id == 0 ? std::string("X") : "Y" + std::to_string(id));
            }

        const long row = static_cast<long>(firstRow) + k;
        for (int n = 0; n + 1 < l.gridColumnCount; ++n) {
            // Starts empty and is stored in any case, so a cell without a value loses what it
            // showed before the scroll or the edit.
            std::string text;
            const long id = static_cast<long>(firstColumn) + n;
            // A negative row must not reach the cast below, where it would turn into a huge index.
            if (isColumns && row >= 0) {
                const auto r = static_cast<std::size_t>(row);
                // All columns are searched, so with duplicate ids the last finite value is shown.
                // A non-finite one does not replace an earlier text.
                for (std::size_t j = 0; j < d.columns.size() && j < d.columnIds.size(); ++j) {
                    if (d.columnIds[j] != id) continue;
                    const auto* v = entry(d.columns[j], r);
                    if (v && std::isfinite(*v)) text = formatGeneral(*v);
                }
                if (id == 0 && showDates) {
                    // A date replaces the text of a column with id 0; where the dates are shorter,
                    // that column's value remains.
                    if (const auto* date = entry(d.dates, r)) text = dateText(*date);
                }
            } else if (isSpectrogram && spectrogram) {
                // Image rows are shown from the highest down. With number 100 and rowPosition 10,
                // k = 0 reads image row 89 and k = 1 row 88.
                const long imageRow = static_cast<long>(number) - k - bars.rowPosition - 1;
                const long column = static_cast<long>(bars.columnPosition) + n;
                if (static_cast<long>(k) + bars.rowPosition < number && column < size && imageRow >= 0 &&
                    column >= 0)
                    text = formatFixed(
                        spectrogram->GetPointAt(static_cast<int>(column), static_cast<int>(imageRow)), 6);
            }
            grid.Set(k + 3, n + 1, std::move(text));
        }
    }
}

void FillTableHeaders(TableCells& grid, TableCells* statistics, TableCells& comments,
                      const DocArrayStructure& d, const std::vector<std::string>& textLines,
                      const TableView& view, const SpectrogramTableSource* spectrogram,
                      const TableScrollBars& bars) {
    if (comments.Cols() != 1) comments.Resize(comments.Rows(), 1);
    for (int r = 0; r < comments.Rows(); ++r) {
        // Uses the same index as EditTextLine, so a line edited in grid row r is read back from
        // the same place. Rows past the last line are cleared.
        const long i = static_cast<long>(view.firstCommentRow) + r;
        const std::string* line = i >= 0 ? entry(textLines, static_cast<std::size_t>(i)) : nullptr;
        comments.Set(r, 0, line ? *line : std::string());
    }

    const bool isSpectrogram = d.spectrogram == 1;
    int size = 0;
    std::vector<float> explicitX;
    bool hasExplicitX = false;
    double xFirst = 0, step = 0;
    std::string hertz;
    if (isSpectrogram && spectrogram) {
        size = std::max(0, spectrogram->Size());
        // The vector has one entry per image column before the call. A negative result, or a
        // vector that comes back shorter, means the evenly spaced values are used instead.
        explicitX.assign(static_cast<std::size_t>(size), 0.0f);
        hasExplicitX = spectrogram->GetCindralLine(-1, explicitX) >= 0 &&
                       explicitX.size() >= static_cast<std::size_t>(size);
        xFirst = spectrogram->Xfirst();
        // The range is divided by the number of columns, so the last column lies one step before
        // Xend. With Xfirst 0, Xend 1000 and size 500 the step is 2, and column 10 is labelled
        // 20.00.
        step = size > 0 ? (spectrogram->Xend() - xFirst) / size : 0;
        hertz = GetUiTexts().utf8(UiText::kHertz);
    }

    // Names and units go to both grids when statistics is given. The frequencies and the clearing
    // at the end of the loop go to the main grid only.
    auto put = [&](int row, int col, const std::string& text) {
        grid.Set(row, col, text);
        if (statistics) statistics->Set(row, col, text);
    };
    for (int pos = 0; pos < view.layout.gridColumnCount - 1 && pos < grid.Cols() - 1; ++pos) {
        bool written = false;
        const long id = static_cast<long>(view.firstColumn) + pos;
        if (!isSpectrogram) {
            // The dates take their name and unit from the X axis. This comes before the search
            // through the ids, so a column that has id 0 itself overwrites both.
            if (d.xKind == 0 && id == 0) {
                put(1, 1, d.xName);
                put(2, 1, d.xUnit);
                written = true;
            }
            for (std::size_t j = 0; j < d.columnIds.size(); ++j) {
                if (d.columnIds[j] != id) continue;
                // A matching column counts as written even when its name or unit is missing; the
                // cell then becomes empty.
                const std::string* name = entry(d.columnNames, j);
                const std::string* unit = entry(d.columnUnits, j);
                put(1, pos + 1, name ? *name : std::string());
                put(2, pos + 1, unit ? *unit : std::string());
                written = true;
            }
        } else if (spectrogram) {
            const long column = static_cast<long>(bars.columnPosition) + pos;
            if (column >= 0 && column < size) {
                const double f = hasExplicitX ? explicitX[static_cast<std::size_t>(column)]
                                              : static_cast<double>(column) * step + xFirst;
                grid.Set(2, pos + 1, formatFixed(f, 2) + " " + hertz);
                written = true;
            }
        }
        // Clears the headers of positions no column or frequency belongs to, which would otherwise
        // keep their text after scrolling.
        if (!written) {
            grid.Set(1, pos + 1, {});
            grid.Set(2, pos + 1, {});
        }
    }
}

// Makes the single comment column as wide as the client area: 800 pixels at 96 per inch are 12000
// twips.
int CommentColumnWidth(int clientWidth, double pixelsPerInch) {
    return static_cast<int>(static_cast<double>(clientWidth) * TwipsPerPixel(pixelsPerInch));
}

TableScrollRanges ComputeTableScrollRanges(const DocArrayStructure& d, std::size_t textLineCount,
                                           const SpectrogramTableSource* spectrogram) {
    // The longest column is reported for spectrograms too, although their row range comes from the
    // source.
    TableScrollRanges s;
    s.longestColumn = LongestColumn(d);
    if (d.spectrogram == 1) {
        // Without a source, or with a negative count from it, the range is empty rather than
        // reversed.
        s.rows = {0, spectrogram ? std::max(0, spectrogram->Number()) : 0, 1};
        s.columns = {0, spectrogram ? std::max(0, spectrogram->Size()) : 0, 2};
    } else {
        s.rows = {0, s.longestColumn, 5};
        // Counts stored columns, not ids, so gaps between the ids do not widen the range.
        s.columns = {0, static_cast<int>(std::min<std::size_t>(d.columns.size(), INT32_MAX)), 2};
    }
    s.comments = {0, static_cast<int>(std::min<std::size_t>(textLineCount, INT32_MAX)), 1};
    return s;
}
