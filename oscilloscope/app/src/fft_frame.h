// The oscilloscope's FFT view, CSpectrDlg (template 142, "Спектр"): a top-level
// window of its own (its own task-bar entry, no parent) with one graph per
// input channel, two toggle buttons choosing the channels shown (one always
// is), and the weighting window of the spectra. It is created at its first
// show and afterwards only shown and hidden; its close box hides it and
// tells the main window. Its state (channel flags, window code, the graphs'
// settings blocks) is what the settings file keeps.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "hosted_ctrl.h"
#include "settings_archive.h"

namespace quillmar {

class CSpectrDlg : public wxFrame {
public:
    // `onClosed`: the main window's message 1074.
    explicit CSpectrDlg(std::function<void()> onClosed);
    ~CSpectrDlg() override;

    // The initialisation at creation: texts, the initial state, the stored
    // settings when there are any, the layout. False when a control could not be created.
    bool Initialise(const CSpectrSaves* stored);
    bool Initialised() const { return m_bInitialised; }

    void OnChannelButton(int channel);
    // As the user does: a channel button's Down set and its Click; the weighting window chosen.
    void PressChannel(int channel, bool down);
    void SelectWindowCode(int code);
    int WindowCode() const { return m_nWindowCode; }
    int ChannelFlag(int channel) const { return m_nFlag[std::size_t(channel - 1)]; }

    // The frequency axis of both graphs: values per channel, axis end and unit text.
    void SetScales(const std::array<int, 2>& counts, int xEnd, const std::string& unit);
    // A channel's spectrum into its graph, when that channel is shown.
    void Draw(int channel, const float* values, int count);
    // The window's part of the settings: its live state once initialised.
    void Save(CSpectrSaves& record) const;

    CHostedCtrl* Graph(int channel) { return m_Graph[std::size_t(channel - 1)].get(); }
    CHostedCtrl* Button(int channel) { return m_Button[std::size_t(channel - 1)].get(); }
    const std::string& XFormat(int channel) const { return m_XFormat[std::size_t(channel - 1)]; }
    Box GraphRect(int channel) const;

private:
    void LayOutGraphs();
    void LayOutRow();
    void OnResize(wxSizeEvent& e);

    std::function<void()> m_OnClosed;
    std::array<std::unique_ptr<CHostedCtrl>, 2> m_Graph, m_Button;
    std::unique_ptr<CHostedCtrl> m_pCaption, m_pRegulator;
    std::array<int, 2> m_nFlag{};
    int m_nWindowCode = 0;
    std::array<int, 2> m_nXEnd{}, m_nCount{};
    std::vector<float> m_Padded; // a spectrum of the graph's Size, for Paint
    // The Y axis of a graph is fitted to its next frame: the first one, and
    // the first after a change of the shown channels, the weighting window or
    // the frequency axis; in between, a user's zoom stays.
    std::array<bool, 2> m_bFitY{true, true};
    void FitYAgain() { m_bFitY = {true, true}; }

public:
    // Times the Y axis of a channel's graph was fitted (for tests).
    int YFits(int channel) const {
        return channel == 1 || channel == 2 ? m_nYFits[std::size_t(channel - 1)] : 0;
    }

private:
    std::array<int, 2> m_nYFits{};
    std::array<std::string, 2> m_XUnit{"Гц", "Гц"}, m_XFormat;
    CCtrlResize m_Layout;
    bool m_bInitialised = false;
};

// The weighting windows in code order (the regulator's entries).
const std::array<const char*, 6>& WindowNames();

} // namespace quillmar
