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
const char kReportNegativeElements[] = "Затребовано отрицательное кол-во элементов = %d";
const char kErrPixFormat[] = "Error - PrepareOGL - iPixFormat";
const char kErrSetPixelFormat[] = "Error - PrepareOGL - SetPixelFormat";
const char kErrHrc[] = "Error - PrepareOGL - HRC";

} // namespace cindral

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Cindral";
    d.ids = varnik::ui::ControlIds::numbered("{2F7B9C30-6A1D-4E83-B5C2-7D4E0A9F1000}");
    d.insertable = false;
    d.typeLibraryHelp = "Cindral ActiveX Control module";
    const TypeParam buffer{"buffer", "float*"};
    d.dispatch = {
        typeProperty(1, "Xfirst", "double", "Начальное значение по оси X"),
        typeProperty(2, "Xend", "double", "Конечное значение по оси X"),
        typeProperty(3, "Black", "long", "Чёрно-белая палитра"),
        typeProperty(4, "ClrDig", "OLE_COLOR", "Цвет оцифровки"),
        typeProperty(5, "ClrFon", "OLE_COLOR", "Цвет фона"),
        typeProperty(6, "DeltaT", "double", "Шаг по времени (по вертикали)"),
        typeProperty(7, "ClrLeg", "OLE_COLOR", "Цвет легенды"),
        typeProperty(8, "ClrGrd", "OLE_COLOR", "Цвет сетки"),
        typeProperty(9, "Mathlx", "double", "Левая граница видимой области по оси X"),
        typeProperty(10, "Mathdx", "double", "Ширина видимой области по оси X"),
        typeProperty(11, "Mathly", "double", "Нижняя граница видимой области по времени"),
        typeProperty(12, "Mathdy", "double", "Высота видимой области по времени"),
        typeProperty(13, "Size", "long", "Число точек в строке изображения"),
        typeProperty(15, "TypeAbs", "long", "Скрываемые части осей (битовая маска)"),
        typeProperty(16, "FontSize", "long", "Размер шрифта"),
        typeProperty(17, "FontName", "BSTR", "Название шрифта"),
        typeProperty(18, "TypeYAxis", "long", "Тип оси времени"),
        typeProperty(19, "TypeXAxis", "long", "Тип оси X (100 - автоматический диапазон цвета)"),
        typeProperty(20, "TypeYData", "long", "Тип данных по времени"),
        typeProperty(21, "TextXAxis", "BSTR", "Подпись оси X"),
        typeProperty(22, "TextYAxis", "BSTR", "Подпись оси времени"),
        typeProperty(23, "Reference", "double", "Опорное значение"),
        typeProperty(24, "AltCoords", "long", "Явные координаты по оси X"),
        typeProperty(25, "Number", "long", "Число строк изображения"),
        typeProperty(29, "CommentInd", "long", "Номер комментария"),
        typeProperty(30, "CommentSTR", "BSTR", "Текст комментария"),
        typeProperty(34, "Px", "long", "Точка курсора"),
        typeProperty(35, "Py", "long", "Строка курсора"),
        typeProperty(36, "MakeUpor", "long", "Ограничивать значения снизу"),
        typeProperty(37, "UporNis", "double", "Нижнее ограничение значений"),
        typeProperty(38, "UporVerh", "double", "Верхнее ограничение значений"),
        typeProperty(40, "ColorMin", "float", "Значение, соответствующее началу палитры"),
        typeProperty(41, "ColorWidth", "float", "Диапазон значений палитры"),
        typeProperty(47, "bwithPicture", "long", "Рисовать картинку под изображением"),
        typeProperty(48, "sPictureName", "BSTR", "Файл картинки фона"),
        typeProperty(52, "OrdinateData", "long", "Ось времени показывает даты строк"),
        typeProperty(61, "MathCursorX", "double", "Положение курсора по оси X"),
        typeProperty(57, "GetSaveFormat", "BSTR", "Фильтр форматов файлов для сохранения"),
        typeMethod(DISPID_ABOUTBOX, "AboutBox", "void", {}, "О компоненте"),
        typeMethod(14, "Paint", "long", {buffer},
                   "Передает во внутренний буфер очередной строки изображения"),
        typeMethod(26, "Formatxy", "void", {{"fmt", "BSTR"}}, "Задаёт формат строки показаний курсора"),
        typeMethod(27, "GetPointAt", "float", {{"X", "long"}, {"Y", "long"}}, "Значение точки изображения"),
        typeMethod(28, "Reset", "void", {}, "Очищает изображение"),
        typeMethod(31, "SaveGLDataToFile", "long", {{"FileName", "BSTR"}}, "Сохраняет изображение в файл"),
        typeMethod(32, "GetGLDataFromFile", "long", {{"FileName", "BSTR"}}, "Загружает изображение из файла"),
        typeMethod(33, "Display", "long", {}, "Перерисовывает изображение"),
        typeMethod(39, "AltC", "void", {buffer}, "Задаёт явные координаты по оси X"),
        typeMethod(42, "PaintNet", "long", {{"pBuffer", "long"}},
                   "Передает строку изображения по адресу буфера"),
        typeMethod(43, "AltCNet", "void", {{"pBuffer", "long"}},
                   "Задаёт координаты по оси X по адресу буфера"),
        typeMethod(44, "GetFormatXY", "BSTR", {}, "Формат строки показаний курсора"),
        typeMethod(45, "PaintNotDraw", "long", {buffer}, "Передает строку изображения без перерисовки"),
        typeMethod(46, "PaintAll", "long", {buffer, {"xsize", "long"}, {"ysize", "long"}},
                   "Передает всё изображение сразу"),
        typeMethod(49, "GetCindralLine", "long", {{"line", "long"}, buffer}, "Читает строку изображения"),
        typeMethod(51, "GetMassivePointer", "long", {{"i", "long"}, {"j", "long"}},
                   "Адрес точки изображения"),
        typeMethod(53, "SetData", "long", {{"data", "DATE"}}, "Задаёт время очередной строки"),
        typeMethod(54, "GetPointerOfLineData", "long", {}, "Адрес массива времён строк"),
        typeMethod(55, "GetCindralColumn", "long", {{"column", "long"}, buffer},
                   "Читает столбец изображения"),
        typeMethod(56, "DrawPicture", "void",
                   {{"hdc", "CDC*"}, {"X", "long"}, {"Y", "long"}, {"width", "long"}, {"height", "long"}},
                   "Рисует компонент в заданный контекст устройства"),
        typeMethod(58, "PaintLine", "long", {{"indexLine", "long"}, buffer}, "Заменяет строку изображения"),
        typeMethod(59, "PaintDouble", "long", {{"buffer", "double*"}},
                   "Передает строку изображения из чисел двойной точности"),
        typeMethod(60, "AltCDouble", "void", {{"buffer", "double*"}},
                   "Задаёт явные координаты по оси X двойной точности"),
        typeMethod(62, "GetQuantityUsedLines", "long", {}, "Число заполненных строк"),
        typeMethod(63, "GetPointerLineMassive", "long", {{"iLine", "long"}}, "Адрес строки изображения"),
        typeMethod(64, "SetDataNext", "long", {}, "Задаёт время очередной строки по шагу"),
        typeMethod(65, "PaintNaN", "long", {}, "Задаёт очередную строку значениями NaN"),
    };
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

bool CCindralApp::InitInstance() {
    const bool ok = COleControlModule::InitInstance();
    if (ok) SetTranslationContext(u"");
    return ok;
}

VARNIK_CONTROL_MODULE(CCindralApp, cindralApp)
