// The spectrogram control as a COM object: its dispatch table bound to the
// model's properties and functions, its events, the property exchange,
// construction, the window's life cycle and the About box.
#include "cindral.h"

#include "cindral/CindralFiles.h"
#include "varnik/translation.h"
#include "varnik/ui/container.h"
#include "varnik/ui/glwindow.h"
#include "varnik/ui/postoffice.h"

#include <wx/glcanvas.h>

#include <algorithm>
#include <mutex>

using namespace varnik::com;
using cindral::CCindralModel;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using Args = std::span<Variant>;
using M = CCindralModel;

// The dispatch handlers receive the object as void*, so the caller must pass a pointer that was a
// CCindralCtrl* before the conversion. A pointer to one of its bases could hold another address,
// and the cast back would then reach the wrong memory.
CCindralModel& model(void* self) {
    return static_cast<CCindralCtrl*>(self)->m_Model;
}

// A property stored in the model and set through its setter, which runs the
// change notification.
template <class V, class S>
DispatchMember modelProp(DispId id, const char* name, V M::*member, S setter,
                         DispType declared = VarTypeOf<V>::value) {
    // The member pointer and the setter are stored in the handlers, not an object. One entry
    // therefore serves every control instance, with the instance arriving as self on each call. V
    // is deduced from the field and sets the type that incoming values are converted to.
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = declared;
    // Reading goes straight to the field, without the setter's notification. The value is then
    // converted to the declared kind, which can differ from the field's own type, as with the
    // colours declared as kOleColor; the result of that conversion is what the host gets back.
    m.get = [member, declared](void* self, Variant& out) -> HRESULT {
        return toVariant(model(self).*member).changeType(declared.kind, out);
    };
    m.put = [setter](void* self, const Variant& in) -> HRESULT {
        V value{};
        const HRESULT h = fromVariant(in, value);
        // A value that does not convert to V leaves here with its error code, before the setter
        // runs, so the property keeps its old value and no change notification starts.
        if (failed(h)) return h;
        (model(self).*setter)(value);
        return S_OK;
    };
    return m;
}

// Texts need their own builder because their setters take a string view instead of a value of the
// field's type. The view may refer to a temporary that ends with the call, so a setter must copy
// the characters it wants to keep.
DispatchMember textProp(DispId id, const char* name, std::u16string M::*member,
                        void (M::*setter)(std::u16string_view)) {
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = VarType::Text;
    m.get = [member](void* self, Variant& out) -> HRESULT {
        out = Variant(model(self).*member);
        return S_OK;
    };
    // Unlike the put of modelProp there is no separate conversion step to fail here: the setter
    // runs with whatever asText gives, and the host gets S_OK.
    m.put = [setter](void* self, const Variant& in) -> HRESULT {
        (model(self).*setter)(in.asText());
        return S_OK;
    };
    return m;
}

// A property with its own get and put.
DispatchMember ownProp(DispId id, const char* name, DispType type, std::function<Variant(CCindralCtrl&)> get,
                       std::function<void(CCindralCtrl&, const Variant&)> put) {
    // This builder is for properties that are not a plain model field with a setter, for example
    // OrdinateData, which is a yes or no inside and a long outside. The handlers capture get and
    // put by value, because the parameters are gone by the time a host calls.
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = type;
    m.get = [get, type](void* self, Variant& out) -> HRESULT {
        return get(*static_cast<CCindralCtrl*>(self)).changeType(type.kind, out);
    };
    // Without a put function the entry's put stays unset, which marks the absence in the table
    // itself. Wrapping an empty std::function instead would look like a writable property and
    // throw std::bad_function_call when called.
    if (put)
        m.put = [put](void* self, const Variant& in) -> HRESULT {
            put(*static_cast<CCindralCtrl*>(self), in);
            return S_OK;
        };
    return m;
}

// Converting the integer to a pointer makes the Variant carry an address at full pointer width.
// The members that return addresses are declared Ptr for the same reason, although their type text
// says "long".
Variant address(intptr_t a) {
    return Variant(reinterpret_cast<const void*>(a));
}

} // namespace

