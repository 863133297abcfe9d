/*
 * Decides which marker or text field lies under the pointer and carries drags, wheel steps and
 * right clicks to it. Rebuild fills a flat list of records, and the mouse handlers find their
 * record through HitTestAt, which remembers the hovered one. A left press captures a record, moves
 * then go to it wherever the pointer is, and the release clears both capture and hover. Captured,
 * hovered and channelOrder are indexes into records, so they hold only until the next Rebuild.
 */
#include "markers.h"

#include <algorithm>

namespace orvenna {

void CMarkerChan::SetPos(double p) {
    CMarker::SetPos(p);
    m_Trace.SetOffset(p);
}

void CMarkerChan::SetColor(const Rgba& rgba) {
    CMarker::SetColor(rgba);
    m_Trace.SetColor(rgba);
}

// Ending a drag gives the trace m_Pos as its offset, replacing the raw value that SetPos passed on
// during the drag.
void CMarkerChan::SetDragged(int32_t d) {
    CMarker::SetDragged(d);
    if (d == 0) m_Trace.SetOffset(m_Pos);
}

// The grab box lies left of the field, at negative x, and reaches 0.02 above and below the clamped
// position: at 0.5 it spans y from 0.48 to 0.52, edges excluded.
bool CMarkerChan::HitTest(double x, double y) const {
    const double p = clampedPos();
    return m_Visible && -0.055 < x && x < 0 && p - 0.02 < y && y < p + 0.02;
}

bool CMarkerDelay::HitTest(double x, double y) const {
    const double p = clampedPos();
    return m_Visible && p - 0.015 < x && x < p + 0.015 && 0.935 < y && y < 1;
}

bool CMarkerSynch::HitTest(double x, double y) const {
    const double p = clampedPos();
    return m_Visible && 0.975 < x && x < 1 && p - 0.025 < y && y < p + 0.025;
}

// Writes the clamped position back into m_Pos, which is why HitTest can use m_Pos directly.
void CHMarker::SetPos(double p) {
    CMarker::SetPos(p);
    m_Pos = clampedPos();
}

bool CHMarker::HitTest(double x, double y) const {
    return m_Visible && 0 < x && x < 1 && m_Pos - 0.007 < y && y < m_Pos + 0.007;
}

void CVMarker::SetPos(double p) {
    CMarker::SetPos(p);
    m_Pos = clampedPos();
}

bool CVMarker::HitTest(double x, double y) const {
    return m_Visible && m_Pos - 0.007 < x && x < m_Pos + 0.007 && 0 < y && y < 1;
}

bool TextField::HitTest(double px, double py) const {
    if (!visible) return false;
    bool inX;
    if (alignment == ALIGN_RIGHT)
        inX = x - width <= px && px <= x;
    else if (alignment == ALIGN_LEFT)
        inX = x <= px && px <= x + width;
    else
        inX = x - width / 2 <= px && px <= x + width / 2;
    return inX && y - height / 2 <= py && py <= y + height / 2;
}

namespace {
// Relies on the marker kinds being contiguous in the enum, with DISP_NONE and DISP_FIELD outside
// the range; callers dereference marker once this returns true.
bool isMarker(int32_t kind) {
    return kind >= DISP_MARKER_Y && kind <= DISP_CHANNEL;
}
bool movesHorizontally(int32_t kind) {
    return kind == DISP_MARKER_X || kind == DISP_DELAY;
}
} // namespace

void DisplayTable::Rebuild(const MarkerSet& s) {
    records.clear();
    channelOrder.clear();
    captured = hovered = -1;
    auto add = [&](int32_t kind, CMarker* m, double* bound) {
        tagDISPREC r;
        r.index = static_cast<int32_t>(records.size());
        r.kind = kind;
        r.marker = m;
        r.bound = bound;
        records.push_back(r);
    };
    // The order of adding is the order of the hit scan, so where boxes overlap the earlier record
    // wins unless a later one is already hovered.
    add(DISP_MARKER_X, s.x1, s.x1Pos);
    add(DISP_MARKER_X, s.x2, s.x2Pos);
    add(DISP_MARKER_Y, s.y1, s.y1Pos);
    add(DISP_MARKER_Y, s.y2, s.y2Pos);
    add(DISP_DELAY, s.delay, s.delayPos);
    add(DISP_SYNCH, s.synch, s.synchPos);
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        // Stores the record index, not the channel number: six fixed markers come first, so
        // channel 0 is record 6.
        channelOrder.push_back(static_cast<int32_t>(records.size()));
        add(DISP_CHANNEL, s.channels[i], i < s.channelPositions.size() ? s.channelPositions[i] : nullptr);
    }
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        tagDISPREC r;
        r.index = static_cast<int32_t>(records.size());
        r.kind = DISP_FIELD;
        r.field = s.fields[i];
        r.fieldIndex = static_cast<int32_t>(i);
        records.push_back(r);
    }
}

// A hit on a marker also sets the cursor and its hover flag; a hit on a field changes neither.
bool DisplayTable::test(tagDISPREC& r, int32_t px, int32_t py, MarkerHost& host) {
    const double x = host.PixelToWorldX(px), y = host.PixelToWorldY(py);
    if (isMarker(r.kind)) {
        if (!r.marker->HitTest(x, y)) return false;
        host.setCursor(movesHorizontally(r.kind) ? kCursorHorizontal : kCursorVertical);
        r.marker->SetHover(1);
        return true;
    }
    return r.kind == DISP_FIELD && r.field->HitTest(x, y);
}

