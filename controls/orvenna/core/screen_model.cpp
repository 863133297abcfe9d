/*
 * Keeps a screen's properties, channels, markers and text fields in step and pushes changes on to
 * the traces and the display table. A host writes a property member first and then calls its
 * change handler, which corrects or refuses the value, copies it into the working objects and
 * notifies through the callbacks. The methods that take an index write straight into channels and
 * fields and notify nobody, so a host can make many changes and then call Refresh. The display
 * table holds pointers into the vectors here, so a resize has to be followed by
 * RebuildDisplayTable.
 */
#include "screen_model.h"

#include "varnik/os/text.h"

#include <algorithm>
#include <new>

namespace orvenna {

using varnik::com::CPropExchange;
using varnik::com::E_INVALIDARG;
using varnik::com::E_OUTOFMEMORY;
using varnik::com::HRESULT;
using varnik::com::S_OK;

// One lock for all ScreenModel objects in the process, not one for each. It is recursive because
// the handlers call onModified and onRedraw while holding it: a callback that comes back through a
// setter on the same thread locks it again instead of waiting for itself.
std::recursive_mutex g_DisplayLock;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

// One channel with its record exists from the start, although m_ChannelCount begins at 0, so
// m_Channels[0] can be read before any count is set. The table is built last because it takes
// addresses of elements that must already exist.
ScreenModel::ScreenModel() : m_ChannelRecords(1), m_Channels(1), m_TextFields(20) {
    m_Bgr = toRgba(0);
    m_Text = toRgba(0);
    m_Grid = toRgba(0x696969);
    RebuildDisplayTable();
}

// Collects fresh addresses of the markers, of the values they are bound to and of the fields, then
// hands them to the table. It takes no lock itself; the handlers that call it already hold it.
void ScreenModel::RebuildDisplayTable() {
    // The initialisers follow the member order of MarkerSet. X1 and X2 have the same types, as do
    // Y1 and Y2, so a swapped pair would still compile and bind a marker to the wrong property.
    MarkerSet s{&m_MarkerX1,
                &m_MarkerX1Pos,
                &m_MarkerX2,
                &m_MarkerX2Pos,
                &m_MarkerY1,
                &m_MarkerY1Pos,
                &m_MarkerY2,
                &m_MarkerY2Pos,
                &m_DelayMarker,
                &m_DelayPos,
                &m_SynchMarker,
                &m_SynchLevelPos,
                {},
                {},
                {}};
    // Channel i is paired with record i, so m_ChannelRecords must be at least as long as
    // m_Channels when this runs.
    for (std::size_t i = 0; i < m_Channels.size(); ++i) {
        s.channels.push_back(&m_Channels[i]);
        s.channelPositions.push_back(&m_ChannelRecords[i].position);
    }
    for (auto& f : m_TextFields)
        s.fields.push_back(&f);
    m_Table.Rebuild(s);
}

// The state is reported as modified before the redraw is asked for. The handlers call this last,
// with the lock held, so both callbacks see the finished change.
void ScreenModel::changed(bool redraw) {
    onModified();
    if (redraw) onRedraw();
}

// The same calls serve loading and saving; the values are bounded only when loading. The string
// names are the keys of the stored data and need not match the members: m_AfterGlowGraphs is
// stored as AfterGlowCount. Renaming a key would make older stored data fall back to the default.
void ScreenModel::DoPropExchange(CPropExchange* pPX) {
    using namespace varnik::com;
    uint32_t version = 0;
    pPX->ExchangeVersion(version, makeVersion(1, 0));
    PX_ULong(pPX, "ClrBgr", m_ClrBgr, 0);
    PX_ULong(pPX, "ClrText", m_ClrText, 0);
    PX_ULong(pPX, "ClrGrid", m_ClrGrid, 0x696969);
    PX_ULong(pPX, "ClrMarkerX", m_ClrMarkerX, 0x0000FF);
    PX_ULong(pPX, "ClrMarkerY", m_ClrMarkerY, 0xFF0000);
    PX_ULong(pPX, "ClrSynchLevel", m_ClrSynchLevel, 0x8CE6F0);
    PX_ULong(pPX, "ClrDelay", m_ClrDelay, 0x8CE6F0);
    PX_Long(pPX, "Flat", m_Flat, 0);
    PX_Double(pPX, "MarkerX1Pos", m_MarkerX1Pos, 0.25);
    PX_Double(pPX, "MarkerX2Pos", m_MarkerX2Pos, 0.75);
    PX_Double(pPX, "MarkerY1Pos", m_MarkerY1Pos, 0.25);
    PX_Double(pPX, "MarkerY2Pos", m_MarkerY2Pos, 0.75);
    PX_Double(pPX, "SynchLevelPos", m_SynchLevelPos, 0.8);
    PX_Double(pPX, "DelayPos", m_DelayPos, 0.5);
    PX_Long(pPX, "VisibleMarkerX", m_VisibleMarkerX, 1);
    PX_Long(pPX, "VisibleMarkerY", m_VisibleMarkerY, 1);
    PX_Long(pPX, "VisibleSynchLevel", m_VisibleSynchLevel, 1);
    PX_Long(pPX, "VisibleDelay", m_VisibleDelay, 1);
    PX_String(pPX, "FontName", m_FontName, u"Arial");
    PX_Long(pPX, "FontSize", m_FontSize, 14);
    PX_Short(pPX, "NumFields", m_NumFields, 30);
    PX_Long(pPX, "NumPoints", m_NumPoints, 10000);
    PX_Short(pPX, "ChannelCount", m_ChannelCount, 0);
    PX_Short(pPX, "AfterGlowStyle", m_AfterGlowStyle, 0);
    PX_Short(pPX, "AfterGlowCount", m_AfterGlowGraphs, 1);
    PX_Double(pPX, "LeftBorder", m_LeftBorder, 0.1);
    PX_Double(pPX, "RightBorder", m_RightBorder, 0.4);
    PX_Double(pPX, "TopBorder", m_TopBorder, 0.1);
    PX_Double(pPX, "BottomBorder", m_BottomBorder, 0.3);
    PX_Long(pPX, "IndFirstVisible", m_IndFirstVisible, 1);
    // The default is the point count exchanged above, so this line must stay after NumPoints: a
    // stream with 5000 points and no visible count shows all 5000. The upper bound on m_NumPoints
    // is applied only afterwards; OnWindowCreated then clamps the visible count to it.
    PX_Long(pPX, "NumPointsVisible", m_NumPointsVisible, m_NumPoints);
    if (pPX->IsLoading()) {
        // A stream may ask for more than the traces may take; the window's
        // creation applies the same bounds before it allocates them.
        m_NumPoints = std::min(m_NumPoints, kMaxNumPoints);
        m_ChannelCount = std::min(m_ChannelCount, kMaxChannelCount);
        m_AfterGlowGraphs = std::min(m_AfterGlowGraphs, kMaxAfterGlowGraphs);
        keepInForce();
    }
}

// Records the three values a handler returns to when it refuses a change. By the time a handler
// runs the property already holds the new value, so the old one has to be kept apart.
void ScreenModel::keepInForce() {
    numPointsInForce_ = m_NumPoints;
    channelCountInForce_ = m_ChannelCount;
    glowGraphsInForce_ = m_AfterGlowGraphs;
}

// Notes each channel's present shape, then resizes channel by channel. False means that memory ran
// out and the channels reached so far were sent back; the caller must then correct its own
// properties.
bool ScreenModel::applyTraceShape(int32_t traces, int32_t points) {
    std::vector<std::pair<int32_t, int32_t>> before;
    before.reserve(m_Channels.size());
    for (const auto& c : m_Channels)
        before.emplace_back(c.m_Trace.traceCount(), c.m_Trace.pointCount());
    std::size_t done = 0;
    try {
        // done stays outside the try so that the handler knows how far the loop came. If the
        // second of three channels fails, done is 1: channels 0 and 1 are restored, the failing
        // one included as it may be half changed, and channel 2 was never touched.
        for (; done < m_Channels.size(); ++done) {
            m_Channels[done].m_Trace.SetPointCount(points);
            m_Channels[done].m_Trace.SetTraceCount(traces);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Going back asks for no more than was held before.
        for (std::size_t i = 0; i <= done && i < m_Channels.size(); ++i) {
            // Each channel has its own try, so a failure in one does not keep the others from
            // being restored.
            try {
                m_Channels[i].m_Trace.SetTraceCount(before[i].first);
                m_Channels[i].m_Trace.SetPointCount(before[i].second);
            } catch (const std::bad_alloc&) {
            }
        }
        return false;
    }
}

// Converts the colour properties into the working colours. Channel colours are not among them;
// they come from the channel records. m_Text has to be set before the last line, which gives it to
// the delay marker's label.
void ScreenModel::applyColours() {
    m_Bgr = toRgba(m_ClrBgr);
    m_Text = toRgba(m_ClrText);
    m_Grid = toRgba(m_ClrGrid);
    m_MarkerX1.SetColor(toRgba(m_ClrMarkerX));
    m_MarkerX2.SetColor(toRgba(m_ClrMarkerX));
    m_MarkerY1.SetColor(toRgba(m_ClrMarkerY));
    m_MarkerY2.SetColor(toRgba(m_ClrMarkerY));
    m_SynchMarker.SetColor(toRgba(m_ClrSynchLevel));
    m_DelayMarker.SetColor(toRgba(m_ClrDelay));
    m_DelayMarker.SetLabelColor(m_Text);
}

// The order matters: the point count is clamped before it is used as a divisor, the traces are
// sized next, and the visible range is clamped only once the final point count is known. Nothing
// is reported as modified, since this only puts the stored state to work.
void ScreenModel::OnWindowCreated() {
    Lock lock(g_DisplayLock);
    // A stored stream may hold what no handler would accept: the same rules apply here.
    m_NumFields = std::max<int16_t>(m_NumFields, 0);
    m_NumPoints = std::clamp(m_NumPoints, 2, kMaxNumPoints);
    m_ChannelCount = std::clamp<int16_t>(m_ChannelCount, 1, kMaxChannelCount);
    m_AfterGlowStyle = std::clamp<int16_t>(m_AfterGlowStyle, 0, 2);
    // As many afterglow traces as fit beside the channels' points.
    const int64_t fitting = kMaxTracePoints / (int64_t(m_Channels.size()) * m_NumPoints);
    // With 64 channels of 100000 points, 16777216 / 6400000 gives 2 traces; one channel of 10000
    // points would allow 1677, which the fixed limit cuts to 1000. Within the channel and point
    // limits the quotient is never below 2, so the clamp's upper bound stays above its lower one.
    m_AfterGlowGraphs =
        int16_t(std::clamp<int64_t>(m_AfterGlowGraphs, 1, std::min<int64_t>(kMaxAfterGlowGraphs, fitting)));
    for (double* b : {&m_LeftBorder, &m_RightBorder, &m_TopBorder, &m_BottomBorder})
        *b = std::max(*b, 0.0);
    for (int32_t* v : {&m_VisibleMarkerX, &m_VisibleMarkerY, &m_VisibleSynchLevel, &m_VisibleDelay})
        *v = visibility(*v);

    m_Left = m_LeftBorder, m_Right = m_RightBorder, m_Top = m_TopBorder, m_Bottom = m_BottomBorder;
    m_Face = m_FontName.substr(0, kFaceChars);
    m_FontHeight = m_FontSize;
    m_FontMade = false;
    applyColours();
    if (!applyTraceShape(m_AfterGlowGraphs, m_NumPoints)) {
        // No memory for what the stream asks: one trace of the points, or the
        // traces as they are.
        m_AfterGlowGraphs = 1;
        // When even one trace does not fit, applyTraceShape has gone back to the earlier shape, so
        // the properties take their values from channel 0 to agree with what is really held.
        if (!applyTraceShape(1, m_NumPoints)) {
            m_NumPoints = m_Channels[0].m_Trace.pointCount();
            m_AfterGlowGraphs = int16_t(m_Channels[0].m_Trace.traceCount());
        }
    }
    m_IndFirstVisible = std::clamp(m_IndFirstVisible, 0, m_NumPoints - 1);
    m_NumPointsVisible = std::clamp(m_NumPointsVisible, 0, m_NumPoints);
    // Must follow the fallback above, or a later refused change would return to a size the traces
    // never had.
    keepInForce();
    for (std::size_t i = 0; i < m_Channels.size(); ++i) {
        CMarkerChan& c = m_Channels[i];
        const ChannelRecord& r = m_ChannelRecords[i];
        c.SetVisible(r.visible);
        c.SetLabel(varnik::os::utf8ToUtf16(varnik::os::cp1251ToUtf8(std::string(1, r.label))));
        c.SetColor(r.colour);
        c.SetLabelColor(r.labelColour);
    }
    m_DelayMarker.SetVisible(m_VisibleDelay);
    m_DelayMarker.SetLabel(u"T");
    m_DelayMarker.SetPos(m_DelayPos);
    m_SynchMarker.SetVisible(m_VisibleSynchLevel);
    m_SynchMarker.SetPos(m_SynchLevelPos);
    m_MarkerX1.SetVisible(m_VisibleMarkerX);
    m_MarkerX2.SetVisible(m_VisibleMarkerX);
    m_MarkerX1.SetPos(m_MarkerX1Pos);
    m_MarkerX2.SetPos(m_MarkerX2Pos);
    m_MarkerY1.SetVisible(m_VisibleMarkerY);
    m_MarkerY2.SetVisible(m_VisibleMarkerY);
    m_MarkerY1.SetPos(m_MarkerY1Pos);
    m_MarkerY2.SetPos(m_MarkerY2Pos);
}

// ---- handlers

void ScreenModel::OnColourChanged() {
    Lock lock(g_DisplayLock);
    applyColours();
    changed(true);
}

void ScreenModel::OnFlatChanged() {
    Lock lock(g_DisplayLock);
    changed(true);
}

// Serves all six marker positions and is not told which one changed, so it sets them all again;
// for the unchanged ones this repeats the same value.
void ScreenModel::OnPositionChanged() {
    Lock lock(g_DisplayLock);
    m_MarkerX1.SetPos(m_MarkerX1Pos);
    m_MarkerX2.SetPos(m_MarkerX2Pos);
    m_MarkerY1.SetPos(m_MarkerY1Pos);
    m_MarkerY2.SetPos(m_MarkerY2Pos);
    m_SynchMarker.SetPos(m_SynchLevelPos);
    m_DelayMarker.SetPos(m_DelayPos);
    changed(true);
}

// The corrected values are written back into the properties, so a host that sets 5 reads 1, and
// one that sets -1 reads 0 and hides the marker.
void ScreenModel::OnVisibilityChanged() {
    Lock lock(g_DisplayLock);
    for (int32_t* v : {&m_VisibleMarkerX, &m_VisibleMarkerY, &m_VisibleSynchLevel, &m_VisibleDelay})
        *v = visibility(*v);
    m_MarkerX1.SetVisible(m_VisibleMarkerX);
    m_MarkerX2.SetVisible(m_VisibleMarkerX);
    m_MarkerY1.SetVisible(m_VisibleMarkerY);
    m_MarkerY2.SetVisible(m_VisibleMarkerY);
    m_SynchMarker.SetVisible(m_VisibleSynchLevel);
    m_DelayMarker.SetVisible(m_VisibleDelay);
    changed(true);
}

void ScreenModel::OnFontNameChanged() {
    Lock lock(g_DisplayLock);
    // Only the working copy is cut to kFaceChars characters; the property keeps the full name and
    // is stored that way.
    m_Face = m_FontName.substr(0, kFaceChars);
    changed(true);
}

void ScreenModel::OnFontSizeChanged() {
    Lock lock(g_DisplayLock);
    changed(true);
}

// Fields below the new count keep their contents, those above it are lost, and added ones start
// invisible, empty and centred.
void ScreenModel::OnNumFieldsChanged() {
    Lock lock(g_DisplayLock);
    if (m_NumFields < 0) m_NumFields = 0;
    m_TextFields.resize(static_cast<std::size_t>(m_NumFields));
    // The table refers to the fields: after the vector changed it must too.
    RebuildDisplayTable();
    changed(true);
}

// A count out of range is clamped here, not refused: 1 becomes 2 and 250000 becomes 100000. Only
// the total is refused: 64 channels with 3 traces of 100000 points make 19200000, above the limit
// of 16777216, while 2 traces make 12800000 and pass.
HRESULT ScreenModel::OnNumPointsChanged() {
    Lock lock(g_DisplayLock);
    m_NumPoints = std::clamp(m_NumPoints, 2, kMaxNumPoints);
    if (!tracesFit(int64_t(m_Channels.size()), m_AfterGlowGraphs, m_NumPoints)) {
        m_NumPoints = numPointsInForce_;
        return E_INVALIDARG;
    }
    if (!applyTraceShape(m_AfterGlowGraphs, m_NumPoints)) {
        m_NumPoints = numPointsInForce_;
        return E_OUTOFMEMORY;
    }
    numPointsInForce_ = m_NumPoints;
    changed(false);
    return S_OK;
}

// A count below 1 is raised to 1, but one above the maximum is refused. Existing channels keep
// their data, and a smaller count drops channels from the end.
HRESULT ScreenModel::OnChannelCountChanged() {
    Lock lock(g_DisplayLock);
    if (m_ChannelCount < 1) m_ChannelCount = 1;
    if (m_ChannelCount > kMaxChannelCount || !tracesFit(m_ChannelCount, m_AfterGlowGraphs, m_NumPoints)) {
        m_ChannelCount = channelCountInForce_;
        return E_INVALIDARG;
    }
    const auto n = static_cast<std::size_t>(m_ChannelCount);
    const std::size_t had = m_Channels.size();
    try {
        // Added channels are copies of this template, so they arrive with their traces already at
        // the current shape. It is built inside the try because sizing it can run out of memory
        // too.
        CMarkerChan tmpl;
        tmpl.m_Trace.SetPointCount(m_NumPoints);
        tmpl.m_Trace.SetTraceCount(m_AfterGlowGraphs);
        m_ChannelRecords.resize(n);
        m_Channels.resize(n, tmpl);
    } catch (const std::bad_alloc&) {
        // The vectors' resize changes nothing when it fails; the records may
        // already have grown.
        m_ChannelRecords.resize(had);
        m_ChannelCount = channelCountInForce_;
        return E_OUTOFMEMORY;
    }
    channelCountInForce_ = m_ChannelCount;
    // Both vectors have their final length here; any earlier the table would pair channels with
    // records that may still move.
    RebuildDisplayTable();
    changed(false);
    return S_OK;
}

void ScreenModel::OnAfterGlowStyleChanged() {
    Lock lock(g_DisplayLock);
    m_AfterGlowStyle = std::clamp<int16_t>(m_AfterGlowStyle, 0, 2);
    for (auto& c : m_Channels)
        c.m_Trace.SetGlowStyle(m_AfterGlowStyle);
    changed(true);
}

// Counts below 1 become 1, larger ones are checked against the fixed limit and the total. With 4
// channels of 10000 points, 419 traces make 16760000 and pass, while 420 make 16800000 and are
// refused.
HRESULT ScreenModel::OnAfterGlowGraphsChanged() {
    Lock lock(g_DisplayLock);
    if (m_AfterGlowGraphs < 1) m_AfterGlowGraphs = 1;
    if (m_AfterGlowGraphs > kMaxAfterGlowGraphs ||
        !tracesFit(int64_t(m_Channels.size()), m_AfterGlowGraphs, m_NumPoints)) {
        m_AfterGlowGraphs = glowGraphsInForce_;
        return E_INVALIDARG;
    }
    if (!applyTraceShape(m_AfterGlowGraphs, m_NumPoints)) {
        m_AfterGlowGraphs = glowGraphsInForce_;
        return E_OUTOFMEMORY;
    }
    glowGraphsInForce_ = m_AfterGlowGraphs;
    changed(true);
    return S_OK;
}

void ScreenModel::OnBorderChanged() {
    Lock lock(g_DisplayLock);
    for (double* b : {&m_LeftBorder, &m_RightBorder, &m_TopBorder, &m_BottomBorder})
        *b = std::max(*b, 0.0);
    m_Left = m_LeftBorder, m_Right = m_RightBorder, m_Top = m_TopBorder, m_Bottom = m_BottomBorder;
    // Set before the notification, so that a redraw made directly from the callback already finds
    // the flag.
    m_Relayout = true;
    changed(true);
}

void ScreenModel::OnIndFirstVisibleChanged() {
    Lock lock(g_DisplayLock);
    // An index counted from 0: with 10000 points the last one allowed is 9999. The visible count
    // further down is a quantity, so it may reach 10000 and may also be 0.
    m_IndFirstVisible = std::clamp(m_IndFirstVisible, 0, m_NumPoints - 1);
    for (auto& c : m_Channels)
        c.m_Trace.SetFirstVisible(m_IndFirstVisible);
    changed(true);
}

void ScreenModel::OnNumPointsVisibleChanged() {
    Lock lock(g_DisplayLock);
    m_NumPointsVisible = std::clamp(m_NumPointsVisible, 0, m_NumPoints);
    for (auto& c : m_Channels)
        c.m_Trace.SetVisibleCount(m_NumPointsVisible);
    changed(true);
}

// ---- methods

uint8_t ScreenModel::SetChannelColor(int32_t ind, uint32_t colour) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    const Rgba c = toRgba(colour);
    m_Channels[ind].SetColor(c);
    m_ChannelRecords[ind].colour = c;
    m_ChannelRecords[ind].oleColour = colour & 0xFFFFFF; // the top byte is ignored
    return 1;
}

uint8_t ScreenModel::SetChannelPos(int32_t ind, double position) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    // The display table binds the channel to this record field while the marker has a position of
    // its own, so both are written to keep them equal.
    m_ChannelRecords[ind].position = position;
    m_Channels[ind].SetPos(position);
    return 1;
}

