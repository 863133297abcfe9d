// The automation mode with a real client: quillmar-client, a process of its
// own, creates the exchange block and sends the parameters; the main window
// runs here on the simulated device with "-u" and the block's name on this
// process's command line (the server control reads it from there), so the
// panel's state is read back directly and the results as the client prints
// them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>

#include "fft_frame.h"
#include "main_window.h"
#include "measure_dialog.h"
#include "varnik/os/dirs.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/sim/drivers.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/test_app.h"

using namespace quillmar;

namespace {

// The server control takes the block's name from the process's own command
// line: the argument after "-u".
std::string BlockNameOfThisProcess() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    const std::size_t u = all.find(std::string("\0-u\0", 4));
    return u == std::string::npos ? std::string() : std::string(all.c_str() + u + 4);
}

struct Result {
    int number = -1;
    std::string kind;
    int count = 0;
    std::vector<double> values; // all of them, or the extremes of each half
};

std::optional<Result> ParseResult(const std::string& line) {
    std::istringstream in(line);
    std::string word, colon;
    Result r;
    if (!(in >> word) || word != "result") return std::nullopt;
    in >> r.number >> r.kind >> word >> r.count >> colon;
    for (std::string v; in >> v;)
        if (v != "halves") r.values.push_back(std::strtod(v.c_str(), nullptr));
    return r;
}

class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        name = BlockNameOfThisProcess();
        if (name.empty()) GTEST_SKIP() << "runs as quillmar_automation, with -u and a block name";
        ASSERT_TRUE(varnik::ui::startWxForTests());
        InitTranslation();
    }
    void TearDown() override {
        if (name.empty()) return; // skipped: no display was started
        if (w && !w->Exited()) w->ExitSequence();
        if (w) w->Destroy();
        w = nullptr;
        varnik::ui::pumpWx();
        if (client.pid > 0) varnik::os::terminateChild(client, 2000);
        // Each case starts from the reset panel.
        if (!settings.empty()) std::filesystem::remove(settings);
    }
    // The client process: its block exists once it says "ready".
    void startClient() {
        std::error_code ec;
        varnik::os::SpawnOptions o;
        o.input = o.output = varnik::os::StreamMode::Pipe;
        const auto program = varnik::os::executablePath().parent_path() / "quillmar-client";
        client = varnik::os::spawn({program.string(), name}, ec, o);
        ASSERT_FALSE(ec) << ec.message();
        const auto line = varnik::os::readLine(client, 20000);
        ASSERT_TRUE(line && *line == "ready " + name) << (line ? *line : "no answer");
    }
    bool open() {
        CKOscillographDlg::Options o;
        o.args = args;
        o.messageSink = [this](const std::string& m) { messages.push_back(m); };
        o.driveMeasureDialog = [this](CMeasureDlg& d) {
            if (drive) drive(d);
            if (d.IsOpen()) d.End(IDCANCEL); // nothing is left open
        };
        w = new CKOscillographDlg(std::move(o));
        w->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == w) w = nullptr;
            e.Skip();
        });
        const bool ok = w->OnInitDialog();
        if (!ok)
            w = nullptr; // it destroyed itself
        else
            settings = w->SettingsFile();
        varnik::ui::pumpWx();
        return ok;
    }
    // Reads what the client printed so far.
    void poll() {
        while (auto line = varnik::os::readLine(client, 1)) {
            if (line->empty()) break;
            if (auto r = ParseResult(*line))
                results.push_back(*r);
            else
                lines.push_back(*line);
        }
    }
    bool pumpUntil(const std::function<bool()>& done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            varnik::ui::pumpWx(1);
            if (client.pid > 0) poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // One command to the client, answered "sent N 0" once written.
    void command(const std::string& c) {
        ASSERT_TRUE(varnik::os::writeInput(client, c + "\n"));
        const std::size_t before = lines.size();
        ASSERT_TRUE(pumpUntil([&] { return lines.size() > before; })) << c;
        const std::string& answer = lines[before];
        ASSERT_TRUE(answer.ends_with(" 0")) << c << ": " << answer;
    }
    std::optional<Result> nextResult(int number, std::size_t from) {
        std::optional<Result> found;
        pumpUntil([&] {
            for (std::size_t i = from; i < results.size(); ++i)
                if (results[i].number == number) return found = results[i], true;
            return false;
        });
        return found;
    }

    std::string name;
    std::filesystem::path settings;
    std::vector<std::string> args{"-u", BlockNameOfThisProcess()};
    varnik::os::Child client;
    CKOscillographDlg* w = nullptr;
    // What the client does while the measurement window is open.
    std::function<void(CMeasureDlg&)> drive;
    std::vector<std::string> messages, lines;
    std::vector<Result> results;
};

