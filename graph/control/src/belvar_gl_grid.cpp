// The passes of the first picture: the grid frame, the horizontal lines at
// the Y ticks, the vertical lines of the X grid, the X labels of the three
// X kinds, the rotated value-axis captions and the value labels that size
// the grid's borders. The geometry comes from belvar_axes.cpp; this file
// draws it and leaves the slots for hosts.
#include "belvar.h"

#include "graphsettings/TextFunctions.h"

#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <wx/app.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace belvargl;

namespace {

// At most 15 UTF-16 units go into the slot and the rest of it is zeroed, so a 32-byte slot always
// ends in a zero unit and keeps nothing of a longer text it held before. A slot must have room for
// those 15 units; longer texts are cut without a mark.
template <std::size_t N> void copySlotText(uint8_t (&out)[N], const std::u16string& text) {
    char16_t units[N / 2] = {};
    const std::size_t n = std::min(text.size(), std::size_t(15));
    std::copy_n(text.data(), n, units);
    std::memcpy(out, units, N);
}

// An OLE date with a strftime format, to the whole second.
std::u16string timeText(const CKytTime& t, const char16_t* format) {
    // A failed conversion gives an empty text, which measures and prints as nothing, rather than
    // an error.
    char16_t buffer[64] = {};
    if (t.ConvertToStringWithFormat(buffer, 64, 1, format, false) != 0) return {};
    return buffer;
}

} // namespace

// Publishes the grid rectangle in m_DrawPointsInfo, then draws the frame. Right and bottom are the
// last pixels inside: left_x 40 with width_x 200 gives right = 239.
void CBelvarCtrl::DrawGridFrameGl(const CRect& bounds) {
    const Struct_belvar& s = m_Engine.m_Settings;
    DrawPointsInfo& info = m_DrawPointsInfo;
    info.left = s.left_x;
    info.top = s.top_y;
    info.right = s.left_x + s.width_x - 1;
    info.bottom = s.top_y + s.height_y - 1;
    // Pixel centres: a line between integer rows and columns lands on them.
    const double l = info.left + 0.5, t = info.top + 0.5, r = info.right + 0.5, b = info.bottom + 0.5;
    glPointSize(1);
    glColour(m_ContentEnabled ? TranslateColor(s.grid_color) : GetSysColor(COLOR_GRAYTEXT));
    glLineWidth(2);
    glBegin(GL_LINE_LOOP);
    glVertex2d(l, t);
    glVertex2d(l, b);
    glVertex2d(r, b);
    glVertex2d(r, t);
    glEnd();
    // Wide OpenGL lines are not joined at their ends, so the two-pixel loop leaves notches at the
    // corners; single points fill them.
    glBegin(GL_POINTS);
    glVertex2d(l - 1, t);
    glVertex2d(r, t);
    glVertex2d(r, b + 1);
    glVertex2d(l - 1, b + 1);
    glEnd();
    glLineWidth(1);
    // On a background other than the button face the window gets a two-pixel sunken edge: dark
    // strips up the left side and along the top, light ones along the bottom and up the right
    // side. The light strips come second and so take the corner pixels they share with the dark
    // ones.
    if (TranslateColor(s.fon_color) != GetSysColor(COLOR_BTNFACE)) {
        const double w = bounds.Width(), h = bounds.Height();
        const auto edge = [](int colour, double x0, double y0, double x1, double y1, double x2, double y2) {
            glColour(GetSysColor(colour));
            glBegin(GL_LINE_STRIP);
            glVertex2d(x0, y0);
            glVertex2d(x1, y1);
            glVertex2d(x2, y2);
            glEnd();
        };
        edge(COLOR_BTNSHADOW, 0.5, h - 0.5, 0.5, 0.5, w - 0.5, 0.5);
        edge(COLOR_3DDKSHADOW, 1.5, h - 1.5, 1.5, 1.5, w - 1.5, 1.5);
        edge(COLOR_BTNHIGHLIGHT, 0.5, h - 0.5, w - 0.5, h - 0.5, w - 0.5, 0.5);
        edge(COLOR_3DLIGHT, 1.5, h - 1.5, w - 1.5, h - 1.5, w - 1.5, 1.5);
    }
}

