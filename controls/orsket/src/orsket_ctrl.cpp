/*
 * Shows one chosen text from a list and lets the user change it with a popup menu or the mouse
 * wheel. Hosts reach the control through a single member table, from which the dispatch map is
 * built. A host's write to ItemIndex, a popup command and a counted wheel step all store
 * m_ItemIndex and then go through ApplyIndex, which settles the value, fires the event and
 * repaints. Drawing refits the font only when m_Refit is set or the rectangle changed, and it
 * records the extent that the wheel handler tests against.
 */
#include "orsket.h"
#include "varnik/control_texts.h"
#include "varnik/translation.h"

#include <algorithm>

using namespace varnik::com;

// Shared by every control in the process, so wheel messages sent to different controls add up to
// one step.
int COrsketCtrl::s_WheelCount = 0;

// The menu is loaded before Reset runs, because Reset empties the popup and so also removes the
// entry that came with the resource.
COrsketCtrl::COrsketCtrl() : COleControl(orsketApp()) {
    SetTranslationContext(u"");
    m_Pens.create(1);
    if (const MenuTemplate* t = module().resources.menu(201)) m_Menu.LoadMenu(*t);
    Reset();
}

COrsketCtrl::~COrsketCtrl() {
    if (CMenu* p = Popup()) p->DestroyMenu();
    m_Menu.DestroyMenu();
}

namespace {

// Each row ties a dispatch id to a wrapper or a data member; property rows also name the handler
// that reacts to a host's write.
struct OrsketRows : MemberTable<COrsketCtrl> {
    static std::vector<MemberRow> buildMembers() {
        return {
            method(
                DISPID_ABOUTBOX, "AboutBox", Void, {},
                [](C& c, Args) {
                    c.AboutBox();
                    return Variant();
                },
                "void", {}, ""),
            method(
                1, "Reset", Void, {},
                [](C& c, Args) {
                    c.Reset();
                    return Variant();
                },
                "void", {}, "Clear all list values / Очистить перечень значений"),
            method(
                2, "AddString", Void, {Text},
                [](C& c, Args a) {
                    c.AddString(a[0].asText());
                    return Variant();
                },
                "void", {{"sItem", "BSTR"}}, "Add string into list/ Добавить строку в перечень"),
            prop(3, "BevelRight", &C::m_BevelRight, &C::OnFrameChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw right bevel edge / Рисовать правую границу рамки"),
            prop(4, "BevelLeft", &C::m_BevelLeft, &C::OnFrameChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw left bevel edge / Рисовать левую границу рамки"),
            prop(5, "BevelUp", &C::m_BevelUp, &C::OnFrameChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw top bevel edge / Рисовать верхнюю границу рамки"),
            prop(6, "BevelDown", &C::m_BevelDown, &C::OnFrameChanged, VarType::UI1, "VARIANT_BOOL",
                 "Draw bottom bevel edge / Рисовать нижнюю границу рамки"),
            colour(7, "ClrBgr", &C::m_ClrBgr, &C::OnFrameChanged, "Background color / Цвет фона"),
            colour(8, "ClrText", &C::m_ClrText, &C::OnFrameChanged, "Text color / Цвет текста"),
            prop(9, "Bold", &C::m_Bold, &C::OnFontChanged, VarType::UI1, "VARIANT_BOOL",
                 "Bold font / Жирный шрифт"),
            prop(10, "Italic", &C::m_Italic, &C::OnFontChanged, VarType::UI1, "VARIANT_BOOL",
                 "Italic font / Наклонный шрифт (курсив)"),
            prop(11, "FontFace", &C::m_FontFace, &C::OnFontChanged, "BSTR", "Font face name / Шрифт"),
            prop(12, "ItemIndex", &C::m_ItemIndex, &C::OnItemIndexChanged, "long",
                 "Current item index / Номер текущего элемента"),
            prop(13, "Value", &C::m_Value, &C::OnValueChanged, "BSTR",
                 "Regulator value (do not modify) / Текущее значение регулятора (не меняется пользователем)"),
            prop(14, "StringCount", &C::m_StringCount, &C::OnStringCountChanged, "long",
                 "String count (do not modify) / Число строк в списке значений (не меняется пользователем)"),
            method(
                15, "EnaWindow", I4, {I4}, [](C& c, Args a) { return Variant(c.EnaWindow(i4(a[0]))); },
                "long", {{"enable", "long"}},
                "Определяется включенность, а если выключен, то окрашивается другим цветом"),
            method(
                16, "SetMinStringLength", Void, {I2},
                [](C& c, Args a) {
                    c.SetMinStringLength(static_cast<int16_t>(a[0].asInt()));
                    return Variant();
                },
                "void", {{"Value", "short"}}, "Установить минимальную длину текста"),
            method(
                17, "GetMinStringLength", I2, {}, [](C& c, Args) { return Variant(c.GetMinStringLength()); },
                "short", {}, "Получить минимальную длину текста"),
        };
    }
};

} // namespace

// Built on first use and then shared, so the dispatch map and the module's type library describe
// the same members.
const std::vector<MemberRow>& orsketMembers() {
    static const std::vector<MemberRow> rows = OrsketRows::buildMembers();
    return rows;
}

const DispatchMap& COrsketCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(orsketMembers());
    return map;
}

// Id 1 is also the number ApplyIndex passes to FireEvent and the module declares in its type
// library; the three must agree.
const EventMap& COrsketCtrl::GetEventMap() const {
    static const EventMap map{{1, "Modify", {VarType::Text}, {"sValue"}}};
    return map;
}

void COrsketCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, makeVersion(1, 0));
    COleControl::DoPropExchange(pPX);
    exchangeProperties(pPX);
    // A stored face or style shows in the next paint's font.
    if (pPX->IsLoading()) m_Refit = true;
}

