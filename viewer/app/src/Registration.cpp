/*
 * Keeps the table of hosted controls and writes or removes the document's automation entries in
 * the user's part of the settings store. The table drives a check that asks the component layer
 * for each class and collects the ones it could not provide. Registration and removal build their
 * key paths through the same helper, so both must agree on the key names.
 */
#include "Registration.h"

#include <array>
#include <filesystem>
#include <vector>

#include "varnik/com/module.h"
#include "varnik/os/settings.h"

namespace {

// The controls the pages host, and the workbook component the statistics
// report is written through (in-process, standing for the spreadsheet program).
constexpr std::array<HostedControlRow, 8> kControls{{
    {"graph", "BELVAR.BelvarCtrl.1", "libBelvar.so"},
    {"spectrogram", "CINDRAL.CindralCtrl.1", "libCindral.so"},
    {"colour scale", "WENDRA.WendraCtrl.1", "libWendra.so"},
    {"standard directories", "DURNEL.DurnelCtrl.1", "libDurnel.so"},
    {"grid", "VARNIKGRID.VarnikGridCtrl.1", "libVarnikGrid.so"},
    {"XY plotter", "VARNIKXYPLOTTER.VarnikXYPlotterCtrl.1", "libVarnikXYPlotter.so"},
    {"data server", "VARNIKDATASERVER.VarnikDataServerCtrl.1", "libVarnikDataServer.so"},
    {"workbook", "Excel.Application", "libVarnikExcelAutomation.so"},
}};

using varnik::os::Root;
namespace settings = varnik::os::settings;

std::string classes(std::string_view sub) {
    return std::string(varnik::com::kClassesKey) + "/" + std::string(sub);
}

} // namespace

std::span<const HostedControlRow> LorvaneHostedControls() {
    // The span points at a constant table with static storage, so callers may keep it.
    return kControls;
}

std::vector<std::string> EnsureHostedControlsRegistered() {
    std::vector<std::string> missing;
    for (const HostedControlRow& r : kControls)
        if (!varnik::com::ensureClassRegistered(r.progId, r.library)) missing.emplace_back(r.progId);
    return missing;
}

bool RegisterAutomationClass(const std::string& program) {
    const std::string clsid(kLorvaneDocumentClsid), lib(kLorvaneTypeLibId), progId(kLorvaneDocumentProgId);
    const std::string c = classes("CLSID/" + clsid);
    // The help folder is the program's own: "/opt/suite/bin/viewer" gives "/opt/suite/bin".
    const std::string folder = std::filesystem::path(program).parent_path().string();
    // The writes are chained, so the first failure skips the rest and returns false. Entries
    // already written stay in place; UnregisterAutomationClass can remove them.
    return settings::setString(Root::User, c, "", "Lorvane Document") &&
           settings::setString(Root::User, c + "/LocalServer32", "", program) &&
           settings::setString(Root::User, c + "/ProgID", "", progId) &&
           settings::setString(Root::User, c + "/TypeLib", "", lib) &&
           settings::setString(Root::User, c + "/Version", "", "1.0") &&
           settings::setString(Root::User, classes(progId) + "/CLSID", "", clsid) &&
           settings::setString(Root::User, classes("TypeLib/" + lib + "/1.0"), "", "Lorvane") &&
           settings::setString(Root::User, classes("TypeLib/" + lib + "/1.0/0/linux64"), "", program) &&
           settings::setString(Root::User, classes("TypeLib/" + lib + "/1.0/FLAGS"), "", "0") &&
           settings::setString(Root::User, classes("TypeLib/" + lib + "/1.0/HELPDIR"), "", folder);
}

void UnregisterAutomationClass() {
    settings::deleteKey(Root::User, classes("CLSID/" + std::string(kLorvaneDocumentClsid)));
    // The ProgID key is the document's file type too: only its class link goes.
    settings::deleteKey(Root::User, classes(std::string(kLorvaneDocumentProgId) + "/CLSID"));
    // The type library id has its own branch beside CLSID, so deleting the class key does not
    // reach it.
    settings::deleteKey(Root::User, classes("TypeLib/" + std::string(kLorvaneTypeLibId)));
}
