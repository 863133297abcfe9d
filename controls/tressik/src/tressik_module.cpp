// The Tressik module: resources, type library, class factories and exports.
#include "tressik.h"

#include "../res/tressik.xpm"
#include "varnik/translation.h"

using namespace varnik::com;

namespace tressik {
const Guid kLibId = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1001}");
const Guid kCtrlClsid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1002}");
const Guid kPageClsid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1003}");
const Guid kDispIid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1004}");
const Guid kEventIid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1005}");

const TypeLibrary& typeLibrary() {
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "TressikLib";
        l.libid = kLibId;
        l.help = "Tressik ActiveX Control module";
        l.imports = {"stdole2.tlb"};
        auto prop = [](DispId id, const char* name, const char* type, const char* help) {
            return TypeMember{id, name, MemberKind::Property, type, {}, help};
        };
        auto method = [](DispId id, const char* name, const char* result, std::vector<TypeParam> params,
                         const char* help) {
            return TypeMember{id, name, MemberKind::Method, result, std::move(params), help};
        };
        l.interfaces.push_back(TypeInterface{
            "_DTressik",
            kDispIid,
            false,
            "Dispatch interface for Tressik Control",
            {
                prop(1, "BevelUp", "VARIANT_BOOL", "Draw top bevel edge / Рисовать верхнюю границу рамки"),
                prop(2, "BevelDown", "VARIANT_BOOL",
                     "Draw bottom bevel edge / Рисовать нижнюю границу рамки"),
                prop(3, "BevelLeft", "VARIANT_BOOL", "Draw left bevel edge / Рисовать левую границу рамки"),
                prop(4, "BevelRight", "VARIANT_BOOL",
                     "Draw right bevel edge / Рисовать правую границу рамки"),
                prop(5, "ClrText", "OLE_COLOR", "Text color / Цвет текста"),
                prop(6, "ClrBgr", "OLE_COLOR", "Background color / Цвет фона"),
                prop(7, "Bold", "VARIANT_BOOL", "Bold font / Жирный шрифт"),
                prop(8, "Italic", "VARIANT_BOOL", "Italic font / Наклонный шрифт (курсив)"),
                prop(9, "FontFace", "BSTR", "Font face name / Шрифт"),
                prop(10, "Max", "float",
                     "Maximum indicator value / Максимально допустимое значение индикатора"),
                prop(11, "Min", "float",
                     "Minimum indicator value / Минимально допустимое значение индикатора"),
                prop(12, "Value", "float", "Indicator value / Текущее значение индикатора"),
                prop(14, "NumCnt", "short", "Numbers count / Число позиций для отображения"),
                prop(15, "NumDivCnt", "short",
                     "Numbers count before divider / Число отображаемых знаков после запятой"),
                method(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
                method(13, "SetIndValue", "void", {{"Value", "float"}}, "Значение выводимое на индикатор"),
                method(16, "EnaWindow", "long", {{"enable", "long"}},
                       "Определяется включенность, а если выключен, то окрашивается другим цветом"),
                method(17, "StepUpDown", "long", {{"step", "float"}}, "Возвращает шаг изменения индикатора"),
                method(18, "GetStepUpDown", "float", {}, "Вычитывает шаг изменения индикатора"),
            }});
        l.interfaces.push_back(TypeInterface{
            "_DTressikEvents",
            kEventIid,
            true,
            "Event interface for Tressik Control",
            {method(1, "Modify", "void", {{"fValue", "float"}},
                    "Cобытие, которое происходит при изменении пользователем значения индикатора")}});
        l.coclasses.push_back({"Tressik", kCtrlClsid, "_DTressik", "_DTressikEvents"});
        return l;
    }();
    return lib;
}
} // namespace tressik

CTressikApp::CTressikApp() : COleControlModule("Tressik") {
    resources.strings = {{1, u"Tressik Control"}, {2, u"Tressik Property Page"}, {200, u"General"}};
    resources.dialogs.push_back(DialogTemplate{200, u"", 0, 0, 250, 62, 0x40000000, u"VARNIK", 8, {}});
    resources.dialogs.push_back(DialogTemplate{
        201, u"", 0, 0, 59, 16, 0x80880040, u"VARNIK", 10, {{201, "EDIT", u"", 3, 2, 52, 12, 0x81}}});
    BitmapTemplate bmp{1, 16, 15, std::vector<COLORREF>(16 * 15, 0)};
    for (int x = 2; x < 14; ++x)
        bmp.pixels[7 * 16 + x] = 0x8000;
    resources.bitmaps.push_back(bmp);
    resources.icons.push_back({1, tressik_xpm});

    com().setToolboxBitmap(1);
    com().setTypeLibrary(&tressik::typeLibrary());
    com().addClass({tressik::kCtrlClsid, "TRESSIK.TressikCtrl.1", "Tressik Control", 0xA0191,
                    Threading::Apartment, true, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new CTressikCtrl())); }});
    com().addClass({tressik::kPageClsid, "TRESSIK.TressikPropPage.1", "Tressik Property Page", 0,
                    Threading::Apartment, false, false,
                    [this] { return static_cast<IUnknown*>(new CTressikPropPage(*this)); }});
}

bool CTressikApp::InitInstance() {
    bool ok = COleControlModule::InitInstance();
    if (ok) SetTranslationContext(u"");
    return ok;
}

CTressikApp& tressikApp() {
    static CTressikApp app;
    return app;
}

VARNIK_COM_MODULE_EXPORTS((tressikApp().ensureStarted(), tressikApp().com()))
