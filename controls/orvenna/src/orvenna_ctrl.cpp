/*
 * Passes a host's calls, mouse input and key presses on to the orvenna::ScreenModel that the
 * control owns, and fires the events that the marker code asks for. Property puts and pointer
 * handlers work under g_DisplayLock, and the model asks for a repaint through its onRedraw
 * callback. Painting goes to an OpenGL surface made in OnCreateWindow, after the model has been
 * told of the window; when there is no surface, OnDraw fills the background itself. Both ways of
 * painting refresh the pixels-per-unit scale, and the pointer code depends on that scale to turn
 * window pixels into positions on the measuring field.
 */
#include "orvenna.h"

#include "varnik/ui/glwindow.h"
#include "varnik/ui/resource.h"

#include "varnik/os/log.h"
#include "varnik/translation.h"

#include <wx/glcanvas.h>
#include <wx/msgdlg.h>

#include <cmath>
#include <cstdlib>
#include <type_traits>

using namespace varnik::com;
using orvenna::g_DisplayLock;
using orvenna::ScreenModel;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A property kept in the screen model, with its handler.
template <class M, class R>
DispatchMember modelProp(DispId id, const char* name, M ScreenModel::*member, R (ScreenModel::*onChange)(),
                         DispType declared = VarTypeOf<M>::value) {
    // The handlers get the control as an untyped pointer and cast it back to COrvennaCtrl, so a
    // member built here can serve only objects of that class.
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = declared;
    // The value is converted to the declared type before it goes out. The colour rows pass
    // kOleColor for it; the other property rows fall back on what VarTypeOf gives for the C++
    // type.
    m.get = [member, declared](void* self, Variant& out) -> HRESULT {
        return toVariant(static_cast<COrvennaCtrl*>(self)->m_Model.*member).changeType(declared.kind, out);
    };
    // The incoming value is converted into a local first, so a Variant that cannot become an M
    // returns its error before the model is locked or touched. A good value is stored and only
    // then does the handler run, so the handler reads the new setting from the member itself.
    m.put = [member, onChange](void* self, const Variant& in) -> HRESULT {
        M value{};
        HRESULT h = fromVariant(in, value);
        if (failed(h)) return h;
        ScreenModel& model = static_cast<COrvennaCtrl*>(self)->m_Model;
        // One lock spans the store and the handler, so another thread that takes g_DisplayLock
        // cannot see the new value without the handler's follow-up work. The mutex is recursive,
        // so a handler may take it again on the same thread.
        Lock lock(g_DisplayLock);
        model.*member = value;
        // A bounded property answers its handler's refusal, the value in force kept.
        if constexpr (std::is_same_v<decltype((model.*onChange)()), HRESULT>)
            return (model.*onChange)();
        else
            (model.*onChange)();
        // Reached only for handlers that do not return an HRESULT; such a handler has no way to
        // refuse the value.
        return S_OK;
    };
    return m;
}

using Args = std::span<Variant>;

// Turns a function on the model into a method of the control: fn is copied into the outer lambda,
// which picks m_Model out of the control it is given and hands the arguments on unchanged.
template <class F>
DispatchMember modelMethod(DispId id, const char* name, DispType result, std::vector<DispType> params, F fn) {
    return dispMethod<COrvennaCtrl>(id, name, result, std::move(params),
                                    [fn](COrvennaCtrl& c, Args a) { return fn(c.m_Model, a); });
}

} // namespace

// The font object exists from the start but has no glyphs until a frame builds them with a current
// context. Because it is made here, the drawing code and OnDestroyWindow use m_Font without a null
// test, and drawText asks made() instead.
COrvennaCtrl::COrvennaCtrl()
    : COleControl(orvennaApp()), m_Font(std::make_unique<varnik::ui::GlBitmapFont>()) {
    SetTranslationContext(u"");
    // The model has no window of its own and reports through these two callbacks. They may capture
    // this because m_Model is a member and goes away with the control.
    m_Model.onRedraw = [this] { Redraw(); };
    m_Model.onModified = [this] { SetModifiedFlag(); };
}

// Defaulted here and not in the header, because destroying the two unique_ptr members needs the
// full types GlSurface and GlBitmapFont, which the header only declares.
COrvennaCtrl::~COrvennaCtrl() = default;

