// The Cindral module: its declaration (identifiers, type library with the
// help strings a host developer reads in an object browser, the empty
// property page), the texts of its debug reports, and the exports.
#include "cindral.h"
#include "varnik/translation.h"

#include "cindral.xpm"

#include "report/Report.h"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

namespace cindral {

const char kReportModule[] = "Cindral.ocx";
const char kReportSourceFile[] = "CindralCtrl";
// The text holds one %d, so it has to go through a formatter with exactly one int argument.
const char kReportNegativeElements[] = "Затребовано отрицательное кол-во элементов = %d";
const char kErrPixFormat[] = "Error - PrepareOGL - iPixFormat";
const char kErrSetPixelFormat[] = "Error - PrepareOGL - SetPixelFormat";
const char kErrHrc[] = "Error - PrepareOGL - HRC";

} // namespace cindral

namespace {

// Builds the description by value. The CCindralApp constructor hands it to the COleControlModule
// base, so it must not depend on any member of the application object.
varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Cindral";
    d.ids = varnik::ui::ControlIds::numbered("{2F7B9C30-6A1D-4E83-B5C2-7D4E0A9F1000}");
    d.insertable = false;
    d.typeLibraryHelp = "Cindral ActiveX Control module";
    d.dispatch = typeMembersOf(cindralMembers());
    // The mouse and key events use the standard dispatch identifiers, which are negative, so the
    // control's own MouseWheel can take 1 without colliding with them.
    d.events = {
        typeMethod(
            DISPID_MOUSEDOWN, "MouseDown", "void",
            {{"Button", "short"}, {"Shift", "short"}, {"x", "OLE_XPOS_PIXELS"}, {"y", "OLE_YPOS_PIXELS"}},
            "Нажата кнопка мыши"),
        typeMethod(
            DISPID_MOUSEUP, "MouseUp", "void",
            {{"Button", "short"}, {"Shift", "short"}, {"x", "OLE_XPOS_PIXELS"}, {"y", "OLE_YPOS_PIXELS"}},
            "Отпущена кнопка мыши"),
        typeMethod(DISPID_KEYDOWN, "KeyDown", "void", {{"KeyCode", "short*"}, {"Shift", "short"}},
                   "Нажата клавиша"),
        typeMethod(1, "MouseWheel", "void", {}, "Повёрнуто колесо мыши"),
    };
    // A 16 by 15 bitmap stored row by row and filled with black. The loops below leave out the
    // outermost pixels, which stay black as a one-pixel border.
    d.bitmap.assign(16 * 15, 0x000000);
    for (int y = 1; y < 14; ++y)
        for (int x = 1; x < 15; ++x)
            d.bitmap[std::size_t(y) * 16 + std::size_t(x)] =
                cindral::PaletteColor(double(x + y) / 28.0, false);
    d.icon = cindral_xpm;
    d.pageItems = {{-1, "STATIC",
                    u"TODO: Place controls to manipulate properties of Cindral Control on this dialog.", 7,
                    25, 236, 8, 0}};
    return d;
}

} // namespace

CCindralApp::CCindralApp() : COleControlModule(declaration()) {
    cindral::AddCursors(resources);
    addControlClasses<CCindralCtrl, CCindralPropPage>();
}

// The base class starts first. The translation context is set only when that succeeded, and the
// base's result is returned unchanged.
bool CCindralApp::InitInstance() {
    const bool ok = COleControlModule::InitInstance();
    if (ok) SetTranslationContext(u"");
    return ok;
}

VARNIK_CONTROL_MODULE(CCindralApp, cindralApp)