// Every parameter number the table names, sent by the client, has the
// effect of the control it names; what must be ignored is followed by a
// marker (the math position) and then found unchanged.
TEST_F(Automation, EveryParameterActsAsItsControl) {
    startClient();
    ASSERT_TRUE(open());
    ASSERT_TRUE(w->State().m_bAutomation);
    CKOscillographDlg& d = *w;
    auto reg = [&d](int id) { return std::function<double()>([&d, id] { return d.regulatorIndex(id); }); };
    auto ind = [&d](int id) { return std::function<double()>([&d, id] { return d.indicatorValue(id); }); };
    auto shown = [&d](int k) {
        return std::function<double()>([&d, k] { return d.channelShown(k) ? 1 : 0; });
    };
    const std::function<double()> inverted2 = [&d] { return d.channelInverted(2) ? 1 : 0; };
    const std::function<double()> runState = [&d] { return d.State().m_nRunState; };
    const std::function<double()> tableMode = [&d] { return d.State().m_nTableMode; };
    const std::function<double()> row2Kind = [&d] {
        return d.State().m_MeasureRows[2].KindIn(d.State().m_nTableMode);
    };
    const std::function<double()> row2Source = [&d] {
        return d.State().m_MeasureRows[2].SourceIn(d.State().m_nTableMode);
    };
    const std::function<double()> spectrumShown = [&d] { return d.SpectrumShown() ? 1 : 0; };
    const std::function<double()> spectrumChannel2 = [&d] {
        return d.SpectrumWindow() ? d.SpectrumWindow()->ChannelFlag(2) : -1;
    };
    const std::function<double()> spectrumWindow = [&d] {
        return d.SpectrumWindow() ? d.SpectrumWindow()->WindowCode() : -1;
    };
    const std::function<double()> volts2 = [&d] { return d.regulatorText(ctl::kVoltsPerDiv2) == "500 мВ"; };
    const std::function<double()> oneMs = [&d] { return d.regulatorText(ctl::kTimeBase) == "1.00 мс"; };
    const std::function<double()> layout = [&d] { return d.ViewMode(); };
    struct Case {
        std::vector<std::string> send;
        std::function<double()> probe;
        std::optional<double> want; // nullopt: unchanged
    };
    const std::vector<Case> cases = {
        {{"f64 0 2", "f64 2 0.5"}, volts2, 1}, // channel 2 selected, then its volts per division
        {{"f64 1 0"}, shown(2), 0},
        {{"i32 1 1"}, shown(2), 1},
        {{"f64 3 1"}, reg(1094), 1},
        {{"f64 3 2"}, reg(1094), std::nullopt}, // beyond the two entries
        {{"f32 4 1"}, reg(1050), 1},
        {{"f64 4 7"}, reg(1050), std::nullopt},
        {{"f64 5 1"}, inverted2, 1},
        {{"f64 5 0"}, inverted2, 0},
        {{"f64 6 1.25"}, ind(1045), 1.25},
        {{"f64 10 1"}, shown(0), 1},
        {{"f64 11 -1.5"}, ind(1051), -1.5},
        {{"f64 12 2"}, reg(1105), 2},
        {{"f64 20 0.5"}, ind(1054), 0.5},
        {{"f64 21 0.001"}, oneMs, 1},
        {{"f64 22 1.5"}, ind(1040), 1.5},
        {{"f64 6 0.75", "txt 22 level"}, ind(1040), 0.75}, // a text takes the previous value
        {{"f64 22 nan", "f64 22 1e300", "f32 22 inf", "f64 22 -3e9"}, ind(1040), std::nullopt},
        {{"f64 23 1"}, reg(1106), 1},
        {{"f64 24 1"}, reg(1074), 1},
        {{"f64 25 1"}, reg(1107), 1},
        {{"f64 26 1"}, reg(1167), 1},
        {{"f64 27 1"}, reg(1160), 1},
        {{"f64 28 1"}, reg(1153), 1},
        {{"f64 29 1"}, reg(1155), 1},
        {{"f64 29 -1"}, reg(1155), std::nullopt},
        {{"f64 30 1"}, layout, 0},
        {{"f64 30 0"}, layout, 1},
        {{"f64 44 1"}, tableMode, 1},
        {{"f64 41 2", "f64 41 5", "f64 41 -1", "f64 43 3"}, row2Kind, 3}, // field 2 stays selected
        {{"f64 42 1"}, row2Source, 1},
        {{"f64 44 2"}, tableMode, 2}, // the measurement window is closed
        {{"f64 50 1"}, spectrumShown, 1},
        {{"f64 51 0"}, spectrumChannel2, 0},
        {{"f64 52 3"}, spectrumWindow, 3},
        {{"f64 50 0"}, spectrumShown, 0},
        {{"f64 255 0"}, runState, 0},
        {{"f64 255 1"}, runState, 1},
        {{"f64 300 0"}, runState, std::nullopt},
        {{"f64 256 0"}, runState, std::nullopt},
    };
    double marker = 0;
    for (const Case& c : cases) {
        const std::string what = c.send.front();
        const double before = c.probe();
        for (const std::string& s : c.send)
            ASSERT_NO_FATAL_FAILURE(command(s));
        if (c.want) {
            EXPECT_TRUE(pumpUntil([&] { return c.probe() == *c.want; }))
                << what << ": " << c.probe() << " instead of " << *c.want;
        } else {
            marker += 0.25;
            ASSERT_NO_FATAL_FAILURE(command("f64 11 " + std::to_string(marker)));
            ASSERT_TRUE(pumpUntil([&] { return d.indicatorValue(1051) == marker; })) << what;
            EXPECT_EQ(c.probe(), before) << what;
        }
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// Parameters 42 to 45 while the measurement window is open act on its
// controls: a field's source and kind, the marker-mode buttons, and its OK
// (1) or Cancel (0), which close it.
TEST_F(Automation, MeasurementParametersWithTheWindowOpen) {
    startClient();
    ASSERT_TRUE(open());
    const int source1 = mdlg::kFirstSource + 2, kind1 = mdlg::kFirstSource + 3;
    drive = [&](CMeasureDlg& d) {
        for (const char* c : {"f64 41 1", "f64 42 1", "f64 43 2"})
            ASSERT_NO_FATAL_FAILURE(command(c));
        EXPECT_TRUE(pumpUntil([&] { return d.SelectedEntry(source1) == 1 && d.SelectedEntry(kind1) == 2; }));
        ASSERT_NO_FATAL_FAILURE(command("f64 44 2"));
        EXPECT_TRUE(pumpUntil([&] { return d.IsDown(mdlg::kXMarkers); }));
        ASSERT_NO_FATAL_FAILURE(command("f64 44 1"));
        EXPECT_TRUE(pumpUntil([&] { return !d.IsDown(mdlg::kXMarkers) && !d.IsDown(mdlg::kYMarkers); }));
        ASSERT_NO_FATAL_FAILURE(command("f64 44 3"));
        EXPECT_TRUE(pumpUntil([&] { return d.IsDown(mdlg::kYMarkers); }));
        ASSERT_NO_FATAL_FAILURE(command("f64 45 1"));
        EXPECT_TRUE(pumpUntil([&] { return !d.IsOpen(); }));
    };
    w->PressButton(1100, true);
    EXPECT_EQ(w->State().m_nTableMode, kTableYMarkers); // accepted
    drive = [&](CMeasureDlg& d) {
        ASSERT_NO_FATAL_FAILURE(command("f64 44 2"));
        EXPECT_TRUE(pumpUntil([&] { return d.IsDown(mdlg::kXMarkers); }));
        ASSERT_NO_FATAL_FAILURE(command("f64 45 0"));
        EXPECT_TRUE(pumpUntil([&] { return !d.IsOpen(); }));
    };
    w->PressButton(1100, true);
    EXPECT_EQ(w->State().m_nTableMode, kTableYMarkers); // cancelled
    drive = nullptr;
}

// Result 0: both channels in millivolts, as the simulated tones are played
// (8000 counts, as the test sets the board, times the gain the record asks for, of 65536 per 10
// divisions); the tones are set to a few periods per sweep and take effect
// at the restart (255 with 0, then 1). Result 3: the five measurement values.
TEST_F(Automation, ResultsCarrySamplesAndMeasurements) {
    // Sines of 8000 counts on both channels, without an offset, from the first run on.
    const std::string board =
        std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(kDeviceType));
    for (const char* name : {"Wave1", "Wave2", "Offset1mV", "Offset2mV"})
        ASSERT_TRUE(varnik::os::settings::setDword(varnik::os::Root::Machine, board, name, 0));
    ASSERT_TRUE(varnik::os::settings::setDword(varnik::os::Root::Machine, board, "Amplitude", 8000));
    startClient();
    ASSERT_TRUE(open());
    for (const char* c : {"f64 0 1", "f64 2 1", "f64 0 2", "f64 2 1", "f64 21 0.001"})
        ASSERT_NO_FATAL_FAILURE(command(c));
    ASSERT_TRUE(pumpUntil([&] {
        return w->regulatorText(ctl::kTimeBase) == "1.00 мс" &&
               w->regulatorText(ctl::kVoltsPerDiv2) == "1.00 В" &&
               w->regulatorText(ctl::kVoltsPerDiv1) == "1.00 В" && !w->State().m_bReconfigure;
    })) << w->regulatorText(ctl::kVoltsPerDiv1);
    const OscState& s = w->State();
    const double rate = s.m_Device.m_Info.FreqADC;
    ASSERT_GT(rate, 0);
    ASSERT_GT(s.m_nSweepPoints, 0);
    const std::string key =
        std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(kDeviceType));
    const double seconds = double(s.m_nSweepPoints) / rate * s.m_nPointsShown / std::max(s.m_nSweepLength, 1);
    ASSERT_TRUE(
        varnik::os::settings::setDword(varnik::os::Root::Machine, key, "Tone1Hz", uint32_t(4 / seconds)));
    ASSERT_TRUE(
        varnik::os::settings::setDword(varnik::os::Root::Machine, key, "Tone2Hz", uint32_t(7 / seconds)));
    ASSERT_NO_FATAL_FAILURE(command("f64 255 0"));
    ASSERT_NO_FATAL_FAILURE(command("f64 255 1"));
    ASSERT_TRUE(pumpUntil([&] { return s.m_nRunState == 1 && !s.m_bReconfigure; }));
    // A result sent after the restart, and one after that.
    std::size_t from = results.size();
    ASSERT_TRUE(nextResult(0, from));
    from = results.size();
    const auto r0 = nextResult(0, from);
    for (const char* name : {"Tone1Hz", "Tone2Hz", "Wave1", "Wave2", "Offset1mV", "Offset2mV", "Amplitude"})
        varnik::os::settings::deleteValue(varnik::os::Root::Machine, key, name);
    ASSERT_TRUE(r0);
    EXPECT_EQ(r0->count, 2 * s.m_nPointsShown);
    ASSERT_EQ(r0->values.size(), 4u);
    for (int ch = 1; ch <= 2; ++ch) {
        const int code = s.m_Device.m_Info.KodAmplify[ch - 1];
        const double peak = std::min(8000 * std::pow(10.0, code), 32767.0) / 65536 * 10 * 1.0 * 1000;
        const double lo = r0->values[std::size_t(2 * (ch - 1))], hi = r0->values[std::size_t(2 * ch - 1)];
        EXPECT_NEAR(hi, peak, peak * 0.01) << "channel " << ch;
        EXPECT_NEAR(lo, -peak, peak * 0.01) << "channel " << ch;
    }
    const auto r3 = nextResult(3, from);
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->count, 5);
    EXPECT_EQ(r3->values.size(), 5u);
}

