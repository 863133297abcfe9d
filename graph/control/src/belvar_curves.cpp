// Belvar's curves: each visible curve reduced to one PixelRecord per drawing
// column (the highest and the lowest row of the samples that fall into a
// pixel column, or one record per point while the points are sparse), so
// that a curve of any length costs no more to draw than the grid is wide;
// the five line styles with their fills drawn from the records.
//
// The records of a curve are rebuilt only when its samples, the view or the
// geometry they were made for changed (or while step and line curves are
// mixed); a frame without new data draws the kept records. The reduction
// takes the smallest and the largest drawable sample of a column and maps
// only those two to rows (the row mapping is monotonic), so each sample is
// read once and compared, never mapped.
//
// The styles put their primitives into the object's batch, which goes to
// OpenGL through the segment queue (BelvarSegments); a line curve in the
// column mode is one list of segments: each column's bar from its top to
// its bottom row (two vertices) and a join only where neighbouring columns
// are apart or their ranges do not meet, so a dense curve costs about two
// vertices a column.
#include "belvar_curves.h"

#include "graphengine/GraphEngine.h"

#include "graphengine/Parallel.h"
#include "graphsettings/TextFunctions.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

using namespace belvargl;

namespace {

constexpr int32_t kNoRow = kNoPixelRow;
constexpr int32_t kUnset = INT32_MAX;

} // namespace

void NormalizeSpan(PixelRecord& r, int32_t topBound, int32_t bottomBound) {
    if (r.y1 == kUnset) r.y1 = kNoRow;
    if (r.y1 == kNoRow && r.y2 == kNoRow) {
        r.valid = 0;
        r.single = 1;
        r.middle = r.top = r.bottom = kNoRow;
        return;
    }
    if (r.y1 == kNoRow) r.y1 = r.y2;
    if (r.y2 == kNoRow) r.y2 = r.y1;
    r.valid = 1;
    r.top = std::clamp(r.y1, topBound, bottomBound);
    r.bottom = std::clamp(r.y2, topBound, bottomBound);
    r.single = r.top == r.bottom;
    r.middle = r.single ? r.top : (r.top + r.bottom) / 2;
}

// ---- the records

int32_t BelvarCurves::SampleRow(int curve, int32_t point) const {
    const int32_t size = m_Graph.Block().size;
    const int64_t at = int64_t(curve) * size + point;
    if (curve < 0 || point < 0 || point >= size || at >= m_Graph.Samples().Size()) return kNoRow;
    return m_Graph.YToRow(m_Graph.Samples()[static_cast<int32_t>(at)], curve);
}

bool BelvarCurves::RecordsStale(int r) {
    const Struct_belvar& s = m_Graph.Block();
    const CurveScales sc = m_Graph.Scales();
    const RecordKey key{sc.scaleY,
                        sc.offsetY,
                        s.top_y,
                        s.height_y,
                        s.indexViewX_left,
                        s.indexViewX_rigth,
                        m_Graph.ColumnCount(),
                        m_Graph.OnePointPerColumn(),
                        s.type_line[r] == 0,
                        s.type_fill[r],
                        s.type_grf[r],
                        s.graph_axis[r],
                        sc.typeY,
                        sc.hideZeros,
                        s.left_x,
                        s.width_x,
                        sc.scaleX,
                        sc.offsetX,
                        s.math_min_y,
                        s.math_width_y};
    RecordKey& kept = m_RecordKeys[static_cast<std::size_t>(r)];
    if (key == kept) return false;
    kept = key;
    return true;
}

