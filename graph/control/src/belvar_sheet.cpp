// Belvar's property sheet (see belvar_sheet.h).
#include "belvar_sheet.h"

#include "propsheet/PropSheet.h"
#include "varnik/ui/postoffice.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>

namespace {

// Gap left between the sheet and the screen's right edge when Place has to pull it back; the
// bottom edge leaves the taskbar's height instead.
constexpr int32_t kSheetRightMargin = 20;

// The X of a point as the sheet shows the visible edges: the control's X
// values while it fills the pages.
thread_local const SheetHost* gFilling = nullptr;
// Explicit X values count only while gFilling is set and their number matches the block's size.
// Otherwise the points are spread evenly from x_first to x_end: with 0, 10 and 11 points, point 3
// lies at 3. Fewer than two points give x_first, which also avoids dividing by zero.
double xOfPoint(const Struct_belvar& b, int32_t point) {
    if (gFilling) {
        const SmartArray<double>& x = gFilling->XCoords();
        if (point >= 0 && point < x.Size() && x.Size() == b.size) return x[point];
    }
    if (b.size < 2) return b.x_first;
    return b.x_first + (b.x_end - b.x_first) * point / (b.size - 1);
}

// Queued rather than handled on the spot, so the receiver acts on it after the current handler has
// returned. The queue takes ownership of the event.
void postToWindow(wxWindow* to, UINT message) {
    if (to)
        wxQueueEvent(to, new varnik::ui::WindowMessageEvent(varnik::ui::EVT_WINDOW_MESSAGE, message, 0, 0));
}

} // namespace

// Worked in coordinates of one screen, the monitor's offset being added back at the end. With a
// 1920x1080 screen, a 40 pixel taskbar and a 400x600 sheet, (2500, 700) becomes x 580 with offset
// 1920, y is pulled up to 440, and the result is (2500, 440).
CPoint BelvarSheet::Place(CPoint at, CSize sheet, CSize screen, int32_t taskbar) {
    // A point on a monitor right of the primary one keeps the sheet there.
    int32_t monitor = 0;
    if (screen.cx > 0 && at.x > screen.cx) {
        monitor = at.x / screen.cx * screen.cx;
        at.x %= screen.cx;
    }
    if (at.y + sheet.cy > screen.cy) at.y = screen.cy - sheet.cy - taskbar;
    if (at.x + sheet.cx > screen.cx) at.x = screen.cx - sheet.cx - kSheetRightMargin;
    return CPoint(at.x + monitor, at.y);
}

void BelvarSheet::OpenNextOnWindow(int window) {
    m_OnWindowsPage = true;
    m_WindowIndex = window;
}

void BelvarSheet::ShowAt(int32_t x, int32_t y) {
    wxWindow* self = m_Host.Window();
    if (!self) return;
    m_Sheet.reset(); // its window goes with it
    std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
    const Struct_belvar& s = m_Host.Block();
    auto sheet = std::make_shared<propsheet::CPropSheet>(self);
    // Set only around fillPages, which calls back xOfPoint with no host of its own to read the X
    // values from.
    gFilling = &m_Host;
    propsheet::fillPages(*sheet, s, m_Host.LogYAllowed(), m_Host.CursorPoint(), m_WindowIndex, xOfPoint);
    gFilling = nullptr;
    if (s.alt_coords == 1) sheet->m_Page4.scale.xType = 2;
    sheet->startPage = 0;
    if (m_OnWindowsPage) {
        // The page is found by address, so its position among the pages may change freely.
        for (int i = 0; i < sheet->pageCount(); ++i)
            if (sheet->page(i) == &sheet->m_Page6) sheet->startPage = i;
        // The request serves one opening; later sheets start on the first page again.
        m_OnWindowsPage = false;
    }
    m_Sheet = sheet;
    // Forgets the previous sheet's pick, so the same curve number reported by this one counts as
    // new.
    m_ChosenSeen = -1;
    if (!sheet->Create(CPoint(x, y))) return;
    // Placing comes after Create because it needs the window's real outer size.
    if ((x != 0 || y != 0) && sheet->window()) {
        const wxDisplay primary(0u);
        const wxRect whole = primary.GetGeometry(), work = primary.GetClientArea();
        const int32_t taskbar = std::max(0, whole.height - work.height);
        const wxSize outer = sheet->window()->GetSize();
        const CPoint at =
            Place(CPoint(x, y), CSize(outer.x, outer.y), CSize(whole.width, whole.height), taskbar);
        sheet->window()->Move(at.x, at.y);
    }
    m_Shown = true;
}

int32_t BelvarSheet::OnHide(uintptr_t wParam) {
    if (m_Sheet && m_Sheet->window()) {
        m_Sheet->window()->Hide();
        if (wParam == 0) postToWindow(m_Sheet->window(), propsheet::kWmDestroy);
    }
    m_Shown = false;
    m_Host.Redraw();
    return 0;
}