// The window stays hidden after its start and follows the client's show
// and hide requests.
TEST_F(Automation, HiddenUntilTheClientShowsIt) {
    startClient();
    ASSERT_TRUE(open());
    ASSERT_TRUE(w->State().m_bAutomation);
    pumpUntil([] { return false; }, 1);
    EXPECT_FALSE(w->IsShown());
    EXPECT_FALSE(w->State().m_bShowWindow);
    ASSERT_NO_FATAL_FAILURE(command("show 1"));
    EXPECT_TRUE(pumpUntil([&] { return w->IsShown() && w->State().m_bShowWindow; }));
    ASSERT_NO_FATAL_FAILURE(command("show 0"));
    EXPECT_TRUE(pumpUntil([&] { return !w->IsShown() && !w->State().m_bShowWindow; }));
}

// Killing the client closes the window through its exit sequence, which
// releases the device: the next window opens it (without a block to open it
// runs in normal mode, still hidden as "-u" asked).
TEST_F(Automation, KillingTheClientEndsTheWindow) {
    startClient();
    ASSERT_TRUE(open());
    ASSERT_TRUE(w->State().m_bAutomation);
    ASSERT_TRUE(varnik::os::signalChild(client, SIGKILL));
    varnik::os::waitChild(client, 10000);
    varnik::os::closeChild(client);
    client = {};
    EXPECT_TRUE(pumpUntil([&] { return w == nullptr; }, 30)) << "the window did not close";
    ASSERT_EQ(w, nullptr);
    ASSERT_TRUE(open()) << (messages.empty() ? "" : messages.front());
    EXPECT_TRUE(w->State().m_bDeviceOpen);
    EXPECT_FALSE(w->State().m_bAutomation);
    EXPECT_FALSE(w->State().m_bShowWindow);
}

