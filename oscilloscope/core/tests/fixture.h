// Plain objects standing where the program's controls stand, and a fixture
// that puts the engine on the simulated type-13 board of this test's own
// runtime directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillmar/engine.h"
#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"

// C linkage makes the name link unmangled, so the definition must have it too. SetUp() registers
// the provider it returns before a test touches a device.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace quillmar::test {

// Texts and list indices are separate maps under the same control ids. Setting one does not move
// the other, so a test that needs both has to set both.
struct Panel : PanelValues {
    std::map<int, std::string> texts;
    std::map<int, int> indices;
    std::map<int, double> values;
    bool shown[3] = {true, true, true};
    bool inverted[3] = {false, false, false};
    std::string regulatorText(int c) const override {
        auto it = texts.find(c);
        return it == texts.end() ? std::string() : it->second;
    }
    // A control the test never set reads as index 0, the first entry of its list. The lookup uses
    // find() because operator[] would insert and cannot be called on a const map.
    int regulatorIndex(int c) const override {
        auto it = indices.find(c);
        return it == indices.end() ? 0 : it->second;
    }
    double indicatorValue(int c) const override {
        auto it = values.find(c);
        return it == values.end() ? 0.0 : it->second;
    }
    // Entry 0 is the math channel, 1 and 2 are the inputs. Any other number answers false and does
    // not read past the array.
    bool channelShown(int k) const override { return k >= 0 && k < 3 && shown[k]; }
    bool channelInverted(int ch) const override { return ch >= 0 && ch < 3 && inverted[ch]; }
};

struct Screen : ScreenSink {
    int numPoints = 0, feeds = 0, refreshes = 0, afterglowResets = 0, afterglowGraphs = 0;
    double delay = 0;
    // The braces give three empty vectors here, since an int does not convert implicitly to a
    // vector. The int and optional vectors below need the parenthesised size: in braces their
    // numbers would become elements.
    std::vector<std::vector<double>> last{3};
    std::vector<int> cycStart = std::vector<int>(3, -1);
    bool spectrumShown = false;
    int windowCode = 0;
    std::vector<std::vector<float>> spectra{3};
    std::vector<std::optional<double>> measurements = std::vector<std::optional<double>>(5);
    // The call carries no length, so the copy relies on the last SetNumPoints(); before one it
    // stores nothing. Feeds are counted on channel 1 alone, so a trace sent for several channels
    // counts once.
    void PutPointsChannel(int k, const double* p) override {
        last[std::size_t(k)].assign(p, p + numPoints);
        if (k == 1) ++feeds;
    }
    // The points are kept in ring order with the start beside them, not unrolled, so a test can
    // check the roll position itself.
    void PutPointsChannelCyc(int k, const double* ring, int start, int count) override {
        last[std::size_t(k)].assign(ring, ring + count);
        cycStart[std::size_t(k)] = start;
        if (k == 1) ++feeds;
    }
    void Refresh() override { ++refreshes; }
    void ResetAfterGlow() override { ++afterglowResets; }
    double DelayPos() const override { return delay; }
    void SetNumPoints(int n) override { numPoints = n; }
    void SetIndFirstVisible(int) override {}
    void SetNumPointsVisible(int) override {}
    void SetAfterGlowGraphs(int n) override { afterglowGraphs = n; }
    void SetVisibleDelay(bool) override {}
    void SetTextFieldVisible(int, bool) override {}
    void ShowMeasurement(int row, std::optional<double> v) override { measurements[std::size_t(row)] = v; }
    void ShowScreenMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
    bool SpectrumShown() const override { return spectrumShown; }
    int SpectrumWindowCode() const override { return windowCode; }
    void PutSpectrum(int ch, const float* v, int n) override { spectra[std::size_t(ch)].assign(v, v + n); }
};