// ---- Y ticks

void CBelvarCtrl::LayoutYTicks() {
    Struct_belvar& s = m_Engine.m_Settings;
    // A range that is not finite leaves the ticks, the slots and the remembered rectangle of the
    // last layout as they were.
    if (!std::isfinite(s.math_min_y) || !std::isfinite(s.math_width_y)) return;
    DrawPointsAxis& y = m_DrawPointsInfo.y;
    y.farValue = s.math_min_y + s.math_width_y;
    y.nearValue = s.math_min_y;
    y.farPixel = s.top_y + s.height_y - 1;
    y.nearPixel = s.top_y;
    const CRect grid(s.left_x, s.top_y, s.left_x + s.width_x, s.top_y + s.height_y);
    // The first layout has nothing to compare with and only records its rectangle. Later ones
    // report the two directions apart: a grid that moves right at the same size sends changeX 1
    // and changeY 0.
    if (m_HavePrevGridRect && grid != m_PrevGridRect) {
        const int32_t changeX = grid.left != m_PrevGridRect.left || grid.Width() != m_PrevGridRect.Width();
        const int32_t changeY = grid.top != m_PrevGridRect.top || grid.Height() != m_PrevGridRect.Height();
        FireEvent(kEventChangeRect, {varnik::com::Variant(changeX), varnik::com::Variant(changeY)});
    }
    m_PrevGridRect = grid;
    m_HavePrevGridRect = true;
    const int32_t th = TextHeightOf1();
    // One label is allowed for every 2.5 text heights: a grid 300 high with text 12 high gives 300
    // / 30 = 10. DrawValueAxes reads the limit again when it decides whether to label just the
    // first tick.
    m_YLabelLimit = static_cast<int32_t>(std::floor(s.height_y / (th * 2.5)));
    YTickLayout ticks = ComputeYTicks(s, m_YLabelLimit, th);
    m_YTicks = std::move(ticks.ticks);
    m_YMajorCount = ticks.majors;
    m_YMinorCount = ticks.minors;
    // All slots are reset, also those past the last tick, so a host sees no row or text from an
    // earlier layout. The texts come later, from DrawValueLabel, which therefore has to run after
    // this. Ticks beyond kDrawSlots are still drawn but have no slot.
    for (std::size_t k = 0; k < std::size_t(kDrawSlots); ++k) {
        y.slots[k] = DrawPointsSlot{};
        if (k < m_YTicks.size()) y.slots[k].pixel = m_YTicks[k].row;
    }
    // The layout above is complete without OpenGL; only the lines need an active context.
    if (m_GlActive) DrawYGridLines();
}

// Major lines go first at width 2, then minor ones at width 1. The ends stay one pixel inside the
// grid's sides, and the half added to the row puts the line on the pixel centre.
void CBelvarCtrl::DrawYGridLines() {
    const Struct_belvar& s = m_Engine.m_Settings;
    glColour(TranslateColor(s.grid_color));
    for (int pass = 0; pass < 2; ++pass) {
        glLineWidth(pass == 0 ? 2.0f : 1.0f);
        for (const YTick& t : m_YTicks)
            if (bool(t.major) == (pass == 0))
                segment(s.left_x + 1, t.row + 0.5, s.left_x + s.width_x - 1, t.row + 0.5);
    }
    // The line width is context state, so it goes back to 1 for whatever is drawn next.
    glLineWidth(1);
}

// ---- X grid and labels

