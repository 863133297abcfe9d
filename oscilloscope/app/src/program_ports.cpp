#include "program_ports.h"

#include <cstdio>
#include <cstdlib>

#include <wx/msgdlg.h>

#include "varnik/translation.h"

namespace quillmar {

void MessagePort::Message(const std::string& t) {
    const std::string shown = TranslateText(t);
    if (m_Sink) return m_Sink(shown);
    // A hidden automation server has nobody to close a modal box: it would
    // stop answering the client. The device errors reach the client as
    // result 2; anything else is logged.
    if (std::getenv("VARNIK_NONINTERACTIVE") || m_State.m_bAutomation) {
        std::fprintf(stderr, "quillmar: %s\n", shown.c_str());
        return;
    }
    wxMessageBox(wxString::FromUTF8(shown), "Quillmar", wxOK | wxICON_ERROR, m_pParent);
}

void TimerPort::StartTimer(int id, int periodMs) {
    auto& t = m_Timers[id];
    if (!t) {
        t = std::make_unique<wxTimer>(&m_Owner, id);
        m_Owner.Bind(
            wxEVT_TIMER, [this](wxTimerEvent& e) { m_Hooks.tick(e.GetId()); }, id);
    }
    t->Start(periodMs);
}

void TimerPort::KillTimer(int id) {
    if (auto i = m_Timers.find(id); i != m_Timers.end()) i->second->Stop();
}

void TimerPort::StopAll() {
    for (auto& [id, t] : m_Timers)
        t->Stop();
}

} // namespace quillmar