CCindralCtrl::CCindralCtrl() : COleControl(cindralApp()) {
    // The lock is the one shared by all instances, and it is held for the whole constructor. It is
    // recursive, so functions called from here may take it again on the same thread.
    Lock lock(cindral::moduleLock());
    SetTranslationContext(u"");
    // The result is dropped on purpose: the call makes the process-wide table of texts exist now
    // instead of at the first lookup.
    cindral::UiTexts();
    // The hooks let the model call back into the control without knowing its type. They capture
    // this, so the control must stay at its address for as long as the model can call them. The
    // surface is tested because it exists only between OnCreateWindow and OnDestroyWindow, while
    // properties may change before that.
    m_Model.hooks.invalidate = [this] {
        InvalidateControl();
        if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
    };
    m_Model.hooks.setModified = [this] { SetModifiedFlag(); };
    m_Model.hooks.rebuildPalette = [this] { RebuildPalette(); };
    m_Model.hooks.recreateFonts = [this] { CreateFonts(); };
    // Both visible windows are brought back into range together, X first and then time, so the
    // model needs only one call after a change that may affect either.
    m_Model.hooks.clampWindows = [this] {
        ClampXWindow();
        ClampTimeWindow();
    };
    // A paint with compressed rows may order only the rows it reads and leaves m_RowOrderPartial
    // set. Model code that needs all visible rows calls this hook first; when the order is already
    // complete it costs only the test.
    m_Model.hooks.completeRowOrder = [this] {
        if (m_RowOrderPartial) SetXYpix(true);
    };
    // The line is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands instead of being taken for a conversion.
    m_Model.hooks.trace = [](const std::string& line) { cindral::TraceStatus("%s\n", line.c_str()); };
    // The hooks are all set by this point, so a notification raised while the settings are filled
    // would already find its target.
    m_Model.FillSettingsFromProperties();
    for (auto& c : m_Model.comments)
        c.clear();
    // Row indices start at 0, so -1 says that no row is current yet.
    m_Model.current_row = -1;
    CreateFonts();
}

// The log control and the surface would be destroyed with the other members anyway, but only after
// this body had ended and the lock was released. Resetting them here does it under the lock, while
// the model and the rest of the control that the paint callback uses still exist.
CCindralCtrl::~CCindralCtrl() {
    Lock lock(cindral::moduleLock());
    m_LogControl.reset();
    m_Surface.reset();
}

HRESULT CCindralCtrl::getIdOfName(std::string_view name, DispId* id) {
    // The dispatch table gives the late-bound names; the type library the
    // first names of the same members.
    const HRESULT h = COleControl::getIdOfName(name, id);
    // The test is for S_OK itself, so any other result goes on to the type library. With a null id
    // there is nowhere to write an answer, and the first result is returned unchanged.
    if (h == S_OK || !id) return h;
    if (const TypeLibrary* lib = typeLibrary())
        if (const TypeInterface* i = lib->findInterface("_DCindral"))
            if (const TypeMember* m = i->findName(name)) {
                *id = m->id;
                return S_OK;
            }
    // If the library, the interface or the name is not found, the host gets the result of the
    // first lookup, not a new code for the second one.
    return h;
}

