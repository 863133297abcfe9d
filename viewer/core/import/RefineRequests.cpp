// Refinement requests, their offsets and the import title.
#include "import/RefineRequests.h"

#include <cmath>
#include <cstdio>

#include "document/DocArrayStructure.h"
#include "document/LorvaneDocCore.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"

namespace {

// Seconds as a whole number for the start arithmetic; a value past what a
// start second can hold counts as none.
int64_t wholeSeconds(double v) {
    // The bound of 9e15 lies below 2^53, so each whole second up to it is exact in a double, and
    // the cast, undefined for NaN or out-of-range values, is reached only when it fits. The cast
    // drops the fraction towards zero.
    if (!std::isfinite(v) || std::fabs(v) > 9e15) return 0;
    return static_cast<int64_t>(v);
}

// m rounded to its leading digit: the next digit g above 7 rounds up, 3..7
// adds half a unit of the leading digit, below 3 rounds down.
int64_t roundLeadingDigit(int64_t m) {
    // For m = 4567, v is 1000, the leading digit 4 and g 5, giving 4500; 280 gives 300 and 120
    // gives 100. A single digit has no next one, so g is 0 and m comes back unchanged.
    if (m <= 0) return m;
    int64_t v = 1;
    // Comparing with m / 10 finds the largest power of ten not above m without v * 10 passing m.
    // The second bound stops v at 1,000,000,000.
    while (v <= m / 10 && v < 214748364)
        v *= 10;
    const int64_t leading = m / v;
    const int64_t g = v >= 10 ? m / (v / 10) % 10 : 0;
    int64_t r = v * (g > 7 ? leading + 1 : leading);
    if (g >= 3 && g <= 7) r += v / 2;
    return r;
}

void setAveragingKind(SignalDescription& r, bool mean, bool rms, bool max, bool min) {
    r.averageMean = mean;
    r.averageRms = rms;
    r.averageMax = max;
    r.averageMin = min;
}

// Even the largest double printed with "%f" takes under 320 characters, so the buffer holds any
// value.
std::string printed(const char* format, double v) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

} // namespace

double RoundTimeStep(double x) {
    static constexpr double kSteps[] = {31536000, 2592000, 604800, 86400, 7200, 3600, 120, 60, 30, 1, 0.1};
    // Both bounds are strict, so an exact step or its double is kept: 45 gives 30 and 100 gives
    // 60, while 60 stays 60 and 5, in no band, stays 5.
    for (const double step : kSteps)
        if (step < x && x < 2 * step) return step;
    return x;
}

RefineOffsets SetRefineRange(const SignalDescription& fileSignal, const SignalDescription& current, double a,
                             double b, int32_t c) {
    RefineOffsets o;
    // D is how far the file signal starts after the request; subtracting it turns seconds from the
    // request's start into seconds from the file signal's. With a = 0.25, a duration of 1000 and D
    // = 100, the shown start is 150.
    const double D = static_cast<double>(fileSignal.startTime - current.startTime);
    const double s = CLorvaneDocCore::SampleStep(current);
    if (a >= -0.01) o.shownStart = a * current.duration - D;
    if (b >= 0) o.shownEnd = b * current.duration - D;
    if (c >= 0) o.step = c * s - D;
    return o;
}

void SetRefineRange(DocArrayStructure& data, double a, double b, int32_t c) {
    const RefineOffsets o = SetRefineRange(data.fileSignal, data.currentRequest, a, b, c);
    data.shownStartOffset = o.shownStart;
    data.shownEndOffset = o.shownEnd;
    data.stepOffset = o.step;
}