namespace {

// Each row ties a dispatch id and its handler to the type names and help text that describe it.
// The ids are the contract with hosts, since a compiled caller may hold the number instead of the
// name. They have gaps, and the rows do not follow their order: Refresh is 45 and comes after
// NumPointsVisible, which is 78. A new member needs an id that no row uses, and an existing member
// must keep its own.
struct OrvennaRows : MemberTable<COrvennaCtrl> {
    static std::vector<MemberRow> buildMembers() {
        using M = ScreenModel;
        constexpr VarType I4 = VarType::I4, UI4 = VarType::UI4, R8 = VarType::R8, UI1 = VarType::UI1,
                          Text = VarType::Text, Ptr = VarType::Ptr;
        // Shared by the methods that address one channel or one text field, whose first argument
        // is its index.
        const TypeParam ind{"Ind", "long"};
        // Properties that need the same follow-up share a handler: the colours use
        // OnColourChanged, the marker positions OnPositionChanged and the four margins
        // OnBorderChanged. Settings such as NumPoints and ChannelCount have handlers of their own.
        return {
            row(modelProp(1, "ClrBgr", &M::m_ClrBgr, &M::OnColourChanged, kOleColor), "OLE_COLOR", {},
                "Цвет фона"),
            row(modelProp(2, "ClrText", &M::m_ClrText, &M::OnColourChanged, kOleColor), "OLE_COLOR", {},
                "Цвет текста"),
            row(modelProp(4, "ClrGrid", &M::m_ClrGrid, &M::OnColourChanged, kOleColor), "OLE_COLOR", {},
                "Цвет сетки"),
            row(modelProp(5, "ClrMarkerX", &M::m_ClrMarkerX, &M::OnColourChanged, kOleColor), "OLE_COLOR", {},
                "Цвет маркеров по оси X"),
            row(modelProp(6, "ClrMarkerY", &M::m_ClrMarkerY, &M::OnColourChanged, kOleColor), "OLE_COLOR", {},
                "Цвет маркеров по оси Y"),
            row(modelProp(7, "Flat", &M::m_Flat, &M::OnFlatChanged), "MyBool", {}, "Плоский компонент"),
            row(modelProp(8, "MarkerX1Pos", &M::m_MarkerX1Pos, &M::OnPositionChanged), "double", {},
                "Позиция маркера 1 по оси X"),
            row(modelProp(9, "MarkerX2Pos", &M::m_MarkerX2Pos, &M::OnPositionChanged), "double", {},
                "Позиция маркера 2 по оси X"),
            row(modelProp(10, "MarkerY1Pos", &M::m_MarkerY1Pos, &M::OnPositionChanged), "double", {},
                "Позиция маркера 1 по оси Y"),
            row(modelProp(11, "MarkerY2Pos", &M::m_MarkerY2Pos, &M::OnPositionChanged), "double", {},
                "Позиция маркера 2 по оси Y"),
            row(modelProp(12, "FontName", &M::m_FontName, &M::OnFontNameChanged), "BSTR", {},
                "Название шрифта"),
            row(modelProp(13, "FontSize", &M::m_FontSize, &M::OnFontSizeChanged), "long", {},
                "Размер шрифта"),
            row(modelProp(14, "VisibleMarkerX", &M::m_VisibleMarkerX, &M::OnVisibilityChanged), "MyBool", {},
                "Видимость маркеров по оси X"),
            row(modelProp(15, "VisibleMarkerY", &M::m_VisibleMarkerY, &M::OnVisibilityChanged), "MyBool", {},
                "Видимость маркеров по оси Y"),
            row(modelProp(22, "VisibleSynchLevel", &M::m_VisibleSynchLevel, &M::OnVisibilityChanged),
                "MyBool", {}, "Видимость уровня синхронизации"),
            row(modelProp(23, "SynchLevelPos", &M::m_SynchLevelPos, &M::OnPositionChanged), "double", {},
                "Позиция маркера уровня синхронизации"),
            row(modelProp(24, "ClrSynchLevel", &M::m_ClrSynchLevel, &M::OnColourChanged, kOleColor),
                "OLE_COLOR", {}, "Цвет маркера уровня синхронизации"),
            row(modelProp(28, "VisibleDelay", &M::m_VisibleDelay, &M::OnVisibilityChanged), "MyBool", {},
                "Видимость маркера задержки"),
            row(modelProp(29, "ClrDelay", &M::m_ClrDelay, &M::OnColourChanged, kOleColor), "OLE_COLOR", {},
                "Цвет маркера задержки"),
            row(modelProp(30, "DelayPos", &M::m_DelayPos, &M::OnPositionChanged), "double", {},
                "Позиция задержки"),
            row(modelProp(33, "NumFields", &M::m_NumFields, &M::OnNumFieldsChanged), "short", {},
                "Число текстовых полей"),
            row(modelProp(46, "NumPoints", &M::m_NumPoints, &M::OnNumPointsChanged), "long", {},
                "Число точек графика"),
            row(modelProp(47, "ChannelCount", &M::m_ChannelCount, &M::OnChannelCountChanged), "short", {},
                "Количество графиков для отображения"),
            row(modelProp(48, "AfterGlowStyle", &M::m_AfterGlowStyle, &M::OnAfterGlowStyleChanged), "short",
                {},
                "Стиль послесвечения\n 0- конечное послесвечение(или без него),\n 1 - аналоговое,\n 2 - "
                "цифровое",
                true, "AFTERGLOWSTYLE"),
            row(modelProp(52, "AfterGlowGraphs", &M::m_AfterGlowGraphs, &M::OnAfterGlowGraphsChanged),
                "short", {}, "Количество графиков послесвечения"),
            row(modelProp(56, "LeftBorder", &M::m_LeftBorder, &M::OnBorderChanged), "double", {},
                "Ширина левого поля"),
            row(modelProp(57, "RightBorder", &M::m_RightBorder, &M::OnBorderChanged), "double", {},
                "Ширина правого поля"),
            row(modelProp(58, "TopBorder", &M::m_TopBorder, &M::OnBorderChanged), "double", {},
                "Высота верхнего поля"),
            row(modelProp(59, "BottomBorder", &M::m_BottomBorder, &M::OnBorderChanged), "double", {},
                "Высота нижнего поля"),
            row(modelProp(77, "IndFirstVisible", &M::m_IndFirstVisible, &M::OnIndFirstVisibleChanged), "long",
                {}, "Индекс первой видимой точки"),
            row(modelProp(78, "NumPointsVisible", &M::m_NumPointsVisible, &M::OnNumPointsVisibleChanged),
                "long", {}, "Количество видимых точек"),
            method(
                DISPID_ABOUTBOX, "AboutBox", VarType::Empty, {},
                [](COrvennaCtrl& c, Args) {
                    // The box belongs to the control and not to the model, so this row is built
                    // with a COrvennaCtrl handler instead of modelMethod.
                    c.ShowAboutBox(TranslateText(u"Экран осциллографа комплекса Varnik"));
                    return Variant();
                },
                "void", {}, ""),
            row(modelMethod(45, "Refresh", VarType::Empty, {},
                            [](M& m, Args) { return m.Refresh(), Variant(); }),
                "void", {}, "Refresh display"),
            row(modelMethod(49, "SetChannelColor", UI1, {I4, kOleColor},
                            [](M& m, Args a) { return Variant(m.SetChannelColor(i4(a[0]), ui4(a[1]))); }),
                "unsigned char", {ind, {"ChannelColor", "OLE_COLOR"}}, "Цвет канала "),
            row(modelMethod(50, "SetChannelPos", UI1, {I4, R8},
                            [](M& m, Args a) { return Variant(m.SetChannelPos(i4(a[0]), a[1].asR8())); }),
                "unsigned char", {ind, {"Position", "double"}}, "Уровень нуля канала"),
            row(modelMethod(51, "SetChannelVisible", UI1, {I4, I4},
                            [](M& m, Args a) { return Variant(m.SetChannelVisible(i4(a[0]), i4(a[1]))); }),
                "unsigned char", {ind, {"Value", "long"}}, "Видимость канала"),
            row(modelMethod(53, "PutPointsChannel", UI1, {I4, Ptr},
                            [](M& m, Args a) {
                                // The Variant carries only the address of the caller's doubles and
                                // no length. The array has to match the point count the model
                                // holds; the fuzz target, for example, sizes it from m_NumPoints.
                                return Variant(
                                    m.PutPointsChannel(i4(a[0]), static_cast<const double*>(a[1].asPtr())));
                            }),
                "unsigned char", {ind, {"YPoints", "double*"}}, "Поместить точки на график канала"),
            row(modelMethod(54, "SetChannelLabel", UI1, {I4, Text},
                            [](M& m, Args a) { return Variant(m.SetChannelLabel(i4(a[0]), a[1].asText())); }),
                "unsigned char", {ind, {"Symbol", "BSTR"}}, "Установить текстовую метку канала"),
            row(modelMethod(55, "SetChannelTxtColor", UI1, {I4, kOleColor},
                            [](M& m, Args a) { return Variant(m.SetChannelTxtColor(i4(a[0]), ui4(a[1]))); }),
                "unsigned char", {ind, {"TxtColor", "OLE_COLOR"}}, "Цвет текстовой метки"),
            row(modelMethod(60, "SetTextFieldX", UI1, {I4, R8},
                            [](M& m, Args a) { return Variant(m.SetTextFieldX(i4(a[0]), a[1].asR8())); }),
                "unsigned char", {ind, {"coordX", "double"}}, "координата Х текст. поля"),
            row(modelMethod(61, "SetTextFieldY", UI1, {I4, R8},
                            [](M& m, Args a) { return Variant(m.SetTextFieldY(i4(a[0]), a[1].asR8())); }),
                "unsigned char", {ind, {"coordY", "double"}}, "координата Y текст.поля"),
            row(modelMethod(
                    62, "SetTextFieldTxtColor", UI1, {I4, kOleColor},
                    [](M& m, Args a) { return Variant(m.SetTextFieldTxtColor(i4(a[0]), ui4(a[1]))); }),
                "unsigned char", {ind, {"TxtColor", "OLE_COLOR"}}, "цвет текста поля"),
            row(modelMethod(63, "SetTextFieldClrBgr", UI1, {I4, kOleColor},
                            [](M& m, Args a) { return Variant(m.SetTextFieldClrBgr(i4(a[0]), ui4(a[1]))); }),
                "unsigned char", {ind, {"ClrBgr", "OLE_COLOR"}}, "цвет фона поля"),
            row(modelMethod(64, "SetTextFieldVisible", UI1, {I4, UI1},
                            [](M& m, Args a) {
                                // Any nonzero byte counts as visible, so 1 and 255 mean the same.
                                // SetChannelVisible differs: it hands its long to the model as it
                                // is.
                                return Variant(m.SetTextFieldVisible(i4(a[0]), a[1].asUInt() != 0));
                            }),
                "unsigned char", {ind, {"Visible", "unsigned char"}}, "видимость поля"),
            row(modelMethod(
                    65, "SetTextFieldText", UI1, {I4, Text},
                    [](M& m, Args a) { return Variant(m.SetTextFieldText(i4(a[0]), a[1].asText())); }),
                "unsigned char", {ind, {"Txt", "BSTR"}}, "текст поля"),
            row(modelMethod(66, "GetChannelColor", UI4, {I4},
                            [](M& m, Args a) { return Variant(m.GetChannelColor(i4(a[0]))); }),
                "OLE_COLOR", {ind}, "Получить цвет канала"),
            row(modelMethod(67, "GetChannelPos", R8, {I4},
                            [](M& m, Args a) { return Variant(m.GetChannelPos(i4(a[0]))); }),
                "double", {ind}, "Получить уровень нуля канала"),
            row(modelMethod(68, "GetChannelVisible", I4, {I4},
                            [](M& m, Args a) { return Variant(m.GetChannelVisible(i4(a[0]))); }),
                "long", {ind}, "Получить видимость поля"),
            row(modelMethod(69, "GetChannelLabel", Text, {I4},
                            [](M& m, Args a) { return Variant(m.GetChannelLabel(i4(a[0]))); }),
                "BSTR", {ind}, "Получить метку канала"),
            row(modelMethod(70, "GetTextFieldX", R8, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldX(i4(a[0]))); }),
                "double", {ind}, "Получить координату X поля"),
            row(modelMethod(71, "GetTextFieldY", R8, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldY(i4(a[0]))); }),
                "double", {ind}, "Получить координату Y поля"),
            row(modelMethod(72, "GetTextFieldTextColor", UI4, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldTextColor(i4(a[0]))); }),
                "OLE_COLOR", {ind}, "Получить цвет текста поля"),
            row(modelMethod(73, "GetTextFieldClrBgr", UI4, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldClrBgr(i4(a[0]))); }),
                "OLE_COLOR", {ind}, "Получить цвет фона поля"),
            row(modelMethod(74, "GetTextFieldVisible", UI1, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldVisible(i4(a[0]))); }),
                "unsigned char", {ind}, "Получить видимость поля"),
            row(modelMethod(75, "GetTextFieldText", Text, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldText(i4(a[0]))); }),
                "BSTR", {ind}, "Получить текст поля"),
            row(modelMethod(76, "PutPointsChannelCyc", UI1, {I4, Ptr, I4, I4},
                            [](M& m, Args a) {
                                // Unlike PutPointsChannel, the length of the buffer travels with
                                // its address. The order is channel, start of the buffer, length,
                                // index of the starting point; the two last are both longs, so a
                                // swap would still compile.
                                return Variant(m.PutPointsChannelCyc(
                                    i4(a[0]), static_cast<const double*>(a[1].asPtr()), i4(a[2]), i4(a[3])));
                            }),
                "unsigned char", {ind, {"BufBegin", "double*"}, {"BufLength", "long"}, {"StartInd", "long"}},
                "Поместить точки из циклического буфера"),
            row(modelMethod(79, "SetTextFieldAlign", UI1, {I4, I4},
                            [](M& m, Args a) { return Variant(m.SetTextFieldAlign(i4(a[0]), i4(a[1]))); }),
                "unsigned char", {ind, {"Align", "long"}}, "Установить выравнивание текста"),
            row(modelMethod(80, "GetTextFieldAlign", I4, {I4},
                            [](M& m, Args a) { return Variant(m.GetTextFieldAlign(i4(a[0]))); }),
                "long", {ind}, "Получить выравнивание текста"),
            row(modelMethod(81, "SetChannelStyle", UI1, {I4, I4},
                            [](M& m, Args a) { return Variant(m.SetChannelStyle(i4(a[0]), i4(a[1]))); }),
                "unsigned char", {ind, {"Style", "long"}},
                "Установить стиль отображения графика DOTS/ VECTS"),
            row(modelMethod(82, "GetChannelStyle", I4, {I4},
                            [](M& m, Args a) { return Variant(m.GetChannelStyle(i4(a[0]))); }),
                "long", {ind}, "Получить стиль отображения графика"),
            row(modelMethod(83, "ResetAfterGlow", VarType::Empty, {},
                            [](M& m, Args) { return m.ResetAfterGlow(), Variant(); }),
                "void", {}, "method ResetAfterGlow"),
            row(modelMethod(84, "PushToClipBoard", VarType::Empty, {},
                            [](M& m, Args) { return m.PushToClipBoard(), Variant(); }),
                "void", {}, "Скопировать изображение"),
        };
    }
};

} // namespace

