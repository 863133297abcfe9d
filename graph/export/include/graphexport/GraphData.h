// The graph control's data files and worksheet export, over a read-only view
// of one graph: the settings block, the comment lines, the float samples and
// the X array, plus the few control values the parameter line carries.
//
// Every layout the control's save methods write is one function here, so the
// control's dispatch methods, its clipboard copy and the tools share one
// source and tests run without a control:
//   SaveDtxData          .dtx: the settings XML, an empty line, names and
//                        units of all graphs, the value rows;
//   SaveTextData         every other text extension (.dtu, .txt, .DTX...):
//                        comment lines, names and units, value rows;
//   SaveDtxDataLimit     .dtx of the graphs first..last-1 (renumbered);
//   SaveParameterData    the header-line layout of the limited save: the
//                        parameter line, one line per visible graph, comment
//                        lines, names and units only while CommentInd is 0,
//                        value rows (from point 1 in spectrum mode with
//                        uniform X);
//   SaveXlsData          comment rows, labels and units rows and the value
//                        rows of the visible graphs in sheet 0 of a workbook;
//   SaveCsvData          .csv: X and every graph as the channels of the
//                        signal-file writers' CSV table (wdWriteCsvW).
// SaveGraphDataFile and SaveGraphDataFileLimit choose among them by the
// extension (case-sensitively) as the control's two save methods do.
//
// Numbers are formatted without the process locale ("%lg" as std::to_chars
// gives it) and every "." of a value row is then replaced by the user's
// decimal separator, read once per call from LC_NUMERIC in the environment.
// The XML part has bare line feeds; everything after it goes through the
// file functions' UTF-8 text mode (CR LF; a byte-order mark opens a new
// file, so a .dtu starts with one and a .dtx does not). Rows are streamed
// through one open file in chunks of about 1 MiB, so a file of 600,000 points
// x 240 graphs never sits in memory.
//
// No save deletes the file it replaces: each writes a temporary file beside
// the target and renames it over the target only when every piece was
// written, so a save that fails leaves an existing file byte for byte.
//
// Status values are the file functions' (0 success, the negative kfErr code
// of the function that failed; the CSV export answers wdWriteCsvW's codes).
// A null view block, or samples or X missing while there are points to
// write, gives kfErrNullPointer. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphsettings/Struct_belvar.h"

namespace YExcel {
class ExcelBook;
}

constexpr int kGraphCommentLines = 9;
// A sample equal to this (minus the largest float), or not finite, is "no data".
constexpr float kGraphNoData = -3.4028235e38f;
// The rows of a worksheet export (the first points of a graph).
constexpr int32_t kXlsMaxPoints = 600000;
// SaveGraphDataFile was given a picture extension: the control draws those.
constexpr int32_t kGraphExportPicture = -200;

struct GraphDataView {
    const Struct_belvar* block = nullptr;     // number, size, spectr, alt_coords, valid, formats...
    const std::u16string* comments = nullptr; // kGraphCommentLines lines, or null for none
    int32_t CommentInd = 0;                   // the selected comment slot
    const float* samples = nullptr;           // graph g, point i at g * size + i
    const double* x = nullptr;                // one X per point (an OLE date when alt_coords is 2)
    // The parameter line of the limited text layout.
    int32_t TypeXAxis = 0;
    int32_t TypeYAxis = 0;
    double Mathlx = 0, Mathdx = 0, Mathly = 0, Mathdy = 0;
    uint32_t ClrFon = 0;
};

// Label and unit of a print format: the label is the text before the last
// "%", trimmed, without trailing blanks and "="; the unit is the text after
// it, trimmed, with everything up to and including its first letter removed
// and leading blanks trimmed again. Without "%" it is all label.
void SplitFormatLabelUnit(std::u16string_view format, std::u16string& label, std::u16string& unit);

// The user's decimal separator (its first character, UTF-8) from LC_ALL,
// LC_NUMERIC or LANG; "." when that locale is not installed.
std::string UserDecimalSeparator();

