/*
 * Turns a value range, given by its lower end mathly and its span mathdy, into what a vertical
 * colour bar shows, and changes that range in response to mouse input. A pointer position becomes
 * a zone number, which picks a row of function pointers that edit the range in place. For drawing,
 * wendraSteps picks the spacings from the span and bar height, wendraMarks turns a spacing into
 * pixel rows, and wendraLabel formats the value at a mark. The functions share only constant
 * tables, so the caller holds the range and calls wendraKeepSpan after each action.
 */
#include "wendra_scale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

using namespace varnik::com;

void WendraProperties::exchangeProperties(CPropExchange* px, uint32_t fonDefault, uint32_t grdDefault) {
    PX_Double(px, "Mathly", m_Mathly, 0);
    PX_Double(px, "Mathdy", m_Mathdy, 100);
    PX_Long(px, "Black", m_Black, 0);
    PX_Color(px, "ClrFon", m_ClrFon, fonDefault);
    PX_Color(px, "ClrGrd", m_ClrGrd, grdDefault);
    PX_Color(px, "ClrDig", m_ClrDig, grdDefault);
}

// Multiplying before dividing keeps the fraction, and 64 bits keep the product from overflowing: y
// 100 on a bar of 180 from 2 gives 98 * 5 / 180 = 2. The row just past the bottom gives 5, hence
// -1.
int wendraZone(int y, int barTop, int barHeight) {
    int64_t z = static_cast<int64_t>(y) - barTop;
    if (barHeight > 0) z = z * kWendraZones / barHeight;
    return z >= 0 && z < kWendraZones ? static_cast<int>(z) : -1;
}

namespace {

void raise(double& mathly, double& mathdy) {
    mathly += mathdy / 6;
}
void lower(double& mathly, double& mathdy) {
    mathly -= mathdy / 6;
}
void zoomIn(double& mathly, double& mathdy) {
    mathly += static_cast<double>(kWendraZoomCentre) * mathdy;
    mathdy *= static_cast<double>(kWendraZoom);
}
void zoomOut(double& mathly, double& mathdy) {
    mathdy /= static_cast<double>(kWendraZoom);
    mathly -= static_cast<double>(kWendraZoomCentre) * mathdy;
}
void wheelZoom(int delta, double& mathly, double& mathdy) {
    const double zoom = kWendraWheelZoom, step = kWendraWheelStep;
    if (delta > 0) {
        mathly += step * mathdy;
        mathdy *= zoom;
    } else {
        mathdy /= zoom;
        mathly -= step * mathdy;
    }
}
void wheelShift(int delta, double& mathly, double& mathdy) {
    const double step = kWendraWheelStep;
    mathly += delta > 0 ? step * mathdy : -step * mathdy;
}

} // namespace

// Indexed by zone number. Only the bottom row turns automatic scaling on; a click in another zone
// turns it off.
const WendraZoneRow kWendraZoneRows[kWendraZones] = {
    {202, raise, 0, wheelShift}, {204, zoomIn, 0, wheelZoom}, {203, zoomOut, 0, wheelZoom},
    {201, lower, 0, wheelShift}, {205, nullptr, 1, nullptr},
};

void wendraClick(int zone, double& mathly, double& mathdy, int32_t& autoColor) {
    if (zone < 0 || zone >= kWendraZones) return;
    const WendraZoneRow& row = kWendraZoneRows[zone];
    if (row.click) row.click(mathly, mathdy);
    autoColor = row.autoColor;
}

void wendraWheel(int zone, int delta, double& mathly, double& mathdy) {
    if (zone >= 0 && zone < kWendraZones && kWendraZoneRows[zone].wheel)
        kWendraZoneRows[zone].wheel(delta, mathly, mathdy);
}

void wendraKeepSpan(double& mathdy) {
    if (mathdy < kWendraMinSpan) mathdy = kWendraMinSpan;
}

