// The ".xls" and ".csv" saves of a document, written from its own columns.
//
// The graph's worksheet writer and the signal writers' CSV table are given a
// view of the document built here: the X values (the dates on a date axis,
// else the first column in write order) and one curve per further column,
// named by the document's names and units. The CSV table holds every row of
// a document of any length. The worksheet holds what the graph's writer puts
// in its one sheet: at most 240 curves and the first rows up to the format's
// 65,536 (less the header rows); whatever is left out is reported as cut.
#pragma once

#include <cstdint>
#include <string>

#include "document/DocumentSave.h"

class CLorvaneDocCore;

struct DocExportResult {
    int error = 0;    // 0, or an errno for the failure
    bool cut = false; // rows or columns left out of the worksheet
    int64_t rows = 0; // value rows written (the CSV table) or sheet rows (the worksheet)
};

// kind is Xls or Csv; the settings fill the worksheet's block (defaults
// without a view).
DocExportResult ExportDocumentData(const CLorvaneDocCore& doc, const std::string& path, SaveTargetKind kind,
                                   DocSaveSettings& settings);