uint8_t ScreenModel::SetChannelVisible(int32_t ind, int32_t value) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    // The value is stored as given, without the rule of visibility(): GetChannelVisible answers 1
    // for anything but 0, so -1 counts as visible here.
    m_ChannelRecords[ind].visible = value;
    m_Channels[ind].SetVisible(value);
    return 1;
}

uint8_t ScreenModel::PutPointsChannel(int32_t ind, const double* yPoints) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    m_Channels[ind].m_Trace.PutPoints(yPoints);
    return 1;
}

uint8_t ScreenModel::SetChannelLabel(int32_t ind, const std::u16string& symbol) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    m_Channels[ind].SetLabel(symbol);
    m_ChannelRecords[ind].label = symbol.empty() ? '\0' : static_cast<char>(symbol[0] & 0xFF);
    return 1;
}

uint8_t ScreenModel::SetChannelTxtColor(int32_t ind, uint32_t colour) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    m_Channels[ind].SetLabelColor(toRgba(colour));
    m_ChannelRecords[ind].labelColour = toRgba(colour);
    return 1;
}

// Generates the text field setters, which differ only in type and assignment. The last argument is
// a statement that sees the checked field as f and the argument as value; it runs with the lock
// held.
#define ORVENNA_FIELD_SETTER(name, type, stmt)                                                               \
    uint8_t ScreenModel::name(int32_t ind, type value) {                                                     \
        Lock lock(g_DisplayLock);                                                                            \
        if (!fieldOk(ind)) return 0;                                                                         \
        TextField& f = m_TextFields[ind];                                                                    \
        stmt;                                                                                                \
        return 1;                                                                                            \
    }
