// Belvar's frame: what OnDraw runs under m_Lock on every paint. It checks the
// data, takes the redraw reasons out of the block, lays out the grid from
// the window size, applies a staged settings block, normalises and stores
// the view, maps X (point pixels and columns, recomputed only when they can
// have changed) and Y, fires the events the frame owes and leaves the grid's
// geometry for hosts in m_DrawPointsInfo. An OpenGL frame (the canvas over
// the window, or the off-screen picture) draws the grid frame, the grid
// lines at the ticks, the X labels and the value axes (belvar_gl.cpp); a
// frame into a device context draws the background and the grid frame. The
// curve and overlay passes plug in between the mapping and the end of the
// frame, which runs the clipboard copies and the capture the frame's
// reasons ask for and presents the picture.
//
// Messages to the container go to the control window's parent: through the
// post office when the parent is registered there, else as a numbered
// message into the parent's message map, posted like PostMessage.
#include "belvar.h"

#include "varnik/os/log.h"
#include "varnik/os/postoffice.h"
#include "varnik/ui/postoffice.h"

#include "varnik/ui/glwindow.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include <wx/app.h>
#include <wx/window.h>

namespace {

constexpr uint32_t kUpdateChoose = 0x2000;
constexpr uint32_t kUpdateFonts = 0x800;
constexpr COLORREF kGreyText = 0x6D6D6D;

} // namespace

// ---- hooks

void CBelvarCtrl::PostToContainer(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (m_ContainerMessages.size() == kKeptMessages) m_ContainerMessages.erase(m_ContainerMessages.begin());
    m_ContainerMessages.push_back({message, wParam, lParam});
    wxWindow* self = GetSafeHwnd();
    wxWindow* parent = self ? self->GetParent() : nullptr;
    if (!parent) return;
    if (const uint32_t handle = varnik::ui::windowHandle(parent)) {
        if (varnik::os::postMessage(handle, message, wParam, lParam)) return;
    }
    auto* e = new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, wParam, lParam);
    e->SetEventObject(parent);
    wxQueueEvent(parent->GetEventHandler(), e);
}

uintptr_t CBelvarCtrl::WindowHandle() const {
    wxWindow* self = GetSafeHwnd();
    if (const uint32_t handle = varnik::ui::windowHandle(self)) return handle;
    return reinterpret_cast<uintptr_t>(self);
}

void CBelvarCtrl::DebugTrace(const std::string& line) {
    varnik::os::debugOut(line);
}

void CBelvarCtrl::ArmRepaintTimer() {
    if (GetSafeHwnd())
        SetTimer(kRepaintTimer, kRepaintDelayMs);
    else
        InvalidateControl();
}

void CBelvarCtrl::OnTimer(UINT id) {
    if (id != kRepaintTimer) return;
    KillTimer(kRepaintTimer);
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        m_Engine.m_Settings.update |= int32_t(graphengine::kUpdateView);
    }
    InvalidateControl();
}

void CBelvarCtrl::OnSize(UINT type, int cx, int cy) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        Struct_belvar& s = m_Engine.m_Settings;
        if (cx < s.left_x + 80) {
            s.width_x = 80;
            cx = s.left_x + 80;
        }
        if (cy < s.top_y + s.bottom_y + 80) {
            s.height_y = 80;
            cy = s.top_y + s.bottom_y + 80;
        }
        m_Engine.m_NewData.fill(1);
        // A resize drops every other pending reason (a clipboard request too).
        s.update = static_cast<int32_t>(graphengine::kUpdateView);
    }
    InvalidateControl();
    COleControl::OnSize(type, cx, cy);
}

// ---- the frame

void CBelvarCtrl::OnDraw(CDC* pdc, const CRect& bounds, const CRect&) {
    if (!pdc) return;
    RunFrame(pdc, bounds);
}

