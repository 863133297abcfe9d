/*
 * Shows a float as decimal digits that can be edited one by one. The value and the digit array are
 * two forms of one state: SplitValue spreads the value over the digits, DeriveValue rebuilds it
 * from them, and running both in that order cuts the value to what the places can show. Host puts
 * arrive through the change notifications, mouse and key input through the handlers. Painting fits
 * the font and stores the cell layout, which hit testing then reads, so before the first paint a
 * click finds no place. The in-place edit exchanges the value as text through a modal dialog.
 */
#include "tressik.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include "varnik/os/text.h"

#include <wx/window.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

using namespace varnik::com;

namespace {
// Ten places need more than the roughly seven decimal digits of a float, so the digit arithmetic
// runs in double.
double pow10(int n) {
    return std::pow(10.0, n);
}
// 2^64, which a double holds exactly: the first value too large for uint64_t.
constexpr double kTwo64 = 18446744073709551616.0;
} // namespace

// The bevel pens take the system colours here and are not made again, so a control keeps the
// colours of the moment it was created.
CTressikCtrl::CTressikCtrl() : COleControl(tressikApp()) {
    SetTranslationContext(u"");
    m_penShadow.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    m_penDkShadow.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    m_penHighlight.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    m_penLight.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DLIGHT));
}

CTressikCtrl::~CTressikCtrl() = default;

