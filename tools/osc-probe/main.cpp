// osc-probe: the oscilloscope's engine on the command line. It lists the
// type-13 devices, or opens one, runs the data timer for a number of ticks
// and writes what the screen, the spectrum window and the measurement table
// would show as CSV files:
//
//   osc-probe list
//   osc-probe run --out DIR [--device N] [--ticks N] [--timebase TEXT] [--volts TEXT]
//                 [--rate HZ] [--window CODE] [--interpolation CODE]
//                 [--board-divider D --board-keep K] [--rows KIND.SOURCE,...]
//
// DIR/display.csv holds the shown points of the three channels (volts),
// DIR/spectrum.csv each bin's frequency and the two channels' RMS levels
// (millivolts), DIR/measurements.csv the five rows (kind, source, value; empty
// when unavailable). The simulated board plans its sweep from the duration
// and the rate, as a real one does; --board-divider and --board-keep fix its
// block geometry instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

#include "quillmar/engine.h"
#include "quillmar/measure.h"
#include "quillmar/processing.h"
#include "varnik/os/clock.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"
#include "varnik/translation.h"

namespace {

using namespace quillmar;

struct Panel : PanelValues {
    std::string timeBase, volts;
    int timeBaseIndex = 0, voltsIndex = 0, interpolation = 0;
    std::string regulatorText(int c) const override {
        if (c == ctl::kTimeBase) return timeBase;
        if (c == ctl::kVoltsPerDiv1 || c == ctl::kVoltsPerDiv2) return volts;
        return {};
    }
    int regulatorIndex(int c) const override {
        if (c == ctl::kTimeBase) return timeBaseIndex;
        if (c == ctl::kVoltsPerDiv1 || c == ctl::kVoltsPerDiv2) return voltsIndex;
        if (c == ctl::kInterpolation) return interpolation;
        return 0;
    }
    double indicatorValue(int) const override { return 0.0; }
    bool channelShown(int) const override { return true; }
    bool channelInverted(int) const override { return false; }
};

struct Screen : ScreenSink {
    int window = 1;
    std::vector<std::vector<float>> spectra{3};
    void PutPointsChannel(int, const double*) override {}
    void PutPointsChannelCyc(int, const double*, int, int) override {}
    void Refresh() override {}
    void ResetAfterGlow() override {}
    double DelayPos() const override { return 0.0; }
    void SetNumPoints(int) override {}
    void SetIndFirstVisible(int) override {}
    void SetNumPointsVisible(int) override {}
    void SetAfterGlowGraphs(int) override {}
    void SetVisibleDelay(bool) override {}
    void SetTextFieldVisible(int, bool) override {}
    bool SpectrumShown() const override { return true; }
    int SpectrumWindowCode() const override { return window; }
    void PutSpectrum(int ch, const float* v, int n) override { spectra[std::size_t(ch)].assign(v, v + n); }
};

struct Errors : ErrorSink {
    std::string last;
    void ShowError(const std::string& text) override { last = TranslateText(text); }
};

int usage() {
    std::fprintf(stderr,
                 "usage: osc-probe list\n"
                 "       osc-probe run --out DIR [--device N] [--ticks N] [--timebase TEXT] [--volts TEXT]\n"
                 "                     [--rate HZ] [--window CODE] [--interpolation CODE]\n"
                 "                     [--board-divider D --board-keep K] [--rows KIND.SOURCE,...]\n");
    return 2;
}

const char* option(int argc, char** argv, const char* name) {
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return argv[i + 1];
    return nullptr;
}

bool number(const char* text, long lo, long hi, long& out) {
    if (!text) return true;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < lo || v > hi) return false;
    out = v;
    return true;
}

int list() {
    OscState s;
    Panel panel;
    Screen screen;
    OscEngine engine(s, panel, screen);
    if (engine.EnumerateDevices() < 0) {
        std::fprintf(stderr, "osc-probe: %s\n", TranslateText(DeviceErrorText(kNotFound)).c_str());
        return 1;
    }
    for (std::size_t j = 0; j < s.m_Devices.size(); ++j)
        if (s.m_Devices[j].m_nType == kDeviceType)
            std::printf("%zu %u\n", j, unsigned(s.m_Devices[j].m_dwSerial));
    return 0;
}

// What "run" is told; the numbers keep these defaults unless given.
struct RunOptions {
    const char* out = nullptr;
    long device = -1, ticks = 10, rate = 0, window = 1, interp = 0, divider = 0, keep = 0;
};

// The options of "run" that take a number: name, range and where it goes.
struct NumberOption {
    const char* name;
    long lo, hi;
    long RunOptions::*value;
};

