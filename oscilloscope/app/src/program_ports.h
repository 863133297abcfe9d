// The two small ports the engine reaches the program through besides the
// panel and the screen: the error sink (a message box with an error icon, a
// line on the standard error stream in an unattended run or for a hidden
// automation server) and the program host (the window's timers and the
// panel operations the engine asks for).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/timer.h>

#include "quillmar/engine.h"
#include "quillmar/ports.h"
#include "quillmar/state.h"

class wxWindow;

namespace quillmar {

class MessagePort final : public ErrorSink {
public:
    // `sink`: where message boxes go instead (tests); empty for the real box.
    MessagePort(wxWindow* parent, std::function<void(const std::string&)> sink, const OscState& state)
        : m_pParent(parent), m_Sink(std::move(sink)), m_State(state) {}
    void ShowError(const std::string& text) override { Message(text); }
    // A Russian source text, shown in the user's language.
    void Message(const std::string& text);

private:
    wxWindow* m_pParent;
    std::function<void(const std::string&)> m_Sink;
    const OscState& m_State;
};

class TimerPort final : public ProgramHost {
public:
    struct Hooks {
        std::function<void(int id)> tick;
        std::function<void()> releaseStart;
        std::function<void(bool enable)> rollControls;
        std::function<void()> geometryChanged;
    };
    // The timers belong to `owner` and fire on its event loop.
    TimerPort(wxEvtHandler& owner, Hooks hooks) : m_Owner(owner), m_Hooks(std::move(hooks)) {}

    void StartTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    void ReleaseStartButton() override { m_Hooks.releaseStart(); }
    void EnableRollControls(bool enable) override { m_Hooks.rollControls(enable); }
    void GeometryChanged() override { m_Hooks.geometryChanged(); }
    void StopAll();

private:
    wxEvtHandler& m_Owner;
    Hooks m_Hooks;
    std::map<int, std::unique_ptr<wxTimer>> m_Timers;
};

} // namespace quillmar
