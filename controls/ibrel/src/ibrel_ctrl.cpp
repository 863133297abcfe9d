/*
 * Runs the text display: a table of member rows gives the host its properties and methods, their
 * handlers change the shown text or the look, and OnDraw paints the result. A change of text, font
 * style or minimum length sets m_Refit, and the fitting waits for the next paint, where FitText
 * rebuilds the font and the text position if the flag is set or the rectangle differs. Colours and
 * frame sides are read afresh at each paint and need no fit.
 */
#include "ibrel.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"
#include "varnik/ui/codepage.h"

#include <algorithm>
#include <cstring>

using namespace varnik::com;

CIbrelCtrl::CIbrelCtrl() : COleControl(ibrelApp()) {
    SetTranslationContext(u"");
}

CIbrelCtrl::~CIbrelCtrl() = default;

namespace {

// Text reads its argument itself: a UTF-16 text of either passing, or the
// address of an 8-bit one.
DispatchMember textMember() {
    DispatchMember m;
    m.id = 9;
    m.name = "Text";
    m.kind = MemberKind::Method;
    m.type = VarType::I4;
    m.params = {kAsGiven};
    m.call = [](void* self, std::span<Variant> a, Variant& out) {
        int32_t r = 0;
        // The untyped pointer is taken as the COleControl base first and only then as the control:
        // with two base classes, a direct cast could yield a wrong address.
        const HRESULT h = static_cast<CIbrelCtrl*>(static_cast<COleControl*>(self))->Text(a[0], r);
        // Set on failure too; Text zeroes r before it looks at the argument, so a refused call
        // hands back 0 beside its error code.
        out = Variant(r);
        return h;
    };
    return m;
}

// The numbers are dispatch ids and are independent of the stored order: Itallic is 7 and Bold 8
// here, while the exchange handles Bold first. Each property names the handler to run after a
// change, OnStyleChanged where the font must be fitted again and OnLookChanged where a repaint
// will do.
struct IbrelRows : MemberTable<CIbrelCtrl> {
    static std::vector<MemberRow> buildMembers() {
        return {
            colour(1, "ClrFon", &C::m_ClrFon, &C::OnLookChanged, "Цвет фона"),
            colour(2, "ClrDig", &C::m_ClrDig, &C::OnLookChanged, "Цвет текста"),
            prop(3, "Rup", &C::m_Rup, &C::OnLookChanged, "long",
                 "Видимость отображения границы сверху ( 1(true) - включена, 0(false) - выключена)"),
            prop(4, "Rdown", &C::m_Rdown, &C::OnLookChanged, "long",
                 "Видимость отображения границы снизу ( 1(true) - включена, 0(false) - выключена)"),
            prop(5, "Rleft", &C::m_Rleft, &C::OnLookChanged, "long",
                 "Видимость отображения границы слева ( 1(true) - включена, 0(false) - выключена)"),
            prop(6, "Rright", &C::m_Rright, &C::OnLookChanged, "long",
                 "Видимость отображения границы справа ( 1(true) - включена, 0(false) - выключена)"),
            prop(7, "Itallic", &C::m_Itallic, &C::OnStyleChanged, "long", "Стиль шрифта: курсив"),
            prop(8, "Bold", &C::m_Bold, &C::OnStyleChanged, "long", "Стиль шрифта: жирный"),
            row(C::stockCaption(), "BSTR", {}, "Название компонента"),
            getSet<std::u16string>(13, "BstrText", &C::GetBstrText, &C::SetBstrText, "BSTR",
                                   "Строка в формате unicode"),
            method(
                DISPID_ABOUTBOX, "AboutBox", VarType::Empty, {},
                [](C& c, std::span<Variant>) {
                    c.AboutBox();
                    return Variant();
                },
                "void", {}, "Содержит информацию о программе"),
            row(textMember(), "long", {{"stroka", "BSTR*"}}, "Содержит текстовую строку"),
            method(
                10, "SetText", VarType::UI1, {VarType::Text},
                [](C& c, std::span<Variant> a) { return Variant(c.SetText(a[0].asText())); }, "unsigned char",
                {{"Text", "BSTR"}}, "Содержит текстовую строку в Unicod"),
            method(
                11, "SetMinTextLength", VarType::Empty, {VarType::I2},
                [](C& c, std::span<Variant> a) {
                    c.SetMinTextLength(static_cast<int16_t>(a[0].asInt()));
                    return Variant();
                },
                "void", {{"Value", "short"}}, "Установить минимальную длину текста"),
            method(
                12, "GetMinTextLength", VarType::I2, {},
                [](C& c, std::span<Variant>) { return Variant(c.GetMinTextLength()); }, "short", {},
                "Получить минимальную длину текста"),
        };
    }
};

} // namespace

// Built on the first call and kept from then on. Both the dispatch map and the module's type
// library are made from these rows, so a change to a row reaches both.
const std::vector<MemberRow>& ibrelMembers() {
    static const std::vector<MemberRow> rows = IbrelRows::buildMembers();
    return rows;
}

const DispatchMap& CIbrelCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(ibrelMembers());
    return map;
}

const EventMap& CIbrelCtrl::GetEventMap() const {
    static const EventMap map{};
    return map;
}

void CIbrelCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
    exchangeProperties(pPX);
    // The exchange writes the members directly and bypasses OnStyleChanged, so a loaded Bold or
    // Itallic would otherwise keep the old font.
    if (pPX->IsLoading()) m_Refit = true;
}

void CIbrelCtrl::OnResetState() {
    COleControl::OnResetState();
}

void CIbrelCtrl::OnCreateWindow() {
    m_Pens.create(1);
}

// ---- notifications and methods

void CIbrelCtrl::OnLookChanged() {
    SetModifiedFlag();
    Redraw();
}

// Weight and slant are part of the style handed to fitFont, so the font has to be made anew.
void CIbrelCtrl::OnStyleChanged() {
    SetModifiedFlag();
    m_Refit = true;
    Redraw();
}

void CIbrelCtrl::OnTextChanged() {
    m_Shown = InternalGetText();
    m_Refit = true;
    Redraw();
    COleControl::OnTextChanged();
}

// Makes no comparison, unlike SetText: even an equal text is fitted and painted again and marks
// the control modified.
void CIbrelCtrl::SetBstrText(std::u16string text) {
    m_Shown = std::move(text);
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

// A host may send the same text over and over without causing a fit or a repaint. The modified
// flag is left alone, and the result is 0 whether or not the text changed.
uint8_t CIbrelCtrl::SetText(std::u16string_view text) {
    if (text != m_Shown) {
        m_Shown = text;
        m_Refit = true;
        Redraw();
    }
    return 0;
}

HRESULT CIbrelCtrl::Text(const Variant& text, int32_t& result) {
    result = 0;
    if (text.type() == VarType::Text) {
        SetText(text.value().asText());
        return S_OK;
    }
    // A pointer passed by reference is not followed; it ends in the type mismatch below.
    if (text.type() == VarType::Ptr && !text.isByRef()) {
        const char* narrow = static_cast<const char*>(text.asPtr());
        // Must come before strlen, which would read through the null address.
        if (!narrow) return E_POINTER;
        SetText(varnik::ui::ansiToUtf16(std::string_view(narrow, std::strlen(narrow))));
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

// Asks for no repaint itself; the new minimum takes effect with the next paint. A negative value
// such as the initial -1 sets no minimum, since a text's length is never below 0.
void CIbrelCtrl::SetMinTextLength(int16_t value) {
    m_MinLength = value;
    m_Refit = true;
}

void CIbrelCtrl::AboutBox() {
    varnik::translation::ShowTranslatedAboutBox(*this, ibrelApp(), u"Текстовый индикатор комплекса Varnik",
                                                u"4.2");
}

// ---- drawing

void CIbrelCtrl::FitText(CDC* pdc, const CRect& rc) {
    m_Refit = false;
    m_LastRect = rc;
    // The font is sized for the larger of the two: "Ibrel" with a minimum of 20 gives n = 20, with
    // -1 it gives 5.
    const int n = std::max<int>(static_cast<int>(m_Shown.size()), m_MinLength);
    // Styles count as on only above 0, so -1 means off here, while for the frame sides in OnDraw
    // any nonzero value means on.
    const varnik::ui::FontStyle style{m_Bold > 0 ? FW_BOLD : FW_NORMAL,
                                      static_cast<BYTE>(m_Itallic > 0 ? 1 : 0), 0, u"VARNIK"};
    // The measuring callback uses the real text and not n, so wide letters can narrow the font
    // further.
    varnik::ui::fitFont(*pdc, rc, n, style, m_LogFont, m_Font,
                        [this](CDC& dc) { return dc.GetTextExtent(m_Shown).cx; });
    // Uses the height fitFont has just stored, so it must follow that call. A 40 pixel window with
    // a 32 pixel font gives (40 - 32) / 2 - 1 = 3.
    m_TextTop = (rc.bottom - rc.top - m_LogFont.lfHeight) / 2 - 1;
    m_TextCenter = (rc.right - rc.left) / 2;
}

void CIbrelCtrl::OnDraw(CDC* pdc, const CRect& rc, const CRect&) {
    pdc->FillSolidRect(rc, m_ClrFon);
    // Remembered before a fit can rebuild m_Font, and selected again at the end so that the
    // context does not keep the control's own font.
    CFont* oldFont = pdc->GetCurrentFont();
    pdc->SetBkMode(TRANSPARENT);
    if (m_Refit || !(rc == m_LastRect)) FitText(pdc, rc);
    pdc->SelectObject(&m_Font);
    pdc->SetTextColor(m_ClrDig);
    // With centred alignment the x given to ExtTextOut is the middle of the text, which is what
    // m_TextCenter holds.
    const UINT oldAlign = pdc->SetTextAlign(TA_CENTER);
    pdc->ExtTextOut(m_TextCenter, m_TextTop, ETO_CLIPPED, &rc, m_Shown);
    pdc->SetTextAlign(oldAlign);
    pdc->SetBkMode(OPAQUE);
    // Drawn last, so that the frame lies over the background and any text reaching the edge.
    varnik::ui::drawBevel(*pdc, rc, m_Pens, {m_Rup != 0, m_Rdown != 0, m_Rleft != 0, m_Rright != 0});
    pdc->SelectObject(oldFont);
}
