// Belvar's colour lines.
#include "belvar_colorlines.h"

#include "belvar_text.h"
#include "report/Report.h"
#include "varnik/ui/olectl.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <string_view>

using namespace belvargl;

namespace {

constexpr std::string_view kCtrlFile = "BelvarCtrl";

} // namespace

// Resizing keeps the records of the lines below both the old and the new count. Added lines start
// with the record's defaults, and lines past a smaller count are lost with their spans.
int32_t BelvarColorLines::SetCount(int32_t count) {
    if (count < 0) return -1;
    m_Lines.resize(static_cast<std::size_t>(count));
    CheckNotEmpty(m_Lines, "Point 100", ReportApplicationName(), kCtrlFile, "CBelvarCtrl::SetColorLineCount");
    return 0;
}

// The pointer goes into the vector, so it must not be kept across SetCount, which may move or drop
// the record.
ColorLineRecord* BelvarColorLines::Line(int32_t number) {
    if (number < 0 || number >= static_cast<int32_t>(m_Lines.size())) return nullptr;
    return &m_Lines[static_cast<std::size_t>(number)];
}

int32_t BelvarColorLines::SetSpans(int32_t number, const int32_t* begins, const int32_t* ends,
                                   const uint32_t* colours, int32_t count) {
    ColorLineRecord* line = Line(number);
    // All checks come before the first change, so a refused call leaves the old spans whole. With
    // count 0 the arrays may be null, and the line loses its spans.
    if (!line || count < 0 || (count > 0 && (!begins || !ends || !colours))) return -1;
    line->spans.resize(static_cast<std::size_t>(count));
    CheckNotEmpty(line->spans, "Point 101", ReportApplicationName(), kCtrlFile,
                  "CBelvarCtrl::SetColorLineSpans");
    // Only the size is set here; Layout clears the pixel spans and fills them again from the
    // mapping of its frame.
    line->pixelSpans.resize(static_cast<std::size_t>(count));
    CheckNotEmpty(line->pixelSpans, "Point 102", ReportApplicationName(), kCtrlFile,
                  "CBelvarCtrl::SetColorLineSpans");
    for (int32_t i = 0; i < count; ++i) {
        ColorLineSpan& span = line->spans[static_cast<std::size_t>(i)];
        span.beginIndex = begins[i];
        span.endIndex = ends[i];
        span.colour = COleControl::TranslateColor(colours[i]);
    }
    // One flag serves the whole line, so the last setter called decides which pair of ends Layout
    // reads. The resize keeps the other pair's old values in reused spans, where they go unread.
    line->byIndex = true;
    return 0;
}

int32_t BelvarColorLines::SetSpansByTime(int32_t number, const double* begins, const double* ends,
                                         const uint32_t* colours, int32_t count) {
    ColorLineRecord* line = Line(number);
    if (!line || count < 0 || (count > 0 && (!begins || !ends || !colours))) return -1;
    line->spans.resize(static_cast<std::size_t>(count));
    CheckNotEmpty(line->spans, "Point 103", ReportApplicationName(), kCtrlFile,
                  "CBelvarCtrl::SetColorLineSpansByTime");
    line->pixelSpans.resize(static_cast<std::size_t>(count));
    CheckNotEmpty(line->pixelSpans, "Point 104", ReportApplicationName(), kCtrlFile,
                  "CBelvarCtrl::SetColorLineSpansByTime");
    for (int32_t i = 0; i < count; ++i) {
        ColorLineSpan& span = line->spans[static_cast<std::size_t>(i)];
        span.beginTime = begins[i];
        span.endTime = ends[i];
        span.colour = COleControl::TranslateColor(colours[i]);
    }
    line->byIndex = false;
    return 0;
}

void BelvarColorLines::Layout(const CRect& bounds, const ColorLineView& view) {
    const int32_t strips = StripsHeight();
    for (std::size_t n = 0; n < m_Lines.size(); ++n) {
        ColorLineRecord& line = m_Lines[n];
        // The strips are stacked up from the lower edge of the bottom margin. With top 16, height
        // 200, bottom 120 and two lines, strips is 68: the first band runs from 267 to 297, the
        // second from 301 to 331, leaving 4 pixels between them.
        const int32_t top = view.top + view.height + view.bottom - strips - 1 + 34 * int32_t(n);
        line.band = CRect(bounds.left + 1, top, bounds.right - 1, top + 30);
        line.x0 = float(view.left + 1);
        line.x1 = float(view.left + view.width - 1);
        line.pixelSpans.clear();
        if (line.byIndex) {
            for (const ColorLineSpan& sp : line.spans) {
                float l = 0, r = 0;
                // Both ends need a pixel; a span with one unmapped end is dropped whole, not cut
                // at the edge.
                if (!view.pixelOfIndex || !view.pixelOfIndex(sp.beginIndex, l) ||
                    !view.pixelOfIndex(sp.endIndex, r))
                    continue;
                line.pixelSpans.push_back({l, r, sp.colour});
            }
        } else if (view.pixelAfterTime) {
            for (const ColorLineSpan& sp : line.spans)
                line.pixelSpans.push_back(
                    {view.pixelAfterTime(sp.beginTime), view.pixelAfterTime(sp.endTime), sp.colour});
        }
    }
}

void BelvarColorLines::Draw(uint32_t glyphListBase, int32_t glyphHeight) const {
    for (const ColorLineRecord& line : m_Lines) {
        double b = line.band.top;
        if (!line.name.empty()) {
            DrawBitmapText(glyphListBase, line.x0, line.band.top + glyphHeight - 4, line.name,
                           line.textColour);
            // A name takes the upper part of the band and the bar gets the rest. With band.top 267
            // and glyphHeight 14, the text is placed at 277 and the bar fills 278 to 297.
            b = line.band.top + glyphHeight - 3;
        }
        const double bottom = line.band.bottom;
        glColour(line.background);
        quad(line.x0, b, line.x1, bottom);
        for (const ColorLinePixelSpan& sp : line.pixelSpans) {
            float l = sp.left, r = sp.right;
            // Reversed spans have to go before the widening below, which would otherwise turn them
            // into a one-pixel mark. A short span stays visible: with x0 at 17, a span from 10 to
            // 17.4 is cut to 17..17.4 and then widened to 17..18.
            if (r < line.x0 || l > line.x1 || r < l) continue;
            l = std::max(l, line.x0);
            r = std::min(r, line.x1);
            if (r - l < 1) r = l + 1;
            glColour(sp.colour);
            quad(l, b, r, bottom);
        }
        // The outline comes last so that the spans don't paint over it; the half-pixel shifts put
        // its lines on pixel centres.
        glColour(0);
        glLineWidth(1);
        glBegin(GL_LINE_LOOP);
        glVertex2d(line.x0 + 0.5, b + 0.5);
        glVertex2d(line.x1 - 0.5, b + 0.5);
        glVertex2d(line.x1 - 0.5, bottom - 0.5);
        glVertex2d(line.x0 + 0.5, bottom - 0.5);
        glEnd();
    }
}