namespace {

// The rows are the single source for the dispatch table and for the descriptions of the members:
// each joins an id, a name and handlers with a type text, parameters and a help text. A new member
// is added here and nowhere else in the dispatch code.
struct CindralRows : MemberTable<CCindralCtrl> {
    static std::vector<MemberRow> buildMembers() {
        // This parameter description is shared by the methods that take or fill a row of floats.
        // The handlers see only an untyped Ptr, so the element type stands in this text and in
        // each handler's ptr<> call; the two must agree.
        const TypeParam buffer{"buffer", "float*"};
        constexpr VarType I4 = VarType::I4, R4 = VarType::R4, R8 = VarType::R8, Text = VarType::Text,
                          Ptr = VarType::Ptr, Empty = VarType::Empty;
        // Hosts bound early keep the numeric ids and not the names, so an id must not be changed
        // or given to another member. The order of the rows is free, which is why 57 can stand
        // before 14. Some rows end with a second name for the same member, such as MathCursorX for
        // MathCursor.
        return {
            row(modelProp(1, "Xfirst", &M::m_Xfirst, &M::SetXfirst), "double", {},
                "Начальное значение по оси X"),
            row(modelProp(2, "Xend", &M::m_Xend, &M::SetXend), "double", {}, "Конечное значение по оси X"),
            row(modelProp(3, "Black", &M::m_Black, &M::SetBlack), "long", {}, "Чёрно-белая палитра"),
            row(modelProp(4, "ClrDig", &M::m_ClrDig, &M::SetClrDig, kOleColor), "OLE_COLOR", {},
                "Цвет оцифровки"),
            row(modelProp(5, "ClrFon", &M::m_ClrFon, &M::SetClrFon, kOleColor), "OLE_COLOR", {}, "Цвет фона"),
            row(modelProp(6, "DeltaT", &M::m_DeltaT, &M::SetDeltaT), "double", {},
                "Шаг по времени (по вертикали)"),
            row(modelProp(7, "ClrLeg", &M::m_ClrLeg, &M::SetClrLeg, kOleColor), "OLE_COLOR", {},
                "Цвет легенды"),
            row(modelProp(8, "ClrGrd", &M::m_ClrGrd, &M::SetClrGrd, kOleColor), "OLE_COLOR", {},
                "Цвет сетки"),
            row(modelProp(9, "Mathlx", &M::m_Mathlx, &M::SetMathlx), "double", {},
                "Левая граница видимой области по оси X"),
            row(modelProp(10, "Mathdx", &M::m_Mathdx, &M::SetMathdx), "double", {},
                "Ширина видимой области по оси X"),
            row(modelProp(11, "Mathly", &M::m_Mathly, &M::SetMathly), "double", {},
                "Нижняя граница видимой области по времени"),
            row(modelProp(12, "Mathdy", &M::m_Mathdy, &M::SetMathdy), "double", {},
                "Высота видимой области по времени"),
            row(modelProp(13, "Size", &M::m_Size, &M::SetSize), "long", {},
                "Число точек в строке изображения"),
            row(modelProp(15, "TypeAbs", &M::m_TypeAbs, &M::SetTypeAbs), "long", {},
                "Скрываемые части осей (битовая маска)"),
            row(modelProp(16, "FontSize", &M::m_FontSize, &M::SetFontSize), "long", {}, "Размер шрифта"),
            row(textProp(17, "FontName", &M::m_FontName, &M::SetFontName), "BSTR", {}, "Название шрифта"),
            row(modelProp(18, "TypeYAxis", &M::m_TypeYAxis, &M::SetTypeYAxis), "long", {}, "Тип оси времени"),
            row(modelProp(19, "TypeXAxis", &M::m_TypeXAxis, &M::SetTypeXAxis), "long", {},
                "Тип оси X (100 - автоматический диапазон цвета)"),
            row(modelProp(20, "TypeYData", &M::m_TypeYData, &M::SetTypeYData), "long", {},
                "Тип данных по времени"),
            row(textProp(21, "TextXAxis", &M::m_TextXAxis, &M::SetTextXAxis), "BSTR", {}, "Подпись оси X"),
            row(textProp(22, "TextYAxis", &M::m_TextYAxis, &M::SetTextYAxis), "BSTR", {},
                "Подпись оси времени"),
            row(modelProp(23, "Reference", &M::m_Reference, &M::SetReference), "double", {},
                "Опорное значение"),
            row(modelProp(24, "AltCoords", &M::m_AltCoords, &M::SetAltCoords), "long", {},
                "Явные координаты по оси X"),
            row(modelProp(25, "Number", &M::m_Number, &M::SetNumber), "long", {}, "Число строк изображения"),
            row(modelProp(29, "CommentInd", &M::m_CommentInd, &M::SetCommentInd), "long", {},
                "Номер комментария"),
            row(textProp(30, "CommentSTR", &M::m_CommentSTR, &M::SetCommentSTR), "BSTR", {},
                "Текст комментария"),
            row(modelProp(34, "Px", &M::m_Px, &M::SetPx), "long", {}, "Точка курсора"),
            row(modelProp(35, "Py", &M::m_Py, &M::SetPy), "long", {}, "Строка курсора"),
            row(modelProp(36, "MakeUpor", &M::m_MakeUpor, &M::SetMakeUpor), "long", {},
                "Ограничивать значения снизу"),
            row(modelProp(37, "UporNis", &M::m_UporNis, &M::SetUporNis), "double", {},
                "Нижнее ограничение значений"),
            row(modelProp(38, "UporVerh", &M::m_UporVerh, &M::SetUporVerh), "double", {},
                "Верхнее ограничение значений"),
            row(modelProp(40, "ColorMin", &M::m_ColorMin, &M::SetColorMin), "float", {},
                "Значение, соответствующее началу палитры"),
            row(modelProp(41, "ColorWidth", &M::m_ColorWidth, &M::SetColorWidth), "float", {},
                "Диапазон значений палитры"),
            row(modelProp(47, "bwithPicture", &M::m_bwithPicture, &M::SetbwithPicture), "long", {},
                "Рисовать картинку под изображением"),
            row(ownProp(
                    48, "sPictureName", Text, [](C& c) { return Variant(c.m_Model.m_sPictureName); },
                    [](C& c, const Variant& v) { c.SetPictureName(v.asText()); }),
                "BSTR", {}, "Файл картинки фона"),
            row(ownProp(
                    52, "OrdinateData", I4,
                    [](C& c) { return Variant(int32_t(c.m_Model.GetOrdinateData() ? 1 : 0)); },
                    [](C& c, const Variant& v) { c.m_Model.SetOrdinateData(v.asInt() != 0); }),
                "long", {}, "Ось времени показывает даты строк"),
            row(ownProp(
                    61, "MathCursor", R8, [](C& c) { return Variant(c.GetMathCursorX()); },
                    [](C& c, const Variant& v) {
                        // The lock is taken in the handler so that the cursor moves between paints
                        // and not during one. Being recursive, it does no harm if the setter takes
                        // it again.
                        Lock lock(cindral::moduleLock());
                        c.SetMathCursorX(v.asR8());
                    }),
                "double", {}, "Положение курсора по оси X", true, "MathCursorX"),
            // Described as a property, called as a method.
            describedAsProperty(method(
                57, "GetSaveFormat", Text, {}, [](C& c, Args) { return Variant(c.GetSaveFormat()); }, "BSTR",
                {}, "Фильтр форматов файлов для сохранения")),
            method(
                DISPID_ABOUTBOX, "AboutBox", Empty, {}, [](C& c, Args) { return c.AboutBox(), Variant(); },
                "void", {}, "О компоненте"),
            method(
                14, "Paint", I4, {Ptr},
                [](C& c, Args a) { return Variant(c.m_Model.Paint(ptr<const float>(a[0]))); }, "long",
                {buffer}, "Передает во внутренний буфер очередной строки изображения"),
            method(
                26, "Formatxy", Empty, {Text},
                [](C& c, Args a) {
                    Lock lock(cindral::moduleLock());
                    // A handler has to return a Variant, but Formatxy returns nothing. The comma
                    // operator runs the call first and then yields an empty Variant; the other
                    // methods declared Empty use the same form.
                    return c.Formatxy(a[0].asText()), Variant();
                },
                "void", {{"fmt", "BSTR"}}, "Задаёт формат строки показаний курсора"),
            method(
                27, "GetPointAt", R4, {I4, I4},
                [](C& c, Args a) { return Variant(c.m_Model.GetPointAt(i4(a[0]), i4(a[1]))); }, "float",
                {{"X", "long"}, {"Y", "long"}}, "Значение точки изображения"),
            method(
                28, "Reset", Empty, {}, [](C& c, Args) { return c.m_Model.Reset(), Variant(); }, "void", {},
                "Очищает изображение"),
            method(
                31, "SaveGLDataToFile", I4, {Text},
                [](C& c, Args a) {
                    // The character pointer can be relied on only until the end of this statement,
                    // so the save function has to be done with the name when it returns.
                    return Variant(cindral::SaveGLDataToFile(c.m_Model, a[0].asText().c_str()));
                },
                "long", {{"FileName", "BSTR"}}, "Сохраняет изображение в файл"),
            method(
                32, "GetGLDataFromFile", I4, {Text},
                [](C& c, Args a) {
                    return Variant(cindral::GetGLDataFromFile(c.m_Model, a[0].asText().c_str()));
                },
                "long", {{"FileName", "BSTR"}}, "Загружает изображение из файла"),
            method(
                33, "Display", I4, {}, [](C& c, Args) { return Variant(c.m_Model.Display()); }, "long", {},
                "Перерисовывает изображение"),
            method(
                39, "AltC", Empty, {Ptr},
                [](C& c, Args a) { return c.m_Model.AltC(ptr<const float>(a[0])), Variant(); }, "void",
                {buffer}, "Задаёт явные координаты по оси X"),
            method(
                42, "PaintNet", I4, {Ptr},
                [](C& c, Args a) {
                    // The argument is declared Ptr while its type text is "long", so an address
                    // arrives at pointer width. The model takes it here as an integer, where Paint
                    // takes a typed float pointer.
                    return Variant(c.m_Model.PaintNet(reinterpret_cast<intptr_t>(a[0].asPtr())));
                },
                "long", {{"pBuffer", "long"}}, "Передает строку изображения по адресу буфера"),
            method(
                43, "AltCNet", Empty, {Ptr},
                [](C& c, Args a) {
                    return c.m_Model.AltCNet(reinterpret_cast<intptr_t>(a[0].asPtr())), Variant();
                },
                "void", {{"pBuffer", "long"}}, "Задаёт координаты по оси X по адресу буфера"),
            method(
                44, "GetFormatXY", Text, {}, [](C& c, Args) { return Variant(c.GetFormatXY()); }, "BSTR", {},
                "Формат строки показаний курсора"),
            method(
                45, "PaintNotDraw", I4, {Ptr},
                [](C& c, Args a) { return Variant(c.m_Model.PaintNotDraw(ptr<const float>(a[0]))); }, "long",
                {buffer}, "Передает строку изображения без перерисовки"),
            method(
                46, "PaintAll", I4, {Ptr, I4, I4},
                [](C& c, Args a) {
                    // The sizes follow the order of the parameters: a[1] is xsize, the points in a
                    // row, and a[2] is ysize, the number of rows. Swapping them would still
                    // compile, as both are I4.
                    return Variant(c.m_Model.PaintAll(ptr<const float>(a[0]), i4(a[1]), i4(a[2])));
                },
                "long", {buffer, {"xsize", "long"}, {"ysize", "long"}}, "Передает всё изображение сразу"),
            method(
                49, "GetCindralLine", I4, {I4, Ptr},
                [](C& c, Args a) { return Variant(c.m_Model.GetCindralLine(i4(a[0]), ptr<float>(a[1]))); },
                "long", {{"line", "long"}, buffer}, "Читает строку изображения"),
            method(
                51, "GetMassivePointer", Ptr, {I4, I4},
                [](C& c, Args a) { return address(c.m_Model.GetMassivePointer(i4(a[0]), i4(a[1]))); }, "long",
                {{"i", "long"}, {"j", "long"}}, "Адрес точки изображения"),
            method(
                53, "SetData", I4, {R8}, [](C& c, Args a) { return Variant(c.m_Model.SetData(a[0].asR8())); },
                "long", {{"data", "DATE"}}, "Задаёт время очередной строки"),
            method(
                54, "GetPointerOfLineData", Ptr, {},
                [](C& c, Args) { return address(c.m_Model.GetPointerOfLineData()); }, "long", {},
                "Адрес массива времён строк"),
            method(
                55, "GetCindranColumn", I4, {I4, Ptr},
                [](C& c, Args a) { return Variant(c.m_Model.GetCindralColumn(i4(a[0]), ptr<float>(a[1]))); },
                "long", {{"column", "long"}, buffer}, "Читает столбец изображения", true, "GetCindralColumn"),
            method(
                56, "DrawPicture", Empty, {Ptr, I4, I4, I4, I4},
                [](C& c, Args a) {
                    // The handle travels as a pointer argument and becomes an integer of the same
                    // width, so none of its bits are lost. The next four arguments are x, y, width
                    // and height, in that order.
                    return c.DrawPicture(reinterpret_cast<std::uintptr_t>(a[0].asPtr()), i4(a[1]), i4(a[2]),
                                         i4(a[3]), i4(a[4])),
                           Variant();
                },
                "void",
                {{"hdc", "OLE_HANDLE"}, {"X", "long"}, {"Y", "long"}, {"width", "long"}, {"height", "long"}},
                "Рисует компонент в заданный контекст устройства"),
            method(
                58, "PaintLine", I4, {I4, Ptr},
                [](C& c, Args a) { return Variant(c.m_Model.PaintLine(i4(a[0]), ptr<const float>(a[1]))); },
                "long", {{"indexLine", "long"}, buffer}, "Заменяет строку изображения"),
            method(
                59, "PaintDouble", I4, {Ptr},
                [](C& c, Args a) { return Variant(c.m_Model.PaintDouble(ptr<const double>(a[0]))); }, "long",
                {{"buffer", "double*"}}, "Передает строку изображения из чисел двойной точности"),
            method(
                60, "AltCDouble", Empty, {Ptr},
                [](C& c, Args a) { return c.m_Model.AltCDouble(ptr<const double>(a[0])), Variant(); }, "void",
                {{"buffer", "double*"}}, "Задаёт явные координаты по оси X двойной точности"),
            method(
                62, "GetQuantityUsedLines", I4, {},
                [](C& c, Args) { return Variant(c.m_Model.GetQuantityUsedLines()); }, "long", {},
                "Число заполненных строк"),
            method(
                63, "GetPointerLineData", Ptr, {I4},
                [](C& c, Args a) { return address(c.m_Model.GetPointerLineMassive(i4(a[0]))); }, "long",
                {{"iLine", "long"}}, "Адрес строки изображения", true, "GetPointerLineMassive"),
            method(
                64, "NextTime", I4, {}, [](C& c, Args) { return Variant(c.m_Model.SetDataNext()); }, "long",
                {}, "Задаёт время очередной строки по шагу", true, "SetDataNext"),
            method(
                65, "PaintNaN", I4, {}, [](C& c, Args) { return Variant(c.m_Model.PaintNaN()); }, "long", {},
                "Задаёт очередную строку значениями NaN"),
        };
    }
};

} // namespace