void BelvarCurves::RebuildRecords(int r) {
    const Struct_belvar& s = m_Graph.Block();
    std::vector<PixelRecord>& rec = m_PixelRecords[static_cast<std::size_t>(r)];
    rec.assign(static_cast<std::size_t>(std::max(m_Graph.ColumnCount(), 0)) + 1, PixelRecord{});
    const int32_t T = s.top_y, B = s.top_y + s.height_y - 1;
    const int32_t left = s.indexViewX_left, right = s.indexViewX_rigth;
    const bool filled = s.type_fill[r] == 1;
    const int32_t grf = s.type_grf[r];
    int32_t base = s.top_y + s.height_y - 2;
    if (grf == 1 && s.math_width_y != 0) base += RoundToInt((s.height_y - 2) / s.math_width_y * s.math_min_y);
    const bool toBase = filled && grf != 2;
    const bool fromBefore = filled && grf == 2;
    const int32_t size = s.size;
    if (size <= 0 || int64_t(r + 1) * size > m_Graph.Samples().Size()) return;
    const float* V = m_Graph.Samples().Data() + std::size_t(r) * std::size_t(size);

    if (m_Graph.OnePointPerColumn()) {
        const int32_t n = std::min<int32_t>(right - left + 1, int32_t(rec.size()));
        for (int32_t k = 0; k < n; ++k) {
            PixelRecord& p = rec[std::size_t(k)];
            p.y1 = m_Graph.YToRow(V[left + k], r);
            if (!filled)
                p.y2 = p.y1;
            else if (toBase)
                p.y2 = base;
            NormalizeSpan(p, T, B);
        }
        if (fromBefore) {
            int j = r - 1;
            while (j >= 0 && !s.valid[j])
                --j;
            if (j < 0) return;
            const std::vector<PixelRecord>& before = m_PixelRecords[std::size_t(j)];
            for (int32_t k = 0; k < n && std::size_t(k) < before.size(); ++k) {
                PixelRecord& p = rec[std::size_t(k)];
                const int32_t l = p.top, m = before[std::size_t(k)].top;
                if (l < m) {
                    p.bottom = m - 1;
                } else {
                    p.top = m + 1;
                    p.bottom = l;
                }
            }
        }
        return;
    }

    const std::vector<graphengine::ColumnRun>& table =
        s.type_line[r] != 0 ? m_Graph.LineColumns() : m_Graph.StepEdges();
    if (table.empty()) return;
    const graphengine::SampleFilter ok = m_Graph.SampleFilter();
    // The extremes of a column come from the curve's summary (whole blocks
    // and the ends between them), or from every sample without one.
    const graphengine::SampleSummary* sum = m_Graph.Summary(r, m_SplitRecords);
    const float* before = r >= 1 && int64_t(r) * size <= m_Graph.Samples().Size()
                              ? m_Graph.Samples().Data() + std::size_t(r - 1) * std::size_t(size)
                              : nullptr;
    // Where each column's points begin; the columns are then independent.
    const int32_t columns =
        int32_t(std::min<std::size_t>(std::size_t(std::max(m_Graph.ColumnCount(), 0)), table.size()));
    std::vector<int32_t> starts(std::size_t(columns) + 1);
    int32_t k = 0;
    {
        int64_t at = left;
        for (; k < columns && at <= right; ++k) {
            starts[std::size_t(k)] = int32_t(at);
            at += std::min<int64_t>(table[std::size_t(k)].count, right - at + 1);
        }
        starts[std::size_t(k)] = int32_t(std::min<int64_t>(at, int64_t(right) + 1));
    }
    const int32_t used = k;
    const auto reduce = [&](int64_t from, int64_t to) {
        for (int64_t c = from; c < to; ++c) {
            const int32_t at = starts[std::size_t(c)];
            const int32_t n = starts[std::size_t(c) + 1] - at;
            PixelRecord& p = rec[std::size_t(c)];
            if (n >= 2) {
                float lo = 0, hi = 0;
                const bool any = sum ? sum->Extremes(V, at, int64_t(at) + n, lo, hi)
                                     : graphengine::DrawableExtremes(V + at, n, ok, lo, hi);
                if (any) {
                    const int32_t a = m_Graph.YToRow(lo, r), b = m_Graph.YToRow(hi, r);
                    p.y1 = std::min(a, b);
                    p.y2 = std::max(a, b);
                    if (p.y1 == kUnset) p.y1 = kNoRow;
                } else {
                    p.y1 = p.y2 = kNoRow;
                }
            } else if (n == 1) {
                const int32_t row = m_Graph.YToRow(V[at], r);
                p.y1 = row == kUnset ? kNoRow : row;
                p.y2 = row;
            } else {
                p.y1 = p.y2 = kNoRow;
            }
            if (toBase) {
                p.y2 = base;
            } else if (fromBefore && before) {
                // The curve before at the last point of the column: the point
                // after it lies beyond the visible range at the last column.
                const int32_t last = std::clamp(at + std::max(n, 1) - 1, left, right);
                p.y2 = m_Graph.YToRow(before[last], r - 1);
            }
            NormalizeSpan(p, T, B);
        }
    };
    // A curve alone with many points is cut into ranges of columns.
    if (m_SplitRecords && int64_t(right) - left + 1 >= m_SplitFrom)
        graphengine::ParallelRanges(0, used, 64, reduce);
    else
        reduce(0, used);
    PixelRecord& end = rec[std::size_t(k)];
    end.y1 = end.y2 = kNoRow;
    NormalizeSpan(end, T, B);
    if (k >= 1) {
        PixelRecord& last = rec[std::size_t(k - 1)];
        if (last.y1 == kUnset) last.y1 = kNoRow;
        NormalizeSpan(last, T, B);
    }
}

