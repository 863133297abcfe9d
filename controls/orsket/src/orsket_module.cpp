// The Orsket module: its declaration (identifiers, type library, page), the
// popup's menu and the exports.
#include "orsket.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "orsket.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Orsket";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C4000}");
    d.typeLibraryHelp = "Orsket ActiveX Control module";
    // The type library is made from the same rows that serve the calls, so a new row reaches both.
    d.dispatch = typeMembersOf(orsketMembers());
    d.events = {typeMethod(1, "Modify", "void", {{"sValue", "BSTR"}},
                           "событие возникает при выборе элемента из списка")};
    // The toolbar picture is 16 by 15 pixels; the loop colours columns 3 to 12 of row 7, which are
    // indexes 115 to 124.
    d.bitmap.assign(16 * 15, 0);
    for (int x = 3; x < 13; ++x)
        d.bitmap[7 * 16 + x] = 0x8000;
    d.icon = orsket_xpm;
    d.pageHelp = u"Names to appear in the control";
    d.pageHelpFile = u"Orsket.HLP";
    return d;
}

} // namespace

COrsketApp::COrsketApp() : COleControlModule(declaration()) {
    // The popup's separator only keeps the resource valid; the control removes it.
    MenuItemTemplate pop{0, u"POP", false, {{0, u"", true, {}, false}}, true};
    // The control's constructor looks the menu up by this same 201; without a match it would have
    // no popup to fill.
    resources.menus.push_back(MenuTemplate{201, {pop}});
    addControlClasses<COrsketCtrl, COrsketPropPage>();
}

bool COrsketApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    // The module's texts are translated only after the base class has initialised successfully,
    // and its failure is passed on unchanged.
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(COrsketApp, orsketApp)
