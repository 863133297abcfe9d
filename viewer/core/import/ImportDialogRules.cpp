// The import dialog's rules without its window.
#include "import/ImportDialogRules.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "text/UiTextTable.h"
#include "varnik/os/text.h"

// The values 1, 2, 4 and 8 are what ApplyRequestLimits compares kindValue with, one at a time, so
// a row added here does nothing until that method knows its value. Only the text keys are stored;
// the translations are looked up on every call.
std::vector<ChoiceRow> AveragingKinds() {
    static constexpr struct {
        int32_t value;
        UiText text;
    } kRows[] = {
        {0, UiText::kNoAveraging}, {1, UiText::kMean},    {2, UiText::kStandardDeviation},
        {4, UiText::kMaximum},     {8, UiText::kMinimum},
    };
    const UiTexts& t = GetUiTexts();
    std::vector<ChoiceRow> rows;
    for (const auto& r : kRows)
        rows.push_back({r.value, t.utf8(r.text)});
    return rows;
}

// Seconds are positive and microseconds negative: a millisecond is -1000. A month counts as 30
// days (2592000 s) and a year as 365. ParseTypedInterval finds a unit by comparing the whole text
// "1 " plus the lower-cased typed word, so the prefix and the single blank must stay as they are
// there, and a unit text with capitals would not be found.
std::vector<ChoiceRow> AveragingIntervals() {
    static constexpr struct {
        int32_t value;
        UiText unit;
    } kRows[] = {
        {-1, UiText::kMicrosecond}, {-1000, UiText::kMillisecond}, {1, UiText::kSecond},
        {60, UiText::kMinute},      {3600, UiText::kHour},         {86400, UiText::kDay},
        {604800, UiText::kWeek},    {2592000, UiText::kMonth},     {31536000, UiText::kYear},
    };
    const UiTexts& t = GetUiTexts();
    std::vector<ChoiceRow> rows{{0, t.utf8(UiText::kNoAveraging)}};
    for (const auto& r : kRows)
        rows.push_back({r.value, "1 " + t.utf8(r.unit)});
    return rows;
}

// Undoes the sign convention: 60 stays 60, while -1000 becomes 0.001.
double IntervalSeconds(double value) {
    return value >= 0 ? value : -value / 1000000.0;
}

namespace {

// Tests ASCII blanks only. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so
// trimming never cuts one apart.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

TypedInterval ParseTypedInterval(std::string_view typed, const std::vector<ChoiceRow>& intervals) {
    TypedInterval r;
    // The trimmed text is copied into r.text at once, because rest is a view that needs storage
    // lasting for the whole method.
    r.text = std::string(trimmed(varnik::os::toLowerUtf8(typed)));
    std::string_view rest = r.text;
    double x = 0;
    // The number as typed, with a decimal point whatever the locale.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), x);
    // The blank between number and unit is optional, since parsing stops at the first character
    // that is not part of the number. Text without a leading number leaves x at 0, so a unit alone
    // is known with the value 0.
    if (ec == std::errc())
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    else
        x = 0;
    rest = trimmed(rest);
    std::size_t n = 0;
    while (n < rest.size() && !isBlank(rest[n]))
        ++n;
    const std::string word(rest.substr(0, n));
    // "Не усреднять" names no unit.
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        if (intervals[i].text != "1 " + word) continue;
        // The row's sign carries over: "5 мс" gives -1000 * 5 = -5000, and "2 мин" gives 120. "2.5
        // с" gives 2.5, which the next step turns into -2500000. A fraction of at most a
        // thousandth of the value does not count, so 1000.5 stays in seconds.
        double d = intervals[i].value * x;
        // A number of seconds with a fraction is kept in microseconds, as
        // long as the box's integer can hold them.
        if (d > 0 && d - std::floor(d) > d * 0.001 && d * 1000000.0 <= std::numeric_limits<int32_t>::max())
            d = -d * 1000000.0;
        // from_chars also accepts words such as "inf" and "nan"; they end here as unknown, with
        // the text still filled in.
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<int32_t>::max()) return r;
        r.known = true;
        r.value = d;
        return r;
    }
    return r;
}

