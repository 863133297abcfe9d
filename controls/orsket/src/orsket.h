// Orsket, the value regulator: one value out of a list of texts the host
// supplies. The wheel over the control steps through the list (one entry for
// every third wheel message of the process), a right click offers the list in
// a popup, and the host may choose by ItemIndex; every choice fires Modify
// with the chosen text. A regulator whose enable value is not 1 takes no
// input and draws in doubled colours.
#pragma once

#include "orsket_state.h"
#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"
#include "varnik/ui/panel_drawing.h"

#include <vector>

class COrsketApp : public COleControlModule {
public:
    COrsketApp();
    bool InitInstance() override;
};

COrsketApp& orsketApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& orsketMembers();

class COrsketCtrl : public COleControl, public OrsketProperties {
public:
    COrsketCtrl();
    ~COrsketCtrl() override;

    static constexpr int32_t kFirstCommand = 60386;
    static constexpr int32_t kLastRadioCommand = 60436;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    // The value as drawn: the default one in the interface language.
    std::u16string ShownValue() const;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnContextMenu(CWnd* pWnd, CPoint point) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;

    // Notifications and methods.
    void OnFrameChanged();
    void OnFontChanged();
    void OnItemIndexChanged();
    void OnValueChanged();
    void OnStringCountChanged();
    void Reset();
    void AddString(std::u16string_view sItem);
    int32_t EnaWindow(int32_t enable);
    void SetMinStringLength(int16_t value);
    int16_t GetMinStringLength() const { return m_MinLength; }
    void AboutBox();

    // The index applied: Value, the popup's mark, Modify, a redraw.
    void ApplyIndex();
    // Whether a right click opens the popup: only while enabled with 1, and
    // only when it has entries (an empty popup shows nothing).
    bool PopupAllowed();
    CMenu* Popup() { return m_Menu.GetSubMenu(0); }
    void FitText(CDC* pdc, const CRect& rc);

    // The wheel messages counted by every regulator of the process; only
    // every third one moves a selection. UI thread only.
    static int s_WheelCount;

    std::vector<std::u16string> m_List;
    int32_t m_NextCommand = kFirstCommand;
    int32_t m_Enable = 1;
    int16_t m_MinLength = 12;
    int32_t m_LastRight = 0, m_LastBottom = 0; // of the last paint, for the wheel
    CMenu m_Menu;
    bool m_Refit = true;
    CRect m_LastRect;
    LOGFONT m_LogFont{};
    CFont m_Font;

private:
    void Redraw() { InvalidateControl(); }
    varnik::ui::BevelPens m_Pens;
};

class COrsketPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
