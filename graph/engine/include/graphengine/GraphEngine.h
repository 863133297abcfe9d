// The graph control's engine: the curve buffers, the X and Y scales and the
// mapping of values to pixels of the grid rectangle and back, the search for
// the point nearest to an X value, the visible window and its navigation
// (scroll, zoom, drag), the Y window limits and autoscale, the application of
// a staged settings block, the choice of the curve under a click, and the
// automatic curve colours.
//
// It works on the live settings block m_Settings and the staged one
// m_PendingSettings, and on the control's property values that it keeps as
// members (m_Size, m_Number, m_Xfirst, ...), so the control binds its dispatch
// properties to them directly. No windows, no drawing: the control holds the
// engine and answers its host's calls (posting to the container, debug
// lines, redraws) with its window. Nothing here is locked; the owner
// serialises every call (the control under its drawing lock).
//
// Sentinels: a pixel of -2147483648 (kNotDrawn) is a value that is not drawn,
// 2147483647 (kOutside) a point outside the visible range.
#pragma once

#include "graphengine/EngineHost.h"
#include "graphengine/PointPixels.h"
#include "graphengine/SampleSummary.h"
#include "graphsettings/Struct_belvar.h"
#include "report/SmartArray.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace graphengine {

inline constexpr int32_t kNotDrawn = INT32_MIN;
inline constexpr int32_t kOutside = INT32_MAX;
inline constexpr int32_t kNearestFailed = -30;
inline constexpr float kNoSample = -FLT_MAX;
inline constexpr uint32_t kUpdateView = 0x4;
inline constexpr uint32_t kUpdateBuffers = 0x20;
inline constexpr uint32_t kNoMemoryMessage = 0x606;
inline constexpr int kHitRows = 16;

// {pixel, points in the column}
struct ColumnRun {
    int32_t pixel;
    int32_t count;
    bool operator==(const ColumnRun&) const = default;
};

// Per value axis: working storage of autoscale.
struct AxisRange {
    float min = FLT_MAX;
    float max = -FLT_MAX;
    double offset = 0;
    double inverseFactor = 1;
    double offsetFactor = 1;
};

// What the curve drawing records per column of a curve: the smallest and the
// largest row it drew there (kNotDrawn when nothing).
struct DrawnColumn {
    int32_t minRow = kNotDrawn;
    int32_t maxRow = kNotDrawn;
};

// The last mouse event as the message handlers recorded it.
struct MouseEvent {
    int32_t zone = -1;
    int16_t delta = 0;
    int32_t keys = 0;
    int32_t x = -1, y = -1;
    int32_t pointIndex = -1;
    int32_t anchor = -1;
};

// The six colour tables of automatic colouring.
extern const std::array<uint32_t, 47> kAxis1CurveColors;
extern const std::array<uint32_t, 47> kAxis2CurveColors;
extern const std::array<uint32_t, 47> kAxis3CurveColors;
extern const std::array<uint32_t, 6> kWarningCurveColors;
extern const std::array<uint32_t, 6> kInfoCurveColors;

class GraphEngine {
public:
    // An engine whose host calls go to the default host.
    GraphEngine();
    explicit GraphEngine(EngineHost& host);
    ~GraphEngine() = default;
    GraphEngine(const GraphEngine&) = delete;
    GraphEngine& operator=(const GraphEngine&) = delete;

    // ---- buffers and X axis
    bool AxisX_CreateArrays();
    void UpdateStepX();
    // The ratio of neighbouring X values of logarithmically spaced coordinates.
    void UpdateRatioX();
    bool UpdateScaleX(bool& changed);
    int32_t XToPixel(double x) const;
    int32_t XEdgeToPixel(double x, int side) const;
    double PixelToX(double px) const;
    int NearestIndexLinear(double x, double& value, int32_t& index) const;
    int NearestIndexLog(double x, double& value, int32_t& index) const;
    // The index of the nearest point, or -1 when the X array cannot be searched.
    int32_t NearestIndex(double x) const;
    void UpdatePointPixels();
    void UpdateColumns();

