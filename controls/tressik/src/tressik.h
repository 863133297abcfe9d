// Tressik, the digital indicator: one float value shown as a sign cell,
// NumCnt digit places and, when NumDivCnt is not 0, a point before the last
// NumDivCnt places. The user changes it digit by digit (click, digit keys,
// Backspace, the wheel) or as a whole in a small edit box opened by a double
// click; each such change fires Modify with the new value, while a value set
// by the host fires nothing.
#pragma once

#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"

#include <array>

class CTressikApp : public COleControlModule {
public:
    CTressikApp();
    bool InitInstance() override;
};

CTressikApp& tressikApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& tressikMembers();

// The dialog of the in-place edit: one centred edit field; Enter takes the
// text, Escape or a button released outside the field cancels.
class CDigOut : public CDialog {
public:
    CDigOut(const DialogTemplate& t, wxWindow* parent) : CDialog(t, parent) {}
    std::u16string m_text;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnButtonUpOutsideItems() override { EndDialog(IDCANCEL); }
};

class CTressikCtrl : public COleControl {
public:
    CTressikCtrl();
    ~CTressikCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    DWORD GetControlFlags() override;

    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
    void OnSetFocus(CWnd* pOldWnd) override;
    void OnKillFocus(CWnd* pNewWnd) override;

    // Dispatch members.
    void OnBevelChanged();
    void OnColourChanged();
    void OnFontChanged();
    void OnMaxChanged();
    void OnMinChanged();
    void OnValueChanged();
    void OnNumCntChanged();
    void OnNumDivCntChanged();
    void SetIndValue(float value);
    int32_t EnaWindow(int32_t enable);
    int32_t StepUpDown(float step);
    float GetStepUpDown() const { return m_step; }
    void AboutBox();

    // The parts below are the control's arithmetic, reachable for tests.
    void SplitValue();
    void DeriveValue();
    void ApplyFrom(float& source);
    void StepPlace(int place, bool up);
    int HitTest(CPoint p) const;
    void FitFont(CDC* pdc, const CRect& rc);
    // Runs the in-place edit's OK path over a text as if typed.
    void ApplyEditText(std::u16string_view text);
    // The in-place edit at a client point (modal).
    void InPlaceEdit(CPoint point);
    std::u16string FormatValue() const;
    // The text shown: sign cell, integer places, point and fraction places.
    std::u16string ShownText() const;

    // Persistent properties.
    int32_t m_TextLeft = 2;
    int32_t m_TextTop = 0;
    OLE_COLOR m_ClrBgr = 0;
    OLE_COLOR m_ClrText = 0x8000;
    int16_t m_BevelRight = 1;
    int16_t m_BevelLeft = 1;
    int16_t m_BevelUp = 1;
    int16_t m_BevelDown = 1;
    std::u16string m_FontFace = u"VARNIK";
    int16_t m_Italic = 0;
    int16_t m_Bold = 1;
    int16_t m_NumCnt = 8;
    int16_t m_NumDivCnt = 3;
    float m_Max = 9999.999f;
    float m_Min = -9999.999f;
    float m_Value = 1.0f;

    // Digits and state.
    std::array<uint16_t, 10> m_Digits{};
    int m_Sign = 1;
    int16_t m_Selected = -1;
    bool m_Focus = false;
    int32_t m_Enable = 1;
    float m_step = 0;

    // Layout of the last fit.
    int32_t m_CellWidth = 0;
    int32_t m_SignWidth = 0;
    int32_t m_PointWidth = 0;
    int32_t m_TextHeight = 0;
    CRect m_LastRect;
    bool m_Refit = true;
    LOGFONT m_LogFont{};
    CFont m_Font;

    static constexpr COLORREF kDisabledText = 0xB4B4B4;
    static constexpr COLORREF kDisabledBgr = 0xDCDCDC;

private:
    void Redraw() { InvalidateControl(); }
    void DrawBevel(CDC* pdc, const CRect& rc);
    void Highlight(CDC* pdc, const CRect& rc, int i);
    void FireModify() { FireEvent(1, {varnik::com::Variant(m_Value)}); }

    CPen m_penShadow, m_penDkShadow, m_penHighlight, m_penLight;
};

class CTressikPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
