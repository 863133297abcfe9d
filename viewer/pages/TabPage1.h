// The graph page: the first tab page of the result view, a child dialog
// (template 102) whose graph control (item 1007) fills the page. The view
// pushes the document's curves into the control and writes the data range
// (GraphPageRange); the page's own horizontal scroll bar moves the control's
// visible X window through the whole range, also over data longer than the
// control holds at once, and asks the view to re-send the curves from the
// new start (WM_TABLE_COLUMN_SCROLL, wParam 1). The control's mouse, key and
// wheel events go to `onGraphEvent`, where the linked X axes plug in. When
// the control refuses a point count it cannot allocate, it posts 1542 to the
// page, which tells the user the file is too large.
#pragma once

#include "GraphPageRange.h"
#include "HostedControls.h"

#include "varnik/com/variant.h"
#include "varnik/ui/dialog.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class CWnd;
struct DialogTemplate;
namespace varnik::ui {
class WindowMessageEvent;
}

// The template of the graph page: item 1007, the graph control.
const DialogTemplate& GraphPageTemplate102();

class CTabPage1 : public CDialog, public GraphPageRange {
public:
    static constexpr int kGraphItem = 1007;
    static constexpr UINT kScrollTimer = 1;
    static constexpr UINT kScrollTimerMs = 100;
    // Posted by the graph control when it cannot allocate a new point count.
    static constexpr UINT kGraphNoMemoryMessage = 1542;

    // `view` receives the page's messages; it may be null (nothing is posted).
    explicit CTabPage1(CWnd* view);
    ~CTabPage1() override;

    // Builds the page as a child of the tab control and creates the graph
    // control at item 1007. False when the page window cannot be made; a
    // graph control that cannot be created leaves the page open with the
    // reason shown in its place (ControlMessage()).
    bool Create(wxWindow* parentTab);
    // Destroys the graph control's window, then the page's.
    void DestroyWindow();

    // Sets the scroll bar from the control's visible window over the range.
    void UpdateScrollBar();
    // The page's horizontal scroll bar moved.
    void OnHScroll(UINT code, UINT pos) override;

    // Called for the graph control's Modify, DblClick, MouseUp, MouseDown,
    // KeyDown and MouseWheel events with the event's arguments; the page
    // then updates its scroll bar.
    std::function<void(varnik::com::DispId, std::span<varnik::com::Variant>)> onGraphEvent;

    // The text shown in place of a control that could not be created; empty
    // when the control is there.
    const std::u16string& ControlMessage() const { return controlMessage_; }
    // The view window the page posts to, or null.
    wxWindow* ViewWindow() const;

    CBelvarctrl1 m_graph;
    int32_t m_scrollPos = 0;

    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT id) override;
    void OnDestroyWindow() override;

protected:
    bool OnInitDialog() override;
    // Enter and Escape leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void onControlEvent(varnik::com::DispId id, std::span<varnik::com::Variant> args);
    void onSizeRefused(varnik::ui::WindowMessageEvent& e);
    void setScrollPosition(int pos);

    CWnd* view_;
    std::u16string controlMessage_;
    int scrollPage_ = 10000; // the bar's page as last set
    // The graph's window as the linked X axes know it; kept, since the
    // control's window goes before the page's.
    const void* linkedWindow_ = nullptr;
};
