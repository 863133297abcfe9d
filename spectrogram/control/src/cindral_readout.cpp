// The read-out line's text and the cursor in X units. The read-out format
// comes from hosts and files: it is printed by a formatter that takes
// literal text, "%%" and at most as many conversions as there are
// arguments, each of the argument's own kind (a floating conversion with
// flags, width and precision for a number, "%s" for the date text);
// anything else is copied as it stands, so a format can never read an
// argument it was not given.
#include "cindral.h"

#include "varnik/os/text.h"
#include "venmor/KytTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>

namespace cindral {

namespace {

// Limit on the read-out in bytes of UTF-8, not in characters. It also sizes the buffer for a
// single conversion.
constexpr std::size_t kReadoutChars = 500;
constexpr int kMaxFieldDigits = 3; // width and precision below 1,000

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of a conversion at `at` ('%' there) that the formatter may
// print, and its conversion letter; 0 when it is not one.
std::size_t conversionAt(const std::string& f, std::size_t at, char& letter) {
    std::size_t i = at + 1;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos)
        ++i;
    std::size_t digits = 0;
    // The loop may take a fourth digit, and that is how a field that is too long is recognised:
    // "%1000g" leaves digits at 4 and is refused.
    while (i < f.size() && isDigit(f[i]) && digits <= kMaxFieldDigits)
        ++i, ++digits;
    if (digits > kMaxFieldDigits) return 0;
    if (i < f.size() && f[i] == '.') {
        ++i;
        digits = 0;
        while (i < f.size() && isDigit(f[i]) && digits <= kMaxFieldDigits)
            ++i, ++digits;
        if (digits > kMaxFieldDigits) return 0;
    }
    if (i < f.size() && f[i] == 'l') ++i; // "%lf" is "%f" for a double
    if (i >= f.size()) return 0;
    letter = f[i];
    // A "*" for width or precision ends up here as the letter and is refused, so a format cannot
    // draw a width from the arguments. Integer conversions and "%n" are refused in the same way.
    if (std::string_view("efgEGaAFs").find(letter) == std::string_view::npos) return 0;
    // The length covers everything from '%' to the letter: "%5.2f" gives 5.
    return i + 1 - at;
}

} // namespace

// Walks the format once and hands out the arguments in order. An argument is used up only by a
// conversion of its own kind, so a refused conversion does not shift the later ones: "%d %f" with
// the number 1.5 prints "%d 1.500000".
std::string FormatReadout(const std::string& format, const std::vector<ReadoutArg>& args) {
    std::string out;
    std::size_t next = 0;
    char buffer[kReadoutChars + 1];
    for (std::size_t i = 0; i < format.size() && out.size() < kReadoutChars;) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        char letter = 0;
        const std::size_t n = conversionAt(format, i, letter);
        const bool text = letter == 's';
        // The bound on next must be tested before args[next] is read. On refusal just the '%' is
        // copied, and the rest of the conversion follows as ordinary characters on the next turns.
        if (n == 0 || next >= args.size() || args[next].isText != text) {
            out += format[i++]; // printed literally, '%' and all
            continue;
        }
        std::string spec = format.substr(i, n);
        // An accepted conversion can hold an 'l' only as its length mark. Removing it matters for
        // "%ls", which would make snprintf expect a wide string while a.text is a narrow one.
        spec.erase(std::remove(spec.begin(), spec.end(), 'l'), spec.end());
        const ReadoutArg& a = args[next++];
        const int written = text ? std::snprintf(buffer, sizeof buffer, spec.c_str(), a.text.c_str())
                                 : std::snprintf(buffer, sizeof buffer, spec.c_str(), a.number);
        // snprintf returns the length it wanted, which may exceed what it stored. The minimum
        // keeps the append within the 500 characters the buffer can hold; an error or an empty
        // result adds nothing.
        if (written > 0) out.append(buffer, std::min<std::size_t>(std::size_t(written), kReadoutChars));
        i += n;
    }
    // The loop tests the length only before each step, so the last conversion may have gone past
    // the limit.
    if (out.size() > kReadoutChars) out.resize(kReadoutChars);
    return out;
}

