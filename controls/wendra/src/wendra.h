// Wendra, the colour scale: a vertical colour bar with ticks and value labels
// for the range from Mathly (bottom) to Mathly + Mathdy (top), the legend of
// a colour-coded picture. Clicks and the wheel in five horizontal zones move
// and zoom the range or ask the host for automatic scaling (AutoColor); the
// stock mouse and key events and MouseWheel report them.
#pragma once

#include "varnik/com/members.h"
#include "varnik/ui/olectl.h"
#include "wendra_scale.h"

#include <wx/cursor.h>

#include <array>

class CWendraApp : public COleControlModule {
public:
    CWendraApp();
    bool InitInstance() override;
};

CWendraApp& wendraApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& wendraMembers();

class CWendraCtrl : public COleControl, public WendraProperties {
public:
    CWendraCtrl();
    ~CWendraCtrl() override;

    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    void OnCreateWindow() override;

    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMButtonDown(UINT nFlags, CPoint point) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;

    // Notifications and methods.
    void OnMathlyChanged();
    void OnMathdyChanged();
    void OnLookChanged();
    void OnAutoColorChanged();
    int32_t Redraw();
    void OnSetExPalette(bool on);

    int ZoneOf(CPoint p) const { return wendraZone(p.y, m_BarTop, m_BarHeight); }
    // The zone's cursor on the window, when the pointer enters the zone.
    void ShowZoneCursor(CPoint p);

    int32_t m_AutoColor = 0;
    int32_t m_ExPalette = 1;
    int32_t m_BarTop = 0;
    int32_t m_BarHeight = 0;
    LOGFONT m_LabelLog{};
    CFont m_LabelFont;
    std::array<wxCursor, kWendraZones> m_Cursors;
    int m_CursorZone = -1;
};

class CWendraPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
