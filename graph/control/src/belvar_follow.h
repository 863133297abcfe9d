// Belvar's cursor-follow timer: while the left button is held on the grid
// the main cursor steps towards the mouse, first after a countdown of
// ticks (in the block's timer field), then at every further tick until the
// release. The object owns the timer and the countdown the cursors read; the
// control hands it the block and takes each tick under its lock.
#pragma once

#include "graphsettings/Struct_belvar.h"

#include <cstdint>
#include <functional>
#include <memory>

class wxTimer;

// The redraw reason of a cursor step.
inline constexpr uint32_t kUpdateCursorStep = 0x2;

class BelvarCursorFollow {
public:
    // `tick` runs at each tick of the timer, on the user-interface thread.
    explicit BelvarCursorFollow(std::function<void()> tick) : m_OnTick(std::move(tick)) {}

    // Sets the countdown to `ticks`; with a window the timer then ticks
    // every `ms`.
    void Start(Struct_belvar& s, int32_t ticks, unsigned ms, bool hasWindow);
    void Stop(Struct_belvar& s);
    // Counts down; at the end of the countdown every tick asks for a cursor
    // step (the block's timer stays at -1 until the release).
    void Count(Struct_belvar& s);
    // Whether the timer is running.
    bool Running() const;
    // What is left of the countdown (-1 once it ran out).
    int32_t Countdown() const { return m_Countdown; }

private:
    std::function<void()> m_OnTick;
    std::shared_ptr<wxTimer> m_Timer;
    int32_t m_Countdown = 0;
};
