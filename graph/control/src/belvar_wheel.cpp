// Belvar's wheel: a notch over the grid moves the main cursor by one point,
// over the X band scrolls or zooms X, over the value-axis bands moves or
// zooms Y. With exactly Shift, Ctrl or Alt held a notch starts a smooth
// sequence instead: 20 steps 20 ms apart, each a fine part of the action,
// driven by a timer of the user-interface thread (sequences of several
// notches overlap). A sequence ends by itself; nothing is left running
// when the control goes.
#include "belvar_wheel.h"

#include "belvar_input.h"
#include "belvar_input_timer.h"
#include "belvar_zones.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int kSmoothSteps = 20;
constexpr int kSmoothStepMs = 20;
// How many pixels from the main cursor a plain notch places the mouse position, to either side.
constexpr int32_t kCursorWheelReach = 30;

bool inZones(int32_t zone, std::initializer_list<int32_t> zones) {
    return std::find(zones.begin(), zones.end(), zone) != zones.end();
}

// One smooth sequence: its step and the steps left.
class SmoothSequence : public BelvarTimer {
public:
    SmoothSequence(BelvarSmoothWheel::Step step, BelvarSmoothWheel::Alive alive, int steps)
        : BelvarTimer([this] { tick(); }), step_(std::move(step)), alive_(std::move(alive)), left_(steps) {}
    bool done() const { return left_ <= 0; }

private:
    void tick() {
        // A control whose window is gone takes no more steps.
        if (--left_ <= 0 || !alive_()) {
            // The timer is stopped before the last step runs, yet that step still happens: 20
            // steps mean 20 calls. When alive_ answers false, the count drops to 0 at once and the
            // step is left out.
            left_ = 0;
            Stop();
        }
        if (alive_()) step_();
    }
    BelvarSmoothWheel::Step step_;
    BelvarSmoothWheel::Alive alive_;
    int left_;
};

} // namespace

BelvarSmoothWheel::BelvarSmoothWheel() = default;
BelvarSmoothWheel::~BelvarSmoothWheel() = default;

void BelvarSmoothWheel::Start(Step step, Alive alive, int steps, int ms) {
    // Finished sequences are cleared when the next one starts, not in their own tick, where that
    // would destroy the object still running. Running ones are kept. The cast relies on this
    // method storing nothing but SmoothSequence objects.
    std::erase_if(m_Sequences, [](const std::shared_ptr<wxTimer>& t) {
        return static_cast<const SmoothSequence&>(*t).done();
    });
    auto sequence = std::make_shared<SmoothSequence>(std::move(step), std::move(alive), steps);
    sequence->Start(ms);
    m_Sequences.push_back(std::move(sequence));
}

