/*
 * Turns host property puts, mouse input and popup choices into one drawn button. Changes to the
 * text meet in OnTextChanged, which copies it to m_Caption, fires Modify and sets m_Refit; the
 * next OnDraw then has FitText build a new font. m_Flat alone decides whether the pressed or the
 * released look is painted, and both the mouse handlers and OnDownChanged set it. Menu entries
 * live in m_Map under command ids counted up from kFirstCommand without gaps, so an id minus
 * kFirstCommand is the ItemIndex; Reset starts that numbering again.
 */
#include "palvin.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include <algorithm>

using namespace varnik::com;

CPalvinCtrl::CPalvinCtrl() : COleControl(palvinApp()) {
    SetTranslationContext(u"");
    // The stock MouseUp reports the left button only; the right one opens the popup.
    m_stockMouseButtons = LEFT_BUTTON;
    m_penShadow.CreatePen(PS_SOLID, 4, GetSysColor(COLOR_BTNSHADOW));
    m_penDkShadow.CreatePen(PS_SOLID, 4, GetSysColor(COLOR_3DDKSHADOW));
    m_penHighlight.CreatePen(PS_SOLID, 4, GetSysColor(COLOR_BTNHIGHLIGHT));
    m_penLight.CreatePen(PS_SOLID, 4, GetSysColor(COLOR_3DLIGHT));
    if (const MenuTemplate* t = module().resources.menu(201)) m_Menu.LoadMenu(*t);
    // After LoadMenu, because Reset also empties the popup of any entries the template brought
    // along.
    Reset();
}

CPalvinCtrl::~CPalvinCtrl() {
    // Popup first: it is found through m_Menu and could no longer be reached once that is
    // destroyed.
    if (CMenu* p = Popup()) p->DestroyMenu();
    m_Menu.DestroyMenu();
}

namespace {

struct PalvinRows : MemberTable<CPalvinCtrl> {
    // A put writes the field and then calls the handler named beside it, so handlers find the new
    // value in place and can only correct it. The numbers are what hosts bind to and must stay as
    // they are. TextCenter, TextTop and Flat have no row: they are stored with the control but not
    // offered to hosts.
    static std::vector<MemberRow> buildMembers() {
        return {
            colour(1, "ClrText", &C::m_ClrText, &C::OnColourChanged, "Цвет текста"),
            colour(2, "ClrBgr", &C::m_ClrBgr, &C::OnColourChanged, "Цвет фона"),
            colour(3, "ClrPressed", &C::m_ClrPressed, &C::OnColourChanged, "Цвет фона нажатой кнопки"),
            prop(6, "Bold", &C::m_Bold, &C::OnBoldChanged, "MyBool", "Стиль шрифта: жирный"),
            prop(7, "Italic", &C::m_Italic, &C::OnItalicChanged, "MyBool", "Стиль шрифта: курсив"),
            prop(8, "FontFace", &C::m_FontFace, &C::OnFontFaceChanged, "BSTR", "Шрифт текста кнопки"),
            prop(9, "FlatButton", &C::m_FlatButton, &C::OnFlatButtonChanged, "MyBool",
                 "Вид кнопки:\n0 - Обычная\n1 - Плоская"),
            row(C::stockCaption(), "BSTR", {}, "Текст кнопки"),
            prop(10, "Down", &C::m_Down, &C::OnDownChanged, "MyBool",
                 "Состояние кнопки:\n0 - Отжата\n1 - Нажата"),
            prop(11, "PressStyle", &C::m_PressStyle, &C::OnPressStyleChanged, "PressStyle",
                 "Стиль нажатия кнопки:\n0 - Без фиксации\n1 - С фиксацией"),
            prop(12, "ItemIndex", &C::m_ItemIndex, &C::OnItemIndexChanged, "long",
                 "Индекс выбранного пункта меню (считая от 0)"),
            method(
                DISPID_ABOUTBOX, "AboutBox", VarType::Empty, {},
                [](C& c, std::span<Variant>) {
                    c.AboutBox();
                    return Variant();
                },
                "void", {}, ""),
            method(
                13, "AddString", VarType::Empty, {VarType::Text},
                [](C& c, std::span<Variant> a) {
                    c.AddString(a[0].asText());
                    return Variant();
                },
                "void", {{"sValue", "BSTR"}}, "Добавить строку в меню"),
            method(
                14, "Reset", VarType::Empty, {},
                [](C& c, std::span<Variant>) {
                    c.Reset();
                    return Variant();
                },
                "void", {}, "Обнулить меню"),
            method(
                15, "SetMinStringLength", VarType::Empty, {VarType::I2},
                [](C& c, std::span<Variant> a) {
                    c.SetMinStringLength(static_cast<int16_t>(a[0].asInt()));
                    return Variant();
                },
                "void", {{"Value", "short"}}, "Установить минимальную длину строки"),
            method(
                16, "GetMinStringLength", VarType::I2, {},
                [](C& c, std::span<Variant>) { return Variant(c.GetMinStringLength()); }, "short", {},
                "Получить минимальную длину строки"),
        };
    }
};

} // namespace

