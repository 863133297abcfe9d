// The Orsket module: its declaration (identifiers, type library, page), the
// popup's menu and the exports.
#include "orsket.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "orsket.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Orsket";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C4000}");
    d.typeLibraryHelp = "Orsket ActiveX Control module";
    d.dispatch = {
        typeMethod(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
        typeMethod(1, "Reset", "void", {}, "Clear all list values / Очистить перечень значений"),
        typeMethod(2, "AddString", "void", {{"sItem", "BSTR"}},
                   "Add string into list/ Добавить строку в перечень"),
        typeProperty(3, "BevelRight", "VARIANT_BOOL",
                     "Draw right bevel edge / Рисовать правую границу рамки"),
        typeProperty(4, "BevelLeft", "VARIANT_BOOL", "Draw left bevel edge / Рисовать левую границу рамки"),
        typeProperty(5, "BevelUp", "VARIANT_BOOL", "Draw top bevel edge / Рисовать верхнюю границу рамки"),
        typeProperty(6, "BevelDown", "VARIANT_BOOL",
                     "Draw bottom bevel edge / Рисовать нижнюю границу рамки"),
        typeProperty(7, "ClrBgr", "OLE_COLOR", "Background color / Цвет фона"),
        typeProperty(8, "ClrText", "OLE_COLOR", "Text color / Цвет текста"),
        typeProperty(9, "Bold", "VARIANT_BOOL", "Bold font / Жирный шрифт"),
        typeProperty(10, "Italic", "VARIANT_BOOL", "Italic font / Наклонный шрифт (курсив)"),
        typeProperty(11, "FontFace", "BSTR", "Font face name / Шрифт"),
        typeProperty(12, "ItemIndex", "long", "Current item index / Номер текущего элемента"),
        typeProperty(
            13, "Value", "BSTR",
            "Regulator value (do not modify) / Текущее значение регулятора (не меняется пользователем)"),
        typeProperty(
            14, "StringCount", "long",
            "String count (do not modify) / Число строк в списке значений (не меняется пользователем)"),
        typeMethod(15, "EnaWindow", "long", {{"enable", "long"}},
                   "Определяется включенность, а если выключен, то окрашивается другим цветом"),
        typeMethod(16, "SetMinStringLength", "void", {{"Value", "short"}},
                   "Установить минимальную длину текста"),
        typeMethod(17, "GetMinStringLength", "short", {}, "Получить минимальную длину текста"),
    };
    d.events = {typeMethod(1, "Modify", "void", {{"sValue", "BSTR"}},
                           "событие возникает при выборе элемента из списка")};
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
    resources.menus.push_back(MenuTemplate{201, {pop}});
    addControlClasses<COrsketCtrl, COrsketPropPage>();
}

bool COrsketApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(COrsketApp, orsketApp)
