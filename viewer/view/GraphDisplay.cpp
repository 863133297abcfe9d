/*
 * Carries a loaded document into the view's controls. TakeDisplaySettings copies the document's
 * axis, scale and style choices into ViewGraphData, and ShowDocumentInGraph reads them from there
 * as it sends the data. It sets the point count, passes X values and curves through pushNumericX
 * or pushDateX, settles the scale and registers the X extent with the linked axes. A held settings
 * block replaces most of the single property calls. ResendFromFraction later sends the graph
 * another part of the rows without touching styles or titles.
 */
#include "GraphDisplay.h"

#include "slices/LinkedAxes.h"
#include "text/UiTextTable.h"

#include "varnik/os/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr std::size_t kPushPoints = kGraphPushPoints;
constexpr std::size_t kPushCurves = kGraphPushCurves;

std::u16string u16(std::string_view s) {
    return varnik::os::utf8ToUtf16(s);
}

// The display's X coordinate mode and X axis type for each X kind of the
// document (kind 0 dates, 1 uniform column, 2 non-uniform column); a kind
// not listed keeps mode 0 and the document's axis type.
struct XKindRow {
    int32_t xKind;
    int32_t mode;
    int32_t axisType; // -1: the document's
};
// The modes are the values given to SetAltCoords: 0 for evenly spaced X, 1 for explicit
// coordinates, 2 for dates. Kind 2 is the one row that also replaces the axis type.
constexpr XKindRow kXKinds[] = {{1, 0, -1}, {2, 1, 2}, {0, 2, -1}};

// The last column whose id is 0, or -1.
std::ptrdiff_t xColumnOf(const DocArrayStructure& d) {
    // Starts from the shorter list, so the index found is valid in both. The test comes before the
    // decrement, so index 0 is still visited and the unsigned counter stops there: ids 0, 5, 0
    // give 2.
    for (std::size_t j = std::min(d.columns.size(), d.columnIds.size()); j-- > 0;)
        if (d.columnIds[j] == 0) return static_cast<std::ptrdiff_t>(j);
    return -1;
}

// Whether the dates are the X axis: a table says so with X kind 0; a signal
// laid out on a date axis keeps X kind 1 but has no X column, and its dates
// are then the only X it has.
bool datesAreX(const DocArrayStructure& d, std::ptrdiff_t xcol) {
    // Two dates are the least pushDateX can work with, as it takes its step from the first pair.
    return d.dates.size() >= 2 && (d.xKind == 0 || xcol < 0);
}

// `count` values of `column` from `first`, as floats, zeros past its end.
std::vector<float> floatsOf(const std::vector<double>& column, std::size_t first, std::size_t count) {
    // The result has exactly `count` values even when the column is shorter, because the control
    // reads as many as its point count says. Column 1, 2, 3 from row 2 with count 3 gives 3, 0, 0.
    std::vector<float> v(count, 0.0f);
    for (std::size_t i = 0; i < count && first + i < column.size(); ++i)
        v[i] = static_cast<float>(column[first + i]);
    return v;
}

bool hasNameAndUnit(const DocArrayStructure& d, std::size_t i) {
    return i < d.columnNames.size() && i < d.columnUnits.size();
}

std::string nameAt(const DocArrayStructure& d, std::size_t i) {
    return i < d.columnNames.size() ? d.columnNames[i] : std::string();
}

std::string unitAt(const DocArrayStructure& d, std::size_t i) {
    return i < d.columnUnits.size() ? d.columnUnits[i] : std::string();
}

// "name,  unit", the axis title form.
std::u16string axisTitle(const DocArrayStructure& d, std::size_t i) {
    return u16(nameAt(d, i) + ",  " + unitAt(d, i));
}

bool unitsFromEqual(const DocArrayStructure& d, std::size_t from) {
    const auto& u = d.columnUnits;
    // False when `from` is past the last unit; a single unit left equals itself and gives true.
    return from < u.size() && std::all_of(u.begin() + static_cast<std::ptrdiff_t>(from), u.end(),
                                          [&](const std::string& s) { return s == u[from]; });
}