const std::vector<MemberRow>& orvennaMembers() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and all controls share the rows. The language guarantees a single initialisation even
    // if two threads ask at once.
    static const std::vector<MemberRow> rows = OrvennaRows::buildMembers();
    return rows;
}

// Derived from the same rows that orvennaMembers gives out, so a member added there becomes
// callable without a second list to maintain. The map is shared by all instances and holds none of
// them; the handlers receive the control as self.
const DispatchMap& COrvennaCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(orvennaMembers());
    return map;
}

const EventMap& COrvennaCtrl::GetEventMap() const {
    // These ids must match the numbers in the FireEvent calls: OnTimer sends 1 with no arguments,
    // and fireRClickField sends 2 with the index of the text field.
    static const EventMap map{{1, "OnParametersChanged", {}, {}},
                              {2, "OnRClickField", {VarType::I4}, {"FieldInd"}}};
    return map;
}

// Serves both loading and saving, as pPX carries the direction. The base class's share goes first
// in both cases, so the two parts keep the same order.
void COrvennaCtrl::DoPropExchange(CPropExchange* pPX) {
    COleControl::DoPropExchange(pPX);
    m_Model.DoPropExchange(pPX);
}

void COrvennaCtrl::OnCreateWindow() {
    // A cursor missing from the resources leaves its member a default wxCursor and does not stop
    // the window's creation. In setCursor, template 203 goes with kCursorHorizontal and 204 with
    // every other id.
    if (const CursorTemplate* t = module().resources.cursor(203)) m_CursorH = varnik::ui::makeCursor(*t);
    if (const CursorTemplate* t = module().resources.cursor(204)) m_CursorV = varnik::ui::makeCursor(*t);
    // The model applies its state before the surface exists, so no paint callback can draw a model
    // that has not yet had this call.
    m_Model.OnWindowCreated();
    // A null surface is a lasting state and not just a failed step: Redraw, OnDraw, GlFrame and
    // OnDestroyWindow each test for it.
    m_Surface = varnik::ui::GlSurface::create(GetSafeHwnd());
    if (m_Surface)
        m_Surface->onPaint = [this] { GlFrame(); };
    else
        ShowErrorBox(orvenna::kErrPixFormat, true); // no double-buffered RGBA visual with depth
}