std::string ReadoutNoDataFormat(const std::string& format, const std::u16string& noData) {
    std::string replacement = varnik::os::utf16ToUtf8(noData);
    // The replacement is literal text in the format.
    std::string escaped;
    // The result passes through FormatReadout later, where "%%" prints one '%'. An unescaped '%'
    // could be taken for a conversion there.
    for (char c : replacement)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    // Matches from the first conversion made of digits, dots and 'g' to the end of the line, so
    // any text behind it goes too: "%.1f %.1f %g dB" becomes "%.1f %.1f " followed by the no-data
    // text. Conversions ending in 'f' are left alone.
    static const std::regex conversion(R"(%[0-9\.]*[g].*)", std::regex::ECMAScript);
    std::string fmt = escaped;
    // regex_replace gives '$' a special meaning in the replacement, and "$$" stands for one '$'.
    // The increment inside insert steps over the added character, so it is not doubled again.
    for (std::size_t i = 0; i < fmt.size(); ++i)
        if (fmt[i] == '$') fmt.insert(i++, 1, '$');
    return std::regex_replace(format, conversion, fmt);
}

// Turns the second conversion, the time, into "%s" for the date text. An empty result means that
// the format has no second '%' with a character behind it, and ReadoutText then keeps the line
// with the numeric time.
std::string ReadoutDateFormat(const std::string& format) {
    const std::size_t first = format.find('%');
    if (first == std::string::npos) return {};
    const std::size_t second = format.find('%', first + 1);
    if (second == std::string::npos || second + 1 >= format.size()) return {};
    std::string f = format;
    f[second + 1] = 's';
    const std::size_t fAt = format.find('f', second + 1);
    // Blanks what is left of the old conversion so that the length of the format stays the same:
    // "%.2f" becomes "%s" and two spaces.
    if (fAt != std::string::npos && fAt >= second + 1 + 2)
        for (std::size_t i = second + 2; i <= fAt; ++i)
            f[i] = ' ';
    return f;
}

std::u16string DateText(double date, const char16_t* picture) {
    // Room for the longest picture used here, "dd.MM.yyyy HH:mm:ss", which gives 19 characters and
    // the terminating zero.
    char16_t text[20] = {};
    const CKytTime time(date);
    if (time.ConvertToString(text, 20, 1.0, picture, false) != 0) return {};
    return text;
}

} // namespace cindral

namespace {

// Stops at the first zero or at the field's size, so a field filled to its last character needs no
// terminator.
std::u16string fieldText(const char16_t* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n])
        ++n;
    return std::u16string(field, n);
}

} // namespace

std::u16string CCindralCtrl::ReadoutText() {
    cindral::CCindralModel& m = m_Model;
    const SpectrogramSettings& s = m.settings;
    // The settings may ask for more points or rows than are allocated. The smaller counts keep the
    // image index below in range.
    const int32_t size = std::min(s.size, m.allocatedSize());
    const int32_t number = std::min(s.number, m.allocatedNumber());
    if (!m.image || size <= 0 || number <= 0) return {};
    // The corrected point is written back to the model, so asking for the text can move the
    // cursor.
    m.cursor_point = std::clamp(m.cursor_point, 0, size - 1);
    const int32_t p = m.cursor_point;
    double x = 0;
    if (s.alt_coords == 1 && !m.x_coords.empty()) {
        const std::size_t last = std::min<std::size_t>(std::size_t(size), m.x_coords.size()) - 1;
        x = m.x_coords[std::min<std::size_t>(std::size_t(p), last)];
        // The limits are taken as the smaller and larger of the two ends because clamp needs them
        // in order, and the coordinates may run downwards.
        x = std::clamp<double>(x, std::min(m.x_coords[0], m.x_coords[last]),
                               std::max(m.x_coords[0], m.x_coords[last]));
    } else {
        x = double(p) * m_PointStep + s.x_first;
        x = std::clamp<double>(x, std::min(s.x_first, s.x_end), std::max(s.x_first, s.x_end));
    }
    int32_t row = m.cursor_row;
    // Once the ring is full, the oldest row lies just behind current_row. With 100 rows and
    // current_row 40, cursor row 0 is stored in row 41, and cursor row 70 gives 111, which wraps
    // to 11.
    if (m.ring_full) {
        row = m.cursor_row + m.current_row + 1;
        if (row >= number) row -= number;
    }
    row = std::clamp(row, 0, number - 1);
    // Rows lie allocatedSize() apart, which can be more than the number of points in use.
    double z = m.image[std::size_t(row) * std::size_t(m.allocatedSize()) + std::size_t(p)];
    // A NaN passes through this max unchanged, because its comparison is false, and so still
    // reaches the no-data branch below.
    if (m.m_MakeUpor != 0) z = std::max(z, m.m_UporNis);
    // Time follows the cursor's logical row, not the storage row, which jumps where the ring
    // wraps.
    const double time = double(m.cursor_row) * s.delta_t;
    std::string format = varnik::os::utf16ToUtf8(fieldText(s.m_sfrm2, 200));
    if (!std::isfinite(z))
        format = cindral::ReadoutNoDataFormat(format, cindral::UiTextOf(cindral::UiText::kNoData));
    std::string text = cindral::FormatReadout(
        format, {cindral::ReadoutArg::of(x), cindral::ReadoutArg::of(time), cindral::ReadoutArg::of(z)});
    if (m.ordinate_dates) {
        const std::string dated = cindral::ReadoutDateFormat(format);
        if (!dated.empty()) {
            double stamp = 0;
            if (m.cursor_row >= 0 && std::size_t(m.cursor_row) < m.row_times.size())
                stamp = m.row_times[std::size_t(m.cursor_row)];
            const std::string date =
                varnik::os::utf16ToUtf8(cindral::DateText(stamp, u"dd.MM.yyyy HH:mm:ss"));
            text = cindral::FormatReadout(dated, {cindral::ReadoutArg::of(x), cindral::ReadoutArg::of(date),
                                                  cindral::ReadoutArg::of(z)});
        }
    }
    return varnik::os::utf8ToUtf16(text);
}