void BelvarCurves::KeepDrawnColumns(int r) {
    std::vector<graphengine::DrawnColumn>* kept = m_Graph.DrawnColumns(r);
    if (!kept) return;
    const std::vector<PixelRecord>& rec = m_PixelRecords[std::size_t(r)];
    std::vector<graphengine::DrawnColumn>& out = *kept;
    out.resize(rec.size());
    for (std::size_t k = 0; k < rec.size(); ++k)
        out[k] =
            rec[k].valid ? graphengine::DrawnColumn{rec[k].top, rec[k].bottom} : graphengine::DrawnColumn{};
}

void BelvarCurves::BeginFrame() {
    const Struct_belvar& s = m_Graph.Block();
    const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
    m_VisibleCurves = 0;
    for (int i = 0; i < count; ++i)
        if (s.valid[i]) ++m_VisibleCurves;
}

// ---- the styles

int32_t BelvarCurves::LineWidth(int r, bool highlighted) const {
    int32_t w = m_Graph.Block().line_width[r];
    if (m_VisibleCurves > 10) --w;
    if (w <= 0) w = 1;
    return highlighted ? w + 1 : w;
}

const CurveBatch& BelvarCurves::Batch(int r, bool highlighted) {
    CurveBatch& b = m_CurveBatch;
    b.clear();
    if (r < 0 || r >= kBelvarMaxGraphs) return b;
    const Struct_belvar& s = m_Graph.Block();
    if (m_RecordsPrepared[std::size_t(r)]) {
        m_RecordsPrepared[std::size_t(r)] = 0; // rebuilt for this frame already
    } else {
        const bool stale = RecordsStale(r);
        if (m_Graph.NewData(r) || stale || m_Graph.HasMixedLineTypes()) {
            RebuildRecords(r);
            KeepDrawnColumns(r);
            m_Graph.DataTaken(r);
        }
    }
    const float w = float(LineWidth(r, highlighted));
    const uint32_t colour = s.graph_color[r];
    const bool filled = s.type_fill[r] == 1;
    switch (s.type_line[r]) {
    case 0:
        if (filled)
            BatchFilledStepCurve(r, colour);
        else
            BatchStepCurve(r, colour, w);
        break;
    case 1:
        if (filled)
            BatchFilledLineCurve(r, colour);
        else
            BatchLineCurve(r, colour, w);
        break;
    default:
        BatchDashedCurve(r, colour, w);
        break;
    }
    return b;
}