const std::vector<MemberRow>& palvinMembers() {
    static const std::vector<MemberRow> rows = PalvinRows::buildMembers();
    return rows;
}

const DispatchMap& CPalvinCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(palvinMembers());
    return map;
}

const EventMap& CPalvinCtrl::GetEventMap() const {
    static const EventMap map{
        {1, "Modify", {VarType::Text}, {"sValue"}},
        {2, "Press", {VarType::I4}, {"pressed"}},
        {DISPID_CLICK, "Click", {}, {}},
        {DISPID_MOUSEUP,
         "MouseUp",
         {VarType::I2, VarType::I2, VarType::I4, VarType::I4},
         {"Button", "Shift", "x", "y"}},
    };
    return map;
}

void CPalvinCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
    // The defaults repeat the initialisers in the class, so a property missing from the stream
    // comes out as in a new control.
    PX_Color(pPX, "ClrText", m_ClrText, 0x8000);
    PX_Color(pPX, "ClrBgr", m_ClrBgr, 0);
    PX_Color(pPX, "ClrPressed", m_ClrPressed, 0x4000);
    PX_Long(pPX, "TextCenter", m_TextCenter, 4);
    PX_Long(pPX, "TextTop", m_TextTop, 0);
    PX_String(pPX, "FontFace", m_FontFace, u"VARNIK");
    PX_Long(pPX, "Italic", m_Italic, 0);
    PX_Long(pPX, "Bold", m_Bold, 1);
    PX_Short(pPX, "Flat", m_Flat, 0);
    PX_Long(pPX, "FlatButton", m_FlatButton, 0);
    PX_Long(pPX, "Down", m_Down, 0);
    PX_Short(pPX, "PressStyle", m_PressStyle, 0);
    PX_Long(pPX, "ItemIndex", m_ItemIndex, -1);
    if (pPX->IsLoading()) {
        // Nothing here calls the change handlers, so the caption is copied by hand, after the base
        // class has loaded the stock text. The refit replaces the stored TextCenter and TextTop at
        // the next draw.
        m_Caption = InternalGetText();
        m_Refit = true;
    }
}

void CPalvinCtrl::OnResetState() {
    COleControl::OnResetState();
}

// ---- notifications

