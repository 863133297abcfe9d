// The spectrogram page's four cuts through the image, as ".dtu" graph data
// texts: the column at the cursor (X slice: every row's value at the cursor's
// point), the row at the cursor (Y slice), the average of every row over the
// visible frequencies (X average) and the average of every point over the
// visible rows (Y average). Each text is a title line, an empty line, two
// column labels, two units and one "number<TAB>number" line per value, so the
// viewer's ".dtu" reader opens it again as two named columns with units.
//
// Everything is read through SpectrogramSource, the members the page uses of
// the spectrogram control, so the rules run without a window. The values are
// the control's 32-bit floats; sums and averages are taken in double.
//
// Degenerate images never reach an integer conversion out of range: with one
// point per row or no X span every point's X is Xfirst and the X average
// takes the whole row; with DeltaT not above 0 the Y average takes every row;
// window bounds are clamped before they are truncated, and points or rows
// outside the image add nothing (the divisor stays the window's width).
//
// The averages read whole rows where the source offers them and fall back to
// single points where a row read gives NaN (a row the ring has not filled
// yet reads NaN as a row but its stored value as a point), so both give the
// values of per-point reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/UiTextTable.h"

// The members of the spectrogram control the exports read.
class SpectrogramSource {
public:
    virtual ~SpectrogramSource() = default;
    virtual int32_t Size() const = 0;   // points per row
    virtual int32_t Number() const = 0; // rows
    virtual double Xfirst() const = 0;
    virtual double Xend() const = 0;
    virtual double DeltaT() const = 0; // seconds between rows
    virtual double Mathlx() const = 0; // visible X window
    virtual double Mathdx() const = 0;
    virtual double Mathly() const = 0; // visible rows, in seconds
    virtual double Mathdy() const = 0;
    virtual int32_t Px() const = 0; // cursor point
    virtual int32_t Py() const = 0; // cursor row
    virtual float GetPointAt(int32_t point, int32_t row) const = 0;
    // Fills Size() values of the row; false when the source has no row reads
    // (the averages then read point by point).
    virtual bool GetCindralLine(int32_t row, float* values) const {
        (void)row;
        (void)values;
        return false;
    }
    virtual std::u16string GetFormatXY() const = 0; // the cursor read-out format
    virtual bool OrdinateData() const = 0;          // rows carry time stamps
    // The rows' time stamps (OLE dates); empty when the control gives none.
    virtual std::span<const double> GetPointerOfLineData() const = 0;
};

// ---- the cursor read-out format ------------------------------------------------
// Field n (from 1) of the ", "-separated list; the last field when there are
// fewer than n.
std::string ReadoutField(std::string_view format, int n);
// The text before the first "%" or "=", trailing blanks cut; a field with
// neither is its whole text, trimmed.
std::string ReadoutLabel(std::string_view field);
// The text after the first blank that follows the "%"; a single blank when
// nothing follows; empty without "%".
std::string ReadoutUnit(std::string_view field);

// ---- the four exports ------------------------------------------------------------
enum class SliceKind { kSliceX, kSliceY, kAverageX, kAverageY };

// What the save dialog proposes for each export.
std::u16string SliceProposedName(SliceKind kind, const UiTexts& texts);
// The chosen path with ".dtu" appended unless it ends in ".dtu" (case counts).
std::string SliceFileName(std::string_view chosen);

// The visible window of an average, as point or row indices.
struct AverageWindow {
    int64_t first = 0;
    int64_t last = -1;
};
AverageWindow AverageWindowX(const SpectrogramSource& source);
AverageWindow AverageWindowY(const SpectrogramSource& source);
// One average per row (X) or per point (Y); NaN for an empty window.
std::vector<double> AverageOverX(const SpectrogramSource& source);
std::vector<double> AverageOverY(const SpectrogramSource& source);

// The whole file text (UTF-8, LF line ends); empty when the image is empty
// (Size or Number not above 0), so nothing is to be saved.
std::string BuildSliceText(SliceKind kind, const SpectrogramSource& source, const UiTexts& texts);

// Writes the text through the replacement-file writer as a UTF-8 text file
// with a byte-order mark and CR LF line ends: 0, or the errno of the failure
// (the old file then stays as it was).
int WriteSliceFile(const std::string& path, std::string_view text);

// Builds and writes one export to the chosen name (".dtu" rule applied):
// 0 when written; 1 when the image is empty and nothing was written; else
// the errno of the failed save.
int ExportSlice(SliceKind kind, const SpectrogramSource& source, const UiTexts& texts,
                std::string_view chosen);
