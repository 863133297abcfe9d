// Belvar's overlays as hosts set them: rifts,
// value axes, additional windows and cursors, the indication frame round the
// control. The methods store the records and answer; the frame's
// drawing passes read them. Every index is checked, and a method given a
// bad one answers -1 and changes nothing.
#include "belvar.h"

#include "report/Report.h"

#include <algorithm>
#include <cmath>

namespace {

template <std::size_t N> void copyText(char16_t (&out)[N], std::u16string_view text) {
    // The size comes from the array itself, and one place is kept for the terminator: an array of
    // 8 takes at most 7 characters and longer text is cut. Characters beyond the terminator keep
    // their old contents.
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

constexpr std::string_view kCtrlFile = "BelvarCtrl";
// Hosts address every one of the 240 cursor records the frame draws.
constexpr int32_t kAddressableCursors = kBelvarCursorCount;

} // namespace

// ---- value axes

int32_t CBelvarCtrl::SetAxisSetting(int32_t index, int32_t use, const std::u16string& text, uint32_t colour,
                                    float mult, float add) {
    if (index < 0 || index >= kBelvarAxisCount) return -1;
    Struct_belvar& s = m_Engine.m_Settings;
    AxisRecord& axis = s.axis[index];
    copyText(axis.Text, text);
    // Just the value 1 switches the axis on; any other number, including other nonzero ones,
    // switches it off.
    axis.UseAxis = use == 1 ? 1 : 0;
    axis.Color = TranslateColor(colour);
    axis.Multiplicative = mult;
    axis.Additive = add;
    s.type_y_axis = s.type_y_axis == 1 ? 1 : 0;
    // The flag is added to the pending ones, so an update already asked for and not yet drawn is
    // kept.
    s.update |= graphengine::kUpdateView;
    MarkVisibleCurvesChanged();
    InvalidateControl();
    SetModifiedFlag();
    return 0;
}

// ---- additional windows

int32_t CBelvarCtrl::SetAdditionalWindowSettings(int32_t index, int32_t use, int32_t graph, int32_t point,
                                                 uint32_t textColour, uint32_t background,
                                                 const std::u16string& text) {
    if (index < 0 || index >= kBelvarWindowCount) return -1;
    Struct_belvar& s = m_Engine.m_Settings;
    AdditionalWindowRecord& w = s.windows[index];
    w.Visible = use == 1 ? 1 : 0;
    // Just the window's index is checked here. The curve and point numbers are stored as the host
    // gave them, so code reading the record cannot take them to be in range.
    w.GraphIndex = graph;
    w.PointIndex = point;
    // The record keeps the host's colours; the frame draws every window in
    // its own colours without writing them here.
    w.TextColor = textColour;
    w.FonColor = background;
    copyText(w.Text, text);
    // The placing gets the record itself, so it comes after the curve, point and text have been
    // stored in it.
    PlaceAdditionalWindow(w);
    s.update |= graphengine::kUpdateView;
    SetModifiedFlag();
    InvalidateControl();
    return 0;
}

void CBelvarCtrl::AddAditionalWindow(int32_t graph, int32_t point) {
    // AddWindowAtPoint takes just a point, so the curve is made the current choice first. With {4,
    // 7} chosen and graph 2 asked for, the list becomes {4, 7, 2} and the position 2; a curve
    // already listed is reused, not added twice.
    auto it = std::find(m_Engine.m_ChosenGraphs.begin(), m_Engine.m_ChosenGraphs.end(), graph);
    if (it == m_Engine.m_ChosenGraphs.end())
        it = m_Engine.m_ChosenGraphs.insert(m_Engine.m_ChosenGraphs.end(), graph);
    m_Engine.m_ChosenPos = static_cast<int32_t>(it - m_Engine.m_ChosenGraphs.begin());
    // A negative point means the one under the main cursor.
    AddWindowAtPoint(point < 0 ? m_Engine.m_Px : point);
    // The whole choice is dropped afterwards, including curves that were chosen before the call.
    m_Engine.m_ChosenGraphs.clear();
    InvalidateControl();
}

void CBelvarCtrl::ShowHideAditionalWindow(int32_t index, int32_t state) {
    const uint8_t visible = state == 1 ? 1 : 0;
    // An index of -1 addresses the whole set of windows; any other index out of range changes no
    // record.
    if (index == -1) {
        for (AdditionalWindowRecord& w : m_Engine.m_Settings.windows)
            w.Visible = visible;
    } else if (index >= 0 && index < kBelvarWindowCount) {
        m_Engine.m_Settings.windows[index].Visible = visible;
    }
    InvalidateControl();
}

// ---- additional cursors

int32_t CBelvarCtrl::SetCursorSettings(int32_t index, int32_t shape, int32_t viewLine, int32_t visible,
                                       int32_t graph, uint32_t colour, int32_t bind) {
    if (index < 0 || index >= kAddressableCursors) return -1;
    Struct_belvar& s = m_Engine.m_Settings;
    // Bad values are brought into range here, not refused: a shape of 9 becomes 4, and a curve
    // number outside the current count becomes 0. Just a bad cursor index makes the call fail.
    shape = std::clamp(shape, 0, 4);
    viewLine = std::clamp(viewLine, 0, 1);
    visible = std::clamp(visible, 0, 1);
    bind = std::clamp(bind, 0, 1);
    if (graph < 0 || graph >= s.number) graph = 0;
    // The value 0xFFFFFFFF asks for the main cursor's colour. It is resolved now and stored, so a
    // later change of that colour does not reach this record.
    const int32_t c =
        colour == 0xFFFFFFFFu ? static_cast<int32_t>(s.cursor_color) : static_cast<int32_t>(colour);
    // DrawOverlays skips the additional cursors while this flag is 0, so setting up any one of
    // them switches the feature on.
    if (s.flagUsingAddCursors == 0) s.flagUsingAddCursors = 1;
    CursorRecord& r = s.cursors[index];
    r.Visible = visible;
    r.ViewLine = viewLine;
    r.Shape = shape;
    r.IndexGraph = graph;
    r.Color = c;
    r.BindGraph = bind;
    SetModifiedFlag();
    InvalidateControl();
    return 0;
}

int32_t CBelvarCtrl::SetPositionCursor(int32_t index, int32_t positionX, double positionY) {
    if (index < 0 || index >= kAddressableCursors) return -1;
    CursorRecord& r = m_Engine.m_Settings.cursors[index];
    // Just the position is stored. Whether the cursor shows still depends on the visibility and
    // the flag that SetCursorSettings sets.
    r.PositionX = positionX;
    r.PositionY = positionY;
    SetModifiedFlag();
    InvalidateControl();
    return 0;
}

void CBelvarCtrl::ClearCollectionCursors() {
    // Hiding the records leaves their shape, colour and position, so a cursor made visible again
    // appears as it was.
    for (CursorRecord& r : m_Engine.m_Settings.cursors)
        r.Visible = 0;
    SetModifiedFlag();
}

// ---- the graph as the overlays read it

Struct_belvar& CBelvarCtrl::OverlaysGraph::Block() const {
    return m_Control.engine().m_Settings;
}
ReadoutView CBelvarCtrl::OverlaysGraph::Readouts() const {
    return m_Control.Readouts();
}
int32_t CBelvarCtrl::OverlaysGraph::PointCount() const {
    return m_Control.engine().m_PointPx.Size();
}
int32_t CBelvarCtrl::OverlaysGraph::PointPixel(int32_t point) const {
    return m_Control.engine().m_PointPx[point];
}
int32_t CBelvarCtrl::OverlaysGraph::SampleRow(int curve, int32_t point) const {
    return m_Control.SampleRow(curve, point);
}
int32_t CBelvarCtrl::OverlaysGraph::ValueRow(int curve, int32_t point) const {
    // The row is worked out afresh from the curve's value, whereas SampleRow gives the one the
    // curves pass left.
    return m_Control.engine().YToRow(m_Control.engine().CurveValue(curve, point), curve);
}
int32_t CBelvarCtrl::OverlaysGraph::RowOfValue(double y, int curve) const {
    return m_Control.engine().YToRow(y, curve);
}
int32_t CBelvarCtrl::OverlaysGraph::PointAtPixel(int32_t x) const {
    // The pixel is first turned into an X value and the nearest point is searched for by that
    // value, so the points need not be evenly spaced.
    return m_Control.engine().NearestIndex(m_Control.engine().PixelToX(x));
}
