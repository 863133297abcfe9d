// The Tressik module: its declaration (identifiers, type library, page),
// the in-place edit's dialog and the exports.
#include "tressik.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "tressik.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Tressik";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1000}");
    d.miscStatus = 0xA0191;
    d.typeLibraryHelp = "Tressik ActiveX Control module";
    // Made from the same rows as the dispatch map, so the two cannot differ; the event below is
    // written by hand and has to match GetEventMap.
    d.dispatch = typeMembersOf(tressikMembers());
    d.events = {typeMethod(1, "Modify", "void", {{"fValue", "float"}},
                           "Cобытие, которое происходит при изменении пользователем значения индикатора")};
    d.bitmap.assign(16 * 15, 0);
    // Colours a bar of twelve pixels, x = 2 to 13, in row 7, the middle one of 15.
    for (int x = 2; x < 14; ++x)
        d.bitmap[7 * 16 + x] = 0x8000;
    d.icon = tressik_xpm;
    d.pageHelp = u"Names to appear in the control";
    d.pageHelpFile = u"Tressik.HLP";
    return d;
}

} // namespace

// InPlaceEdit looks the dialog up as 201 and CDigOut finds its edit field by the same number, so a
// change here must be made there too.
CTressikApp::CTressikApp() : COleControlModule(declaration()) {
    resources.dialogs.push_back(DialogTemplate{
        201, u"", 0, 0, 59, 16, 0x80880040, u"VARNIK", 10, {{201, "EDIT", u"", 3, 2, 52, 12, 0x81}}});
    addControlClasses<CTressikCtrl, CTressikPropPage>();
}

// Texts are translated after the base has initialised; its failure is passed on.
bool CTressikApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CTressikApp, tressikApp)
