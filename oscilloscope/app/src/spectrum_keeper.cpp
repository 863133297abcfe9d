/*
 * Keeps at most one spectrum window, together with the saved state that stands in for it while
 * there is none. Restore has to come before the first successful Show, because the saves are
 * handed over only when the window is created. Spectra are passed on only while the window is
 * shown, but its scales can be updated while it is hidden. Collect overlays the live window's
 * state on a copy of the saves, so it must run before Destroy to catch the user's last changes.
 */
#include "spectrum_keeper.h"

#include <cstdio>
#include <cstring>

#include "fft_frame.h"
#include "quillmar/readout.h"
#include "quillmar/state.h"

namespace quillmar {

bool SpectrumKeeper::Show(bool show, const wxIconBundle& icons) {
    if (!show) {
        if (m_pWindow) m_pWindow->Hide();
        m_bShown = false;
        return true;
    }
    if (!m_pWindow) {
        m_pWindow = new CSpectrDlg(m_OnClosed);
        m_pWindow->SetIcons(icons);
        if (!m_pWindow->Initialise(m_bSavesPresent ? &m_Saves : nullptr)) {
            std::fprintf(stderr, "quillmar: the spectrum window's controls could not be created\n");
            // Clearing the pointer lets the next Show try again from the start.
            m_pWindow->Destroy();
            m_pWindow = nullptr;
            return false;
        }
    }
    m_pWindow->Show();
    // Needed at each show, as UpdateScales does nothing until the window exists.
    UpdateScales();
    m_bShown = true;
    return true;
}

void SpectrumKeeper::Closed() {
    if (m_pWindow) m_pWindow->Hide();
    m_bShown = false;
}

void SpectrumKeeper::Destroy() {
    if (!m_pWindow) return;
    m_pWindow->Destroy();
    m_pWindow = nullptr;
    m_bShown = false;
}

void SpectrumKeeper::UpdateScales() {
    if (!m_pWindow) return;
    float duration = 0;
    // Copied bytewise, so the float needs no particular alignment at that offset.
    std::memcpy(&duration, reinterpret_cast<const uint8_t*>(m_State.m_Device.m_pInfo) + 372, sizeof duration);
    const int q = int(m_State.g_SpectrumInputs[1].size());
    const SpectrumAxis a = ComputeSpectrumAxis(m_State.m_nSweepLength, duration, q, m_State.m_FrequencyScale);
    m_pWindow->SetScales({int(m_State.g_SpectrumInputs[1].size()), int(m_State.g_SpectrumInputs[2].size())},
                         a.xEnd, m_State.m_FrequencyScale.UnitText(a.unit));
}

int SpectrumKeeper::WindowCode() const {
    return m_pWindow ? m_pWindow->WindowCode() : m_Saves.window;
}

void SpectrumKeeper::Put(int channel, const float* values, int count) {
    if (m_pWindow && m_bShown) m_pWindow->Draw(channel, values, count);
}

void SpectrumKeeper::Restore(const CSpectrSaves& saves) {
    m_Saves = saves;
    m_bSavesPresent = true;
}

CSpectrSaves SpectrumKeeper::Collect() const {
    CSpectrSaves s = m_Saves;
    if (m_pWindow) m_pWindow->Save(s);
    return s;
}

} // namespace quillmar
