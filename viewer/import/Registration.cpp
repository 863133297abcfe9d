// The import command in the templates' class table: linked into the
// program as an object, so it registers before the main frame exists.
#include "DocTemplates.h"
#include "ImportDlg.h"

namespace {
const LorvaneClassRegistration kLorvaneImport{{}, {}, [] { RunImportCommand(); }};
}
