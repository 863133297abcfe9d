/*
 * Checks the report lines, the failure action and the number helpers against exact texts and
 * values. Tests that read reports hold a Captured, whose sink sits in the shared slot while it
 * lives, so DebugReport hands its lines to a vector instead of the debug output. The number tests
 * mostly loop over tables of inputs and expected results. The exit test forks, because action 1
 * ends the process that asks for it.
 */
#include "report/Report.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

// The sink keeps a pointer to this object, so it must not be moved while installed. The destructor
// empties the slot instead of putting back an earlier sink, so two of these must not overlap.
struct Captured {
    std::vector<std::string> lines;
    Captured() {
        // The view points into a string local to DebugReport, so the text is copied here.
        SetReportSink([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~Captured() { SetReportSink({}); }
};

TEST(DebugReport, LineWithAndWithoutDetail) {
    Captured c;
    DebugReport("Объект не создан", "Belvar", "Buffer/SmartArray", "f", "");
    DebugReport("m", "a", "b", "c", "Point 342");
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0], "Объект не создан. Приложение = Belvar, файл = Buffer/SmartArray, функция = f\n\n");
    EXPECT_EQ(c.lines[1], "m. Приложение = a, файл = b, функция = c. Point 342\n\n");
}

TEST(DebugReport, MemoryRequestAtZeroAndFromOneGibibyte) {
    struct Case {
        uint64_t bytes;
        bool reported;
    } cases[] = {{0, true}, {1, false}, {(1ull << 30) - 1, false}, {1ull << 30, true}, {5ull << 30, true}};
    for (const auto& k : cases) {
        Captured c;
        ReportMemoryRequest(k.bytes, "a", "f", "fn", "");
        ASSERT_EQ(c.lines.size(), k.reported ? 1u : 0u) << k.bytes;
        if (k.reported) {
            EXPECT_EQ(c.lines[0].substr(0, c.lines[0].find('.')),
                      "Затребовано " + std::to_string(k.bytes) + " байт памяти");
        }
    }
    Captured c;
    // A count of 0 returns before the byte check, so no second line about 0 bytes follows.
    ReportElementRequest<8>(0, "d", "a", "f", "fn");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0].rfind("Затребовано нулевое кол-во элементов", 0), 0u);
}

TEST(DebugReport, ChecksReportOnlyWhatIsMissing) {
    Captured c;
    int x = 0;
    CheckCreated(&x, "d", "a", "f", "fn");
    std::vector<int> full{1}, empty;
    CheckNotEmpty(full, "d", "a", "f", "fn");
    EXPECT_TRUE(c.lines.empty());
    CheckCreated(nullptr, "d", "a", "f", "fn");
    CheckNotEmpty(empty, "Point 342", "a", "f", "fn");
    EXPECT_EQ(CheckedCount(full, "d", "a", "f", "fn"), 1u);
    EXPECT_EQ(CheckedCount(empty, "d", "a", "f", "fn"), 0u);
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_EQ(c.lines[0].rfind("Объект не создан", 0), 0u);
    EXPECT_EQ(c.lines[1],
              "Контейнер имеет нулевой размер. Приложение = a, файл = f, функция = fn. Point 342\n\n");
}