SignalDescription RefineRequest(const SignalDescription& current, const SignalDescription& fileSignal,
                                double a, double b) {
    SignalDescription r = current;
    const double d0 = current.duration;
    const double f = current.frequency;
    const double s = CLorvaneDocCore::SampleStep(current);
    const double w = b - a;
    // b·d0 − a·d0 rather than w·d0: the ends of the shown part are what the
    // graph gave, and their difference keeps whole seconds whole.
    const double d = b * d0 - a * d0;

    // The test of s keeps the point count d / s from dividing by zero.
    if (current.AveragingOn() && (w < 0.3 || (s > 0 && d / s < 10 && w < 0.8))) {
        const double p = 1.0 / f;
        double e = current.averagingTime;
        // Only an interval of two or more samples is recomputed; a shorter one falls through to
        // the test below, which turns averaging off.
        if (std::trunc(f * e) > 1) {
            // Aims at about 3000 points over the shown part. With f = 100 and d = 4500 that is 150
            // samples, or 1.5 s, which RoundTimeStep brings to 1 s. Under 3000 samples m is 0 and
            // e becomes one sample.
            const double points = std::trunc(d / 3000.0 * f);
            const int64_t m =
                roundLeadingDigit(std::isfinite(points) && points < 9e15 ? static_cast<int64_t>(points) : 0);
            e = m > 0 ? RoundTimeStep(static_cast<double>(m) * p) : p;
        }
        if (e <= 2 * p) {
            setAveragingKind(r, false, false, false, false);
            e = 0;
        }
        r.averagingTime = e;
        // With d0 = 1000, a = 0.4 and b = 0.6, d is 200: the new window starts 340 s after the old
        // start and lasts 320 s, up to 660.
        r.startTime = current.startTime + wholeSeconds(a * d0) - wholeSeconds(0.3 * d);
        r.duration = d + 2 * 0.3 * d;
        return r;
    }
    if (w > 0.8 && fileSignal.duration > 10 * s) {
        // The window grows by the same factor as the step, so it spans as many steps as before.
        // When the step doubles, a quarter of the new duration is half the old one, which keeps
        // the old window in the middle.
        const double e = RoundTimeStep(2 * s);
        // A coarser step needs an averaging kind, so maximum is chosen when none is on; an
        // existing kind is kept.
        if (!current.AveragingOn()) setAveragingKind(r, false, false, true, false);
        r.averagingTime = e;
        r.duration = current.duration * (e / s);
        r.startTime = current.startTime - wholeSeconds(r.duration / 4);
        return r;
    }
    // Moves the window without changing its length or step: a = 0.5 and b = 1 over 1000 s shift
    // the start 250 s later.
    r.startTime = current.startTime - wholeSeconds((0.5 - (a + b) / 2) * d0);
    return r;
}

void RefineFromServer(DocArrayStructure& data, double a, double b, int32_t c) {
    // The offsets must come first: a and b are fractions of the request that the next line
    // replaces.
    SetRefineRange(data, a, b, c);
    data.currentRequest = RefineRequest(data.currentRequest, data.fileSignal, a, b);
}

void CancelRefinement(DocArrayStructure& data, int32_t c) {
    // Restored first, so that c is measured with the initial request's step and start. The two -1
    // arguments leave the shown offsets at 0.
    data.currentRequest = data.initialRequest;
    SetRefineRange(data, -1, -1, c);
}

std::string AveragingIntervalText(double e) {
    const UiTexts& t = GetUiTexts();
    if (e > 60) {
        // A time span's "%H:%M:%S": the hours of the day.
        const int64_t s = wholeSeconds(e);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(s / 3600 % 24),
                      static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
        return buffer;
    }
    // Exactly 60 is still printed in seconds, and 0.25 as 250 milliseconds.
    if (e >= 1) return printed("%g", e) + t.utf8(UiText::kSecond);
    if (e >= 0.001) return printed("%g", e * 1000) + t.utf8(UiText::kMillisecond);
    if (e >= 0.000001) return printed("%g", e * 1000000) + t.utf8(UiText::kMicrosecond);
    return printed("%f", e) + t.utf8(UiText::kSecond);
}

std::string ImportTitle(const SignalDescription& request) {
    std::string title = varnik::os::cp1251ToUtf8(request.headerLine);
    if (request.AveragingOn())
        title += " " + varnik::os::utf16ToUtf8(request.AveragingTypeName()) + " " +
                 GetUiTexts().utf8(UiText::kOver) + " " + AveragingIntervalText(request.averagingTime);
    return title;
}
