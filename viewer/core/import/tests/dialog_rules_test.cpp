// The import dialog's rules without its window: typed intervals, the
// proposed interval, the pickers' local time and the request limits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "import/ImportDialogRules.h"
#include "queue_sink.h"
#include "SourceLanguage.h"

using namespace import_test;

namespace {

// The expected strings in these tests are the Russian texts, so the language is set once, before
// the first test of the program runs.
class Env : public ::testing::Environment {
    void SetUp() override { lorvane::testing::useSourceLanguage(); }
};
// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so nothing here may delete it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

TEST(ImportDialogRules, TheTwoBoxes) {
    std::vector<std::string> kinds, intervals;
    std::vector<int32_t> values;
    for (const ChoiceRow& r : AveragingKinds())
        kinds.push_back(std::to_string(r.value) + " " + r.text);
    for (const ChoiceRow& r : AveragingIntervals()) {
        intervals.push_back(r.text);
        values.push_back(r.value);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"0 Не усреднять", "1 Среднее", "2 Ср. кв. отклонение",
                                               "4 Максимум", "8 Минимум"}));
    EXPECT_EQ(intervals, (std::vector<std::string>{"Не усреднять", "1 мкс", "1 мс", "1 с", "1 мин", "1 ч",
                                                   "1 дн", "1 нед", "1 мес", "1 год"}));
    // One number carries both units: above zero it is seconds, below zero microseconds, and 0
    // means no averaging. So -1000 is 1 ms, and 2592000 is a month of 30 days. The order matters
    // too, because the tests below name rows by their index.
    EXPECT_EQ(values, (std::vector<int32_t>{0, -1, -1000, 1, 60, 3600, 86400, 604800, 2592000, 31536000}));
}

// The value uses the encoding of the interval box, negative for microseconds. The text is what the
// box shows afterwards: trimmed and in lower case for a known interval, and still filled in when
// the input is not accepted.
struct TypedCase {
    const char* typed;
    bool known;
    double value;
    const char* text;
};

TEST(ImportDialogRules, TypedIntervals) {
    // A fraction of a second turns into microseconds: 2.5 s is -2500000. 3000.5 s would be
    // 3,000,500,000 microseconds, more than an int32_t holds, so it stays in seconds. 100 years is
    // 3,153,600,000 s, also past that range, and is refused. A number without a unit is refused as
    // well.
    const TypedCase cases[] = {
        {"5 мс", true, -5000, "5 мс"},
        {"0.5 с", true, -500000, "0.5 с"},
        {"2 мин", true, 120, "2 мин"},
        // A fraction of a second is kept whatever the whole seconds.
        {"2.5 с", true, -2500000, "2.5 с"},
        {"  1.5 Ч ", true, 5400, "1.5 ч"},
        {"3 мкс", true, -3, "3 мкс"},
        {"10с", true, 10, "10с"},
        // Too many microseconds for the box: whole seconds.
        {"3000.5 с", true, 3000.5, "3000.5 с"},
        {"5 парсек", false, 0, "5 парсек"},
        {"5", false, 0, "5"},
        {"не усреднять", false, 0, "не усреднять"},
        {"100 год", false, 0, "100 год"},
    };
    const std::vector<ChoiceRow> table = AveragingIntervals();
    for (const TypedCase& c : cases) {
        const TypedInterval r = ParseTypedInterval(c.typed, table);
        EXPECT_EQ(r.known, c.known) << c.typed;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.typed;
        EXPECT_EQ(r.text, c.text) << c.typed;
    }
}

// The result is an index into the list, or -1 when nothing matches. The comparison has a
// tolerance: 60.002 still finds 60, while 61 does not.
TEST(ImportDialogRules, AnExistingValueIsFound) {
    const std::vector<double> values{0, -1, -1000, 1, 60, -5000};
    EXPECT_EQ(FindIntervalValue(values, -5000), 5);
    EXPECT_EQ(FindIntervalValue(values, 60.002), 4);
    EXPECT_EQ(FindIntervalValue(values, 61), -1);
    EXPECT_EQ(FindIntervalValue(values, 0), 0);
}

