// The Ibrel module: its declaration (identifiers, type library, page) and
// the exports.
#include "ibrel.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "ibrel.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Ibrel";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C6000}");
    d.insertable = false;
    d.typeLibraryHelp = "Ibrel ActiveX Control module";
    d.dispatch = {
        typeProperty(1, "ClrFon", "OLE_COLOR", "Цвет фона"),
        typeProperty(2, "ClrDig", "OLE_COLOR", "Цвет текста"),
        typeProperty(3, "Rup", "long",
                     "Видимость отображения границы сверху ( 1(true) - включена, 0(false) - выключена)"),
        typeProperty(4, "Rdown", "long",
                     "Видимость отображения границы снизу ( 1(true) - включена, 0(false) - выключена)"),
        typeProperty(5, "Rleft", "long",
                     "Видимость отображения границы слева ( 1(true) - включена, 0(false) - выключена)"),
        typeProperty(6, "Rright", "long",
                     "Видимость отображения границы справа ( 1(true) - включена, 0(false) - выключена)"),
        typeProperty(7, "Itallic", "long", "Стиль шрифта: курсив"),
        typeProperty(8, "Bold", "long", "Стиль шрифта: жирный"),
        typeProperty(DISPID_CAPTION, "Caption", "BSTR", "Название компонента"),
        typeProperty(13, "BstrText", "BSTR", "Строка в формате unicode"),
        typeMethod(DISPID_ABOUTBOX, "AboutBox", "void", {}, "Содержит информацию о программе"),
        typeMethod(9, "Text", "long", {{"stroka", "BSTR*"}}, "Содержит текстовую строку"),
        typeMethod(10, "SetText", "unsigned char", {{"Text", "BSTR"}}, "Содержит текстовую строку в Unicod"),
        typeMethod(11, "SetMinTextLength", "void", {{"Value", "short"}},
                   "Установить минимальную длину текста"),
        typeMethod(12, "GetMinTextLength", "short", {}, "Получить минимальную длину текста"),
    };
    d.bitmap.assign(16 * 15, 0);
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
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CIbrelApp, ibrelApp)