// The rows are built on the first call and live until the process ends, so callers may keep the
// reference. The language makes this first initialisation thread-safe.
const std::vector<MemberRow>& cindralMembers() {
    static const std::vector<MemberRow> rows = CindralRows::buildMembers();
    return rows;
}

const DispatchMap& CCindralCtrl::GetDispatchMap() const {
    // One map serves all instances, because its handlers hold no object. It is built from the rows
    // once, and later changes to a control's state do not affect it.
    static const DispatchMap map = dispatchMapOf(cindralMembers());
    return map;
}

const EventMap& CCindralCtrl::GetEventMap() const {
    using V = VarType;
    // The mouse button and key events use the standard ids, and MouseWheel is the control's own
    // event 1, sent without arguments. That 1 does not clash with the property Xfirst, since
    // events belong to a separate interface. The types and the parameter names of an event are
    // matched by position.
    static const EventMap map{
        {DISPID_MOUSEDOWN, "MouseDown", {V::I2, V::I2, V::I4, V::I4}, {"Button", "Shift", "x", "y"}},
        {DISPID_MOUSEUP, "MouseUp", {V::I2, V::I2, V::I4, V::I4}, {"Button", "Shift", "x", "y"}},
        {DISPID_KEYDOWN, "KeyDown", {V::I2, V::I2}, {"KeyCode", "Shift"}},
        {1, "MouseWheel", {}, {}},
    };
    return map;
}

