// Saving a results-viewer document: the target's kind from its file name,
// and one writer per kind.
//
// A ".dtu" (and every name of no other kind, ".dtn" included) gets the UTF-8
// text form: the text lines, a names line and a units line, and the rows,
// columns in ascending order of their ids; a ".dtx" gets the graph settings
// XML (the text lines as its comments), then the names, units and rows; an
// ".xls" or ".csv" is written from the document's own columns by the graph's
// worksheet writer and the signal writers' CSV table; an ".anp" gets the
// header of the file signal, the ".ana" samples as held and a copy of the
// companion ".xml". Every file goes through the suite's replacement-file
// writer: until the new file is whole the old one stays as it was, and a
// failed save leaves no temporary file behind.
//
// Spectrogram documents are not written here: the spectrogram control writes
// them. Nothing here throws; a failure comes back as the text the user reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/AnaSamples.h"

class CLorvaneDocCore;
struct Struct_belvar;

// The target kinds, in the order the file name is searched for them.
enum class SaveTargetKind { Text, Dtx, Xls, Csv, Anp };

// The kind of a target path: the first of ".xls", ".csv", ".dtx", ".anp"
// found anywhere in the file-name part (case-sensitively), else Text. So
// "report.csv.dtx" is a CSV target, and a folder named "x.anp.d" does not
// make its files ANP targets.
SaveTargetKind SaveTargetKindOf(std::string_view path);

// Where a save takes the graph display settings from: the active result
// view fills the block with its graph control's settings. The default has
// no view: the document's own block is written as it is.
class DocSaveSettings {
public:
    virtual ~DocSaveSettings() = default;
    // Copies the view's settings into block; false when there is no view.
    virtual bool FetchGraphSettings(Struct_belvar& /*block*/) { return false; }
};

struct SaveRequest {
    std::string path;                    // the target (UTF-8)
    std::string previousPath;            // the document's path name before this save ("" for none)
    DocSaveSettings* settings = nullptr; // null: no active view
};

struct SaveOutcome {
    bool saved = false;
    SaveTargetKind kind = SaveTargetKind::Text;
    int error = 0;          // the errno of the failure, when the system gave one
    std::u16string message; // empty on success: "Не удалось открыть файл <path>" and the reason
    bool spectrogram = false; // a spectrogram document: nothing written, the control writes those
    bool cut = false;         // .xls: the worksheet had no room for every row
    int64_t rows = 0;         // value rows the target holds (text, .csv and .xls kinds)
};

// Writes the document to request.path in the kind its name asks for. A
// spectrogram document is left alone (saved false, spectrogram true, no
// message): its file is the spectrogram control's to write.
SaveOutcome SaveDocumentData(CLorvaneDocCore& doc, const SaveRequest& request);

// The failure text: the viewer's "Не удалось открыть файл", " " and the
// path, then a line feed and the system's text for error when it has one.
std::u16string SaveFailureText(const std::string& path, int error);

// The notice of a worksheet save that left rows or columns out (translated).
std::u16string SaveCutText();

// The sample file name of a header path: ".anp" replaced by ".ana"; ".ana"
// kept; a name without an extension, or with another, gets ".ana" appended.
std::string AnaSaveName(const std::string& path);
// Writes the samples as raw little-endian 32-bit floats to AnaSaveName(path)
// through a replacement file: 0, or the errno that stopped it.
int WriteAnaFile(const std::string& path, const SampleVector& samples);

// The order the columns are written in: indices into ids, ascending ids, by
// a Shell sort with gaps halving from n / 2 (equal ids in the order that sort
// leaves them).
std::vector<std::size_t> ColumnWriteOrder(const std::vector<int32_t>& ids);

// The text of the numeric rows is handed to the file in pieces of at most
// this many bytes.
constexpr std::size_t kSaveTextPiece = 16777216;
