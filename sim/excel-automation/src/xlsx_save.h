// Saving a book as an Open XML workbook (.xlsx) with libxlsxwriter, through
// the suite's replacement-file writer: the library writes the temporary
// file beside the target (by its descriptor's name), and only a whole
// workbook is renamed over the old file.
#pragma once

#include "workbook.h"

#include <string>

namespace varnik::sim::excel {

// Empty on success, else why the save failed (the old file is kept).
// `replaceExisting` false refuses a target that exists; `readOnlyRecommended`
// makes a reader offer to open the file read-only.
std::string saveWorkbook(const Book& book, const std::string& path, bool replaceExisting,
                         bool readOnlyRecommended = false);

} // namespace varnik::sim::excel