void BelvarCurves::BatchStepCurve(int r, uint32_t colour, float w) {
    const std::vector<graphengine::ColumnRun>& e = m_Graph.StepEdges();
    const std::vector<PixelRecord>& rec = m_PixelRecords[std::size_t(r)];
    CurveBatch& b = m_CurveBatch;
    if (e.empty()) return;
    const std::size_t n = std::min(rec.size(), e.size() - 1);
    if (m_Graph.OnePointPerColumn()) {
        bool open = false;
        for (std::size_t k = 0; k < n; ++k) {
            const PixelRecord& p = rec[k];
            if (!p.valid) {
                if (open) b.end();
                open = false;
                continue;
            }
            if (!open) b.begin(kPrimLineStrip, colour, w);
            open = true;
            b.add(e[k].pixel, p.middle);
            b.add(e[k + 1].pixel, p.middle);
        }
        if (open) b.end();
        return;
    }
    b.begin(kPrimLines, colour, w);
    for (std::size_t k = 0; k < n; ++k) {
        const PixelRecord& p = rec[k];
        if (!p.valid) continue;
        const int32_t x = e[k].pixel, nx = e[k + 1].pixel;
        if (k >= 1 && rec[k - 1].valid) ColumnJoin(x, rec[k - 1], p);
        ColumnSpan(x, nx, p);
    }
    b.end();
}

void BelvarCurves::ColumnSpan(int32_t x, int32_t nx, const PixelRecord& p) {
    CurveBatch& b = m_CurveBatch;
    if (p.single) {
        b.add(x, p.middle);
        b.add(nx, p.middle);
    } else if (nx - x <= 1) {
        b.add(x, p.top);
        b.add(x, p.bottom + 1);
    } else {
        for (int32_t c = x; c < nx; ++c) {
            b.add(c, p.top);
            b.add(c, p.bottom + 1);
        }
    }
}

void BelvarCurves::ColumnJoin(int32_t x, const PixelRecord& a, const PixelRecord& p) {
    CurveBatch& b = m_CurveBatch;
    int32_t from = 0, to = 0;
    if (a.single && p.single) {
        if (a.middle == p.middle) return;
        from = a.middle;
        to = p.middle;
    } else if (a.single || p.single) {
        const PixelRecord& one = a.single ? a : p;
        const PixelRecord& range = a.single ? p : a;
        if (one.middle < range.top) {
            from = one.middle;
            to = range.top;
        } else if (one.middle > range.bottom) {
            from = range.bottom;
            to = one.middle;
        } else {
            return;
        }
    } else if (a.bottom < p.top) {
        from = a.bottom;
        to = p.top;
    } else if (p.bottom < a.top) {
        from = p.bottom;
        to = a.top;
    } else {
        return;
    }
    if (from > to) std::swap(from, to);
    b.add(x, from);
    b.add(x, to + 1);
}

void BelvarCurves::BatchFilledStepCurve(int r, uint32_t colour) {
    const std::vector<graphengine::ColumnRun>& e = m_Graph.StepEdges();
    const std::vector<PixelRecord>& rec = m_PixelRecords[std::size_t(r)];
    CurveBatch& b = m_CurveBatch;
    if (e.size() < 2) return;
    const std::size_t n = std::min(rec.size(), e.size() - 1);
    const bool bars = m_Graph.Block().type_x_axis != 1 && e[1].pixel - e[0].pixel > 5;
    b.begin(kPrimQuads, colour, 1);
    for (std::size_t k = 0; k < n; ++k) {
        const PixelRecord& p = rec[k];
        if (!p.valid) continue;
        const double l = bars ? e[k].pixel + 1 : e[k].pixel, rt = bars ? e[k + 1].pixel - 1 : e[k + 1].pixel;
        b.add(l, p.top);
        b.add(rt, p.top);
        b.add(rt, p.bottom + 1);
        b.add(l, p.bottom + 1);
    }
    b.end();
    if (!bars) return;
    constexpr uint32_t kOutline = 0x1A1A1A; // 0.1 of each channel
    for (std::size_t k = 0; k < n; ++k) {
        const PixelRecord& p = rec[k];
        if (!p.valid) continue;
        b.begin(kPrimLineLoop, kOutline, 1);
        b.add(e[k].pixel + 1, p.top);
        b.add(e[k + 1].pixel - 1, p.top);
        b.add(e[k + 1].pixel - 1, p.bottom);
        b.add(e[k].pixel + 1, p.bottom);
        b.end();
    }
    b.begin(kPrimPoints, kOutline, 1);
    for (std::size_t k = 0; k < n; ++k)
        if (rec[k].valid) b.add(e[k].pixel, rec[k].top);
    b.end();
}

