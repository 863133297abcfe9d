// Belvar, the graph control: up to 240 curves of up to 600,000 points on one
// X axis. Hosts create it by ProgID "BELVAR.BelvarCtrl.1", push curves,
// coordinates and settings blocks through its dispatch interface, and keep
// its settings through the block (InWindPtr) and the settings files; the
// container stores only the version and the stock properties.
//
// The control holds the engine (graph/engine) and gives it a window: the
// engine keeps the live settings block, the staged one that the property
// sheet and OutWindPtr hand in, the curve buffers and the property values.
// m_Lock, a recursive mutex, serialises every change against the drawing
// frame. Every
// dispatch call runs on the thread that created the control (the host's UI
// thread); a call from another thread is refused with RPC_E_WRONG_THREAD.
#pragma once

#include "belvar_axes.h"
#include "belvar_clipboard_text.h"
#include "belvar_colorlines.h"
#include "belvar_colours.h"
#include "belvar_cursors.h"
#include "belvar_curves.h"
#include "belvar_follow.h"
#include "belvar_input.h"
#include "belvar_legend.h"
#include "belvar_marks.h"
#include "belvar_pictures.h"
#include "belvar_readouts.h"
#include "belvar_rounded.h"
#include "belvar_segments.h"
#include "belvar_sheet.h"
#include "belvar_text.h"
#include "belvar_tooltips.h"
#include "belvar_wheel.h"
#include "belvar_windows.h"
#include "belvar_zones.h"
#include "graphengine/GraphEngine.h"
#include "graphengine/SupportRecords.h"
#include "graphexport/GraphData.h"
#include "varnik/com/members.h"
#include "varnik/ui/glwindow.h"
#include "varnik/ui/olectl.h"
#include "venmor/KytTime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Where the control's text faces come from: a font folder from the settings
// store (machine root, SOFTWARE/KYT/Varnik/Belvar, FontFolder; default the
// DejaVu folder of fonts-dejavu-core), looked up once per process. Empty
// names: no such face, and no text is drawn.
struct BelvarFontFiles {
    std::string regular, medium;
};
const BelvarFontFiles& belvarFontFiles();
// Looks the faces up again at the next use (for hosts that change the folder).
void resetBelvarFontFiles();

class wxTimer;

class CBelvarApp : public COleControlModule {
public:
    CBelvarApp();
    bool InitInstance() override;
};

CBelvarApp& belvarApp();

inline constexpr varnik::com::HRESULT kRpcWrongThread = static_cast<varnik::com::HRESULT>(0x8001010E);
inline constexpr DWORD kBelvarVersion = 0x00010000;

// The settings block copied field group by field group, the reserved bytes
// between the groups left as they are.
void CopySettingsBlock(Struct_belvar& destination, const Struct_belvar& source);

// a x b / c rounded half away from zero; -1 when c is 0 or the result does
// not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// What each frame leaves for hosts that read the grid's geometry through the
// address GetDrawPointsInfoPointer hands out: the grid frame, then per axis
// the values at the two edges, the two edge pixels and 120 slots whose first
// field is the pixel of a grid line (-1: no line in that slot).
struct DrawPointsSlot {
    int32_t pixel = -1;
    uint8_t reserved[32] = {};
};
struct DrawPointsAxis {
    double farValue = 0;  // X at the right edge, Y at the top
    double nearValue = 0; // X at the left edge, Y at the bottom
    int32_t farPixel = 0, nearPixel = 0;
    DrawPointsSlot slots[120];
};
struct DrawPointsInfo {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    DrawPointsAxis x, y;
};
static_assert(sizeof(DrawPointsSlot) == 36 && sizeof(DrawPointsAxis) == 4344 &&
              sizeof(DrawPointsInfo) == 8704);
static_assert(offsetof(DrawPointsInfo, x) == 16 && offsetof(DrawPointsInfo, y) == 4360);

// The control's event numbers.
inline constexpr varnik::com::DispId kEventMouseWheel = 1, kEventModify = 2, kEventChangeSetting = 3,
                                     kEventAutoScale = 4, kEventChangeRect = 5;
// The one-shot timer that draws once after several curves were loaded.
inline constexpr UINT kRepaintTimer = 2;
inline constexpr UINT kRepaintDelayMs = 50;

// A gap drawn over the grid between two X (or Y) values, at least minWidth
// pixels wide. Only a band whose start is below its stop is drawn.
struct RiftBand {
    double start = 0, stop = 0;
    int32_t minWidth = 0;