// With uniform coordinates, point 0 maps to x_first and the last point to x_end: 101 points over 0
// to 50 put point 20 at 10. When neither kind of coordinates can be used, the result is 0.
double CCindralCtrl::GetMathCursorX() const {
    const cindral::CCindralModel& m = m_Model;
    const SpectrogramSettings& s = m.settings;
    const int32_t px = m.cursor_point;
    if (s.alt_coords == 0 && m.m_Size > 1)
        return double(s.x_first) + (double(s.x_end) - s.x_first) * px / double(m.m_Size - 1);
    if (s.alt_coords == 1 && !m.x_coords.empty()) {
        // Px is brought into range at the next paint: the nearer end meanwhile.
        const int32_t last =
            int32_t(std::min<std::size_t>(std::size_t(std::max(m.m_Size, 1)), m.x_coords.size())) - 1;
        return m.x_coords[std::size_t(std::clamp(px, 0, last))];
    }
    return 0;
}

void CCindralCtrl::SetMathCursorX(double v) {
    cindral::CCindralModel& m = m_Model;
    const SpectrogramSettings& s = m.settings;
    bool found = false;
    int32_t px = 0;
    if (s.alt_coords == 0 && m.m_Size >= 2) {
        // The inverse of GetMathCursorX: 10.2 on 101 points over 0 to 50 gives 20.4, so point 20.
        // Only the x_end side is limited here; a value before x_first gives a negative point,
        // which PlaceCursor clamps at the next paint.
        const double g =
            (std::min(double(s.x_end), v) - s.x_first) * (m.m_Size - 1) / (double(s.x_end) - s.x_first);
        // When x_first equals x_end the division gives no finite value, and the cursor stays where
        // it is.
        if (std::isfinite(g)) {
            // Rounds halves away from zero and limits the size before the cast, since converting a
            // double outside the int32_t range is undefined.
            const double a =
                std::min(std::floor(std::fabs(g) + 0.5), double(std::numeric_limits<int32_t>::max()));
            px = int32_t(g < 0 ? -a : a);
            found = true;
        }
    } else if (s.alt_coords == 1 && !m.x_coords.empty()) {
        const std::vector<float>& xc = m.x_coords;
        const int32_t last =
            int32_t(std::min<std::size_t>(std::size_t(std::max(m.m_Size, 1)), xc.size())) - 1;
        found = true;
        if (v <= xc[0])
            px = 0;
        else if (v >= xc[std::size_t(last)])
            px = last;
        else
            for (int32_t i = 1; i <= last; ++i) {
                if (!(v <= xc[std::size_t(i)])) continue;
                if (v == xc[std::size_t(i)])
                    px = i;
                else
                    px = xc[std::size_t(i)] / v >= v / xc[std::size_t(i - 1)] ? i - 1 : i;
                break;
            }
    }
    if (found) {
        // The model holds the point in three places, which must stay equal; PlaceCursor writes all
        // three as well.
        m.settings.px = m.cursor_point = m.m_Px = px;
        InvalidateControl();
    }
    SetModifiedFlag();
}

void CCindralCtrl::Formatxy(std::u16string_view format) {
    const std::u16string f = cindral::FilterReadoutFormat(format);
    // The whole field is cleared first, so a shorter format leaves no tail of a longer one.
    std::fill(std::begin(m_Model.settings.m_sfrm2), std::end(m_Model.settings.m_sfrm2), u'\0');
    std::copy(f.begin(), f.end(), m_Model.settings.m_sfrm2);
    InvalidateControl();
}

std::u16string CCindralCtrl::GetFormatXY() const {
    return fieldText(m_Model.settings.m_sfrm2, 200);
}