TEST(ImportDialogRules, ProposedInterval) {
    // The proposal is an index into this list, so the values must keep the order of the box's
    // rows.
    std::vector<double> values;
    for (const ChoiceRow& r : AveragingIntervals())
        values.push_back(r.value);
    SignalDescription channel;
    channel.frequency = 50;
    // The target is about 1,000 points: 600 s / 1,000 gives the 0.6 s, and 1 s is closer to it
    // than 1 ms.
    channel.duration = 600; // 30,000 samples: the nearest to 0.6 s is "1 с"
    EXPECT_EQ(ProposeInterval(channel, values), 3);
    channel.duration = 20; // 1,000 samples: left alone
    EXPECT_EQ(ProposeInterval(channel, values), -1);
    channel.frequency = 1000;
    channel.duration = 31536000 * 2.0; // two years: the nearest to 63,072 s is "1 дн"
    EXPECT_EQ(ProposeInterval(channel, values), 6);
    // Averaging over an interval that already leaves few points keeps it.
    channel.frequency = 50;
    // The same channel as in the first case, for which row 3 is proposed, so a result of 4 can
    // only come from keeping the selected row.
    channel.duration = 600;
    EXPECT_EQ(ProposeInterval(channel, values, true, 4), 4);  // 1 min: 10 points
    EXPECT_EQ(ProposeInterval(channel, values, false, 4), 3); // averaging off: proposed anew
    EXPECT_EQ(ProposeInterval(channel, values, true, 2), 3);  // 1 ms: 600,000 points
    EXPECT_EQ(ProposeInterval(channel, values, true, 0), 3);  // "Не усреднять"
}

TEST(ImportDialogRules, RememberedIntervalsComeFirst) {
    const std::vector<ChoiceRow> table = AveragingIntervals();
    // With nothing remembered the box falls back to the standard table.
    EXPECT_EQ(IntervalBoxRows({}).size(), table.size());
    std::vector<ChoiceRow> rows = table;
    rows.push_back({-5000, "5 мс"});
    // The second argument is the index of the selected row, here the typed one just added at the
    // end. That row moves to the front and the others keep their order.
    const std::vector<ChoiceRow> kept = RememberIntervals(rows, static_cast<int>(rows.size()) - 1);
    // The row is moved, not copied, so the count stays the same. The assertion also guards the
    // indexing below.
    ASSERT_EQ(kept.size(), rows.size());
    EXPECT_EQ(kept[0].text, "5 мс");
    EXPECT_EQ(kept[0].value, -5000);
    EXPECT_EQ(kept[1].text, "Не усреднять");
    EXPECT_EQ(kept.back().text, "1 год");
    // The next dialog lists them as kept, the typed one first and selected.
    EXPECT_EQ(IntervalBoxRows(kept)[0].text, "5 мс");
}

