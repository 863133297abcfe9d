// Belvar's dispatch interface and events, declared once: each row is the
// dispatch member and its type-library entry, so the two can never tell a
// host different things. A few members are in the dispatch table only.
//
// Addresses travel as pointer arguments (a buffer, an output slot passed by
// reference or as the address of the caller's variable); the members that
// took an address in a 32-bit integer take a pointer here, as a 64-bit
// address does not fit one, and the pointer getters answer a null pointer
// where they answered -2 or 0.
#include "belvar.h"
#include "varnik/com/members.h"

#include <algorithm>
#include <cmath>

using namespace varnik::com;

namespace {

using C = CBelvarCtrl;

using E = graphengine::GraphEngine;

// Builds the table behind the control's automation interface: one row per property or method,
// holding both the accessor run on a call and the text for the type library. Properties stored in
// the control use prop, colour or getSet; those stored in the engine use the engineProp family,
// which redirects the access to engine() and then runs the control's change handler. Method rows
// are small lambdas that unpack positional arguments and call the control or its engine.
// belvarMembers builds the table once and GetDispatchMap takes the dispatch half of each row,
// while events have a separate map.
struct BelvarRows : MemberTable<C> {
    // VarType::Bool has to be named here because VARIANT_BOOL is a 16-bit integer: from an int16_t
    // member alone, a flag cannot be told from a plain short. Properties made this way share one
    // handler, OnFlagChanged, which is not told which flag was set.
    static MemberRow boolProp(DispId id, const char* name, int16_t C::*member, const char* help) {
        return prop(id, name, member, &C::OnFlagChanged, VarType::Bool, "VARIANT_BOOL", help);
    }
    // A property kept in the engine: its value read and stored there, the
    // control's change handler run after the store.
    template <class M>
    static MemberRow engineProp(DispId id, std::string name, M E::*member, void (C::*onChange)(),
                                DispType declared, std::string type, std::string help) {
        // The accessor is first built as if the engine were the dispatch object. The change
        // handler is left null because it belongs to the control, not to the engine; the put
        // wrapper below runs it instead.
        DispatchMember d = dispProperty<E, M>(id, std::move(name), member, nullptr, declared);
        // The dispatcher passes the control as self, but the inner getter expects an engine, so
        // the pointer is cast to the control first and engine() supplies the real target. The
        // closure takes over the old getter before d.get is replaced, so the call inside reaches
        // the original accessor and not this wrapper again.
        d.get = [get = std::move(d.get)](void* self, Variant& out) -> HRESULT {
            return get(&static_cast<C*>(self)->engine(), out);
        };
        // Same redirection as the getter, plus the change handler. The handler runs after the
        // store, so it already sees the new value in the engine, and it is called on the control,
        // since that is the class whose member it is.
        d.put = [put = std::move(d.put), onChange](void* self, const Variant& in) -> HRESULT {
            C* c = static_cast<C*>(self);
            const HRESULT h = put(&c->engine(), in);
            // A value the inner setter refuses ends here with its own error code. The handler must
            // not run in that case, because nothing has been announced as stored.
            if (failed(h)) return h;
            // A null handler is allowed and means that the store needs no follow-up.
            if (onChange) (c->*onChange)();
            return S_OK;
        };
        return row(std::move(d), std::move(type), {}, std::move(help));
    }
    // Short form for members whose C++ type already fixes the dispatch type through VarTypeOf,
    // such as the long, double and text properties. The two overloads are told apart by argument
    // count, six here against seven above, so a colour or a flag, which needs its type stated,
    // must use the longer one.
    template <class M>
    static MemberRow engineProp(DispId id, std::string name, M E::*member, void (C::*onChange)(),
                                std::string type, std::string help) {
        return engineProp(id, std::move(name), member, onChange, VarTypeOf<M>::value, std::move(type),
                          std::move(help));
    }
    // The engine keeps colours as plain uint32_t, which by itself would be declared as an ordinary
    // integer. Naming kOleColor here and OLE_COLOR for the type library keeps both descriptions
    // saying that this is a colour.
    static MemberRow engineColour(DispId id, std::string name, uint32_t E::*member, void (C::*onChange)(),
                                  std::string help) {
        return engineProp(id, std::move(name), member, onChange, kOleColor, "OLE_COLOR", std::move(help));
    }
    // Counterpart of boolProp for a flag stored in the engine. The handler is still the control's
    // OnFlagChanged, so flags in either place are followed up the same way.
    static MemberRow engineBoolProp(DispId id, const char* name, int16_t E::*member, const char* help) {
        return engineProp(id, name, member, &C::OnFlagChanged, VarType::Bool, "VARIANT_BOOL", help);
    }
    // A static member rather than a free function, so that the row helpers of this struct can be
    // used in the table without qualification.
    static std::vector<MemberRow> buildMembers();
};

// Rows are grouped by topic, not by id. The number is the contract: a host built against the type
// library calls by id, so an existing id must not be changed or reused for something else. The ids
// have gaps, 19 and 25 for example, so a free number cannot be found by looking at the last row.
// Moving a property's storage between control and engine means changing its helper, while its id,
// name and type can stay.
std::vector<MemberRow> BelvarRows::buildMembers() {
    // Marks an argument the method fills in. Arguments declared Out in this table are used only as
    // targets of writeOut; input buffers are declared Ptr instead and read with asPtr.
    const DispType Out = kAsGiven;
    // Void is the empty variant type. Handlers declared with it still have to return something, so
    // they end with a default Variant().
    const DispType Short = VarType::I2, Void = VarType::Empty;
    // A method row gives the id, dispatch name, result type, argument types and handler, then the
    // type library's result type, parameters and help text. The handler reads a[0], a[1] and so on
    // by position, so adding or reordering an argument means changing the type list, the handler
    // and the parameter list together. The optional last values say whether the member appears in
    // the type library and under which name, if that differs from the dispatch name.
    std::vector<MemberRow> m{
        // ---- properties
        engineColour(1, "ClrFon", &E::m_ClrFon, &C::OnClrFonChanged, "Background color / Цвет фона"),
        colour(2, "ClrGrf", &C::m_ClrGrf, &C::OnClrGrfChanged, "Color of the current graph / Цвет текущего графика"),
        engineColour(3, "ClrGrd", &E::m_ClrGrd, &C::OnClrGrdChanged, "Grid color / Цвет сетки"),
        engineColour(4, "ClrCrs", &E::m_ClrCrs, &C::OnClrCrsChanged, "Cursor color / Цвет курсора"),
        engineColour(5, "ClrDig", &E::m_ClrDig, &C::OnClrDigChanged, "Digits color / Цвет оцифровки"),
        engineColour(6, "ClrLeg", &E::m_ClrLeg, &C::OnClrLegChanged, "Legend color / Цвет легенды"),
        engineProp(7, "Size", &E::m_Size, &C::OnSizeChanged, "long", "Points per graph / Число точек графика"),
        engineProp(8, "Number", &E::m_Number, &C::OnNumberChanged, "long", "Number of graphs / Число графиков"),
        prop(9, "TypeLine", &C::m_TypeLine, &C::OnTypeLineChanged, "long", "Line style / Тип линии"),
        prop(10, "TypeGrf", &C::m_TypeGrf, &C::OnTypeGrfChanged, "long", "Graph base / Тип графика"),
        engineProp(11, "Xfirst", &E::m_Xfirst, &C::OnXfirstChanged, "double", "First X / Начальное значение X"),
        engineProp(12, "Xend", &E::m_Xend, &C::OnXendChanged, "double", "Last X / Конечное значение X"),
        getSet<double>(13, "Mathlx", &C::GetMathlx, &C::SetMathlx, "double", "Left visible X / Левый край по X"),
        getSet<double>(14, "Mathdx", &C::GetMathdx, &C::SetMathdx, "double", "Visible X width / Ширина окна по X"),
        engineProp(15, "Mathly", &E::m_Mathly, &C::OnMathlyChanged, "double", "Y window bottom / Нижний край по Y"),
        engineProp(16, "Mathdy", &E::m_Mathdy, &C::OnMathdyChanged, "double", "Y window height / Высота окна по Y"),
        engineProp(17, "Px", &E::m_Px, &C::OnPxChanged, "long", "Cursor point / Точка курсора"),
        prop(18, "Ind", &C::m_Ind, &C::OnIndChanged, "long", "Current graph / Текущий график"),
        prop(20, "Valid", &C::m_Valid, &C::OnValidChanged, "long", "Graph shown / Видимость графика"),
        prop(21, "TypeAbs", &C::m_TypeAbs, &C::OnTypeAbsChanged, "long", "Grid elements / Элементы сетки"),
        prop(22, "MakeUpor", &C::m_MakeUpor, &C::OnMakeUporChanged, "long", "Y limits on / Ограничение по Y"),
        prop(23, "UporVerh", &C::m_UporVerh, &C::OnUporVerhChanged, "double", "Upper Y limit / Верхний предел"),
        prop(24, "UporNis", &C::m_UporNis, &C::OnUporNisChanged, "double", "Lower Y limit / Нижний предел"),
        prop(26, "UporDelta", &C::m_UporDelta, &C::OnUporDeltaChanged, "double", "Smallest Y / Наименьший шаг Y"),
        prop(34, "FontName", &C::m_FontName, &C::OnFontNameChanged, "BSTR", "Font / Шрифт"),
        prop(35, "FontSize", &C::m_FontSize, &C::OnFontSizeChanged, "long", "Font size / Размер шрифта"),
        engineProp(36, "TypeXAxis", &E::m_TypeXAxis, &C::OnTypeXAxisChanged, "long", "X scale / Шкала X"),
        engineProp(37, "TypeYAxis", &E::m_TypeYAxis, &C::OnTypeYAxisChanged, "long", "Y scale / Шкала Y"),
        prop(38, "TypeFill", &C::m_TypeFill, &C::OnTypeFillChanged, "long", "Fill / Заливка"),
        prop(39, "LineWidth", &C::m_LineWidth, &C::OnLineWidthChanged, "long", "Line width / Толщина линии"),
        prop(40, "ShowScalePropPage", &C::m_ShowScalePropPage, &C::OnShowScalePropPageChanged, "long",
             "Scale page shown / Страница шкал"),
        engineProp(44, "Spectr", &E::m_Spectr, &C::OnSpectrChanged, "long", "Spectrum mode / Режим спектра"),
        prop(45, "TextYAxis", &C::m_TextYAxis, &C::OnTextYAxisChanged, "BSTR", "Y axis text / Подпись оси Y"),
        prop(46, "TextXAxis", &C::m_TextXAxis, &C::OnTextXAxisChanged, "BSTR", "X axis text / Подпись оси X"),
        engineProp(48, "AltCoords", &E::m_AltCoords, &C::OnAltCoordsChanged, "long", "X mode / Режим координат X"),
        prop(59, "CommentInd", &C::m_CommentInd, &C::OnCommentIndChanged, "long", "Comment number / Номер комментария"),
        prop(60, "CommentSTR", &C::m_CommentSTR, &C::OnCommentSTRChanged, "BSTR", "Comment / Комментарий"),
        boolProp(62, "IsShowPropSheet", &C::m_IsShowPropSheet, "Property sheet allowed / Разрешить окно свойств"),
        engineBoolProp(77, "HideZeros", &E::m_HideZeros, "Hide zeros / Скрывать нули"),
        getSet<int32_t>(84, "ShowLegend", &C::GetShowLegend, &C::SetShowLegend, "long", "Legend / Легенда"),
        getSet<int32_t>(91, "GraphAxis", &C::GetGraphAxis, &C::SetGraphAxis, "long", "Value axis / Ось значений"),
        getSet<int32_t>(99, "DrawHeader", &C::GetDrawHeader, &C::SetDrawHeader, "long", "Header shown / Заголовок"),
        getSet<int32_t>(100, "StaticWidthAxis", &C::GetStaticWidthAxis, &C::SetStaticWidthAxis, "long",
                        "Fixed axis width / Постоянная ширина оси"),
        getSet<int32_t>(101, "ShowCursor", &C::GetShowCursor, &C::SetShowCursor, "long", "Cursor shown / Курсор"),
        // The dispatch name repeats 91's; a look-up by name finds 91.
        getSet<int32_t>(102, "GraphAxis", &C::GetGraphType, &C::SetGraphType, "long", "Graph kind / Вид графика",
                        "GraphType"),
        getSet<int32_t>(108, "GetLeftBorderGrid", &C::GetLeftBorderGrid, &C::SetLeftBorderGrid, "long",
                        "Left grid border / Левая граница сетки", "LeftBorderGrid"),
        getSet<int32_t>(110, "ChangeLegendSize", &C::GetLegendSize, &C::SetLegendSize, "long",
                        "Legend font size / Размер шрифта легенды", "LegendSize"),
        getSet<double>(113, "Mathrx", &C::GetMathrx, &C::SetMathrx, "double", "Right visible X / Правый край по X"),
        engineProp(122, "TextHeader", &E::m_TextHeader, &C::OnTextHeaderPropertyChanged, "BSTR", "Header / Заголовок"),
        getSet<int32_t>(134, "EnableBoundaryXvalues", &C::GetEnableBoundaryXvalues, &C::SetEnableBoundaryXvalues,
                        "long", "X values at the edges / Значения X на краях"),

        // ---- curve data
        method(
            28, "Paint", I4, {Ptr}, [](C& c, Args a) { return Variant(c.Paint(static_cast<const float*>(a[0].asPtr()))); },
            "long", {{"buffer", "float*"}}, "Load the current graph / Загрузить текущий график"),
        method(
            53, "PaintNet", I4, {Ptr},
            [](C& c, Args a) { return Variant(c.Paint(static_cast<const float*>(a[0].asPtr()))); },
            "long", {{"address", "float*"}}, "Load the current graph / Загрузить текущий график"),
        method(
            106, "PaintWihtSize", I4, {Ptr, I4},
            [](C& c, Args a) { return Variant(c.PaintWithSize(static_cast<const float*>(a[0].asPtr()), i4(a[1]))); },
            "long", {{"buffer", "float*"}, {"count", "long"}}, "Load the current graph / Загрузить текущий график",
            true, "Paint_s"),
        method(
            76, "PaintDouble", I4, {Ptr},
            [](C& c, Args a) { return Variant(c.PaintDouble(static_cast<const double*>(a[0].asPtr()))); }, "long",
            {{"buffer", "double*"}}, "Load the current graph / Загрузить текущий график"),
        method(
            107, "PaintDoubleWithSize", I4, {Ptr, I4},
            [](C& c, Args a) {
                // The buffer arrives as a bare address with neither element type nor length. The
                // cast to double must therefore agree with the double* shown to the host, and the
                // count passed beside it is the only statement of its length made in this call.
                return Variant(c.PaintDoubleWithSize(static_cast<const double*>(a[0].asPtr()), i4(a[1])));
            },
            "long", {{"buffer", "double*"}, {"count", "long"}}, "Load the current graph / Загрузить текущий график",
            true, "PaintDouble_s"),
        method(
            96, "ClearGraphs", I4, {I4}, [](C& c, Args a) { return Variant(c.ClearGraphs(i4(a[0]))); }, "long",
            {{"value", "long"}}, "Clear every graph / Очистить все графики"),
        method(
            97, "ClearGraph", I4, {I4}, [](C& c, Args a) { return Variant(c.ClearGraph(i4(a[0]))); }, "long",
            {{"value", "long"}}, "Clear the current graph / Очистить текущий график"),
        method(
            32, "AltC", Void, {Ptr},
            [](C& c, Args a) {
                // The element width comes only from this cast: the array is read as 4-byte floats.
                // A host holding 8-byte doubles has to call AltCDouble, as nothing in the argument
                // would reveal the mismatch.
                c.AltC(static_cast<const float*>(a[0].asPtr()), true);
                return Variant();
            },
            "void", {{"buffer", "float*"}}, "X coordinates / Координаты X"),
        method(
            109, "AltCDouble", Void, {Ptr},
            [](C& c, Args a) {
                // Takes the X values in full double precision, where the AltC route starts from
                // floats that carry only about seven significant digits.
                c.AltCDouble(static_cast<const double*>(a[0].asPtr()));
                return Variant();
            },
            "void", {{"buffer", "double*"}}, "X coordinates / Координаты X"),
        method(
            54, "AltCNet", Void, {Ptr},
            [](C& c, Args a) {
                // The same call with the same arguments as AltC, offered under a second id and
                // name. A change to one of the two rows has to be made in the other as well, or
                // hosts will get different results depending on the name they use.
                c.AltC(static_cast<const float*>(a[0].asPtr()), true);
                return Variant();
            },
            "void", {{"address", "float*"}}, "X coordinates / Координаты X"),
        method(
            52, "AltDate", Void, {Ptr},
            [](C& c, Args a) {
                // A DATE is an 8-byte double, so the array can be read as const double*. It counts
                // days from midnight on 30 December 1899, with the time as the fraction: 2.25 is 1
                // January 1900, 06:00.
                c.AltDate(static_cast<const double*>(a[0].asPtr()));
                return Variant();
            },
            "void", {{"buffer", "DATE*"}}, "Time coordinates / Координаты времени"),
        method(
            55, "AltDateNet", Void, {Ptr},
            [](C& c, Args a) {
                // Must stay in step with AltDate, whose work it does under another id.
                c.AltDate(static_cast<const double*>(a[0].asPtr()));
                return Variant();
            },
            "void", {{"address", "DATE*"}}, "Time coordinates / Координаты времени"),
        method(
            119, "AltDateStart", I4, {R8, R8},
            [](C& c, Args a) { return Variant(c.AltDateStart(a[0].asR8(), a[1].asR8())); }, "long",
            {{"lastTime", "double"}, {"intervalTimeInSec", "double"}}, "Time axis to a last time / Ось времени"),
        method(
            132, "AltDateStartByFirstTime", I4, {R8, R8},
            [](C& c, Args a) { return Variant(c.AltDateStartByFirstTime(a[0].asR8(), a[1].asR8())); }, "long",
            {{"firstTime", "double"}, {"intervalTimeInSec", "double"}}, "Time axis from a first time / Ось времени"),
        method(
            120, "AltDateAppend", I4, {}, [](C& c, Args) { return Variant(c.AltDateAppend()); }, "long", {},
            "Next time point / Следующая точка времени", true, "AltDateNewTime"),
        method(
            121, "AltDateNewTimeInterval", I4, {I4},
            [](C& c, Args a) { return Variant(c.AltDateNewTimeInterval(i4(a[0]))); }, "long",
            {{"sizeInterval", "long"}}, "Next time points / Следующие точки времени"),
        method(
            85, "GetPointerToFloatData", Ptr, {},
            [](C& c, Args) { return Variant(static_cast<const void*>(c.GetPointerToFloatData())); }, "float*", {},
            "Samples of the current graph / Отсчёты текущего графика"),
        method(
            86, "GetPointerToXCoords", Ptr, {},
            [](C& c, Args) { return Variant(static_cast<const void*>(c.GetPointerToXCoords())); }, "double*", {},
            "X coordinates / Координаты X"),
        method(
            127, "GetDrawPointsInfoPointer", Void, {Out},
            [](C& c, Args a) {
                // Hands out the address of the control's own member, not a copy. The contents seen
                // through it follow the control's later changes, and the address is good only as
                // long as the control exists, so a host must drop it before releasing the control.
                writeOut<void*>(a[0], static_cast<void*>(&c.m_DrawPointsInfo));
                return Variant();
            },
            "void", {{"out", "long*"}}, "Drawing information / Сведения о рисовании"),
        method(
            65, "getStartPoint", I4, {}, [](C& c, Args) { return Variant(c.engine().m_LeftIndex); }, "long", {},
            "First visible point / Первая видимая точка"),
        method(
            66, "getEndPoint", I4, {}, [](C& c, Args) { return Variant(c.engine().m_RightIndex); }, "long", {},
            "Last visible point / Последняя видимая точка"),
        method(
            68, "GetStep", R8, {}, [](C& c, Args) { return Variant(c.engine().m_HalfStepX); }, "double", {},
            "Half the X step / Половина шага по X"),
        method(
            69, "VisibleWidthPx", I4, {}, [](C& c, Args) { return Variant(c.engine().m_Settings.width_x); }, "long", {},
            "Grid width in pixels / Ширина сетки в точках"),
        method(
            93, "GetValid", I4, {}, [](C& c, Args) { return Variant(c.GetValid()); }, "long", {}, "", false),

        // ---- view and readout texts
        method(
            27, "Display", Short, {},
            [](C& c, Args) {
                // The view bit is added with |= so that other update bits already waiting are
                // kept. It is set before InvalidateControl so that the repaint finds the request
                // in place; invalidating alone would not record that the view has to be updated.
                c.engine().m_Settings.update |= graphengine::kUpdateView;
                c.InvalidateControl();
                return Variant(int16_t(0));
            },
            "short", {}, "Redraw / Перерисовать"),
        method(
            29, "Formatxy", Void, {Text},
            [](C& c, Args a) {
                // Reports nothing back, unlike FormatX and FormatY, which return a long the host
                // can test.
                c.Formatxy(a[0].asText());
                return Variant();
            },
            "void", {{"fmt", "BSTR"}}, "Header text / Текст заголовка"),
        method(
            30, "FormatX", I4, {Text}, [](C& c, Args a) { return Variant(c.FormatX(a[0].asText())); }, "long",
            {{"fmt", "BSTR"}}, "X readout format / Формат X"),
        method(
            31, "FormatY", I4, {Text}, [](C& c, Args a) { return Variant(c.FormatY(a[0].asText())); }, "long",
            {{"fmt", "BSTR"}}, "Y readout format / Формат Y"),
        method(
            41, "PutChnText", I4, {Text, I4},
            [](C& c, Args a) { return Variant(c.PutChnText(a[0].asText(), i4(a[1]))); }, "long",
            {{"text", "BSTR"}, {"index", "long"}}, "Graph name / Имя графика"),
        method(
            58, "AutoScaleY", Void, {},
            [](C& c, Args) {
                c.AutoScaleYMethod();
                return Variant();
            },
            "void", {}, "Y autoscale / Автомасштаб по Y"),
        method(
            87, "AutoScaleX", Void, {},
            [](C& c, Args) {
                c.AutoScaleXMethod();
                return Variant();
            },
            "void", {}, "X autoscale / Автомасштаб по X"),
        method(
            114, "GetMathX_lr", Void, {Out, Out},
            [](C& c, Args a) {
                // The results of writeOut are not used, as the method has no return value to carry
                // them. Each slot is handled on its own: if the left one cannot be written, the
                // right one is still tried.
                writeOut(a[0], c.GetMathlx());
                writeOut(a[1], c.GetMathrx());
                return Variant();
            },
            "void", {{"pLeftX", "double*"}, {"pRigthX", "double*"}}, "Visible X / Видимый диапазон X"),
        method(
            115, "SetMathX_lr", I4, {R8, R8},
            [](C& c, Args a) { return Variant(c.SetMathX_lr(a[0].asR8(), a[1].asR8())); }, "long",
            {{"leftX", "double"}, {"rigthX", "double"}}, "Visible X / Видимый диапазон X"),
        method(
            116, "GetMathX_lcr", Void, {Out, Out, Out},
            [](C& c, Args a) {
                writeOut(a[0], c.GetMathlx());
                // The cursor is kept as a point index, not as a coordinate, so its X has to be
                // looked up in the engine's coordinate array. With m_Px at 3, the value written is
                // the entry SafeAt gives for index 3, so the answer is the X of a data point.
                writeOut(a[1], *c.engine().m_XCoords.SafeAt(c.engine().m_Px));
                writeOut(a[2], c.GetMathrx());
                return Variant();
            },
            "void", {{"pLeftX", "double*"}, {"pCursorX", "double*"}, {"pRigthX", "double*"}},
            "Visible X and cursor / Видимый диапазон X и курсор"),
        method(
            117, "SetMathX_lcr", I4, {R8, R8, R8},
            [](C& c, Args a) { return Variant(c.SetMathX_lcr(a[0].asR8(), a[1].asR8(), a[2].asR8())); }, "long",
            {{"leftX", "double"}, {"cursorX", "double"}, {"rigthX", "double"}},
            "Visible X and cursor / Видимый диапазон X и курсор"),
        method(
            131, "GetMathX_cursor", Void, {Out},
            [](C& c, Args a) {
                // Looks the cursor up exactly as GetMathX_lcr does for its middle slot; the two
                // should change together so that they report the same X.
                writeOut(a[0], *c.engine().m_XCoords.SafeAt(c.engine().m_Px));
                return Variant();
            },
            "void", {{"pCursorX", "double*"}}, "Cursor X / X курсора"),
        method(
            135, "SetMathX_cursor", Void, {R8},
            [](C& c, Args a) {
                // In spite of the parameter's name, the value itself is passed, as a double, and
                // not the address of one.
                c.SetMathX_cursor(a[0].asR8());
                return Variant();
            },
            "void", {{"pCursorX", "double"}}, "Cursor X / X курсора"),
        method(
            136, "GetIndexX_lr", I4, {Out, Out},
            [](C& c, Args a) {
                // With no points there are no meaningful indexes to give, so the host gets -18 and
                // both slots keep what they held. The test comes before the writes for that
                // reason.
                if (c.engine().m_Size <= 0) return Variant(int32_t(-18));
                // Here the writes are checked, and a slot that cannot be written gives -10. The ||
                // stops at the first failure, so if only the second slot fails, the left index has
                // already been stored. A host should use the two values only when the result is 0.
                if (!writeOut(a[0], c.engine().m_LeftIndex) || !writeOut(a[1], c.engine().m_RightIndex)) return Variant(int32_t(-10));
                return Variant(int32_t(0));
            },
            "long", {{"pIndexLeft", "long*"}, {"pIndexRight", "long*"}}, "Visible points / Видимые точки"),
        method(
            137, "SetIndexX_lr", I4, {I4, I4},
            [](C& c, Args a) { return Variant(c.SetIndexX_lr(i4(a[0]), i4(a[1]))); }, "long",
            {{"indexLeft", "long"}, {"indexRight", "long"}}, "Visible points / Видимые точки"),
        method(
            138, "GetIndexX_lcr", I4, {Out, Out, Out},
            [](C& c, Args a) {
                // Slots are filled in the order left, cursor, right, and the first failure ends
                // the call with -10. If the right slot is the one that fails, the first two have
                // already been changed, so the values belong together only when the result is 0.
                if (!writeOut(a[0], c.engine().m_LeftIndex) || !writeOut(a[1], c.engine().m_Px) || !writeOut(a[2], c.engine().m_RightIndex))
                    return Variant(int32_t(-10));
                return Variant(int32_t(0));
            },
            "long", {{"pIndexLeft", "long*"}, {"pIndexCusor", "long*"}, {"pIndexRight", "long*"}},
            "Visible points and cursor / Видимые точки и курсор"),
        method(
            139, "SetIndexX_lcr", I4, {I4, I4, I4},
            [](C& c, Args a) { return Variant(c.SetIndexX_lcr(i4(a[0]), i4(a[1]), i4(a[2]))); }, "long",
            {{"indexLeft", "long"}, {"indexCusor", "long"}, {"indexRight", "long"}},
            "Visible points and cursor / Видимые точки и курсор"),
        method(
            133, "GetSelectedGraph", I4, {}, [](C& c, Args) { return Variant(c.GetSelectedGraph()); }, "long", {},
            "Chosen graph / Выбранный график"),

        // ---- overlays
        method(
            70, "DrawRift", Void, {R8, R8, I4},
            [](C& c, Args a) {
                // One routine serves gaps along both axes; the record passed first decides which
                // gap is set. The start and stop are in axis units, while the last argument is a
                // smallest width in pixels.
                c.DrawRift(c.m_RiftX, a[0].asR8(), a[1].asR8(), i4(a[2]));
                return Variant();
            },
            "void", {{"riftMathStart", "double"}, {"riftMathStop", "double"}, {"riftMinWidthPx", "long"}},
            "Gap along X / Разрыв по X"),
        method(
            94, "DrawRiftY", Void, {R8, R8, I4},
            [](C& c, Args a) {
                // The same routine as DrawRift, given the Y record, so setting this gap does not
                // replace the one passed for X.
                c.DrawRift(c.m_RiftY, a[0].asR8(), a[1].asR8(), i4(a[2]));
                return Variant();
            },
            "void", {{"riftMathStartY", "double"}, {"riftMathStopY", "double"}, {"riftMinWidthPy", "long"}},
            "Gap along Y / Разрыв по Y"),
        method(
            71, "AddMark", I4, {R8, Text}, [](C& c, Args a) { return Variant(c.AddMark(a[0].asR8(), a[1].asText())); },
            "long", {{"x", "double"}, {"text", "BSTR"}}, "Add a mark / Добавить метку"),
        method(
            72, "EditMark", I4, {I4, Text},
            [](C& c, Args a) {
                const int32_t k = i4(a[0]);
                // At answers null for an index that has no mark, and the method turns that into
                // -1. The pointer leads to the stored mark itself, so the assignment below changes
                // the collection directly and nothing has to be written back.
                TextMark* m = c.Marks().At(k);
                if (!m) return Variant(int32_t(-1));
                m->text = a[1].asText();
                return Variant(int32_t(0));
            },
            "long", {{"index", "long"}, {"newText", "BSTR"}}, "Change a mark's text / Изменить текст метки"),
        method(
            73, "GetMark", I4, {I4, Out, Out},
            [](C& c, Args a) {
                const int32_t k = i4(a[0]);
                const TextMark* m = c.Marks().At(k);
                if (!m) return Variant(int32_t(-1));
                // The result depends only on whether the mark exists: 0 says the index was found,
                // and the outcome of the two writes is not part of it. When the index is not
                // found, neither slot is touched.
                writeOut(a[1], m->x);
                writeOut(a[2], m->text);
                return Variant(int32_t(0));
            },
            "long", {{"index", "long"}, {"x", "double*"}, {"text", "BSTR*"}}, "Read a mark / Прочитать метку"),
        method(
            74, "MoveMark", I4, {I4, R8},
            [](C& c, Args a) {
                const int32_t k = i4(a[0]);
                TextMark* m = c.Marks().At(k);
                if (!m) return Variant(int32_t(-1));
                // Only the coordinate changes. The mark keeps its text and its place in the
                // collection, so the index the host used still names the same mark, even if it now
                // lies to the left of marks with lower indexes.
                m->x = a[1].asR8();
                return Variant(int32_t(0));
            },
            "long", {{"index", "long"}, {"newX", "double"}}, "Move a mark / Переместить метку"),
        method(
            75, "RemoveMark", I4, {I4}, [](C& c, Args a) { return Variant(c.RemoveMark(i4(a[0]))); }, "long",
            {{"index", "long"}}, "Remove a mark / Удалить метку"),
        method(
            79, "SetColorLineCount", I4, {I4}, [](C& c, Args a) { return Variant(c.SetColorLineCount(i4(a[0]))); },
            "long", {{"Count", "long"}}, "Number of colour lines / Число цветовых линий"),
        method(
            80, "SetColorLineFont", I4, {I4, kOleColor},
            [](C& c, Args a) {
                // ColorLine gives null when there is no line for the number, and the host then
                // gets -1 with nothing changed.
                ColorLineRecord* line = c.ColorLine(i4(a[0]));
                if (!line) return Variant(int32_t(-1));
                // An OLE_COLOR may name a system colour instead of holding RGB: 0x8000000F stands
                // for the button face. TranslateColor resolves such values before they are stored.
                // The argument is read as unsigned because the top bit, which marks a system
                // colour, would make a signed 32-bit value negative.
                line->background = C::TranslateColor(static_cast<OLE_COLOR>(a[1].asUInt()));
                return Variant(int32_t(0));
            },
            "long", {{"Number", "long"}, {"_Color", "OLE_COLOR"}}, "Colour line background / Фон цветовой линии"),
        method(
            81, "SetColorLineName", I4, {I4, Text},
            [](C& c, Args a) {
                // Uses the same look-up and the same -1 as SetColorLineFont, so a host can treat
                // the two results alike.
                ColorLineRecord* line = c.ColorLine(i4(a[0]));
                if (!line) return Variant(int32_t(-1));
                line->name = a[1].asText();
                return Variant(int32_t(0));
            },
            "long", {{"Number", "long"}, {"Name", "BSTR"}}, "Colour line name / Имя цветовой линии"),
        method(
            82, "SetColorLineSpans", I4, {I4, Ptr, Ptr, Ptr, I4},
            [](C& c, Args a) {
                // One size is given for all three arrays, so each has to hold at least that many
                // elements. The begin and end values are 32-bit integers, matching long on
                // Windows; an array of 64-bit integers would be read with the wrong stride.
                return Variant(c.SetColorLineSpans(i4(a[0]), static_cast<const int32_t*>(a[1].asPtr()),
                                                   static_cast<const int32_t*>(a[2].asPtr()),
                                                   static_cast<const uint32_t*>(a[3].asPtr()), i4(a[4])));
            },
            "long",
            {{"Number", "long"},
             {"IndexBeginArray", "long*"},
             {"IndexEndArray", "long*"},
             {"ColorsArray", "unsigned long*"},
             {"ArraySize", "long"}},
            "Colour spans by point / Цветовые участки по точкам"),
        method(
            83, "SetColorLineSpansByTime", I4, {I4, Ptr, Ptr, Ptr, I4},
            [](C& c, Args a) {
                // Differs from SetColorLineSpans in the first two arrays, which hold DATE values
                // and so are read as 8-byte doubles. The colours remain 32-bit, so the three
                // arrays do not share one element size.
                return Variant(c.SetColorLineSpansByTime(i4(a[0]), static_cast<const double*>(a[1].asPtr()),
                                                         static_cast<const double*>(a[2].asPtr()),
                                                         static_cast<const uint32_t*>(a[3].asPtr()), i4(a[4])));
            },
            "long",
            {{"Number", "long"},
             {"DateBeginArray", "DATE*"},
             {"DateEndArray", "DATE*"},
             {"ColorsArray", "unsigned long*"},
             {"ArraySize", "long"}},
            "Colour spans by time / Цветовые участки по времени"),
        method(
            90, "SetAxisSetting", I4, {I4, I4, Text, kOleColor, VarType::R4, VarType::R4},
            [](C& c, Args a) {
                // The two coefficients travel in single precision, as the type library says, so
                // large constants lose digits: 16777217 arrives as 16777216. The colour is passed
                // on as the raw 32-bit value, without a TranslateColor call at this point.
                return Variant(c.SetAxisSetting(i4(a[0]), i4(a[1]), a[2].asText(), static_cast<uint32_t>(a[3].asUInt()),
                                                a[4].asR4(), a[5].asR4()));
            },
            "long",
            {{"index", "long"},
             {"UseAxis", "long"},
             {"AxisText", "BSTR"},
             {"AxisColor", "OLE_COLOR"},
             {"CoeffMultiplicative", "float"},
             {"CoeffAdditive", "float"}},
            "Value axis / Ось значений"),
        method(
            92, "SetAdditionalWindowSettings", I4, {I4, I4, I4, I4, kOleColor, kOleColor, Text},
            [](C& c, Args a) {
                // Both colours are resolved to RGB before the call, so the control's method
                // receives COLORREF values and never a system colour number. The order is text
                // colour first, then background, followed by the text itself.
                return Variant(c.SetAdditionalWindowSettings(
                    i4(a[0]), i4(a[1]), i4(a[2]), i4(a[3]), C::TranslateColor(static_cast<OLE_COLOR>(a[4].asUInt())),
                    C::TranslateColor(static_cast<OLE_COLOR>(a[5].asUInt())), a[6].asText()));
            },
            "long",
            {{"index", "long"},
             {"UseWindow", "long"},
             {"GraphNumber", "long"},
             {"IndexPoint", "long"},
             {"TextColor", "OLE_COLOR"},
             {"BackgroundColor", "OLE_COLOR"},
             {"WindowText", "BSTR"}},
            "Additional window / Дополнительное окно"),
        method(
            123, "AddAditionalWindow", Void, {I4, I4},
            [](C& c, Args a) {
                // This row and the next are left out of the type library, so a host can reach them
                // only by late binding, through the name or the id. They have no help text for
                // that reason.
                c.AddAditionalWindow(i4(a[0]), i4(a[1]));
                return Variant();
            },
            "void", {{"graph", "long"}, {"point", "long"}}, "", false),
        method(
            124, "ShowHideAditionalWindow", Void, {I4, I4},
            [](C& c, Args a) {
                c.ShowHideAditionalWindow(i4(a[0]), i4(a[1]));
                return Variant();
            },
            "void", {{"index", "long"}, {"state", "long"}}, "", false),
        method(
            103, "SetCursorSettings", I4, {I4, I4, I4, I4, I4, kOleColor, I4},
            [](C& c, Args a) {
                // Seven positional values, most of them plain integers, so two swapped arguments
                // would still compile and run; keep this list in step with the parameter names
                // below. Scripts find the method as SetCursorSettings, while the type library
                // shows it as SetCursorSetting.
                return Variant(c.SetCursorSettings(i4(a[0]), i4(a[1]), i4(a[2]), i4(a[3]), i4(a[4]),
                                                   static_cast<uint32_t>(a[5].asUInt()), i4(a[6])));
            },
            "long",
            {{"index", "long"},
             {"shape", "long"},
             {"viewLine", "long"},
             {"visible", "long"},
             {"indexGraph", "long"},
             {"color", "unsigned long"},
             {"bindGraph", "long"}},
            "Additional cursor / Дополнительный курсор", true, "SetCursorSetting"),
        method(
            104, "SetPositionCursor", I4, {I4, I4, R8},
            [](C& c, Args a) { return Variant(c.SetPositionCursor(i4(a[0]), i4(a[1]), a[2].asR8())); }, "long",
            {{"index", "long"}, {"positionX", "long"}, {"positionY", "double"}},
            "Additional cursor position / Положение дополнительного курсора"),
        method(
            105, "ClearCollectionCursors", Void, {},
            [](C& c, Args) {
                c.ClearCollectionCursors();
                return Variant();
            },
            "void", {}, "Hide the additional cursors / Скрыть дополнительные курсоры"),
        method(
            111, "UsingAddCursors", Void, {I4},
            [](C& c, Args a) {
                // The flag is limited to 0 or 1: 5 is stored as 1, and -3 as 0. Since negative
                // input becomes 0, a host switches the cursors on with a positive number.
                // SetModifiedFlag then marks the control's state as changed, so that a container
                // knows there is something to save.
                c.engine().m_Settings.flagUsingAddCursors = std::clamp(i4(a[0]), 0, 1);
                c.SetModifiedFlag();
                return Variant();
            },
            "void", {{"flag", "long"}}, "Additional cursors on / Дополнительные курсоры"),
        method(
            112, "EnableYLogScale", Void, {I4},
            [](C& c, Args a) {
                // Only a permission is stored here; the row does not touch TypeYAxis, so the scale
                // in use stays as it was. Zero and negative values both withdraw the permission.
                c.m_AllowLogY = i4(a[0]) > 0;
                c.SetModifiedFlag();
                return Variant();
            },
            "void", {{"flag", "long"}}, "Logarithmic Y allowed / Разрешить логарифмическую шкалу Y", true,
            "SetEnableYLogScale"),
        method(
            125, "ShowBorderIndication", Void, {I4},
            [](C& c, Args a) {
                // Repaints at once, because the frame is visible on the control, but does not call
                // SetModifiedFlag: switching the frame is not reported to the container as a
                // change to be saved.
                c.m_BorderIndication = i4(a[0]) > 0;
                c.InvalidateControl();
                return Variant();
            },
            "void", {{"isShow", "long"}}, "Indication frame / Рамка индикации"),
        method(
            126, "SetParametresBorderIndication", Void, {kOleColor, I4, I4},
            [](C& c, Args a) {
                c.m_BorderColor = static_cast<COLORREF>(a[0].asUInt());
                // Opacity is held between 1 and 255, so 0 becomes 1 and 300 becomes 255. The frame
                // can therefore not be hidden by making it fully transparent; ShowBorderIndication
                // is the switch for that. The width next to it is stored as given.
                c.m_BorderAlpha = std::clamp(i4(a[1]), 1, 255);
                c.m_BorderWidth = i4(a[2]);
                c.InvalidateControl();
                return Variant();
            },
            "void", {{"color", "OLE_COLOR"}, {"alpha", "long"}, {"width", "long"}},
            "Indication frame look / Вид рамки индикации"),
        method(
            63, "AddToolTip", VarType::Bool, {Text, I4},
            [](C& c, Args a) {
                // VARIANT_TRUE is -1, not 1, so the C++ bool cannot simply be cast. A 1 would
                // compare unequal to True in Basic hosts, although it counts as true in a plain
                // condition.
                return Variant(int16_t(c.AddToolTip(a[0].asText(), i4(a[1])) ? VARIANT_TRUE : VARIANT_FALSE));
            },
            "VARIANT_BOOL", {{"text", "BSTR"}, {"pos", "long"}}, "Add a tooltip / Добавить подсказку"),
        method(
            64, "RemoveAllToolTips", VarType::Bool, {},
            [](C& c, Args) {
                // Reports success even when there were no tooltips, so the result does not tell
                // whether anything was removed.
                c.ToolTips().Clear();
                return Variant(int16_t(VARIANT_TRUE));
            },
            "VARIANT_BOOL", {}, "Remove the tooltips / Удалить подсказки"),

        // ---- settings exchange and data files
        method(
            49, "OutWindPtr", I4, {Ptr}, [](C& c, Args a) { return Variant(c.OutWindPtr(a[0].asPtr())); }, "long",
            {{"block", "unsigned char*"}}, "Take a settings block / Принять блок настроек"),
        method(
            50, "InWindPtr", I4, {Ptr}, [](C& c, Args a) { return Variant(c.InWindPtr(a[0].asPtr())); }, "long",
            {{"buffer", "unsigned char*"}}, "Copy the settings block / Скопировать блок настроек"),
        method(
            61, "SaveGLDataToFile", I4, {Text},
            [](C& c, Args a) { return Variant(c.SaveGLDataToFile(a[0].asText())); }, "long", {{"FileName", "BSTR"}},
            "Save the data / Сохранить данные"),
        method(
            95, "SaveGLDataToFileLimit", I4, {Text, I4, I4},
            [](C& c, Args a) { return Variant(c.SaveGLDataToFileLimit(a[0].asText(), i4(a[1]), i4(a[2]))); },
            "long", {{"FileName", "BSTR"}, {"startIndex", "int"}, {"endIndex", "int"}},
            "Save graphs of a range / Сохранить графики диапазона"),
        method(
            67, "SaveGridToFile", I4, {Text},
            [](C& c, Args a) { return Variant(c.SaveGridToFile(a[0].asText())); }, "long", {{"FileName", "BSTR"}},
            "Save the picture / Сохранить изображение"),
        method(
            118, "LoadGLDataFromFile", I4, {Text},
            [](C& c, Args a) { return Variant(c.LoadGLDataFromFile(a[0].asText())); }, "long",
            {{"FileName", "BSTR"}}, "Load the data / Загрузить данные"),
        method(
            33, "PushToClipBoard", Void, {},
            [](C& c, Args) {
                c.CopyImageToClipboard(0);
                return Variant();
            },
            "void", {}, "Copy the picture / Скопировать изображение"),
        method(
            56, "PushDataToClipBoard", Void, {},
            [](C& c, Args) {
                c.PushDataToClipBoard();
                return Variant();
            },
            "void", {}, "Copy the data table / Скопировать таблицу данных"),
        method(
            47, "ShowPropSheet", I4, {}, [](C& c, Args) { return Variant(c.ShowPropSheet()); }, "long", {},
            "Open the property sheet / Открыть окно свойств"),
        // The header's address is written pointer-sized into the caller's slot.
        method(
            128, "GetBelvarBitmapInfo", I4, {Out},
            [](C& c, Args a) {
                // Starts as null and is filled by the call below; it is passed on to the host only
                // after that call has returned 0.
                const BelvarDibHeader* info = nullptr;
                int32_t result = c.GetBelvarBitmapInfo(&info);
                // The slot is written only on success, so after an error the host's variable keeps
                // its old value. If the header was obtained but the slot cannot be written, the 0
                // is replaced with -1, as the host would otherwise trust an address it never
                // received. The const_cast only fits the address to the void* slot; the header is
                // const on the control's side and is meant to be read.
                if (result == 0 && !writeOut<void*>(a[0], const_cast<BelvarDibHeader*>(info))) result = -1;
                return Variant(result);
            },
            "long", {{"pInfo", "long*"}}, "Picture header / Заголовок рисунка"),
        method(
            129, "CopyBelvarBitmapData", I4, {Ptr, I4},
            [](C& c, Args a) { return Variant(c.CopyBelvarBitmapData(a[0].asPtr(), i4(a[1]))); }, "long",
            {{"pData", "unsigned char*"}, {"Size", "long"}}, "Picture bits / Точки рисунка"),
        method(
            130, "SaveBelvarToMetaFile", I4, {Text},
            [](C& c, Args a) { return Variant(c.SaveBelvarToMetaFile(a[0].asText())); }, "long",
            {{"FileName", "BSTR"}}, "Save as a metafile / Сохранить как метафайл"),
        // hdc: a device context registered with the window layer, by its handle.
        method(
            57, "DrawPicture", Void, {Ptr, I4, I4, I4, I4},
            [](C& c, Args a) {
                // The handle comes in as a pointer-type argument so that it keeps its full width
                // in a 64-bit process, and is turned back into an integer here. It is never
                // followed as an address.
                c.DrawPicture(reinterpret_cast<std::uintptr_t>(a[0].asPtr()), i4(a[1]), i4(a[2]), i4(a[3]),
                              i4(a[4]));
                return Variant();
            },
            "void", {{"hdc", "OLE_HANDLE"}, {"x", "int"}, {"y", "int"}, {"width", "int"}, {"height", "int"}},
            "Draw the picture into a device context / Нарисовать изображение в контексте устройства"),
        method(
            98, "GetFormatSaveGrid", Text, {}, [](C& c, Args) { return Variant(c.m_FileFilter); }, "BSTR", {},
            "File dialog filter / Фильтр диалога файлов"),
    };
    return m;
}

} // namespace

