// The graph control's smooth wheel sequences: each repeats one step a fixed
// number of times a fixed time apart, on a timer of the user-interface
// thread, and several overlap. A sequence whose control is no longer alive
// takes no more steps; nothing is left running once the object goes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class wxTimer;

class BelvarSmoothWheel {
public:
    using Step = std::function<void()>;
    using Alive = std::function<bool()>;
    BelvarSmoothWheel();
    ~BelvarSmoothWheel();
    BelvarSmoothWheel(const BelvarSmoothWheel&) = delete;
    BelvarSmoothWheel& operator=(const BelvarSmoothWheel&) = delete;

    // Starts a sequence of `steps` calls of `step`, `ms` apart; a call
    // finding `alive` false is the sequence's last, and takes its step only
    // while `alive` holds. Finished sequences go when the next one starts.
    void Start(Step step, Alive alive, int steps, int ms);

private:
    std::vector<std::shared_ptr<wxTimer>> m_Sequences;
};
