// Belvar's readouts: the name, Y and X texts of a point of a curve (the
// readout bubble and the additional windows), where the bubble goes and its
// drawing, and the small helpers behind the window texts: a time span as
// d:hh:mm:ss, a value's fraction to two significant digits, the label and
// unit of a value format.
//
// Values are written with FormatAutoPrecision or a fixed "%g"; the formats
// of the settings block only give the label before and the unit after their
// conversion here, so no host text reaches printf.
#include "belvar_readouts.h"

#include "graphengine/GraphEngine.h"
#include "venmor/KytTime.h"

#include "graphsettings/TextFunctions.h"
#include "graphui/UiTexts.h"
#include "report/Report.h"
#include "varnik/os/text.h"

#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

using namespace belvargl;

namespace {

// Widens byte by byte without decoding, so the text must be plain ASCII, as formatted numbers are.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::u16string autoPrecision(double v) {
    std::string t;
    FormatAutoPrecision(v, t);
    return ascii(t);
}

void trimRight(std::u16string& s) {
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.pop_back();
}

void trimLeft(std::u16string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    s.erase(0, i);
}

// The rest of a format after the last 'f', else the last 'g', else the last
// 'G'; false when none occurs.
bool restAfterConversion(const std::u16string& format, std::u16string& rest) {
    // The order of the letters decides, not their position: 'g' is tried only when the format has
    // no 'f' at all. "P=%.2f bar" gives " bar" and "%g m" gives " m", each with its leading blank,
    // which valueWithUnit relies on to part number and unit.
    for (char16_t c : {u'f', u'g', u'G'}) {
        const std::size_t at = format.rfind(c);
        if (at != std::u16string::npos) {
            rest = format.substr(at + 1);
            return true;
        }
    }
    return false;
}

// A value and a format's unit; the bare value for a format without '%'.
std::u16string valueWithUnit(const std::u16string& format, double v) {
    if (format.find(u'%') == std::u16string::npos) return autoPrecision(v);
    std::u16string rest;
    // A format with a '%' but none of the three letters, such as "%d pcs", gives an empty text,
    // not the bare value.
    if (!restAfterConversion(format, rest)) return {};
    return autoPrecision(v) + rest;
}

} // namespace

// Takes the name from the text before the format's '%' and the unit from the text after its
// conversion. For a curve or point out of range it returns false with an empty name and the bare
// "Y:" and "X:". The samples needed are counted in 64 bits, so a large curve count times size
// can't overflow the check.
bool BelvarReadouts::PointReadout(const ReadoutView& v, int curve, int32_t point, std::u16string& name,
                                  std::u16string& yText, std::u16string& xText) {
    const Struct_belvar& s = v.s;
    name.clear();
    yText = u"Y:";
    xText = u"X:";
    if (curve < 0 || curve >= std::clamp(s.number, 0, kBelvarMaxGraphs) || point < 0 || point >= s.size ||
        int64_t(curve + 1) * s.size > v.samples.Size())
        return false;
    // Samples lie curve after curve, size values each: with size 1000, point 5 of curve 2 is
    // sample 2005. The check above made sure that the whole curve is present.
    double y = v.samples[curve * s.size + point];
    // Besides NaN and the infinities, -FLT_MAX and anything below it stand for a missing sample,
    // which shows the no-data text and is not clamped to the limits.
    const bool value = std::isfinite(y) && y > -FLT_MAX;
    if (value && s.make_upor) y = std::clamp(y, v.lowLimit, v.highLimit);
    const std::u16string format(s.frm2[curve]);
    const std::u16string noData = GetUiTexts()[UiText::kNoData];
    const std::size_t percent = format.find(u'%');
    if (percent == std::u16string::npos) {
        name = format;
        yText = value ? autoPrecision(y) : noData;
    } else {
        // "P = %.2f bar" gives the name "P": the '=' becomes a blank and is trimmed away with the
        // others.
        name = format.substr(0, percent);
        std::replace(name.begin(), name.end(), u'=', u' ');
        trimRight(name);
        yText = value ? valueWithUnit(format, y) : noData;
    }
    const double x = point < v.xs.Size() ? v.xs[point] : 0.0;
    // In this mode the X value is a time and is written as time and date, without using frm1. A
    // conversion that returns anything but 0 leaves the text empty after its "X: " prefix.
    if (s.alt_coords == 2) {
        char16_t buffer[64] = {};
        xText = CKytTime(x).ConvertToStringWithFormat(buffer, 64, 1, u"%H:%M:%S %d/%m/%Y", false) == 0
                    ? std::u16string(buffer)
                    : std::u16string();
    } else {
        xText = valueWithUnit(std::u16string(s.frm1), x);
    }
    yText = u"Y: " + yText;
    xText = u"X: " + xText;
    return true;
}