void CBelvarCtrl::DrawXGrid() {
    const Struct_belvar& s = m_Engine.m_Settings;
    XGridLayout grid = ComputeXGrid(m_Engine);
    DrawPointsAxis& x = m_DrawPointsInfo.x;
    x.farValue = grid.rightValue;
    x.nearValue = grid.leftValue;
    x.farPixel = s.left_x + s.width_x - 1;
    x.nearPixel = s.left_x + 1;
    // Just the pixel is replaced here; the other fields of an X slot are left as they are, unlike
    // the Y slots, which are reset whole.
    for (std::size_t k = 0; k < std::size_t(kDrawSlots); ++k)
        x.slots[k].pixel = grid.slots[k];
    // DrawXLabels reads these ticks, so the grid has to be computed before the labels of the same
    // frame. Moving them out leaves grid.lines intact for the loop below.
    m_XTicks = std::move(grid.ticks);
    if (!m_GlActive) return;
    glColour(TranslateColor(s.grid_color));
    for (const XGridLine& l : grid.lines) {
        glLineWidth(float(l.width));
        segment(l.pixel + 0.5, s.top_y + s.height_y, l.pixel + 0.5, s.top_y);
    }
    glLineWidth(1);
}

// Labels the linear (0) and logarithmic (1) X axis from the ticks that DrawXGrid stored; other
// axis types return without drawing. Throughout, freeX is the first column a new label may use and
// rightLimit the last column it may reach, with 10 pixels kept between labels.
void CBelvarCtrl::DrawXLabels() {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_TextFont) return;
    // The labels overlap nothing drawn in this pass: one draw for all.
    const TextBatch batch;
    const int32_t th = TextHeightOf1();
    // With bottom_y 30 and text 12 high the baseline is 30 - 12 - 2.4 = 15.6 above the window's
    // bottom. PrintAt takes distances from the top, hence yDown, which is 384.4 in a frame 400
    // high.
    const double baseline = s.bottom_y - th - std::max(2.0, 0.2 * th); // from the window bottom
    const double yDown = m_FrameHeight - baseline;
    const uint32_t colour = TranslateColor(s.digits_color);
    const int32_t right = s.left_x + s.width_x;
    const auto measure = [this](const std::u16string& t) { return MeasureText(m_TextFont, t); };
    if (s.type_x_axis == 0) {
        // Both ends of the visible range, where they leave each other room,
        // and the round ticks between them where they fit.
        const double a = *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex),
                     e = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
        const std::u16string firstText = FormatTickValue(a), lastText = FormatTickValue(e);
        const int32_t fw = measure(firstText).width, lw = measure(lastText).width;
        const int32_t firstX = s.left_x + 1, lastX = right - 1 - lw;
        // These limits hold when the end labels do not fit: the ticks then have the whole grid
        // width.
        int32_t freeX = s.left_x + 1, rightLimit = right - 1;
        // With the grid from 40 to 240 and both texts 30 wide, the ends start at 41 and 209. As 41
        // + 30 + 10 is below 209 both are printed, and the ticks may use columns 81 to 199.
        if (firstX + fw + 10 <= lastX) {
            PrintAt(m_TextFont, firstX, yDown, colour, firstText);
            PrintAt(m_TextFont, lastX, yDown, colour, lastText);
            freeX = firstX + fw + 10;
            rightLimit = lastX - 10;
        }
        for (const XTick& t : m_XTicks) {
            // Leaving the loop here and at the right limit counts on the ticks running from left
            // to right.
            if (t.pixel >= right) break;
            const std::u16string text = FormatTickValue(t.value);
            const int32_t w = measure(text).width;
            const int32_t x0 = t.pixel - w / 2;
            if (x0 + w > rightLimit) break;
            // A label that starts too early is skipped but does not end the search, as the next
            // tick may be clear of it.
            if (x0 >= freeX) {
                PrintAt(m_TextFont, x0, yDown, colour, text);
                freeX = x0 + w + 10;
            }
        }
        return;
    }
    if (s.type_x_axis != 1) return;
    // Logarithmic X: the visible ends, then the ticks' labels where they fit.
    const double a = *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex),
                 e = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
    const std::u16string firstText = FormatTickValue(a), lastText = FormatTickValue(e);
    const int32_t fw = measure(firstText).width, lw = measure(lastText).width;
    // The end labels are centred on their points but pushed inwards at the grid's sides, so
    // neither hangs over the edge.
    const int32_t firstX = std::max(s.left_x, m_Engine.m_PointPx.SafeAt(m_Engine.m_LeftIndex) - fw / 2);
    const int32_t lastEnd = std::min(right, m_Engine.m_PointPx.SafeAt(m_Engine.m_RightIndex) + lw / 2) - 1;
    // The right end can be printed now because its place does not depend on the ticks. The left
    // one waits, as the two branches below treat it differently.
    if (m_BoundaryXValues) PrintAt(m_TextFont, lastEnd - lw, yDown, colour, lastText);
    int32_t majors = 0;
    for (const XTick& t : m_XTicks)
        majors += t.major != 0;
    int32_t freeX = s.left_x + 1;
    if (majors >= 3) {
        // The decades between the ends, from the left while they fit.
        if (m_BoundaryXValues) {
            PrintAt(m_TextFont, firstX, yDown, colour, firstText);
            freeX = firstX + fw + 10;
        }
        // Half a label more than the right end's own width is kept free: with lastEnd 500 and lw
        // 30 the limit is 500 - 30 - 15 - 10 = 445.
        const int32_t rightLimit = lastEnd - lw - lw / 2 - 10;
        for (const XTick& t : m_XTicks) {
            if (!t.major) continue;
            const std::u16string text = FormatTickValue(t.value);
            const int32_t w = measure(text).width, x = t.pixel - w / 2;
            if (x < freeX || x + w > rightLimit) continue;
            PrintAt(m_TextFont, x, yDown, colour, text);
            freeX = x + w + 10;
        }
        return;
    }
    // Few decades: every tick has a slot, filled by priority (the decades,
    // then the minor classes 0, 1, 2) where it overlaps nothing.
    if (m_BoundaryXValues) freeX = firstX + fw + 10;
    const int32_t rightLimit = m_BoundaryXValues ? lastEnd - lw - 10 : right - 1;
    // Slot k belongs to tick k, so the slots stay in tick order although they are filled by
    // priority.
    std::vector<LabelSlot> slots(m_XTicks.size());
    const auto place = [&](auto accept) {
        for (std::size_t k = 0; k < m_XTicks.size(); ++k)
            if (!slots[k].shown && accept(m_XTicks[k]))
                PlaceLabelSlot(slots, m_XTicks, freeX, rightLimit, 10, k, measure);
    };
    // The order of these calls is the priority: a label placed early keeps its place, and later
    // ones must fit around it.
    place([](const XTick& t) { return t.major != 0; });
    for (uint8_t level = 0; level < 3; ++level)
        place([level](const XTick& t) { return t.major == 0 && t.minorClass == level; });
    bool firstShown = false;
    for (const LabelSlot& slot : slots) {
        if (!slot.shown) continue;
        // The left end's label only before a larger first label.
        if (!firstShown && m_BoundaryXValues && slot.value > a)
            PrintAt(m_TextFont, firstX, yDown, colour, firstText);
        // Set at the first shown label whether or not the left end was printed, so that the
        // comparison with the left end is made once.
        firstShown = true;
        PrintAt(m_TextFont, slot.x0, yDown, colour, slot.text);
    }
}

