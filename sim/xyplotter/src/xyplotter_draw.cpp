// The plotter's picture: grid, axes with their end values, the titles, the
// line and dots through the drawn points, the cursor and its read-out, and
// the legend, laid out by the model's plot rectangle.
#include "xyplotter_ctrl.h"

#include "varnik/os/text.h"

#include <wx/brush.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <cmath>
#include <cstdio>

namespace {

// Shared by the curve, its dots and the legend's sample, so the three match.
constexpr unsigned char kLine[3] = {0, 0, 255};

wxString wx(const std::string& s) {
    return wxString::FromUTF8(s);
}

// "%g" prints six significant digits, at most 13 characters as in "-1.23457e+308", which fits the
// buffer.
wxString number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return wxString::FromUTF8(b);
}

} // namespace

// The order of the steps is the stacking order: the curve and dots go over the grid and the cursor
// line, and the legend comes last because its white box has to cover what lies beneath.
void CVarnikXYPlotterCtrl::OnDraw(CDC* pdc, const CRect& rc, const CRect&) {
    using varnik::sim::PlotModel;
    using varnik::sim::PlotRect;
    pdc->FillSolidRect(rc, 0xFFFFFF);
    wxGraphicsContext& gc = pdc->gc();
    const PlotModel& m = model_;
    const PlotRect p = m.plotRect(rc.Width(), rc.Height());
    // A window too small for a plot shows just the white background.
    if (p.right - p.left < 2 || p.bottom - p.top < 2) return;
    const int f = m.fontPixels();
    wxFont font(wxFontInfo(wxSize(0, f)).FaceName(varnik::ui::mapFaceName(varnik::os::utf8ToUtf16(m.face))));
    gc.SetFont(font, *wxBLACK);

    double xmin, xmax, ymin, ymax;
    m.extent(xmin, xmax, ymin, ymax);
    // Both scales divide by the width of the range, so they need extent to return a maximum above
    // the minimum. py counts up from the bottom because pixel rows grow downward: with top 10,
    // bottom 110 and Y from 0 to 4, the value 1 lands at 85.
    const auto px = [&](double x) { return p.left + (x - xmin) / (xmax - xmin) * (p.right - p.left); };
    const auto py = [&](double y) { return p.bottom - (y - ymin) / (ymax - ymin) * (p.bottom - p.top); };

    if (m.showGrid) {
        gc.SetPen(wxPen(wxColour(208, 208, 208), 1));
        // Four inner lines each way at the fifths of the plot; k = 0 and 5 would fall on the
        // frame.
        for (int k = 1; k < 5; ++k) {
            const double x = p.left + (p.right - p.left) * k / 5.0, y = p.top + (p.bottom - p.top) * k / 5.0;
            gc.StrokeLine(x, p.top, x, p.bottom);
            gc.StrokeLine(p.left, y, p.right, y);
        }
    }
    if (m.showAxes) {
        gc.SetPen(wxPen(*wxBLACK, 1));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRectangle(p.left, p.top, p.right - p.left, p.bottom - p.top);
        // The end values are aligned inward along their axis, the maximum of X ending at the right
        // edge and that of Y starting at the top, so that they stay within the plot's span.
        double w, h;
        gc.GetTextExtent(number(xmin), &w, &h);
        gc.DrawText(number(xmin), p.left, p.bottom + 3);
        gc.GetTextExtent(number(xmax), &w, &h);
        gc.DrawText(number(xmax), p.right - w, p.bottom + 3);
        gc.GetTextExtent(number(ymin), &w, &h);
        gc.DrawText(number(ymin), p.left - w - 3, p.bottom - h);
        gc.GetTextExtent(number(ymax), &w, &h);
        gc.DrawText(number(ymax), p.left - w - 3, p.top);
    }
    if (!m.xTitle.empty()) {
        double w, h;
        gc.GetTextExtent(wx(m.xTitle), &w, &h);
        gc.DrawText(wx(m.xTitle), (p.left + p.right - w) / 2, p.bottom + f + 6);
    }
    if (!m.yTitle.empty()) {
        double w, h;
        gc.GetTextExtent(wx(m.yTitle), &w, &h);
        // The quarter turn makes the text run upward from its start, so it starts half its length
        // below the middle: for a plot from 0 to 200 and a width of 60 it runs from 130 up to 70.
        gc.DrawText(wx(m.yTitle), m.margin + 2, (p.top + p.bottom + w) / 2, M_PI / 2);
    }

    const auto& xs = m.xs();
    const auto& ys = m.ys();
    // A cursor on a point whose X is missing has no place to be drawn, so the line and the
    // read-out are both left out.
    if (m.cursor() >= 0 && std::isfinite(m.cursorX())) {
        gc.SetPen(wxPen(wxColour(255, 0, 0), 1));
        const double x = px(m.cursorX());
        gc.StrokeLine(x, p.top, x, p.bottom);
        gc.DrawText(wxString::FromUTF8(m.readout()), p.left, m.margin + 4);
    }
    const wxColour line(kLine[0], kLine[1], kLine[2]);
    gc.SetPen(wxPen(line, std::max(1, m.lineWidth)));
    wxGraphicsPath path = gc.CreatePath();
    // True while the previous point was drawable. With the third of five points missing, the path
    // joins 1 to 2 and 4 to 5. A point alone between two gaps adds no segment and shows only as a
    // dot.
    bool open = false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
            open = false; // a missing value breaks the line
            continue;
        }
        if (open)
            path.AddLineToPoint(px(xs[i]), py(ys[i]));
        else
            path.MoveToPoint(px(xs[i]), py(ys[i]));
        open = true;
    }
    gc.StrokePath(path);
    if (m.pointSize > 0) {
        // Without an outline the dot measures exactly d across. DrawEllipse takes the top left
        // corner, hence the half diameter subtracted below.
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(line));
        const double d = m.pointSize;
        for (std::size_t i = 0; i < xs.size(); ++i)
            if (std::isfinite(xs[i]) && std::isfinite(ys[i]))
                gc.DrawEllipse(px(xs[i]) - d / 2, py(ys[i]) - d / 2, d, d);
    }
    if (m.showLegend) {
        const wxString name = m.yTitle.empty() ? wxString("Y") : wx(m.yTitle);
        double w, h;
        gc.GetTextExtent(name, &w, &h);
        const double right = p.right - 6, top = p.top + 6;
        // The 40 pixels are 6 before the sample, 24 of sample, 4 up to the name and 6 after it.
        const double left = right - w - 40;
        gc.SetPen(wxPen(*wxBLACK, 1));
        gc.SetBrush(*wxWHITE_BRUSH);
        gc.DrawRectangle(left, top, right - left, h + 8);
        gc.SetPen(wxPen(line, std::max(1, m.lineWidth)));
        gc.StrokeLine(left + 6, top + 4 + h / 2, left + 30, top + 4 + h / 2);
        gc.DrawText(name, left + 34, top + 4);
    }
}