// The decibel title from the unit of column 1: "дБ(1 мкм/с2)" gives
// "дБ( мкм/с)"; a unit of three characters or fewer is kept whole.
std::string decibelTitle(const DocArrayStructure& d, const std::u16string& db) {
    std::u16string source;
    if (d.columnNames.size() >= 2 && d.columnUnits.size() >= 2) source = u16(d.columnUnits[1]);
    // Lengths are in UTF-16 units, one for each Cyrillic letter. The example loses its first two
    // letters, then the brackets, digits, commas and points, and keeps its space. With no second
    // column the source stays empty and the brackets hold nothing.
    if (source.size() > 3) {
        source.erase(0, 2);
        std::erase_if(source, [](char16_t c) {
            return c == u'(' || c == u')' || (c >= u'0' && c <= u'9') || c == u',' || c == u'.';
        });
    }
    return varnik::os::utf16ToUtf8(db + u"(" + source + u")");
}

// Curve styles are the view's unless the held block describes the column.
bool blockKeepsStyles(const ViewGraphData& g, bool block, std::size_t column) {
    // The sign is checked before the cast, which would turn a negative number into a huge one. A
    // block with number 3 covers document columns 0 to 3.
    return block && g.m_settingsBlock->number >= 0 &&
           static_cast<std::size_t>(g.m_settingsBlock->number) >= column;
}

// Min and max of the values that are numbers (0, 0 when none is).
std::pair<double, double> rangeOf(const std::vector<double>& x) {
    // The bounds start crossed, so the first finite value replaces both; still crossed at the end
    // means no finite value was met.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : x)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return lo <= hi ? std::pair{lo, hi} : std::pair{0.0, 0.0};
}

// Needs e of at least 2, since the first step reads x[1]; the caller asks for more than two X
// values. With a block the axis, window and style calls are left out, but the coordinate mode, the
// range and the curve values are still handled.
void pushNumericX(const DocArrayStructure& d, ViewGraphData& g, const GraphDisplayTargets& t, bool block,
                  std::size_t xcol, std::size_t e) {
    CBelvarctrl1& graph = *t.graph;
    const std::vector<double>& column = d.columns[xcol];
    std::vector<double> x(e, 0.0);
    std::copy_n(column.begin(), std::min(e, column.size()), x.begin());
    const auto [lo, hi] = rangeOf(x);
    const double firstStep = x[1] - x[0];

    const std::vector<float> xf = floatsOf(x, 0, e);
    // Comes after the caller's SetSize, as the address carries no length. It must also precede the
    // window calls below, because taking coordinates can move the visible window.
    graph.AltC(xf.data());
    if (!block) graph.SetTypeAbs(2);

    // Tests for even spacing by comparing the median X with the middle of the two ends. 0, 1, 2,
    // 3, 4 gives 2 and 2, so X stays uniform; 0, 1, 4, 9, 16 gives 4 and 8, a gap not below the
    // first step of 1, so explicit coordinates are used. A first step of 0 also leads to explicit
    // coordinates unless a value is NaN.
    if (e >= 3) {
        const std::size_t h = e / 2;
        const double mid = e % 2 ? x[h] : (x[h - 1] + x[h]) / 2;
        if (std::fabs(mid - (x[0] + x[e - 1]) / 2) >= std::fabs(firstStep)) {
            if (!block) graph.SetAltCoords(1);
            g.m_xCoordMode = 1;
        }
    }
    // The mode may already be 1 from TakeDisplaySettings, for X kind 2. Then the window set by
    // AltC stands and t.range keeps its old values.
    if (g.m_xCoordMode != 1) {
        if (!block) graph.SetAltCoords(0);
        g.m_xCoordMode = 0;
        const double step = (hi - lo) / static_cast<double>(e);
        if (!block) {
            graph.SetXfirst(lo);
            graph.SetXend(hi + step);
        }
        if (t.range) {
            t.range->m_xFirst = lo;
            t.range->m_xEnd = hi + step;
            t.range->m_pointCount = static_cast<int32_t>(e);
            t.range->m_xStep = firstStep;
        }
    }

    // One column is X, so at most one fewer can be curves. Below, j walks the document's columns
    // and gi the control's curves; they part at the X column, which is skipped.
    const std::size_t curves = std::min(d.columns.size() - 1, kPushCurves);
    g.EnsureCurves(curves);
    graph.SetNumber(static_cast<int32_t>(curves));
    std::size_t gi = 0;
    for (std::size_t j = 0; j < d.columns.size() && gi < curves; ++j) {
        if (j == xcol) continue;
        const std::vector<float> y = floatsOf(d.columns[j], 0, e);
        const auto ind = static_cast<int32_t>(gi);
        graph.SetInd(ind);
        if (!blockKeepsStyles(g, block, j)) {
            graph.SetClrGrf(static_cast<uint32_t>(g.m_curveColors[gi]));
            graph.SetLineWidth(g.m_curveWidths[gi]);
            if (hasNameAndUnit(d, gi + 1)) {
                graph.FormatY(u16(nameAt(d, gi + 1) + " = %8.9g " + unitAt(d, gi + 1)));
                graph.PutChnText(u16(nameAt(d, gi + 1)), ind);
            }
            if (gi > 0)
                graph.SetValid(1);
            else
                graph.FormatX(u16(nameAt(d, 0) + " = %8.9g " + unitAt(d, 0)));
        }
        // The index is set again so that Paint goes to this curve whatever the style calls in
        // between did to it.
        graph.SetInd(ind);
        // The buffer lives for this pass of the loop only, so the control has to take the values
        // during the call.
        graph.Paint(y.data());
        ++gi;
    }
}