namespace {

// Expects x in 0..1; the factor just under 256 lets 1 truncate to 255 rather than overflow the
// byte.
int ramp(double x) {
    return static_cast<int>(std::sqrt(x) * 255.9);
}

// One segment of the palette per integer part of v: each channel is fixed,
// or the ramp of (sign x v + offset).
struct Channel {
    int fixed;
    int sign;
    double offset;
    int of(double v) const { return sign == 0 ? fixed : ramp(sign * v + offset); }
};
struct Segment {
    Channel red, green, blue;
};
constexpr Segment kPalette[] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}},    // black to blue
    {{0, 0, 0}, {0, 1, -1}, {255, 0, 0}}, // blue to cyan
    {{0, 0, 0}, {255, 0, 0}, {0, -1, 3}}, // cyan to green
    {{0, 1, -3}, {255, 0, 0}, {0, 0, 0}}, // green to yellow
    {{255, 0, 0}, {0, -1, 5}, {0, 0, 0}}, // yellow to red
    {{255, 0, 0}, {0, 0, 0}, {0, 0, 0}},  // red
};

uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}

// d = 10^floor(log10 u) and t = u / d.
void decade(double u, double& d, double& t) {
    d = std::pow(10.0, std::floor(std::log10(u)));
    t = u / d;
}

} // namespace

uint32_t wendraBarColour(double r, bool black, bool externalPalette) {
    if (black) {
        const int g = static_cast<int>((1 - r) * 255);
        return rgb(g, g, g);
    }
    // Starting at 1 skips the black to blue segment. At r = 0.5 the external palette gives v =
    // 2.5: green 255 and blue ramp(0.5) = 180.
    const double v = externalPalette ? 5 * r : 4 * r + 1;
    const int part = std::clamp(static_cast<int>(std::clamp(v, 0.0, 5.0)), 0, 5);
    const Segment& s = kPalette[part];
    return rgb(s.red.of(v), s.green.of(v), s.blue.of(v));
}

// Aims at roughly one interval per 50 pixels, with a minimum count for short bars. Span 100 on 180
// pixels: 100 / 4 = 25 gives minor 10 and major 50, while 100 / 5 = 20 gives label 20.
WendraSteps wendraSteps(double mathdy, int m) {
    const int o = m / 50;
    WendraSteps s;
    double d = 0, t = 0;
    decade(mathdy / std::max(o, 4), d, t);
    if (t <= 2) {
        s.minor = d;
        s.major = 2 * d;
    } else if (t <= 5) {
        s.minor = d;
        s.major = 5 * d;
    } else {
        s.minor = 5 * d;
        s.major = 10 * d;
    }
    decade(mathdy / std::max(o, 5), d, t);
    s.label = t <= 2 ? 2 * d : t <= 5 ? 5 * d : t <= 10 ? 10 * d : NAN;
    return s;
}

std::vector<WendraMark> wendraMarks(WendraRun run, double mathly, double mathdy, int m, double step) {
    std::vector<WendraMark> out;
    const double q = mathly / step;
    constexpr double kExact = 9007199254740992.0; // 2^53
    // Written as a negation so that a NaN step is rejected too; the limit on q also keeps the
    // casts to int64_t in range.
    if (!(step > 0) || !std::isfinite(q) || std::fabs(q) > kExact) return out;
    // The major run starts at int(q - 1), the others at int(q) - 1.
    const int64_t first = run == WendraRun::Major ? static_cast<int64_t>(q - 1) : static_cast<int64_t>(q) - 1;
    const double span = run == WendraRun::Minor ? m - 1 : run == WendraRun::Major ? m : m - 2;
    for (int64_t k = first; k < first + 1000; ++k) {
        const double y = (m - 1) - (static_cast<double>(k) * step - mathly) * span / mathdy;
        // With a positive span y falls as k grows, so the first row above the top ends the run.
        // Minor step 10 over 0..100 on 180 pixels: k = -1 is skipped, 0 lands on 179, 10 on 0, and
        // 11 stops.
        if (std::isnan(y) || y < 0) break;
        if (y >= m) continue;
        out.push_back({k, y});
    }
    return out;
}

std::string wendraLabel(int64_t k, double step) {
    const double v = static_cast<double>(k) * step;
    // Beyond the float range the value is an infinity, as the FPU gives it.
    const float f = std::fabs(v) > FLT_MAX ? (v > 0 ? INFINITY : -INFINITY) : static_cast<float>(v);
    char text[51];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
    return text;
}
