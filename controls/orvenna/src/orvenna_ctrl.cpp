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
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = declared;
    m.get = [member, declared](void* self, Variant& out) -> HRESULT {
        return toVariant(static_cast<COrvennaCtrl*>(self)->m_Model.*member).changeType(declared.kind, out);
    };
    m.put = [member, onChange](void* self, const Variant& in) -> HRESULT {
        M value{};
        HRESULT h = fromVariant(in, value);
        if (failed(h)) return h;
        ScreenModel& model = static_cast<COrvennaCtrl*>(self)->m_Model;
        Lock lock(g_DisplayLock);
        model.*member = value;
        // A bounded property answers its handler's refusal, the value in force kept.
        if constexpr (std::is_same_v<decltype((model.*onChange)()), HRESULT>)
            return (model.*onChange)();
        else
            (model.*onChange)();
        return S_OK;
    };
    return m;
}

using Args = std::span<Variant>;
int32_t i4(const Variant& v) {
    return static_cast<int32_t>(v.asInt());
}
uint32_t colour(const Variant& v) {
    return static_cast<uint32_t>(v.asUInt());
}

template <class F>
DispatchMember method(DispId id, const char* name, DispType result, std::vector<DispType> params, F fn) {
    return dispMethod<COrvennaCtrl>(id, name, result, std::move(params),
                                    [fn](COrvennaCtrl& c, Args a) { return fn(c.m_Model, a); });
}

} // namespace

COrvennaCtrl::COrvennaCtrl()
    : COleControl(orvennaApp()), m_Font(std::make_unique<varnik::ui::GlBitmapFont>()) {
    SetTranslationContext(u"");
    m_Model.onRedraw = [this] { Redraw(); };
    m_Model.onModified = [this] { SetModifiedFlag(); };
}

COrvennaCtrl::~COrvennaCtrl() = default;

