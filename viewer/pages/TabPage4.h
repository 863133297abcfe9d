// The statistics page: a tab page of the result view, a child dialog
// (template 105) with the statistics grid (item 1044), a vertical (1005) and
// a horizontal (1004) scroll bar choosing the part of the statistics table
// shown, and the buttons "Обновить данные" (1019) and "Отчет" (1020). The
// view fills the grid and sets the bars' ranges.
#pragma once

#include "HostedControls.h"

#include "varnik/ui/commctrl.h"
#include "varnik/ui/dialog.h"

#include <string>

class CWnd;
struct DialogTemplate;

const DialogTemplate& StatisticsPageTemplate105();

class CTabPage4 : public CDialog {
public:
    static constexpr int kRefreshItem = 1019;
    static constexpr int kReportItem = 1020;
    static constexpr int kGridItem = 1044;
    static constexpr int kRowScrollItem = 1005;
    static constexpr int kColumnScrollItem = 1004;

    explicit CTabPage4(CWnd* view);
    ~CTabPage4() override;

    // Builds the page with its grid, bars and buttons; a grid that cannot be
    // created leaves its place with the reason (ControlMessage()).
    bool Create(wxWindow* parentTab);

    const std::u16string& ControlMessage() const { return controlMessage_; }
    wxWindow* ViewWindow() const;

    CMshflexgrid1 m_statGrid;
    CScrollBar m_rowScroll;    // 1005, vertical
    CScrollBar m_columnScroll; // 1004, horizontal

    void OnSize(UINT type, int cx, int cy) override;

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    CWnd* view_;
    std::u16string controlMessage_;
};