// The single source for both descriptions of the interface: GetDispatchMap reads it below, and the
// type library side can take the rest of each row from the same list. Callers get a reference to a
// table that lives until the program ends, so they need not copy it.
const std::vector<BelvarMember>& belvarMembers() {
    // Built on the first call, which C++ guarantees happens once even with several threads.
    // Building on demand also means that the table does not depend on the order in which global
    // objects of different source files are initialised.
    static const std::vector<BelvarMember> members = BelvarRows::buildMembers();
    return members;
}

// One map serves all instances of the control. That works because the rows hold no object: the
// control is handed to each accessor at the time of the call.
const DispatchMap& CBelvarCtrl::GetDispatchMap() const {
    static const DispatchMap map = [] {
        std::vector<DispatchMember> rows;
        // Only the dispatch half of each row is taken. The shared table is const, so these are
        // copies and belvarMembers stays complete for other users. The order of the rows is kept,
        // which matters where two rows carry the same name.
        for (const BelvarMember& m : belvarMembers())
            rows.push_back(m.disp);
        // The temporary list is moved into the map, which spares a second copy of the accessors
        // and their names.
        return DispatchMap(std::move(rows));
    }();
    return map;
}

// Describes the events the control can raise, again as one map shared by all instances. It is kept
// apart from the member table because the calls go the other way, from the control to the host.
const EventMap& CBelvarCtrl::GetEventMap() const {
    // Each entry has the id, the name, the argument types and the argument names; the last two
    // lists run in parallel and must have equal length. The DISPID_ constants are the standard
    // negative ids for stock events, so a host recognises them without knowing this control, while
    // the kEvent ids are its own. Code that raises an event has to pass arguments of these types
    // in this order: MouseDown, for instance, takes two 16-bit values and then two 32-bit
    // coordinates.
    static const EventMap map{
        {DISPID_MOUSEDOWN,
         "MouseDown",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
        {DISPID_MOUSEUP,
         "MouseUp",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
        {DISPID_DBLCLICK, "DblClick", {}, {}},
        {DISPID_KEYDOWN, "KeyDown", {VarType::I2, VarType::I2}, {"KeyCode", "Shift"}},
        {kEventMouseWheel, "MouseWheel", {}, {}},
        {kEventModify, "Modify", {}, {}},
        {kEventChangeSetting, "ChangeSetting", {}, {}},
        {kEventAutoScale, "MakeEvent_AutoScale", {}, {}},
        {kEventChangeRect, "MakeEvent_ChangeRect", {VarType::I4, VarType::I4}, {"changeX", "changeY"}},
    };
    return map;
}
