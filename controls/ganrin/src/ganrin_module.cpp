// The Ganrin module: its declaration (identifiers, type library 1.0 with
// DISPIDs 1 to 13 and events 1 to 4) and the exports.
#include "ganrin.h"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

// Describes the control to the module base class. Methods are taken from ganrinMembers(), so a new
// one needs no entry here; an event does.
varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Ganrin";
    d.ids = varnik::ui::ControlIds::numbered("{6B2F0D41-93C7-4E58-A1D6-3C84E2B75B00}");
    d.insertable = false;
    d.typeLibraryHelp = "Ganrin ActiveX Control module";
    d.dispatch = typeMembersOf(ganrinMembers());
    d.events = {
        typeMethod(1, "ReadyResult", "void", {}, "A result is queued"),
        typeMethod(2, "ServerLost", "void", {}, "The server's process or window is gone"),
        typeMethod(3, "ServerNotActive", "void", {}, "The server did not answer more than five pings"),
        typeMethod(4, "ServerLoad", "void", {}, "The server has started and shows its window"),
    };
    // One value per pixel, row by row, 16 wide and 15 high: white with a black line in column 7
    // from row 2 to row 12. Its first pixel has index 2 * 16 + 7 = 39.
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int y = 2; y < 13; ++y)
        d.bitmap[y * 16 + 7] = 0;
    return d;
}

} // namespace

CGanrinApp::CGanrinApp() : COleControlModule(declaration()) {
    const auto& d = info();
    // The factory casts by way of IDispatch to name one path to IUnknown, which a control with
    // several interfaces may inherit more than once.
    com().addClass({d.ids.control, "UNIT.Ganrin.1", varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CGanrinCtrl())); }});
}

VARNIK_CONTROL_MODULE(CGanrinApp, ganrinApp)