const DispatchMap& COrvennaCtrl::GetDispatchMap() const {
    using M = ScreenModel;
    constexpr VarType I4 = VarType::I4, UI4 = VarType::UI4, R8 = VarType::R8, UI1 = VarType::UI1,
                      Text = VarType::Text, Ptr = VarType::Ptr;
    static const DispatchMap map{
        modelProp(1, "ClrBgr", &M::m_ClrBgr, &M::OnColourChanged, kOleColor),
        modelProp(2, "ClrText", &M::m_ClrText, &M::OnColourChanged, kOleColor),
        modelProp(4, "ClrGrid", &M::m_ClrGrid, &M::OnColourChanged, kOleColor),
        modelProp(5, "ClrMarkerX", &M::m_ClrMarkerX, &M::OnColourChanged, kOleColor),
        modelProp(6, "ClrMarkerY", &M::m_ClrMarkerY, &M::OnColourChanged, kOleColor),
        modelProp(7, "Flat", &M::m_Flat, &M::OnFlatChanged),
        modelProp(8, "MarkerX1Pos", &M::m_MarkerX1Pos, &M::OnPositionChanged),
        modelProp(9, "MarkerX2Pos", &M::m_MarkerX2Pos, &M::OnPositionChanged),
        modelProp(10, "MarkerY1Pos", &M::m_MarkerY1Pos, &M::OnPositionChanged),
        modelProp(11, "MarkerY2Pos", &M::m_MarkerY2Pos, &M::OnPositionChanged),
        modelProp(12, "FontName", &M::m_FontName, &M::OnFontNameChanged),
        modelProp(13, "FontSize", &M::m_FontSize, &M::OnFontSizeChanged),
        modelProp(14, "VisibleMarkerX", &M::m_VisibleMarkerX, &M::OnVisibilityChanged),
        modelProp(15, "VisibleMarkerY", &M::m_VisibleMarkerY, &M::OnVisibilityChanged),
        modelProp(22, "VisibleSynchLevel", &M::m_VisibleSynchLevel, &M::OnVisibilityChanged),
        modelProp(23, "SynchLevelPos", &M::m_SynchLevelPos, &M::OnPositionChanged),
        modelProp(24, "ClrSynchLevel", &M::m_ClrSynchLevel, &M::OnColourChanged, kOleColor),
        modelProp(28, "VisibleDelay", &M::m_VisibleDelay, &M::OnVisibilityChanged),
        modelProp(29, "ClrDelay", &M::m_ClrDelay, &M::OnColourChanged, kOleColor),
        modelProp(30, "DelayPos", &M::m_DelayPos, &M::OnPositionChanged),
        modelProp(33, "NumFields", &M::m_NumFields, &M::OnNumFieldsChanged),
        modelProp(46, "NumPoints", &M::m_NumPoints, &M::OnNumPointsChanged),
        modelProp(47, "ChannelCount", &M::m_ChannelCount, &M::OnChannelCountChanged),
        modelProp(48, "AfterGlowStyle", &M::m_AfterGlowStyle, &M::OnAfterGlowStyleChanged),
        modelProp(52, "AfterGlowGraphs", &M::m_AfterGlowGraphs, &M::OnAfterGlowGraphsChanged),
        modelProp(56, "LeftBorder", &M::m_LeftBorder, &M::OnBorderChanged),
        modelProp(57, "RightBorder", &M::m_RightBorder, &M::OnBorderChanged),
        modelProp(58, "TopBorder", &M::m_TopBorder, &M::OnBorderChanged),
        modelProp(59, "BottomBorder", &M::m_BottomBorder, &M::OnBorderChanged),
        modelProp(77, "IndFirstVisible", &M::m_IndFirstVisible, &M::OnIndFirstVisibleChanged),
        modelProp(78, "NumPointsVisible", &M::m_NumPointsVisible, &M::OnNumPointsVisibleChanged),
        dispMethod<COrvennaCtrl>(DISPID_ABOUTBOX, "AboutBox", VarType::Empty, {},
                                 [](COrvennaCtrl& c, Args) {
                                     c.ShowAboutBox(TranslateText(u"Экран осциллографа комплекса Varnik"));
                                     return Variant();
                                 }),
        method(45, "Refresh", VarType::Empty, {}, [](M& m, Args) { return m.Refresh(), Variant(); }),
        method(49, "SetChannelColor", UI1, {I4, kOleColor},
               [](M& m, Args a) { return Variant(m.SetChannelColor(i4(a[0]), colour(a[1]))); }),
        method(50, "SetChannelPos", UI1, {I4, R8},
               [](M& m, Args a) { return Variant(m.SetChannelPos(i4(a[0]), a[1].asR8())); }),
        method(51, "SetChannelVisible", UI1, {I4, I4},
               [](M& m, Args a) { return Variant(m.SetChannelVisible(i4(a[0]), i4(a[1]))); }),
        method(53, "PutPointsChannel", UI1, {I4, Ptr},
               [](M& m, Args a) {
                   return Variant(m.PutPointsChannel(i4(a[0]), static_cast<const double*>(a[1].asPtr())));
               }),
        method(54, "SetChannelLabel", UI1, {I4, Text},
               [](M& m, Args a) { return Variant(m.SetChannelLabel(i4(a[0]), a[1].asText())); }),
        method(55, "SetChannelTxtColor", UI1, {I4, kOleColor},
               [](M& m, Args a) { return Variant(m.SetChannelTxtColor(i4(a[0]), colour(a[1]))); }),
        method(60, "SetTextFieldX", UI1, {I4, R8},
               [](M& m, Args a) { return Variant(m.SetTextFieldX(i4(a[0]), a[1].asR8())); }),
        method(61, "SetTextFieldY", UI1, {I4, R8},
               [](M& m, Args a) { return Variant(m.SetTextFieldY(i4(a[0]), a[1].asR8())); }),
        method(62, "SetTextFieldTxtColor", UI1, {I4, kOleColor},
               [](M& m, Args a) { return Variant(m.SetTextFieldTxtColor(i4(a[0]), colour(a[1]))); }),
        method(63, "SetTextFieldClrBgr", UI1, {I4, kOleColor},
               [](M& m, Args a) { return Variant(m.SetTextFieldClrBgr(i4(a[0]), colour(a[1]))); }),
        method(64, "SetTextFieldVisible", UI1, {I4, UI1},
               [](M& m, Args a) { return Variant(m.SetTextFieldVisible(i4(a[0]), a[1].asUInt() != 0)); }),
        method(65, "SetTextFieldText", UI1, {I4, Text},
               [](M& m, Args a) { return Variant(m.SetTextFieldText(i4(a[0]), a[1].asText())); }),
        method(66, "GetChannelColor", UI4, {I4},
               [](M& m, Args a) { return Variant(m.GetChannelColor(i4(a[0]))); }),
        method(67, "GetChannelPos", R8, {I4},
               [](M& m, Args a) { return Variant(m.GetChannelPos(i4(a[0]))); }),
        method(68, "GetChannelVisible", I4, {I4},
               [](M& m, Args a) { return Variant(m.GetChannelVisible(i4(a[0]))); }),
        method(69, "GetChannelLabel", Text, {I4},
               [](M& m, Args a) { return Variant(m.GetChannelLabel(i4(a[0]))); }),
        method(70, "GetTextFieldX", R8, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldX(i4(a[0]))); }),
        method(71, "GetTextFieldY", R8, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldY(i4(a[0]))); }),
        method(72, "GetTextFieldTextColor", UI4, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldTextColor(i4(a[0]))); }),
        method(73, "GetTextFieldClrBgr", UI4, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldClrBgr(i4(a[0]))); }),
        method(74, "GetTextFieldVisible", UI1, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldVisible(i4(a[0]))); }),
        method(75, "GetTextFieldText", Text, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldText(i4(a[0]))); }),
        method(76, "PutPointsChannelCyc", UI1, {I4, Ptr, I4, I4},
               [](M& m, Args a) {
                   return Variant(m.PutPointsChannelCyc(i4(a[0]), static_cast<const double*>(a[1].asPtr()),
                                                        i4(a[2]), i4(a[3])));
               }),
        method(79, "SetTextFieldAlign", UI1, {I4, I4},
               [](M& m, Args a) { return Variant(m.SetTextFieldAlign(i4(a[0]), i4(a[1]))); }),
        method(80, "GetTextFieldAlign", I4, {I4},
               [](M& m, Args a) { return Variant(m.GetTextFieldAlign(i4(a[0]))); }),
        method(81, "SetChannelStyle", UI1, {I4, I4},
               [](M& m, Args a) { return Variant(m.SetChannelStyle(i4(a[0]), i4(a[1]))); }),
        method(82, "GetChannelStyle", I4, {I4},
               [](M& m, Args a) { return Variant(m.GetChannelStyle(i4(a[0]))); }),
        method(83, "ResetAfterGlow", VarType::Empty, {},
               [](M& m, Args) { return m.ResetAfterGlow(), Variant(); }),
        method(84, "PushToClipBoard", VarType::Empty, {},
               [](M& m, Args) { return m.PushToClipBoard(), Variant(); }),
    };
    return map;
}

