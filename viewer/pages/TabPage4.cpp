/*
 * Turns button clicks, scroll bar moves and the grid's right click into messages for the view, and
 * lays out the page. OnInitDialog binds each source to its handler, and all of them end in
 * sendToView. The scroll messages carry no position, so the new one is found only in the bar;
 * hence the bar is moved before the message goes out.
 */
#include "TabPage4.h"

#include "PageControls.h"

#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/resource.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {
constexpr int kBar = 17; // width of a scroll bar, pixels

// What the page tells the view.
constexpr UINT kTableCopy = 1034;
constexpr UINT kStatColumnScroll = 1065;
constexpr UINT kStatRowScroll = 1066;
constexpr UINT kStatRefresh = 1067;
constexpr UINT kStatExport = 1077;
constexpr LPARAM kCopyFromStatistics = 1;

wxString wxs(const std::u16string& s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
} // namespace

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
    // The result is not needed: the page opens with or without the grid, and the bars and buttons
    // do not depend on it.
    CreatePageControl(*this, m_statGrid, kGridItem, controlMessage_);
    m_rowScroll.Create(window(), ItemRect(kRowScrollItem), kRowScrollItem, SBS_VERT);
    m_columnScroll.Create(window(), ItemRect(kColumnScrollItem), kColumnScrollItem, SBS_HORZ);
    m_rowScroll.OnNotify([this](UINT code, int to) { OnBarScroll(m_rowScroll, code, to); });
    m_columnScroll.OnNotify([this](UINT code, int to) { OnBarScroll(m_columnScroll, code, to); });
    if (wxWindow* page = window()) {
        // wxWidgets passes button clicks up to the parent window, so the page can catch both by
        // item id.
        page->Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { sendToView(kStatRefresh, 0); }, kRefreshItem);
        page->Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { sendToView(kStatExport, 0); }, kReportItem);
        page->Bind(
            varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent&) { showPopup(); },
            static_cast<int>(WM_GRID_RBUTTON_UP));
    }
    return true;
}

void CTabPage4::sendToView(UINT message, LPARAM l) {
    // Without a view window the message is dropped.
    if (wxWindow* view = ViewWindow()) varnik::ui::sendWindowMessage(view, message, 0, l);
}

void CTabPage4::OnBarScroll(CScrollBar& bar, UINT code, int to) {
    if (code == SB_THUMBTRACK) return;
    bar.SetScrollPos(to);
    // The bar is told apart by its address, so it must be one of the two members; anything but
    // m_columnScroll counts as the row bar.
    sendToView(&bar == &m_columnScroll ? kStatColumnScroll : kStatRowScroll, 0);
}

bool CTabPage4::PopupAt(CPoint pagePoint) {
    // Both limits are exclusive: (4, 74) opens the popup, (3, 74) and (4, 73) do not.
    return pagePoint.x > kPopupLeastX && pagePoint.y > kPopupLeastY;
}

std::u16string CTabPage4::CopyMenuText() {
    // The & marks the menu's access key, and the tab sets off the shortcut text.
    return u"&" + GetUiTexts()[UiText::kCopy] + u"\tCtrl+C";
}

void CTabPage4::showPopup() {
    wxWindow* page = window();
    if (!page) return;
    // The handler ignores the message's contents and asks for the mouse position, which wxWidgets
    // gives in screen pixels.
    const wxPoint at = page->ScreenToClient(wxGetMousePosition());
    if (!PopupAt(CPoint(at.x, at.y))) return;
    wxMenu menu;
    menu.Append(static_cast<int>(kCopyCommand), wxs(CopyMenuText()));
    const int chosen = page->GetPopupMenuSelectionFromUser(menu, at);
    // A dismissed menu returns wxID_NONE, which does not match the command, so nothing is sent.
    if (chosen == static_cast<int>(kCopyCommand)) sendToView(kTableCopy, kCopyFromStatistics);
}

void CTabPage4::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (!PageTakesSize(*this, type)) return;
    auto rect = [](int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); };
    PlaceItem(*this, kRefreshItem, rect(5, 5, 100, 25));
    PlaceItem(*this, kReportItem, rect(110, 5, 120, 25));
    // The grid ends where the vertical bar begins: with cx = 500 it spans 0 to 483, the bar 483 to
    // 500 and the horizontal bar 2 to 482.
    m_statGrid.MoveWindow(rect(0, 35, cx - kBar, cy - 47));
    PlaceWindow(m_rowScroll.wxbar(), rect(cx - kBar, 30, kBar, cy - 50));
    PlaceWindow(m_columnScroll.wxbar(), rect(2, cy - kBar, cx - 20, kBar));
}
