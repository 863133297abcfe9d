#include "TabPage4.h"

#include "PageControls.h"

#include "text/UiTextTable.h"

#include "varnik/ui/resource.h"

#include <wx/scrolbar.h>
#include <wx/window.h>

namespace {
constexpr int kBar = 17; // width of a scroll bar, pixels
}

const DialogTemplate& StatisticsPageTemplate105() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 105;
        d.cx = 466;
        d.cy = 298;
        d.face = u"VARNIK";
        d.pointSize = 8;
        d.items = {
            {CTabPage4::kRefreshItem, "BUTTON", u"", 3, 3, 67, 15, 0},
            {CTabPage4::kReportItem, "BUTTON", u"", 73, 3, 80, 15, 0},
            {CTabPage4::kGridItem, std::string(CMshflexgrid1::kClassId), u"", 0, 22, 455, 265, 0},
            {CTabPage4::kRowScrollItem, "SCROLLBAR", u"", 455, 19, 11, 268, 0},
            {CTabPage4::kColumnScrollItem, "SCROLLBAR", u"", 1, 287, 452, 11, 0},
        };
        return d;
    }();
    return t;
}

CTabPage4::CTabPage4(CWnd* view) : CDialog(StatisticsPageTemplate105(), nullptr), view_(view) {}

CTabPage4::~CTabPage4() = default;

bool CTabPage4::Create(wxWindow* parentTab) {
    return CDialog::Create(parentTab);
}

wxWindow* CTabPage4::ViewWindow() const {
    return PageViewWindow(view_);
}

bool CTabPage4::OnInitDialog() {
    CDialog::OnInitDialog();
    const UiTexts& texts = GetUiTexts();
    SetItemLabel(*this, kRefreshItem, texts[UiText::kRefreshData]);
    SetItemLabel(*this, kReportItem, texts[UiText::kReport]);
    CreatePageControl(*this, m_statGrid, kGridItem, controlMessage_);
    m_rowScroll.Create(window(), ItemRect(kRowScrollItem), kRowScrollItem, SBS_VERT);
    m_columnScroll.Create(window(), ItemRect(kColumnScrollItem), kColumnScrollItem, SBS_HORZ);
    return true;
}

void CTabPage4::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (!PageTakesSize(*this, type)) return;
    auto rect = [](int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); };
    PlaceItem(*this, kRefreshItem, rect(5, 5, 100, 25));
    PlaceItem(*this, kReportItem, rect(110, 5, 120, 25));
    m_statGrid.MoveWindow(rect(0, 35, cx - kBar, cy - 47));
    PlaceWindow(m_rowScroll.wxbar(), rect(cx - kBar, 30, kBar, cy - 50));
    PlaceWindow(m_columnScroll.wxbar(), rect(2, cy - kBar, cx - 20, kBar));
}
