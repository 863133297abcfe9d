/*
 * Runs a tab page with one graph control and keeps its horizontal scroll bar and the control's
 * visible X window in step. A scroll message goes through GraphScrollFor, whose result is written
 * to the control and posted to the view as a start fraction for sending the curves again. In the
 * other direction, routed control events recompute the bar from the control. The page itself is
 * the GraphPageRange handed to that arithmetic, so scrolling moves nothing until a usable range
 * and step have been written to it.
 */
#include "TabPage1.h"

#include "GraphScroll.h"
#include "PageControls.h"

#include "slices/LinkedAxes.h"
#include "text/UiTextTable.h"

#include "varnik/ui/app.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/resource.h"
#include "varnik/ui/wnd.h"

#include <wx/window.h>

#include <algorithm>
#include <array>

using varnik::com::DispId;
using varnik::com::Variant;

namespace {

// The view re-sends the curves from a start fraction (wParam 1).
constexpr UINT kTableColumnScroll = 1026;
constexpr WPARAM kResendFromFraction = 1;

// Events of the graph control that move its view.
constexpr std::array<DispId, 6> kRoutedEvents{
    2,    // Modify
    -601, // DblClick
    -607, // MouseUp
    -605, // MouseDown
    -602, // KeyDown
    1,    // MouseWheel
};

// The X scale type whose coordinates come from the X array.
constexpr int32_t kExplicitXAxis = 2;

} // namespace

const DialogTemplate& GraphPageTemplate102() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 102;
        d.cx = 466;
        d.cy = 298;
        d.face = u"VARNIK";
        d.pointSize = 8;
        d.items.push_back(
            {CTabPage1::kGraphItem, std::string(CBelvarctrl1::kClassId), u"", 0, 0, 466, 298, 0});
        return d;
    }();
    return t;
}

CTabPage1::CTabPage1(CWnd* view) : CDialog(GraphPageTemplate102(), nullptr), view_(view) {}

// The window goes while the page can still take it out of the linked axes.
CTabPage1::~CTabPage1() {
    DestroyWindow();
}

bool CTabPage1::Create(wxWindow* parentTab) {
    return CDialog::Create(parentTab);
}

wxWindow* CTabPage1::ViewWindow() const {
    return PageViewWindow(view_);
}

bool CTabPage1::OnInitDialog() {
    CDialog::OnInitDialog();
    window()->Bind(varnik::ui::EVT_WINDOW_MESSAGE, &CTabPage1::onSizeRefused, this, kGraphNoMemoryMessage);
    if (CreatePageControl(*this, m_graph, kGraphItem, controlMessage_)) {
        // OnDestroyWindow unregisters through this copy, because DestroyWindow destroys the
        // control before it calls the base class.
        linkedWindow_ = m_graph.GetSafeHwnd();
        m_graph.SetEventHandler(
            [this](DispId id, const std::string&, std::span<Variant> args) { onControlEvent(id, args); });
        // The control posts to its window's parent.
        wxWindow* container = m_graph.GetSafeHwnd()->GetParent();
        // The page's own window is already bound above, so only a different parent needs a second
        // binding.
        if (container && container != window())
            container->Bind(varnik::ui::EVT_WINDOW_MESSAGE, &CTabPage1::onSizeRefused, this,
                            kGraphNoMemoryMessage);
    }
    UpdateScrollBar();
    return true;
}

void CTabPage1::UpdateScrollBar() {
    if (!window()) return;
    const double end = GraphScrollEnd(*this, m_graph.GetXend());
    // Over a range of 0 to 200, a window at 50 with width 20 gives position 2500 and page 1000.
    const GraphScrollBar bar = GraphScrollBarFor(m_xFirst, end, m_graph.GetMathlx(), m_graph.GetMathdx());
    scrollPage_ = bar.page;
    SetHorizontalScrollBar(bar.min, bar.max, bar.page, bar.pos);
}