const EventMap& COrvennaCtrl::GetEventMap() const {
    static const EventMap map{{1, "OnParametersChanged", {}, {}},
                              {2, "OnRClickField", {VarType::I4}, {"FieldInd"}}};
    return map;
}

void COrvennaCtrl::DoPropExchange(CPropExchange* pPX) {
    COleControl::DoPropExchange(pPX);
    m_Model.DoPropExchange(pPX);
}

void COrvennaCtrl::OnCreateWindow() {
    if (const CursorTemplate* t = module().resources.cursor(203)) m_CursorH = varnik::ui::makeCursor(*t);
    if (const CursorTemplate* t = module().resources.cursor(204)) m_CursorV = varnik::ui::makeCursor(*t);
    m_Model.OnWindowCreated();
    m_Surface = varnik::ui::GlSurface::create(GetSafeHwnd());
    if (m_Surface)
        m_Surface->onPaint = [this] { GlFrame(); };
    else
        ShowErrorBox(orvenna::kErrPixFormat, true); // no double-buffered RGBA visual with depth
}

void COrvennaCtrl::ShowErrorBox(const char* key, bool errorIcon) {
    const std::string text = TranslateText(key);
    varnik::os::eventLog(errorIcon ? varnik::os::Severity::Error : varnik::os::Severity::Warning, "Orvenna",
                         text);
    if (std::getenv("VARNIK_NONINTERACTIVE")) return;
    wxMessageBox(wxString::FromUTF8(text.c_str()), wxEmptyString, wxOK | (errorIcon ? wxICON_ERROR : 0));
}

