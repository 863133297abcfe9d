// The statistics page: a tab page of the result view, a child dialog
// (template 105) with the statistics grid (item 1044), a vertical (1005) and
// a horizontal (1004) scroll bar choosing the part of the statistics table
// shown, and the buttons "Обновить данные" (1019) and "Отчет" (1020). The
// view fills the grid and sets the bars' ranges. The page keeps no data:
// the buttons send 1067 and 1077 to the view, a moved bar sets its own
// position and then sends 1065 (1004) or 1066 (1005), and the grid's popup
// "Копировать" sends 1034 with lParam 1.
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
    static constexpr UINT kCopyCommand = 32779;
    // The popup shows only below the button row and right of the border.
    static constexpr int kPopupLeastX = 3;
    static constexpr int kPopupLeastY = 73;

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

    // A bar's scroll action (SB_ code, the position the bar leads to): the
    // bar takes the position, then the view is told; thumb tracking leaves
    // both alone until the thumb is released.
    void OnBarScroll(CScrollBar& bar, UINT code, int to);
    // Whether a right click at `pagePoint` (page client pixels) opens the popup.
    static bool PopupAt(CPoint pagePoint);
    // The popup's text: "&" + "Копировать" + "\tCtrl+C".
    static std::u16string CopyMenuText();

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void sendToView(UINT message, LPARAM l);
    void showPopup();
    CWnd* view_;
    std::u16string controlMessage_;
};