// Labels an X axis whose values are given point by point. Both ends are printed first; between
// them go round values if there are any, otherwise the points' own values.
void CBelvarCtrl::DrawExplicitXLabels() {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_TextFont || !m_Engine.m_XCoords.HasData()) return;
    const int32_t th = TextHeightOf1();
    const double yDown = m_FrameHeight - (s.bottom_y - th - std::max(2.0, 0.2 * th));
    const uint32_t colour = TranslateColor(s.digits_color);
    const int32_t li = m_Engine.m_LeftIndex, ri = m_Engine.m_RightIndex;
    const std::u16string leftText = FormatExplicitXValue(*m_Engine.m_XCoords.SafeAt(li));
    const int32_t lw = MeasureText(m_TextFont, leftText).width;
    const int32_t lx = std::max(s.left_x + 1, m_Engine.m_PointPx.SafeAt(li) - lw / 2);
    PrintAt(m_TextFont, lx, yDown, colour, leftText);
    int32_t freeX = lx + lw + 10;
    const std::u16string rightText = FormatExplicitXValue(*m_Engine.m_XCoords.SafeAt(ri));
    const int32_t rw = MeasureText(m_TextFont, rightText).width;
    // The label is centred on the last point and held inside the grid: a point at 500 with text 40
    // wide gives 519 - 40 = 479 while the grid reaches beyond 519.
    const int32_t rx = std::min(s.left_x + s.width_x, m_Engine.m_PointPx.SafeAt(ri) + rw / 2 - 1) - rw;
    PrintAt(m_TextFont, rx, yDown, colour, rightText);
    // Between the ends: the round values, the decades first, then 2 and 5
    // times them, each where it overlaps no label already drawn.
    const std::vector<XTick> round =
        m_Engine.m_PointPx.HasData() && m_Engine.m_XCoords.Size() > ri && m_Engine.m_PointPx.Size() > ri
            ? RoundExplicitXTicks(
                  m_Engine.m_XCoords.Data(), [this](int32_t i) { return m_Engine.m_PointPx[i]; }, li, ri)
            : std::vector<XTick>();
    if (!round.empty()) {
        // Columns already in use, starting with the two end labels. A list is needed because the
        // second pass puts labels between those of the first, where a single freeX would not do.
        std::vector<std::pair<int32_t, int32_t>> taken{{lx, lx + lw}, {rx, rx + rw}};
        for (uint8_t pass = 0; pass < 2; ++pass)
            for (const XTick& t : round) {
                if (t.minorClass != pass) continue;
                const std::u16string text = FormatExplicitXValue(t.value);
                const int32_t w = MeasureText(m_TextFont, text).width, x = t.pixel - w / 2;
                bool free = x > s.left_x && x + w < s.left_x + s.width_x;
                // A label needs 10 free pixels on both sides: next to one taking up 100 to 130 it
                // must end by 90 or start at 140 or later.
                for (const auto& [l, r] : taken)
                    free = free && (x + w + 10 <= l || x >= r + 10);
                if (!free) continue;
                PrintAt(m_TextFont, x, yDown, colour, text);
                taken.push_back({x, x + w});
            }
        return;
    }
    // No round values, so the points between the ends are labelled from left to right, skipping
    // those that would run into the label before.
    for (int32_t i = li + 1; i < ri; ++i) {
        const std::u16string text = FormatExplicitXValue(*m_Engine.m_XCoords.SafeAt(i));
        const int32_t w = MeasureText(m_TextFont, text).width;
        // Three sevenths of the text lie left of the point, so the label sits slightly right of
        // centre: 42 wide at column 200 starts at 182.
        const int32_t x = RoundToInt(m_Engine.m_PointPx.SafeAt(i) - w * 3.0 / 7.0);
        if (x + w + 10 > rx - 10) break;
        if (x >= freeX) {
            PrintAt(m_TextFont, x - 1, yDown, colour, text);
            freeX = x + w + 10;
        }
    }
}