void COrvennaCtrl::ShowErrorBox(const char* key, bool errorIcon) {
    // The argument is a dictionary key, one of the kErr strings of the header, and not the wording
    // the user sees.
    const std::string text = TranslateText(key);
    // Logged before the box is considered, so the message is kept in unattended runs too.
    // errorIcon chooses the severity here and the icon below.
    varnik::os::eventLog(errorIcon ? varnik::os::Severity::Error : varnik::os::Severity::Warning, "Orvenna",
                         text);
    // Only the presence of the variable counts: set to 0, it still suppresses the box, which would
    // otherwise block until someone closes it.
    if (std::getenv("VARNIK_NONINTERACTIVE")) return;
    wxMessageBox(wxString::FromUTF8(text.c_str()), wxEmptyString, wxOK | (errorIcon ? wxICON_ERROR : 0));
}

void COrvennaCtrl::OnDestroyWindow() {
    // Releasing the glyphs needs the surface's context to be current, so this must come before the
    // surface is dropped. While m_GlReady is false no frame has got as far as building glyphs in
    // this window, and the step is skipped.
    if (m_Surface && m_GlReady && m_Surface->makeCurrent()) m_Font->release();
    m_Surface.reset();
    // A later window gets a new context, so its first frame must set up the OpenGL state again,
    // and a failure there may be reported once more.
    m_GlReady = false;
    m_InitReported = false;
}

