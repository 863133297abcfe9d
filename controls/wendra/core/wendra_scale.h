// The colour scale's state and arithmetic without its window: the persistent
// properties in their stored order, the five mouse zones with their click
// and wheel actions, the colour of each bar row, and the rows of the ticks
// and labels for a range and a bar height. The control derives from
// WendraProperties and draws what these functions give; its fuzz target runs
// them over stored bags without a display.
//
// Tick indices are counted in 64 bits, and a range whose lower end lies more
// than 2^53 steps from 0 (or whose step is not a finite positive number) has
// no ticks or labels: nothing could be drawn apart at that resolution.
#pragma once

#include "varnik/com/propbag.h"

#include <cstdint>
#include <string>
#include <vector>

// The single-precision factors of the zoom and shift actions, used in double
// arithmetic as the control always has.
inline constexpr float kWendraZoom = 0.8f;
inline constexpr float kWendraZoomCentre = 0.1f;
inline constexpr float kWendraWheelZoom = 0.98f;
inline constexpr float kWendraWheelStep = 0.01f;
inline constexpr double kWendraMinSpan = 1e-12;
inline constexpr int kWendraZones = 5;

struct WendraProperties {
    double m_Mathly = 0;
    double m_Mathdy = 100;
    int32_t m_Black = 0;
    uint32_t m_ClrFon = 15;
    uint32_t m_ClrGrd = 0xFF80FF;
    uint32_t m_ClrDig = 0xFF80FF;

    // The six properties in their stored order; the colour defaults are the
    // system button face and the stock background turned for contrast.
    void exchangeProperties(varnik::com::CPropExchange* px, uint32_t fonDefault, uint32_t grdDefault);
};

// What each of the five zones does, top to bottom: its cursor, what a left
// click does to the range and to AutoColor, and what a wheel message does.
struct WendraZoneRow {
    int cursor;
    void (*click)(double& mathly, double& mathdy);            // null: the range stays
    int32_t autoColor;                                        // AutoColor after a click
    void (*wheel)(int delta, double& mathly, double& mathdy); // null: nothing
};
extern const WendraZoneRow kWendraZoneRows[kWendraZones];

// Zone 0 (top) to 4 (bottom) of a point's y over the bar, or -1.
int wendraZone(int y, int barTop, int barHeight);
// A left click in a zone (none: nothing).
void wendraClick(int zone, double& mathly, double& mathdy, int32_t& autoColor);
// A wheel message in a zone (none: nothing).
void wendraWheel(int zone, int delta, double& mathly, double& mathdy);
// After every action: the span is at least kWendraMinSpan.
void wendraKeepSpan(double& mathdy);

// The colour (COLORREF) of the bar row at r = t / m, 0 < r <= 1, in grey
// levels or in the palette from black (external palette) or from blue.
uint32_t wendraBarColour(double r, bool black, bool externalPalette);

struct WendraSteps {
    double minor = 0, major = 0, label = 0;
};
WendraSteps wendraSteps(double mathdy, int m);

struct WendraMark {
    int64_t k = 0;
    double y = 0; // 0 (top) to m - 1
};
enum class WendraRun { Minor, Major, Label };
// The marks of one run over a bar m pixels high: k from the run's start, at
// most 1000 values, those below the bar skipped, ending above its top.
std::vector<WendraMark> wendraMarks(WendraRun run, double mathly, double mathdy, int m, double step);
// A label's text: k x step in single precision, as "%g".
std::string wendraLabel(int64_t k, double step);
