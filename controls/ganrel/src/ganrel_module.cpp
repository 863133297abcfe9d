// The Ganrel module: its declaration (identifiers, type library 1.0 with
// DISPIDs 1 to 20 and no events) and the exports.
#include "ganrel.h"

using namespace varnik::com;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Ganrel";
    d.ids = varnik::ui::ControlIds::numbered("{6B2F0D41-93C7-4E58-A1D6-3C84E2B75A00}");
    d.insertable = false;
    d.typeLibraryHelp = "Ganrel ActiveX Control module";
    d.dispatch = typeMembersOf(ganrelMembers());
    // Row-major pixels, 16 wide and 15 high, all white at first. The loop blackens columns 2 to 13
    // of row 7, the middle one: indices 7 * 16 + 2 = 114 to 125.
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int x = 2; x < 14; ++x)
        d.bitmap[7 * 16 + x] = 0;
    return d;
}

} // namespace

CGanrelApp::CGanrelApp() : COleControlModule(declaration()) {
    const auto& d = info();
    // The cast by way of IDispatch fixes which IUnknown the factory hands out for each new
    // control.
    com().addClass({d.ids.control, "UNIT.Ganrel.1", varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CGanrelCtrl())); }});
}

VARNIK_CONTROL_MODULE(CGanrelApp, ganrelApp)