// Only asks for a repaint; the drawing itself follows in OnDraw or GlFrame. Both the control and
// the canvas are invalidated, because the canvas is a window of its own.
void COrvennaCtrl::Redraw() {
    InvalidateControl();
    // Passing false leaves the background unerased: GlFrame clears the whole canvas anyway, and an
    // erase before it could show as flicker.
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
}

void COrvennaCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    // The window's picture is the OpenGL canvas over it; without one (no
    // visual, or drawing into a picture) the scale is kept and the background shown.
    if (m_Surface) return;
    const int32_t w = rcBounds.Width(), h = rcBounds.Height();
    // The scale changes only with the size or the margins, so it is worked out again only then.
    // Clearing m_Relayout marks the new margins as taken over.
    if (w != m_LastWidth || h != m_LastHeight || m_Model.m_Relayout) {
        // The visible world is the field, one unit wide, plus both side margins. With margins of
        // 0.25 and a width of 600, 600 / 1.5 gives 400 pixels per unit.
        m_PixPerUnitX = w / (m_Model.m_Left + m_Model.m_Right + 1);
        m_PixPerUnitY = h / (m_Model.m_Top + m_Model.m_Bottom + 1);
        m_LastWidth = w;
        m_LastHeight = h;
        m_Model.m_Relayout = false;
    }
    // Keeps the low three bytes, the blue, green and red of a COLORREF: 0x02FF8040 becomes
    // 0xFF8040.
    pdc->FillSolidRect(rcBounds, m_Model.m_ClrBgr & 0xFFFFFF);
    // There is no back buffer to read on this path, so a requested copy is dropped instead of
    // staying pending.
    m_Model.m_CopyPending = false;
}