// With no device the start-up's error 4 goes to the client as result 2 and
// no message box appears.
TEST_F(Automation, WithoutADeviceResult2Carries4) {
    startClient();
    const std::string key =
        std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(kDeviceType));
    ASSERT_TRUE(varnik::os::settings::setDword(varnik::os::Root::Machine, key, "Count", 0));
    ::setenv("VARNIK_SIM_BT_OSC_SLOTS", "0", 1);
    const bool opened = open();
    ::unsetenv("VARNIK_SIM_BT_OSC_SLOTS");
    varnik::os::settings::deleteValue(varnik::os::Root::Machine, key, "Count");
    EXPECT_FALSE(opened);
    const auto r2 = nextResult(2, 0);
    ASSERT_TRUE(r2);
    ASSERT_EQ(r2->values.size(), 1u);
    EXPECT_EQ(r2->values[0], 4.0);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A block whose files belong to another user is refused: the window runs in
// normal mode (hidden, as "-u" asked), and nothing it does reaches the block.
TEST_F(Automation, ABlockOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "changing a block's owner needs root";
    startClient();
    int changed = 0;
    for (const auto& dir : {varnik::os::runtimeDir(), std::filesystem::path("/dev/shm")}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string file = e.path().filename().string();
            if (file.find(name) == std::string::npos || file.find("Param_") != std::string::npos ||
                file.find("Result_") != std::string::npos)
                continue;
            if (::chown(e.path().c_str(), 65534, 65534) == 0) ++changed;
        }
    }
    ASSERT_GT(changed, 0) << "the block's files were not found";
    ASSERT_TRUE(open());
    EXPECT_FALSE(w->State().m_bAutomation);
    EXPECT_FALSE(w->State().m_bShowWindow);
}