// Places the bubble above the curve's pixels at the cursor and sets the sizes Draw needs. The
// texts in out are filled first, so out is complete only when the result is true.
bool BelvarReadouts::Bubble(const ReadoutView& v, int curve, int32_t cursorPoint,
                            const std::vector<PixelRecord>& records, const Measure& measure,
                            BubblePlace& out) {
    const Struct_belvar& s = v.s;
    if (!PointReadout(v, curve, cursorPoint, out.name, out.y, out.x)) return false;
    // H ends as the highest drawn row, the smallest number, and L as the lowest. If H keeps its
    // starting value, no record had a drawn row and there is no bubble.
    int32_t H = INT32_MAX, L = INT32_MIN;
    for (const PixelRecord& p : records)
        for (const int32_t row : {p.y1, p.y2})
            if (row != graphengine::kNotDrawn && row != graphengine::kOutside) {
                H = std::min(H, row);
                L = std::max(L, row);
            }
    if (H == INT32_MAX || H >= s.top_y + s.height_y) return false;
    const TextExtent n = measure(false, out.name), y = measure(false, out.y), x = measure(false, out.x);
    const int32_t W = std::max({n.width, y.width, x.width}), V = std::max(y.width, x.width);
    // The bubble goes to the left of the cursor when the right lacks room: with width_x 600 and W
    // 120 it changes sides from cursor_x 465 on.
    out.left = s.cursor_x + 15 >= s.width_x - W;
    const int32_t b = H - 12;
    int32_t d = 0;
    // Too near the grid's top, the bubble is pushed down until 26 rows are left above its texts.
    // With top_y 10, three heights of 14 and H 50, b is 38, d becomes 40 and yb 78.
    if (s.top_y + 26 > b - n.height - y.height - x.height)
        d = s.top_y - b + n.height + y.height + x.height + 26;
    // This can fail only after a push down. In the example above the curve must reach row 30 or
    // lower, as 78 - 48 is 30; one that ends at row 20 gets no bubble.
    if (!(L >= d + b - (y.height + n.height + 20))) return false;
    out.yb = b + d;
    out.W = W;
    out.V = V;
    // The Y and X sections are made narrower only when the name is over 20 wider than both texts.
    // A name of 100 over texts of 60 and 50 gives X 40; a name of 75 gives 0, and all sections
    // share one width.
    out.X = n.width - V > 20 ? W - V : 0;
    out.hn = n.height;
    out.hy = y.height;
    out.hx = x.height;
    out.wn = n.width;
    out.wy = y.width;
    out.wx = x.width;
    return true;
}

void BelvarReadouts::Draw(const BubblePlace& p, double cursorX, const Print& print) {
    const double c = cursorX, yb = p.yb;
    // Columns of the three sections and where their texts begin.
    double nl, nr, sl, sr;
    if (!p.left) {
        // The sections share the edge near the cursor and differ at the far one. With c 200, W 100
        // and X 40 the name section spans 207..324 and the lower two 207..284; on the left side it
        // is 77..194 and 117..194.
        nl = sl = c + 7;
        nr = c + p.W + 24;
        sr = c + p.W - p.X + 24;
    } else {
        nr = sr = c - 6;
        nl = c - p.W - 23;
        sl = c - p.W + p.X - 23;
    }
    // On the right, texts start at a common column; on the left, they end at one, so the width is
    // taken off. The floor keeps them on whole pixels.
    const auto textX = [&](int32_t w) { return p.left ? std::floor(c - 19) - w : std::floor(c + 13); };
    // Heights are stacked upwards from yb, the row of the X text. With yb 100 and heights of 14,
    // the name section is 34..64, the Y section 58..81 and the X section starts at 79: they
    // overlap, so no gap shows between them.
    const double nTop = yb - p.hx - p.hy - p.hn - 24, nBottom = yb - p.hx - p.hy - 8;
    const double yTop = yb - p.hx - p.hy - 14, yBottom = yb - p.hx - 5;
    const double xTop = yb - p.hx - 7, xBottom = p.left ? yb + 11 : yb + 8;
    glLineWidth(1);
    // All three fills come before the first outline, because the sections overlap and a later fill
    // would paint over lines already drawn.
    glColour(0xFFFFFF);
    m_Box.Fill(sl, xTop - 10, sr, xBottom,
               10); // rounded bottom corners; the top lies under the Y section
    quad(sl, yTop, sr, yBottom + 2);
    m_Box.Fill(nl, nTop, nr, nBottom, 10);
    glColour(0);
    // The outlines: the X section open at the top, the Y section's sides,
    // the name section open at the bottom.
    glBegin(GL_LINE_STRIP);
    glVertex2d(sl + 0.5, xTop);
    glVertex2d(sl + 0.5, xBottom - 10);
    // The arc runs through 0, 18, 36, 54 and 72 degrees; the straight edge's first vertex closes
    // the rest. The radius of 10 matches the filled box, and the half pixels put the lines on
    // pixel centres.
    for (int k = 0; k <= 4; ++k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(sl + 10 - 10 * std::cos(a) + 0.5, xBottom - 10 + 10 * std::sin(a) - 0.5);
    }
    glVertex2d(sr - 10, xBottom - 0.5);
    for (int k = 4; k >= 0; --k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(sr - 10 + 10 * std::cos(a) - 0.5, xBottom - 10 + 10 * std::sin(a) - 0.5);
    }
    glVertex2d(sr - 0.5, xTop);
    glEnd();
    segment(sl + 0.5, yTop, sl + 0.5, yBottom + 2);
    segment(sr - 0.5, yTop, sr - 0.5, yBottom + 2);
    glBegin(GL_LINE_STRIP);
    glVertex2d(nl + 0.5, nBottom);
    for (int k = 0; k <= 4; ++k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(nl + 10 - 10 * std::cos(a) + 0.5, nTop + 10 - 10 * std::sin(a) + 0.5);
    }
    for (int k = 4; k >= 0; --k) {
        const double a = k * 90.0 / 5 * std::numbers::pi / 180;
        glVertex2d(nr - 10 + 10 * std::cos(a) - 0.5, nTop + 10 - 10 * std::sin(a) + 0.5);
    }
    glVertex2d(nr - 0.5, nBottom);
    glEnd();
    if (p.X > 0) {
        // The name section is wider: its bottom runs from the Y section's edge.
        if (p.left)
            segment(nl, nBottom - 0.5, sl, nBottom - 0.5);
        else
            segment(sr, nBottom - 0.5, nr, nBottom - 0.5);
    }
    print(textX(p.wx), yb, p.x);
    print(textX(p.wy), yb - p.hx - 7, p.y);
    print(textX(p.wn), yb - p.hx - p.hy - 17, p.name);
}