namespace {

// A put stores the raw value in the field and then runs the notification named in the row, which
// corrects the field in place; that is why the notifications check ranges after the fact. Hosts
// bind to the numbers, so a new row needs an unused one.
struct TressikRows : MemberTable<CTressikCtrl> {
    static std::vector<MemberRow> buildMembers() {
        return {
            prop(1, "BevelUp", &C::m_BevelUp, &C::OnBevelChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw top bevel edge / Рисовать верхнюю границу рамки"),
            prop(2, "BevelDown", &C::m_BevelDown, &C::OnBevelChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw bottom bevel edge / Рисовать нижнюю границу рамки"),
            prop(3, "BevelLeft", &C::m_BevelLeft, &C::OnBevelChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw left bevel edge / Рисовать левую границу рамки"),
            prop(4, "BevelRight", &C::m_BevelRight, &C::OnBevelChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw right bevel edge / Рисовать правую границу рамки"),
            colour(5, "ClrText", &C::m_ClrText, &C::OnColourChanged, "Text color / Цвет текста"),
            colour(6, "ClrBgr", &C::m_ClrBgr, &C::OnColourChanged, "Background color / Цвет фона"),
            prop(7, "Bold", &C::m_Bold, &C::OnFontChanged, VarType::UI1, "VARIANT_BOOL",
                 "Bold font / Жирный шрифт"),
            prop(8, "Italic", &C::m_Italic, &C::OnFontChanged, VarType::UI1, "VARIANT_BOOL",
                 "Italic font / Наклонный шрифт (курсив)"),
            prop(9, "FontFace", &C::m_FontFace, &C::OnFontChanged, "BSTR", "Font face name / Шрифт"),
            prop(10, "Max", &C::m_Max, &C::OnMaxChanged, "float",
                 "Maximum indicator value / Максимально допустимое значение индикатора"),
            prop(11, "Min", &C::m_Min, &C::OnMinChanged, "float",
                 "Minimum indicator value / Минимально допустимое значение индикатора"),
            prop(12, "Value", &C::m_Value, &C::OnValueChanged, "float",
                 "Indicator value / Текущее значение индикатора"),
            prop(14, "NumCnt", &C::m_NumCnt, &C::OnNumCntChanged, "short",
                 "Numbers count / Число позиций для отображения"),
            prop(15, "NumDivCnt", &C::m_NumDivCnt, &C::OnNumDivCntChanged, "short",
                 "Numbers count before divider / Число отображаемых знаков после запятой"),
            method(
                DISPID_ABOUTBOX, "AboutBox", VarType::Empty, {},
                [](C& c, std::span<Variant>) {
                    c.AboutBox();
                    return Variant();
                },
                "void", {}, ""),
            method(
                13, "SetIndValue", VarType::Empty, {VarType::R4},
                [](C& c, std::span<Variant> a) {
                    c.SetIndValue(a[0].asR4());
                    return Variant();
                },
                "void", {{"Value", "float"}}, "Значение выводимое на индикатор"),
            method(
                16, "EnaWindow", VarType::I4, {VarType::I4},
                [](C& c, std::span<Variant> a) {
                    return Variant(c.EnaWindow(static_cast<int32_t>(a[0].asInt())));
                },
                "long", {{"enable", "long"}},
                "Определяется включенность, а если выключен, то окрашивается другим цветом"),
            method(
                17, "StepUpDown", VarType::I4, {VarType::R4},
                [](C& c, std::span<Variant> a) { return Variant(c.StepUpDown(a[0].asR4())); }, "long",
                {{"step", "float"}}, "Возвращает шаг изменения индикатора"),
            method(
                18, "GetStepUpDown", VarType::R4, {},
                [](C& c, std::span<Variant>) { return Variant(c.GetStepUpDown()); }, "float", {},
                "Вычитывает шаг изменения индикатора"),
        };
    }
};

} // namespace

// The module's declaration calls this while the module object is being constructed. A static
// inside the function is ready by then, whatever the order in which source files initialise.
const std::vector<MemberRow>& tressikMembers() {
    static const std::vector<MemberRow> rows = TressikRows::buildMembers();
    return rows;
}

const DispatchMap& CTressikCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(tressikMembers());
    return map;
}

// Id 1 and its single R4 argument are written separately here, in FireModify and in the module's
// declaration, and the three must agree.
const EventMap& CTressikCtrl::GetEventMap() const {
    // MouseMove is fired by the control's own handler, not by the base.
    static const EventMap map{{1, "Modify", {VarType::R4}, {"fValue"}}};
    return map;
}

DWORD CTressikCtrl::GetControlFlags() {
    return COleControl::GetControlFlags() | pointerInactive;
}

// Serves loading and saving alike; on loading, a missing key gives the default in the last
// argument. These defaults repeat the initialisers in the class and should stay equal to them, or
// a fresh control and an empty store would differ. The text position is stored too, though the
// next fit computes it anew.
void CTressikCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, varnik::com::makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
    PX_Long(pPX, "TextLeft", m_TextLeft, 2);
    PX_Long(pPX, "TextTop", m_TextTop, 0);
    PX_Color(pPX, "ClrBgr", m_ClrBgr, 0);
    PX_Color(pPX, "ClrText", m_ClrText, 0x8000);
    PX_Short(pPX, "BevelRight", m_BevelRight, 1);
    PX_Short(pPX, "BevelLeft", m_BevelLeft, 1);
    PX_Short(pPX, "BevelUp", m_BevelUp, 1);
    PX_Short(pPX, "BevelDown", m_BevelDown, 1);
    PX_String(pPX, "FontFace", m_FontFace, u"VARNIK");
    PX_Short(pPX, "Italic", m_Italic, 0);
    PX_Short(pPX, "Bold", m_Bold, 1);
    PX_Short(pPX, "NumCnt", m_NumCnt, 8);
    PX_Short(pPX, "NumDivCnt", m_NumDivCnt, 3);
    PX_Float(pPX, "Max", m_Max, 9999.999f);
    PX_Float(pPX, "Min", m_Min, -9999.999f);
    // The stored key is "Val" although the dispatch member is "Value"; with another key, existing
    // stores would fall back to 1.
    PX_Float(pPX, "Val", m_Value, 1.0f);
    // Loading writes the fields directly, past the notifications, so the ranges are checked here.
    // A count of 0 is kept, where the interface would raise it to 1; the control then shows the
    // sign cell alone.
    if (pPX->IsLoading()) {
        // The digits live in ten places and the fit divides by the cell
        // count: a stored count outside 0..10 is taken to the nearest end.
        m_NumCnt = std::clamp<int16_t>(m_NumCnt, 0, 10);
        // The places after the point are counted within the same ten: a
        // larger stored count scaled the value by up to 10^32767, so what was
        // shown and saved changed again at every load.
        m_NumDivCnt = std::clamp<int16_t>(m_NumDivCnt, 0, 10);
        // Needs the loaded Max and Min, so it comes after the whole exchange.
        if (m_Value > m_Max) m_Value = m_Max;
        if (m_Value < m_Min) m_Value = m_Min;
        SplitValue();
        DeriveValue();
        m_Refit = true;
        Redraw();
    }
}

void CTressikCtrl::OnResetState() {
    COleControl::OnResetState();
}

// ---- arithmetic

void CTressikCtrl::SplitValue() {
    // Takes the digits from the right. The added 0.3 rounds the last place up from 0.7 of a unit
    // and absorbs float error, such as 1.3 being held as 1.29999995. With three decimals 12.3457
    // becomes 12345.7: plus 0.3 that is 12346, digit 6, and (12345.7 - 6) / 10 = 1233.97 gives the
    // next digit, 4. The left-over fraction lies between -0.3 and 0.7 and shrinks tenfold per
    // place, so the 0.3 cannot round a second time.
    const int n = std::clamp<int>(m_NumCnt, 0, 10);
    const double x = static_cast<double>(m_Value) * pow10(m_NumDivCnt);
    m_Sign = x < 0 ? -1 : 1;
    m_Digits.fill(0);
    double a = std::fabs(x);
    // Converting a value of 2^64 or more to an unsigned integer is undefined;
    // only the lowest NumCnt places are shown, so reduce it first.
    if (!(a + 0.3 < kTwo64)) a = std::isfinite(a) ? std::fmod(a, pow10(n)) : 0.0;
    for (int i = n - 1; i >= 0; --i) {
        const uint64_t d = static_cast<uint64_t>(a + 0.3) % 10;
        m_Digits[i] = static_cast<uint16_t>(d);
        a = (a - static_cast<double>(d)) / 10.0;
    }
}

// Reads the digits as one whole number and scales it: 00012345 with three decimals is 12345 / 1000
// = 12.345. A value too wide for the places therefore comes back without its upper digits. After a
// clamp the digits no longer match m_Value until SplitValue runs again.
void CTressikCtrl::DeriveValue() {
    const int n = std::clamp<int>(m_NumCnt, 0, 10);
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += m_Digits[i] * pow10(n - i - 1);
    float v = static_cast<float>(s / pow10(m_NumDivCnt) * m_Sign);
    if (v > m_Max) v = m_Max;
    if (v < m_Min) v = m_Min;
    m_Value = v;
    // Zero takes the plus sign, even as -0.0, since -0.0 >= 0 holds: clearing the 5 of -0.5 also
    // removes the minus.
    m_Sign = v >= 0 ? 1 : -1;
}

// The clamp writes back through the reference, which may be m_Max or m_Min itself. If Max is put
// to -20000 while Min is -9999.999, the first test compares Max with itself and the second raises
// it to Min, so the limits end equal and not crossed.
void CTressikCtrl::ApplyFrom(float& source) {
    if (source > m_Max) source = m_Max;
    if (source < m_Min) source = m_Min;
    m_Value = source;
    SplitValue();
    DeriveValue();
}

// Place i counts from 0 at the left. With eight places and three decimals, place 7 steps by 10^0 /
// 10^3 = 0.001 and place 4 by 10^3 / 10^3 = 1. A step set by the host replaces the increment of
// the last place alone, but while it is set the cut to whole multiples applies to any place.
void CTressikCtrl::StepPlace(int i, bool up) {
    float inc = static_cast<float>(pow10(m_NumCnt - i - 1) / pow10(m_NumDivCnt));
    if (m_step != 0 && i == m_NumCnt - 1) inc = m_step;
    float v = up ? m_Value + inc : m_Value - inc;
    if (m_step != 0) {
        // A quotient beyond 64 bits (Max may be 3e38) has no integer to go
        // through; a float that large is a whole multiple of any step it
        // could still show, so it stays.
        const double q = std::trunc(static_cast<double>(v) / static_cast<double>(inc));
        // Cuts toward zero: 1.2 + 0.5 = 1.7, 1.7 / 0.5 = 3.4, and 3 * 0.5 = 1.5. The limit stays a
        // little under 2^63, about 9.223e18, so the quotient, taken again in float, still fits
        // int64_t after rounding.
        if (std::fabs(q) < 9.2e18)
            v = static_cast<float>(static_cast<double>(static_cast<int64_t>(v / inc)) * inc);
    }
    // Continues as if the host had put the value: clamped, split again, repainted and marked as
    // modified.
    m_Value = v;
    OnValueChanged();
}

// ---- notifications

void CTressikCtrl::OnBevelChanged() {
    Redraw();
    SetModifiedFlag();
}

void CTressikCtrl::OnColourChanged() {
    Redraw();
    SetModifiedFlag();
}

// The font itself is rebuilt at the next paint, because fitting it needs a device context.
void CTressikCtrl::OnFontChanged() {
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void CTressikCtrl::OnMaxChanged() {
    if (m_Value > m_Max) ApplyFrom(m_Max);
    Redraw();
    SetModifiedFlag();
}

void CTressikCtrl::OnMinChanged() {
    if (m_Min > m_Value) ApplyFrom(m_Min);
    Redraw();
    SetModifiedFlag();
}

void CTressikCtrl::OnValueChanged() {
    ApplyFrom(m_Value);
    Redraw();
    SetModifiedFlag();
}

// Digits are indexed from the left but keep their distance from the right end, so a new count
// moves them and they are split anew. The cell width depends on the count as well, hence the
// refit.
void CTressikCtrl::OnNumCntChanged() {
    if (m_NumCnt <= 0) m_NumCnt = 1;
    if (m_NumCnt > 10) m_NumCnt = 10;
    ApplyFrom(m_Value);
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

// One place stays before the point: with eight places, 12 becomes 7. The order of the checks
// matters for a count of 0, which a load can leave: the first gives -1, the second turns it into
// 0.
void CTressikCtrl::OnNumDivCntChanged() {
    if (m_NumDivCnt > m_NumCnt - 1) m_NumDivCnt = static_cast<int16_t>(m_NumCnt - 1);
    if (m_NumDivCnt < 0) m_NumDivCnt = 0;
    ApplyFrom(m_Value);
    Redraw();
    SetModifiedFlag();
}

// Clamps its own copy of the argument. Unlike a put of Value, this path does not set the modified
// flag.
void CTressikCtrl::SetIndValue(float value) {
    ApplyFrom(value);
    Redraw();
}

int32_t CTressikCtrl::EnaWindow(int32_t enable) {
    m_Enable = enable;
    Redraw();
    return 0;
}

// Takes effect at the next wheel step; 0 goes back to one unit of the place under the pointer.
int32_t CTressikCtrl::StepUpDown(float step) {
    m_step = step;
    return 0;
}

void CTressikCtrl::AboutBox() {
    varnik::translation::ShowTranslatedAboutBox(*this, tressikApp(), u"Цифровой индикатор комплекса Varnik");
}

// ---- drawing

void CTressikCtrl::FitFont(CDC* pdc, const CRect& rc) {
    // The width less 16 is divided into a cell per digit, a spare one and another if Min allows a
    // minus. For 240 x 40, eight digits and a negative Min that makes 10 cells: cell width 224 /
    // 10 = 22, font width 20, font height 36, top (40 - 36) / 2 = 2.
    m_LastRect = rc;
    m_Refit = false;
    // The old font must not be selected in a device context at this point; OnDraw ensures it by
    // selecting the previous font back when it ends.
    m_Font.DeleteObject();
    // At least 1 as long as NumCnt is not negative, which the divisions below rely on.
    int cells = m_NumCnt + 1 + (m_Min < 0 ? 1 : 0);
    m_LogFont = LOGFONT{};
    m_LogFont.lfHeight = rc.bottom - 4;
    m_LogFont.lfWidth = m_NumCnt == 0 ? rc.right - 8 - 2 : (rc.right - 16) / cells - 2;
    m_LogFont.lfWeight = m_Bold ? FW_BOLD : FW_NORMAL;
    m_LogFont.lfItalic = static_cast<BYTE>(m_Italic & 0xFF);
    setFaceName(m_LogFont, m_FontFace);
    m_Font.CreateFontIndirect(&m_LogFont);
    // Has to precede the GetTextExtent calls, which measure with the selected font; it stays
    // selected for the drawing that follows.
    pdc->SelectObject(&m_Font);
    m_TextHeight = m_LogFont.lfHeight;
    m_TextTop = (rc.bottom - m_TextHeight) / 2;
    m_CellWidth = (rc.right - 16) / cells;
    m_PointWidth = m_CellWidth / 6 + pdc->GetTextExtent(u".").cx;
    m_SignWidth = m_CellWidth / 3 + pdc->GetTextExtent(u"-").cx;
    m_TextLeft = (rc.right - rc.left - m_SignWidth - m_NumCnt * m_CellWidth -
                  m_PointWidth * (m_NumDivCnt > 0 ? 2 : 1)) /
                 2;
}

void CTressikCtrl::Highlight(CDC* pdc, const CRect& rc, int i) {
    int l0 = m_TextLeft + m_SignWidth + i * m_CellWidth;
    int r0 = l0 + m_CellWidth;
    // Places after the point are shifted by its width. OnDraw and HitTest use the same offset, and
    // the three must change together.
    if (i >= m_NumCnt - m_NumDivCnt) {
        l0 += m_PointWidth;
        r0 += m_PointWidth;
    }
    const int left = l0 + static_cast<int>(0.04f * m_CellWidth);
    const int right = r0 + static_cast<int>(0.06f * static_cast<float>(r0 - left));
    const int r = GetRValue(m_ClrBgr), g = GetGValue(m_ClrBgr), b = GetBValue(m_ClrBgr);
    // Background 0, 40, 100 gives 255 / 5 = 51, so the middle bands are 153 lighter. For 200, 220,
    // 240 the result is 11, too faint, and the bands get darker by 20 a level instead. That
    // happens when each channel is at least 156; three levels down leave 96 or more, so the cap at
    // 255 needs no counterpart at 0.
    int step = std::max({(255 - r) / 5, (255 - g) / 5, (255 - b) / 5});
    if (step < 20) step = -20;
    static constexpr int kBand[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    const int h = rc.bottom;
    for (int k = 0; k < 8; ++k) {
        // A band ends where the next begins, so heights that are no multiple of 8 leave no gap.
        const int top = k * h / 8, bottom = k == 7 ? h : (k + 1) * h / 8;
        auto ch = [&](int c) { return std::min(255, c + kBand[k] * step); };
        pdc->FillSolidRect(CRect(left, top, right, bottom), RGB(ch(r), ch(g), ch(b)));
    }
}

// Where lines cross the later one wins, so the order of the calls decides the corners. LineTo
// leaves out its end point: a vertical line starts at B, just outside, and stops at T + 1, leaving
// row T to the horizontal line.
void CTressikCtrl::DrawBevel(CDC* pdc, const CRect& rc) {
    const int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
    CPen* old = pdc->SelectObject(&m_penLight);
    auto vline = [&](CPen* pen, int x) {
        pdc->SelectObject(pen);
        pdc->MoveTo(x, B);
        pdc->LineTo(x, T);
    };
    auto hline = [&](CPen* pen, int y) {
        pdc->SelectObject(pen);
        pdc->MoveTo(L, y);
        pdc->LineTo(R, y);
    };
    if (m_BevelRight) vline(&m_penLight, R - 2);
    if (m_BevelUp) hline(&m_penDkShadow, T + 1);
    if (m_BevelDown) hline(&m_penLight, B - 2);
    if (m_BevelLeft) vline(&m_penDkShadow, L + 1);
    if (m_BevelRight) vline(&m_penHighlight, R - 1);
    if (m_BevelUp) hline(&m_penShadow, T);
    if (m_BevelDown) hline(&m_penHighlight, B - 1);
    if (m_BevelLeft) vline(&m_penShadow, L);
    pdc->SelectObject(old);
}

void CTressikCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    const bool enabled = m_Enable > 0;
    pdc->FillSolidRect(rcBounds, enabled ? m_ClrBgr : kDisabledBgr);
    pdc->SetBkMode(TRANSPARENT);
    pdc->SetTextColor(enabled ? m_ClrText : kDisabledText);
    CFont* oldFont = pdc->GetCurrentFont();
    // The layout is kept between paints and redone for new bounds or after a notification asked
    // for it.
    if (m_Refit || !(rcBounds == m_LastRect))
        FitFont(pdc, rcBounds);
    else
        pdc->SelectObject(&m_Font);
    if (enabled && m_Selected >= 0 && m_Selected <= m_NumCnt) Highlight(pdc, rcBounds, m_Selected);

    const int intPlaces = m_NumCnt - m_NumDivCnt;
    const int y = m_TextTop;
    pdc->ExtTextOut(m_TextLeft + m_SignWidth / 6, y, ETO_CLIPPED, &rcBounds, m_Sign == -1 ? u"-" : u" ");
    for (int i = 0; i < m_NumCnt; ++i) {
        char16_t digit[2] = {static_cast<char16_t>(u'0' + m_Digits[i] % 10), 0};
        int x = i < intPlaces ? m_TextLeft + m_SignWidth + i * m_CellWidth
                              : m_TextLeft + m_SignWidth + m_PointWidth + i * m_CellWidth;
        pdc->ExtTextOut(x, y, ETO_CLIPPED, &rcBounds, digit);
    }
    if (m_NumDivCnt > 0)
        pdc->ExtTextOut(m_TextLeft + m_SignWidth + intPlaces * m_CellWidth + m_PointWidth / 6, y, ETO_CLIPPED,
                        &rcBounds, u".");
    DrawBevel(pdc, rcBounds);
    pdc->SelectObject(oldFont);
}

// Integer places exclude their left border and fraction places include it, so the pixel between
// two integer places belongs to neither. The gap at the point gives -1 too.
int CTressikCtrl::HitTest(CPoint p) const {
    if (p.y < m_LastRect.top || p.y > m_LastRect.bottom) return -1;
    const int intPlaces = m_NumCnt - m_NumDivCnt;
    for (int i = 0; i < m_NumCnt; ++i) {
        if (i < intPlaces) {
            const int l = m_TextLeft + m_SignWidth + i * m_CellWidth;
            if (l < p.x && p.x < l + m_CellWidth) return i;
        } else {
            const int l = m_TextLeft + m_SignWidth + m_PointWidth + i * m_CellWidth;
            if (l <= p.x && p.x < l + m_CellWidth) return i;
        }
    }
    return -1;
}

// Follows OnDraw's placing of sign and point without needing a device context. With eight places
// and three decimals the point comes before index 5.
std::u16string CTressikCtrl::ShownText() const {
    std::u16string s(1, m_Sign == -1 ? u'-' : u' ');
    for (int i = 0; i < m_NumCnt; ++i) {
        if (i == m_NumCnt - m_NumDivCnt && m_NumDivCnt > 0) s += u'.';
        s += static_cast<char16_t>(u'0' + m_Digits[i] % 10);
    }
    return s;
}

// ---- input

void CTressikCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    if (m_Enable > 0) {
        m_Selected = static_cast<int16_t>(HitTest(point));
        Redraw();
    }
    COleControl::OnLButtonDown(nFlags, point);
}

void CTressikCtrl::OnSetFocus(CWnd* pOldWnd) {
    if (m_Enable > 0) m_Focus = true;
    COleControl::OnSetFocus(pOldWnd);
}

void CTressikCtrl::OnKillFocus(CWnd* pNewWnd) {
    if (m_Enable > 0) {
        m_Focus = false;
        m_Selected = -1;
        Redraw();
    }
    COleControl::OnKillFocus(pNewWnd);
}

void CTressikCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    // With the focus, the selection follows the pointer. A miss keeps the old place, unlike a
    // click, so crossing a border or the point does not take away the target of the keys.
    if (m_Enable > 0 && m_Focus) {
        const int hit = HitTest(point);
        if (hit >= 0 && hit != m_Selected) {
            m_Selected = static_cast<int16_t>(hit);
            Redraw();
        }
    }
    // Reached even when the control is disabled or has no focus, so the host can still follow the
    // pointer.
    int16_t button = 0, shift = 0;
    if (nFlags & MK_LBUTTON) button |= LEFT_BUTTON;
    if (nFlags & MK_RBUTTON) button |= RIGHT_BUTTON;
    if (nFlags & MK_MBUTTON) button |= MIDDLE_BUTTON;
    if (nFlags & MK_SHIFT) shift |= SHIFT_MASK;
    if (nFlags & MK_CONTROL) shift |= CTRL_MASK;
    if (nFlags & MK_XBUTTON1) shift |= ALT_MASK;
    FireMouseMove(button, shift, point.x, point.y);
    COleControl::OnMouseMove(nFlags, point);
}

void CTressikCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (m_Enable > 0 && m_Selected >= 0 && m_Selected < m_NumCnt) {
        const int i = m_Selected;
        int digit = -1;
        // The top row sends 48 to 57 for the digits, the numeric keypad 96 to 105.
        if (nChar >= 48 && nChar <= 57)
            digit = static_cast<int>(nChar) - 48;
        else if (nChar >= 96 && nChar <= 105)
            digit = static_cast<int>(nChar) - 96;
        if (digit >= 0) {
            m_Digits[i] = static_cast<uint16_t>(digit);
            DeriveValue();
            m_Selected = static_cast<int16_t>(std::min(i + 1, m_NumCnt - 1));
            Redraw();
        } else if (nChar == VK_BACK) {
            m_Digits[i] = 0;
            DeriveValue();
            m_Selected = static_cast<int16_t>(std::max(i - 1, 0));
            Redraw();
        }
        // DeriveValue may have cut the value while the digits keep what was typed; splitting again
        // makes them agree. With Max 500, a 9 typed in the thousands place ends as 00500.000. A
        // key that changes nothing, such as Shift, gets here and fires as well.
        SplitValue();
        FireModify();
    }
    COleControl::OnKeyUp(nChar, nRepCnt, nFlags);
}

BOOL CTressikCtrl::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
    (void)nFlags;
    if (m_Enable > 0) {
        CPoint client = pt;
        // The wheel position arrives in screen coordinates, while the layout is in client ones.
        ScreenToClient(&client);
        DeriveValue();
        // Steps the place under the pointer, not the one selected earlier; off the digits the
        // selection is dropped and nothing fires. Just the sign of zDelta counts, so a fast turn
        // is one step.
        m_Selected = static_cast<int16_t>(HitTest(client));
        if (m_Selected >= 0) {
            StepPlace(m_Selected, zDelta > 0);
            FireModify();
        }
    }
    return FALSE;
}