// Labels a time axis with two lines, the clock above the date. X values are counted in days, and
// the scale and offset must be finite because XToPixel places the labels.
void CBelvarCtrl::DrawTimeXLabels() {
    const Struct_belvar& s = m_Engine.m_Settings;
    if (!m_TextFont || !m_BoldFont || !m_Engine.m_XCoords.HasData() || !std::isfinite(m_Engine.m_ScaleX) ||
        !std::isfinite(m_Engine.m_OffsetX))
        return;
    // The sample date in the bold face, with its blanks, stands for the room one label needs and
    // so sets how dense the labels may be.
    const int32_t cell = MeasureText(m_BoldFont, u"  03/05/1987  ").width;
    if (cell <= 0 || s.width_x <= 0) return;
    const double a = *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex),
                 b = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
    // Written as a negation so that a NaN at either end also returns.
    if (!(b > a)) return;
    // Labels on the calendar's round values, one a cell at most, on grid lines.
    const double lineStep = TimeLineStep(b - a, s.width_x);
    // The first argument is the number of seconds one cell covers: one day over 800 pixels with a
    // cell of 100 gives 86400 * 100 / 800 = 10800, or three hours.
    const double step = CalendarStep((b - a) * 86400.0 * cell / s.width_x, lineStep);
    // Seconds are shown only when labels may be less than a minute apart; otherwise they would add
    // width and no information.
    const char16_t* clock = step < 60 ? u"%H:%M:%S" : u"%H:%M";
    const uint32_t colour = TranslateColor(s.digits_color);
    constexpr int32_t kStrip = 0; // colour-line strips
    const int32_t right = s.left_x + s.width_x;
    int32_t freeX = s.left_x;
    for (double v : CalendarTicks(a, b, step, 2000)) {
        const int32_t px = m_Engine.XToPixel(v);
        if (px < s.left_x || px >= right) continue;
        const CKytTime t(v);
        const std::u16string time = timeText(t, clock), date = timeText(t, u"%d/%m/%Y");
        // The wider of the two lines decides whether the label fits, since both share one centre.
        const int32_t w = std::max(MeasureText(m_TextFont, time).width, MeasureText(m_BoldFont, date).width);
        const int32_t x0 = std::max(px - w / 2, s.left_x);
        if (x0 < freeX || x0 + w > right) continue;
        // With bottom_y 30 the time's baseline is 17 pixels above the window's bottom and the
        // date's is 4.
        PrintAt(m_TextFont, px - MeasureText(m_TextFont, time).width / 2,
                m_FrameHeight - ((kStrip + s.bottom_y) / 2 + 2), colour, time);
        PrintAt(m_BoldFont, px - MeasureText(m_BoldFont, date).width / 2, m_FrameHeight - (kStrip + 4),
                colour, date);
        glColour(TranslateColor(s.grid_color));
        // A short mark below the grid ties the label to its column. Ticks whose label was skipped
        // get none.
        segment(px + 0.5, s.top_y + s.height_y, px + 0.5, s.top_y + s.height_y + 5);
        freeX = x0 + w + 10;
    }
}

