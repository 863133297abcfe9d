// The Unit module: its declaration (identifiers, type library 1.0 with the
// dispatch members a container may see, events 1 to 4) and the exports.
// UnitRead, Write, WriteUnitData and UnitRecFile are served by dispatch but
// not declared; DISPID 19 is not used.
#include "unit.h"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Unit";
    d.ids = varnik::ui::ControlIds::numbered("{3D8A61F2-5C04-4B7E-9E21-7A5C0B94D300}");
    d.insertable = false;
    d.typeLibraryHelp = "Unit ActiveX Control module";
    d.dispatch = typeMembersOf(unitMembers());
    d.events = {
        typeMethod(1, "Ready", "void", {{"param", "long"}}, "0: a data record is queued; 1: a parameter"),
        typeMethod(2, "Lost", "void", {}, "The started program ended"),
        typeMethod(3, "NotActive", "void", {}, "The started program stopped answering"),
        typeMethod(4, "Load", "void", {}, "The started program has registered"),
    };
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int x = 3; x < 13; ++x)
        d.bitmap[12 * 16 + x] = 0;
    for (int y = 2; y < 13; ++y)
        d.bitmap[y * 16 + 3] = d.bitmap[y * 16 + 12] = 0;
    return d;
}

} // namespace

CUnitApp::CUnitApp() : COleControlModule(declaration()), m_typeLibrary(info().typeLibrary()) {
    // The library keeps the name containers know it by; its interfaces and
    // coclass keep the control's.
    m_typeLibrary.name = "UNITLib";
    com().setTypeLibrary(&m_typeLibrary);
    const auto& d = info();
    com().addClass({d.ids.control, "UNIT.UnitCtrl.1", varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CUnitCtrl())); }});
}

bool CUnitApp::InitInstance() {
    if (!COleControlModule::InitInstance()) return false;
    varnik::com::enableControlContainer();
    return true;
}

VARNIK_CONTROL_MODULE(CUnitApp, unitApp)
