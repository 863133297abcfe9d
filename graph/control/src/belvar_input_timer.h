// A timer of the control's user-interface thread that runs a function at
// each tick: the cursor-follow steps and the smooth wheel's sequences.
#pragma once

#include <functional>
#include <utility>

#include <wx/timer.h>

class BelvarTimer : public wxTimer {
public:
    explicit BelvarTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
    void Notify() override { tick_(); }

private:
    std::function<void()> tick_;
};