tagDISPREC DisplayTable::HitTestAt(int32_t px, int32_t py, MarkerHost& host) {
    // A captured record is returned without any geometry test, so a drag goes on when the pointer
    // leaves the marker.
    if (captured >= 0) return records[static_cast<std::size_t>(captured)];
    if (hovered >= 0) {
        tagDISPREC& h = records[static_cast<std::size_t>(hovered)];
        if (test(h, px, py, host)) return h;
        // Hover is switched off before the scan, which may switch it on for another marker; the
        // redraw is requested even if nothing is hit.
        if (isMarker(h.kind)) h.marker->SetHover(0);
        host.invalidate();
    }
    for (auto& r : records)
        if (test(r, px, py, host)) {
            hovered = r.index;
            return r;
        }
    hovered = -1;
    return tagDISPREC{};
}

void DisplayTable::Select(int32_t index) {
    // An index outside the records, such as -1, releases the capture.
    captured = index >= 0 && index < static_cast<int32_t>(records.size()) ? index : -1;
    if (captured >= 0 && records[static_cast<std::size_t>(captured)].kind == DISP_CHANNEL) {
        auto it = std::find(channelOrder.begin(), channelOrder.end(), captured);
        if (it != channelOrder.end()) {
            // Moves the selected channel to the end so that it is drawn last: order 6, 7, 8 with 6
            // selected becomes 7, 8, 6.
            channelOrder.erase(it);
            channelOrder.push_back(captured);
        }
    }
}

std::vector<int32_t> DisplayTable::drawingOrder() const {
    int32_t lifted = -1;
    // A hovered channel is put last in the returned list only; channelOrder keeps its order.
    // Record 0 is an X marker, so testing above 0 misses no channel.
    if (hovered != captured && hovered > 0 && records[static_cast<std::size_t>(hovered)].kind == DISP_CHANNEL)
        lifted = hovered;
    std::vector<int32_t> order;
    for (int32_t c : channelOrder)
        if (c != lifted) order.push_back(c);
    if (lifted >= 0) order.push_back(lifted);
    return order;
}

void DisplayTable::OnLButtonDown(int32_t px, int32_t py, MarkerHost& host) {
    tagDISPREC r = HitTestAt(px, py, host);
    if (r.kind == DISP_NONE) return;
    // r is a copy, but its marker pointer leads to the shared marker, so the drag flag takes
    // effect there.
    if (isMarker(r.kind)) r.marker->SetDragged(1);
    Select(r.index);
    hovered = r.index;
}

void DisplayTable::OnMouseMove(int32_t px, int32_t py, MarkerHost& host) {
    if (captured >= 0) {
        tagDISPREC& r = records[static_cast<std::size_t>(captured)];
        // A captured field has no marker to move, so dragging it does nothing.
        if (!isMarker(r.kind)) return;
        double v;
        if (movesHorizontally(r.kind)) {
            host.setCursor(kCursorHorizontal);
            v = host.PixelToWorldX(px);
        } else {
            host.setCursor(kCursorVertical);
            v = host.PixelToWorldY(py);
        }
        r.marker->SetPos(v);
        if (r.bound) *r.bound = v; // unclamped, also beyond the field
        host.armParametersTimer();
        host.invalidate();
        return;
    }
    if (HitTestAt(px, py, host).kind != DISP_NONE) host.invalidate();
}

void DisplayTable::OnLButtonUp(MarkerHost& host) {
    if (captured < 0) return;
    tagDISPREC& r = records[static_cast<std::size_t>(captured)];
    if (isMarker(r.kind)) {
        // Must come while captured still names the record; for a channel this call also settles
        // the trace offset.
        r.marker->SetDragged(0);
        r.marker->SetHover(0);
        host.armParametersTimer();
    }
    captured = hovered = -1;
    host.invalidate();
}

void DisplayTable::OnMouseWheel(int32_t delta, int32_t px, int32_t py, MarkerHost& host) {
    tagDISPREC r = HitTestAt(px, py, host);
    if (!isMarker(r.kind)) return;
    // A delta of zero or less steps down by 0.001.
    const double v = r.marker->pos() + (delta > 0 ? 0.001 : -0.001);
    r.marker->SetPos(v);
    // The pointer follows the marker so that the next wheel step still finds it; a value of 1.001
    // is shown at 1.
    const double shown = v > 1 ? 1 : (v < 0 ? 0 : v);
    if (movesHorizontally(r.kind))
        host.warpPointer(host.WorldToPixelX(shown), py);
    else
        host.warpPointer(px, host.WorldToPixelY(shown));
    // Unlike a drag, this stores the position the marker kept after SetPos, including any limit
    // applied there.
    if (r.bound) *r.bound = r.marker->pos();
    host.armParametersTimer();
    host.invalidate();
}

void DisplayTable::OnRButtonDown(int32_t px, int32_t py, MarkerHost& host) {
    tagDISPREC r = HitTestAt(px, py, host);
    if (r.kind == DISP_FIELD) host.fireRClickField(r.fieldIndex);
}

} // namespace orvenna