void pushDateX(const DocArrayStructure& d, ViewGraphData& g, const GraphDisplayTargets& t, bool block,
               std::ptrdiff_t xcol, std::size_t e) {
    CBelvarctrl1& graph = *t.graph;
    const std::vector<double>& dates = d.dates;
    if (!block) {
        graph.SetTextXAxis(GetUiTexts()[UiText::kTime]);
        if (!d.columnUnits.empty() && unitsFromEqual(d, 0)) graph.SetTextYAxis(axisTitle(d, 0));
    }
    const double first = dates.front(), last = dates.back();
    // When the first two dates are equal, the step is the mean over the first k intervals that is
    // not zero: 10, 10, 12 gives (12 - 10) / 2 = 1. It stays 0 if all dates are equal.
    double step = dates[1] - dates[0];
    for (std::size_t k = 2; step == 0 && k < dates.size(); ++k)
        step = (dates[k] - first) / static_cast<double>(k);
    // The graph shows no further than the last date that is pushed, while t.range below gets the
    // last date of the whole document.
    const double shownEnd = dates.size() > kPushPoints ? dates[kPushPoints - 1] : last;

    if (!block) graph.SetAltCoords(2);
    g.m_xCoordMode = 2;
    graph.AltDate(dates.data());

    const std::size_t curves = std::min(d.columns.size(), kPushCurves);
    g.EnsureCurves(curves);
    graph.SetNumber(static_cast<int32_t>(curves));
    std::size_t gi = 0;
    for (std::size_t j = 0; j < d.columns.size() && gi < curves; ++j) {
        if (static_cast<std::ptrdiff_t>(j) == xcol) continue;
        const std::vector<float> y = floatsOf(d.columns[j], 0, e);
        const auto ind = static_cast<int32_t>(gi);
        graph.SetInd(ind);
        if (!blockKeepsStyles(g, block, j)) {
            graph.SetClrGrf(static_cast<uint32_t>(g.m_curveColors[gi]));
            graph.SetLineWidth(g.m_curveWidths[gi]);
            if (hasNameAndUnit(d, gi)) {
                graph.FormatY(u16(nameAt(d, gi) + " %8.9g " + unitAt(d, gi)));
                graph.PutChnText(u16(nameAt(d, gi)), ind);
            }
            if (gi > 0)
                graph.SetValid(1);
            else
                graph.FormatX(u"%2d:%02d:%02d %02d.%02d.%04d");
        }
        graph.Paint(y.data());
        ++gi;
    }

    if (!block) {
        graph.SetXfirst(first);
        graph.SetXend(shownEnd);
    }
    if (t.range) {
        t.range->m_xFirst = first;
        t.range->m_xEnd = last;
        t.range->m_pointCount = static_cast<int32_t>(e);
        t.range->m_xStep = step;
    }
}