ORVENNA_FIELD_SETTER(SetTextFieldX, double, f.x = value)
ORVENNA_FIELD_SETTER(SetTextFieldY, double, f.y = value)
ORVENNA_FIELD_SETTER(SetTextFieldTxtColor, uint32_t, f.colour = toRgba(value))
ORVENNA_FIELD_SETTER(SetTextFieldClrBgr, uint32_t, f.background = toRgba(value))
ORVENNA_FIELD_SETTER(SetTextFieldVisible, bool, f.visible = value)
ORVENNA_FIELD_SETTER(SetTextFieldText, const std::u16string&, f.text = value)
ORVENNA_FIELD_SETTER(SetTextFieldAlign, int32_t, f.alignment = value)
#undef ORVENNA_FIELD_SETTER

uint8_t ScreenModel::PutPointsChannelCyc(int32_t ind, const double* bufBegin, int32_t bufLength,
                                         int32_t startInd) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    // A valid index alone does not give 1 here: the answer is the one from the trace.
    return static_cast<uint8_t>(m_Channels[ind].m_Trace.PutPointsCyc(bufBegin, bufLength, startInd));
}

uint8_t ScreenModel::SetChannelStyle(int32_t ind, int32_t style) {
    Lock lock(g_DisplayLock);
    if (!channelOk(ind)) return 0;
    m_Channels[ind].m_Trace.SetStyle(style);
    return 1;
}

