// The Tressik module: its declaration (identifiers, type library, page),
// the in-place edit's dialog and the exports.
#include "tressik.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "tressik.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Tressik";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1000}");
    d.miscStatus = 0xA0191;
    d.typeLibraryHelp = "Tressik ActiveX Control module";
    d.dispatch = {
        typeProperty(1, "BevelUp", "VARIANT_BOOL", "Draw top bevel edge / Рисовать верхнюю границу рамки"),
        typeProperty(2, "BevelDown", "VARIANT_BOOL",
                     "Draw bottom bevel edge / Рисовать нижнюю границу рамки"),
        typeProperty(3, "BevelLeft", "VARIANT_BOOL", "Draw left bevel edge / Рисовать левую границу рамки"),
        typeProperty(4, "BevelRight", "VARIANT_BOOL",
                     "Draw right bevel edge / Рисовать правую границу рамки"),
        typeProperty(5, "ClrText", "OLE_COLOR", "Text color / Цвет текста"),
        typeProperty(6, "ClrBgr", "OLE_COLOR", "Background color / Цвет фона"),
        typeProperty(7, "Bold", "VARIANT_BOOL", "Bold font / Жирный шрифт"),
        typeProperty(8, "Italic", "VARIANT_BOOL", "Italic font / Наклонный шрифт (курсив)"),
        typeProperty(9, "FontFace", "BSTR", "Font face name / Шрифт"),
        typeProperty(10, "Max", "float",
                     "Maximum indicator value / Максимально допустимое значение индикатора"),
        typeProperty(11, "Min", "float",
                     "Minimum indicator value / Минимально допустимое значение индикатора"),
        typeProperty(12, "Value", "float", "Indicator value / Текущее значение индикатора"),
        typeProperty(14, "NumCnt", "short", "Numbers count / Число позиций для отображения"),
        typeProperty(15, "NumDivCnt", "short",
                     "Numbers count before divider / Число отображаемых знаков после запятой"),
        typeMethod(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
        typeMethod(13, "SetIndValue", "void", {{"Value", "float"}}, "Значение выводимое на индикатор"),
        typeMethod(16, "EnaWindow", "long", {{"enable", "long"}},
                   "Определяется включенность, а если выключен, то окрашивается другим цветом"),
        typeMethod(17, "StepUpDown", "long", {{"step", "float"}}, "Возвращает шаг изменения индикатора"),
        typeMethod(18, "GetStepUpDown", "float", {}, "Вычитывает шаг изменения индикатора"),
    };
    d.events = {typeMethod(1, "Modify", "void", {{"fValue", "float"}},
                           "Cобытие, которое происходит при изменении пользователем значения индикатора")};
    d.bitmap.assign(16 * 15, 0);
    for (int x = 2; x < 14; ++x)
        d.bitmap[7 * 16 + x] = 0x8000;
    d.icon = tressik_xpm;
    d.pageHelp = u"Names to appear in the control";
    d.pageHelpFile = u"Tressik.HLP";
    return d;
}

} // namespace

CTressikApp::CTressikApp() : COleControlModule(declaration()) {
    resources.dialogs.push_back(DialogTemplate{
        201, u"", 0, 0, 59, 16, 0x80880040, u"VARNIK", 10, {{201, "EDIT", u"", 3, 2, 52, 12, 0x81}}});
    addControlClasses<CTressikCtrl, CTressikPropPage>();
}

bool CTressikApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CTressikApp, tressikApp)