void CCindralCtrl::DoPropExchange(CPropExchange* pPX) {
    using namespace varnik::com;
    // The version comes first, then the base class's properties, then the control's own. Loading
    // and saving run through these same lines, so both follow one order.
    ExchangeVersion(pPX, cindral::kCindralVersion);
    COleControl::DoPropExchange(pPX);
    Lock lock(cindral::moduleLock());
    M& m = m_Model;
    // The defaults are taken from a freshly made model, so they are written down in one place
    // only, and a property missing from the stored data falls back to the value a new control has.
    const M defaults{};
    // The exchange works on the fields directly, so no setter runs and no notification is sent
    // while loading. Whatever a notification would have updated has to be brought into line below.
    // Properties without a line here, such as ColorMin and ColorWidth, are not exchanged by this
    // function.
    PX_Color(pPX, "ClrFon", m.m_ClrFon, defaults.m_ClrFon);
    PX_Color(pPX, "ClrDig", m.m_ClrDig, defaults.m_ClrDig);
    PX_Color(pPX, "ClrGrd", m.m_ClrGrd, defaults.m_ClrGrd);
    PX_Color(pPX, "ClrLeg", m.m_ClrLeg, defaults.m_ClrLeg);
    PX_Long(pPX, "Size", m.m_Size, defaults.m_Size);
    PX_Long(pPX, "Number", m.m_Number, defaults.m_Number);
    PX_Long(pPX, "TypeAbs", m.m_TypeAbs, defaults.m_TypeAbs);
    PX_Long(pPX, "MakeUpor", m.m_MakeUpor, defaults.m_MakeUpor);
    PX_Long(pPX, "Px", m.m_Px, defaults.m_Px);
    PX_Long(pPX, "Py", m.m_Py, defaults.m_Py);
    PX_Long(pPX, "CommentInd", m.m_CommentInd, defaults.m_CommentInd);
    PX_Long(pPX, "Black", m.m_Black, defaults.m_Black);
    PX_Long(pPX, "FontSize", m.m_FontSize, defaults.m_FontSize);
    PX_Double(pPX, "Xfirst", m.m_Xfirst, defaults.m_Xfirst);
    PX_Double(pPX, "Xend", m.m_Xend, defaults.m_Xend);
    PX_Double(pPX, "Mathly", m.m_Mathly, defaults.m_Mathly);
    PX_Double(pPX, "Mathdy", m.m_Mathdy, defaults.m_Mathdy);
    PX_Double(pPX, "Mathlx", m.m_Mathlx, defaults.m_Mathlx);
    PX_Double(pPX, "Mathdx", m.m_Mathdx, defaults.m_Mathdx);
    PX_Double(pPX, "DeltaT", m.m_DeltaT, defaults.m_DeltaT);
    PX_Double(pPX, "UporNis", m.m_UporNis, defaults.m_UporNis);
    PX_Double(pPX, "UporVerh", m.m_UporVerh, defaults.m_UporVerh);
    PX_Double(pPX, "Reference", m.m_Reference, defaults.m_Reference);
    PX_String(pPX, "CommentSTR", m.m_CommentSTR, defaults.m_CommentSTR);
    PX_String(pPX, "FontName", m.m_FontName, defaults.m_FontName);
    PX_String(pPX, "TextXAxis", m.m_TextXAxis, defaults.m_TextXAxis);
    PX_String(pPX, "TextYAxis", m.m_TextYAxis, defaults.m_TextYAxis);
    // These corrections apply to loading only; when saving, the fields are written as they are and
    // must not be changed on the way.
    if (pPX->IsLoading()) {
        // Stored values are outside bytes: the texts are kept to their fields
        // and the comment index to its slots, as their notifications keep them.
        if (m.m_FontName.size() > 199) m.m_FontName.resize(199);
        // The index is limited to the eight values 0 to 7: a stored 9 becomes 7 and a stored -1
        // becomes 0.
        m.m_CommentInd = std::clamp(m.m_CommentInd, 0, 7);
        m.m_FontSize = std::clamp(m.m_FontSize, 6, 26);
        // Writing the test as a negated "greater than" also catches NaN, for which every ordered
        // comparison is false. A time step that is not positive is replaced by the step in the
        // settings if that one is positive, otherwise by 1.
        if (!(m.m_DeltaT > 0)) m.m_DeltaT = m.settings.delta_t > 0 ? m.settings.delta_t : 1;
        if (!(m.m_Mathdy > 0)) m.m_Mathdy = 0.001;
        if (!(m.m_Reference > 0)) m.m_Reference = 0.001;
        // DeltaT is in seconds and a day has 86,400 of them, so a step of 43.2 becomes 0.0005
        // days, the unit in which OLE dates count. This must follow the correction of DeltaT, or a
        // zero or NaN would be carried over.
        m.delta_t_days = m.m_DeltaT / 86400;
        m.settings.font_size = m.m_FontSize;
        m.settings.reference = float(m.m_Reference);
        // The fonts are made again only after the name and the size have been limited, so a stored
        // size of 40 gives fonts of size 26.
        CreateFonts();
    }
    // This call is outside the loading branch, so it runs after saving too. On loading it comes
    // last and works from the corrected values.
    m.SettingsAfterPropertyExchange();
}