int32_t BelvarSheet::OnApply() {
    if (!m_Sheet) return 0;
    propsheet::CPropSheet& sheet = *m_Sheet;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        // Read before SetScaleTypes, so that a switch from linear to logarithmic can still be told
        // below.
        const int32_t oldTypeY = m_Host.Block().type_y_axis;
        // Starting from a copy of the live block keeps every setting the sheet doesn't carry.
        Struct_belvar& p = m_Host.PendingFromLive();
        const int32_t typeY = std::clamp(sheet.m_Page4.scale.yType, 0, 1);
        const int32_t typeX = std::clamp(sheet.m_Page4.scale.xType, 0, 2);
        p.type_y_axis = typeY;
        p.type_x_axis = typeX;
        m_Host.SetScaleTypes(typeX, typeY);

        Struct_belvar& b = *sheet.m_Page1.block;
        // The clamped values are written back to the page's own block as well as to the pending
        // one.
        for (int c = 0; c < std::clamp(p.number, 0, kBelvarMaxGraphs); ++c) {
            b.type_fill[c] = std::clamp(b.type_fill[c], 0, 1);
            b.type_grf[c] = std::clamp(b.type_grf[c], 0, 2);
            b.valid[c] = std::clamp(b.valid[c], 0, 1);
            b.line_width[c] = std::clamp(b.line_width[c], 1, 5);
            b.type_line[c] = std::clamp(b.type_line[c], 0, 4);
            p.type_fill[c] = b.type_fill[c];
            p.type_grf[c] = b.type_grf[c];
            p.valid[c] = b.valid[c];
            p.line_width[c] = b.line_width[c];
            p.type_line[c] = b.type_line[c];
            p.graph_color[c] = b.graph_color[c];
        }
        std::copy(std::begin(b.axis), std::end(b.axis), std::begin(p.axis));
        std::copy(std::begin(sheet.m_Page6.block->windows), std::end(sheet.m_Page6.block->windows),
                  std::begin(p.windows));
        p.showLegend = sheet.m_Page1.legendMode;
        p.showCursor = sheet.m_Page1.showCursor != 0 ? 1 : 0;
        p.type_abs = std::max(sheet.m_Page2.grid.code, 0);

        const double lower = sheet.m_Page2.lowerY, upper = sheet.m_Page2.upperY;
        if (typeY == 0) {
            p.math_min_y = lower;
            p.math_width_y = upper - lower;
        } else if (lower > 0 && upper > 0) {
            // A logarithmic window is kept in decades: 0.01 to 1000 gives a minimum of -2 and a
            // width of 5.
            p.math_min_y = std::log10(lower);
            p.math_width_y = std::log10(upper) - std::log10(lower);
        } else if (oldTypeY == 0) {
            // A linear window with an end at or below zero has no logarithm:
            // it is left, and the next curves pass scales Y to the data.
            m_AutoScaleYRequested = true;
        }

        const double left = sheet.m_Page2.leftX, right = sheet.m_Page2.rightX;
        // An empty or reversed range leaves both view indices as copied from the live block.
        if (right > left) {
            const int32_t n = p.size;
            const auto xOf = [&](int32_t i) {
                gFilling = &m_Host;
                const double v = xOfPoint(p, i);
                gFilling = nullptr;
                return v;
            };
            // Each edge goes to the first point at or past it, which relies on X rising with the
            // index. For X values 0 to 9, edges 2.5 and 6 give indices 3 and 6. An edge past the
            // last point leaves its index unchanged.
            int32_t i = 0;
            while (i < n && xOf(i) < left)
                ++i;
            if (i < n) {
                p.indexViewX_left = i;
                while (i < n && xOf(i) < right)
                    ++i;
                if (i < n) p.indexViewX_rigth = i;
            }
        }

        p.fontSizeLegend = std::clamp(sheet.m_Page3.fontSizeLegend, 8, 30);
        p.font_size = std::clamp(sheet.m_Page3.fontSize, 8, 30);
        p.grid_color = sheet.m_Page3.gridColor;
        p.digits_color = sheet.m_Page3.digitsColor;
        p.cursor_color = sheet.m_Page3.cursorColor;
        p.legend_color = sheet.m_Page3.legendColor;
        p.fon_color = sheet.m_Page3.fonColor;
        m_Host.SetBackground(p.fon_color);
        p.draw_header = sheet.m_Page5.headerShown ? 1 : 0;
        propsheet::setFieldText(p.caption, kBelvarTextUnits, sheet.m_Page5.headerText);

        m_WindowIndex = sheet.m_Page6.currentIndex;
        // Staged only after every field is filled in, still under the lock, so no frame can apply
        // a half-written block.
        m_Host.StageApply();
        if (sheet.window()) {
            sheet.window()->Hide();
            postToWindow(sheet.window(), propsheet::kWmClose);
        }
        m_Shown = false;
    }
    // Asked for once the lock is released.
    m_Host.Redraw();
    return 0;
}

// Polled, and a pick is handed on only when it changes, so a curve chosen elsewhere isn't
// overridden at every pass.
void BelvarSheet::TakeChosenCurve() {
    if (!m_Sheet) return;
    const int32_t picked = m_Sheet->m_Page1.selectedGraph;
    if (picked == m_ChosenSeen) return;
    // Remembered before the range check, so a pick out of range is dropped once and not tried
    // again.
    m_ChosenSeen = picked;
    if (picked < 0 || picked >= std::clamp(m_Host.Block().number, 0, kBelvarMaxGraphs)) return;
    m_Host.ChooseCurve(picked);
}
