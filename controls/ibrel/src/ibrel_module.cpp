// The Ibrel module: its declaration (identifiers, type library, page) and
// the exports.
#include "ibrel.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "ibrel.xpm"

using namespace varnik::com;

namespace {

// A free function because its result is needed as the argument of the base class constructor,
// before CIbrelApp itself exists.
varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Ibrel";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C6000}");
    d.insertable = false;
    d.typeLibraryHelp = "Ibrel ActiveX Control module";
    d.dispatch = typeMembersOf(ibrelMembers());
    d.bitmap.assign(16 * 15, 0);
    // Marks a dotted line in row 7 of a bitmap 16 pixels wide: columns 3, 5, 7, 9 and 11, the
    // first at index 7 * 16 + 3 = 115.
    for (int x = 3; x < 13; x += 2)
        d.bitmap[7 * 16 + x] = 0x8000;
    d.icon = ibrel_xpm;
    d.pageItems = {{100, "STATIC",
                    u"TODO: Place controls to manipulate properties of Ibrel Control on this dialog.", 7, 25,
                    236, 8, 0x1}};
    return d;
}

} // namespace

CIbrelApp::CIbrelApp() : COleControlModule(declaration()) {
    addControlClasses<CIbrelCtrl, CIbrelPropPage>();
}

bool CIbrelApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    // The texts are translated only once the base has started successfully, and the context is set
    // before the translation runs.
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CIbrelApp, ibrelApp)
