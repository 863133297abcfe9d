// Display texts of a stream of result values: the number of significant
// digits follows the resolution and the observed scatter and moves by at most
// one digit per value, so the display does not flicker.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "units.h"

using namespace pallix;

namespace {

// Turns each value into text in three steps: estimate the noise around a reference value, derive a
// digit count from it, then format and align. The state lives in the caller's view, which
// kvInitParam has to fill before the first value and which later values update. If the channel
// data give no sensible range, values still appear, with five significant digits and no noise
// tracking. A restart discards the scatter seen so far but keeps the setup.
constexpr float kFloatMax = 3.4028235e38f;
constexpr std::size_t kTextMax = 31;

// Leading-digit position: ..., 2 tens, 1 units, -1 tenths; 0 only for v <= 0.
int leadingPosition(float v) {
    if (!(v > 0)) return 0;
    const float l = std::log10(v);
    // For 250 the logarithm is about 2.4, giving 3; for 0.05 it is about -1.3, giving -2.
    if (v > 1) return static_cast<int>(std::floor(l)) + 1;
    if (v == 1) return 1;
    return static_cast<int>(std::floor(l));
}

// 250 gives 2 and 0.037 gives 3; zero gives 0.
int leadingDigit(float v) {
    if (!(v > 0)) return 0;
    const float l = std::floor(std::log10(v));
    return static_cast<int>(std::floor(v / std::pow(10.0f, l)));
}

int significantDigits(float v, float noise, STRUCT_VIEW_RESALT& view) {
    const int d = leadingPosition(v);
    view.leadPosition = static_cast<int8_t>(d);
    if (v <= noise) return 3;
    const int n = noise > 0 ? leadingPosition(noise) : 0;
    int s = d - n;
    // Positions have no 0 between units and tenths, so a span across the point already counts
    // right. 250 with noise 0.04 is 3 - (-2) = 5 digits, as in 250.04; with noise 5 it is 3 - 1 +
    // 1 = 3.
    if (!(d > 0 && n < 0)) s += 1;
    return s;
}

void setText(char16_t* field, std::u16string_view text) {
    copyField(field, 32, text);
}

std::u16string widen(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

std::string fixed(double v, int decimals) {
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    // 64 asterisks exceed kTextMax, which makes formatShown print its overflow mark.
    return ec == std::errc() ? std::string(buffer, end) : std::string(64, '*');
}

std::u16string formatShown(float v, int digits, bool negative, const STRUCT_VIEW_RESALT& view) {
    // Converts significant digits to decimals: 250 (p = 3) at 4 digits gets one, 250.0; 0.05 (p =
    // -2) at 3 digits gets 3 + 2 - 1 = 4, 0.0500.
    const int p = leadingPosition(v);
    int decimals = 0;
    if (p > 0 && p >= digits)
        decimals = 0;
    else if (p > 0)
        decimals = digits - p;
    else
        decimals = digits - p - 1;
    // "0." and 28 decimals make 30 characters, and the sign position brings them to kTextMax.
    if (decimals > 28) decimals = 28;
    if (decimals < 0) decimals = 0;
    const std::string printed = fixed(v, decimals);
    std::u16string text;
    if (printed.size() >= kTextMax) {
        text = u"*****";
    } else {
        text = u" " + widen(printed);
    }
    if (negative) text[0] = u'-';
    if (view.flags & kvViewAlign) {
        std::size_t pos = text.find(u'.');
        if (pos == std::u16string::npos) pos = text.size();
        const int w = std::max<int>(view.indexPoint, view.column);
        while (static_cast<int>(pos) < w && text.size() < kTextMax) {
            // Spaces go in behind the sign until the point stands at index w: with w = 4, the
            // point of " 2.50" moves from index 2 to 4.
            text.insert(1, 1, u' ');
            ++pos;
        }
    }
    return text;
}

void bumpLastDigit(char16_t* text) {
    std::size_t n = textLength(text);
    if (n == 0) return;
    std::size_t at = n - 1;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] == u'e') {
            if (i == 0) return;
            // The exponent must stay as it is; in "1.5e+06" the digit to change is the 5.
            at = i - 1;
            break;
        }
    // 9 steps down to 8, so no carry into the other digits is needed.
    text[at] = text[at] == u'9' ? u'8' : static_cast<char16_t>(text[at] + 1);
}

} // namespace