    void Set(double newStart, double newStop, int32_t newMinWidth) {
        start = newStart;
        stop = newStop;
        minWidth = newMinWidth;
    }
    bool Active() const { return start < stop; }
    // The band's pixels a..b kept within lo..hi and widened to minWidth
    // (never past hi); false when nothing of it is left.
    bool Clamp(int32_t a, int32_t b, int32_t lo, int32_t hi, int32_t& from, int32_t& to) const {
        from = std::max(a, lo);
        to = std::min(b, hi);
        if (minWidth > 0 && to - from < minWidth) to = std::min(hi, from + minWidth);
        return from < to;
    }
};

// The clipboard the copies go to: open, empty, set, close. The system's
// (wxClipboard: text offered as UTF-8, a picture as PNG and BMP) unless a
// test puts another in the control. Once a Set succeeds the clipboard owns
// what it was given.
class BelvarClipboard {
public:
    virtual ~BelvarClipboard() = default;
    virtual bool Open() = 0;
    virtual bool Empty() = 0;
    virtual bool SetText(const std::u16string& text) = 0;
    virtual bool SetPicture(const ClipPicture& picture) = 0;
    virtual void Close() = 0;
};
BelvarClipboard& SystemClipboard();

// Where a capture takes the control's picture from: the control renders it
// off-screen itself unless a host or a test hands in another source.
class BelvarPictureSource {
public:
    virtual ~BelvarPictureSource() = default;
    // The picture of a client area of w x h; false when there is none.
    virtual bool RenderPicture(int32_t w, int32_t h, ClipPicture& out) = 0;
};

// One member of the dispatch interface: its dispatch row and its
// type-library entry (a few members are in the dispatch table only).
using BelvarMember = varnik::com::MemberRow;
const std::vector<BelvarMember>& belvarMembers();

// -1 for a missing value; else the number of elements after its first
// occurrence.
template <class T> int32_t ReverseIndexOf(const std::vector<T>& v, const T& value) {
    const auto it = std::find(v.begin(), v.end(), value);
    if (it == v.end()) return -1;
    return static_cast<int32_t>(v.end() - it - 1);
}

class CBelvarCtrl : public COleControl, public graphengine::EngineHost {
    // The engine, made first and gone last: every object below reads the
    // graph through it.
    graphengine::GraphEngine m_Engine{static_cast<graphengine::EngineHost&>(*this)};

public:
    CBelvarCtrl();
    ~CBelvarCtrl() override;

    // The curve buffers, the scales, the view, the settings blocks and the
    // engine's property values.
    graphengine::GraphEngine& engine() { return m_Engine; }
    const graphengine::GraphEngine& engine() const { return m_Engine; }

    varnik::com::HRESULT invoke(varnik::com::DispId id, uint16_t flags, std::span<varnik::com::Variant> args,
                                varnik::com::Variant* result) override;
    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;

