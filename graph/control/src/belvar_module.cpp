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
    d.dispatch = {
        typeProperty(1, "ClrFon", "OLE_COLOR", "Background color / Цвет фона"),
        typeProperty(2, "ClrGrf", "OLE_COLOR", "Color of the current graph / Цвет текущего графика"),
        typeProperty(3, "ClrGrd", "OLE_COLOR", "Grid color / Цвет сетки"),
        typeProperty(4, "ClrCrs", "OLE_COLOR", "Cursor color / Цвет курсора"),
        typeProperty(5, "ClrDig", "OLE_COLOR", "Digits color / Цвет оцифровки"),
        typeProperty(6, "ClrLeg", "OLE_COLOR", "Legend color / Цвет легенды"),
        typeProperty(7, "Size", "long", "Points per graph / Число точек графика"),
        typeProperty(8, "Number", "long", "Number of graphs / Число графиков"),
        typeProperty(17, "Px", "long", "Cursor point / Точка курсора"),
        typeProperty(18, "Ind", "long", "Current graph / Текущий график"),
        typeMethod(50, "InWindPtr", "long", {{"buffer", "unsigned char*"}},
                   "Copy the settings block / Скопировать блок настроек"),
        typeMethod(65, "getStartPoint", "long", {}, "First visible point / Первая видимая точка"),
        typeMethod(66, "getEndPoint", "long", {}, "Last visible point / Последняя видимая точка"),
        typeMethod(68, "GetStep", "double", {}, "Half the X step / Половина шага по X"),
        typeMethod(69, "VisibleWidthPx", "long", {}, "Grid width in pixels / Ширина сетки в точках"),
    };
    d.bitmap.assign(16 * 15, 0xF0F0F0);
    for (int x = 1; x < 15; ++x)
        d.bitmap[(13 - x * 10 / 14) * 16 + x] = 0xBA2500;
    d.icon = belvar_xpm;
    d.pageHelp = u"Graph control";
    d.pageHelpFile = u"Belvar.HLP";
    return d;
}

} // namespace

CBelvarApp::CBelvarApp() : COleControlModule(declaration()) {
    addControlClasses<CBelvarCtrl, CBelvarPropPage>();
}

bool CBelvarApp::InitInstance() {
    const bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        ReportApplicationName() = "libBelvar.so";
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CBelvarApp, belvarApp)
