#include "TabPage5.h"

#include "PageControls.h"

#include "varnik/ui/resource.h"

#include <wx/window.h>

const DialogTemplate& XYPageTemplate143() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 143;
        d.cx = 466;
        d.cy = 298;
        d.face = u"VARNIK";
        d.pointSize = 8;
        d.items.push_back(
            {CTabPage5::kPlotterItem, std::string(CPlotterxyctrl1::kClassId), u"", 0, 0, 466, 298, 0});
        return d;
    }();
    return t;
}

CTabPage5::CTabPage5(CWnd* view) : CDialog(XYPageTemplate143(), nullptr), view_(view) {}

CTabPage5::~CTabPage5() = default;

bool CTabPage5::Create(wxWindow* parentTab) {
    return CDialog::Create(parentTab);
}

wxWindow* CTabPage5::ViewWindow() const {
    return PageViewWindow(view_);
}

bool CTabPage5::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!CreatePageControl(*this, m_plotter, kPlotterItem, controlMessage_)) return true;
    // The dialogs' font face and size, no margin and no legend, grid and
    // axes, then the point size and the line width.
    m_plotter.SetFontFace(u"VARNIK");
    m_plotter.SetFontSize(12);
    m_plotter.SetMargin(0);
    m_plotter.SetShowLegend(false);
    m_plotter.SetShowGrid(true);
    m_plotter.SetShowAxes(true);
    m_plotter.SetPointSize(5);
    m_plotter.SetLineWidth(4);
    return true;
}

void CTabPage5::SetXYData(const float* x, const float* y, int n) {
    if (!x || !y || !m_plotter.IsCreated()) return;
    const int32_t count = m_plotter.GetPointCount();
    if (count <= 0) return;
    // The plotter copies `count` values of each array: never more than given.
    if (count > n) return;
    m_plotter.SetXYPoints(x, y);
    m_plotter.DrawPoints();
}

void CTabPage5::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (PageTakesSize(*this, type) && m_plotter.IsCreated()) m_plotter.MoveWindow(CRect(0, 0, cx, cy));
}