void CCindralCtrl::OnResetState() {
    COleControl::OnResetState(); // the stored properties at their defaults
}

void CCindralCtrl::OnCreateWindow() {
    Lock lock(cindral::moduleLock());
    // A failed allocation is only traced. The window is still created, so the steps below and the
    // paint must not assume that the image buffers exist.
    if (!m_Model.AllocateBuffers()) cindral::TraceStatus("OnCreate AllocateBuffers. stErr = %d\n", -1);
    CreateFonts();
    LoadCursors();
    m_ControlName = module().resources.string(1);
    // The surface needs the native window, which is why it is made here and not in the
    // constructor. It can come back null; the control then goes on without a paint callback.
    m_Surface = varnik::ui::GlSurface::create(GetSafeHwnd());
    if (m_Surface)
        m_Surface->onPaint = [this] {
            // The size is read from the canvas at each paint, not remembered from OnSize, so a
            // paint always gets the current client area.
            const wxSize s = m_Surface->canvas()->GetClientSize();
            GlPaint(s.x, s.y);
        };
}

void CCindralCtrl::OnSize(UINT type, int cx, int cy) {
    {
        Lock lock(cindral::moduleLock());
        SpectrogramSettings& s = m_Model.settings;
        // A window too small for the margins gets a plot of 80 pixels instead of a zero or
        // negative one. With top_y 20 and bottom_y 30, for example, any cy below 130 sets height_y
        // to 80. Larger windows leave both values alone here and only raise needs_layout.
        if (cx < s.left_x + 80) s.width_x = 80;
        if (cy < s.top_y + s.bottom_y + 80) s.height_y = 80;
        m_Model.needs_layout = true;
    }
    COleControl::OnSize(type, cx, cy);
    InvalidateControl();
}