// Single values pile up in the order sent, while an array replaces the earlier one of the same
// number. After several ticks a test sees just the latest array.
struct Results : ResultSink {
    std::vector<std::pair<int, float>> singles;
    std::map<int, std::vector<float>> arrays;
    void WriteResult_32f(int number, float value) override { singles.emplace_back(number, value); }
    void WriteResult_32f_arr(int number, int count, const float* v) override {
        arrays[number].assign(v, v + count);
    }
};

struct Errors : ErrorSink {
    std::vector<std::string> shown;
    void ShowError(const std::string& text) override { shown.push_back(text); }
};

inline std::string simKey() {
    return std::string(varnik::sim::kSimKey) + "/" +
           std::string(varnik::quorin::interfaceClassOf(kDeviceType));
}

class Board : public ::testing::Test {
protected:
    // The default scales must be in place before setTimeBase(), which looks its text up in them.
    // Index 8 is set by hand to go with the text "1.00 В".
    void SetUp() override {
        varnik::os::driver::registerProvider(varnik_driver_provider());
        SetDefaultScales(state);
        state.SetGeometryDefaults();
        panel.texts[ctl::kVoltsPerDiv1] = "1.00 В";
        panel.texts[ctl::kVoltsPerDiv2] = "1.00 В";
        panel.indices[ctl::kVoltsPerDiv1] = 8;
        panel.indices[ctl::kVoltsPerDiv2] = 8;
        setTimeBase("1.00 мс");
    }
    // Runs even after a failed ASSERT, so a sweep pinned by one test is reset before the next. A
    // device still open is stopped before it is closed.
    void TearDown() override {
        varnik::sim::SimControl::fixSweep(kDeviceType, 0, 0, 0);
        if (state.m_bDeviceOpen) {
            KStopADC(state.m_Device.m_nType, state.m_Device.m_nNumber);
            engine.Close();
        }
    }
    void setTimeBase(const std::string& text) {
        panel.texts[ctl::kTimeBase] = text;
        const auto& t = state.m_TimeBaseScale.Texts();
        // The text must match a scale entry exactly. One that is missing gives an index one past
        // the last entry, with no error here.
        panel.indices[ctl::kTimeBase] = int(std::find(t.begin(), t.end(), text) - t.begin());
    }
    // T decides how many bytes are written, so callers name the field's own type:
    // setBoard<uint32_t>(784, 0) writes four bytes, where a plain double would write eight.
    template <typename T> static void setBoard(std::size_t offset, T v, uint32_t pos = 0) {
        varnik::sim::SimControl::setRecordBytes(kDeviceType, pos, offset, &v, sizeof v);
    }
    // Reads the simulated board's own copy, whereas record() reads the one in this process.
    // Comparing the two shows whether a value was sent or just prepared.
    template <typename T> static T board(std::size_t offset, uint32_t pos = 0) {
        T v{};
        varnik::sim::SimControl::getRecordBytes(kDeviceType, pos, offset, &v, sizeof v);
        return v;
    }
    // memcpy reads a field at any byte offset without alignment or aliasing trouble. The record
    // pointer has to be set before this is called.
    template <typename T> T record(std::size_t offset) const {
        T v{};
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(state.m_Device.m_pInfo) + offset, sizeof v);
        return v;
    }
    template <typename T> void putRecord(std::size_t offset, T v) {
        std::memcpy(reinterpret_cast<uint8_t*>(state.m_Device.m_pInfo) + offset, &v, sizeof v);
    }
    // If no slot answers, the open is not tried. The comparison is with 0 because slot 0 is a
    // valid result.
    bool openFirst() { return engine.EnumerateDevices() >= 0 && engine.OpenDevice(); }

    OscState state;
    Panel panel;
    Screen screen;
    Results results;
    Errors errors;
    // Declared last because it is built from references and pointers to the members above. They
    // are constructed before it and destroyed after it, so moving it up would break that order.
    OscEngine engine{state, panel, screen, &results, &errors};
};

} // namespace quillmar::test