void CBelvarCtrl::RunFrame(CDC* pdc, const CRect& bounds) {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    Struct_belvar& s = m_Engine.m_Settings;
    const bool buffers = m_Engine.m_Samples.HasData() && m_Engine.m_XCoords.HasData();
    // A negative Ind leaves the content out of the frame (below); it never
    // costs the host its settings block.
    if (!buffers || !m_Engine.IsYWindowValid()) {
        if (m_ContextPending) {
            // Before the first frame a block that cannot be drawn is
            // replaced by the defaults, made to agree with the buffers.
            SetDefaultGridSettings(&s);
            s.number = m_Engine.m_Number;
            s.size = m_Engine.m_Size;
            m_Engine.AxisX_CreateArrays();
            m_Engine.LoadView(s);
            m_Engine.UpdateStepX();
        } else if (!buffers) {
            return;
        }
    }
    if (s.showLegend == 0) s.top_y = 16;
    m_Engine.m_RedrawFlags = static_cast<uint32_t>(s.update);
    s.update = 0;
    m_FrameHeight = bounds.Height();
    if (m_GlActive) {
        // The window's context is set up by its first frame (a failure
        // tries again at the next); an off-screen frame draws in it too.
        if (m_GlContextPending && CreateWindowContext(bounds.Width(), bounds.Height()))
            m_GlContextPending = false;
        if (!m_FacesMade) {
            SetupTextMetrics();
            m_Engine.m_FontChanged = false;
        }
    }
    if (GetSafeHwnd()) m_ContextPending = false;

    LayoutGrid(bounds);
    if (m_Engine.m_RedrawFlags & kUpdateChoose) m_Engine.CalculateChosenGraphs();
    if (m_GlActive) {
        BeginFrameGl(bounds);
        DrawGridFrameGl(bounds);
    } else {
        pdc->FillSolidRect(bounds, TranslateColor(s.fon_color));
        DrawGridFrame(*pdc, bounds);
    }

    if (!m_Engine.m_Reallocating) {
        if (m_ApplyPending) {
            if (m_Engine.ApplyPendingSettings()) {
                SetClearColor(s.fon_color);
                m_Engine.AutoScaleX(false);
                if (s.make_upor) m_Engine.ApplyYLimits();
                m_Engine.LoadView(s);
                m_Engine.LoadTypeY(s);
                m_FireChangeSetting = true;
            }
            m_ApplyPending = false;
        }
        // The faces live in the OpenGL context: a frame into a device
        // context leaves a font change to the next OpenGL frame.
        if (m_GlActive && ((m_Engine.m_RedrawFlags & kUpdateFonts) || m_Engine.m_FontChanged)) {
            m_Engine.m_FontChanged = false;
            SetupTextMetrics();
        }
        m_Engine.NormalizeView();
        m_Engine.StoreView(s);
        if (s.upor_delta <= 0) s.upor_delta = 0.000001;
        if (s.upor_up - s.upor_down <= 0) s.upor_up = s.upor_down + s.upor_delta;
        if (m_ContentEnabled && !m_NegativeIndFlag) {
            // Without a mapping of X the frame is not presented.
            if (!m_Engine.m_Samples.HasData() || !m_Engine.m_XCoords.HasData() || !m_Engine.LayoutFrame())
                return;
            m_Engine.m_DrawnColumns.resize(
                static_cast<std::size_t>(std::clamp(s.number, 1, kBelvarMaxGraphs)));
            m_YTicks.clear(); // a frame without Y ticks labels the window's ends
            m_YMajorCount = m_YMinorCount = 0;
            if (!(s.type_abs & 0x4) && m_Engine.IsYWindowValid()) LayoutYTicks();
            m_Engine.UpdateScaleY();
            if (!(s.type_abs & 0x1)) DrawXGrid();
            if (m_GlActive) {
                if (m_BorderIndication) DrawBorderIndication();
                if (!(s.type_abs & 0x10)) {
                    if (s.alt_coords == 0)
                        DrawXLabels();
                    else if (s.alt_coords == 1)
                        DrawExplicitXLabels();
                    else
                        DrawTimeXLabels();
                }
            }
            // Value labels beside the grid share no pixel with the curves
            // (cut to the grid) or with anything drawn between: drawn ahead
            // of the curves they make the same picture, and the renderer
            // takes their many small draws far faster before the curves'
            // vertices than after them.
            const bool captionsFirst = m_GlActive && CaptionsClearOfCurves();
            if (captionsFirst) DrawAxisCaptions(bounds);
            if (m_Engine.IsYWindowValid()) {
                DrawCurves();
                if (m_GlActive) DrawRifts();
            }
            if (m_GlActive) {
                if (!captionsFirst) DrawAxisCaptions(bounds);
                DrawOverlays(bounds);
            }
        }
        if (m_GlActive) glFlush();
        if (m_FireChangeSetting) {
            m_FireChangeSetting = false;
            FireEvent(kEventChangeSetting, {});
        }
    }
    EndFrame();
}

