// The Belvar module: its declaration (identifiers, type library, page) and
// the exports.
#include "belvar.h"
#include "varnik/translation.h"

#include "belvar.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Belvar";
    d.ids = varnik::ui::ControlIds::numbered("{4B8E1D20-7C3A-4F95-B2E6-91A0C5D37000}");
    d.typeLibraryHelp = "Belvar ActiveX Control module";
    // Members not marked for the type library are left out of the declared dispatch interface,
    // though they stay in belvarMembers().
    for (const BelvarMember& m : belvarMembers())
        if (m.inTypeLibrary) d.dispatch.push_back(m.type);
    // The press and release events share this one parameter list, so a change here alters the
    // signature of both.
    const std::vector<TypeParam> mouse{
        {"Button", "short"}, {"Shift", "short"}, {"x", "OLE_XPOS_PIXELS"}, {"y", "OLE_YPOS_PIXELS"}};
    d.events = {
        typeMethod(DISPID_MOUSEDOWN, "MouseDown", "void", mouse, ""),
        typeMethod(DISPID_MOUSEUP, "MouseUp", "void", mouse, ""),
        typeMethod(DISPID_DBLCLICK, "DblClick", "void", {}, ""),
        typeMethod(DISPID_KEYDOWN, "KeyDown", "void", {{"KeyCode", "short*"}, {"Shift", "short"}}, ""),
        typeMethod(kEventMouseWheel, "MouseWheel", "void", {},
                   "The view moved by the wheel / Окно сдвинуто колесом"),
        typeMethod(kEventModify, "Modify", "void", {}, "The view was changed / Окно изменено"),
        typeMethod(kEventChangeSetting, "ChangeSetting", "void", {},
                   "Settings applied / Настройки применены"),
        typeMethod(kEventAutoScale, "OnAutoScale", "void", {}, "Autoscale asked / Запрошен автомасштаб"),
        typeMethod(kEventChangeRect, "OnChangeRect", "void", {{"changeX", "long"}, {"changeY", "long"}},
                   "The grid moved / Сетка изменилась"),
    };
    // The toolbar picture is 16 by 15 pixels stored row by row, hence the index row * 16 + x. The
    // line drawn over the grey rises from row 13 at x = 1 to row 3 at x = 14.
    d.bitmap.assign(16 * 15, 0xF0F0F0);
    for (int x = 1; x < 15; ++x)
        d.bitmap[(13 - x * 10 / 14) * 16 + x] = 0xBA2500;
    d.icon = belvar_xpm;
    d.pageHelp = u"Graph control";
    d.pageHelpFile = u"Belvar.HLP";
    return d;
}

} // namespace

// The declaration is built and handed to the base before the control and page classes are added to
// the module.
CBelvarApp::CBelvarApp() : COleControlModule(declaration()) {
    addControlClasses<CBelvarCtrl, CBelvarPropPage>();
}

bool CBelvarApp::InitInstance() {
    const bool ok = COleControlModule::InitInstance();
    // The translation context and the report's application name are set just when the base has
    // started; otherwise its failure is returned with both untouched.
    if (ok) {
        SetTranslationContext(u"");
        ReportApplicationName() = "libBelvar.so";
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CBelvarApp, belvarApp)
