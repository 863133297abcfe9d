// The Palvin module: its declaration (identifiers, type library, page), the
// popup's menu and the exports.
#include "palvin.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "palvin.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Palvin";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2000}");
    d.typeLibraryHelp = "Palvin ActiveX Control module";
    d.enums = {{"MyBool", {{"False", 0}, {"True", 1}}}, {"PressStyle", {{"NotFixing", 0}, {"Fixing", 1}}}};
    d.dispatch = {
        typeProperty(1, "ClrText", "OLE_COLOR", "Цвет текста"),
        typeProperty(2, "ClrBgr", "OLE_COLOR", "Цвет фона"),
        typeProperty(3, "ClrPressed", "OLE_COLOR", "Цвет фона нажатой кнопки"),
        typeProperty(6, "Bold", "MyBool", "Стиль шрифта: жирный"),
        typeProperty(7, "Italic", "MyBool", "Стиль шрифта: курсив"),
        typeProperty(8, "FontFace", "BSTR", "Шрифт текста кнопки"),
        typeProperty(9, "FlatButton", "MyBool", "Вид кнопки:\n0 - Обычная\n1 - Плоская"),
        typeProperty(DISPID_CAPTION, "Caption", "BSTR", "Текст кнопки"),
        typeProperty(10, "Down", "MyBool", "Состояние кнопки:\n0 - Отжата\n1 - Нажата"),
        typeProperty(11, "PressStyle", "PressStyle",
                     "Стиль нажатия кнопки:\n0 - Без фиксации\n1 - С фиксацией"),
        typeProperty(12, "ItemIndex", "long", "Индекс выбранного пункта меню (считая от 0)"),
        typeMethod(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
        typeMethod(13, "AddString", "void", {{"sValue", "BSTR"}}, "Добавить строку в меню"),
        typeMethod(14, "Reset", "void", {}, "Обнулить меню"),
        typeMethod(15, "SetMinStringLength", "void", {{"Value", "short"}},
                   "Установить минимальную длину строки"),
        typeMethod(16, "GetMinStringLength", "short", {}, "Получить минимальную длину строки"),
    };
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

bool CPalvinApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) {
        SetTranslationContext(u"");
        varnik::translation::TranslateControlModuleTexts(*this);
    }
    return ok;
}

VARNIK_CONTROL_MODULE(CPalvinApp, palvinApp)