    // The engine's host.
    void PostToContainer(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    uintptr_t WindowHandle() const override;
    void DebugTrace(const std::string& line) override;

    void OnTimer(UINT id) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnCreateWindow() override;
    void OnPaintWindow() override;
    void OnDestroyWindow() override;
    void OnEnable(bool enabled);

    // ---- OpenGL: the window's context, the off-screen picture, the text
    // faces and the passes of the grid and its axes
    // One frame into the window's canvas of w x h.
    void GlPaint(int w, int h);
    // The frame of OnDraw over `bounds`; pdc is null for an OpenGL frame.
    void RunFrame(CDC* pdc, const CRect& bounds);
    bool CreateWindowContext(int w, int h);
    bool BuildGlyphLists();
    // The control drawn into a 24-bit picture of the rectangle (the client
    // area when empty), its width rounded down to a multiple of 4. False
    // when there is no context or the framebuffer cannot be made.
    bool RenderToDib(const CRect& rect, BelvarDib& out);
    void SetupTextMetrics();
    void CaptureDrawnBuffer();
    void ReleaseTextFaces();
    void BeginFrameGl(const CRect& bounds);
    void DrawGridFrameGl(const CRect& bounds);
    void LayoutYTicks();
    void DrawYGridLines();
    void DrawXGrid();
    void DrawXLabels();
    void DrawExplicitXLabels();
    void DrawTimeXLabels();
    void DrawAxisCaptions(const CRect& bounds);
    void DrawValueAxes(const CRect& bounds);
    void MeasureValueLabels(double v, bool boundary);
    void DrawValueLabel(double v, int32_t row, ValueLabelKind kind);
    bool HasSecondaryAxis() const;
    int32_t TextHeightOf1() const;
    // Text at a baseline origin given from the window's top (y down).
    void PrintAt(const FreeTypeFont* font, double x, double yDown, uint32_t colour,
                 const std::u16string& text);
    TextExtent MeasureText(const FreeTypeFont* font, const std::u16string& text) const;

    // ---- curves (belvar_curves.h): drawn in the frame's order by the
    // curves object, which owns their records
    void DrawCurves();
    void DrawCurve(int r, bool highlighted);
    const CurveBatch& BatchCurve(int r, bool highlighted) { return m_Curves.Batch(r, highlighted); }
    void RebuildCurveRecords(int r) { m_Curves.RebuildRecords(r); }
    int32_t SampleRow(int curve, int32_t point) const { return m_Curves.SampleRow(curve, point); }
    BelvarCurves& Curves() { return m_Curves; }
    const BelvarCurves& Curves() const { return m_Curves; }
    std::array<std::size_t, kBelvarMaxGraphs> m_CurveVertices{}; // sent by the last frame
    BelvarSegments m_Segments; // the curves' primitives on their way to OpenGL
    // The graph as the curves read it.
    class CurvesGraph final : public CurveGraph {
    public:
        explicit CurvesGraph(CBelvarCtrl& control) : m_Control(control) {}
        const Struct_belvar& Block() const override;
        const SmartArray<float>& Samples() const override;
        int32_t ColumnCount() const override;
        bool OnePointPerColumn() const override;
        const std::vector<graphengine::ColumnRun>& LineColumns() const override;
        const std::vector<graphengine::ColumnRun>& StepEdges() const override;
        CurveScales Scales() const override;
        int32_t YToRow(double value, int curve) const override;
        graphengine::SampleFilter SampleFilter() const override;
        const graphengine::SampleSummary* Summary(int curve, bool threads) const override;
        bool HasMixedLineTypes() const override;
        bool NewData(int curve) const override;
        void DataTaken(int curve) override;
        std::vector<graphengine::DrawnColumn>* DrawnColumns(int curve) override;

    private:
        CBelvarCtrl& m_Control;
    };
    CurvesGraph m_CurvesGraph{*this};
    BelvarCurves m_Curves{m_CurvesGraph};
    // The rift bands in pixels; false when a band is not drawn.
    bool RiftXBand(int32_t& left, int32_t& right) const;
    bool RiftYBand(int32_t& upper, int32_t& lower) const;
    void DrawRifts();
    void DrawBorderIndication();
    // Each colour line's strip and pixel spans for this frame.
    void LayoutColorLines(const CRect& bounds);
    int32_t ColorLineStripsHeight() const { return m_ColorLines.StripsHeight(); }
    void DrawColorLines(const CRect& bounds);
    // What the frame draws over the curves.
    void DrawOverlays(const CRect& bounds);

    // ---- cursors (belvar_cursors.h) and the other overlays, forwarded to
    // their objects
    // The main cursor's point after this frame's mouse event (a wheel step,
    // a quarter of the way to a press), clamped into the visible range.
    int32_t FollowCursorIndex(int32_t index, bool follow, int32_t mouseX) const;
    int32_t CursorLineX(int32_t x) const;
    void DrawMainCursor(bool follow, int32_t mouseX);
    // False when the record's marker is not drawn.
    bool CursorMarker(const CursorRecord& r, CursorPlace& out) const;
    void DrawAdditionalCursor(const CursorRecord& r);
    bool ReadoutBubble(int curve, const std::function<TextExtent(bool, const std::u16string&)>& measure,
                       BubblePlace& out) const;
    void DrawCursorReadout(int curve);
    // The background a window is drawn with (BelvarWindows::Background).
    uint32_t WindowBackground(int index) const;
    void DrawAdditionalWindows();
    // Each tooltip's zone on what this frame draws of it; labels off unless
    // the frame may draw them.
    void PlaceToolTips(bool labels);
    void DrawToolTips();
    // The width of a text in the window's bitmap glyphs (8 pixels a
    // character before they are made).
    BelvarToolTips::Advance GlyphAdvance() const;
    // The column of a mark at X value m; false when it is not drawn.
    bool MarkColumn(double m, int32_t& px) const {
        return BelvarMarks::Column(m_Engine.m_Settings, m_Engine.m_XCoords, m, px);
    }
    void DrawMarks();

    // ---- readout texts (belvar_readouts.cpp): the graph as the readouts
    // read it, and the texts of a point
    ReadoutView Readouts() const;
    // The name, "Y: ..." and "X: ..." of a point; false with "Y:" and "X:"
    // for a curve or point out of range.
    bool PointReadout(int curve, int32_t point, std::u16string& name, std::u16string& yText,
                      std::u16string& xText) const;
    // ---- additional windows (belvar_windows.h), over the graph as the
    // windows read it
    std::u16string ExpandWindowText(int curve, int window, int32_t point, const std::u16string& tpl) const {
        return m_Windows.ExpandText(curve, window, point, tpl);
    }
    CPoint WindowAnchor(const AdditionalWindowRecord& w, int32_t& x, int32_t& y, int32_t width,
                        int32_t height) const {
        return m_Windows.Anchor(w, x, y, width, height);
    }
    bool IsWindowPointShown(const AdditionalWindowRecord& w) const { return m_Windows.IsPointShown(w); }
    int AddWindowAtPoint(int32_t point) { return m_Windows.AddAtPoint(point); }
    BelvarWindows& Windows() { return m_Windows; }
    const BelvarWindows& Windows() const { return m_Windows; }

    // ---- header and legend: laid out and drawn by the legend object over
    // this frame's readings at the main cursor
    using LegendMeasure = BelvarLegend::Measure;
    // The legend's layout for this frame; an empty frm1 becomes "x = %.3g".
    LegendLayout LayoutLegend(const LegendMeasure& measure);
    LegendReadings CursorReadings() const;
    void DrawHeaderAndLegend();
    BelvarLegend& Legend() { return m_Legend; }
    const BelvarLegend& Legend() const { return m_Legend; }

    // ---- the frame (what OnDraw runs under the lock)
    void LayoutGrid(const CRect& bounds);
    void DrawGridFrame(CDC& dc, const CRect& bounds);
    void EndFrame();
    int32_t MarkVisibleCurvesChanged();
    // Whether the value labels may be drawn ahead of the curves (no label
    // or rift that could meet a curve's pixel); off, they follow them.
    bool CaptionsClearOfCurves() const;
    bool m_CaptionsBeforeCurves = true;
    // m_Settings brought up to date for a save when no frame has run yet.
    void BringBlockUpToDate();
    // Arms the one-shot repaint timer (a control without a window is
    // invalidated at once).
    void ArmRepaintTimer();
    // The curve the per-curve properties act on.
    int CurrentCurve() const;

    // ---- property notifications (Size, Number and the colours, X range, Y
    // window and limits, per-curve values, texts)
    void OnSizeChanged();
    void OnNumberChanged();
    void OnClrFonChanged();
    void OnClrGrfChanged();
    void OnClrGrdChanged();
    void OnClrCrsChanged();
    void OnClrDigChanged();
    void OnClrLegChanged();
    void OnPxChanged();
    void OnIndChanged();
    void OnTypeLineChanged();
    void OnTypeGrfChanged();
    void OnXfirstChanged();
    void OnXendChanged();
    void OnMathlyChanged();
    void OnMathdyChanged();
    void OnValidChanged();
    void OnTypeAbsChanged();
    void OnMakeUporChanged();
    void OnUporVerhChanged();
    void OnUporNisChanged();
    void OnUporDeltaChanged();
    void OnFontNameChanged();
    void OnFontSizeChanged();
    void OnTypeXAxisChanged();
    void OnTypeYAxisChanged();
    void OnTypeFillChanged();
    void OnLineWidthChanged();
    void OnShowScalePropPageChanged();
    void OnSpectrChanged();
    void OnTextYAxisChanged();
    void OnTextXAxisChanged();
    void OnAltCoordsChanged();
    void OnCommentIndChanged();
    void OnCommentSTRChanged();
    void OnTextHeaderChanged() override;
    void OnTextHeaderPropertyChanged();
    void OnFlagChanged() { SetModifiedFlag(); }
    void OnXRangeChanged(bool first);
    void OnViewMoved();
    void FitYWindowUnderLimit();
    bool IsLogY() const;
    double ToScaleY(double v) const;
    double FromScaleY(double v) const;

    // ---- get/set properties
    double GetMathlx();
    void SetMathlx(double x);
    double GetMathdx();
    void SetMathdx(double dx);
    double GetMathrx();
    void SetMathrx(double x);
    int32_t GetShowLegend();
    void SetShowLegend(int32_t v);
    int32_t GetGraphAxis();
    void SetGraphAxis(int32_t v);
    int32_t GetDrawHeader();
    void SetDrawHeader(int32_t v);
    int32_t GetStaticWidthAxis();
    void SetStaticWidthAxis(int32_t v);
    int32_t GetShowCursor();
    void SetShowCursor(int32_t v);
    int32_t GetGraphType();
    void SetGraphType(int32_t v);
    int32_t GetLeftBorderGrid();
    void SetLeftBorderGrid(int32_t v);
    int32_t GetLegendSize();
    void SetLegendSize(int32_t v);
    int32_t GetEnableBoundaryXvalues();
    void SetEnableBoundaryXvalues(int32_t v);

    // ---- curve data and X coordinates
    int32_t Paint(const float* buffer);
    int32_t PaintWithSize(const float* buffer, int32_t count);
    int32_t PaintDouble(const double* buffer);
    int32_t PaintDoubleWithSize(const double* buffer, int32_t count);
    int32_t ClearGraphs(int32_t value);
    int32_t ClearGraph(int32_t value);
    void AltC(const float* buffer, bool redraw);
    void AltCDouble(const double* buffer);
    void AltDate(const double* buffer);
    int32_t AltDateStart(double lastTime, double intervalSeconds);
    int32_t AltDateStartByFirstTime(double firstTime, double intervalSeconds);
    int32_t AltDateAppend();
    int32_t AltDateNewTimeInterval(int32_t count);
    void OnExplicitXLoaded();
    void OnTimeAxisChanged();
    int32_t CheckTimeAxisStart(double time, double intervalSeconds);
    int32_t AltDateNewTimes(int32_t count, bool needStep);
    float* GetPointerToFloatData();
    double* GetPointerToXCoords();
    int32_t GetValid();

    // ---- the visible window and the readout texts
    int32_t SetMathX_lr(double left, double right);
    int32_t SetMathX_lcr(double left, double cursor, double right);
    void SetMathX_cursor(double x);
    int32_t SetIndexX_lr(int32_t left, int32_t right);
    int32_t SetIndexX_lcr(int32_t left, int32_t cursor, int32_t right);
    void AutoScaleXMethod();
    void AutoScaleYMethod();
    void Formatxy(const std::u16string& fmt);
    int32_t FormatX(const std::u16string& fmt);
    int32_t FormatY(const std::u16string& fmt);
    int32_t PutChnText(const std::u16string& text, int32_t index);
    int32_t GetSelectedGraph() const;

    // ---- overlays: marks, rifts, colour lines, value axes, additional
    // windows and cursors, the indication frame, tooltips
    void DrawRift(RiftBand& rift, double start, double stop, int32_t minWidth) {
        rift.Set(start, stop, minWidth);
    }
    int32_t AddMark(double x, const std::u16string& text) { return m_Marks.Add(x, text); }
    int32_t RemoveMark(int32_t index) { return m_Marks.Remove(index); }
    BelvarMarks& Marks() { return m_Marks; }
    int32_t SetColorLineCount(int32_t count) { return m_ColorLines.SetCount(count); }
    ColorLineRecord* ColorLine(int32_t number) { return m_ColorLines.Line(number); }
    int32_t SetColorLineSpans(int32_t number, const int32_t* begins, const int32_t* ends,
                              const uint32_t* colours, int32_t count) {
        return m_ColorLines.SetSpans(number, begins, ends, colours, count);
    }
    int32_t SetColorLineSpansByTime(int32_t number, const double* begins, const double* ends,
                                    const uint32_t* colours, int32_t count) {
        return m_ColorLines.SetSpansByTime(number, begins, ends, colours, count);
    }
    int32_t SetAxisSetting(int32_t index, int32_t use, const std::u16string& text, uint32_t colour,
                           float mult, float add);
    int32_t SetAdditionalWindowSettings(int32_t index, int32_t use, int32_t graph, int32_t point,
                                        uint32_t textColour, uint32_t background, const std::u16string& text);
    void PlaceAdditionalWindow(AdditionalWindowRecord& window) const { m_Windows.Place(window); }
    void AddAditionalWindow(int32_t graph, int32_t point);
    void ShowHideAditionalWindow(int32_t index, int32_t state);
    int32_t SetCursorSettings(int32_t index, int32_t shape, int32_t viewLine, int32_t visible, int32_t graph,
                              uint32_t colour, int32_t bind);
    int32_t SetPositionCursor(int32_t index, int32_t positionX, double positionY);
    void ClearCollectionCursors();
    bool AddToolTip(const std::u16string& text, int32_t point) { return m_ToolTipSet.Add(text, point); }
    BelvarToolTips& ToolTips() { return m_ToolTipSet; }

    // ---- settings exchange and data files
    int32_t OutWindPtr(const void* block);
    int32_t InWindPtr(void* buffer);
    // The graph as the data-file functions read it.
    GraphDataView DataView() const;
    // Value rows of points firstPoint..endPoint-1 and all curves, as the data
    // files and the clipboard write them.
    void DataToText(std::u16string& out, int32_t firstPoint, int32_t endPoint, bool xOnly,
                    bool skipFirst) const;
    bool FillXlsSheet(int32_t firstPoint, int32_t lastPoint, YExcel::ExcelBook& book, int32_t& row,
                      bool range) const;
    int32_t SaveGLDataToFile(const std::u16string& path);
    int32_t SaveGLDataToFileLimit(const std::u16string& path, int32_t startIndex, int32_t endIndex);
    int32_t LoadGLDataFromFile(const std::u16string& path);
    // ---- pictures for hosts: picture files, the raw picture, metafiles,
    // drawing into a DC; each one a frame rendered off-screen (RenderToDib)
    int32_t SaveGridToFile(const std::u16string& path) { return m_Pictures.SaveGridToFile(path); }
    int32_t GetBelvarBitmapInfo(const BelvarDibHeader** info) { return m_Pictures.GetBelvarBitmapInfo(info); }
    int32_t CopyBelvarBitmapData(void* data, int32_t size) {
        return m_Pictures.CopyBelvarBitmapData(data, size);
    }
    int32_t SaveBelvarToMetaFile(const std::u16string& path) { return m_Pictures.SaveBelvarToMetaFile(path); }
    void DrawPicture(std::uintptr_t hdc, int32_t x, int32_t y, int32_t width, int32_t height) {
        m_Pictures.DrawPicture(hdc, x, y, width, height);
    }
    const BelvarPictures& Pictures() const { return m_Pictures; }

    // ---- clipboard and capture. The text copies and the capture run at the
    // end of a frame (the request bits above); the picture copy at once.
    // Mode 0 asked for a device bitmap, any other for a DIB block: both are
    // the same image here.
    void CopyImageToClipboard(int32_t mode = 0);
    void CopyDataToClipboard(bool table);
    void CopyCursorValuesToClipboard();
    // Renders the client area off-screen and keeps its crop as the captured
    // picture, dropping the previous one; a failed capture keeps nothing.
    void CaptureScreenImage();
    // A capture of the control as it is now; null when there is none.
    const ClipPicture* PaintToBitmap();
    void PushDataToClipBoard();
    // The control's own picture source: one frame drawn into a bitmap.
    bool RenderOwnPicture(int32_t w, int32_t h, ClipPicture& out);
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;

    BelvarClipboard* m_Clipboard = nullptr;         // null: the system's
    BelvarPictureSource* m_PictureSource = nullptr; // null: the control's own rendering
    ClipPicture m_CapturedBitmap;                   // empty when there is none
    bool m_OffscreenFrame = false;                  // a frame drawn for a picture, not the window

    // Property values beyond the engine's.
    uint32_t m_ClrGrf = 0x0025BA;
    int32_t m_TypeLine = 1, m_TypeGrf = 0, m_Ind = 0, m_Valid = 1, m_TypeAbs = 0, m_MakeUpor = 0;
    double m_UporVerh = 1e8, m_UporNis = -1e8, m_UporDelta = 1e-6;
    std::u16string m_FontName = u"VARNIK";
    int32_t m_FontSize = 10, m_TypeFill = 0, m_LineWidth = 1, m_ShowScalePropPage = 1;
    std::u16string m_TextYAxis, m_TextXAxis;
    int32_t m_CommentInd = 0;
    std::u16string m_CommentSTR;
    int16_t m_IsShowPropSheet = -1;
    bool m_BorderIndication = false;
    COLORREF m_BorderColor = 0x8000;
    int32_t m_BorderAlpha = 100, m_BorderWidth = 6;
    bool m_ContentEnabled = true, m_BoundaryXValues = true, m_AllowLogY = true, m_StaticAxisWidth = false;
    int32_t m_LeftBorderRequest = 0;
    bool m_NegativeIndFlag = false;
    BelvarColorLines m_ColorLines; // the strips under the grid
    RiftBand m_RiftX, m_RiftY;
    // The colour the picture is cleared with: red, green, blue of the
    // background over 255, alpha 1.
    std::array<float, 4> m_ClearColor{};
    void SetClearColor(COLORREF colour);
    CKytTime m_LastTime;
    CKytTimeSpan m_TimeStep;

    // The frame's state: the window's first frame not drawn yet, a staged
    // block to apply, the events the next frame fires, the grid rectangle
    // of the last frame (empty before the first).
    bool m_ContextPending = true;
    bool m_ApplyPending = false;
    bool m_FireMouseWheel = false, m_FireModify = false, m_FireChangeSetting = false;
    CRect m_PrevGridRect;
    bool m_HavePrevGridRect = false;
    DrawPointsInfo m_DrawPointsInfo;

    std::unique_ptr<varnik::ui::GlSurface> m_Surface;
    std::unique_ptr<varnik::ui::GlBitmapFont> m_GlyphFont;
    uint32_t m_GlyphListBase = 0;
    uint32_t m_GlyphCount = 1153;
    bool m_GlActive = false;        // the frame in progress draws with OpenGL
    bool m_GlContextPending = true; // the window's OpenGL context is not set up yet
    bool m_UseSecondSet = false;    // the frame in progress is an off-screen picture
    int32_t m_FrameHeight = 0;      // the height of the frame in progress
    // The text faces: text, bold text, legend, legend bold; one set, in the
    // window's context, serves the window and the off-screen pictures.
    std::array<FreeTypeFont, 4> m_Faces;
    FreeTypeFont *m_TextFont = nullptr, *m_BoldFont = nullptr, *m_LegendFont = nullptr,
                 *m_LegendBoldFont = nullptr;
    bool m_FacesMade = false;
    int32_t m_TextSize = 10, m_TextSizeBold = 11, m_LegendSize = 10, m_LegendSizeBold = 11;
    std::array<uint32_t, kBelvarMaxGraphs> m_ReadoutOffsets{}; // x in the low, y in the high 16 bits
    int32_t m_Dpi = 96;
    // The ticks of the frame in progress.
    std::vector<YTick> m_YTicks;
    uint32_t m_YMajorCount = 0, m_YMinorCount = 0;
    int32_t m_YLabelLimit = 0;
    int32_t m_LabelSlot = 0; // the Y slot the tick label being drawn writes its text into
    std::vector<XTick> m_XTicks;
    // The off-screen framebuffer, kept while the rectangle stays the same.
    struct Offscreen {
        uint32_t fbo = 0, colour = 0, depth = 0;
        int32_t width = 0, height = 0;
    } m_Offscreen;
    void ReleaseOffscreen();
    // The result of the last SaveGLDataToFile of a worksheet.
    XlsExportResult m_LastXlsExport;

    std::array<std::u16string, 9> m_Comments;
    std::u16string m_FileFilter;
    std::u16string m_TextBuffer;

    // The messages posted to the container, the latest kKeptMessages.
    static constexpr std::size_t kKeptMessages = 16;
    struct ContainerMessage {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<ContainerMessage> m_ContainerMessages;

    std::recursive_mutex m_Lock;

    // ---- input: the zone under the mouse and its cursor; the keys,
    // buttons, moves, wheel and focus of the window forwarded to the input
    // object (belvar_input.h), the base handling after each; the property
    // sheet
    // The zone of a client point and its cursor (BelvarZones::HitTest).
    int32_t HitTest(int32_t x, int32_t y, int* window = nullptr, CPoint* offset = nullptr) {
        return m_Zones.HitTest(x, y, window, offset);
    }
    static int32_t FindPixelSegment(int32_t x, const std::vector<graphengine::ColumnRun>& breakpoints) {
        return BelvarZones::FindPixelSegment(x, breakpoints);
    }
    // The cursor of the last hit test on the window (and the canvas over it).
    void ShowHitCursor();
    BelvarZones& Zones() { return m_Zones; }
    const BelvarZones& Zones() const { return m_Zones; }
    void OnSysKeyDown(UINT vk, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnLButtonUp(UINT flags, CPoint p) override;
    void OnLButtonDblClk(UINT flags, CPoint p) override;
    void OnRButtonDown(UINT flags, CPoint p) override;
    void OnMButtonDown(UINT flags, CPoint p) override;
    void OnMButtonUp(UINT flags, CPoint p) override;
    void OnMButtonDblClk(UINT flags, CPoint p) override;
    void OnRButtonDblClk(UINT flags, CPoint p) override;
    void OnMouseMove(UINT flags, CPoint p) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screen) override;
    void OnSetFocus(CWnd* old) override;
    void OnKillFocus(CWnd* next) override;
    BelvarInput& Input() { return m_Input; }
    const BelvarInput& Input() const { return m_Input; }
    // The property sheet (belvar_sheet.h) opened at a screen point when
    // IsShowPropSheet allows it.
    void ShowPropertySheetAt(int32_t x, int32_t y);
    int32_t ShowPropSheet();
    BelvarSheet& PropSheet() { return m_PropSheet; }
    const BelvarSheet& PropSheet() const { return m_PropSheet; }
    // Takes the messages the sheet posts to the window (once per window).
    void BindWindowMessages();
    static constexpr int32_t kCursorArrow = BelvarZones::kCursorArrow, kCursorHand = BelvarZones::kCursorHand;
    wxWindow* m_MessagesBoundTo = nullptr;

private:
    std::thread::id m_UiThread;
    BelvarLegend m_Legend;
    BelvarMarks m_Marks;
    BelvarToolTips m_ToolTipSet;
    BelvarReadouts m_Readouts; // the readout bubble
    // The graph as the overlays read it.
    class OverlaysGraph final : public OverlayGraph {
    public:
        explicit OverlaysGraph(CBelvarCtrl& control) : m_Control(control) {}
        Struct_belvar& Block() const override;
        ReadoutView Readouts() const override;
        int32_t PointCount() const override;
        int32_t PointPixel(int32_t point) const override;
        int32_t SampleRow(int curve, int32_t point) const override;
        int32_t ValueRow(int curve, int32_t point) const override;
        int32_t RowOfValue(double y, int curve) const override;
        int32_t PointAtPixel(int32_t x) const override;

    private:
        CBelvarCtrl& m_Control;
    };
    OverlaysGraph m_OverlaysGraph{*this};
    BelvarWindows m_Windows{m_OverlaysGraph};
    BelvarCursors m_Cursors{m_OverlaysGraph};
    // The graph as the zones under the mouse read it.
    class ZonesGraph final : public ZoneGraph {
    public:
        explicit ZonesGraph(CBelvarCtrl& control) : m_Control(control) {}
        const Struct_belvar& Block() const override;
        bool OnLegendToggle(int32_t x, int32_t y) const override;
        bool OnToolTip(int32_t x, int32_t y) const override;
        const std::vector<graphengine::ColumnRun>* StepEdges() const override;
        const std::vector<graphengine::ColumnRun>* LineColumns() const override;
        bool HitCurve(int32_t y, int32_t step, int32_t line, int curve) const override;
        bool WindowAt(int32_t x, int32_t y, int& window, CPoint& offset) const override;

    private:
        CBelvarCtrl& m_Control;
    };
    ZonesGraph m_ZonesGraph{*this};
    BelvarZones m_Zones{m_ZonesGraph};
    // The graph as the property sheet reads and changes it.
    class SheetsHost final : public SheetHost {
    public:
        explicit SheetsHost(CBelvarCtrl& control) : m_Control(control) {}
        wxWindow* Window() const override;
        std::recursive_mutex& Lock() override;
        const Struct_belvar& Block() const override;
        const SmartArray<double>& XCoords() const override;
        bool LogYAllowed() const override;
        int32_t CursorPoint() const override;
        Struct_belvar& PendingFromLive() override;
        void SetScaleTypes(int32_t x, int32_t y) override;
        void SetBackground(COLORREF colour) override;
        void StageApply() override;
        void ChooseCurve(int32_t curve) override;
        void Redraw() override;

    private:
        CBelvarCtrl& m_Control;
    };
    SheetsHost m_SheetsHost{*this};
    BelvarSheet m_PropSheet{m_SheetsHost};
    // The control as the input reaches it.
    class InputsHost final : public InputHost {
    public:
        explicit InputsHost(CBelvarCtrl& control) : m_Control(control) {}
        std::recursive_mutex& Lock() override;
        bool HasWindow() const override;
        void ShowHitCursor() override;
        void TakeFocusFromOwnFrame() override;
        void Redraw() override;
        void MarkVisibleCurvesChanged() override;
        int32_t SelectedCurve() const override;
        void FireAutoScale() override;
        void AskMouseWheelEvent() override;
        void AskModifyEvent() override;
        void CopyPicture() override;
        int32_t SavePicture(const std::u16string& path) override;
        void OpenSheetAt(CPoint client) override;

    private:
        CBelvarCtrl& m_Control;
    };
    InputsHost m_InputsHost{*this};
    BelvarInput m_Input{m_InputsHost, m_Engine, m_Zones, m_Windows, m_ToolTipSet, m_Legend, m_PropSheet};
    BelvarPictures m_Pictures{[this](const CRect& rect, BelvarDib& out) { return RenderToDib(rect, out); }};
};

class CBelvarPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