void CTressikCtrl::OnLButtonDblClk(UINT nFlags, CPoint point) {
    if (m_Enable <= 0) return;
    InPlaceEdit(point);
    Redraw();
    COleControl::OnLButtonDblClk(nFlags, point);
}

// Pads to NumCnt characters, so -3.25 with 8 and 3 becomes -3.250 after two blanks. The buffer
// suffices: the largest float has 39 digits before the point and at most ten follow.
std::u16string CTressikCtrl::FormatValue() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(m_NumCnt), static_cast<int>(m_NumDivCnt),
                  static_cast<double>(m_Value));
    return varnik::os::utf8ToUtf16(buf);
}

void CTressikCtrl::ApplyEditText(std::u16string_view text) {
    // Like "%f": leading blanks skipped, the longest number at the start taken.
    std::string s = varnik::os::utf16ToUtf8(text);
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b != std::string::npos) {
        const char* first = s.data() + b;
        // std::from_chars accepts a minus but no plus, so the plus is stepped over.
        if (*first == '+') ++first;
        float v = 0;
        auto r = std::from_chars(first, s.data() + s.size(), v);
        // Text without a number, or with one beyond the range of float, keeps the old value;
        // Modify fires all the same.
        if (r.ec == std::errc()) m_Value = v;
    }
    if (m_Value > m_Max) m_Value = m_Max;
    if (m_Value < m_Min) m_Value = m_Min;
    SplitValue();
    DeriveValue();
    FireModify();
}

bool CDigOut::OnInitDialog() {
    SetDlgItemText(201, m_text);
    if (wxWindow* w = item(201)) w->SetFocus();
    return true;
}

// Reads the field before the dialog ends; after a cancel m_text still holds the text it was given.
void CDigOut::OnOK() {
    m_text = GetDlgItemText(201);
    EndDialog(IDOK);
}

// DoModal returns once the user has answered, and just an accepted text is applied. The dialog's
// corner is put at the click by adding the client point to the window's corner.
void CTressikCtrl::InPlaceEdit(CPoint point) {
    const DialogTemplate* t = module().resources.dialog(201);
    if (!t) return;
    CDigOut dlg(*t, GetSafeHwnd());
    dlg.m_text = FormatValue();
    CRect wr;
    GetWindowRect(&wr);
    dlg.SetScreenPosition(CPoint(wr.left + point.x, wr.top + point.y));
    if (dlg.DoModal() == IDOK) ApplyEditText(dlg.m_text);
}