void BelvarCurves::BatchLineCurve(int r, uint32_t colour, float w) {
    const std::vector<graphengine::ColumnRun>& c = m_Graph.LineColumns();
    const std::vector<PixelRecord>& rec = m_PixelRecords[std::size_t(r)];
    CurveBatch& b = m_CurveBatch;
    if (c.size() < 2) return;
    const std::size_t n = std::min({rec.size(), c.size(), std::size_t(std::max(m_Graph.ColumnCount(), 0))});
    if (m_Graph.OnePointPerColumn()) {
        bool open = false;
        for (std::size_t k = 0; k < n; ++k) {
            if (!rec[k].valid) {
                if (open) b.end();
                open = false;
                continue;
            }
            if (!open) b.begin(kPrimLineStrip, colour, w);
            open = true;
            b.add(c[k].pixel, rec[k].middle);
        }
        if (open) b.end();
        return;
    }
    // Runs of valid columns (a column alone touches no valid pair and is
    // left out): each column's bar from its top to its bottom row, and a
    // join where neighbours are apart or their ranges do not meet.
    b.begin(kPrimLines, colour, w);
    std::size_t k = 0;
    while (k < n) {
        if (!rec[k].valid) {
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e + 1 < n && rec[e + 1].valid)
            ++e;
        for (std::size_t j = k; e > k && j <= e; ++j) {
            const PixelRecord& p = rec[j];
            const int32_t x = c[j].pixel;
            b.add(x, p.top);
            b.add(x, p.bottom + 1);
            if (j == e) break;
            const PixelRecord& q = rec[j + 1];
            const int32_t nx = c[j + 1].pixel;
            if (nx - x > 1) {
                b.add(x, p.middle);
                b.add(nx, q.middle);
            } else if (q.top > p.bottom) {
                b.add(x, p.bottom);
                b.add(nx, q.top);
            } else if (p.top > q.bottom) {
                b.add(x, p.top);
                b.add(nx, q.bottom);
            }
        }
        k = e + 1;
    }
    b.end();
}

void BelvarCurves::BatchFilledLineCurve(int r, uint32_t colour) {
    const std::vector<graphengine::ColumnRun>& c = m_Graph.LineColumns();
    const std::vector<PixelRecord>& rec = m_PixelRecords[std::size_t(r)];
    CurveBatch& b = m_CurveBatch;
    if (c.size() < 2) return;
    const std::size_t n = std::min({rec.size(), c.size(), std::size_t(std::max(m_Graph.ColumnCount(), 0))});
    std::size_t k = 0;
    while (k < n) {
        if (!rec[k].valid) {
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e + 1 < n && rec[e + 1].valid)
            ++e;
        if (e > k) {
            b.begin(kPrimQuadStrip, colour, 1);
            for (std::size_t j = k; j <= e; ++j) {
                b.add(c[j].pixel, rec[j].top);
                b.add(c[j].pixel, rec[j].bottom);
            }
            b.end();
        }
        k = e + 1;
    }
}

