// The Durnel module: its declaration (identifiers, type library 3.1 with
// DISPIDs 3 to 10, the control class without a page) and the exports.
#include "durnel.h"

using namespace varnik::com;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Durnel";
    d.ids = varnik::ui::ControlIds::numbered("{4D7E19C2-58A3-4F0B-8E16-2B9C0A7D3100}");
    d.miscStatus = 0x20591; // 0x20191 and OLEMISC_INVISIBLEATRUNTIME
    d.insertable = false;
    d.typeLibraryHelp = "Durnel ActiveX Control module";
    d.typeLibraryMajor = 3;
    d.typeLibraryMinor = 1;
    // The type library's members; DISPID 11 is answered by the dispatch map only.
    d.dispatch = typeMembersOf(durnelMembers());
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    for (int x = 2; x < 14; ++x)
        d.bitmap[7 * 16 + x] = 0;
    return d;
}

} // namespace

CDurnelApp::CDurnelApp() : COleControlModule(declaration()) {
    const auto& d = info();
    com().addClass({d.ids.control, d.progId("Ctrl"), varnik::os::utf16ToUtf8(d.typeName()), d.miscStatus,
                    Threading::Apartment, d.insertable, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CDurnelCtrl())); }});
}

VARNIK_CONTROL_MODULE(CDurnelApp, durnelApp)
