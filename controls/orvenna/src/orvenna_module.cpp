// The Orvenna module: resources, type library, class factories and exports.
#include "orvenna.h"

#include "../res/orvenna.xpm"

using namespace varnik::com;

namespace orvenna {
const Guid kLibId = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3001}");
const Guid kCtrlClsid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3002}");
const Guid kPageClsid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3003}");
const Guid kDispIid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3004}");
const Guid kEventIid = *Guid::parse("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3005}");

const TypeLibrary& typeLibrary() {
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "OrvennaLib";
        l.libid = kLibId;
        l.help = "Orvenna ActiveX Control (Kyt)";
        l.imports = {"stdole2.tlb"};
        l.enums = {{"MyBool", {{"False", 0}, {"True", 1}}},
                   {"TEXTALIGN", {{"ALIGN_RIGHT", 1}, {"ALIGN_LEFT", 2}, {"ALIGN_CENTER", 3}}},
                   {"GRAPHSTYLE", {{"DOTS", 0}, {"VECTS", 1}}},
                   {"AFTERGLOWSTYLE", {{"GLOW_FINITE", 0}, {"GLOW_ANALOG", 1}, {"GLOW_DIGITAL", 2}}}};
        auto prop = [](DispId id, const char* name, const char* type, const char* help) {
            return TypeMember{id, name, MemberKind::Property, type, {}, help};
        };
        auto m = [](DispId id, const char* name, const char* result, std::vector<TypeParam> params,
                    const char* help) {
            return TypeMember{id, name, MemberKind::Method, result, std::move(params), help};
        };
        const TypeParam ind{"Ind", "long"};
        l.interfaces.push_back(TypeInterface{
            "_DOrvenna",
            kDispIid,
            false,
            "Dispatch interface for Orvenna Control",
            {
                prop(1, "ClrBgr", "OLE_COLOR", "Цвет фона"),
                prop(2, "ClrText", "OLE_COLOR", "Цвет текста"),
                prop(4, "ClrGrid", "OLE_COLOR", "Цвет сетки"),
                prop(5, "ClrMarkerX", "OLE_COLOR", "Цвет маркеров по оси X"),
                prop(6, "ClrMarkerY", "OLE_COLOR", "Цвет маркеров по оси Y"),
                prop(7, "Flat", "MyBool", "Плоский компонент"),
                prop(8, "MarkerX1Pos", "double", "Позиция маркера 1 по оси X"),
                prop(9, "MarkerX2Pos", "double", "Позиция маркера 2 по оси X"),
                prop(10, "MarkerY1Pos", "double", "Позиция маркера 1 по оси Y"),
                prop(11, "MarkerY2Pos", "double", "Позиция маркера 2 по оси Y"),
                prop(12, "FontName", "BSTR", "Название шрифта"),
                prop(13, "FontSize", "long", "Размер шрифта"),
                prop(14, "VisibleMarkerX", "MyBool", "Видимость маркеров по оси X"),
                prop(15, "VisibleMarkerY", "MyBool", "Видимость маркеров по оси Y"),
                prop(22, "VisibleSynchLevel", "MyBool", "Видимость уровня синхронизации"),
                prop(23, "SynchLevelPos", "double", "Позиция маркера уровня синхронизации"),
                prop(24, "ClrSynchLevel", "OLE_COLOR", "Цвет маркера уровня синхронизации"),
                prop(28, "VisibleDelay", "MyBool", "Видимость маркера задержки"),
                prop(29, "ClrDelay", "OLE_COLOR", "Цвет маркера задержки"),
                prop(30, "DelayPos", "double", "Позиция задержки"),
                prop(33, "NumFields", "short", "Число текстовых полей"),
                prop(46, "NumPoints", "long", "Число точек графика"),
                prop(47, "ChannelCount", "short", "Количество графиков для отображения"),
                prop(48, "AFTERGLOWSTYLE", "short",
                     "Стиль послесвечения\n 0- конечное послесвечение(или без него),\n 1 - аналоговое,\n 2 - "
                     "цифровое"),
                prop(52, "AfterGlowGraphs", "short", "Количество графиков послесвечения"),
                prop(56, "LeftBorder", "double", "Ширина левого поля"),
                prop(57, "RightBorder", "double", "Ширина правого поля"),
                prop(58, "TopBorder", "double", "Высота верхнего поля"),
                prop(59, "BottomBorder", "double", "Высота нижнего поля"),
                prop(77, "IndFirstVisible", "long", "Индекс первой видимой точки"),
                prop(78, "NumPointsVisible", "long", "Количество видимых точек"),
                m(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
                m(45, "Refresh", "void", {}, "Refresh display"),
                m(49, "SetChannelColor", "unsigned char", {ind, {"ChannelColor", "OLE_COLOR"}},
                  "Цвет канала "),
                m(50, "SetChannelPos", "unsigned char", {ind, {"Position", "double"}}, "Уровень нуля канала"),
                m(51, "SetChannelVisible", "unsigned char", {ind, {"Value", "long"}}, "Видимость канала"),
                m(53, "PutPointsChannel", "unsigned char", {ind, {"YPoints", "double*"}},
                  "Поместить точки на график канала"),
                m(54, "SetChannelLabel", "unsigned char", {ind, {"Symbol", "BSTR"}},
                  "Установить текстовую метку канала"),
                m(55, "SetChannelTxtColor", "unsigned char", {ind, {"TxtColor", "OLE_COLOR"}},
                  "Цвет текстовой метки"),
                m(60, "SetTextFieldX", "unsigned char", {ind, {"coordX", "double"}},
                  "координата Х текст. поля"),
                m(61, "SetTextFieldY", "unsigned char", {ind, {"coordY", "double"}},
                  "координата Y текст.поля"),
                m(62, "SetTextFieldTxtColor", "unsigned char", {ind, {"TxtColor", "OLE_COLOR"}},
                  "цвет текста поля"),
                m(63, "SetTextFieldClrBgr", "unsigned char", {ind, {"ClrBgr", "OLE_COLOR"}},
                  "цвет фона поля"),
                m(64, "SetTextFieldVisible", "unsigned char", {ind, {"Visible", "unsigned char"}},
                  "видимость поля"),
                m(65, "SetTextFieldText", "unsigned char", {ind, {"Txt", "BSTR"}}, "текст поля"),
                m(66, "GetChannelColor", "OLE_COLOR", {ind}, "Получить цвет канала"),
                m(67, "GetChannelPos", "double", {ind}, "Получить уровень нуля канала"),
                m(68, "GetChannelVisible", "long", {ind}, "Получить видимость поля"),
                m(69, "GetChannelLabel", "BSTR", {ind}, "Получить метку канала"),
                m(70, "GetTextFieldX", "double", {ind}, "Получить координату X поля"),
                m(71, "GetTextFieldY", "double", {ind}, "Получить координату Y поля"),
                m(72, "GetTextFieldTextColor", "OLE_COLOR", {ind}, "Получить цвет текста поля"),
                m(73, "GetTextFieldClrBgr", "OLE_COLOR", {ind}, "Получить цвет фона поля"),
                m(74, "GetTextFieldVisible", "unsigned char", {ind}, "Получить видимость поля"),
                m(75, "GetTextFieldText", "BSTR", {ind}, "Получить текст поля"),
                m(76, "PutPointsChannelCyc", "unsigned char",
                  {ind, {"BufBegin", "double*"}, {"BufLength", "long"}, {"StartInd", "long"}},
                  "Поместить точки из циклического буфера"),
                m(79, "SetTextFieldAlign", "unsigned char", {ind, {"Align", "long"}},
                  "Установить выравнивание текста"),
                m(80, "GetTextFieldAlign", "long", {ind}, "Получить выравнивание текста"),
                m(81, "SetChannelStyle", "unsigned char", {ind, {"Style", "long"}},
                  "Установить стиль отображения графика DOTS/ VECTS"),
                m(82, "GetChannelStyle", "long", {ind}, "Получить стиль отображения графика"),
                m(83, "ResetAfterGlow", "void", {}, "method ResetAfterGlow"),
                m(84, "PushToClipBoard", "void", {}, "Скопировать изображение"),
            }});
        l.interfaces.push_back(TypeInterface{"_DOrvennaEvents",
                                             kEventIid,
                                             true,
                                             "Event interface for Orvenna Control",
                                             {m(1, "OnParametersChanged", "void", {}, ""),
                                              m(2, "OnRClickField", "void", {{"FieldInd", "long"}}, "")}});
        l.coclasses.push_back({"Orvenna", kCtrlClsid, "_DOrvenna", "_DOrvennaEvents"});
        return l;
    }();
    return lib;
}
} // namespace orvenna