void BelvarCurves::BatchDashedCurve(int r, uint32_t colour, float w) {
    const Struct_belvar& s = m_Graph.Block();
    const std::vector<graphengine::ColumnRun>& c = m_Graph.LineColumns();
    const std::vector<PixelRecord>& rec = m_PixelRecords[std::size_t(r)];
    CurveBatch& b = m_CurveBatch;
    if (r > 239 || c.empty()) return;
    struct Stipple {
        int32_t kind, factor;
        uint16_t pattern;
    };
    static constexpr Stipple kStipples[] = {{2, 1, 0x0F0F}, {3, 2, 0x00FF}, {4, 2, 0x31FF}};
    b.stipple = true;
    b.stippleFactor = 1;
    b.stipplePattern = 0xFFFF;
    for (const Stipple& st : kStipples)
        if (st.kind == s.type_line[r]) {
            b.stippleFactor = st.factor;
            b.stipplePattern = st.pattern;
        }
    const int32_t bottomRow = s.top_y + s.height_y - 2;
    const std::size_t n = std::min({rec.size(), c.size(), std::size_t(std::max(m_Graph.ColumnCount(), 0))});
    b.begin(kPrimLineStrip, colour, w);
    int32_t lastX = kNoRow, lastRow = kNoRow;
    const auto above = [&](int32_t v) { return v != kNoRow && v != kUnset && v < bottomRow; };
    const auto below = [&](int32_t v) { return v != kNoRow && v != kUnset && v > s.top_y; };
    for (std::size_t k = 0; k < n; ++k) {
        const int32_t x = c[k].pixel;
        if (x < s.left_x) continue;
        const PixelRecord& p = rec[k];
        if (x == lastX && lastRow == p.y2) continue;
        int32_t u = p.y2, m = p.y1 == kUnset ? kNoRow : p.y1;
        if (u == kNoRow && m == kNoRow) continue;
        if (u == kNoRow) u = m;
        if (m == kNoRow) m = u;
        int32_t o = kNoRow, t = kNoRow;
        if (k + 1 < rec.size()) {
            o = rec[k + 1].y1 == kUnset ? kNoRow : rec[k + 1].y1;
            t = rec[k + 1].y2;
            if (o == kNoRow) o = t;
            if (t == kNoRow) t = o;
        }
        int32_t row = bottomRow;
        if (above(u) || above(t) || above(m) || above(o)) {
            row = u;
            if (!(below(u) || below(t) || below(m) || below(o))) row = s.top_y;
        }
        // Rows beyond the grid are clipped by the scissor box; keep them
        // where floats still count pixels.
        row = std::clamp(row, s.top_y - 1000000, s.top_y + s.height_y + 1000000);
        b.add(x, row);
        lastX = x;
        lastRow = p.y2;
    }
    b.end();
}

void BelvarCurves::PrepareRecords() {
    const Struct_belvar& s = m_Graph.Block();
    const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
    std::vector<int> due;
    bool chained = false;
    for (int r = 0; r < count; ++r) {
        if (!s.valid[r]) continue;
        // A curve filled from the one before reads that curve's records.
        if (s.type_fill[r] == 1 && s.type_grf[r] == 2) chained = true;
        const bool stale = RecordsStale(r);
        if (m_Graph.NewData(r) || stale || m_Graph.HasMixedLineTypes()) due.push_back(r);
    }
    const auto rebuild = [this, &due](std::size_t k) {
        RebuildRecords(due[k]);
        KeepDrawnColumns(due[k]);
    };
    // Curves are independent (each writes its own records only) unless one
    // is filled from the curve before; small sets are not worth threads.
    const std::size_t samples =
        due.size() * std::size_t(std::max(s.indexViewX_rigth - s.indexViewX_left + 1, 0));
    if (chained || due.size() < 2 || samples < 400000 || due.size() < graphengine::FrameThreads()) {
        // Fewer curves than threads: each curve's columns are shared out.
        m_SplitRecords = !chained;
        for (std::size_t k = 0; k < due.size(); ++k)
            rebuild(k);
        m_SplitRecords = false;
    } else {
        graphengine::ParallelFor(due.size(), rebuild);
    }
    for (int r : due) {
        m_Graph.DataTaken(r);
        m_RecordsPrepared[std::size_t(r)] = 1;
    }
}
