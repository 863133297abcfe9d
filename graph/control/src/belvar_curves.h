// What the curve drawing keeps and sends: one PixelRecord per drawing column
// of a curve (the lowest and the highest row of the samples that fall into
// the column, or one point's row in the per-point mode), and the batch of
// primitives a curve style makes from the records before they go to OpenGL
// in one vertex array. The batch is plain data so that what a style draws
// can be checked without a context, and the number of vertices a curve
// costs is counted.
#pragma once

#include "graphengine/GraphEngine.h"
#include "graphsettings/Struct_belvar.h"
#include "report/SmartArray.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A drawing column of a curve. y1 is the raw row of the highest drawn value
// (2147483647 while not set), y2 the raw row of the lowest one or the fill
// base; top and bottom the two clamped into the grid rows; middle the row a
// line joins the column at. -2147483648 (kNoPixelRow) is no row.
inline constexpr int32_t kNoPixelRow = INT32_MIN;
struct PixelRecord {
    uint8_t single = 0, valid = 0;
    int32_t middle = INT32_MIN;
    int32_t y1 = INT32_MAX;
    int32_t y2 = INT32_MIN, top = INT32_MIN, bottom = INT32_MIN;
};
// Normalises a record against the grid rows top..bottom: an unset y1 is no
// row; a record with neither row holds no data; one missing row takes the
// other's value.
void NormalizeSpan(PixelRecord& record, int32_t topBound, int32_t bottomBound);

// Primitive kinds (the OpenGL modes of the same numbers).
inline constexpr uint32_t kPrimPoints = 0x0, kPrimLines = 0x1, kPrimLineLoop = 0x2, kPrimLineStrip = 0x3,
                          kPrimQuads = 0x7, kPrimQuadStrip = 0x8;

struct CurvePrimitive {
    uint32_t mode = kPrimLines;
    uint32_t first = 0, count = 0; // vertices
    uint32_t colour = 0;           // COLORREF
    float width = 1;
};

// Vertices are window pixels (y down); a pixel (x, y) is drawn at its centre.
struct CurveBatch {
    std::vector<float> xy;
    std::vector<CurvePrimitive> prims;
    bool stipple = false;
    int32_t stippleFactor = 1;
    uint16_t stipplePattern = 0xFFFF;

    void clear() {
        xy.clear();
        prims.clear();
        stipple = false;
        stippleFactor = 1;
        stipplePattern = 0xFFFF;
    }
    void begin(uint32_t mode, uint32_t colour, float width) {
        prims.push_back({mode, uint32_t(xy.size() / 2), 0, colour, width});
    }
    void add(double x, double y) {
        xy.push_back(float(x));
        xy.push_back(float(y));
        ++prims.back().count;
    }
    // Drops a primitive that got no vertex.
    void end() {
        if (!prims.empty() && prims.back().count == 0) prims.pop_back();
    }
    std::size_t vertices() const { return xy.size() / 2; }
};

// What a curve's records depend on besides the block: the scales of the two
// axes, the kind of the Y axis and whether zeros are hidden.
struct CurveScales {
    double scaleY = 0, offsetY = 0, scaleX = 0, offsetX = 0;
    int32_t typeY = -1;
    bool hideZeros = false;
};

// What the curves read of the graph.
class CurveGraph {
public:
    virtual ~CurveGraph() = default;
    virtual const Struct_belvar& Block() const = 0;
    // The samples, curve after curve, the block's size points each.
    virtual const SmartArray<float>& Samples() const = 0;
    // The drawing columns of the grid, and whether every visible point has
    // a column of its own.
    virtual int32_t ColumnCount() const = 0;
    virtual bool OnePointPerColumn() const = 0;
    // The points of each column of the line curves, and of the step curves.
    virtual const std::vector<graphengine::ColumnRun>& LineColumns() const = 0;
    virtual const std::vector<graphengine::ColumnRun>& StepEdges() const = 0;
    virtual CurveScales Scales() const = 0;
    // The row of a value on a curve's axis.
    virtual int32_t YToRow(double value, int curve) const = 0;
    // Which samples are drawn, and a curve's summary of block extremes
    // (null: none; threads: it may be built on several threads).
    virtual graphengine::SampleFilter SampleFilter() const = 0;
    virtual const graphengine::SampleSummary* Summary(int curve, bool threads) const = 0;
    // Step and line curves drawn together: the records of every curve are
    // made again each frame.
    virtual bool HasMixedLineTypes() const = 0;
    // Whether a curve's samples changed since its records were made, and
    // that they were taken.
    virtual bool NewData(int curve) const = 0;
    virtual void DataTaken(int curve) = 0;
    // Where the rows each column of a curve was drawn at are kept for the
    // graph; null for a curve that has no such place.
    virtual std::vector<graphengine::DrawnColumn>* DrawnColumns(int curve) = 0;
};

