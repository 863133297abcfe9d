/*
 * Reads a date text from left to right with one cursor, and the character after the first number
 * picks the form: a colon means a time alone, a dot puts the day first, a slash or hyphen the
 * year. Until that character is recognised a failure returns kNoDate, afterwards kBadDate.
 * timeOfDay shares the cursor, so it goes on where the date ended.
 */
#include "calc/DateText.h"

#include <cstdint>

#include "document/LorvaneDocCore.h"

namespace {

// Midnight as a time alone, "00:00", gives this same value.
constexpr double kNoDate = 0.0;
constexpr double kBadDate = -1.0;

struct Reader {
    std::string_view s;
    std::size_t i = 0;

    bool done() const { return i >= s.size(); }
    // The zero character at the end makes take fail there without a check of its own.
    char peek() const { return done() ? '\0' : s[i]; }
    void blanks() {
        while (!done() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    // digits, between lo and hi of them; -1 when there are not.
    int64_t number(int lo, int hi) {
        int64_t v = 0;
        int n = 0;
        while (!done() && n < hi && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i++] - '0');
            ++n;
        }
        // A further digit is a failure and not a remainder: "20245" read with at most 4 digits
        // gives -1. The cursor is not moved back.
        if (n < lo || (!done() && s[i] >= '0' && s[i] <= '9')) return -1;
        return v;
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
};

bool isLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be known to lie in 1 to 12, as it indexes the table.
int daysIn(int64_t y, int64_t m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// HH:mm[:ss[.fff]] into seconds of the day; false when it is not one.
bool timeOfDay(Reader& r, double& seconds) {
    const int64_t hour = r.number(1, 2);
    if (hour < 0 || !r.take(':')) return false;
    const int64_t minute = r.number(1, 2);
    if (minute < 0) return false;
    double second = 0;
    if (r.take(':')) {
        const int64_t whole = r.number(1, 2);
        if (whole < 0) return false;
        second = static_cast<double>(whole);
        if (r.take('.')) {
            double scale = 0.1;
            bool any = false;
            while (!r.done() && r.peek() >= '0' && r.peek() <= '9') {
                second += (r.s[r.i++] - '0') * scale;
                scale /= 10;
                any = true;
            }
            if (!any) return false;
        }
    }
    if (hour > 23 || minute > 59 || second >= 60.0) return false;
    // 12:30:15.25 gives 43200 + 1800 + 15.25 = 45015.25.
    seconds = static_cast<double>(hour * 3600 + minute * 60) + second;
    return true;
}

} // namespace

double ParseDateText(std::string_view text) {
    Reader r{text};
    r.blanks();
    const std::size_t start = r.i;
    const int64_t first = r.number(1, 4);
    if (first < 0) return kNoDate;
    const std::size_t firstDigits = r.i - start;
    const char separator = r.peek();
    int64_t year = 0, month = 0, day = 0;
    if (separator == ':') {
        // A time alone.
        r.i = start;
        double seconds = 0;
        if (!timeOfDay(r, seconds)) return kBadDate;
        r.blanks();
        return r.done() ? seconds / 86400.0 : kBadDate;
    }
    if (separator != '/' && separator != '-' && separator != '.') return kNoDate;
    ++r.i;
    const int64_t second = r.number(1, 2);
    if (second < 0 || !r.take(separator)) return kBadDate;
    if (separator == '.') {
        if (firstDigits > 2) return kBadDate;
        day = first;
        month = second;
        year = r.number(4, 4);
    } else {
        if (firstDigits != 4) return kBadDate;
        year = first;
        month = second;
        day = r.number(1, 2);
    }
    // A -1 from number fails here as well, and daysIn comes last so that it sees a valid month.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return kBadDate;
    double seconds = 0;
    const std::size_t beforeTime = r.i;
    r.blanks();
    if (!r.done()) {
        // An unmoved cursor means no blank after the date, so "2024/05/01T10:00" is refused.
        if (r.i == beforeTime || !timeOfDay(r, seconds)) return kBadDate;
        r.blanks();
        if (!r.done()) return kBadDate;
    }
    return OleDateFromFields(year, static_cast<int>(month), static_cast<int>(day), 0, 0, seconds);
}
