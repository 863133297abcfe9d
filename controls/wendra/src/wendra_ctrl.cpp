/*
 * Draws a vertical colour scale for a value range, a lower limit m_Mathly plus a span m_Mathdy,
 * and lets the mouse shift or zoom that range. One table of member rows feeds both the dispatch
 * map and the type library, and the property rows name change handlers that repair bad values, ask
 * for a repaint and mark the control modified. Clicks and wheel turns find the zone under the
 * pointer, pass the range by reference to a wendra function, clamp the span and then repaint.
 * OnDraw records the bar's top and height even when the area is too small to paint.
 */
#include "varnik/translation.h"
#include "varnik/ui/panel_drawing.h"
#include "wendra.h"

#include "varnik/os/text.h"

#include <cmath>

using namespace varnik::com;

CWendraCtrl::CWendraCtrl() : COleControl(wendraApp()) {
    SetTranslationContext(u"");
    m_LabelLog.lfHeight = 15;
    setFaceName(m_LabelLog, u"VARNIK Italic");
    m_LabelFont.CreateFontIndirect(&m_LabelLog);
}

CWendraCtrl::~CWendraCtrl() = default;

namespace {

struct WendraRows : MemberTable<CWendraCtrl> {
    static std::vector<MemberRow> buildMembers() {
        return {
            prop(1, "Mathly", &C::m_Mathly, &C::OnMathlyChanged, "double", "Нижняя граница отображения"),
            prop(2, "Mathdy", &C::m_Mathdy, &C::OnMathdyChanged, "double", "Диапазон отображения"),
            prop(3, "Black", &C::m_Black, &C::OnLookChanged, "long",
                 "Цветное или чернобелое представление\n0-цветной\n1-черно-белый"),
            method(
                4, "Redraw", VarType::I4, {}, [](C& c, std::span<Variant>) { return Variant(c.Redraw()); },
                "long", {}, "Метод перерисовки элемента"),
            colour(5, "ClrGrd", &C::m_ClrGrd, &C::OnLookChanged, "Цвет меток"),
            colour(6, "ClrDig", &C::m_ClrDig, &C::OnLookChanged, "Цвет цифр"),
            colour(7, "ClrFon", &C::m_ClrFon, &C::OnLookChanged, "Цвет фона"),
            prop(8, "AutoColor", &C::m_AutoColor, &C::OnAutoColorChanged, "long",
                 "Комада автомасштабирования"),
            // Answered, though the type library does not describe it.
            method(
                9, "OnSetExPalette", VarType::Empty, {VarType::Bool},
                [](C& c, std::span<Variant> a) {
                    c.OnSetExPalette(a[0].asBool() != 0);
                    return Variant();
                },
                "", {}, "", false),
        };
    }
};

} // namespace

// Built once, on first call, so the rows are ready whenever the module declaration or the dispatch
// map asks for them. Both read the same rows, which keeps ids and names in step.
const std::vector<MemberRow>& wendraMembers() {
    static const std::vector<MemberRow> rows = WendraRows::buildMembers();
    return rows;
}

const DispatchMap& CWendraCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(wendraMembers());
    return map;
}

