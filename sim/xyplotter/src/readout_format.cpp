/*
 * Splits a format text once into literal text, a single rebuilt floating conversion and literal
 * text, then prints doubles through those three parts. set walks the text and offers each '%' to
 * readConversion until one is accepted; readBounded checks the digits of its width and precision.
 * apply depends on the conversion set left behind, which is never empty because the constructor
 * already sets the default.
 */
#include "readout_format.h"

#include <cstdio>

namespace varnik::sim {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number of at most three digits and not above `limit` at `s[i]`; false
// when it is longer or larger.
bool readBounded(std::string_view s, std::size_t& i, int limit, std::string& spec) {
    // The digit cap is tested before v grows, so v stays at 999 or less and cannot overflow. No
    // digits at all gives 0 and passes, which is what makes the width optional and "%.f" valid.
    int v = 0, digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        if (++digits > 3) return false;
        v = v * 10 + (s[i] - '0');
        spec.push_back(s[i++]);
    }
    return v <= limit;
}

// The floating conversion that starts at s[at] ('%'): its printf form and
// the index after it, or false when it is none.
bool readConversion(std::string_view s, std::size_t at, std::string& spec, std::size_t& end) {
    std::size_t i = at + 1;
    spec = "%";
    // A leading '0' is taken here as a flag, so "%08.2f" reads as flag 0, width 8, precision 2.
    while (i < s.size() && std::string_view("-+ #0").find(s[i]) != std::string_view::npos)
        spec.push_back(s[i++]);
    if (!readBounded(s, i, ReadoutFormat::kMaxWidth, spec)) return false;
    if (i < s.size() && s[i] == '.') {
        spec.push_back(s[i++]);
        if (!readBounded(s, i, ReadoutFormat::kMaxPrecision, spec)) return false;
    }
    // Skipped without going into spec: an 'L' passed on would make printf read a long double where
    // apply hands it a double.
    if (i < s.size() && (s[i] == 'l' || s[i] == 'L')) ++i; // the value is a double either way
    if (i >= s.size() || std::string_view("eEfFgGaA").find(s[i]) == std::string_view::npos) return false;
    spec.push_back(s[i++]);
    end = i;
    return true;
}

} // namespace

bool ReadoutFormat::set(std::string_view format) {
    source_ = std::string(format);
    before_.clear();
    spec_.clear();
    after_.clear();
    std::string* text = &before_;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            text->push_back(format[i++]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            text->push_back('%');
            i += 2;
            continue;
        }
        std::string spec;
        std::size_t end = 0;
        // After a refusal only the '%' is copied and the scan resumes at the next character, so
        // "%d then %e" yields the text "%d then " and the conversion "%e".
        if (spec_.empty() && readConversion(format, i, spec, end)) {
            spec_ = spec;
            text = &after_;
            i = end;
            continue;
        }
        text->push_back(format[i++]);
    }
    if (!spec_.empty()) return true;
    // The literal text goes too, so the default prints the bare number; source_ still holds the
    // text as given.
    before_.clear();
    after_.clear();
    spec_ = std::string(kDefault);
    return false;
}

std::string ReadoutFormat::apply(double value) const {
    char small[160];
    std::string out = before_;
    // snprintf returns the length the whole text needs even when it was cut. A length of 160
    // already fails the test below, since the terminator needs a byte as well.
    const int n = std::snprintf(small, sizeof small, spec_.c_str(), value);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        // One byte more than the text for the terminator, cut off again before appending.
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), spec_.c_str(), value);
        big.resize(static_cast<std::size_t>(n));
        out += big;
    }
    return out + after_;
}

} // namespace varnik::sim