// ---- value axes

bool CBelvarCtrl::HasSecondaryAxis() const {
    // Sides other than 0 count as secondary, and only while the axis is in use.
    for (const AxisRecord& a : m_Engine.m_Settings.axis)
        if (a.Side != 0 && a.UseAxis) return true;
    return false;
}

// Draws the rotated captions and stores the width they take in label_width. DrawValueAxes starts
// its borders from that width, so the captions have to be measured before it runs.
void CBelvarCtrl::DrawAxisCaptions(const CRect& bounds) {
    Struct_belvar& s = m_Engine.m_Settings;
    m_Engine.UpdateAxisUse();
    const double g = s.bottom_y + s.height_y; // the grid's top edge from the bottom
    const auto record = [&s](int side) -> AxisRecord* {
        for (AxisRecord& a : s.axis)
            if (a.Side == side) return &a;
        return nullptr;
    };
    // The two axes of one side share a single column: the outer caption ends at the grid's top
    // edge and the inner one follows below it. The first axis in use sets the text height, and
    // with it the column, for both.
    const auto caption = [&](AxisRecord* outer, AxisRecord* inner, bool left) {
        AxisRecord* used[2] = {outer && outer->UseAxis ? outer : nullptr,
                               inner && inner->UseAxis ? inner : nullptr};
        int32_t width = 0, drawnH = 0;
        double along = g;
        for (AxisRecord* a : used) {
            if (!a) continue;
            const std::u16string text(a->Text);
            const TextExtent e = MeasureText(m_BoldFont, text);
            if (drawnH == 0) drawnH = e.height;
            const double x = left ? drawnH + 4 : s.left_x + s.width_x + s.right_x - drawnH + 4;
            // With the grid's top at 330, a caption 80 long starts at 250 and one of 50 after it
            // at 200. The limit in y keeps a long caption from starting below the grid, so it runs
            // past the top instead.
            along -= e.width;
            const double y = std::max(along, double(s.bottom_y));
            if (!text.empty() && m_BoldFont && m_GlActive) {
                // The text's turn is set on a saved matrix, so the drawing that follows is not
                // rotated. Print is called directly, with y already counted from the bottom, where
                // PrintAt would flip it.
                glPushMatrix();
                glLoadIdentity();
                // Turned by 90 degrees about the text's own origin: reads upwards.
                glRotatef(90, 0, 0, 1);
                m_BoldFont->Print(x, y, a->Color, text);
                glPopMatrix();
            }
            if (width == 0) width = drawnH + 4;
        }
        // Both records get the same width, even if just one is in use. When neither is, the width
        // goes to 0 and the border can shrink again.
        for (AxisRecord* a : {outer, inner})
            if (a) a->label_width = used[0] || used[1] ? width : 0;
    };
    // Side 0 is outside on the left and 3 inside on the left; 1 is outside on the right and 2
    // inside on the right.
    caption(record(0), record(3), true);
    caption(record(1), record(2), false);
    glColour(TranslateColor(s.grid_color));
    // With bit 0x8 set the value axes are neither measured nor labelled, and the borders are not
    // laid out from here.
    if (!(s.type_abs & 0x8)) DrawValueAxes(bounds);
    if (s.text_x_axis[0] != 0 && s.alt_coords != 2) {
        const std::u16string text(s.text_x_axis);
        const int32_t w = MeasureText(m_BoldFont, text).width;
        PrintAt(m_BoldFont, s.left_x + s.width_x - w - 1, m_FrameHeight - 2, TranslateColor(s.digits_color),
                text);
    }
}