// The row the imported data's step offset points to, or -1 when it points
// nowhere a cursor can stand (before the data, or a step that is no number).
int32_t stepOffsetRow(const DocArrayStructure& d) {
    // With a step offset of 5, file data starting 2 after the request and a sample step of 0.5,
    // the row is (5 + 2) / 0.5 = 14. A step of 0 gives infinity or NaN, and the range check must
    // come before the cast, which is undefined for values that do not fit.
    const double s = CLorvaneDocCore::SampleStep(d.currentRequest);
    const double shift = static_cast<double>(d.fileSignal.startTime - d.currentRequest.startTime);
    const double row = std::trunc((d.stepOffset + shift) / s);
    if (!std::isfinite(row) || row < 0 || row > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(row);
}

} // namespace

// Resets what an earlier document left in the view, then copies the new choices. The flag for the
// settings block is set only if the document has a block and the view has one to copy into;
// ShowDocumentInGraph relies on both.
void TakeDisplaySettings(const CLorvaneDocCore& doc, ViewGraphData& g) {
    const DocArrayStructure& d = doc.m_data;
    g.m_xCoordMode = 0;
    g.ResetCurves(d.columns.size());
    g.m_hasSettingsBlock = 0;
    if (d.dataReady == 1) {
        g.m_typeXAxis = d.TypeXAxis;
        g.m_typeYAxis = d.TypeYAxis;
        g.m_typeLine = d.TypeLine;
        g.m_clrFon = d.ClrFon;
        g.m_spectr = d.Spectr;
        g.m_mathLX = d.MathLX;
        g.m_mathDX = d.MathDX;
        g.m_mathLY = d.MathLY;
        g.m_mathDY = d.MathDY;
        // Entries 0..ind where the document's lists hold them.
        const std::size_t listed = std::max(d.curveColors.size(), d.curveWidths.size());
        // The index is inclusive, hence the + 1: ind 2 with five colours gives three entries, a
        // negative ind none. The two lists may differ in length, so the loop checks each one
        // separately.
        const std::size_t upTo = d.ind < 0 ? 0 : std::min(static_cast<std::size_t>(d.ind) + 1, listed);
        g.EnsureCurves(upTo);
        for (std::size_t i = 0; i < upTo; ++i) {
            if (i < d.curveColors.size()) g.m_curveColors[i] = d.curveColors[i];
            if (i < d.curveWidths.size()) g.m_curveWidths[i] = d.curveWidths[i];
        }
        if (d.hasGraphSettings && d.graphSettings && g.m_settingsBlock) {
            *g.m_settingsBlock = *d.graphSettings;
            g.m_hasSettingsBlock = 1;
        }
    } else {
        g.m_typeXAxis = 0;
        g.m_typeYAxis = 0;
        g.m_typeLine = 0;
        g.m_spectr = 1;
        g.m_mathLX = g.m_mathDX = g.m_mathLY = g.m_mathDY = 0;
        g.m_clrFon = static_cast<int32_t>(kWhite);
    }

    g.m_yAxisTitle.clear();
    const std::u16string& db = GetUiTexts()[UiText::kDecibel];
    for (const std::string& unit : d.columnUnits) {
        const std::u16string u = u16(unit);
        if (!db.empty() && u.find_first_of(db) != std::u16string::npos) {
            g.m_yAxisTitle = decibelTitle(d, db);
            break;
        }
    }

    // Runs last because a kind's axis type has to replace the one copied from the document above.
    for (const XKindRow& row : kXKinds)
        if (row.xKind == d.xKind) {
            g.m_xCoordMode = row.mode;
            if (row.axisType >= 0) g.m_typeXAxis = row.axisType;
        }
}