void COrvennaCtrl::OnDestroyWindow() {
    if (m_Surface && m_GlReady && m_Surface->makeCurrent()) m_Font->release();
    m_Surface.reset();
    m_GlReady = false;
    m_InitReported = false;
}

void COrvennaCtrl::Redraw() {
    InvalidateControl();
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
}

void COrvennaCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    // The window's picture is the OpenGL canvas over it; without one (no
    // visual, or drawing into a picture) the scale is kept and the background shown.
    if (m_Surface) return;
    const int32_t w = rcBounds.Width(), h = rcBounds.Height();
    if (w != m_LastWidth || h != m_LastHeight || m_Model.m_Relayout) {
        m_PixPerUnitX = w / (m_Model.m_Left + m_Model.m_Right + 1);
        m_PixPerUnitY = h / (m_Model.m_Top + m_Model.m_Bottom + 1);
        m_LastWidth = w;
        m_LastHeight = h;
        m_Model.m_Relayout = false;
    }
    pdc->FillSolidRect(rcBounds, m_Model.m_ClrBgr & 0xFFFFFF);
    m_Model.m_CopyPending = false;
}

double COrvennaCtrl::PixelToWorldX(int32_t px) const {
    return px / m_PixPerUnitX - m_Model.m_Left;
}
double COrvennaCtrl::PixelToWorldY(int32_t py) const {
    return m_Model.m_Top + 1 - py / m_PixPerUnitY;
}
int32_t COrvennaCtrl::WorldToPixelX(double x) const {
    return static_cast<int32_t>((x + m_Model.m_Left) * m_PixPerUnitX);
}
int32_t COrvennaCtrl::WorldToPixelY(double y) const {
    return static_cast<int32_t>((m_Model.m_Top + 1 - y) * m_PixPerUnitY);
}

void COrvennaCtrl::setCursor(int cursorId) {
    SetWindowCursor(cursorId == orvenna::kCursorHorizontal ? m_CursorH : m_CursorV);
}

void COrvennaCtrl::armParametersTimer() {
    if (m_Model.m_Timer.arm()) SetTimer(1, 100);
}

void COrvennaCtrl::OnTimer(UINT id) {
    if (id == 1 && m_Model.m_Timer.tick()) {
        FireEvent(1, {});
        KillTimer(1);
    }
}

void COrvennaCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    {
        Lock lock(g_DisplayLock);
        m_Model.m_Table.OnLButtonDown(point.x, point.y, *this);
    }
    COleControl::OnLButtonDown(nFlags, point);
}

void COrvennaCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    {
        Lock lock(g_DisplayLock);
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
    ScreenToClient(&client);
    m_Model.m_Table.OnMouseWheel(zDelta, client.x, client.y, *this);
    return FALSE;
}

void COrvennaCtrl::OnRButtonDown(UINT nFlags, CPoint point) {
    {
        Lock lock(g_DisplayLock);
        m_Model.m_Table.OnRButtonDown(point.x, point.y, *this);
    }
    COleControl::OnRButtonDown(nFlags, point);
}

void COrvennaCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar == 0x43 && (varnik::ui::currentShiftState() & CTRL_MASK)) m_Model.m_CopyPending = true;
    Redraw();
    COleControl::OnKeyDown(nChar, nRepCnt, nFlags);
}