void COrsketCtrl::OnResetState() {
    COleControl::OnResetState();
}

// ---- notifications and methods

void COrsketCtrl::OnFrameChanged() {
    Redraw();
    SetModifiedFlag();
}

void COrsketCtrl::OnFontChanged() {
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void COrsketCtrl::OnItemIndexChanged() {
    ApplyIndex();
}

// A host's write neither asks for a repaint nor fires Modify; the new text appears with the next
// paint.
void COrsketCtrl::OnValueChanged() {
    SetModifiedFlag();
}

// The written count is replaced at once by the list's size: with three entries, writing 99 still
// reads back as 3.
void COrsketCtrl::OnStringCountChanged() {
    m_StringCount = orsketCount(m_List);
    SetModifiedFlag();
}

// Fires no event and asks for no repaint. Command ids restart together with the list, so that an
// id minus kFirstCommand remains the entry's index.
void COrsketCtrl::Reset() {
    m_List.clear();
    m_StringCount = 0;
    m_ItemIndex = -1;
    m_Value = kOrsketDefaultValue;
    if (CMenu* popup = Popup())
        while (popup->GetMenuItemCount() > 0)
            popup->RemoveMenu(0, MF_BYPOSITION);
    m_NextCommand = kFirstCommand;
}

// The list and the popup grow in step, which gives entry i the command kFirstCommand + i. The
// selection stays as it was, but the font is refitted because the new text may be the longest.
void COrsketCtrl::AddString(std::u16string_view sItem) {
    m_List.emplace_back(sItem);
    m_StringCount = orsketCount(m_List);
    if (CMenu* popup = Popup()) popup->AppendMenu(MF_STRING, static_cast<UINT>(m_NextCommand), sItem);
    ++m_NextCommand;
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

// The number is kept as given, and only 1 counts as enabled; 0 and 2 both disable. The result is 0
// in either case.
int32_t COrsketCtrl::EnaWindow(int32_t enable) {
    m_Enable = enable;
    Redraw();
    return 0;
}

void COrsketCtrl::SetMinStringLength(int16_t value) {
    m_MinLength = value;
    m_Refit = true;
    Redraw();
    SetModifiedFlag();
}

void COrsketCtrl::AboutBox() {
    varnik::translation::ShowTranslatedAboutBox(*this, orsketApp(), u"Регулятор значения комплекса Varnik");
}

// Expects m_ItemIndex to hold the requested index. An index past the end leaves -1 there and the
// no-entry text in m_Value, so the menu mark and the event must come after orsketApplyIndex. The
// event fires even when the index did not move.
void COrsketCtrl::ApplyIndex() {
    orsketApplyIndex(*this, m_List);
    if (CMenu* popup = Popup())
        popup->CheckMenuRadioItem(kFirstCommand, kLastRadioCommand,
                                  static_cast<UINT>(kFirstCommand + m_ItemIndex), MF_BYCOMMAND);
    FireEvent(1, {Variant(m_Value)});
    Redraw();
    SetModifiedFlag();
}

// ---- input

BOOL COrsketCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    // Only the low 16 bits carry the command id: 0x7F0000 | 60387 gives 60387, which is index 1
    // when kFirstCommand is 60386.
    const int32_t c = static_cast<int32_t>(wParam & 0xFFFF);
    m_ItemIndex = c - kFirstCommand;
    ApplyIndex();
    // Marks by the command itself, since ApplyIndex may have set m_ItemIndex to -1. Entries past
    // kLastRadioCommand can be chosen but get no mark.
    if (c >= kFirstCommand && c <= kLastRadioCommand)
        if (CMenu* popup = Popup())
            popup->CheckMenuRadioItem(kFirstCommand, kLastRadioCommand, static_cast<UINT>(c), MF_BYCOMMAND);
    return TRUE;
}

bool COrsketCtrl::PopupAllowed() {
    CMenu* popup = Popup();
    return m_Enable == 1 && popup && popup->GetMenuItemCount() > 0;
}

// Passing this as the owner brings the chosen entry back to OnCommand.
void COrsketCtrl::OnContextMenu(CWnd*, CPoint point) {
    if (PopupAllowed()) Popup()->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

// Every third message counted is the one that may move the selection, and its zDelta alone gives
// the direction. The counter restarts before the position test, so a third message outside the
// painted area is used up without a move. Empty or disabled controls do not count at all.
BOOL COrsketCtrl::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
    if (!m_List.empty() && m_Enable == 1) {
        CPoint client = pt;
        // The wheel point arrives in screen coordinates, while the recorded extent is in client
        // coordinates.
        ScreenToClient(&client);
        if (++s_WheelCount > 2) {
            s_WheelCount = 0;
            if (client.x >= 0 && client.x <= m_LastRight && client.y >= 0 && client.y <= m_LastBottom) {
                m_ItemIndex = orsketWheelIndex(m_ItemIndex, m_StringCount, zDelta);
                ApplyIndex();
            }
        }
    }
    return COleControl::OnMouseWheel(nFlags, zDelta, pt);
}

// ---- drawing

void COrsketCtrl::FitText(CDC* pdc, const CRect& rc) {
    // Clearing the flag and storing the rectangle lets later paints of the same size skip the fit.
    m_Refit = false;
    m_LastRect = rc;
    std::size_t longest = 0;
    for (const auto& s : m_List)
        longest = std::max(longest, s.size());
    // The minimum length keeps the font from growing when the entries are short or the list is
    // empty.
    const int n = std::max<int>(static_cast<int>(longest), m_MinLength);
    const varnik::ui::FontStyle style{m_Bold ? FW_BOLD : FW_NORMAL, static_cast<BYTE>(m_Italic), ANSI_CHARSET,
                                      m_FontFace};
    varnik::ui::fitFont(*pdc, rc, n, style, m_LogFont, m_Font, [this](CDC& dc) {
        int widest = 0;
        for (const auto& s : m_List)
            widest = std::max(widest, dc.GetTextExtent(s).cx);
        return widest;
    });
    // For a 120 by 40 rectangle at the origin and a font height of 32, the top is (40 - 32) / 2 -
    // 1 = 3 and the horizontal centre is 60.
    m_TextTop = (rc.bottom - m_LogFont.lfHeight) / 2 - 1;
    m_TextLeft = (rc.right - rc.left) / 2;
}

// The comparison is by content, so a host that writes the same default text gets the translation
// too. The no-entry text differs in its last letter and is drawn as stored.
std::u16string COrsketCtrl::ShownValue() const {
    // The default text is the control's own, shown in the interface language;
    // the stored and reported value stays as it is.
    if (m_Value == kOrsketDefaultValue) return TranslateText(std::u16string_view(kOrsketDefaultValue));
    return m_Value;
}

void COrsketCtrl::OnDraw(CDC* pdc, const CRect& rc, const CRect&) {
    // OnMouseWheel accepts points up to and including these two edges, so it depends on the last
    // paint.
    m_LastRight = rc.right;
    m_LastBottom = rc.bottom;
    const bool enabled = m_Enable == 1;
    pdc->FillSolidRect(rc, enabled ? m_ClrBgr : orsketDisabledColour(m_ClrBgr));
    pdc->SetTextColor(enabled ? m_ClrText : orsketDisabledColour(m_ClrText));
    pdc->SetBkMode(TRANSPARENT);
    // Remembered before any fitting, so the caller's font can be put back and m_Font does not stay
    // selected in the device context.
    CFont* oldFont = pdc->GetCurrentFont();
    if (m_Refit || !(rc == m_LastRect)) FitText(pdc, rc);
    pdc->SelectObject(&m_Font);
    // With centred alignment m_TextLeft is the middle of the text, not its left edge.
    const UINT oldAlign = pdc->SetTextAlign(TA_CENTER);
    pdc->ExtTextOut(m_TextLeft, m_TextTop, ETO_CLIPPED, &rc, ShownValue());
    pdc->SetTextAlign(oldAlign);
    // Drawn after the text, so the edges stay on top of it. The flags go in as top, bottom, left,
    // right.
    varnik::ui::drawBevel(*pdc, rc, m_Pens,
                          {m_BevelUp != 0, m_BevelDown != 0, m_BevelLeft != 0, m_BevelRight != 0});
    pdc->SelectObject(oldFont);
}