int FindIntervalValue(const std::vector<double>& values, double d) {
    // The tolerance is taken from the sum, so it is about 1e-4 of the value: 60.005 finds 60,
    // because 0.005 is below 5e-5 * 120.005. Zero matches only zero, and seconds never match
    // microseconds because their signs differ.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::fabs(values[i] - d) <= 5e-5 * std::fabs(values[i] + d)) return static_cast<int>(i);
    return -1;
}

int ProposeInterval(const SignalDescription& channel, const std::vector<double>& values, bool averaging,
                    int selected) {
    // The range test must come before the indexing, and the test for 0 before the division.
    if (averaging && selected >= 0 && static_cast<std::size_t>(selected) < values.size() &&
        values[selected] != 0 && channel.duration / IntervalSeconds(values[selected]) < 1500)
        return selected;
    // Written as a negation so that a product that is not a number also leaves the box alone.
    if (!(channel.frequency * channel.duration > 1500) || values.empty()) return -1;
    const double g = channel.duration / 1000;
    double best = channel.duration / 100;
    int choice = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double distance = std::fabs(g - IntervalSeconds(values[i]));
        // For 86400 s at one sample per second the target is 86.4 s and the first bound 864 s.
        // Over the standard table the distance shrinks row by row to 26.4 s at one minute; an hour
        // is farther off, so position 4 is returned.
        if (distance <= best) {
            choice = static_cast<int>(i);
            best = distance;
        }
    }
    return choice;
}

std::vector<ChoiceRow> IntervalBoxRows(const std::vector<ChoiceRow>& remembered) {
    return remembered.empty() ? AveragingIntervals() : remembered;
}

std::vector<ChoiceRow> RememberIntervals(const std::vector<ChoiceRow>& rows, int selected) {
    std::vector<ChoiceRow> out;
    // With a selection outside the rows nothing is moved and the rows come back in their old
    // order.
    if (selected >= 0 && static_cast<std::size_t>(selected) < rows.size()) out.push_back(rows[selected]);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<int>(i) != selected) out.push_back(rows[i]);
    return out;
}

std::optional<int64_t> DialogTimeToUnix(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t);
}

RequestLimitsResult ApplyRequestLimits(SignalDescription& request, const RequestLimits& limits) {
    if (limits.limitByTime) {
        // Intersects the request with the window. A request from 1000 lasting 100 s and a window
        // from 1050 lasting 200 s end at min(1100, 1250) = 1100 and begin at 1050, leaving 50 s.
        // The end is computed first because it needs the old startTime. Ranges that do not meet
        // give a duration of 0, not a negative one.
        const double end = std::min(static_cast<double>(request.startTime) + request.duration,
                                    static_cast<double>(limits.windowStart) + limits.windowDuration);
        const int64_t begin = std::max(request.startTime, limits.windowStart);
        const double duration = end - static_cast<double>(begin);
        request.duration = duration > 0 ? duration : 0;
        request.startTime = begin;
    }
    if (limits.averaging) {
        // Without limits.averaging the request keeps the averaging fields it came with.
        request.averagingTime = IntervalSeconds(limits.intervalValue);
        request.averageMean = limits.kindValue == 1;
        request.averageRms = limits.kindValue == 2;
        request.averageMax = limits.kindValue == 4;
        request.averageMin = limits.kindValue == 8;
    }
    // The averaging check applies to a request that averages; one that
    // ends up without averaging (no kind, or no interval) is checked by its
    // samples.
    if (request.AveragingOn()) {
        // One day at 10 samples per second is 864000 points and fails the sample check; averaged
        // over 1 s it is 86400 and passes. Exactly 500000 still passes.
        if (request.duration / request.averagingTime > 500000)
            return RequestLimitsResult::TooLongForAveraging;
    } else if (request.duration * request.frequency > 500000) {
        return RequestLimitsResult::TooLong;
    }
    return RequestLimitsResult::Ok;
}

std::string RequestLimitsMessage(RequestLimitsResult result) {
    const UiTexts& t = GetUiTexts();
    switch (result) {
    case RequestLimitsResult::TooLongForAveraging:
        return t.utf8(UiText::kDurationTooLongForAveraging) + ".\n" + t.utf8(UiText::kShortenOrAverageMore) +
               ".";
    case RequestLimitsResult::TooLong:
        return t.utf8(UiText::kDurationTooLong) + ".\n" + t.utf8(UiText::kShortenOrAverage) + ".";
    case RequestLimitsResult::Ok:
        break;
    }
    return {};
}