TEST(DoErrorAction, ActionOneEndsWithStatus197) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _Exit does not flush stdio, so output buffered before the fork is not printed twice.
    if (pid == 0) DoErrorAction(1, nullptr, 0, 0, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 197);
    EXPECT_EQ(DoErrorAction(0, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(DoErrorAction(2, nullptr, 1, 0, 0), 0); // no window: nothing posted
}

TEST(NumberHelpers, RoundToSignificantText) {
    // For 12.5 to 4 digits the step is 10^(2-4) = 0.01; trailing zeros are stripped to 12.5 and
    // one is padded back. For 123456 to 2 digits the step is 10^4, and 12.3456 rounds to 12.
    struct Case {
        double x;
        int digits;
        const char* text;
        bool ok;
    } cases[] = {{12.5, 4, "12.50", true},
                 {123456, 2, "120000", true},
                 {0.012345, 2, "0.012", true},
                 {-12.5, 4, "-12.50", true},
                 {std::numeric_limits<double>::infinity(), 3, "inf", false},
                 {5, 0, "5", false}};
    for (const auto& k : cases) {
        double v = 0;
        std::string t;
        EXPECT_EQ(RoundToSignificantText(k.x, v, k.digits, t), k.ok) << k.x;
        EXPECT_EQ(t, k.text) << k.x;
    }
    double v = 0;
    RoundToSignificant(-12.5, v, 4);
    EXPECT_EQ(v, -12.5);
    float f = 0;
    std::string t;
    RoundToSignificantText(0.012345f, f, 2, t);
    EXPECT_FLOAT_EQ(f, 0.012f);
}

TEST(NumberHelpers, FormatAutoPrecision) {
    // A leading part of 3 or more gets 3 digits, a smaller one 4: 3456 leads with 3.456 and gives
    // 3460, 1234.5 leads with 1.2345 and gives 1235.
    struct Case {
        double x;
        const char* text;
    } cases[] = {{0, "0.00"}, {0.004567, "0.00457"}, {1234.5, "1235"}, {3456, "3460"}, {-3456, "-3460"}};
    for (const auto& k : cases) {
        std::string t;
        FormatAutoPrecision(k.x, t);
        EXPECT_EQ(t, k.text) << k.x;
    }
}

TEST(NumberHelpers, NiceValueBelowAndDecimalOrder) {
    // The result lies strictly below the magnitude: 5 is itself a step, so a second pass starts
    // from 4.95 and finds 4, while 3 gets 2.5 at once.
    struct Nice {
        double x, below;
    } nice[] = {{5, 4}, {10, 5}, {3, 2.5}, {1.5, 1}, {-5, 4}, {0, 0}, {0.05, 0.04}};
    for (const auto& k : nice)
        EXPECT_DOUBLE_EQ(NiceValueBelow(k.x), k.below) << k.x;
    struct Order {
        double x;
        int order;
    } orders[] = {{0.5, 0}, {1, 1}, {999, 3}, {0, 1}, {std::nan(""), 1}, {-1000, 4}};
    for (const auto& k : orders)
        EXPECT_EQ(DecimalOrder(k.x), k.order) << k.x;
    EXPECT_EQ(DecimalOrder(999.0f), 3);
    EXPECT_EQ(MaxMinRatio(2.0, 8.0), 4.0);
    EXPECT_EQ(MaxMinRatio(-2.0, 8.0), 0.0);
    // The tolerance is relative to the mean, so a difference of 0.00004 is held against about
    // 0.0001.
    EXPECT_TRUE(IsNearlyEqual(1.0, 1.00004, 1e-4));
    EXPECT_TRUE(IsNotNearlyEqual(1.0, 1.0002, 1e-4));
}

TEST(NumberHelpers, FormatValueTextTakesOneCheckedFloatingConversion) {
    // Only the first '%' can convert: "%s %f" stays whole because %s is refused and %f is not
    // tried. The 'l' of "%-8.1lf|" is accepted but left out of the format given to printf.
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"x=%7.2f y=%7.2f", "x=   1.50 y=%7.2f"},
        {"value %", "value %"},
        {"%s", "%s"},
        {"a%nb", "a%nb"},
        {"%*d", "%*d"},
        {"%999999f", "%999999f"},
        {"%.101f", "%.101f"},
        {"%d", "%d"},
        {"%.3e", "1.500e+00"},
        {"%-8.1lf|", "1.5     |"},
        {"%Lf", "%Lf"},
        {"%+g Hz", "+1.5 Hz"},
        {"%s %f", "%s %f"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(FormatValueText(k.format, 1.5), k.text) << k.format;
    // A wide conversion grows the text instead of cutting it.
    EXPECT_EQ(FormatValueText("%100.100f", 1.5).size(), 102u);
}

} // namespace