    // ---- Y
    float CurveValue(int curve, int32_t point) const;
    int32_t YToRow(double value, int curve) const;
    int32_t YToRowFloat(float value, int curve) const; // the cursor readout's form
    double RowToY(double row) const;
    // False, with the previous coefficients kept, for a window that is not
    // finite or of height 0 or less.
    bool UpdateScaleY();
    void LimitYWindow();
    void ApplyYLimits();
    bool IsYWindowValid() const;
    void AutoScaleY();
    void AutoScaleX(bool all);
    // The control's Mathly/Mathdy property values from the block's Y window and back.
    void ScaleToMathY();
    void MathYToScale();

    // ---- view
    bool NormalizeView();
    // Brings the block's view (size, X range, visible indices, cursor) up to
    // what the properties and calls have set since the last frame, so that
    // a call reading the visible window between frames reads that window.
    void ApplyPendingView();
    void ClampViewIndices();
    void StoreView(Struct_belvar& block);
    bool LoadView(Struct_belvar& block);
    void LoadTypeY(const Struct_belvar& block);
    static void ClampTypeY(Struct_belvar& block);
    static bool IsViewBlockValid(const Struct_belvar* block);
    // The visible window from two X values (the SetMathX_lr method).
    void SetViewX(double left, double right);
    // The per-frame layout: view normalised and stored, step and line flags,
    // X mapping; point pixels and columns only when the X mapping, the view,
    // the grid rectangle or the X array changed since the last frame. False
    // when the X mapping cannot be made (the frame draws no curves).
    bool LayoutFrame();
    void MarkXChanged() { ++m_XVersion; }
    // The X values never fall (known per X array, or looked at again at
    // every call once a host holds the array's address).
    bool XNonDecreasing();
    void MarkXExposed() { m_XExposed = true; }
    void UpdateLineKinds();

    // ---- navigation
    bool ScrollLeft(int32_t n);
    bool ScrollRight(int32_t n);
    bool ScrollLeftDecades(double d);
    bool ScrollRightDecades(double d);
    bool ScrollStep(bool towardsStart, bool coarse);
    bool DragX(int32_t dx);
    int ZoomX(bool out, bool coarse, int32_t centre);
    int WheelX(const MouseEvent& ev);
    int WheelXScaleZones(const MouseEvent& ev);
    int WheelY(const MouseEvent& ev);
    void DragZoomY(int delta, const MouseEvent& ev);

    // ---- model changes (the Size and Number property handlers)
    void ChangeSize(int32_t requested);
    void ChangeNumber(int32_t requested);

    // ---- settings, choice, colours
    bool ApplyPendingSettings();
    void RequestChooseAt(int32_t x, int32_t y);
    void FindColumns(int32_t x, int32_t& stepColumn, int32_t& lineSegment) const;
    bool HitCurve(int32_t y, int32_t stepColumn, int32_t lineSegment, int curve) const;
    void CalculateChosenGraphs();
    void AssignCurveColors();
    void UpdateAxisUse();
    bool HasMixedLineTypes() const;
    static void ColumnRowExtent(const std::vector<DrawnColumn>& records, int32_t first, int32_t end,
                                int32_t& largest, int32_t& smallest, bool useLargestRows);
    void MarkUserColor(int curve) { m_UserColored.push_back(curve); }
    bool IsUserColored(int curve) const;
    void MarkValidCurvesNew();

    // ---- sample summaries: each curve's drawable extremes over blocks of
    // samples, which the reduction reads instead of the samples. Every
    // write into m_Samples says which range it replaced, and the summary
    // catches up before the next reduction.
    void MarkSamplesChanged(int curve, int64_t from, int64_t to);
    void MarkSamplesChanged(int curve);
    void MarkAllSamplesChanged();
    // Samples a host may write through the address it was handed, without
    // telling: that curve is reduced from its samples from then on.
    void MarkSamplesExposed(int curve);
    // Curve r's summary, brought up to date for the current Y filter (the
    // first level's blocks on several threads when `threads` is set); null
    // when the curve is reduced from its samples (summaries off, samples
    // exposed, no samples, or no memory for the summary).
    const SampleSummary* CurveSummary(int r, bool threads);
    SampleFilter CurrentSampleFilter() const { return {m_TypeYAxis == 1, m_HideZeros != 0}; }
    bool m_UseSummaries = true;