// Value rows for points max(firstPoint, 0) .. min(endPoint, size) - 1 and
// graphs max(firstGraph, 0) .. min(endGraph, number) - 1 (an endGraph of 0:
// all), each row "X[\tvalue...]\n" with LF; xOnly leaves the values out;
// skipFirst with uniform X starts at point spectr. Appended to out (UTF-8).
void DataToText(const GraphDataView& view, std::string& out, int32_t firstPoint, int32_t endPoint,
                int32_t firstGraph, int32_t endGraph, bool xOnly, bool skipFirst);
// The same as wide text, for the clipboard.
void DataToText(const GraphDataView& view, std::u16string& out, int32_t firstPoint, int32_t endPoint,
                int32_t firstGraph, int32_t endGraph, bool xOnly, bool skipFirst);

// The names line and the units line of the data files (X, then graphs
// max(firstGraph, 0) .. min(endGraph, number) - 1, each followed by a tab;
// an endGraph of 0: all), appended to out (UTF-8, LF). A null block adds nothing.
void NamesAndUnitsText(const GraphDataView& view, std::string& out, int32_t firstGraph, int32_t endGraph);

// The layouts. Each creates the folders of path first and replaces the file
// only when complete. SaveDtxDataLimit sets *xmlWritten (when given) to
// whether the XML part could be written; when it could not, nothing was saved.
int32_t SaveDtxData(const GraphDataView& view, const std::u16string& path);
int32_t SaveTextData(const GraphDataView& view, const std::u16string& path);
int32_t SaveDtxDataLimit(const GraphDataView& view, const std::u16string& path, int32_t firstGraph,
                         int32_t lastGraph, bool* xmlWritten = nullptr);
int32_t SaveParameterData(const GraphDataView& view, const std::u16string& path, int32_t firstGraph,
                          int32_t lastGraph);

struct XlsExportResult {
    int32_t status = 0; // 0, kfErrNullPointer, a folder or rename error, or kfErrWrite when not saved
    bool saved = false; // SaveAs succeeded (into the temporary file)
    bool cut = false;   // rows were left out because the sheet has no room for them
    int32_t rows = 0;   // sheet rows written, header rows included
};
XlsExportResult SaveXlsData(const GraphDataView& view, const std::u16string& path);

// X (converted to floats) and graphs 0..number-1, size values each, named by
// the labels of frm1 and frm2 (at most 255 units) with their units (at most 31).
int32_t SaveCsvData(const GraphDataView& view, const std::u16string& path);

// Value rows of the visible graphs into sheet 0 of book from row on (row
// advances once per row written): at most the first kXlsMaxPoints points, or
// with range only firstPoint..lastPoint (inclusive). Column 0 holds X, or for
// date-time X the text "yyyy.MM.dd HH:mm:ss,fff"; a no-data sample leaves its
// cell empty. Stops at the first cell the sheet refuses and answers false
// then (true when every asked row was written).
bool FillXlsSheet(const GraphDataView& view, int32_t firstPoint, int32_t lastPoint, YExcel::ExcelBook& book,
                  int32_t& row, bool range);

// What the control's SaveGLDataToFile writes for a path: chosen by the
// extension after the last "." of the file name, case-sensitively.
enum class GraphDataFileKind { Dtx, Picture, Xls, Csv, Text };
GraphDataFileKind GraphDataFileKindOf(std::u16string_view path);

// SaveGLDataToFile's data cases: .dtx, .xls, .csv and the text layout; a
// picture extension answers kGraphExportPicture. For .xls the answer is the
// result's status; xls (when given) receives the whole result, the cut included.
int32_t SaveGraphDataFile(const GraphDataView& view, const std::u16string& path,
                          XlsExportResult* xls = nullptr);
// SaveGLDataToFileLimit: the .dtx layout of the range when the extension is
// ".dtx" and its XML could be written, else the parameter-line layout.
int32_t SaveGraphDataFileLimit(const GraphDataView& view, const std::u16string& path, int32_t firstGraph,
                               int32_t lastGraph);
