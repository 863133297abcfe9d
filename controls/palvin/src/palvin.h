// Palvin, the button: a push or toggle button with a caption in its own
// colours and a raised or sunken frame, reporting presses and releases by
// Press and the stock MouseUp and Click. It doubles as a selector: the host
// adds entries with AddString, a right click offers them in a popup, and the
// chosen entry becomes the caption and ItemIndex, reported by Modify.
#pragma once

#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"

#include <wx/cursor.h>

#include <map>

class CPalvinApp : public COleControlModule {
public:
    CPalvinApp();
    bool InitInstance() override;
};

CPalvinApp& palvinApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& palvinMembers();

class CPalvinCtrl : public COleControl {
public:
    CPalvinCtrl();
    ~CPalvinCtrl() override;

    static constexpr int32_t kFirstCommand = 60386;
    static constexpr int32_t kLastRadioCommand = 60436;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    void OnTextChanged() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnContextMenu(CWnd* pWnd, CPoint point) override;
    void OnCreateWindow() override;

    // Notifications and methods.
    void OnColourChanged();
    void OnBoldChanged();
    void OnItalicChanged();
    void OnFontFaceChanged();
    void OnFlatButtonChanged();
    void OnDownChanged();
    void OnPressStyleChanged();
    void OnItemIndexChanged();
    void AddString(std::u16string_view sValue);
    void Reset();
    void SetMinStringLength(int16_t value);
    int16_t GetMinStringLength() const { return m_MinLength; }
    void AboutBox();
    void FitText(CDC* pdc, const CRect& rc);
    CMenu* Popup() { return m_Menu.GetSubMenu(0); }

    // Persistent properties.
    OLE_COLOR m_ClrText = 0x8000;
    OLE_COLOR m_ClrBgr = 0;
    OLE_COLOR m_ClrPressed = 0x4000;
    int32_t m_TextCenter = 4;
    int32_t m_TextTop = 0;
    std::u16string m_FontFace = u"VARNIK";
    int32_t m_Italic = 0;
    int32_t m_Bold = 1;
    int16_t m_Flat = 0; // the pressed look
    int32_t m_FlatButton = 0;
    int32_t m_Down = 0;
    int16_t m_PressStyle = 0;
    int32_t m_ItemIndex = -1;

    std::u16string m_Caption; // the text drawn
    bool m_Latch = false;
    std::map<int32_t, std::u16string> m_Map;
    int32_t m_NextCommand = kFirstCommand;
    int16_t m_MinLength = 12;
    CMenu m_Menu;
    wxCursor m_Hand;
    bool m_Refit = true;
    CRect m_LastRect;
    LOGFONT m_LogFont{};
    CFont m_Font;

private:
    void Redraw() { InvalidateControl(); }
    void FirePress(int32_t pressed) { FireEvent(2, {varnik::com::Variant(pressed)}); }
    CPen m_penShadow, m_penDkShadow, m_penHighlight, m_penLight;
};

class CPalvinPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