void CCindralCtrl::OnDestroyWindow() {
    Lock lock(cindral::moduleLock());
    // The glyph lists belong to the OpenGL context, so they can be deleted only while it is
    // current and before the surface is reset. If the context was never ready or cannot be made
    // current, the deletion is skipped.
    if (m_Surface && m_GlReady && m_Surface->makeCurrent()) ReleaseFontLists();
    // The bases are cleared in either case, because list numbers from this context mean nothing in
    // the context of a later window.
    m_NormalListBase = m_BoldListBase = 0;
    m_LogControl.reset();
    m_Surface.reset();
    // Both flags return to their initial values, so a window created later for the same control
    // starts its set-up from the beginning.
    m_GlReady = false;
    m_PrepareReported = false;
}

void CCindralCtrl::AboutBox() {
    // This is the version shown to the user. It is independent of kCindralVersion, which marks the
    // format of the stored properties.
    ShowAboutBox(u"", u"4.2");
}

std::u16string CCindralCtrl::GetSaveFormat() {
    // The namespace is required: inside this method the plain name would find the method itself,
    // which takes no arguments, and the call would not compile.
    return cindral::GetSaveFormat(cindral::UiTextOf(cindral::UiText::kResultFile),
                                  cindral::UiTextOf(cindral::UiText::kAllFiles));
}
