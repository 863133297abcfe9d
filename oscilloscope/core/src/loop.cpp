// The engine's timers: the data tick that polls the ring, copies and splits
// the new blocks, runs the processing chain and feeds the screen; the
// message tick; the reconfiguration tick.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "quillmar/engine.h"
#include "quillmar/measure.h"
#include "quillmar/processing.h"
#include "varnik/os/log.h"
#include "varnik/quorin/quorin.h"

namespace quillmar {

namespace {
constexpr const char* kLogSource = "Quillmar";
} // namespace

// Brings the indicator to the scale of the display arrays, whose values become volts when
// multiplied by ten times the volts per division: 2.5 gives 0.25.
double OscEngine::TriggerLevel() const {
    return panel.indicatorValue(ctl::kTriggerLevel) / 10.0;
}

// Ring values written per second. The factor 2 is there because each frame holds one value per
// channel. Without a frequency the sample interval serves; 0 means unknown, and DataTick then
// skips its overrun test.
double OscEngine::RingRate() const {
    const double f = s.m_Device.m_pInfo->FreqADC;
    if (f > 0) return 2.0 * f;
    return m_dInterval > 0 ? 2.0 / m_dInterval : 0.0;
}

// Works out the interpolation factor, the sweep length and the centred window. With 100 points, T
// 0.01, D 0.0115, sinc and a minimum above 86: 86 points would show, 2000 / 86 rounds up to 24,
// the next power of two is 32, the length is 32 * 99 + 1 = 3169, 2755 of them are shown, and the
// offset is 207.
std::optional<SweepGeometry> ComputeSweepGeometry(int points, float T, float D, int kind, int minPoints) {
    if (points < 1) return std::nullopt;
    // A duration the record cannot give shows the whole sweep.
    const double ratio =
        (D > 0 && std::isfinite(D) && std::isfinite(T) && T > 0) ? double(T) / double(D) : 1.0;
    SweepGeometry g;
    // At least one point is shown, so no step divides by zero.
    const int shown = int(std::clamp(std::trunc(ratio * points), 1.0, double(points)));
    if (shown < minPoints && kind != kInterpNone) {
        const double up = std::trunc(std::ceil(2000.0 / shown));
        // Sinc takes a power of two. The small subtraction stops an exact power, whose logarithm
        // may come out a hair too high, from being doubled.
        g.interp = kind == kInterpSinc ? int(std::pow(2.0, std::ceil(std::log(up) / std::log(2.0) - 1e-12)))
                                       : int(up);
        g.interp = std::max(g.interp, 1);
    }
    // Points are inserted between samples, so the last one adds no gap. The length is computed in
    // double and checked before it becomes an int, which it could overflow.
    const double length = double(g.interp) * (points - 1) + 1;
    if (length > kMaxSweepLength) return std::nullopt;
    g.length = int(length);
    g.shown = int(std::clamp(std::trunc(ratio * g.length), 1.0, double(g.length)));
    g.offset = int(std::trunc((g.length - g.shown) * 0.5));
    return g;
}

// Takes the shown time from the panel and the recorded time from the device's record. A refused
// geometry returns before anything is changed.
bool OscEngine::RecomputeGeometry() {
    const float T = 10.0f * TimeBaseValue();
    float D = 0;
    std::memcpy(&D, reinterpret_cast<const uint8_t*>(s.m_Device.m_pInfo) + 372, sizeof D);
    auto g = ComputeSweepGeometry(s.m_nSweepPoints, T, D, panel.regulatorIndex(ctl::kInterpolation),
                                  s.m_nMinSweepPoints);
    if (!g) return false;
    s.m_nInterp = g->interp;
    s.m_nSweepLength = g->length;
    s.m_nPointsShown = g->shown;
    s.m_nTriggerOffset = s.m_nDisplayStart = g->offset;
    screen.SetNumPoints(s.m_nPointsShown);
    screen.SetIndFirstVisible(0);
    screen.SetNumPointsVisible(s.m_nPointsShown);
    s.ResizeDisplay(s.m_nSweepLength);
    s.ResizeSpectrumInputs(s.m_nSweepLength);
    s.ResizeRawSweeps(s.m_nSweepPoints);
    s.ResizeSweeps(s.m_nSweepSlots, s.m_nSweepLength);
    if (s.m_bAutomation) s.ResizeChannelResults(2 * ChannelResultPoints(s.m_nPointsShown));
    // Told last, when every array already has its new size.
    host->GeometryChanged();
    return true;
}

void OscEngine::RecomputeTriggerOffset() {
    s.m_nTriggerOffset = s.m_nDisplayStart = int(std::trunc((s.m_nSweepLength - s.m_nPointsShown) * 0.5));
}

// Finds the window start that puts the trigger point under the delay marker. The result is an
// index into the display array.
int OscEngine::FindDisplayStart() const {
    const int src = panel.regulatorIndex(ctl::kTriggerSource) + 1;
    // No channel chosen: the shown window stays where it is.
    if (src != 1 && src != 2) return s.m_nDisplayStart;
    double level = TriggerLevel();
    int edge = panel.regulatorIndex(ctl::kTriggerEdge);
    const double d = screen.DelayPos();
    // The search begins where the marker stands in the centred window: with 2755 points shown,
    // offset 207 and marker 0.5, at 1584.
    const int start =
        std::clamp(int(std::trunc(s.m_nPointsShown * d + s.m_nTriggerOffset)), 0, s.m_nSweepLength);
    // Three original samples, counted in interpolated points, for each sweep slot: one slot at
    // factor 32 gives 96.
    const long limit = long(s.m_nSweepSlots) * s.m_nInterp * 3;
    // The stored samples are not inverted, so the level changes sign and the edge swaps to match
    // the trace as seen.
    if (panel.channelInverted(src)) {
        level = -level;
        edge = edge == 0 ? 1 : 0;
    }
    const int p = FindTriggerPoint(s.g_Display[std::size_t(src)], start, level, edge, limit);
    // Going back from the trigger point by the marker's share of the window gives the start: point
    // 1600 with 2755 shown and marker 0.5 gives 222.
    const int g = std::max(0, int(std::trunc(p - s.m_nPointsShown * d)));
    // The window stays inside the sweep, whatever the delay marker says.
    return std::clamp(g, 0, std::max(0, s.m_nSweepLength - s.m_nPointsShown));
}

// Copies c frames of one channel. The read and roll positions are not moved here: DataTick
// advances them after both channels, which must start from the same place.
void OscEngine::CopyBlock(int ch, int c) {
    const double factor = s.g_ChannelFactor[std::size_t(ch)];
    Sweep* dst;
    if (s.m_bRollMode) {
        // Roll mode writes straight into the display array, which serves as a circular buffer.
        dst = &s.g_Display[std::size_t(ch)];
    } else {
        auto& slots = s.g_RawSweeps[std::size_t(ch)];
        if (s.g_nCurrentSlot < 0 || s.g_nCurrentSlot >= int(slots.size()))
            throw ArrayError("no such sweep slot");
        dst = &slots[std::size_t(s.g_nCurrentSlot)];
    }
    const int size = s.m_Device.m_nRingSize;
    const int16_t* ring = s.m_Device.m_pRing;
    // The channels alternate in the ring, channel 1 first, hence the offset ch - 1 and the step of
    // 2 below.
    int r = s.m_Device.m_nReadPos + ch - 1;
    if (r >= size) r -= size;
    int i = std::max(0, s.m_Device.m_nRollPos);
    int b = 0;
    const int points = s.m_bRollMode ? int(dst->size()) : s.m_nSweepPoints;
    for (int n = 0; n < c; ++n) {
        if (i >= points) i = 0;
        // Of each kCycle frames the first m_nKeepPerCycle are stored and the rest skipped, though
        // the ring index passes over them all.
        if (b < s.m_nKeepPerCycle) {
            At(*dst, i) = double(ring[r]) * factor;
            ++i;
        }
        r += 2;
        if (r >= size) r -= size;
        if (++b == kCycle) b = 0;
    }
}

// Outside roll mode: `frames` frames of both channels from the read
// position into the block being gathered, keeping the kept samples of each
// 126-sample cycle, as a whole block would be copied.
void OscEngine::CopyPartial(int frames) {
    const int size = s.m_Device.m_nRingSize;
    const int16_t* ring = s.m_Device.m_pRing;
    int i = 0, b = 0;
    for (int ch = 1; ch <= 2; ++ch) {
        Sweep& dst = m_Pending[ch];
        // After a swap in DataTick this buffer is a former sweep slot, and the geometry may have
        // changed since, so the size is checked on each call.
        if (int(dst.size()) != s.m_nSweepPoints) dst.assign(std::size_t(std::max(0, s.m_nSweepPoints)), 0.0);
        const double factor = s.g_ChannelFactor[std::size_t(ch)];
        int r = s.m_Device.m_nReadPos + ch - 1;
        if (r >= size) r -= size;
        // Both channels start from the same saved counters, which are written back after the loop;
        // saving them inside it would shift channel 2.
        i = m_nPendingIndex;
        b = m_nPendingCycle;
        for (int n = 0; n < frames; ++n) {
            if (i >= s.m_nSweepPoints) i = 0;
            if (b < s.m_nKeepPerCycle) {
                At(dst, i) = double(ring[r]) * factor;
                ++i;
            }
            r += 2;
            if (r >= size) r -= size;
            if (++b == kCycle) b = 0;
        }
    }
    m_nPendingIndex = i;
    m_nPendingCycle = b;
    m_nPendingFrames += frames;
}

// Clearing the counters is enough: the old samples stay in the buffers and are overwritten as the
// next block fills.
void OscEngine::ResetPending() {
    m_nPendingFrames = m_nPendingIndex = m_nPendingCycle = 0;
}

// Time between neighbouring display points: 0.0115 over 1000 points is 1.15e-5. Interpolation
// divides it further. It is 0 when the record has no usable duration.
double OscEngine::MeasureStep() const {
    float D = 0;
    std::memcpy(&D, reinterpret_cast<const uint8_t*>(s.m_Device.m_pInfo) + 372, sizeof D);
    const double points = double(s.m_nSweepPoints) * std::max(s.m_nInterp, 1);
    return points > 0 && D > 0 && std::isfinite(D) ? double(D) / points : 0.0;
}

// A run whose sweeps stop arriving says so on the screen, once, until one comes.
void OscEngine::WatchSweeps(int64_t now, bool arrived) {
    // The program's own pause (a menu, a modal dialog) is no device's fault.
    const bool paused = m_nLastWatch != 0 && now - m_nLastWatch > kSweepPatienceNs / 2;
    m_nLastWatch = now;
    // A zero time marks a run just started or resynchronised: waiting is counted from this tick,
    // not from before the start.
    if (arrived || m_nLastSweep == 0 || paused) {
        m_nLastSweep = now;
        m_bSweepLate = false;
        return;
    }
    const double f = s.m_Device.m_pInfo->FreqADC;
    // A slow sweep needs longer than the fixed patience, so two block lengths are allowed when
    // that is more: 1260 frames at 1000 per second last 1.26 s and allow 2.52 s.
    const double block = f > 0 ? double(s.m_nBlockSize) / f * 1e9 : 0.0;
    const double patience = std::max(double(kSweepPatienceNs), 2 * block);
    if (!m_bSweepLate && double(now - m_nLastSweep) > patience) {
        m_bSweepLate = true;
        screen.ShowScreenMessage(kSweepLateText);
        varnik::os::eventLog(varnik::os::Severity::Warning, kLogSource, "no sweep arrives from the device");
    }
}

// Fills channel 0 from the finished displays of channels 1 and 2. Regulator index 1 gives a - b,
// index 2 gives b - a, any other the sum.
void OscEngine::ComputeMathChannel() {
    const int op = panel.regulatorIndex(ctl::kMath);
    for (int i = 0; i < s.m_nSweepLength; ++i) {
        const double a = At(s.g_Display[1], i), b = At(s.g_Display[2], i);
        At(s.g_Display[0], i) = op == 1 ? a - b : op == 2 ? b - a : a + b;
    }
}

void OscEngine::FeedScreen() {
    for (int k = 0; k < 3; ++k) {
        if (!panel.channelShown(k)) continue;
        Sweep& d = s.g_Display[std::size_t(k)];
        if (s.m_bRollMode) {
            // The roll position is the next to be written, so the oldest point is there and the
            // cyclic output starts from it.
            int p = s.m_nSweepLength > 0 ? s.m_Device.m_nRollPos % s.m_nSweepLength : 0;
            if (p < 0) p = 0;
            screen.PutPointsChannelCyc(k, d.data(), p, s.m_nPointsShown);
        } else {
            // The screen gets a bare pointer and no length, so the window is checked against the
            // array first.
            if (s.m_nDisplayStart < 0 || s.m_nDisplayStart + s.m_nPointsShown > int(d.size()))
                throw ArrayError("shown window outside the display array");
            screen.PutPointsChannel(k, d.data() + s.m_nDisplayStart);
        }
    }
    screen.Refresh();
}

void OscEngine::SwitchRollMode(bool roll) {
    // A half-gathered block belongs to the old mode. A call that changes nothing keeps it.
    if (roll != s.m_bRollMode) ResetPending();
    screen.SetAfterGlowGraphs(roll ? 1 : s.m_nAfterglow);
    screen.SetVisibleDelay(!roll);
    screen.Refresh();
    host->EnableRollControls(!roll);
    s.m_bRollMode = roll;
}

// Fields 0 to 14 form a column right of the plot, a fifteenth of the height apart, from 0.967 down
// to 0.033. The others are placed from the table relative to the plot's borders.
void OscEngine::PrepareTextFields(const uint32_t colour[3], uint32_t legend) {
    screen.SetNumFields(21);
    const double right = screen.RightBorder(), top = screen.TopBorder(), bottom = screen.BottomBorder();
    for (int i = 0; i < 15; ++i) {
        screen.SetTextFieldVisible(i, true);
        screen.SetTextFieldX(i, right * 0.5 + 1);
        screen.SetTextFieldY(i, 0.9666666666666667 - i * 0.06666666666666667);
        screen.SetTextFieldText(i, "");
        screen.SetTextFieldTxtColor(i, colour[1]);
        screen.SetTextFieldAlign(i, 3);
    }
    struct Field {
        int index;
        double x, y;
        uint32_t colour;
    };
    const Field fields[] = {{15, 0, bottom * -0.25, colour[1]}, {16, 0.4, bottom * -0.25, colour[2]},
                            {17, 0.9, bottom * -0.25, legend},  {18, 0.6, top * 0.5 + 1, colour[1]},
                            {19, 0, top * 0.5 + 1, legend},     {kMessageField, 0, bottom * -3 / 5, legend}};
    for (const Field& f : fields) {
        screen.SetTextFieldVisible(f.index, true);
        screen.SetTextFieldX(f.index, f.x);
        screen.SetTextFieldY(f.index, f.y);
        screen.SetTextFieldTxtColor(f.index, f.colour);
        screen.SetTextFieldText(f.index, " ");
        screen.SetTextFieldAlign(f.index, 2);
    }
}

void OscEngine::UpdateRollMode() {
    // Roll mode starts when ten time-base steps reach 1. The limit is slightly lower so that a
    // time base of 0.1 still qualifies if its float value falls just short.
    SwitchRollMode(10.0 * TimeBaseValue() >= 0.999999);
}

void OscEngine::UpdateSpectra() {
    for (int ch = 1; ch <= 2; ++ch) {
        auto& out = s.g_SpectrumInputs[std::size_t(ch)];
        const Sweep& d = s.g_Display[std::size_t(ch)];
        // A failure is reported and costs this channel its spectrum; the other is still computed.
        if (!ComputeSpectrum(d.data(), int(d.size()), out.data(), int(out.size()),
                             screen.SpectrumWindowCode())) {
            if (errors)
                errors->ShowError(
                    "Ошибка работы с памятью.\nВозможно, не хватает оперативной памяти.\nЗакройте "
                    "лишние приложения и перезапустите программу.");
            continue;
        }
        // At most half as many values are used as there are samples, and no more than the output
        // holds.
        const int n = std::min(int(out.size()), int(d.size()) / 2);
        const float vpd = s.m_VoltScales[std::size_t(ch)].ValueAt(
            panel.regulatorIndex(ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2));
        ScaleSpectrum(out.data(), vpd * 10.0f * 1000.0f, n);
        screen.PutSpectrum(ch, out.data(), n);
    }
}

// Measures one table row over the shown window, puts the value on the screen and returns it. No
// value means the row, source or kind is not valid, or the signal does not allow the measurement.
std::optional<double> OscEngine::MeasurementValue(int row) {
    if (row < 0 || row >= int(s.m_MeasureRows.size())) return std::nullopt;
    // Kept between calls so that the engine's work buffer is reused; one per thread, since
    // measuring writes to it.
    static thread_local MeasureEngine engine;
    const MeasureRow& r = s.m_MeasureRows[std::size_t(row)];
    // Only the measurement mode measures; the cursor modes' read-outs are
    // texts of the panel, their value is 0.
    if (s.m_nTableMode != kTableMeasure) {
        screen.ShowMeasurement(row, std::nullopt);
        return 0.0;
    }
    const int source = r.SourceIn(kTableMeasure), kind = r.KindIn(kTableMeasure);
    if (source < 0 || source >= kSourceCount || kind < 0 || kind >= kMeasureKinds) {
        screen.ShowMeasurement(row, std::nullopt);
        return std::nullopt;
    }
    // Sources count from 0, but display array 0 is the math channel, so channels start at 1. The
    // other channel, needed for the phase, is 3 - ch.
    const int ch = source + 1;
    const Sweep& x = s.g_Display[std::size_t(ch)];
    const Sweep& y = s.g_Display[std::size_t(3 - ch)];
    const int i0 = s.m_nDisplayStart, w = s.m_nPointsShown;
    if (i0 < 0 || i0 + w > int(x.size()) || i0 + w > int(y.size()))
        throw ArrayError("measured window outside the sweep");
    // Turns display values into volts: at 2 V per division a sample of 0.25 is 5 V.
    const double A = 10.0 * s.m_VoltScales[std::size_t(ch)].ValueAt(
                                panel.regulatorIndex(ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2));
    auto v = engine.Measure(kind, x.data() + i0, w, A, MeasureStep(), y.data() + i0);
    screen.ShowMeasurement(row, v);
    return v;
}

void OscEngine::Fault(const std::string& kind, const std::string& what) {
    // The first fault of a kind is logged; later ones are just counted, or a fault repeated on
    // each tick would flood the log.
    if (m_Faults[kind]++ == 0)
        varnik::os::eventLog(varnik::os::Severity::Warning, kLogSource,
                             "tick abandoned: " + kind + ": " + what);
}

// The writer lapped the reader: what the ring holds can no longer be told
// apart. The run starts again where the writer stands, so the blocks that
// follow begin where the reader expects them (a sweep device's blocks are
// whole sweeps), and reading resumes there.
uint32_t OscEngine::Resynchronise(uint32_t writePos) {
    ++m_nOverruns;
    const int t = s.m_Device.m_nType, n = s.m_Device.m_nNumber;
    KStopADC(t, n);
    // If the position cannot be read after the stop, the one the caller polled serves.
    uint32_t pos = writePos;
    if (KGetPointerADC(t, n, &pos) == 0 && s.m_Device.m_nRingSize > 0)
        writePos = pos % uint32_t(s.m_Device.m_nRingSize);
    s.m_Device.m_nReadPos = int(writePos);
    ResetPending();
    m_nLastSweep = 0;
    // Cleared so that samples from before the loss are not averaged with new ones.
    for (auto* store : {&s.g_RawSweeps, &s.g_Sweeps})
        for (auto& slots : *store)
            for (auto& sweep : slots)
                std::fill(sweep.begin(), sweep.end(), 0.0);
    if (s.m_nRunState == 1) KStartADC(t, n);
    varnik::os::eventLog(varnik::os::Severity::Warning, kLogSource,
                         "the device lapped the reader: samples lost, reading resumes at the write position");
    return writePos;
}

// Turns gathered blocks into what is shown: raw sweeps are interpolated, then averaged into the
// display arrays, and the math channel and trigger search work on those. In roll mode CopyBlock
// has already filled the displays, so the first two steps are skipped.
void OscEngine::ProcessChain() {
    if (!s.m_bRollMode) {
        const double level = TriggerLevel();
        const double d = screen.DelayPos();
        const long start = long(std::trunc(s.m_nPointsShown * d + s.m_nTriggerOffset));
        const long limit = long(s.m_nSweepSlots) * s.m_nInterp * 3;
        const int edge = panel.regulatorIndex(ctl::kTriggerEdge);
        const int kind = panel.regulatorIndex(ctl::kInterpolation);
        for (std::size_t ch = 1; ch <= 2; ++ch)
            for (std::size_t slot = 0; slot < s.g_RawSweeps[ch].size() && slot < s.g_Sweeps[ch].size();
                 ++slot)
                InterpolateSweep(s.g_RawSweeps[ch][slot], s.g_Sweeps[ch][slot], s.m_nInterp, kind);
        for (std::size_t ch = 1; ch <= 2; ++ch)
            AverageSweeps(s.g_Sweeps[ch], s.m_nSweepSlots, s.g_Display[ch], start, level, edge, limit);
    }
    ComputeMathChannel();
    // Without interpolation the window stays where RecomputeTriggerOffset centred it.
    if (s.m_nInterp > 1) s.m_nDisplayStart = FindDisplayStart();
    if (s.m_bAutomation && results) {
        // Channel 1's block, then channel 2's; thinned to fit the result area.
        const int step = ChannelResultStep(s.m_nPointsShown);
        const int per = ChannelResultPoints(s.m_nPointsShown);
        s.ResizeChannelResults(2 * per);
        for (int ch = 1; ch <= 2; ++ch) {
            // Results go out in thousandths of a volt: 0.25 at 2 V per division becomes 5000.
            const double sc = 10.0 * s.m_VoltScales[std::size_t(ch)].ValueAt(panel.regulatorIndex(
                                         ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2));
            for (int i = 0; i < per; ++i)
                s.g_ChannelResults[std::size_t(i + (ch - 1) * per)] =
                    float(sc * At(s.g_Display[std::size_t(ch)], i * step + s.m_nTriggerOffset) * 1000.0);
        }
        results->WriteResult_32f_arr(0, int(s.g_ChannelResults.size()), s.g_ChannelResults.data());
    }
}

// Takes new samples from the ring, processes them once, then draws, measures and keeps a copy of
// the traces. The later stages stand outside the running test because a stopped screen may still
// need a redraw.
void OscEngine::DataTick() {
    if (s.m_bDeviceOpen && s.m_nRunState == 1) {
        uint32_t w = 0;
        const int t = s.m_Device.m_nType, n = s.m_Device.m_nNumber;
        const int size = s.m_Device.m_nRingSize;
        if (KGetPointerADC(t, n, &w) == 0 && size > 0 && s.m_Device.m_pRing) {
            w %= uint32_t(size);
            const int64_t now = clock();
            // The position alone cannot show a writer that lapped the reader:
            // what the granted rate wrote since the last poll can.
            const double rate = RingRate();
            // With 1,000,000 values in the ring and 2,000,000 written per second, a gap of more
            // than 0.5 s between polls means unread data was overwritten.
            if (m_bPolled && rate > 0 && double(now - m_nLastPoll) * rate > double(size) * 1e9)
                w = Resynchronise(w);
            m_bPolled = true;
            m_nLastPoll = now;
            // Counts unread values across the ring's end: writer at 100, reader at 900, size 1000
            // gives -800, then 200, which is 100 frames.
            int avail = int(w) - s.m_Device.m_nReadPos;
            while (avail < 0)
                avail += size;
            const int c = s.m_bRollMode ? kCycle : s.m_nBlockSize;
            int blocks = 0;
            if (!s.m_bRollMode && c > 0) {
                // Copied as it arrives: a block close to the ring's size would
                // otherwise be overwritten before a tick saw it whole.
                for (int frames = avail / 2; frames > 0;) {
                    // Never goes past the end of the block: with 1000 of 1260 frames gathered and
                    // 500 waiting, 260 complete it and the next pass starts a new one with 240.
                    const int take = std::min(frames, c - m_nPendingFrames);
                    CopyPartial(take);
                    frames -= take;
                    s.m_Device.m_nReadPos += 2 * take;
                    while (s.m_Device.m_nReadPos >= size)
                        s.m_Device.m_nReadPos -= size;
                    if (m_nPendingFrames < c) break;
                    auto& slot1 = s.g_RawSweeps[1];
                    auto& slot2 = s.g_RawSweeps[2];
                    const int k = s.g_nCurrentSlot;
                    if (k < 0 || k >= int(slot1.size()) || k >= int(slot2.size()))
                        throw ArrayError("no such sweep slot");
                    // Swapping hands the full sweep to its slot without copying; the slot's old
                    // storage becomes the next gathering buffer.
                    std::swap(m_Pending[1], slot1[std::size_t(k)]);
                    std::swap(m_Pending[2], slot2[std::size_t(k)]);
                    ResetPending();
                    s.m_bNewData = true;
                    if (++s.g_nCurrentSlot >= s.m_nSweepSlots) s.g_nCurrentSlot = 0;
                    ++blocks;
                }
            }
            // A frame is two values, so a block takes 2 * c. With c = 126, 600 values make two
            // blocks, and the other 96 wait for the next tick.
            const int wholeBlocks = s.m_bRollMode && c > 0 ? int(std::floor(float(avail) / float(2 * c))) : 0;
            for (int b = 0; b < wholeBlocks; ++b) {
                CopyBlock(1, c);
                CopyBlock(2, c);
                s.m_bNewData = true;
                if (++s.g_nCurrentSlot >= s.m_nSweepSlots) s.g_nCurrentSlot = 0;
                s.m_Device.m_nReadPos += 2 * c;
                while (s.m_Device.m_nReadPos >= size)
                    s.m_Device.m_nReadPos -= size;
                if (s.m_bRollMode) {
                    // Advances by the number of points each CopyBlock call stored, so the next
                    // block continues where this one ended.
                    s.m_Device.m_nRollPos += (c / kCycle) * s.m_nKeepPerCycle;
                    while (s.m_nSweepLength > 0 && s.m_Device.m_nRollPos >= s.m_nSweepLength)
                        s.m_Device.m_nRollPos -= s.m_nSweepLength;
                    if (s.m_Device.m_nRollPos < 0) s.m_Device.m_nRollPos = 0;
                }
            }
            blocks += wholeBlocks;
            if (!s.m_bRollMode) WatchSweeps(now, blocks > 0);
            // Runs once however many blocks came in; the sweep slots hold the latest of them.
            if (blocks > 0) ProcessChain();
        }
    }
    if (s.m_nRunState == 1 || s.m_bRedrawPending) {
        FeedScreen();
        // With the run stopped, the same trace is fed once for each afterglow graph, so that older
        // traces do not remain among them.
        if (s.m_nRunState == 0)
            for (int i = 1; i < s.m_nAfterglow; ++i)
                FeedScreen();
        s.m_bRedrawPending = false;
    }
    if (s.m_bNewData) {
        s.g_Results.assign(5, 0.0f);
        for (int i = 0; i < 5; ++i) {
            auto v = MeasurementValue(i);
            s.g_Results[std::size_t(i)] = v ? float(*v) : 0.0f; // a row without a value sends 0
        }
        if (s.m_bAutomation && results) results->WriteResult_32f_arr(3, 5, s.g_Results.data());
    }
    if (s.m_nRunState == 1) {
        for (std::size_t k = 0; k < 3; ++k)
            if (panel.channelShown(int(k))) s.g_Previous[k] = s.g_Display[k];
        if (screen.SpectrumShown()) UpdateSpectra();
    }
}

// Applies a pending change of sweep duration. The traces are cleared because they belong to the
// old time base. On failure the request stays set and the run is stopped.
void OscEngine::ReconfigureTick() {
    if (!s.m_bReconfigure) return;
    ApplySweepDuration();
    const bool ok = ConfigureAndStart();
    s.ClearDisplayAndPrevious();
    s.m_bReconfigure = !ok;
    if (!ok) ReportDeviceError(kNoData, true);
}

void OscEngine::Tick(int timerId) {
    // A fault abandons the rest of this tick only; the next tick starts afresh.
    try {
        switch (timerId) {
        case kTimerData:
            DataTick();
            break;
        case kTimerMessage:
            screen.SetTextFieldVisible(kMessageField, false);
            screen.Refresh();
            // Makes the message timer fire once: it hides the message and ends itself.
            host->KillTimer(kTimerMessage);
            break;
        case kTimerReconfigure:
            ReconfigureTick();
            break;
        default:
            break;
        }
    } catch (const ArrayError& e) {
        Fault("array index", e.what());
    } catch (const std::bad_alloc& e) {
        // std::bad_alloc is a std::exception, so it must be caught before the general case to be
        // counted as its own kind.
        Fault("memory", e.what());
    } catch (const std::exception& e) {
        Fault("other", e.what());
    }
}

} // namespace quillmar
