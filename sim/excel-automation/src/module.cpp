// VarnikExcelAutomation: the in-process component that stands for the
// outside spreadsheet program's automation interface, under the ProgID
// "Excel.Application" (class id {5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9A01}, our
// own). DllRegisterServer writes it into the settings store and
// DllUnregisterServer takes it away again, so a caller can tell whether
// workbooks can be written.
#include "automation.h"

namespace varnik::sim::excel {

com::ComModule& excelModule() {
    static com::ComModule module("VarnikExcelAutomation");
    static const bool added = [] {
        module.addClass({*com::Guid::parse("{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9A01}"), "Excel.Application",
                         "Varnik workbook component", 0, com::Threading::Apartment, false, false,
                         [] { return static_cast<com::IUnknown*>(newApplication()); }});
        return true;
    }();
    (void)added;
    return module;
}

} // namespace varnik::sim::excel

VARNIK_COM_MODULE_EXPORTS(::varnik::sim::excel::excelModule())