// Answers the colour kept as the host gave it, without a round trip through Rgba: after setting
// 0x12AABBCC it returns 0xAABBCC. The text field colours have no such copy and are converted back.
uint32_t ScreenModel::GetChannelColor(int32_t ind) const {
    return channelOk(ind) ? m_ChannelRecords[ind].oleColour : 0;
}
double ScreenModel::GetChannelPos(int32_t ind) const {
    return channelOk(ind) ? m_Channels[ind].pos() : 0;
}
int32_t ScreenModel::GetChannelVisible(int32_t ind) const {
    // The && binds tighter than the ?:, so the record is read only for a valid index and an
    // invalid one gives 0.
    return channelOk(ind) && m_ChannelRecords[ind].visible ? 1 : 0;
}

std::u16string ScreenModel::GetChannelLabel(int32_t ind) const {
    if (!channelOk(ind)) return {};
    return varnik::os::utf8ToUtf16(varnik::os::cp1251ToUtf8(std::string(1, m_ChannelRecords[ind].label)));
}

double ScreenModel::GetTextFieldX(int32_t ind) const {
    return fieldOk(ind) ? m_TextFields[ind].x : 0;
}
double ScreenModel::GetTextFieldY(int32_t ind) const {
    return fieldOk(ind) ? m_TextFields[ind].y : 0;
}
uint32_t ScreenModel::GetTextFieldTextColor(int32_t ind) const {
    return fieldOk(ind) ? fromRgba(m_TextFields[ind].colour) : 0;
}
uint32_t ScreenModel::GetTextFieldClrBgr(int32_t ind) const {
    return fieldOk(ind) ? fromRgba(m_TextFields[ind].background) : 0;
}
uint8_t ScreenModel::GetTextFieldVisible(int32_t ind) const {
    return fieldOk(ind) && m_TextFields[ind].visible ? 1 : 0;
}
std::u16string ScreenModel::GetTextFieldText(int32_t ind) const {
    return fieldOk(ind) ? m_TextFields[ind].text : std::u16string();
}
int32_t ScreenModel::GetTextFieldAlign(int32_t ind) const {
    return fieldOk(ind) ? m_TextFields[ind].alignment : 0;
}
int32_t ScreenModel::GetChannelStyle(int32_t ind) const {
    return channelOk(ind) ? m_Channels[ind].m_Trace.style() : 0;
}

// Asks for a redraw without reporting a modification, as no property changes. It is the usual end
// of a series of calls to the indexed setters.
void ScreenModel::Refresh() {
    Lock lock(g_DisplayLock);
    onRedraw();
}

// Requests no redraw; a host that wants to see the result at once calls Refresh afterwards.
void ScreenModel::ResetAfterGlow() {
    Lock lock(g_DisplayLock);
    for (auto& c : m_Channels)
        c.m_Trace.ResetGlow();
}

// Copies nothing itself: it leaves a request in m_CopyPending and asks for a redraw. The flag
// comes first so that a callback that draws immediately already sees it.
void ScreenModel::PushToClipBoard() {
    Lock lock(g_DisplayLock);
    m_CopyPending = true;
    onRedraw();
}

} // namespace orvenna
