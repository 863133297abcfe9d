// Belvar's input: the keys, the mouse buttons, moves and the wheel. Each
// handler takes the lock, notes Alt as 0x80 in the key flags, asks the
// zones for the zone and records the event in the mouse record, then
// changes the view, the main cursor or the additional windows by the zone
// and asks the next frame for a redraw by bits of the block's update field.
// The object owns what the handlers keep between events: the mouse record,
// whether the control has the focus, the last wheel notch, the
// cursor-follow timer and the smooth wheel's sequences. It changes the view
// through the engine, uses the overlay objects it is handed, and reaches the
// control only through the InputHost it is given; the control forwards its
// window's events to it and runs the base handling (the stock mouse and key
// events) after each, once the lock is released.
#pragma once

#include "belvar_follow.h"
#include "belvar_wheel.h"
#include "graphengine/GraphEngine.h"
#include "graphengine/SupportRecords.h"
#include "varnik/ui/afx.h"

#include <cstdint>
#include <mutex>
#include <string>

class BelvarLegend;
class BelvarSheet;
class BelvarToolTips;
class BelvarWindows;
class BelvarZones;

// What the input asks of the control.
class InputHost {
public:
    virtual ~InputHost() = default;
    // The lock that serialises every change against the drawing frame.
    virtual std::recursive_mutex& Lock() = 0;
    // Whether the control has a window (the timers run only with one).
    virtual bool HasWindow() const = 0;
    // Gives the window (and the canvas over it) the cursor of the last hit
    // test.
    virtual void ShowHitCursor() = 0;
    // Takes the keyboard focus when a window of the control's own frame,
    // owner or parent has it, never from another program's window.
    virtual void TakeFocusFromOwnFrame() = 0;
    // Asks for a frame.
    virtual void Redraw() = 0;
    // The visible curves are drawn again at the next frame.
    virtual void MarkVisibleCurvesChanged() = 0;
    // The chosen curve (-1: none).
    virtual int32_t SelectedCurve() const = 0;
    // The events: MakeEvent_AutoScale at once, MouseWheel and Modify after
    // the next frame.
    virtual void FireAutoScale() = 0;
    virtual void AskMouseWheelEvent() = 0;
    virtual void AskModifyEvent() = 0;
    // The picture to the clipboard (key C), into a file (key F).
    virtual void CopyPicture() = 0;
    virtual int32_t SavePicture(const std::u16string& path) = 0;
    // Opens the property sheet at a client point.
    virtual void OpenSheetAt(CPoint client) = 0;
};

class BelvarInput {
public:
    static constexpr int32_t kAltKeyFlag = 0x80;

    BelvarInput(InputHost& host, graphengine::GraphEngine& engine, BelvarZones& zones, BelvarWindows& windows,
                BelvarToolTips& toolTips, BelvarLegend& legend, BelvarSheet& sheet);

    // The window's key flags with Alt as kAltKeyFlag.
    int32_t KeyFlags(UINT flags) const;

    // ---- the window's events; each returns before the base handling
    // A key; false when it is swallowed (an Alt combination: no base
    // handling, no KeyDown event).
    bool KeyDown(UINT vk, UINT flags);
    void LButtonDown(UINT flags, CPoint p);
    void LButtonUp(UINT flags, CPoint p);
    void LButtonDblClk(UINT flags, CPoint p);
    void RButtonDown(UINT flags, CPoint p);
    // The middle button's press, release and double click only show the
    // zone's cursor.
    void MButton(CPoint p);
    void MouseMove(UINT flags, CPoint p);
    void FocusChanged(bool focused) { m_Focused = focused; }

    // The wheel at a client point over the control.
    void WheelAt(int32_t keys, int16_t delta, CPoint client);
    // One step of a smooth wheel sequence repeating `wheel`, whose main
    // cursor was at point `cursor`.
    void SmoothWheelStep(const graphengine::MouseEvent& wheel, int32_t cursor);
    // One tick of the cursor-follow timer.
    void FollowTick();
    // Key F: the picture into the next free "Velmaris_snapshot_%04d.png" of
    // `folder` (the results directory when empty); the save's result.
    int32_t SaveSnapshot(const std::string& folder = {});

    graphengine::MouseRecord& Mouse() { return m_MouseState; }
    const graphengine::MouseRecord& Mouse() const { return m_MouseState; }
    const graphengine::MouseEvent& LastWheel() const { return m_LastWheel; }
    bool Focused() const { return m_Focused; }
    const BelvarCursorFollow& Follow() const { return m_Follow; }

private:
    void StartFollow(int32_t ticks, unsigned ms);
    void StopFollow();

    InputHost& m_Host;
    graphengine::GraphEngine& m_Engine;
    BelvarZones& m_Zones;
    BelvarWindows& m_Windows;
    BelvarToolTips& m_ToolTips;
    BelvarLegend& m_Legend;
    BelvarSheet& m_Sheet;

    graphengine::MouseRecord m_MouseState;
    graphengine::MouseEvent m_LastWheel;
    bool m_Focused = false;
    BelvarCursorFollow m_Follow{[this] { FollowTick(); }};
    BelvarSmoothWheel m_SmoothWheel;
};