namespace {
// A 32 x 32 double arrow with its hot spot at (16, 15).
CursorTemplate doubleArrow(int id, bool horizontal) {
    CursorTemplate c{id, 16, 15, std::vector<std::string>(32, std::string(32, ' '))};
    for (int i = 4; i < 28; ++i) {
        if (horizontal)
            c.rows[15][i] = '#';
        else
            c.rows[i][16] = '#';
    }
    for (int d = 1; d < 5; ++d)
        for (int s : {-d, d}) {
            if (horizontal) {
                c.rows[15 + s][4 + d] = '#';
                c.rows[15 + s][27 - d] = '#';
            } else {
                c.rows[4 + d][16 + s] = '#';
                c.rows[27 - d][16 + s] = '#';
            }
        }
    return c;
}
} // namespace

COrvennaApp::COrvennaApp() : COleControlModule("Orvenna") {
    resources.strings = {{1, u"Orvenna Control"}, {2, u"Orvenna Property Page"}, {200, u"General"}};
    resources.dialogs.push_back(DialogTemplate{
        200,
        u"",
        0,
        0,
        250,
        62,
        0x40000000,
        u"MS Shell Dlg",
        8,
        {{-1, "STATIC", u"TODO: Place controls to manipulate properties of Orvenna Control on this dialog.",
          7, 25, 236, 8, 0}}});
    resources.cursors.push_back(doubleArrow(203, true));
    resources.cursors.push_back(doubleArrow(204, false));
    resources.bitmaps.push_back(BitmapTemplate{1, 16, 15, std::vector<COLORREF>(16 * 15, 0x696969)});
    resources.icons.push_back({1, orvenna_xpm});

    com().setTypeLibrary(&orvenna::typeLibrary());
    com().addClass({orvenna::kCtrlClsid, "ORVENNA.OrvennaCtrl.1", "Orvenna Control", 0x20191,
                    Threading::Apartment, true, true,
                    [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new COrvennaCtrl())); }});
    com().addClass({orvenna::kPageClsid, "ORVENNA.OrvennaPropPage.1", "Orvenna Property Page", 0,
                    Threading::Apartment, false, false,
                    [this] { return static_cast<IUnknown*>(new COrvennaPropPage(*this)); }});
}

COrvennaApp& orvennaApp() {
    static COrvennaApp app;
    return app;
}

VARNIK_COM_MODULE_EXPORTS((orvennaApp().ensureStarted(), orvennaApp().com()))
