// What a paint draws around the image: the frame, the X axis under the plot
// (uniform ticks and labels, or those at the explicit coordinates), the time
// axis left of it (minor and major ticks, labels of times or of the rows'
// dates), the two captions, the cursor cross and the read-out line. The
// time labels decide the left margin: it is widened to the widest label.
//
// Coordinates are window pixels with rows from the top (the projection of
// the paint); lines are drawn through pixel centres and texts from their
// baseline origin, placed in window coordinates so that a text starting
// outside the view is still drawn.
#define GL_GLEXT_PROTOTYPES 1
#include "cindral.h"

#include "varnik/ui/glwindow.h"

#include <wx/glcanvas.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// v + 0.5 truncated towards zero, saturated to 32 bits (NaN gives 0).
int32_t roundHalf(double v) {
    // Negative values do not round to the nearest: -2.7 becomes -2.2 and then -2.
    const double r = std::trunc(v + 0.5);
    if (!(r == r)) return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// A loop over ticks or labels never runs longer than this, whatever the window.
constexpr int kMaxSteps = 20000;

struct NiceStep {
    double m = 1; // mantissa of range / n in 1..10
    double p = 0; // its power of ten
};

// Splits range / n into mantissa and power of ten: 730 over 10 gives 7.3 and 1, and 0.3 over 10
// gives 3 and -2. A zero or negative range ends in NaN, which the callers reject when they test
// their step.
NiceStep niceStep(double range, int n) {
    const double l = std::log10(range / n);
    double p = std::trunc(l);
    double m;
    if (l >= 0) {
        m = std::pow(10.0, l - p);
    } else {
        // trunc rounds a negative logarithm up, so the power is lowered by one to bring the
        // mantissa above 1. An exact 0.1 comes out as 10 and -2, which is why the callers also
        // accept a mantissa of 10.
        m = std::pow(10.0, l - p + 1);
        p -= 1;
    }
    return {m, p};
}

void colour(uint32_t rgb) {
    // Red is in the lowest byte: 0x0000FF is pure red.
    glColor3ub(GLubyte(rgb & 0xFF), GLubyte((rgb >> 8) & 0xFF), GLubyte((rgb >> 16) & 0xFF));
}

void line(double x1, double y1, double x2, double y2) {
    glBegin(GL_LINES);
    glVertex2d(x1 + 0.5, y1 + 0.5);
    glVertex2d(x2 + 0.5, y2 + 0.5);
    glEnd();
}

void point(double x, double y) {
    glBegin(GL_POINTS);
    glVertex2d(x + 0.5, y + 0.5);
    glEnd();
}

std::u16string ascii(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

std::u16string numberText(const char* format, double v) {
    char buffer[50];
    // The buffer bounds the label: longer text is cut to 49 characters.
    std::snprintf(buffer, sizeof buffer, format, v);
    return ascii(buffer);
}

std::u16string fieldText(const char16_t* field) {
    std::size_t n = 0;
    while (n < 200 && field[n])
        ++n;
    return std::u16string(field, n);
}

} // namespace

// Adds up the advances of the characters. One without an entry in the table adds nothing, and bold
// text is measured with the normal advances while there are no bold ones.
double CCindralCtrl::TextWidth(const std::u16string& text, bool bold) const {
    const std::vector<float>& adv = bold && !m_BoldAdvances.empty() ? m_BoldAdvances : m_NormalAdvances;
    double w = 0;
    for (char16_t c : text) {
        int o = -1;
        // Characters below kDirectCodePoints are their own index; the 50 extra ones follow
        // directly behind them in the advance table.
        if (c < cindral::kDirectCodePoints)
            o = c;
        else
            for (int i = 0; i < 50; ++i)
                if (cindral::kExtraCodePoints[i] == c) o = cindral::kDirectCodePoints + i;
        if (o >= 0 && std::size_t(o) < adv.size()) w += adv[std::size_t(o)];
    }
    return w;
}

// The height does not depend on the characters, only on whether there are any. Until a height has
// been measured, the font size stands in for it.
int CCindralCtrl::TextHeight(const std::u16string& text) const {
    return text.empty() ? 0 : (m_TextHeight > 0 ? m_TextHeight : m_Model.settings.font_size);
}

void CCindralCtrl::DrawText(double x, double y, const std::u16string& text, uint32_t rgb, bool bold) {
    if (text.empty()) return;
    const std::vector<uint32_t> lists = FontListsOf(text, bold);
    if (lists.empty() || !(bold ? m_BoldListBase : m_NormalListBase)) return;
    // Saves the enable flags alone, so the texture state returns after the text but the colour set
    // here stays. Callers that draw lines afterwards must set their own colour again.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    colour(rgb);
    // glWindowPos counts rows from the bottom of the window, while y counts from the top.
    glWindowPos2d(std::trunc(x), double(m_CanvasHeight) - std::trunc(y));
    // With a base of 0, the numbers from FontListsOf are used as list names unchanged.
    glListBase(0);
    glCallLists(GLsizei(lists.size()), GL_UNSIGNED_INT, lists.data());
    glPopAttrib();
    // Records what was drawn and where. DrawAxes empties the list at the start of a paint.
    m_DrawnTexts.push_back({text, int(std::trunc(x)), int(std::trunc(y)), bold});
}

int CCindralCtrl::DrawAxes() {
    cindral::CCindralModel& m = m_Model;
    SpectrogramSettings& s = m.settings;
    m_DrawnTexts.clear();
    // The window's width and height are divisors in the scales below, so a zero one ends the
    // drawing here.
    if (s.math_width_x == 0 || s.math_width_y == 0 || !m.image) return -1;
    const uint32_t grid = TranslateColor(s.grid_color);
    const uint32_t digits = TranslateColor(s.digits_color);
    glLineWidth(1);
    colour(grid);
    const bool explicitX = s.alt_coords == 1;
    // A set bit in type_abs hides a part: 8 the time labels, 4 the time ticks, 1 the X ticks and
    // 0x10 the X labels. The time labels must come first, because they may change left_x, which
    // the rest of the drawing starts from.
    if (!(s.type_abs & 8)) DrawTimeLabels();
    if (!(s.type_abs & 4)) DrawTimeTicks();
    if (!(s.type_abs & 1)) {
        if (explicitX)
            DrawExplicitX(true, false);
        else
            DrawUniformXTicks();
    }
    if (!(s.type_abs & 0x10)) {
        if (explicitX)
            DrawExplicitX(false, true);
        else
            DrawUniformXLabels();
    }
    const std::u16string xCaption = fieldText(s.text_x_axis);
    const std::u16string yCaption = fieldText(s.text_y_axis);
    if (!xCaption.empty())
        DrawText(s.left_x + s.width_x - TextWidth(xCaption) - 3, s.top_y + s.height_y + s.bottom_y - 3,
                 xCaption, digits);
    if (!yCaption.empty()) DrawText(5, s.top_y + TextHeight(yCaption) / 2, yCaption, digits);
    // The labels and captions have left their own colour behind, so the frame sets the grid colour
    // again.
    colour(grid);
    glLineWidth(1);
    const double l = s.left_x, t = s.top_y, r = s.left_x + s.width_x - 1, b = s.top_y + s.height_y - 1;
    glBegin(GL_LINE_LOOP);
    glVertex2d(l + 0.5, t + 0.5);
    glVertex2d(l + 0.5, b + 0.5);
    glVertex2d(r + 0.5, b + 0.5);
    glVertex2d(r + 0.5, t + 0.5);
    glEnd();
    point(l - 1, t);
    point(l - 1, t + s.height_y);
    point(r, t);
    point(r, b);
    return 0;
}

void CCindralCtrl::DrawUniformXTicks() {
    const SpectrogramSettings& s = m_Model.settings;
    // Aims at one interval per 50 pixels, but at least 5 in a narrow plot.
    const int n = std::max(5, s.width_x / 50);
    const NiceStep ns = niceStep(s.math_width_x, n);
    // Rounds the mantissa up to 2, 5 or 10. A range of 730 on 600 pixels gives 12 intervals of
    // about 60.8, mantissa 6.08, and so a step of 100.
    const double k = ns.m <= 2 ? 2 : ns.m <= 5 ? 5 : ns.m <= 10 ? 10 : 2;
    const double step = k * std::pow(10.0, ns.p);
    if (!(step > 0) || !std::isfinite(step)) return;
    // Pixels per X unit over the inside of the frame, which is two pixels narrower than the plot.
    const double a = (s.width_x - 2) / double(s.math_width_x);
    colour(TranslateColor(s.grid_color));
    // Starts a step before the window, so that truncation cannot lose the first visible tick;
    // positions left of the plot are skipped below.
    double r = std::trunc(s.math_min_x / step) - 1;
    for (int i = 0; i < kMaxSteps; ++i, ++r) {
        const double u = s.left_x + 1 - s.math_min_x * a + r * step * a;
        if (u < s.left_x) continue;
        if (u >= s.left_x + s.width_x - 1) break;
        line(roundHalf(u), s.top_y + s.height_y, roundHalf(u), s.top_y + s.height_y + 5);
    }
}

void CCindralCtrl::DrawUniformXLabels() {
    const SpectrogramSettings& s = m_Model.settings;
    const int n = std::max(5, s.width_x / 50);
    const NiceStep ns = niceStep(s.math_width_x, n);
    const double k = ns.m <= 2 ? 2 : ns.m <= 5 ? 5 : ns.m <= 10 ? 10 : 2;
    const double step = k * std::pow(10.0, ns.p);
    if (!(step > 0) || !std::isfinite(step)) return;
    const double a = s.width_x / double(s.math_width_x);
    auto xOf = [&](double A) { return s.left_x + 1 - a * s.math_min_x + (A + 0.01) * step * a; };
    const double baseline = s.top_y + s.height_y + (s.bottom_y / 3) * 2;
    const double caption = TextWidth(fieldText(s.text_x_axis));
    const double start = std::trunc(s.math_min_x / step) - 1;
    // The first pass only measures. Whether all labels fit depends on the widest one, which must
    // be known before the first is drawn.
    double widest = 0;
    double A = start;
    for (int i = 0; i < kMaxSteps; ++i, ++A) {
        if (xOf(A) <= s.left_x) continue;
        const std::u16string text = numberText("%8g", float(A * step));
        const double w = TextWidth(text);
        // Keeps the right end of the axis free for the caption, which is drawn on the same strip.
        if (xOf(A) > s.left_x + s.width_x - caption - w - 3) break;
        widest = std::max(widest, w);
    }
    const double spacing = std::fabs(xOf(start + 1) - xOf(start));
    // When the widest label is not narrower than a step, only every second label is drawn.
    const bool every = widest < spacing;
    const uint32_t digits = TranslateColor(s.digits_color);
    // Starting even makes the first label that qualifies a drawn one. The counter moves on only
    // for labels inside the plot and the X range, so skipped positions do not change the rhythm.
    int counter = 2;
    A = start;
    for (int i = 0; i < kMaxSteps; ++i, ++A) {
        const double x = xOf(A);
        if (x <= s.left_x) continue;
        const float value = float(A * step);
        // At x_first itself the text is empty: nothing appears there, but the position still
        // counts for the rhythm below.
        const std::u16string text = value <= s.x_first ? std::u16string() : numberText("%g", value);
        const double w = TextWidth(text);
        if (x > s.left_x + s.width_x - w - caption - 3) break;
        const int32_t g = roundHalf(x);
        if (g + w < s.left_x + s.width_x && s.x_first <= value && value <= s.x_end) {
            if (every || counter % 2 == 0) DrawText(g, baseline, text, digits);
            ++counter;
        }
    }
}

// DrawAxes calls this once for ticks and once for labels. Both calls run the same placement tests,
// so a tick stands only where its label finds room, even when the labels themselves are hidden.
int CCindralCtrl::DrawExplicitX(bool ticks, bool labels) {
    const cindral::CCindralModel& m = m_Model;
    const SpectrogramSettings& s = m.settings;
    if (m.x_coords.empty()) return -1;
    const double st = m_PointStep;
    // The first point to consider: with x_first 0, a step of 2 and a window from 10, 11 / 2 is 5.5
    // and gives point 6.
    const int32_t i0 = roundHalf((s.math_min_x + st / 2 - s.x_first) / st);
    if (i0 < 0) return -1;
    // Column i needs edges i and i + 1, so there is one column fewer than edges. The test for an
    // empty list keeps the unsigned subtraction from wrapping to a huge count.
    const int32_t size =
        int32_t(std::min<std::size_t>({std::size_t(std::max(s.size, 0)), m.x_coords.size(),
                                       m.column_edges.size() > 0 ? m.column_edges.size() - 1 : 0}));
    const double caption = TextWidth(fieldText(s.text_x_axis));
    const uint32_t digits = TranslateColor(s.digits_color), grid = TranslateColor(s.grid_color);
    // Far to the left, so that the first label is not held back by a previous one.
    double previousRight = -1e9;
    for (int32_t i = i0; i < size; ++i) {
        const double v = m.x_coords[std::size_t(i)];
        // From 1000 on, values are shown in thousands: 12500 becomes "12.5000k".
        const std::u16string text = v < 1000 ? numberText("%4.4lf", v) : numberText("%4.4lfk", v / 1000);
        const double w = TextWidth(text);
        const double mid = (double(m.column_edges[std::size_t(i)]) + m.column_edges[std::size_t(i) + 1]) / 2;
        // About 43 percent of the label lies left of the column's middle: a label 70 pixels wide
        // starts 30 pixels before it.
        const double f = std::trunc(mid + 0.5 - 0.42857143 * w);
        if (f > s.left_x + s.width_x - caption - w - 2) break;
        // A label needs more than 3 pixels of space after the previous one. Columns skipped here
        // do not move previousRight, so dense columns thin out by themselves.
        if (f <= previousRight + 3 || f <= s.left_x) continue;
        if (labels) DrawText(f - 1, s.top_y + s.height_y + (s.bottom_y / 3) * 2 + 4, text, digits);
        if (ticks) {
            colour(grid);
            line(roundHalf(mid), s.top_y + s.height_y, roundHalf(mid), s.top_y + s.height_y + 5);
        }
        previousRight = f + w;
    }
    return 0;
}

void CCindralCtrl::DrawTimeTicks() {
    const SpectrogramSettings& s = m_Model.settings;
    // Pixels per time unit, negative because rows count downwards while time grows upwards. At a
    // height of 302 and a window of 60 units it is -5.
    const double t = (2 - s.height_y) / double(s.math_width_y);
    // The row of time 0, chosen so that math_min_y falls on the plot's lowest row.
    const double u = s.top_y + s.height_y - 1 - s.math_min_y * t;
    colour(TranslateColor(s.grid_color));
    // Thin minor ticks first, then thick major ones over them. With 60 units on 302 pixels both
    // use 6 intervals of 10; the minor step becomes 10 and the major one 20.
    for (int major = 0; major < 2; ++major) {
        const int n = std::max(major ? 5 : 4, (s.height_y - 2) / 50);
        const NiceStep ns = niceStep(s.math_width_y, n);
        double k;
        if (major)
            k = ns.m <= 2 ? 2 : ns.m <= 5 ? 5 : ns.m <= 10 ? 10 : 2;
        else
            k = ns.m > 5 && ns.m <= 10 ? 5 : 1;
        const double step = k * std::pow(10.0, ns.p);
        if (!(step > 0) || !std::isfinite(step)) return;
        glLineWidth(major ? 2 : 1);
        double v = std::trunc(s.math_min_y / step) - 1;
        for (int i = 0; i < kMaxSteps; ++i, ++v) {
            const double y = u + v * step * t;
            // y falls as v grows, so ticks below the plot are skipped and the first one above it
            // ends the loop.
            if (y >= s.top_y + s.height_y) continue;
            if (y < s.top_y) break;
            const int32_t yi = roundHalf(y);
            line(major ? s.left_x : s.left_x + 1, yi, s.left_x - 5, yi);
        }
    }
    glLineWidth(1);
}

// Works in two passes over the same positions: the first measures the labels and sets the left
// margin, the second draws them against that margin.
int CCindralCtrl::DrawTimeLabels() {
    cindral::CCindralModel& m = m_Model;
    SpectrogramSettings& s = m.settings;
    const std::u16string caption = fieldText(s.text_y_axis);
    double widest = TextWidth(caption);
    const int n = std::max(5, s.height_y / 50);
    if (!(s.math_width_y / n > 0)) return -1;
    const NiceStep ns = niceStep(s.math_width_y, n);
    const double k = ns.m < 2 ? 2 : ns.m < 5 ? 5 : ns.m <= 10 ? 10 : 2;
    const double step = k * std::pow(10.0, ns.p);
    if (!(step > 0) || !std::isfinite(step)) return -1;
    const double t = (2 - s.height_y) / double(s.math_width_y);
    const double u = s.top_y + s.height_y - 1 - s.math_min_y * t;
    auto yOf = [&](double w) { return u + w * step * t; };
    const int captionHeight = TextHeight(caption);
    const bool dates = m.ordinate_dates;
    // The time stamp of the row nearest to a label. A label outside the stored rows gets 0, and so
    // does a NaN from a zero delta_t, since the comparison is negated.
    auto stampOf = [&](double w) {
        const double r = std::round(w * step / s.delta_t);
        if (!(r >= 0) || r >= double(m.row_times.size())) return 0.0;
        return m.row_times[std::size_t(r)];
    };
    const double start = std::trunc(s.math_min_y / step) - 2;
    double w = start;
    for (int i = 0; i < kMaxSteps; ++i, ++w) {
        const double y = yOf(w);
        if (y >= s.top_y + s.height_y) continue;
        // This limit lies no lower than the one in the drawing pass, so each time label drawn
        // there has been measured here.
        if (y < s.top_y + captionHeight / 2.0 + 2) break;
        const std::u16string text =
            dates ? cindral::DateText(stampOf(w), u"HH:mm:ss") : numberText("%8g", float(w * step));
        widest = std::max(widest, TextWidth(text, dates));
    }
    // The widest text plus 9 pixels, but at least 30: a width of 40.6 gives 49. The margin can
    // shrink again when the labels get shorter.
    const int32_t left = widest + 9 < 30 ? 30 : int32_t(widest + 9);
    // The new margin is stored in the settings at once, and another paint is requested so that
    // everything is drawn with it.
    if (left != s.left_x) {
        s.left_x = left;
        InvalidateControl();
        if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
    }
    // Compared with the margin of the previous call, not with left_x, so a margin changed
    // elsewhere in between does not hide the need for a new layout.
    if (left != m_PreviousLeftX) m.needs_layout = true;
    m_PreviousLeftX = left;

    const uint32_t digits = TranslateColor(s.digits_color);
    const int fs = s.font_size;
    w = start;
    for (int i = 0; i < kMaxSteps; ++i, ++w) {
        const double y = yOf(w);
        if (y >= s.top_y + s.height_y) continue;
        if (y < s.top_y + captionHeight + 2) break;
        std::u16string text = numberText("%8g", float(w * step));
        if (dates) {
            const double stamp = stampOf(w);
            // A stamp below 1 is treated as a row without a time, including the 0 from stampOf,
            // and gets no label.
            if (stamp < 1) continue;
            const std::u16string date = cindral::DateText(stamp, u"dd/MM/yy");
            // The date goes in the normal font one line below the bold time, both ending 6 pixels
            // left of the plot.
            DrawText(s.left_x - TextWidth(date) - 6, TextHeight(date) + y + fs / 2 - 9, date, digits);
            text = cindral::DateText(stamp, u"HH:mm:ss");
        }
        DrawText(s.left_x - TextWidth(text, dates) - 6, fs / 2 + y - 6, text, digits, dates);
    }
    return 0;
}

// Brings the cursor into the data and then towards the visible window, and stores both its indices
// and its pixel position. DrawCursorCross and ReadoutText rely on these, so it has to run before
// them.
void CCindralCtrl::PlaceCursor() {
    cindral::CCindralModel& m = m_Model;
    const SpectrogramSettings& s = m.settings;
    const int32_t size = std::min(s.size, m.allocatedSize());
    const int32_t number = std::min(s.number, m.allocatedNumber());
    if (size <= 0 || number <= 0) return;
    m.cursor_row = std::clamp(m.cursor_row, 0, number - 1);
    m.cursor_point = std::clamp(m.cursor_point, 0, size - 1);
    // The edges of any point and row, visible or not, from this paint's scales.
    const double st = m_PointStep, dt = s.delta_t;
    auto xOf = [&](int32_t p) { return double(m_XOffset) + double(m_XScale) * (double(p) * st + s.x_first); };
    auto yOf = [&](int32_t r) { return double(m_TOffset) + double(m_TScale) * (double(r) * dt); };
    double x = xOf(m.cursor_point);
    // Moves by at most one point per paint, and only while a neighbour exists, so the index stays
    // within the data.
    if (x <= s.left_x && m.cursor_point < size - 1)
        x = xOf(++m.cursor_point);
    else if (x >= s.left_x + s.width_x && m.cursor_point > 0)
        x = xOf(--m.cursor_point);
    double y = yOf(m.cursor_row);
    // A higher row lies further up, so the cursor climbs until it is above the lower edge. The
    // limit of 1000 moves bounds the work of one paint; the next paint continues from the row
    // reached.
    for (int moves = 0; y >= s.top_y + s.height_y - 1 && m.cursor_row < number - 1 && moves < 1000; ++moves)
        y = yOf(++m.cursor_row);
    if (y <= s.top_y && m.cursor_row > 0) y = yOf(--m.cursor_row);
    m.cursor_pixel_x = x;
    m.cursor_pixel_y = y;
    // Writes the corrected position back to all copies, so they agree with what is drawn.
    m.settings.px = m.m_Px = m.cursor_point;
    m.settings.py = m.m_Py = m.cursor_row;
}

void CCindralCtrl::DrawCursorCross() {
    // Whole pixels keep the white arms and the black outline aligned with each other.
    const double x = std::trunc(m_Model.cursor_pixel_x), y = std::trunc(m_Model.cursor_pixel_y);
    glLineWidth(1);
    glColor3ub(255, 255, 255);
    line(x, y + 7, x, y - 8);
    line(x - 7, y, x + 8, y);
    // OpenGL may leave out the last pixel of a line, so the ends of the arms are set as points.
    point(x, y + 7);
    point(x, y - 8);
    point(x - 7, y);
    point(x + 8, y);
    // Corners of a cross one pixel outside the white arms. The black edge keeps the cursor visible
    // on light colours, the white core on dark ones.
    static const int kOutline[12][2] = {{-8, -1}, {-1, -1}, {-1, -8}, {1, -8}, {1, -1}, {8, -1},
                                        {8, 1},   {1, 1},   {1, 8},   {-1, 8}, {-1, 1}, {-8, 1}};
    glColor3ub(0, 0, 0);
    glBegin(GL_LINE_LOOP);
    for (const auto& c : kOutline)
        glVertex2d(x + c[0] + 0.5, y + c[1] + 0.5);
    glEnd();
    // Sets the corners once more as points, so that no gap remains where two edges meet.
    glBegin(GL_POINTS);
    for (const auto& c : kOutline)
        glVertex2d(x + c[0] + 0.5, y + c[1] + 0.5);
    glEnd();
}

// Keeps the text in m_LastReadout before drawing it. Its baseline is one font size below the top
// of the window.
int CCindralCtrl::DrawCursorReadout() {
    if (!m_Model.image) return -1;
    const std::u16string text = ReadoutText();
    m_LastReadout = text;
    DrawText(m_Model.settings.left_x + 5, m_Model.settings.font_size, text,
             TranslateColor(m_Model.settings.legend_color));
    return 0;
}

// The order matters: PlaceCursor settles the indices and pixels that the cross and the read-out
// then use, so both show the same point.
void CCindralCtrl::DrawCursorAndReadout() {
    PlaceCursor();
    DrawCursorCross();
    DrawCursorReadout();
}
