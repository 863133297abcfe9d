// The spectrum window behind "СПЕКТР" as the main window keeps it: created at
// its first show (from the stored state when the settings file had one),
// afterwards only shown and hidden, given the frequency axis of the current
// sweep geometry and the spectra while it is shown, and destroyed with the
// main window. Its state is what the settings file keeps of it.
#pragma once

#include <functional>

#include <wx/iconbndl.h>

#include "settings_archive.h"

namespace quillmar {

class CSpectrDlg;
struct OscState;

class SpectrumKeeper {
public:
    // `onClosed` runs when the user closes the window (its close box).
    SpectrumKeeper(OscState& state, std::function<void()> onClosed)
        : m_State(state), m_OnClosed(std::move(onClosed)) {}

    // Shows or hides the window; false when it could not be created.
    bool Show(bool show, const wxIconBundle& icons);
    // The window was closed by its close box: hidden, no longer shown.
    void Closed();
    void Destroy();
    void UpdateScales();
    bool Shown() const { return m_bShown; }
    int WindowCode() const;
    void Put(int channel, const float* values, int count);
    CSpectrDlg* Window() { return m_pWindow; }

    // The stored state the window starts from, and what the settings keep.
    void Restore(const CSpectrSaves& saves);
    const CSpectrSaves& Saves() const { return m_Saves; }
    CSpectrSaves Collect() const;

private:
    OscState& m_State;
    std::function<void()> m_OnClosed;
    CSpectrDlg* m_pWindow = nullptr; // a top-level window of its own
    bool m_bShown = false;
    CSpectrSaves m_Saves;
    bool m_bSavesPresent = false;
};

} // namespace quillmar
