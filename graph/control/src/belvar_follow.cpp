// Belvar's cursor-follow timer (see belvar_follow.h).
#include "belvar_follow.h"

#include "belvar_input_timer.h"

void BelvarCursorFollow::Start(Struct_belvar& s, int32_t ticks, unsigned ms, bool hasWindow) {
    s.timer = ticks;
    m_Countdown = ticks;
    if (!hasWindow) return;
    // Made once and reused by later starts; the callback captures this, so the object must stay at
    // its address.
    if (!m_Timer) m_Timer = std::make_shared<BelvarTimer>([this] { m_OnTick(); });
    m_Timer->Start(int(ms));
}

void BelvarCursorFollow::Stop(Struct_belvar& s) {
    if (m_Timer) m_Timer->Stop();
    s.timer = 0;
    m_Countdown = 0;
}

void BelvarCursorFollow::Count(Struct_belvar& s) {
    // From 2, the second tick reaches 0 and asks for a step; later ticks take -1 to -2 and ask
    // again.
    if (--s.timer <= 0) {
        s.update |= int32_t(kUpdateCursorStep);
        // Every further tick asks for another step until the release.
        s.timer = -1;
    }
    m_Countdown = s.timer;
}

bool BelvarCursorFollow::Running() const {
    // False until a first start with a window makes the timer.
    return m_Timer && m_Timer->IsRunning();
}