    // Drops the mouse event recorded for the next frame.
    void NeutraliseMouseEvent() { m_MouseEventPending = false; }

    // ---- property values (the control's dispatch properties bind to these)
    int32_t m_Size = 100, m_Number = 1;
    double m_Xfirst = 0.0, m_Xend = 100.0;
    int32_t m_AltCoords = 0, m_TypeXAxis = 0, m_TypeYAxis = 0;
    int32_t m_Px = 0, m_Spectr = 0;
    double m_Mathly = 0.0, m_Mathdy = 2.0;
    int16_t m_HideZeros = 0;
    int16_t m_DrawHeader = 0;
    std::u16string m_TextHeader;
    uint32_t m_ClrCrs = 0xFF0000, m_ClrLeg = 0xC02020, m_ClrDig = 0, m_ClrGrd = 0xC0C0C0, m_ClrFon = 0xF0F0F0;

    // ---- settings blocks
    Struct_belvar m_Settings;
    Struct_belvar m_PendingSettings;

    // ---- curve model
    SmartArray<float> m_Samples;
    SmartArray<double> m_XCoords;
    PointPixels m_PointPx{m_XCoords};
    int32_t m_LeftIndex = 0, m_RightIndex = 99;
    double m_StepX = 1.0, m_HalfStepX = 1.0, m_RatioX = 1.0;
    std::array<uint8_t, kBelvarMaxGraphs> m_NewData{};
    bool m_Reallocating = false;
    bool m_MouseEventPending = false;

    // ---- mapping
    double m_ScaleX = 1.0, m_OffsetX = 0.0, m_InvScaleX = 1.0, m_InvOffsetX = 0.0;
    double m_ScaleY = 1.0, m_OffsetY = 0.0;
    bool m_HasStepGraphs = false, m_HasLineGraphs = false;
    bool m_OnePointPerColumn = true;
    int32_t m_ColumnCount = 0;
    std::vector<ColumnRun> m_StepEdges, m_LineColumns;
    std::array<AxisRange, kBelvarAxisCount> m_AxisRanges{};
    bool m_YAtMinHeight = false;

    // ---- selection, colours, small state
    std::vector<std::vector<DrawnColumn>> m_DrawnColumns; // per curve
    std::vector<int32_t> m_ChosenGraphs;
    int32_t m_ChosenPos = 0;
    int32_t m_ClickX = 0, m_ClickY = 0;
    bool m_ChooseAtNextFrame = false;
    uint32_t m_RedrawFlags = 0;
    std::vector<int32_t> m_UserColored;
    bool m_FontChanged = false;

private:
    EngineHost* m_Host;
    bool isLogX() const { return m_AltCoords == 1 || (m_AltCoords == 0 && m_TypeXAxis == 1); }
    double xAt(int32_t i) const;
    int32_t firstPositiveFrom(int32_t i) const;
    bool setView(int32_t left, int32_t right);
    int zoomLinear(bool out, double q, int32_t centre, int32_t& li, int32_t& ri);
    int zoomLog(bool out, double q, int32_t centre, int32_t& li, int32_t& ri);
    void widenRange(double& lo, double& hi) const;
    void autoScaleAxes();

    struct SampleChange {
        int64_t from = 0, to = 0;
    };
    std::array<SampleSummary, kBelvarMaxGraphs> m_Summaries;
    std::array<SampleChange, kBelvarMaxGraphs> m_SampleChanges{};
    std::array<uint8_t, kBelvarMaxGraphs> m_SamplesExposed{};

    // What the last layout computed the point pixels and columns from.
    struct LayoutKey {
        uint64_t xVersion = ~uint64_t(0);
        int32_t left = -1, right = -1, leftX = 0, widthX = 0;
        bool step = false, line = false;
        bool operator==(const LayoutKey&) const = default;
    };
    LayoutKey m_Laid;
    uint64_t m_XVersion = 0;
    bool m_XExposed = false, m_RiseKnown = false, m_XRises = false;
    uint64_t m_RiseVersion = 0;
    int32_t m_RiseCount = 0;
    bool m_PixelsRise = false; // the point pixels of the last layout never fall
};

} // namespace graphengine