// Moves the thumb only; its size stays as the last UpdateScrollBar computed it.
void CTabPage1::setScrollPosition(int pos) {
    SetHorizontalScrollBar(0, kGraphScrollRange, scrollPage_, pos);
}

void CTabPage1::OnHScroll(UINT code, UINT pos) {
    if (m_graph.IsCreated()) {
        GraphScrollInput in;
        in.code = code;
        in.pos = pos;
        const int32_t type = m_graph.GetTypeXAxis();
        in.size = m_graph.GetSize();
        const double* xs = m_graph.GetPointerToXCoords();
        if (type == kExplicitXAxis && xs && in.size > 0) {
            in.dataFirst = xs[0];
            in.dataEnd = xs[in.size - 1];
            // Written before the step is known, so the control keeps the array's ends even when
            // the action turns out to be kNothing.
            m_graph.SetXfirst(in.dataFirst);
            m_graph.SetXend(in.dataEnd);
        } else {
            in.dataFirst = m_graph.GetXfirst();
            in.dataEnd = m_graph.GetXend();
        }
        in.left = m_graph.GetMathlx();
        in.width = m_graph.GetMathdx();

        const GraphScrollStep step = GraphScrollFor(*this, in, m_scrollPos);
        switch (step.action) {
        case GraphScrollStep::Action::kNothing:
            break;
        case GraphScrollStep::Action::kEndScroll:
            // The bar holds the kept position until the timer fires and UpdateScrollBar derives it
            // from the control again.
            setScrollPosition(m_scrollPos);
            SetTimer(kScrollTimer, kScrollTimerMs);
            break;
        case GraphScrollStep::Action::kMove:
            // For example, with 1,000,000 points from 0 to 1,000,000 at step 1, a control holding
            // 500,000 of them and a window 100 wide, thumb position 2500 gives left edge 250,000,
            // Xend 750,000 and fraction 250,000.
            m_scrollPos = step.scrollPos;
            m_graph.SetXfirst(step.xfirst);
            m_graph.SetXend(step.xend);
            m_graph.SetMathlx(step.left);
            m_graph.SetMathdx(step.width);
            setScrollPosition(m_scrollPos);
            // Posted on every move, for small data too; without a view window the control's limits
            // still change but no curves are requested.
            if (wxWindow* view = ViewWindow())
                varnik::ui::postWindowMessage(view, kTableColumnScroll, kResendFromFraction, step.fraction);
            break;
        }
    }
    CDialog::OnHScroll(code, pos);
}

void CTabPage1::OnTimer(UINT id) {
    if (id == kScrollTimer) {
        // Stopped on its first tick, so each end of scrolling leads to one recomputation.
        KillTimer(kScrollTimer);
        UpdateScrollBar();
        return;
    }
    CDialog::OnTimer(id);
}

void CTabPage1::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (PageTakesSize(*this, type) && m_graph.IsCreated()) m_graph.MoveWindow(CRect(0, 0, cx, cy));
}

void CTabPage1::OnDestroyWindow() {
    KillTimer(kScrollTimer);
    if (linkedWindow_) GetLinkedAxesRegistry().Unregister(linkedWindow_);
    // Cleared so that a second call does not unregister the window again.
    linkedWindow_ = nullptr;
    CDialog::OnDestroyWindow();
}

void CTabPage1::DestroyWindow() {
    m_graph.DestroyWindow();
    CDialog::DestroyWindow();
}

void CTabPage1::onControlEvent(DispId id, std::span<Variant> args) {
    if (std::find(kRoutedEvents.begin(), kRoutedEvents.end(), id) == kRoutedEvents.end()) return;
    // The callback runs first, so the bar reflects anything it changes in the control.
    if (onGraphEvent) onGraphEvent(id, args);
    UpdateScrollBar();
}

void CTabPage1::onSizeRefused(varnik::ui::WindowMessageEvent&) {
    AfxMessageBox(GetUiTexts()[UiText::kFileTooLarge], MB_OK | MB_ICONERROR);
}