// Ids, names and argument order here are repeated by hand in the module's declaration for the type
// library, so change both together.
const EventMap& CWendraCtrl::GetEventMap() const {
    static const EventMap map{
        {DISPID_MOUSEDOWN,
         "MouseDown",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
        {DISPID_MOUSEUP,
         "MouseUp",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
        {DISPID_KEYDOWN, "KeyDown", {VarType::I2, VarType::I2}, {"KeyCode", "Shift"}},
        {1, "MouseWheel", {}, {}},
    };
    return map;
}

void CWendraCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
    // The second default flips the ambient background by XOR so that it contrasts: a white
    // 0xFFFFFF gives 0x007F00, a black 0 gives 0xFF80FF.
    exchangeProperties(pPX, GetSysColor(COLOR_BTNFACE), TranslateColor(AmbientBackColor()) ^ 0xFF80FF);
}

void CWendraCtrl::OnResetState() {
    COleControl::OnResetState();
    Redraw();
}

void CWendraCtrl::OnCreateWindow() {
    for (int z = 0; z < kWendraZones; ++z)
        if (const CursorTemplate* t = module().resources.cursor(kWendraZoneRows[z].cursor))
            m_Cursors[z] = varnik::ui::makeCursor(*t);
    // No zone is current yet, so the first pointer move over the bar sets its cursor.
    m_CursorZone = -1;
}

// ---- notifications and methods

void CWendraCtrl::OnMathlyChanged() {
    if (std::isnan(m_Mathly)) m_Mathly = 0;
    Redraw();
    SetModifiedFlag();
}

void CWendraCtrl::OnMathdyChanged() {
    // The negated test also catches NaN, which a plain "<= 0" would let through.
    if (!(m_Mathdy > 0)) m_Mathdy = 1e-5;
    Redraw();
    SetModifiedFlag();
}

void CWendraCtrl::OnLookChanged() {
    Redraw();
    SetModifiedFlag();
}

void CWendraCtrl::OnAutoColorChanged() {
    // No repaint here, because OnDraw does not read m_AutoColor.
    SetModifiedFlag();
}

int32_t CWendraCtrl::Redraw() {
    InvalidateControl();
    return 0;
}

void CWendraCtrl::OnSetExPalette(bool on) {
    m_ExPalette = on ? 1 : 0;
    Redraw();
    SetModifiedFlag();
}

// ---- input

void CWendraCtrl::ShowZoneCursor(CPoint p) {
    const int zone = ZoneOf(p);
    // The negative zone must be ruled out first, since the zone indexes m_Cursors. A cursor that
    // could not be made leaves the previous one showing, and m_CursorZone unchanged.
    if (zone < 0 || zone == m_CursorZone || !m_Cursors[zone].IsOk()) return;
    SetWindowCursor(m_Cursors[zone]);
    m_CursorZone = zone;
}

void CWendraCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    wendraClick(ZoneOf(point), m_Mathly, m_Mathdy, m_AutoColor);
    // Repeated zooming in would otherwise shrink the span towards zero; it is held at 1e-12.
    wendraKeepSpan(m_Mathdy);
    Redraw();
    // The base class fires MouseDown, so a container handling it already reads the new range.
    COleControl::OnLButtonDown(nFlags, point);
}

void CWendraCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    COleControl::OnLButtonUp(nFlags, point);
}

void CWendraCtrl::OnMButtonDown(UINT nFlags, CPoint point) {
    ShowZoneCursor(point);
    COleControl::OnMButtonDown(nFlags, point);
}

void CWendraCtrl::OnRButtonDown(UINT nFlags, CPoint point) {
    ShowZoneCursor(point);
    m_AutoColor = 0;
    SetFocus();
    COleControl::OnRButtonDown(nFlags, point);
}

void CWendraCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    ShowZoneCursor(point);
    COleControl::OnMouseMove(nFlags, point);
}

BOOL CWendraCtrl::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
    // The wheel message carries screen coordinates, while zones are found in client ones.
    CPoint client = pt;
    ScreenToClient(&client);
    CRect inside;
    GetClientRect(&inside);
    // Outside the client area the zone is -1 and the range stays as it is, yet MouseWheel is still
    // fired below.
    wendraWheel(inside.PtInRect(client) ? ZoneOf(client) : -1, zDelta, m_Mathly, m_Mathdy);
    wendraKeepSpan(m_Mathdy);
    Redraw();
    FireEvent(1, {});
    return COleControl::OnMouseWheel(nFlags, zDelta, pt);
}

// ---- drawing