// The program itself, started with "-u" and the block's name as a client
// starts it: results arrive, killing the client ends it cleanly, and a
// second instance then opens the device (it exits 0 only when it did).
TEST_F(Automation, TheProgramServesAClientAndEndsWithIt) {
    startClient();
    const auto bin = varnik::os::executablePath().parent_path().parent_path() / "bin" / "quillmar";
    std::error_code ec;
    varnik::os::SpawnOptions o;
    o.output = varnik::os::StreamMode::Null;
    auto server = varnik::os::spawn({bin.string(), "-u", name}, ec, o);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(nextResult(0, 0));
    EXPECT_TRUE(nextResult(3, 0));
    ASSERT_TRUE(varnik::os::signalChild(client, SIGKILL));
    varnik::os::waitChild(client, 10000);
    varnik::os::closeChild(client);
    client = {};
    const int status = varnik::os::waitChild(server, 30000);
    if (status == -1) varnik::os::terminateChild(server, 1000);
    varnik::os::closeChild(server);
    EXPECT_EQ(status, 0) << "the server did not end by itself";
    varnik::os::RunOptions run;
    run.extraEnvironment = {"VARNIK_NONINTERACTIVE=1"};
    run.timeoutMs = 30000;
    const auto second = varnik::os::runProgram({bin.string(), "--seconds", "1"}, run);
    EXPECT_TRUE(second.succeeded()) << second.status() << " " << second.errorOutput;
}

// Only a whole "-u" argument followed by a name enters the automation mode;
// a folder or an argument that merely contains "-u" does not.
TEST_F(Automation, OnlyAWholeSwitchEntersTheMode) {
    const std::vector<std::vector<std::string>> table = {
        {"/tmp/build-u/data"}, {"-ux", name}, {"x-u", name}, {"-u"}};
    for (const auto& a : table) {
        args = a;
        ASSERT_TRUE(open()) << a.front();
        EXPECT_FALSE(w->State().m_bAutomation) << a.front();
        EXPECT_TRUE(w->State().m_bShowWindow) << a.front();
        w->ExitSequence();
        w->Destroy();
        varnik::ui::pumpWx();
        w = nullptr;
    }
}

} // namespace