bool ShowDocumentInGraph(const CLorvaneDocCore& doc, ViewGraphData& g, const GraphDisplayTargets& t) {
    const DocArrayStructure& d = doc.m_data;
    // Comes before the graph is checked, so the plotter is filled even when there is no graph or
    // the document's data is not ready.
    if (d.plotter) ShowDocumentInXYPlot(doc, t);
    if (!t.graph || !t.graph->IsCreated()) return false;
    CBelvarctrl1& graph = *t.graph;

    if (d.dataReady != 1) {
        // A spectrogram: its control read the file; only its X extent is linked.
        if (t.spectrogram && t.spectrogram->IsCreated()) {
            LinkedKey key;
            key.size = t.spectrogram->GetSize();
            key.xend = t.spectrogram->GetXend();
            key.xfirst = t.spectrogram->GetXfirst();
            GetLinkedAxesRegistry().Register(t.spectrogram->GetSafeHwnd(), key);
        }
        return false;
    }

    const bool block = g.m_hasSettingsBlock && g.m_settingsBlock;
    if (block) {
        Struct_belvar& b = *g.m_settingsBlock;
        // The size mark and the capped count are put right before sending: the recording control
        // refuses a block with another size mark, and the count must not promise more points than
        // are pushed.
        b.sizeofgrid = kBelvarBlockSize;
        if (b.size > kGraphPushPoints) b.size = kGraphPushPoints;
        graph.OutWindPtr(&b);
    } else {
        graph.SetAltCoords(g.m_xCoordMode);
        graph.SetSpectr(g.m_spectr);
        graph.SetTypeXAxis(g.m_typeXAxis);
        graph.SetTypeYAxis(g.m_typeYAxis);
        graph.SetTypeLine(g.m_typeLine);
    }
    // A stored value past 24 bits (the not-given -1 among them) is no colour.
    const auto fon = static_cast<uint32_t>(g.m_clrFon);
    // Sent with or without a block, and after it, so the view's background replaces the block's.
    graph.SetClrFon(fon >= 0x1000000u ? kWhite : fon);

    const std::ptrdiff_t xcol = xColumnOf(d);
    const std::size_t xLength = xcol >= 0 ? d.columns[static_cast<std::size_t>(xcol)].size() : 0;
    const bool dateX = datesAreX(d, xcol);
    const std::size_t e = std::min(dateX ? d.dates.size() : xLength, kPushPoints);
    // Must come before any array is passed, since AltC, AltDate and Paint receive bare addresses
    // and the control reads as many values as this count says.
    graph.SetSize(static_cast<int32_t>(e));

    if (!block) {
        if (!d.columnNames.empty() && !d.columnUnits.empty()) graph.SetTextXAxis(axisTitle(d, 0));
        // A decibel title wins; otherwise column 1 names the axis when all units from there on are
        // equal. With mixed units no title is sent here.
        if (!g.m_yAxisTitle.empty())
            graph.SetTextYAxis(u16(g.m_yAxisTitle));
        else if (d.columnUnits.size() >= 2 && d.columnNames.size() >= 2 && unitsFromEqual(d, 1))
            graph.SetTextYAxis(axisTitle(d, 1));
    }

    if (!dateX) {
        // With two X values or fewer no curve is sent, but the scale, scroll bar and linked axes
        // below are still handled.
        if (xcol >= 0 && xLength > 2) pushNumericX(d, g, t, block, static_cast<std::size_t>(xcol), e);
    } else {
        pushDateX(d, g, t, block, xcol, e);
    }

    if (d.stepOffset != 0) {
        const int32_t row = stepOffsetRow(d);
        if (row >= 0 && !block) graph.SetPx(row);
    }

    if (!block) {
        // A stored width of 0.0001 or less counts as not given. X then takes the visible window,
        // read back from the control because the push functions may have changed it: 2 to 10 gives
        // start 2 and width 8. Y is scaled by the control itself, which has to follow the Paint
        // calls that bring the values.
        if (g.m_mathDX > 0.0001f) {
            graph.SetMathlx(g.m_mathLX);
            graph.SetMathdx(g.m_mathDX);
        } else {
            const double xfirst = graph.GetXfirst();
            const double xend = graph.GetXend();
            graph.SetMathlx(xfirst);
            graph.SetMathdx(xend - xfirst);
        }
        if (g.m_mathDY > 0.0001f) {
            graph.SetMathly(g.m_mathLY);
            graph.SetMathdy(g.m_mathDY);
        } else {
            graph.AutoScaleY();
        }
    }

    if (t.updateScrollBar) t.updateScrollBar();
    LinkedKey key;
    // Read back from the control, so the linked axes get the count and window it holds and not
    // those asked for.
    key.size = graph.GetSize();
    key.xend = graph.GetXend();
    key.xfirst = graph.GetXfirst();
    GetLinkedAxesRegistry().Register(graph.GetSafeHwnd(), key);
    return true;
}