// Records the notch in the mouse state and in m_LastWheel, then acts on it: one of the three
// modifiers starts a smooth sequence, otherwise the zone decides. The engine is changed under the
// host's lock.
void BelvarInput::WheelAt(int32_t keys, int16_t delta, CPoint p) {
    graphengine::GraphEngine& e = m_Engine;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        Struct_belvar& s = e.m_Settings;
        const int32_t zone = m_Zones.HitTest(p.x, p.y);
        m_Host.ShowHitCursor();
        const int32_t under = e.NearestIndex(e.PixelToX(p.x));
        m_MouseState.SetWheel(zone, p.x, p.y, keys, delta, e.m_Px, under);
        graphengine::MouseEvent& ev = m_LastWheel;
        ev.zone = zone;
        ev.delta = delta;
        ev.keys = keys;
        ev.x = p.x;
        ev.y = p.y;
        ev.pointIndex = under;
        // Compared for equality, not as bits: Shift together with Ctrl falls through to the plain
        // notch.
        if (keys == int32_t(MK_SHIFT) || keys == int32_t(MK_CONTROL) || keys == kAltKeyFlag) {
            if (m_Host.HasWindow()) {
                const int32_t cursor = m_MouseState.cursorPoint;
                // ev names m_LastWheel, but the capture copies the event. A sequence therefore
                // keeps its own zone, keys and cursor while later notches overwrite the member.
                m_SmoothWheel.Start([this, ev, cursor] { SmoothWheelStep(ev, cursor); },
                                    [this] { return m_Host.HasWindow(); }, kSmoothSteps, kSmoothStepMs);
            }
        } else {
            int changed = 0;
            if (zone == 0) {
                // The cursor's pixel comes from its point if that is valid and not marked as
                // outside, else from the stored cursor_x.
                const int32_t cursor =
                    e.m_Px >= 0 && e.m_Px < e.m_PointPx.Size() && e.m_PointPx[e.m_Px] != graphengine::kOutside
                        ? e.m_PointPx[e.m_Px]
                        : s.cursor_x;
                // The max keeps hi from falling below lo, which std::clamp does not allow. With
                // left_x 50 and width_x 400 the range is 51 to 450, so a notch up from 440 ends at
                // 450 instead of 470.
                const int32_t lo = s.left_x + 1, hi = std::max(lo, s.left_x + s.width_x);
                s.mouse_x = std::clamp(cursor + (delta > 0 ? kCursorWheelReach : -kCursorWheelReach), lo, hi);
                s.mouse_y = -100;
                // The cursor is not moved here, just requested through the flag; changed stays 0,
                // so the curves are not marked.
                s.update |= int32_t(kUpdateCursorStep);
            } else if (zone >= 5 && zone <= 8) {
                changed = e.WheelXScaleZones(ev);
            } else {
                changed = e.WheelY(ev);
            }
            if (changed) {
                m_Host.MarkVisibleCurvesChanged();
                s.update |= int32_t(graphengine::kUpdateView);
            }
        }
    }
    // Reached after the lock's scope has ended, and for a notch that changed nothing or merely
    // started a sequence as well.
    m_Host.AskMouseWheelEvent();
    m_Host.Redraw();
}

// One step of a sequence, called by its timer and by the control's smooth-step message. Zone and
// keys come from the event passed in, not from where the mouse is now, so a sequence finishes the
// action it began.
void BelvarInput::SmoothWheelStep(const graphengine::MouseEvent& ev, int32_t cursor) {
    graphengine::GraphEngine& e = m_Engine;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_Host.Lock());
        Struct_belvar& s = e.m_Settings;
        if (ev.zone == 0) {
            if (ev.keys == int32_t(MK_SHIFT)) {
                e.DragZoomY(ev.delta, ev);
                changed = true;
            } else if (ev.keys == int32_t(MK_CONTROL)) {
                e.WheelX(ev);
                e.DragZoomY(ev.delta, ev);
                changed = true;
            } else if (ev.keys == kAltKeyFlag) {
                changed = e.WheelX(ev) != 0;
            }
        } else if (inZones(ev.zone, {1, 4, 10, 13, 14, 17, 18, 21})) {
            // A step shifts the window by a hundredth of its height: at 50 that is 0.5, and 20
            // steps make 10, a fifth of the window, unless the limits applied next hold it back.
            s.math_min_y += (ev.delta < 0 ? -1 : 1) * s.math_width_y / 100;
            if (s.make_upor)
                e.ApplyYLimits();
            else
                e.LimitYWindow();
            changed = true;
        } else if (inZones(ev.zone, {2, 3, 11, 12, 15, 16, 19, 20})) {
            e.DragZoomY(ev.delta, ev);
            changed = true;
        } else if (ev.zone == 5 || ev.zone == 8) {
            changed = e.ScrollStep(ev.delta < 0, false);
        } else if (ev.zone == 6 || ev.zone == 7) {
            // The cursor handed in was fixed when the sequence began, so its zoom steps share one
            // reference point.
            changed = e.ZoomX(ev.delta < 0, false, cursor) != 0;
        }
        e.ScaleToMathY();
        if (changed) {
            s.update |= int32_t(graphengine::kUpdateView);
            m_Host.MarkVisibleCurvesChanged();
            m_Host.AskMouseWheelEvent();
        }
    }
    // A step that changed nothing asks for no redraw, unlike WheelAt.
    if (changed) m_Host.Redraw();
}