constexpr NumberOption kNumberOptions[] = {
    {"--device", 0, kDeviceSlots - 1, &RunOptions::device},
    {"--ticks", 1, 100000, &RunOptions::ticks},
    {"--rate", 1526, 50'000'000, &RunOptions::rate},
    {"--window", 0, 5, &RunOptions::window},
    {"--interpolation", 0, 2, &RunOptions::interp},
    {"--board-divider", 1, 4096, &RunOptions::divider},
    {"--board-keep", 1, 126, &RunOptions::keep},
};

// False when --out is missing or a number is none or out of its range.
bool parseRunOptions(int argc, char** argv, RunOptions& o) {
    o.out = option(argc, argv, "--out");
    if (!o.out) return false;
    for (const NumberOption& n : kNumberOptions)
        if (!number(option(argc, argv, n.name), n.lo, n.hi, o.*n.value)) return false;
    return true;
}

// The regulators' entries, by default 1 ms and 1 V per division; false (told)
// when the scales hold no such entry.
bool setRegulators(const OscState& s, Panel& panel, int argc, char** argv) {
    panel.timeBase = s.m_TimeBaseScale.Texts()[std::size_t(s.m_TimeBaseScale.IndexOfValue(0.001f))];
    panel.volts = s.m_VoltScales[1].Texts()[std::size_t(s.m_VoltScales[1].IndexOfValue(1.0f))];
    if (const char* t = option(argc, argv, "--timebase")) panel.timeBase = t;
    if (const char* v = option(argc, argv, "--volts")) panel.volts = v;
    auto indexOf = [](const std::vector<std::string>& texts, const std::string& t) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == t) return int(i);
        return -1;
    };
    panel.timeBaseIndex = indexOf(s.m_TimeBaseScale.Texts(), panel.timeBase);
    panel.voltsIndex = indexOf(s.m_VoltScales[1].Texts(), panel.volts);
    if (panel.timeBaseIndex < 0 || panel.voltsIndex < 0) {
        std::fprintf(stderr, "osc-probe: no regulator entry \"%s\" or \"%s\"\n", panel.timeBase.c_str(),
                     panel.volts.c_str());
        return false;
    }
    return true;
}

// Up to five rows "KIND.SOURCE", comma-separated (source 0: channel 1, 1:
// channel 2), over the default rows; false when an item is no such pair.
bool parseRows(const char* list, OscState& s) {
    std::string text = list;
    std::size_t row = 0, at = 0;
    while (at <= text.size() && row < 5) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        const std::size_t dot = item.find('.');
        long kind = -1, source = -1;
        if (dot == std::string::npos || !number(item.substr(0, dot).c_str(), 0, kMeasureKinds - 1, kind) ||
            !number(item.substr(dot + 1).c_str(), 0, 1, source) || kind < 0 || source < 0)
            return false;
        s.m_MeasureRows[row++] = MeasureRow::Measuring(int(source), int(kind));
        at = end + 1;
    }
    return true;
}

// Finds the devices, takes the one asked for, fixes the simulated board's
// sweep where told and opens the device; 1 (told) when one of them fails.
int openDevice(OscState& s, OscEngine& engine, const Errors& errors, const RunOptions& o) {
    const int chosen = engine.EnumerateDevices();
    if (chosen < 0)
        return std::fprintf(stderr, "osc-probe: %s\n", TranslateText(DeviceErrorText(kNotFound)).c_str()), 1;
    if (o.device >= 0) {
        if (s.m_Devices[std::size_t(o.device)].m_nType != kDeviceType)
            return std::fprintf(stderr, "osc-probe: no device at slot %ld\n", o.device), 1;
        s.m_Device = s.m_Devices[std::size_t(o.device)];
    }
    // The simulated board plans its own sweep unless told a fixed one (0: its own plan again).
    if (!varnik::sim::SimControl::fixSweep(kDeviceType, uint32_t(s.m_Device.m_nNumber), int32_t(o.divider),
                                           uint16_t(o.divider ? (o.keep ? o.keep : 126) : 0)) &&
        (o.divider || o.keep))
        return std::fprintf(stderr, "osc-probe: the board is not a simulated one\n"), 1;
    if (!engine.OpenDevice()) return std::fprintf(stderr, "osc-probe: %s\n", errors.last.c_str()), 1;
    return 0;
}

