// Belvar's curves pass: the curves drawn in the frame's order (the chosen
// one last and wider) inside the grid, by the curves object over the graph
// as the control hands it.
#include "belvar.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <algorithm>

void CBelvarCtrl::DrawCurve(int r, bool highlighted) {
    // The batch is built with or without a GL context, so the vertex count recorded next is there
    // even when nothing is sent.
    const CurveBatch& batch = m_Curves.Batch(r, highlighted);
    m_CurveVertices[std::size_t(r)] = batch.vertices();
    if (m_GlActive) m_Segments.Send(batch);
}

void CBelvarCtrl::DrawCurves() {
    // A reference to the live block, so what the steps below change in it is seen by the drawing.
    const Struct_belvar& s = m_Engine.m_Settings;
    const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
    m_Curves.BeginFrame();
    m_PropSheet.TakeChosenCurve();
    const int chosen = GetSelectedGraph();
    // Handled before any curve is built: the new Y window and the scale worked out from it already
    // apply to this frame.
    if (m_PropSheet.TakeAutoScaleYRequest()) {
        m_Engine.AutoScaleY();
        m_Engine.UpdateScaleY();
    }
    if (m_GlActive) {
        // With a frame height of 300, top_y 16 and height_y 200, the box starts at 300 - 216 - 2 =
        // 82 and is 202 high, which is rows 16 to 218 from the top. With left_x 16 and width_x 100
        // it covers columns 17 to 113.
        glEnable(GL_SCISSOR_TEST);
        // The grid's bottom edge counted from the window's bottom, as OpenGL
        // counts it.
        glScissor(s.left_x + 1, m_FrameHeight - (s.top_y + s.height_y) - 2, s.width_x - 3, s.height_y + 2);
    }
    m_Curves.PrepareRecords();
    for (int i = 0; i < count; ++i)
        if (s.valid[i] && i != chosen) DrawCurve(i, false);
    // Drawn after the others so that it lies on top of them. With no valid choice, such as -1, the
    // loop has already drawn every valid curve.
    if (chosen >= 0 && chosen < count && s.valid[chosen]) DrawCurve(chosen, true);
    // Must come while the scissor test is still on, so that whatever the flush draws is cut to the
    // grid.
    if (m_GlActive) m_Segments.Flush();
    m_Curves.EndFrame();
    if (m_GlActive) glDisable(GL_SCISSOR_TEST);
}

// ---- the graph as the curves read it

const Struct_belvar& CBelvarCtrl::CurvesGraph::Block() const {
    return m_Control.engine().m_Settings;
}
const SmartArray<float>& CBelvarCtrl::CurvesGraph::Samples() const {
    return m_Control.engine().m_Samples;
}
int32_t CBelvarCtrl::CurvesGraph::ColumnCount() const {
    return m_Control.engine().m_ColumnCount;
}
bool CBelvarCtrl::CurvesGraph::OnePointPerColumn() const {
    return m_Control.engine().m_OnePointPerColumn;
}
const std::vector<graphengine::ColumnRun>& CBelvarCtrl::CurvesGraph::LineColumns() const {
    return m_Control.engine().m_LineColumns;
}
const std::vector<graphengine::ColumnRun>& CBelvarCtrl::CurvesGraph::StepEdges() const {
    return m_Control.engine().m_StepEdges;
}
CurveScales CBelvarCtrl::CurvesGraph::Scales() const {
    const CBelvarCtrl& c = m_Control;
    // The values are matched to CurveScales by position, Y before X, so this list has to change
    // together with that struct's field order.
    return {c.engine().m_ScaleY,  c.engine().m_OffsetY,   c.engine().m_ScaleX,
            c.engine().m_OffsetX, c.engine().m_TypeYAxis, c.engine().m_HideZeros != 0};
}
int32_t CBelvarCtrl::CurvesGraph::YToRow(double value, int curve) const {
    return m_Control.engine().YToRow(value, curve);
}
graphengine::SampleFilter CBelvarCtrl::CurvesGraph::SampleFilter() const {
    return m_Control.engine().CurrentSampleFilter();
}
const graphengine::SampleSummary* CBelvarCtrl::CurvesGraph::Summary(int curve, bool threads) const {
    return m_Control.engine().CurveSummary(curve, threads);
}
bool CBelvarCtrl::CurvesGraph::HasMixedLineTypes() const {
    return m_Control.engine().HasMixedLineTypes();
}
// The index isn't checked here or in DataTaken; the caller must pass a curve number within the
// array.
bool CBelvarCtrl::CurvesGraph::NewData(int curve) const {
    return m_Control.engine().m_NewData[std::size_t(curve)] != 0;
}
void CBelvarCtrl::CurvesGraph::DataTaken(int curve) {
    m_Control.engine().m_NewData[std::size_t(curve)] = 0;
}
std::vector<graphengine::DrawnColumn>* CBelvarCtrl::CurvesGraph::DrawnColumns(int curve) {
    std::vector<std::vector<graphengine::DrawnColumn>>& kept = m_Control.engine().m_DrawnColumns;
    // Points at the engine's own list for the curve, so writes through it last beyond the frame. A
    // curve past the kept lists gives null, which the caller has to expect; resizing the outer
    // vector can invalidate the pointer.
    return curve >= 0 && std::size_t(curve) < kept.size() ? &kept[std::size_t(curve)] : nullptr;
}