// Draws column 2 against column 1 and needs names and units for both, so it does nothing with
// fewer than three of any list. Column 0 is not drawn but still limits the point count.
void ShowDocumentInXYPlot(const CLorvaneDocCore& doc, const GraphDisplayTargets& t) {
    if (!t.plotter || !t.plotter->IsCreated()) return;
    const DocArrayStructure& d = doc.m_data;
    if (d.columns.size() <= 2 || d.columnNames.size() < 3 || d.columnUnits.size() < 3) return;
    CPlotterxyctrl1& plotter = *t.plotter;
    plotter.SetTitleX(u16(d.columnNames[1] + ", " + d.columnUnits[1]));
    plotter.SetTitleY(u16(d.columnNames[2] + ", " + d.columnUnits[2]));
    plotter.FormatX(u16(d.columnNames[1] + " = %.3f " + d.columnUnits[1]));
    plotter.FormatY(u16(d.columnNames[2] + " = %.3f " + d.columnUnits[2]));
    std::size_t n = d.columns[0].size();
    // The shortest column sets the count, so neither array needs padding: lengths 100, 100 and 80
    // give 80.
    for (const std::vector<double>& c : d.columns)
        n = std::min(n, c.size());
    n = std::min<std::size_t>(n, std::numeric_limits<int32_t>::max());
    plotter.SetPointCount(static_cast<int32_t>(n));
    const std::vector<float> x = floatsOf(d.columns[1], 0, n);
    const std::vector<float> y = floatsOf(d.columns[2], 0, n);
    // Both arrays end with this function, so the callback must use or copy them before it returns.
    if (t.setXYData) t.setXYData(x.data(), y.data(), static_cast<int>(n));
}

// Sends the graph the rows from a scroll position given in millionths of a column's length. It
// returns the start row of the last column sent, or 0 when there is no graph or no curve.
int ResendFromFraction(const CLorvaneDocCore& doc, LPARAM fraction, const GraphDisplayTargets& t) {
    if (!t.graph || !t.graph->IsCreated()) return 0;
    CBelvarctrl1& graph = *t.graph;
    const DocArrayStructure& d = doc.m_data;
    const std::ptrdiff_t xcol = xColumnOf(d);
    const std::size_t others = d.columns.size() - (xcol >= 0 ? 1 : 0);
    if (others == 0) return 0;
    // The check above guarantees at least one column, so taking one away cannot wrap below zero.
    const std::size_t number = std::min(d.columns.size() - (d.dates.empty() ? 1 : 0), kPushCurves);
    graph.SetNumber(static_cast<int32_t>(number));

    int startRow = 0;
    std::size_t sent = 0; // the values each array holds: at least the control's point count
    std::size_t gi = 0;
    for (std::size_t j = 0; j < d.columns.size() && gi < kPushCurves; ++j) {
        if (static_cast<std::ptrdiff_t>(j) == xcol) continue;
        const std::vector<double>& column = d.columns[j];
        const double n = static_cast<double>(column.size());
        // 250000 of 1,000 rows gives row 250. A negative position becomes 0, and one at or past
        // the end becomes the column's length, which leaves no rows to copy.
        const double at = std::floor(static_cast<double>(fraction) / 1000000.0 * n);
        const std::size_t start = at > 0 ? (at < n ? static_cast<std::size_t>(at) : column.size()) : 0;
        startRow = static_cast<int>(start);
        graph.SetInd(static_cast<int32_t>(gi));
        // The first curve sets the point count for all of them; later columns are padded with
        // zeros or cut to the same length.
        if (gi == 0) {
            const std::size_t size = std::min(column.size() - start, kPushPoints);
            graph.SetSize(static_cast<int32_t>(size));
            // A count the control refuses leaves its old one: the arrays cover both.
            sent = std::max(size, static_cast<std::size_t>(std::max(0, graph.GetSize())));
            if (datesAreX(d, xcol)) {
                // Filled with the last date first, so rows past the end repeat it and the axis
                // does not fall back to zero. datesAreX has made sure that a last date exists.
                std::vector<double> dates(sent, d.dates.back());
                for (std::size_t i = 0; i < sent && start + i < d.dates.size(); ++i)
                    dates[i] = d.dates[start + i];
                graph.AltDate(dates.data());
            }
        }
        const std::vector<float> y = floatsOf(column, start, sent);
        graph.Paint(y.data());
        ++gi;
    }
    return startRow;
}