// The curves: the records of each curve, rebuilt when its data or the
// geometry changed, and the primitives of the five styles made from them.
// The object owns the records, what each was made for and the batch of the
// curve in hand, and reads the graph only through the CurveGraph it is given.
class BelvarCurves {
public:
    explicit BelvarCurves(CurveGraph& graph) : m_Graph(graph) {}

    // The row a curve's sample at a point is drawn at (kNoPixelRow: none).
    int32_t SampleRow(int curve, int32_t point) const;
    // Whether what curve r's records were made for changed (it is kept as
    // what they are made for now).
    bool RecordsStale(int r);
    void RebuildRecords(int r);
    // Hands the graph the rows curve r's columns were drawn at.
    void KeepDrawnColumns(int r);
    // Rebuilds, before the curves are drawn, the records of every curve the
    // frame draws that needs it, the curves spread over several threads.
    void PrepareRecords();
    // A frame begins (the visible curves counted) or ends (the records it
    // prepared are prepared no more).
    void BeginFrame();
    void EndFrame() { m_RecordsPrepared.fill(0); }
    int32_t LineWidth(int r, bool highlighted) const;
    // The primitives of curve r as its style makes them (rebuilding its
    // records when needed), without drawing.
    const CurveBatch& Batch(int r, bool highlighted);

    std::array<std::vector<PixelRecord>, kBelvarMaxGraphs>& Records() { return m_PixelRecords; }
    const std::array<std::vector<PixelRecord>, kBelvarMaxGraphs>& Records() const { return m_PixelRecords; }
    // A curve's rebuild may share its columns out to threads from that many
    // visible points.
    void SetSplitRecords(bool split) { m_SplitRecords = split; }
    void SetSplitFrom(int64_t points) { m_SplitFrom = points; }

private:
    void BatchStepCurve(int r, uint32_t colour, float w);
    void BatchFilledStepCurve(int r, uint32_t colour);
    void BatchLineCurve(int r, uint32_t colour, float w);
    void BatchFilledLineCurve(int r, uint32_t colour);
    void BatchDashedCurve(int r, uint32_t colour, float w);
    void ColumnSpan(int32_t x, int32_t nx, const PixelRecord& p);
    void ColumnJoin(int32_t x, const PixelRecord& before, const PixelRecord& p);

    // What a curve's records were made for.
    struct RecordKey {
        double scaleY = 0, offsetY = 0;
        int32_t top = -1, height = -1, left = -1, right = -1, columns = -1;
        bool perPoint = false, step = false;
        int32_t fill = -1, base = -1, axis = -1, typeY = -1;
        bool hideZeros = false;
        int32_t leftX = -1, widthX = -1;
        double scaleX = 0, offsetX = 0, minY = 0, widthY = 0;
        bool operator==(const RecordKey&) const = default;
    };

    CurveGraph& m_Graph;
    std::array<std::vector<PixelRecord>, kBelvarMaxGraphs> m_PixelRecords;
    std::array<RecordKey, kBelvarMaxGraphs> m_RecordKeys{};
    std::array<uint8_t, kBelvarMaxGraphs> m_RecordsPrepared{};
    bool m_SplitRecords = false;
    int64_t m_SplitFrom = 2000000;
    CurveBatch m_CurveBatch;
    int32_t m_VisibleCurves = 0;
};