double COrvennaCtrl::PixelToWorldX(int32_t px) const {
    // At 400 pixels per unit and a left margin of 0.25, pixel 100 gives 100 / 400 - 0.25 = 0, the
    // left edge of the field, and pixel 500 gives 1, its right edge.
    return px / m_PixPerUnitX - m_Model.m_Left;
}
double COrvennaCtrl::PixelToWorldY(int32_t py) const {
    // Pixel rows count down from the top while world y grows upwards, so the row is subtracted
    // from the top edge of the world. With a top margin of 0.25 and 200 pixels per unit, row 50
    // gives 1 and row 250 gives 0.
    return m_Model.m_Top + 1 - py / m_PixPerUnitY;
}
int32_t COrvennaCtrl::WorldToPixelX(double x) const {
    // The cast cuts off the fraction, so a trip to pixels and back can lose up to a pixel: at the
    // same scale 0.501 gives 300.4 and becomes 300, which maps back to 0.5.
    return static_cast<int32_t>((x + m_Model.m_Left) * m_PixPerUnitX);
}
int32_t COrvennaCtrl::WorldToPixelY(double y) const {
    return static_cast<int32_t>((m_Model.m_Top + 1 - y) * m_PixPerUnitY);
}

void COrvennaCtrl::setCursor(int cursorId) {
    SetWindowCursor(cursorId == orvenna::kCursorHorizontal ? m_CursorH : m_CursorV);
}