// Starts the acquisition and runs the data timer for the ticks, paced as the
// window's timer is; 1 (told) when it does not start or reported an error.
int acquire(OscState& s, OscEngine& engine, const Errors& errors, const RunOptions& o) {
    engine.ApplyPanel();
    if (o.rate) s.m_Device.m_pInfo->Rate = uint32_t(100'000'000 / o.rate);
    s.m_nRunState = 1;
    s.m_bGeometryChanged = true;
    if (!engine.ConfigureAndStart()) {
        std::fprintf(stderr, "osc-probe: %s\n", TranslateText(DeviceErrorText(kCannotConnect)).c_str());
        return 1;
    }
    engine.UpdateRollMode();
    int64_t next = varnik::os::perfCounter();
    for (long t = 0; t < o.ticks; ++t) {
        next += int64_t(kTimerDataMs) * 1'000'000;
        const int64_t left = next - varnik::os::perfCounter();
        if (left > 0) varnik::os::sleepMs(uint32_t(left / 1'000'000));
        engine.Tick(kTimerData);
        engine.Tick(kTimerReconfigure);
    }
    engine.Stop();
    if (!errors.last.empty()) {
        std::fprintf(stderr, "osc-probe: %s\n", errors.last.c_str());
        return 1;
    }
    return 0;
}

// The three CSV files into out; 1 (told) when one cannot be written.
int writeFiles(const char* out, const OscState& s, const Screen& screen, double vpd, double dt,
               const std::vector<std::optional<double>>& rows) {
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    std::ofstream display(std::filesystem::path(out) / "display.csv"),
        spectrum(std::filesystem::path(out) / "spectrum.csv"),
        measures(std::filesystem::path(out) / "measurements.csv");
    for (std::ofstream* f : {&display, &spectrum, &measures})
        *f << std::setprecision(12);
    display << "time,math,channel1,channel2\n";
    for (int i = 0; i < s.m_nPointsShown; ++i) {
        const std::size_t j = std::size_t(s.m_nDisplayStart + i);
        display << i * dt;
        for (int k = 0; k < 3; ++k)
            display << ',' << s.g_Display[std::size_t(k)][j] * vpd * 10;
        display << '\n';
    }
    spectrum << "frequency,channel1,channel2\n";
    const int N = SpectrumLength(s.m_nSweepLength);
    for (std::size_t b = 0; b < screen.spectra[1].size() && b < screen.spectra[2].size(); ++b)
        spectrum << double(b) / (N * dt) << ',' << screen.spectra[1][b] << ',' << screen.spectra[2][b]
                 << '\n';
    measures << "row,kind,source,value\n";
    for (int i = 0; i < 5; ++i) {
        measures << i << ',' << s.m_MeasureRows[std::size_t(i)].kind[0] << ','
                 << s.m_MeasureRows[std::size_t(i)].source[0] << ',';
        if (rows[std::size_t(i)]) measures << *rows[std::size_t(i)];
        measures << '\n';
    }
    display.close();
    spectrum.close();
    measures.close();
    if (!display || !spectrum || !measures)
        return std::fprintf(stderr, "osc-probe: cannot write into %s\n", out), 1;
    return 0;
}

int run(int argc, char** argv) {
    RunOptions o;
    if (!parseRunOptions(argc, argv, o)) return usage();
    OscState s;
    SetDefaultScales(s);
    s.SetGeometryDefaults();
    Panel panel;
    if (!setRegulators(s, panel, argc, argv)) return 2;
    panel.interpolation = int(o.interp);
    Screen screen;
    screen.window = int(o.window);
    Errors errors;
    OscEngine engine(s, panel, screen, nullptr, &errors);
    s.m_MeasureRows = {MeasureRow::Measuring(0, kFrequency), MeasureRow::Measuring(0, kPeakToPeak),
                       MeasureRow::Measuring(0, kRms), MeasureRow::Measuring(1, kFrequency),
                       MeasureRow::Measuring(0, kPhase)};
    if (const char* list = option(argc, argv, "--rows"); list && !parseRows(list, s)) return usage();

    if (const int rc = openDevice(s, engine, errors, o)) return rc;
    const int rc = acquire(s, engine, errors, o);
    const double vpd = s.m_VoltScales[1].ValueAt(panel.voltsIndex);
    const double dt = engine.MeasureStep();
    std::vector<std::optional<double>> rows(5);
    for (int i = 0; i < 5 && rc == 0; ++i)
        rows[std::size_t(i)] = engine.MeasurementValue(i);
    engine.Close();
    if (rc) return rc;
    return writeFiles(o.out, s, screen, vpd, dt, rows);
}

} // namespace

int main(int argc, char** argv) {
    InitTranslation();
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    try {
        if (cmd == "list") return list();
        if (cmd == "run") return run(argc, argv);
    } catch (const std::exception& e) {
        return std::fprintf(stderr, "osc-probe: %s\n", e.what()), 1;
    }
    return usage();
}