// Widens the bands of the axes outside the grid for the label of one value. Sides 2 and 3 are
// passed over because their labels lie within the grid and need no border.
void CBelvarCtrl::MeasureValueLabels(double v, bool boundary) {
    Struct_belvar& s = m_Engine.m_Settings;
    const int32_t staticWidth = MeasureText(m_TextFont, u"0000000").width;
    const bool log = s.type_y_axis == 1;
    for (AxisRecord& a : s.axis) {
        if (!a.UseAxis || (a.Side != 0 && a.Side != 1)) continue;
        // On a logarithmic axis v is the exponent: 2 with factor 1 and offset 0 is labelled as
        // 100.
        const double value = a.Multiplicative * (log ? std::pow(10.0, v) : v) + a.Additive;
        if (!std::isfinite(value)) continue;
        const std::u16string text =
            ValueLabelText(value, true, boundary ? ValueLabelKind::Top : ValueLabelKind::Tick);
        const int32_t w = MeasureText(m_TextFont, text).width;
        if (m_StaticAxisWidth) a.band_width = a.label_width + staticWidth;
        if (a.band_width < a.label_width + w) a.band_width = a.label_width + w;
    }
}

// Works in three steps: measure the labels, let LayoutValueAxes fit the borders to them, then
// draw. The ticks must come from LayoutYTicks of the same frame.
void CBelvarCtrl::DrawValueAxes(const CRect& bounds) {
    Struct_belvar& s = m_Engine.m_Settings;
    if (!std::isfinite(s.math_min_y) || !std::isfinite(s.math_width_y) || s.math_width_y <= 0) return;
    // MeasureValueLabels widens a band to fit its text, so each frame starts again from the
    // caption's width; otherwise a border could not become narrower.
    for (AxisRecord& a : s.axis)
        a.band_width = a.label_width;
    if (m_YTicks.empty()) {
        MeasureValueLabels(s.math_min_y, true);
        MeasureValueLabels(s.math_min_y + s.math_width_y, true);
    } else {
        for (const YTick& t : m_YTicks)
            MeasureValueLabels(t.value, false);
    }
    // Without a display there are no system colours to compare with.
    const bool buttonFace = wxTheApp && TranslateColor(s.fon_color) == GetSysColor(COLOR_BTNFACE);
    // A true result asks for another frame, since the grid of this one was drawn before its labels
    // were measured. RenderToDib repeats its passes for the same reason.
    if (LayoutValueAxes(s, bounds.Width(), m_LeftBorderRequest, buttonFace)) {
        MarkVisibleCurvesChanged();
        InvalidateControl();
    }
    if (m_YTicks.empty()) {
        // The boundary labels without ticks keep their texts in slots 0 and 1.
        DrawValueLabel(s.math_min_y, s.top_y + s.height_y, ValueLabelKind::Bottom);
        DrawValueLabel(s.math_min_y + s.math_width_y, s.top_y, ValueLabelKind::Top);
        return;
    }
    // A grid too low for more than one label, with major ticks only, labels just the first tick:
    // height 25 with text 12 high gives a limit of 0.
    const bool onlyFirst = m_YMinorCount == 0 && int64_t(m_YMajorCount) > m_YLabelLimit && m_YLabelLimit <= 1;
    // Each label's text lies on its own background and no other: the
    // backgrounds are drawn as the labels come, the texts as one draw.
    const TextBatch batch;
    for (std::size_t k = 0; k < m_YTicks.size(); ++k) {
        if (!m_YTicks[k].label) continue;
        if (onlyFirst && k > 0) break;
        // DrawValueLabel takes the slot from here for tick labels, so text k joins the row that
        // LayoutYTicks stored in slot k.
        m_LabelSlot = int32_t(k);
        DrawValueLabel(m_YTicks[k].value, m_YTicks[k].row, ValueLabelKind::Tick);
    }
}