void CWendraCtrl::OnDraw(CDC* pdc, const CRect& rc, const CRect&) {
    if (rc.IsRectEmpty()) return;
    const int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
    CPen tick(PS_SOLID, 1, m_ClrGrd), majorTick(PS_SOLID, 2, m_ClrGrd);
    varnik::ui::BevelPens pens;
    pens.create(1);
    const int barTop = T + 2, barBottom = B - 3, m = barBottom - barTop;
    m_BarTop = barTop;
    m_BarHeight = m;
    // Five pixels go to the borders in each direction, so 12 is the smallest width or height that
    // gets painted.
    if ((R - 3) - (L + 2) < 7 || m < 7) return;

    pdc->FillSolidRect(CRect(L + 2, T + 2, R - 3, B - 3), m_ClrFon);
    const int barRight = L + 2 + ((R - 3) / 2 - 8);
    for (int y = barTop; y < barBottom; ++y) {
        // Runs from 1 on the top row down to 1/m on the bottom one, and never reaches 0.
        const double r = static_cast<double>(barBottom - y) / m;
        pdc->FillSolidRect(CRect(L + 4, y, barRight, y + 1),
                           wendraBarColour(r, m_Black != 0, m_ExPalette != 0));
    }

    CPen* oldPen = pdc->SelectObject(&tick);
    CFont* oldFont = pdc->SelectObject(&m_LabelFont);
    pdc->SetBkColor(m_ClrFon);
    pdc->SetBkMode(TRANSPARENT);
    const WendraSteps steps = wendraSteps(m_Mathdy, m);
    const int tickLeft = (R - 3) / 2 - 8, tickRight = (R - 3) / 2 + 2;
    auto ticks = [&](WendraRun run, double step) {
        for (const WendraMark& mark : wendraMarks(run, m_Mathly, m_Mathdy, m, step)) {
            const int y = static_cast<int>(mark.y + 0.5);
            pdc->MoveTo(tickLeft, y);
            pdc->LineTo(tickRight, y);
        }
    };
    // Minor ticks go first so that the thicker major ones cover them where both fall on one value,
    // such as 50 with steps of 10 and 50.
    ticks(WendraRun::Minor, steps.minor);
    pdc->SelectObject(&majorTick);
    ticks(WendraRun::Major, steps.major);
    pdc->SetTextColor(m_ClrDig);
    for (const WendraMark& mark : wendraMarks(WendraRun::Label, m_Mathly, m_Mathdy, m, steps.label)) {
        const std::u16string text = varnik::os::utf8ToUtf16(wendraLabel(mark.k, steps.label));
        const int h = pdc->GetTextExtent(text).cy;
        // A label stands above its tick unless that lies within two text heights of the top, where
        // it goes just below. With text 12 high, a mark at 179 puts the text at 167, and one at 1
        // puts it at 2.
        const int y = mark.y - 2 * h < 0 ? static_cast<int>(mark.y) + h / 8 : static_cast<int>(mark.y) - h;
        pdc->TextOut((R - 3) / 2 - 3, y, text);
    }
    pdc->SelectObject(oldFont);

    auto polyline = [&](CPen& pen, std::initializer_list<CPoint> points) {
        pdc->SelectObject(&pen);
        auto p = points.begin();
        pdc->MoveTo(p->x, p->y);
        for (++p; p != points.end(); ++p)
            pdc->LineTo(p->x, p->y);
    };
    // Shadow on the top and left with highlight on the bottom and right makes the bar look sunken.
    polyline(pens.shadow, {{L, B - 2}, {L, T}, {R - 1, T}});
    polyline(pens.dkShadow, {{L + 1, B - 3}, {L + 1, T + 1}, {R - 2, T + 1}});
    polyline(pens.highlight, {{L, B - 1}, {R - 1, B - 1}, {R - 1, T - 1}});
    polyline(pens.light, {{L + 1, B - 2}, {R - 2, B - 2}, {R - 2, T}});
    pdc->SelectObject(oldPen);
}
