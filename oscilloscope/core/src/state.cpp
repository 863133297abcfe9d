/*
 * Sets the starting values of the oscilloscope's shared state and sizes, clears and frees its
 * sample buffers. The geometry numbers and the buffers are independent: changing a number resizes
 * nothing, so the matching resize has to be called as well. Negative sizes are treated as zero.
 * The default scales for volts, time, frequency and phase are filled in by a free function that
 * works on a finished state object.
 */
#include "quillmar/state.h"
#include <algorithm>

#include <cmath>

namespace quillmar {

// Gives n / 2 + 1 in whole numbers for odd and even n: 4096 gives ceil(2048.3) = 2049, and 5 gives
// ceil(2.8) = 3.
int SpectrumInputSize(int n) {
    return n <= 0 ? 0 : int(std::ceil(double(n) * 0.5 + 0.3));
}

OscState::OscState() : m_Devices(std::size_t(kDeviceSlots)) {
    for (int r = 0; r < 5; ++r)
        m_MeasureRows[std::size_t(r)] = MeasureRow::Default(r);
}

MeasureRow MeasureRow::Default(int r) {
    MeasureRow row;
    // Row r starts on entry r of each mode's list, held at the last entry when the list is
    // shorter.
    for (int mode = 1; mode <= 3; ++mode)
        row.KindIn(mode) = std::min(r, kKindCount[std::size_t(mode)] - 1);
    return row;
}

void OscState::SetGeometryDefaults() {
    m_nKeepPerCycle = 126;
    m_nBlockSize = 4096;
    m_nSweepPoints = 4096;
    m_nMinSweepPoints = 2000;
    m_nInterp = 1;
    m_nSweepLength = 4096;
    m_nPointsShown = 4096;
    m_nTriggerOffset = 0;
    m_nDisplayStart = 0;
    m_nAfterglow = 10;
}

void OscState::SetChannelFactor(int k, bool inverted) {
    if (k < 0 || k > 2) return;
    if (k == 0) {
        g_ChannelFactor[0] = 1.0;
        return;
    }
    // Channels 1 and 2 scale by 1/65536, so a raw 32768 becomes 0.5; inversion is only a change of
    // sign.
    const double f = 1.0 / std::pow(2.0, 16);
    g_ChannelFactor[std::size_t(k)] = inverted ? -f : f;
}

void OscState::ResizeDisplay(int n) {
    for (std::size_t k = 0; k < 3; ++k) {
        // Swapping with an empty vector releases the old memory before the new block is requested;
        // assign alone would keep a larger capacity.
        Sweep().swap(g_Display[k]);
        Sweep().swap(g_Previous[k]);
        g_Display[k].assign(std::size_t(std::max(n, 0)), 0.0);
        g_Previous[k].assign(std::size_t(std::max(n, 0)), 0.0);
    }
}

void OscState::ResizeSpectrumInputs(int n) {
    for (auto& s : g_SpectrumInputs) {
        std::vector<float>().swap(s);
        s.assign(std::size_t(SpectrumInputSize(n)), 0.0f);
    }
}

void OscState::ResizeRawSweeps(int points) {
    for (auto& r : g_RawSweeps)
        std::vector<Sweep>().swap(r);
    // Slot 0 stays empty. The slot count is read from m_nSweepSlots, so that must be set before
    // this call.
    for (std::size_t ch = 1; ch <= 2; ++ch)
        g_RawSweeps[ch].assign(std::size_t(std::max(m_nSweepSlots, 0)),
                               Sweep(std::size_t(std::max(points, 0)), 0.0));
}

void OscState::ResizeSweeps(int slots, int length) {
    for (auto& s : g_Sweeps) {
        std::vector<Sweep>().swap(s);
        s.assign(std::size_t(std::max(slots, 0)), Sweep(std::size_t(std::max(length, 0)), 0.0));
    }
}

void OscState::FreeBuffers() {
    for (std::size_t k = 0; k < 3; ++k) {
        Sweep().swap(g_Display[k]);
        Sweep().swap(g_Previous[k]);
        std::vector<Sweep>().swap(g_Sweeps[k]);
        std::vector<Sweep>().swap(g_RawSweeps[k]);
    }
}

void OscState::ClearDisplay() {
    for (auto& d : g_Display)
        std::fill(d.begin(), d.end(), 0.0);
}

void OscState::ClearDisplayAndPrevious() {
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t n = g_Display[k].size();
        std::fill(g_Display[k].begin(), g_Display[k].end(), 0.0);
        // The previous sweep may differ in length: the minimum prevents writing past its end, and
        // samples beyond the display's length keep their values.
        std::fill(g_Previous[k].begin(),
                  g_Previous[k].begin() + std::ptrdiff_t(std::min(n, g_Previous[k].size())), 0.0);
    }
}

void OscState::ResizeChannelResults(int n) {
    // Existing results survive a resize; only added elements start at zero.
    g_ChannelResults.resize(std::size_t(std::max(n, 0)), 0.0f);
}

void SetDefaultScales(OscState& s) {
    for (auto& v : s.m_VoltScales) {
        v.SetScale({1, 2, 5}, {1, 10, 100}, {"мкВ", "мВ", "В", "кВ"}, {1e-6f, 0.001f, 1.0f, 1000.0f}, false);
        // SetScale resets the range to the full scale, so the range must be set after it. Here it
        // leaves eleven steps, from 2 mV to 5 V.
        v.SetRange(0.002f, 5.0f);
    }
    s.m_TimeBaseScale.SetScale({1, 2.5f, 5}, {1, 10, 100}, {"пс", "нс", "мкс", "мс", "с"},
                               {1e-12f, 1e-9f, 1e-6f, 0.001f, 1.0f}, false);
    s.m_TimeBaseScale.SetRange(1e-8f, 50.0f);
    s.m_FrequencyScale.SetScale({1, 2, 5}, {1, 10, 100}, {"Гц", "кГц", "МГц"}, {1.0f, 1000.0f, 1e6f}, false);
    s.m_PhaseScale.SetScale({1}, {1}, {"°"}, {1.0f}, false);
}

} // namespace quillmar