int32_t kvInitParam(const _CHANNEL_STRUCT* channel, uint32_t count, uint8_t binding, uint8_t indexPoint,
                    STRUCT_VIEW_RESALT* view) {
    if (!channel || !view) return kvErrorNull;
    std::memset(view, 0, sizeof *view);
    if (binding) view->flags |= kvViewAlign;
    view->indexPoint = indexPoint;
    const float max = static_cast<float>(channel->max);
    const float min = static_cast<float>(channel->min);
    const float res = static_cast<float>(channel->resolution);
    const float a = std::max(std::fabs(max), std::fabs(min));
    const bool derivable = !std::isnan(max) && !std::isnan(min) && !std::isnan(res) && res > 0 &&
                           min <= max && a / 100000000 <= res && res <= a;
    if (!derivable) {
        // The error still leaves a usable view: without kvViewValid, newValue falls back to its
        // general format.
        view->flags = static_cast<uint8_t>((view->flags & ~kvViewValid) | kvViewRestart);
        return kvErrorArgument;
    }
    // Index of the decimal point for the largest magnitude, counting the sign position: 250 gives
    // 2 + 2 = 4.
    view->column = static_cast<int8_t>(a < 1 ? 2 : static_cast<int>(std::floor(std::log10(a))) + 2);
    view->weight = 0.5f;
    // The mean of count values is finer by the square root of count: 0.5 with a count of 100
    // becomes 0.05.
    view->resolution = count > 0 ? res / std::sqrt(static_cast<float>(count)) : res;
    view->flags |= kvViewRestart | kvViewValid;
    return kvOk;
}

namespace {
int32_t newValue(float x, STRUCT_VIEW_RESALT* view);
} // namespace

int32_t kvNewValue(float x, STRUCT_VIEW_RESALT* view) {
    if (!view) return kvErrorNull;
    try {
        return newValue(x, view);
    } catch (...) {
        setText(view->text, u"*****");
        return kvErrorArgument;
    }
}

namespace {
int32_t newValue(float x, STRUCT_VIEW_RESALT* view) {
    // Returns before the scatter, digit count and reference are touched, so one unusable value
    // does not disturb them.
    if (std::isnan(x) || x <= -kFloatMax || x >= kFloatMax) {
        setText(view->text, u"*****");
        return kvOk;
    }
    std::memcpy(view->previous, view->text, sizeof view->text);
    if (view->flags & kvViewValid) {
        float shown = std::fabs(x);
        // A magnitude below the resolution is shown as zero.
        if (view->resolution > shown) shown = 0;
        int digits;
        if (view->flags & kvViewRestart) {
            view->flags &= static_cast<uint8_t>(~kvViewRestart);
            view->deviation = 0;
            digits = significantDigits(shown, view->resolution, *view);
        } else {
            // reference is the value that last changed the text, so deviation is a running mean of
            // squared distances from it, not from the average.
            const float diff = x - view->reference;
            view->deviation = diff * diff * view->weight + (1 - view->weight) * view->deviation;
            const float noise = std::max(view->resolution, std::sqrt(view->deviation));
            const int target = significantDigits(shown, noise, *view);
            digits = view->digits;
            if (digits < target)
                ++digits;
            else if (digits > target)
                --digits;
        }
        const int lead = leadingDigit(shown);
        // Leading digits up to 2 get at least four digits, others three, as in 2.345 and 3.46. The
        // raised count is stored, so the next step starts from it.
        digits = std::max(digits, lead <= 2 ? 4 : 3);
        setText(view->text, formatShown(shown, digits, x < 0, *view));
        view->digits = static_cast<uint8_t>(std::min(digits, 255));
    } else {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 5);
        setText(view->text, ec == std::errc() ? widen(std::string_view(buffer, end - buffer)) : u"*****");
    }
    if (fieldView(view->text, 32) != fieldView(view->previous, 32)) {
        view->repeat = 0;
        view->reference = x;
        return kvOk;
    }
    // On the seventh repeat the last digit is altered. The next value is compared with that
    // altered text, so an unchanged reading then counts as a change and restarts the count.
    if (++view->repeat >= 7) {
        view->repeat = 0;
        bumpLastDigit(view->text);
    }
    return kvOk;
}

} // namespace

// The next value then takes its digit count directly instead of by one step, and clears deviation.
int32_t kvReStart(STRUCT_VIEW_RESALT* view) {
    if (!view) return kvErrorNull;
    view->flags |= kvViewRestart;
    view->repeat = 0;
    return kvOk;
}

// Takes effect only with alignment on and a point beyond the column that kvInitParam derived,
// since the larger of the two is used.
int32_t kvSetIndxPoint(uint8_t point, STRUCT_VIEW_RESALT* view) {
    if (!view) return kvErrorNull;
    if (point >= 32) return kvErrorArgument;
    view->indexPoint = point;
    return kvOk;
}

int32_t kvSetBindingPoint(uint8_t on, STRUCT_VIEW_RESALT* view) {
    if (!view) return kvErrorNull;
    if (on)
        view->flags |= kvViewAlign;
    else
        view->flags &= static_cast<uint8_t>(~kvViewAlign);
    return kvOk;
}
