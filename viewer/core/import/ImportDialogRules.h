// The rules of the import dialog without its window: the averaging kinds
// and intervals it offers, an interval typed into its box ("5 мс", "2 мин"),
// the interval it proposes for a channel with many points, the local time
// its pickers name, and the limits a request must keep before it is sent.
// Plain functions; the dialog reads its controls into them and shows what
// they answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/SignalDescription.h"

// A (value, text) row of a box. An interval value v ≥ 0 is v seconds,
// v < 0 is −v microseconds; a kind value is 0, 1, 2, 4 or 8.
struct ChoiceRow {
    int32_t value;
    std::string text; // UTF-8, translated
};

// "Не усреднять", "Среднее", "Ср. кв. отклонение", "Максимум", "Минимум".
std::vector<ChoiceRow> AveragingKinds();
// "Не усреднять", then "1 мкс", "1 мс", "1 с", "1 мин", "1 ч", "1 дн",
// "1 нед", "1 мес", "1 год".
std::vector<ChoiceRow> AveragingIntervals();
// The length of an interval value in seconds.
double IntervalSeconds(double value);

// What a typed interval names: known when its unit word is one of the
// table's; the value in the table's form (microseconds negative), and the
// text the box lists for it (lower-cased, trimmed).
struct TypedInterval {
    bool known = false;
    double value = 0;
    std::string text;
};
TypedInterval ParseTypedInterval(std::string_view typed, const std::vector<ChoiceRow>& intervals);
// The position of the first value equal to d within a relative 5e-5, else -1.
int FindIntervalValue(const std::vector<double>& values, double d);

// The interval to propose for a channel: the selected one when averaging
// is on with an interval that leaves fewer than 1,500 points; else, for a
// channel of more than 1,500 samples, the position of the value nearest a
// thousandth of the duration (the last of equally near ones; the first
// when none lies within a hundredth); else -1, the box left alone.
int ProposeInterval(const SignalDescription& channel, const std::vector<double>& values,
                    bool averaging = false, int selected = -1);

// The interval box's rows: the remembered ones when there are any (the
// first selected), else the table (its "Не усреднять" selected).
std::vector<ChoiceRow> IntervalBoxRows(const std::vector<ChoiceRow>& remembered);
// What an accepted dialog remembers: the selected row first, then every
// other row in box order.
std::vector<ChoiceRow> RememberIntervals(const std::vector<ChoiceRow>& rows, int selected);

// Seconds since 1970 of a local date and time of day (daylight saving as the
// system decides); none for fields out of range or a time local time cannot
// name.
std::optional<int64_t> DialogTimeToUnix(int year, int month, int day, int hour, int minute, int second);

// What the dialog's controls say about the request.
struct RequestLimits {
    bool limitByTime = false;
    int64_t windowStart = 0;   // the start pickers, seconds since 1970
    double windowDuration = 0; // the duration edit, seconds
    bool averaging = false;
    double intervalValue = 0; // the selected interval's value
    int32_t kindValue = 0;    // the selected kind's value
};
enum class RequestLimitsResult { Ok, TooLongForAveraging, TooLong };
// Narrows the request to the window, applies the averaging and checks the
// number of points (at most 500,000); the request is changed also when the
// check fails, as the dialog stays open with it.
RequestLimitsResult ApplyRequestLimits(SignalDescription& request, const RequestLimits& limits);
// The message a failed check shows (UTF-8, translated); empty for Ok.
std::string RequestLimitsMessage(RequestLimitsResult result);
