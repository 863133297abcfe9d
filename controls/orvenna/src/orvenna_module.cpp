// The Orvenna module: its declaration (identifiers, type library, page),
// the markers' cursors and the exports.
#include "orvenna.h"

#include "orvenna.xpm"

using namespace varnik::com;
using varnik::ui::typeMethod;
using varnik::ui::typeProperty;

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

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Orvenna";
    d.ids = varnik::ui::ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C3000}");
    d.typeLibraryHelp = "Orvenna ActiveX Control (Kyt)";
    d.enums = {{"MyBool", {{"False", 0}, {"True", 1}}},
               {"TEXTALIGN", {{"ALIGN_RIGHT", 1}, {"ALIGN_LEFT", 2}, {"ALIGN_CENTER", 3}}},
               {"GRAPHSTYLE", {{"DOTS", 0}, {"VECTS", 1}}},
               {"AFTERGLOWSTYLE", {{"GLOW_FINITE", 0}, {"GLOW_ANALOG", 1}, {"GLOW_DIGITAL", 2}}}};
    const TypeParam ind{"Ind", "long"};
    d.dispatch = {
        typeProperty(1, "ClrBgr", "OLE_COLOR", "Цвет фона"),
        typeProperty(2, "ClrText", "OLE_COLOR", "Цвет текста"),
        typeProperty(4, "ClrGrid", "OLE_COLOR", "Цвет сетки"),
        typeProperty(5, "ClrMarkerX", "OLE_COLOR", "Цвет маркеров по оси X"),
        typeProperty(6, "ClrMarkerY", "OLE_COLOR", "Цвет маркеров по оси Y"),
        typeProperty(7, "Flat", "MyBool", "Плоский компонент"),
        typeProperty(8, "MarkerX1Pos", "double", "Позиция маркера 1 по оси X"),
        typeProperty(9, "MarkerX2Pos", "double", "Позиция маркера 2 по оси X"),
        typeProperty(10, "MarkerY1Pos", "double", "Позиция маркера 1 по оси Y"),
        typeProperty(11, "MarkerY2Pos", "double", "Позиция маркера 2 по оси Y"),
        typeProperty(12, "FontName", "BSTR", "Название шрифта"),
        typeProperty(13, "FontSize", "long", "Размер шрифта"),
        typeProperty(14, "VisibleMarkerX", "MyBool", "Видимость маркеров по оси X"),
        typeProperty(15, "VisibleMarkerY", "MyBool", "Видимость маркеров по оси Y"),
        typeProperty(22, "VisibleSynchLevel", "MyBool", "Видимость уровня синхронизации"),
        typeProperty(23, "SynchLevelPos", "double", "Позиция маркера уровня синхронизации"),
        typeProperty(24, "ClrSynchLevel", "OLE_COLOR", "Цвет маркера уровня синхронизации"),
        typeProperty(28, "VisibleDelay", "MyBool", "Видимость маркера задержки"),
        typeProperty(29, "ClrDelay", "OLE_COLOR", "Цвет маркера задержки"),
        typeProperty(30, "DelayPos", "double", "Позиция задержки"),
        typeProperty(33, "NumFields", "short", "Число текстовых полей"),
        typeProperty(46, "NumPoints", "long", "Число точек графика"),
        typeProperty(47, "ChannelCount", "short", "Количество графиков для отображения"),
        typeProperty(48, "AFTERGLOWSTYLE", "short",
                     "Стиль послесвечения\n 0- конечное послесвечение(или без него),\n 1 - аналоговое,\n 2 - "
                     "цифровое"),
        typeProperty(52, "AfterGlowGraphs", "short", "Количество графиков послесвечения"),
        typeProperty(56, "LeftBorder", "double", "Ширина левого поля"),
        typeProperty(57, "RightBorder", "double", "Ширина правого поля"),
        typeProperty(58, "TopBorder", "double", "Высота верхнего поля"),
        typeProperty(59, "BottomBorder", "double", "Высота нижнего поля"),
        typeProperty(77, "IndFirstVisible", "long", "Индекс первой видимой точки"),
        typeProperty(78, "NumPointsVisible", "long", "Количество видимых точек"),
        typeMethod(DISPID_ABOUTBOX, "AboutBox", "void", {}, ""),
        typeMethod(45, "Refresh", "void", {}, "Refresh display"),
        typeMethod(49, "SetChannelColor", "unsigned char", {ind, {"ChannelColor", "OLE_COLOR"}},
                   "Цвет канала "),
        typeMethod(50, "SetChannelPos", "unsigned char", {ind, {"Position", "double"}},
                   "Уровень нуля канала"),
        typeMethod(51, "SetChannelVisible", "unsigned char", {ind, {"Value", "long"}}, "Видимость канала"),
        typeMethod(53, "PutPointsChannel", "unsigned char", {ind, {"YPoints", "double*"}},
                   "Поместить точки на график канала"),
        typeMethod(54, "SetChannelLabel", "unsigned char", {ind, {"Symbol", "BSTR"}},
                   "Установить текстовую метку канала"),
        typeMethod(55, "SetChannelTxtColor", "unsigned char", {ind, {"TxtColor", "OLE_COLOR"}},
                   "Цвет текстовой метки"),
        typeMethod(60, "SetTextFieldX", "unsigned char", {ind, {"coordX", "double"}},
                   "координата Х текст. поля"),
        typeMethod(61, "SetTextFieldY", "unsigned char", {ind, {"coordY", "double"}},
                   "координата Y текст.поля"),
        typeMethod(62, "SetTextFieldTxtColor", "unsigned char", {ind, {"TxtColor", "OLE_COLOR"}},
                   "цвет текста поля"),
        typeMethod(63, "SetTextFieldClrBgr", "unsigned char", {ind, {"ClrBgr", "OLE_COLOR"}},
                   "цвет фона поля"),
        typeMethod(64, "SetTextFieldVisible", "unsigned char", {ind, {"Visible", "unsigned char"}},
                   "видимость поля"),
        typeMethod(65, "SetTextFieldText", "unsigned char", {ind, {"Txt", "BSTR"}}, "текст поля"),
        typeMethod(66, "GetChannelColor", "OLE_COLOR", {ind}, "Получить цвет канала"),
        typeMethod(67, "GetChannelPos", "double", {ind}, "Получить уровень нуля канала"),
        typeMethod(68, "GetChannelVisible", "long", {ind}, "Получить видимость поля"),
        typeMethod(69, "GetChannelLabel", "BSTR", {ind}, "Получить метку канала"),
        typeMethod(70, "GetTextFieldX", "double", {ind}, "Получить координату X поля"),
        typeMethod(71, "GetTextFieldY", "double", {ind}, "Получить координату Y поля"),
        typeMethod(72, "GetTextFieldTextColor", "OLE_COLOR", {ind}, "Получить цвет текста поля"),
        typeMethod(73, "GetTextFieldClrBgr", "OLE_COLOR", {ind}, "Получить цвет фона поля"),
        typeMethod(74, "GetTextFieldVisible", "unsigned char", {ind}, "Получить видимость поля"),
        typeMethod(75, "GetTextFieldText", "BSTR", {ind}, "Получить текст поля"),
        typeMethod(76, "PutPointsChannelCyc", "unsigned char",
                   {ind, {"BufBegin", "double*"}, {"BufLength", "long"}, {"StartInd", "long"}},
                   "Поместить точки из циклического буфера"),
        typeMethod(79, "SetTextFieldAlign", "unsigned char", {ind, {"Align", "long"}},
                   "Установить выравнивание текста"),
        typeMethod(80, "GetTextFieldAlign", "long", {ind}, "Получить выравнивание текста"),
        typeMethod(81, "SetChannelStyle", "unsigned char", {ind, {"Style", "long"}},
                   "Установить стиль отображения графика DOTS/ VECTS"),
        typeMethod(82, "GetChannelStyle", "long", {ind}, "Получить стиль отображения графика"),
        typeMethod(83, "ResetAfterGlow", "void", {}, "method ResetAfterGlow"),
        typeMethod(84, "PushToClipBoard", "void", {}, "Скопировать изображение"),
    };
    d.events = {typeMethod(1, "OnParametersChanged", "void", {}, ""),
                typeMethod(2, "OnRClickField", "void", {{"FieldInd", "long"}}, "")};
    d.bitmap.assign(16 * 15, 0x696969);
    d.registerBitmap = false;
    d.icon = orvenna_xpm;
    d.pageFace = u"MS Shell Dlg";
    d.pageItems = {{-1, "STATIC",
                    u"TODO: Place controls to manipulate properties of Orvenna Control on this dialog.", 7,
                    25, 236, 8, 0}};
    return d;
}

} // namespace

COrvennaApp::COrvennaApp() : COleControlModule(declaration()) {
    resources.cursors.push_back(doubleArrow(203, true));
    resources.cursors.push_back(doubleArrow(204, false));
    addControlClasses<COrvennaCtrl, COrvennaPropPage>();
}

VARNIK_CONTROL_MODULE(COrvennaApp, orvennaApp)
