// The workbook component's dispatch objects: the application
// ("Excel.Application") and the workbooks, workbook, worksheets, worksheet
// and range objects reached from it, each a thin dispatch table over the
// in-memory model of workbook.h. Objects come back from a call as Object
// variants holding their IDispatch, with one reference that the caller
// releases. A call that fails for a reason the caller should show leaves an
// error object (varnik/com/errorinfo.h) whose description says why.
#pragma once

#include "varnik/com/module.h"
#include "varnik/com/unknown.h"

namespace varnik::sim::excel {

// The component library's module (its one class and the exports).
com::ComModule& excelModule();

// A new application object holding one reference.
com::IDispatch* newApplication();

} // namespace varnik::sim::excel