// Draws one value beside every axis in use, converted to that axis's own scale. The row is where
// the value lies, and the kind decides how the text sits against it.
void CBelvarCtrl::DrawValueLabel(double v, int32_t row, ValueLabelKind kind) {
    Struct_belvar& s = m_Engine.m_Settings;
    const int32_t slot = kind == ValueLabelKind::Bottom ? 0 : kind == ValueLabelKind::Top ? 1 : m_LabelSlot;
    const auto used = [&s](int side) {
        for (const AxisRecord& a : s.axis)
            if (a.Side == side && a.UseAxis) return true;
        return false;
    };
    for (int n = 0; n < kBelvarAxisCount; ++n) {
        const AxisRecord& a = s.axis[n];
        if (!a.UseAxis) continue;
        bool inRange = true;
        const double value = AxisLabelValue(m_Engine, n, v, inRange);
        if (!std::isfinite(value)) continue;
        const std::u16string text = ValueLabelText(value, inRange, kind);
        // The text is stored before the check for an active context, so hosts can read it even
        // when nothing is drawn. With several axes in use the slot ends up with the last one's
        // text.
        if (slot >= 0 && slot < kDrawSlots) copySlotText(m_DrawPointsInfo.y.slots[slot].reserved, text);
        const TextExtent e = MeasureText(m_TextFont, text);
        int32_t x = 0;
        // Outer left labels are right-aligned to the grid: with left_x 60 and text 30 wide, x is
        // 26 and the text ends 4 pixels short of the frame.
        switch (a.Side) {
        case 0:
            x = s.left_x - e.width - 4;
            break;
        case 1:
            x = s.left_x + s.width_x;
            break;
        case 2:
            x = s.left_x + s.width_x - e.width - 6;
            break;
        default:
            x = s.left_x + 4;
            break;
        }
        // y is the text's lower edge, counted downwards. A bottom label stands on its row, and a
        // top label hangs below it so that it stays within the grid's height.
        int32_t y = row;
        if (kind == ValueLabelKind::Top) {
            y = row + e.height;
        } else if (kind == ValueLabelKind::Tick) {
            // Sides 0 and 3 share the left edge, 1 and 2 the right. With row 100 and text 12 high
            // a lone label is centred, at y = 106; with both in use the outer one stands above the
            // row at 100 and the inner one hangs below it at 112.
            const int partner = a.Side == 0 ? 3 : a.Side == 3 ? 0 : a.Side == 1 ? 2 : 1;
            if (!used(partner))
                y = row + e.height / 2;
            else
                y = (a.Side == 0 || a.Side == 1) ? row : row + e.height;
        }
        if (!m_GlActive || !m_TextFont) continue;
        glColour(TranslateColor(s.fon_color));
        // The background reaches one pixel beyond the text on all sides and covers grid lines
        // behind it, so it must be drawn after the grid and before the text.
        quad(x - 1, y - e.height - 1, x + e.width + 1, y + 1);
        PrintAt(m_TextFont, x, y, a.Color, text);
    }
}