TEST(ImportDialogRules, PickersAreLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Moscow", 1);
    tzset();
    // Moscow is three hours ahead of UTC, so 03:00 there is midnight UTC.
    EXPECT_EQ(DialogTimeToUnix(2026, 1, 1, 3, 0, 0), std::optional<int64_t>(1767225600));
    EXPECT_EQ(DialogTimeToUnix(1969, 12, 31, 0, 0, 0), std::nullopt);
    // Fields out of range are refused, not carried over as mktime would do, which would make month
    // 13 the next January.
    EXPECT_EQ(DialogTimeToUnix(2026, 13, 1, 0, 0, 0), std::nullopt);
    EXPECT_EQ(DialogTimeToUnix(2026, 1, 1, 24, 0, 0), std::nullopt);
    EXPECT_EQ(DialogTimeToUnix(2026, 1, 1, 0, 60, 0), std::nullopt);
    // The zone belongs to the whole process, so it is put back for later tests. A variable that
    // was unset is removed again, since an empty TZ is not the same as none.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The expected start, duration and averaging time apply to refused requests too, not just to
// accepted ones.
struct LimitsCase {
    const char* name;
    double frequency;
    RequestLimits limits;
    RequestLimitsResult result;
    int64_t start;
    double duration;
    double averagingTime;
};

TEST(ImportDialogRules, RequestLimits) {
    constexpr int64_t t0 = 1767225600;
    // The channel covers t0 to t0 + 3600, and a window is cut to it. Starting at t0 - 100 for 600
    // s it ends at t0 + 500, which leaves 500 s. Starting at t0 + 3000 it keeps 600 s. A window
    // wholly after the channel gets duration 0 and is still Ok. With averaging the points are
    // counted, not the samples: 3600 s over 1 ms is 3,600,000 and too many, while 2000 s over 5 ms
    // is 400,000.
    const LimitsCase cases[] = {
        {"untouched", 100, {}, RequestLimitsResult::Ok, t0, 3600, 0},
        // A start before the channel's: the channel's start, the earlier end.
        {"window before the channel",
         1000,
         {true, t0 - 100, 600, false, 0, 0},
         RequestLimitsResult::Ok,
         t0,
         500,
         0},
        {"window inside", 100, {true, t0 + 100, 600, false, 0, 0}, RequestLimitsResult::Ok, t0 + 100, 600, 0},
        {"window past the end",
         100,
         {true, t0 + 3000, 6000, false, 0, 0},
         RequestLimitsResult::Ok,
         t0 + 3000,
         600,
         0},
        {"window after the channel",
         100,
         {true, t0 + 9000, 60, false, 0, 0},
         RequestLimitsResult::Ok,
         t0 + 9000,
         0,
         0},
        {"averaged over 1 s", 1000, {false, 0, 0, true, 1, 1}, RequestLimitsResult::Ok, t0, 3600, 1},
        {"averaged over 5 ms",
         1000,
         {true, t0, 2000, true, -5000, 4},
         RequestLimitsResult::Ok,
         t0,
         2000,
         0.005},
        {"too long for 1 ms",
         1000,
         {false, 0, 0, true, -1000, 1},
         RequestLimitsResult::TooLongForAveraging,
         t0,
         3600,
         0.001},
        // Checked by its samples when no interval was chosen.
        {"averaging without an interval",
         1000,
         {false, 0, 0, true, 0, 1},
         RequestLimitsResult::TooLong,
         t0,
         3600,
         0},
        {"too many samples", 1000, {}, RequestLimitsResult::TooLong, t0, 3600, 0},
        {"few enough samples", 1000, {true, t0, 500, false, 0, 0}, RequestLimitsResult::Ok, t0, 500, 0},
    };
    for (const LimitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ApplyRequestLimits changes the request in place, so each case starts from a fresh one.
        SignalDescription r;
        r.startTime = t0;
        r.duration = 3600;
        r.frequency = c.frequency;
        const RequestLimitsResult result = ApplyRequestLimits(r, c.limits);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(r.startTime, c.start);
        EXPECT_DOUBLE_EQ(r.duration, c.duration);
        EXPECT_DOUBLE_EQ(r.averagingTime, c.averagingTime);
    }
    // The advice differs: a request already averaged is told to average more, a plain one to start
    // averaging.
    EXPECT_EQ(RequestLimitsMessage(RequestLimitsResult::TooLongForAveraging),
              "Выбрана слишком большая продолжительность для данного времени усреднения.\n"
              "Уменьшите продолжительность или увеличьте усреднение.");
    EXPECT_EQ(RequestLimitsMessage(RequestLimitsResult::TooLong),
              "Выбрана слишком большая продолжительность.\nУменьшите продолжительность или используйте "
              "усреднение.");
    EXPECT_EQ(RequestLimitsMessage(RequestLimitsResult::Ok), "");
}

TEST(ImportDialogRules, TheTwoTooManyPointsCasesOfTheDialog) {
    // Averaging over "1 с" with a window of 600,000 s; 10,001 s at 50 Hz without.
    const auto apply = [](const RequestLimits& limits) {
        // The signal is made far longer than the windows below, so the point count alone decides
        // the result.
        SignalDescription r;
        r.frequency = 50;
        r.duration = 1e9;
        return ApplyRequestLimits(r, limits);
    };
    EXPECT_EQ(apply({true, 0, 600000, true, 1, 1}), RequestLimitsResult::TooLongForAveraging);
    // Exactly 500,000 points are still accepted, so the bound is inclusive.
    EXPECT_EQ(apply({true, 0, 500000, true, 1, 1}), RequestLimitsResult::Ok);
    // 10,001 s at 50 Hz is 500,050 samples, just over the bound; 10,000 s gives exactly 500,000
    // and passes.
    EXPECT_EQ(apply({true, 0, 10001, false, 0, 0}), RequestLimitsResult::TooLong);
    EXPECT_EQ(apply({true, 0, 10000, false, 0, 0}), RequestLimitsResult::Ok);
}

} // namespace