bool CBelvarCtrl::CaptionsClearOfCurves() const {
    // Labels inside the grid (axes on sides 2 and 3), rifts reaching the
    // grid's edges and an autoscale inside the curve pass (which reads the
    // axes' use the captions update) keep the captions after the curves.
    if (!m_CaptionsBeforeCurves || m_PropSheet.AutoScaleYRequested() || m_RiftX.Active() || m_RiftY.Active())
        return false;
    for (const AxisRecord& a : m_Engine.m_Settings.axis)
        if (a.UseAxis && (a.Side == 2 || a.Side == 3)) return false;
    // The use the captions' pass would give, as UpdateAxisUse finds it.
    const int32_t number = std::clamp(m_Engine.m_Settings.number, 0, kBelvarMaxGraphs);
    for (int c = 0; c < number; ++c) {
        const int k = m_Engine.m_Settings.graph_axis[c];
        if (m_Engine.m_Settings.valid[c] && k >= 0 && k < kBelvarAxisCount &&
            (m_Engine.m_Settings.axis[k].Side == 2 || m_Engine.m_Settings.axis[k].Side == 3))
            return false;
    }
    return true;
}

void CBelvarCtrl::LayoutGrid(const CRect& bounds) {
    Struct_belvar& s = m_Engine.m_Settings;
    // The sunken edge round a window whose background is not the button
    // face takes the last columns: the grid keeps clear of it, as the
    // value axes' layout does, so that its right edge stays visible.
    const bool edge = wxTheApp && TranslateColor(s.fon_color) != GetSysColor(COLOR_BTNFACE);
    s.width_x = std::max(bounds.Width() - s.right_x - s.left_x - (edge ? 2 : 0), 80);
    int32_t band = (2 + (s.alt_coords == 2 ? 1 : 0) - (s.text_x_axis[0] == 0 ? 1 : 0)) * (s.font_size + 5);
    s.height_y = std::max(bounds.Height() - s.top_y - band, 50);
    if (band <= 16) band = 17;
    const int32_t strips = ColorLineStripsHeight();
    s.height_y -= strips + 2;
    s.bottom_y = band + strips + 2;
}

void CBelvarCtrl::DrawGridFrame(CDC& dc, const CRect&) {
    const Struct_belvar& s = m_Engine.m_Settings;
    DrawPointsInfo& info = m_DrawPointsInfo;
    info.left = s.left_x;
    info.top = s.top_y;
    info.right = s.left_x + s.width_x - 1;
    info.bottom = s.top_y + s.height_y - 1;
    CPen pen(PS_SOLID, 2, m_ContentEnabled ? TranslateColor(s.grid_color) : kGreyText);
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(info.left, info.top);
    dc.LineTo(info.left, info.bottom);
    dc.LineTo(info.right, info.bottom);
    dc.LineTo(info.right, info.top);
    dc.LineTo(info.left, info.top);
    dc.SelectObject(old);
}

void CBelvarCtrl::EndFrame() {
    m_Engine.m_Settings.mouse_y = 30;
    // A frame drawn for a picture leaves the requests and events to the
    // window's frames.
    if (m_OffscreenFrame) return;
    const uint32_t reasons = m_Engine.m_RedrawFlags;
    if (reasons & kUpdateCopyImage) CopyImageToClipboard(0);
    if (reasons & kUpdateCursorValues) CopyCursorValuesToClipboard();
    if (reasons & kUpdateCopyData) CopyDataToClipboard((reasons & kUpdateCopyTable) != 0);
    if (reasons & kUpdateCapture) {
        // A window frame's capture reads the buffer it drew, before it is
        // presented; any other renders a picture of its own.
        if (m_GlActive && m_Surface)
            CaptureDrawnBuffer();
        else
            CaptureScreenImage();
    }
    if (m_GlActive && m_Surface) m_Surface->swapBuffers();
    if (m_FireMouseWheel) {
        m_FireMouseWheel = false;
        FireEvent(kEventMouseWheel, {});
    }
    if (m_FireModify) {
        m_FireModify = false;
        FireEvent(kEventModify, {});
    }
}
