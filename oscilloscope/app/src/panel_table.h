// The main window's fixed data and the small rules of its front panel that
// need no window: template 102 in dialog units (every control with its kind,
// place and start-up data), the window's text table, the regulator lists,
// the five control lists of the colour set, the two panel layouts, the
// layout manager's arithmetic, the compact arrangement, the default colour
// set and panel state, and the conversions the panel events use. The window
// (main_window.h) applies them to its hosted controls; tests check them
// without a display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar {

enum class ItemKind { Screen, Button, Label, Indicator, Regulator, Directories, Automation, Command, Graph };

struct PanelItem {
    int id;
    ItemKind kind;
    int x, y, cx, cy; // dialog units
    bool toggle = false;
    bool bold = true;
    bool hidden = false;
};

// Template 102: 556 x 190 dialog units, font 8 "MS Shell Dlg".
inline constexpr int kTemplateWidth = 556, kTemplateHeight = 190;
const std::vector<PanelItem>& MainTemplate();
const PanelItem* FindItem(int id);

// Indicator limits of the template: -99.99 .. 99.99, the delay -10 .. 5.
struct IndicatorLimits {
    double min, max;
};
IndicatorLimits LimitsOf(int indicatorId);

// The text table: label texts, button captions (Russian source texts, blanks kept).
const char* LabelText(int id);
const char* ButtonCaption(int id);
// The fixed entry lists of the regulators, in list order (empty for the
// scale-filled 1102, 1103, 1104).
const std::vector<std::string>& RegulatorEntries(int id);
// Every other text the window's text table holds (legends, measurement,
// recording and spectrum window texts), for the windows that show them.
const std::vector<std::string>& OtherTexts();

// The five control lists of the colour set: head buttons, function buttons,
// regulators, indicators, labels.
enum ColourKind { kHeadButtons, kFuncButtons, kRegulators, kIndicators, kLabels };
const std::vector<int>& ControlList(ColourKind kind);

// The two panel layouts (all with flags 15).
const std::vector<int>& NormalLayout();
const std::vector<int>& CompactLayout();

// Enabled and disabled colours of one kind of control: text, face, pressed.
struct KindColours {
    uint32_t text, face, pressed;
};
struct COscColor {
    std::array<KindColours, 5> on{}, off{};
    // Screen: math, channel 1, channel 2, X markers, Y markers, delay, grid, background, text.
    uint32_t channel[3]{}, markerX = 0, markerY = 0, delay = 0, grid = 0, background = 0, text = 0;
    void SetDefaultColours();
};

// The live panel state, with the reset defaults.
struct COscData {
    int16_t version = 2;
    float pos[3]{};
    float markerX1 = 0, markerX2 = 0, markerY1 = 0, markerY2 = 0;
    float level = 0, delay = 0;
    int32_t shown[3]{};
    int32_t reserved[2]{};
    int32_t layout = 1;
    int32_t spectrum = 0, runState = 0;
    int32_t inverted[3]{};
    float volts[3]{};
    int32_t coupling[3]{}, probe[3]{};
    int32_t math = 0;
    float timeBase = 0;
    int32_t trigSource = 0, trigEdge = 0, trigMode = 0, acqMode = 0;
    int16_t averages = 0;
    int32_t afterglow = 0, interpolation = 0;
    void ResetSettings();
};

// A control's rectangle (left, top, right, bottom) in the parent's client area.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Box&) const = default;
};
// The layout manager's move of one control captured at r when the client
// area was `initial` and is now `current`, for the four flag bits.
Box ResizeBox(const Box& r, const Box& initial, const Box& current, int flags);
// The compact row: seven buttons from r1 (1127) and r2 (1110), in the order
// 1127, 1100, 1099, 1158, 1182, 1223, 1110.
std::array<Box, 7> CompactRow(const Box& r1, const Box& r2);
inline constexpr std::array<int, 7> kCompactRowIds{1127, 1100, 1099, 1158, 1182, 1223, 1110};

// Time-base predicates: t in seconds per division.
inline constexpr float kFastTimebase = 1e-5f;
bool IsFastTimebase(float t);
bool IsRollTimebase(float t);

// Afterglow entry e: traces kept and the screen's afterglow style.
struct Afterglow {
    int graphs, style;
};
Afterglow AfterglowFor(int entry);

// The trigger-level marker of a source at position P (divisions) and level L.
double TriggerMarker(double position, double level, bool inverted);
// Screen field fraction of a value in divisions, and back.
inline double ToScreen(double divisions) {
    return divisions / 10 + 0.5;
}
inline double ToDivisions(double fraction) {
    return (fraction - 0.5) * 10;
}
// The volts-per-division range of a probe entry: 0.002 x 10^p .. 5 x 10^p.
IndicatorLimits ProbeRange(int probe);

// Control enabling groups of the channel switches (0 math, 1, 2), the
// trigger column and the fast-time-base group.
const std::vector<int>& ChannelColumn(int k);
const std::vector<int>& TriggerColumn();

// The spectrum window's layout in a client area of W x H pixels: the graphs
// of channel 1 (1185) and 2 (1184), each placed when its flag is positive
// (channel 2 alone takes the first place), and the top row of the channel
// buttons 1187 and 1188, the caption 1193 and the regulator 1166.
struct SpectrumLayout {
    Box graph[2];
    bool shown[2]{};
    Box button[2], caption, regulator;
};
SpectrumLayout LayOutSpectrum(int W, int H, const int flags[2]);

// The About box line for a version.
std::string AboutLine(const std::string& format, int a, int b, int c, int d);

} // namespace quillmar