// The sign is dropped. Leading zero units are left out, but once one is written the rest follow in
// two digits: 93784 seconds give "1:02:03:04", 3600 give "1:00:00", 75 give "1:15" and 5 give
// "05".
std::u16string FormatSpan(double seconds) {
    double ms = std::round(std::fabs(seconds) * 1000.0);
    std::u16string out;
    char text[32];
    const double days = std::floor(ms / 86400000.0);
    if (days > 0) {
        std::snprintf(text, sizeof text, "%d", int(days));
        out = ascii(text);
        ms -= days * 86400000.0;
    }
    for (double unit : {3600000.0, 60000.0}) {
        const int n = int(std::floor(ms / unit));
        if (!out.empty())
            std::snprintf(text, sizeof text, ":%02d", n);
        else if (n != 0)
            std::snprintf(text, sizeof text, "%d", n);
        else
            text[0] = 0;
        out += ascii(text);
        ms -= n * unit;
    }
    // Rounds to tenths of a second, then cuts to whole seconds: 4960 ms becomes 5.0 and shows 05,
    // while 4940 ms becomes 4.9 and shows 04.
    const long long secs = static_cast<long long>(std::round(ms / 100.0) / 10.0);
    if (!out.empty()) out += u':';
    std::snprintf(text, sizeof text, "%02lld", secs);
    return out + ascii(text);
}

// Splits the printed number at its point, rounds the fraction alone and adds the parts again:
// 12.345678 becomes about 12.35. The fraction carries the sign, so that a negative value is not
// moved towards zero by the sum.
double TidyFraction(double v) {
    if (!std::isfinite(v)) return v;
    char text[512];
    std::snprintf(text, sizeof text, "%f", v);
    const char* point = std::strchr(text, '.');
    // Under a locale whose decimal sign isn't a point there is nothing to split, and the value
    // comes back as it was.
    if (!point) return v;
    const std::string fraction = std::string(v < 0 ? "-0." : "0.") + (point + 1);
    float f = std::strtof(fraction.c_str(), nullptr), rounded = f;
    if (!RoundToSignificant(f, rounded, 2)) rounded = f;
    const double whole = std::strtod(std::string(text, std::size_t(point - text)).c_str(), nullptr);
    const double sum = whole + double(rounded);
    // A value too small for six decimals, such as 0.0000001, prints as zero; returning v keeps it
    // from being lost.
    return sum != 0 ? sum : v;
}

// Cuts at the last '%': "P = %.2f bar" gives the label "P" and the unit "bar". Without a '%' the
// whole format is the label.
void SplitFormatLabelUnit(const std::u16string& format, std::u16string& label, std::u16string& unit) {
    const std::size_t at = format.rfind(u'%');
    if (at == std::u16string::npos) {
        label = format;
        unit.clear();
        return;
    }
    label = format.substr(0, at);
    trimLeft(label);
    while (!label.empty() && (label.back() == u' ' || label.back() == u'\t' || label.back() == u'='))
        label.pop_back();
    unit = format.substr(at + 1);
    trimLeft(unit);
    trimRight(unit);
    const auto letter = std::find_if(unit.begin(), unit.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
    // Drops everything up to and including the first letter, which ends the conversion: ".2f bar"
    // leaves " bar". With no letter at all the unit becomes empty.
    unit.erase(unit.begin(), letter == unit.end() ? unit.end() : letter + 1);
    trimLeft(unit);
}