void COrvennaCtrl::armParametersTimer() {
    // The model's timer state decides whether a window timer has to be started; when arm() answers
    // false, nothing is set. The id 1 is the one OnTimer looks for, and the period is 100
    // milliseconds.
    if (m_Model.m_Timer.arm()) SetTimer(1, 100);
}

void COrvennaCtrl::OnTimer(UINT id) {
    // The window timer keeps ticking until tick() answers true. Only then is the parameters event
    // fired and the timer stopped, so one run of the timer ends in one event.
    if (id == 1 && m_Model.m_Timer.tick()) {
        FireEvent(1, {});
        KillTimer(1);
    }
}

void COrvennaCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    {
        // The inner block ends the lock before the base class handles the message. The table finds
        // the marker concerned and calls back through *this, the MarkerHost side of the control,
        // for pixel conversion, cursor changes and repaints.
        Lock lock(g_DisplayLock);
        m_Model.m_Table.OnLButtonDown(point.x, point.y, *this);
    }
    COleControl::OnLButtonDown(nFlags, point);
}

void COrvennaCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    {
        Lock lock(g_DisplayLock);
        // No point is passed, so the release is handled without a new position.
        m_Model.m_Table.OnLButtonUp(*this);
    }
    COleControl::OnLButtonUp(nFlags, point);
}

void COrvennaCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    {
        Lock lock(g_DisplayLock);
        m_Model.m_Table.OnMouseMove(point.x, point.y, *this);
    }
    COleControl::OnMouseMove(nFlags, point);
}

BOOL COrvennaCtrl::OnMouseWheel(UINT, short zDelta, CPoint pt) {
    Lock lock(g_DisplayLock);
    CPoint client = pt;
    // Wheel messages give the pointer in screen coordinates, unlike the button and move messages,
    // so the point is brought into the client area before the table compares it with the markers.
    ScreenToClient(&client);
    m_Model.m_Table.OnMouseWheel(zDelta, client.x, client.y, *this);
    return FALSE;
}

void COrvennaCtrl::OnRButtonDown(UINT nFlags, CPoint point) {
    {
        Lock lock(g_DisplayLock);
        // If the table calls fireRClickField, the event goes out while the lock is held. As the
        // mutex is recursive, a host that sets a property from its event handler on this thread
        // does not block itself.
        m_Model.m_Table.OnRButtonDown(point.x, point.y, *this);
    }
    COleControl::OnRButtonDown(nFlags, point);
}

void COrvennaCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // 0x43 is the key code of C, so Ctrl+C requests a copy. The picture is not read here: the flag
    // waits for the next frame, which Redraw asks for and which has the finished pixels at hand.
    if (nChar == 0x43 && (varnik::ui::currentShiftState() & CTRL_MASK)) m_Model.m_CopyPending = true;
    Redraw();
    COleControl::OnKeyDown(nChar, nRepCnt, nFlags);
}
