// The Palvin module: its declaration (identifiers, type library, page), the
// popup's menu and the exports.
#include "palvin.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "palvin.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;

namespace {

// Builds the whole description by value for the base constructor, which needs it before any member
// of CPalvinApp exists; it may therefore use nothing of the module object itself.
varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Palvin";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2000}");
    d.typeLibraryHelp = "Palvin ActiveX Control module";
    d.enums = {{"MyBool", {{"False", 0}, {"True", 1}}}, {"PressStyle", {{"NotFixing", 0}, {"Fixing", 1}}}};
    d.dispatch = typeMembersOf(palvinMembers());
    // Press has no entry here though the control fires it, so a host reading the type library
    // finds no event with DISPID 2. Keep the parameter order of MouseUp: listeners receive button,
    // shift, x, y by position.
    d.events = {
        typeMethod(1, "Modify", "void", {{"sValue", "BSTR"}},
                   "событие возникает при выборе элемента из списка"),
        typeMethod(DISPID_CLICK, "Click", "void", {}, ""),
        typeMethod(
            DISPID_MOUSEUP, "MouseUp", "void",
            {{"Button", "short"}, {"Shift", "short"}, {"x", "OLE_XPOS_PIXELS"}, {"y", "OLE_YPOS_PIXELS"}},
            ""),
    };
    d.bitmap.assign(16 * 15, 0x4000);
    d.icon = palvin_xpm;
    d.pageHelp = u"Names to appear in the control";
    d.pageHelpFile = u"Palvin.HLP";
    return d;
}

} // namespace

CPalvinApp::CPalvinApp() : COleControlModule(declaration()) {
    // The popup's separator only keeps the resource valid; the control removes it.
    MenuItemTemplate pop{0, u"POP", false, {{0, u"", true, {}, false}}, true};
    resources.menus.push_back(MenuTemplate{201, {pop}});
    addControlClasses<CPalvinCtrl, CPalvinPropPage>();
}

// Texts are translated only once the base start has succeeded, with the context selected just
// before. The result is that of the base alone, so nothing in the translation step can make the
// module refuse to start.
bool CPalvinApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CPalvinApp, palvinApp)
