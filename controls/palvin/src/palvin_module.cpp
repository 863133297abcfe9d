// The Palvin module: resources, type library, class factories and exports.
#include "palvin.h"

#include "../res/palvin.xpm"
#include "varnik/translation.h"

using namespace varnik::com;

namespace palvin {
const Guid kLibId = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2001}");
const Guid kCtrlClsid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2002}");
const Guid kPageClsid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2003}");
const Guid kDispIid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2004}");
const Guid kEventIid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C2005}");

const TypeLibrary& typeLibrary() {
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "PalvinLib";
        l.libid = kLibId;
        l.help = "Palvin ActiveX Control module";
        l.imports = {"stdole2.tlb"};
        l.enums = {{"MyBool", {{"False", 0}, {"True", 1}}},
                   {"PressStyle", {{"NotFixing", 0}, {"Fixing", 1}}}};
        auto prop = [](DispId id, const char* name, const char* type, const char* help) {
            return TypeMember{id, name, MemberKind::Property, type, {}, help};
        };
        auto method = [](DispId id, const char* name, const char* result, std::vector<TypeParam> params,
                         const char* help) {
            return TypeMember{id, name, MemberKind::Method, result, std::move(params), help};
        };
        l.interfaces.push_back(TypeInterface{
            "_DPalvin",
            kDispIid,
            false,
            "Dispatch interface for Palvin Control",
            {
                prop(1, "ClrText", "OLE_COLOR", "Цвет текста"),
                prop(2, "ClrBgr", "OLE_COLOR", "Цвет фона"),
                prop(3, "ClrPressed", "OLE_COLOR", "Цвет фона нажатой кнопки"),
                prop(6, "Bold", "MyBool", "Стиль шрифта: жирный"),
                prop(7, "Italic", "MyBool", "Стиль шрифта: курсив"),
                prop(8, "FontFace", "BSTR", "Шрифт текста кнопки"),
                prop(9, "FlatButton", "MyBool", "Вид кнопки:\n0 - Обычная\n1 - Плоская"),
                prop(DISPID_CAPTION, "Caption", "BSTR", "Текст кнопки"),
                prop(10, "Down", "MyBool", "Состояние кнопки:\n0 - Отжата\n1 - Нажата"),
                prop(11, "PressStyle", "PressStyle",
                     "Стиль нажатия кнопки:\n0 - Без фиксации\n1 - С фиксацией"),
                prop(12, "ItemIndex", "long", "Индекс выбранного пункта меню (считая от 0)"),
                method(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
                method(13, "AddString", "void", {{"sValue", "BSTR"}}, "Добавить строку в меню"),
                method(14, "Reset", "void", {}, "Обнулить меню"),
                method(15, "SetMinStringLength", "void", {{"Value", "short"}},
                       "Установить минимальную длину строки"),
                method(16, "GetMinStringLength", "short", {}, "Получить минимальную длину строки"),
            }});
        l.interfaces.push_back(TypeInterface{"_DPalvinEvents",
                                             kEventIid,
                                             true,
                                             "Event interface for Palvin Control",
                                             {
                                                 method(1, "Modify", "void", {{"sValue", "BSTR"}},
                                                        "событие возникает при выборе элемента из списка"),
                                                 method(DISPID_CLICK, "Click", "void", {}, ""),
                                                 method(DISPID_MOUSEUP, "MouseUp", "void",
                                                        {{"Button", "short"},
                                                         {"Shift", "short"},
                                                         {"x", "OLE_XPOS_PIXELS"},
                                                         {"y", "OLE_YPOS_PIXELS"}},
                                                        ""),
                                             }});
        l.coclasses.push_back({"Palvin", kCtrlClsid, "_DPalvin", "_DPalvinEvents"});
        return l;
    }();
    return lib;
}
} // namespace palvin

CPalvinApp::CPalvinApp() : COleControlModule("Palvin") {
    resources.strings = {{1, u"Palvin Control"}, {2, u"Palvin Property Page"}, {200, u"General"}};
    resources.dialogs.push_back(DialogTemplate{200, u"", 0, 0, 250, 62, 0x40000000, u"VARNIK", 8, {}});
    // The popup's separator only keeps the resource valid; the control removes it.
    MenuItemTemplate pop{0, u"POP", false, {{0, u"", true, {}, false}}, true};
    resources.menus.push_back(MenuTemplate{201, {pop}});
    BitmapTemplate bmp{1, 16, 15, std::vector<COLORREF>(16 * 15, 0x4000)};
    resources.bitmaps.push_back(bmp);
    resources.icons.push_back({1, palvin_xpm});

    com().setToolboxBitmap(1);
    com().setTypeLibrary(&palvin::typeLibrary());
    com().addClass({palvin::kCtrlClsid, "PALVIN.PalvinCtrl.1", "Palvin Control", 0x20191,
                    Threading::Apartment, true, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CPalvinCtrl())); }});
    com().addClass({palvin::kPageClsid, "PALVIN.PalvinPropPage.1", "Palvin Property Page", 0,
                    Threading::Apartment, false, false,
                    [this] { return static_cast<IUnknown*>(new CPalvinPropPage(*this)); }});
}

bool CPalvinApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) SetTranslationContext(u"");
    return ok;
}

CPalvinApp& palvinApp() {
    static CPalvinApp app;
    return app;
}

VARNIK_COM_MODULE_EXPORTS((palvinApp().ensureStarted(), palvinApp().com()))