void CPalvinCtrl::OnColourChanged() {
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::OnBoldChanged() {
    // Only values above 0 count as true; -1, the automation true, becomes 0.
    m_Bold = m_Bold > 0 ? 1 : 0;
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::OnItalicChanged() {
    m_Italic = m_Italic > 0 ? 1 : 0;
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::OnFontFaceChanged() {
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::OnFlatButtonChanged() {
    m_FlatButton = m_FlatButton > 0 ? 1 : 0;
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::OnDownChanged() {
    m_Down = m_Down > 0 ? 1 : 0;
    // Puts the button down without firing Press, which comes from the mouse handlers only. This -1
    // and the 1 of a latched click look the same, as OnDraw tests for nonzero.
    m_Flat = m_Down == 1 ? -1 : 0;
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::OnPressStyleChanged() {
    SetModifiedFlag();
}

void CPalvinCtrl::OnItemIndexChanged() {
    CMenu* popup = Popup();
    if (m_ItemIndex == -1) {
        SetText(u"");
        m_Caption = InternalGetText();
        if (popup)
            popup->CheckMenuRadioItem(kFirstCommand, kLastRadioCommand, kFirstCommand - 1, MF_BYCOMMAND);
    } else if (m_ItemIndex >= 0 && m_ItemIndex < static_cast<int32_t>(m_Map.size())) {
        const int32_t c = kFirstCommand + m_ItemIndex;
        auto it = m_Map.find(c);
        SetText(it != m_Map.end() ? it->second : u"");
        m_Caption = InternalGetText();
        if (popup)
            popup->CheckMenuRadioItem(kFirstCommand, kLastRadioCommand, static_cast<UINT>(c), MF_BYCOMMAND);
    } else {
        // An index outside the list is not kept. The entry whose text equals the present caption
        // is taken instead, the first one if several do: with entries A, B, C and caption B, a put
        // of 9 reads back 1. Without a match it is -1.
        m_Caption = InternalGetText();
        m_ItemIndex = -1;
        int32_t pos = 0;
        for (const auto& [command, text] : m_Map) {
            if (text == m_Caption) {
                m_ItemIndex = pos;
                break;
            }
            ++pos;
        }
    }
    SetModifiedFlag();
}

void CPalvinCtrl::OnTextChanged() {
    // Copied before the event, so that Modify carries the new text. The text's length enters the
    // letter width, hence the refit below.
    m_Caption = InternalGetText();
    FireEvent(1, {Variant(m_Caption)});
    COleControl::OnTextChanged();
    m_Refit = true;
}

// Equal texts are not merged: each call takes the next id and adds its own entry to the map and
// the popup under it, which keeps the two in step.
void CPalvinCtrl::AddString(std::u16string_view sValue) {
    if (!m_Map.count(m_NextCommand)) m_Map.emplace(m_NextCommand, std::u16string(sValue));
    if (CMenu* popup = Popup()) popup->AppendMenu(MF_STRING, static_cast<UINT>(m_NextCommand), sValue);
    ++m_NextCommand;
}

void CPalvinCtrl::Reset() {
    m_Map.clear();
    m_NextCommand = kFirstCommand;
    m_Caption.clear();
    SetText(u"");
    if (CMenu* popup = Popup())
        while (popup->GetMenuItemCount() > 0)
            popup->RemoveMenu(0, MF_BYPOSITION);
    m_ItemIndex = -1;
}

void CPalvinCtrl::SetMinStringLength(int16_t value) {
    m_MinLength = value;
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void CPalvinCtrl::AboutBox() {
    varnik::translation::ShowTranslatedAboutBox(*this, palvinApp(), u"Кнопка комплекса Varnik");
}

BOOL CPalvinCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    const int32_t c = static_cast<int32_t>(wParam);
    auto it = m_Map.find(c);
    if (it != m_Map.end()) {
        // A copy, because SetText leads to Modify, and a host that answers it with Reset would
        // clear the map entry under a reference.
        const std::u16string text = it->second;
        SetText(text);
        m_ItemIndex = c - kFirstCommand;
    }
    if (c >= kFirstCommand && c <= kLastRadioCommand)
        if (CMenu* popup = Popup())
            popup->CheckMenuRadioItem(kFirstCommand, kLastRadioCommand, static_cast<UINT>(c), MF_BYCOMMAND);
    return TRUE;
}

// ---- input

void CPalvinCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    // Without latching, Press 1 comes with the button going down and Press 0 with its release. A
    // latching button takes two clicks: the first sets m_Down and m_Latch and fires Press 1, and
    // m_Latch keeps the release from undoing it; the second clears m_Latch, so that its release
    // raises the button and fires Press 0.
    if (m_PressStyle == 0) {
        m_Flat = -1;
        FirePress(1);
    } else if (m_Down == 0) {
        m_Down = 1;
        m_Latch = true;
        m_Flat = 1;
        FirePress(1);
    } else {
        m_Latch = false;
    }
    Redraw();
    COleControl::OnLButtonDown(nFlags, point);
}

void CPalvinCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_PressStyle != 0) {
        if (!m_Latch) {
            m_Down = 0;
            m_Flat = 0;
            FirePress(0);
        }
    } else {
        m_Flat = 0;
        FirePress(0);
    }
    Redraw();
    COleControl::OnLButtonUp(nFlags, point);
}

void CPalvinCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    SetWindowCursor(m_Hand);
    COleControl::OnMouseMove(nFlags, point);
}

void CPalvinCtrl::OnContextMenu(CWnd*, CPoint point) {
    if (CMenu* popup = Popup())
        popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

void CPalvinCtrl::OnCreateWindow() {
    m_Hand = wxCursor(wxCURSOR_HAND);
}

// ---- drawing

void CPalvinCtrl::FitText(CDC* pdc, const CRect& rc) {
    m_Refit = false;
    m_LastRect = rc;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // The width is shared among at least m_MinLength letters plus one, with 8 pixels held back. A
    // 138 pixel wide button with a 5 letter caption: n = 12, (138 - 8) / 13 = 10.
    const int n = std::max<int>(static_cast<int>(m_Caption.size()), m_MinLength);
    CFont* previous = pdc->GetCurrentFont();
    m_Font.DeleteObject();
    m_LogFont = LOGFONT{};
    m_LogFont.lfHeight = h - 8;
    m_LogFont.lfWidth = (w - 8) / (n + 1);
    m_LogFont.lfWeight = m_Bold ? FW_BOLD : FW_NORMAL;
    m_LogFont.lfItalic = static_cast<BYTE>(m_Italic & 0xFF);
    setFaceName(m_LogFont, m_FontFace);
    m_Font.CreateFontIndirect(&m_LogFont);
    pdc->SelectObject(&m_Font);
    const CSize ext = pdc->GetTextExtent(m_Caption);
    if (ext.cx > w - 8) {
        // The measured text was too wide, so the letter width shrinks by the overshoot: where 130
        // pixels and n = 12 gave 10, a measured 260 halves it, 130 * 130 / 13 / 260 = 5.
        m_LogFont.lfWidth = static_cast<LONG>(static_cast<float>(w - 8) * static_cast<float>(w - 8) /
                                              static_cast<float>(n + 1) / static_cast<float>(ext.cx));
        // A font still selected into the DC must not be deleted, so the old one goes back first.
        // The new font is left selected for OnDraw, which restores the caller's font at its end.
        pdc->SelectObject(previous);
        m_Font.DeleteObject();
        m_Font.CreateFontIndirect(&m_LogFont);
        pdc->SelectObject(&m_Font);
    }
    m_TextTop = (rc.bottom - m_LogFont.lfHeight) / 2 - 1;
    m_TextCenter = w / 2;
}

void CPalvinCtrl::OnDraw(CDC* pdc, const CRect& rc, const CRect&) {
    const int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
    pdc->SetTextColor(m_ClrText);
    pdc->SetBkMode(TRANSPARENT);
    CFont* oldFont = pdc->GetCurrentFont();
    CPen* oldPen = pdc->SelectObject(&m_penShadow);
    if (m_Refit || !(rc == m_LastRect))
        FitText(pdc, rc);
    else
        pdc->SelectObject(&m_Font);
    const UINT oldAlign = pdc->SetTextAlign(TA_CENTER);
    auto line = [&](CPen* pen, int x0, int y0, int x1, int y1) {
        pdc->SelectObject(pen);
        pdc->MoveTo(x0, y0);
        pdc->LineTo(x1, y1);
    };
    if (m_Flat != 0) {
        pdc->FillSolidRect(rc, m_ClrPressed);
        pdc->ExtTextOut(m_TextCenter, m_TextTop, ETO_CLIPPED, &rc, m_Caption);
        line(&m_penHighlight, R - 1, B, R - 1, T);
        line(&m_penShadow, L, T, R, T);
        line(&m_penHighlight, L, B - 1, R, B - 1);
        line(&m_penShadow, L, B, L, T);
    } else {
        pdc->FillSolidRect(rc, m_ClrBgr);
        pdc->ExtTextOut(m_TextCenter, m_TextTop, ETO_CLIPPED, &rc, m_Caption);
        // A flat button has no frame while it is up, but the pressed branch above still draws one.
        if (m_FlatButton != 1) {
            line(&m_penHighlight, L, B, L, T);
            line(&m_penShadow, L, B - 1, R, B - 1);
            line(&m_penHighlight, L, T, R, T);
            line(&m_penShadow, R - 1, B, R - 1, T);
        }
    }
    pdc->SetTextAlign(oldAlign);
    pdc->SelectObject(oldPen);
    // A later FitText deletes m_Font and makes it again, so the DC must not go on holding it.
    pdc->SelectObject(oldFont);
}
