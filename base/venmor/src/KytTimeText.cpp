// Times and OLE dates as text and back: pictures of date and time letters
// formatted run by run, strftime formats, the default short-date form, and
// the parser of pictures.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "internal.h"
#include "timetext_locale.h"
#include "varnik/os/text.h"
#include "varnik/os/wintypes.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

using namespace venmor;

namespace {

constexpr int32_t kErrNull = -10;
constexpr int32_t kErrEmpty = -14;
constexpr int32_t kErrSmall = -15;
constexpr int32_t kErrDate = -302;
constexpr int32_t kErrTimePart = -304;
constexpr int32_t kErrDatePart = -305;
constexpr int32_t kErrPicture = -306;
constexpr int32_t kErrMatch = -307;
// Far past year 30827, where the civil split ends even after a zone shift;
// below it the signed arithmetic of the shift and the rounding cannot overflow.
constexpr uint64_t kLastWritableSecond = uint64_t(1) << 62;
// The end of 9999-12-31, the last DATE the system splits.
constexpr double kDateLimit = 2'958'466.0;

// ---------------------------------------------------------------- locales

#define U(x) std::u16string_view(u##x)
const LocaleTable kLocales[] = {
    {"en-US",
     U("M/d/yyyy"),
     U("HH:mm:ss"),
     {U("Sunday"), U("Monday"), U("Tuesday"), U("Wednesday"), U("Thursday"), U("Friday"), U("Saturday")},
     {U("Sun"), U("Mon"), U("Tue"), U("Wed"), U("Thu"), U("Fri"), U("Sat")},
     {U("January"), U("February"), U("March"), U("April"), U("May"), U("June"), U("July"), U("August"),
      U("September"), U("October"), U("November"), U("December")},
     {U("January"), U("February"), U("March"), U("April"), U("May"), U("June"), U("July"), U("August"),
      U("September"), U("October"), U("November"), U("December")},
     {U("Jan"), U("Feb"), U("Mar"), U("Apr"), U("May"), U("Jun"), U("Jul"), U("Aug"), U("Sep"), U("Oct"),
      U("Nov"), U("Dec")},
     U("AM"),
     U("PM"),
     U("A.D.")},
    {"ru-RU",
     U("dd.MM.yyyy"),
     U("H:mm:ss"),
     {U("воскресенье"), U("понедельник"), U("вторник"), U("среда"), U("четверг"), U("пятница"), U("суббота")},
     {U("Вс"), U("Пн"), U("Вт"), U("Ср"), U("Чт"), U("Пт"), U("Сб")},
     {U("январь"), U("февраль"), U("март"), U("апрель"), U("май"), U("июнь"), U("июль"), U("август"),
      U("сентябрь"), U("октябрь"), U("ноябрь"), U("декабрь")},
     {U("января"), U("февраля"), U("марта"), U("апреля"), U("мая"), U("июня"), U("июля"), U("августа"),
      U("сентября"), U("октября"), U("ноября"), U("декабря")},
     {U("янв"), U("фев"), U("мар"), U("апр"), U("май"), U("июн"), U("июл"), U("авг"), U("сен"), U("окт"),
      U("ноя"), U("дек")},
     U("ДП"),
     U("ПП"),
     U("н. э.")},
    {"es-ES",
     U("dd/MM/yyyy"),
     U("H:mm:ss"),
     {U("domingo"), U("lunes"), U("martes"), U("miércoles"), U("jueves"), U("viernes"), U("sábado")},
     {U("dom."), U("lun."), U("mar."), U("mié."), U("jue."), U("vie."), U("sáb.")},
     {U("enero"), U("febrero"), U("marzo"), U("abril"), U("mayo"), U("junio"), U("julio"), U("agosto"),
      U("septiembre"), U("octubre"), U("noviembre"), U("diciembre")},
     {U("enero"), U("febrero"), U("marzo"), U("abril"), U("mayo"), U("junio"), U("julio"), U("agosto"),
      U("septiembre"), U("octubre"), U("noviembre"), U("diciembre")},
     {U("ene."), U("feb."), U("mar."), U("abr."), U("may."), U("jun."), U("jul."), U("ago."), U("sept."),
      U("oct."), U("nov."), U("dic.")},
     U("a. m."),
     U("p. m."),
     U("d. C.")},
};
#undef U

// ---------------------------------------------------------------- output

// Appends into the caller's buffer, always leaving room for the terminator.
struct Writer {
    char16_t* buf;
    uint32_t cap;
    uint32_t len = 0;
    bool overflow = false;

    void append(std::u16string_view s) {
        if (overflow) return;
        if (s.size() >= std::size_t(cap - len)) {
            overflow = true;
            return;
        }
        std::memcpy(buf + len, s.data(), s.size() * sizeof(char16_t));
        len += uint32_t(s.size());
    }
    Writer& operator+=(std::u16string_view s) {
        append(s);
        return *this;
    }
    Writer& operator+=(char16_t c) {
        append(std::u16string_view(&c, 1));
        return *this;
    }
    void finish() { buf[overflow ? 0 : len] = 0; }
};

template <typename Sink> void appendNumber(Sink& out, int64_t v, int minDigits) {
    char16_t tmp[24];
    char16_t* p = tmp + sizeof tmp / sizeof tmp[0];
    uint64_t u = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    int n = 0;
    do {
        *--p = char16_t(u'0' + u % 10);
        u /= 10;
        ++n;
    } while (u != 0);
    for (; n < minDigits; ++n)
        *--p = u'0';
    if (v < 0) *--p = u'-';
    out += std::u16string_view(p, std::size_t(tmp + sizeof tmp / sizeof tmp[0] - p));
}

// ---------------------------------------------------------------- rounding

struct Rounded {
    int64_t seconds;
    bool hasFraction = false;
    char16_t fraction[20] = {};
    uint32_t fractionLength = 0;
};

// Decimals of a resolution: the digits "%f" shows (six, correctly rounded as
// glibc's printf rounds them), trailing zeros cut.
int decimalsOf(double r) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 6);
    const char* dot = static_cast<const char*>(std::memchr(buf, '.', std::size_t(res.ptr - buf)));
    if (!dot) return 0;
    const char* end = res.ptr;
    while (end > dot + 1 && end[-1] == '0')
        --end;
    return int(end - dot - 1);
}

// The fraction text of m nanoseconds with `decimals` digits: ".123". A value
// that prints as a whole one carries into the seconds.
void fractionText(uint32_t m, int decimals, Rounded& out) {
    static constexpr uint32_t kPow10[] = {1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000,
                                          10'000,        1'000,       100,        10,        1};
    if (decimals >= 0 && decimals <= 9 && m % kPow10[decimals] == 0) {
        // Exact in decimal: the digits are those printf would give.
        uint32_t digits = m / kPow10[decimals];
        out.fractionLength = decimals > 0 ? uint32_t(decimals) + 1 : 0;
        if (decimals > 0) out.fraction[0] = u'.';
        for (int i = decimals; i >= 1; --i) {
            out.fraction[i] = char16_t(u'0' + digits % 10);
            digits /= 10;
        }
        out.hasFraction = true;
        return;
    }
    char buf[32];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, double(m) / 1e9, std::chars_format::fixed, decimals);
    const char* p = buf;
    if (*p == '1' && decimals > 0) {
        out.seconds += 1;
        std::memset(buf, '0', std::size_t(res.ptr - buf));
        if (decimals > 0) buf[1] = '.';
    }
    ++p; // the leading digit
    out.fractionLength = 0;
    for (; p < res.ptr && out.fractionLength < 19; ++p)
        out.fraction[out.fractionLength++] = char16_t(*p);
    out.hasFraction = true;
}

Rounded roundForText(int64_t seconds, uint32_t ns, double r) {
    Rounded out;
    out.seconds = seconds;
    if (!(r > 0 && r < 1)) {
        if (ns >= 500'000'000) out.seconds += 1;
        return out;
    }
    uint64_t step = uint64_t(std::floor(r * 1e9));
    if (step == 0) step = 1; // finer than a nanosecond
    uint64_t m = uint64_t(ns) + step / 2;
    m -= m % step;
    if (m >= kNsPerSecond) {
        out.seconds += 1;
        m -= kNsPerSecond;
    }
    fractionText(uint32_t(m), decimalsOf(r), out);
    return out;
}

std::u16string_view fractionView(const Rounded& r) {
    return {r.fraction, r.fractionLength};
}

// ---------------------------------------------------------------- parsing

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int32_t walkPicture(const char16_t* text, const char16_t* picture, SYSTEMTIME& st, double& fraction,
                    int64_t century) {
    fraction = 0;
    const char16_t* t = text;
    const char16_t* p = picture;
    while (*p && *t) {
        const char16_t c = *p;
        if (c == u'H' || c == u'M' || c == u'd' || c == u'm' || c == u's' || c == u'y') {
            if (!isDigit(*t)) return kErrMatch;
            uint32_t v = 0;
            while (isDigit(*t)) {
                v = v * 10 + uint32_t(*t - u'0');
                if (v > 65535) return kErrMatch;
                ++t;
            }
            while (*p == c)
                ++p;
            const uint16_t v16 = uint16_t(v);
            switch (c) {
            case u'H':
                st.wHour = v16;
                break;
            case u'M':
                st.wMonth = v16;
                break;
            case u'd':
                st.wDay = v16;
                break;
            case u'm':
                st.wMinute = v16;
                break;
            case u's':
                st.wSecond = v16;
                break;
            default:
                st.wYear = v < 100 ? uint16_t(v + uint32_t(century)) : v16;
                break;
            }
            if (c == u's' && *t == u'.') {
                ++t;
                double scale = 0.1;
                while (isDigit(*t)) {
                    fraction += double(*t - u'0') * scale;
                    scale /= 10;
                    ++t;
                }
            }
            continue;
        }
        if (c != *t) return kErrMatch;
        ++p;
        ++t;
    }
    return 0;
}

int64_t currentCentury(const SYSTEMTIME& nowUtc) {
    return nowUtc.wYear / 100 * 100;
}

SYSTEMTIME nowUtc() {
    CKytTime now;
    now.SetCurrentTime();
    return SYSTEMTIME(now);
}

// The default picture: short date, a blank, the time, as the locale gives them.
int32_t defaultPicture(std::u16string& picture) {
    const LocaleTable& loc = currentLocale();
    if (loc.shortDate.empty() || loc.shortDate.size() >= 32 || loc.time24.empty() || loc.time24.size() >= 32)
        return kErrPicture;
    picture.assign(loc.shortDate);
    picture += u' ';
    picture += loc.time24;
    return 0;
}

} // namespace

// ---------------------------------------------------------------- shared

namespace venmor {

const LocaleTable* findLocale(std::string_view tag) {
    for (const LocaleTable& t : kLocales)
        if (tag == t.tag) return &t;
    return nullptr;
}

const LocaleTable& currentLocale() {
    const char* v = std::getenv("LC_TIME");
    if (!v || !*v) v = std::getenv("LANG");
    if (v && v[0] && v[1] && (v[2] == 0 || v[2] == '_' || v[2] == '-' || v[2] == '.' || v[2] == '@')) {
        if (v[0] == 'r' && v[1] == 'u') return kLocales[1];
        if (v[0] == 'e' && v[1] == 's') return kLocales[2];
    }
    return kLocales[0];
}

bool civilFields(int64_t seconds, CivilFields& f) {
    int64_t days = seconds / 86'400;
    int64_t sod = seconds % 86'400;
    if (sod < 0) {
        sod += 86'400;
        days -= 1;
    }
    unsigned m, d;
    varnik::os::civilFromDays(days, f.year, m, d);
    if (f.year < 1601 || f.year > 30827) return false;
    f.month = m;
    f.day = d;
    f.dayOfWeek = varnik::os::weekdayFromDays(days);
    f.hour = unsigned(sod / 3600);
    f.minute = unsigned(sod / 60 % 60);
    f.second = unsigned(sod % 60);
    return true;
}

template <typename Sink>
void formatPictureInto(Sink& out, std::u16string_view pic, const CivilFields& f, const LocaleTable& loc,
                       PictureMode mode) {
    // In a date picture with a day number the month name takes its genitive form.
    bool genitive = false;
    if (mode == PictureMode::Date)
        for (std::size_t i = 0; i < pic.size();) {
            std::size_t j = i;
            while (j < pic.size() && pic[j] == pic[i])
                ++j;
            if (pic[i] == u'd' && j - i <= 2) genitive = true;
            i = j;
        }
    for (std::size_t i = 0; i < pic.size();) {
        const char16_t c = pic[i];
        if (c == u'\'') {
            // Quoted text is literal; two quotes stand for one.
            std::size_t j = i + 1;
            for (; j < pic.size(); ++j) {
                if (pic[j] != u'\'') {
                    out += char16_t(pic[j]);
                } else if (j + 1 < pic.size() && pic[j + 1] == u'\'') {
                    out += u'\'';
                    ++j;
                } else {
                    break;
                }
            }
            i = j + 1;
            continue;
        }
        std::size_t j = i;
        while (j < pic.size() && pic[j] == c)
            ++j;
        const std::size_t n = j - i;
        bool done = true;
        if (mode == PictureMode::Date) {
            switch (c) {
            case u'd':
                if (n <= 2)
                    appendNumber(out, f.day, int(n));
                else
                    out += n == 3 ? loc.daysAbbr[f.dayOfWeek] : loc.days[f.dayOfWeek];
                break;
            case u'M':
                if (n <= 2)
                    appendNumber(out, f.month, int(n));
                else if (n == 3)
                    out += loc.monthsAbbr[f.month - 1];
                else
                    out += genitive ? loc.monthsGenitive[f.month - 1] : loc.months[f.month - 1];
                break;
            case u'y':
                if (n <= 2)
                    appendNumber(out, f.year % 100, int(n));
                else
                    appendNumber(out, f.year, 4);
                break;
            case u'g':
                out += loc.era;
                break;
            default:
                done = false;
            }
        } else {
            switch (c) {
            case u'h':
                appendNumber(out, f.hour % 12 == 0 ? 12 : f.hour % 12, n >= 2 ? 2 : 1);
                break;
            case u'H':
                appendNumber(out, f.hour, n >= 2 ? 2 : 1);
                break;
            case u'm':
                appendNumber(out, f.minute, n >= 2 ? 2 : 1);
                break;
            case u's':
                appendNumber(out, f.second, n >= 2 ? 2 : 1);
                break;
            case u't': {
                const std::u16string_view marker = f.hour < 12 ? loc.am : loc.pm;
                out += n == 1 ? marker.substr(0, 1) : marker;
                break;
            }
            default:
                done = false;
            }
        }
        if (!done) out += pic.substr(i, n);
        i = j;
    }
}

void formatPicture(std::u16string& out, std::u16string_view pic, const CivilFields& f, const LocaleTable& loc,
                   PictureMode mode) {
    formatPictureInto(out, pic, f, loc, mode);
}

} // namespace venmor

// ---------------------------------------------------------------- CKytTime

int32_t CKytTime::ConvertToString(char16_t* out, uint32_t size, double resolution, const char16_t* picture,
                                  bool local) const {
    if (!out) return kErrNull;
    if (size == 0) return kErrSmall;
    out[0] = 0;
    try {
        // A stored huge value cannot be written (and would overflow below).
        if (m_seconds > kLastWritableSecond) return kErrDatePart;
        int64_t s = int64_t(m_seconds);
        if (local) s -= GetTimeBiasInSeconds();
        const Rounded r = roundForText(s, m_nanoseconds, resolution);
        CivilFields f;
        if (!civilFields(r.seconds, f)) return kErrDatePart;
        const LocaleTable& loc = currentLocale();
        Writer w{out, size};
        if (!picture || !*picture) {
            formatPictureInto(w, loc.shortDate, f, loc, PictureMode::Date);
            w += u' ';
            formatPictureInto(w, loc.time24, f, loc, PictureMode::Time);
            if (r.hasFraction) w += fractionView(r);
        } else {
            // Each run of one repeated letter is formatted on its own: as a
            // date element when it is one, else as a time element, else as
            // the literal text it is.
            for (const char16_t* p = picture; *p;) {
                const char16_t c = *p;
                const char16_t* q = p;
                while (*q == c)
                    ++q;
                const std::u16string_view run(p, std::size_t(q - p));
                const bool dateLetter = c == u'd' || c == u'M' || c == u'y' || c == u'g';
                if (c != u'\'')
                    formatPictureInto(w, run, f, loc, dateLetter ? PictureMode::Date : PictureMode::Time);
                if (r.hasFraction && c == u's') w.append(fractionView(r));
                if (w.overflow) break;
                p = q;
            }
        }
        w.finish();
        return w.overflow ? kErrSmall : 0;
    } catch (...) {
        out[0] = 0;
        return -1;
    }
}

int32_t CKytTime::ConvertToStringWithFormat(char16_t* out, uint32_t size, double resolution,
                                            const char16_t* format, bool local) const {
    if (!out || !format) {
        if (out && size > 0) out[0] = 0;
        return kErrNull;
    }
    if (size == 0) return kErrSmall;
    out[0] = 0;
    try {
        // A stored huge value cannot be written (and would overflow below).
        if (m_seconds > kLastWritableSecond) return kErrDatePart;
        int64_t s = int64_t(m_seconds);
        if (local) s -= GetTimeBiasInSeconds();
        const Rounded r = roundForText(s, m_nanoseconds, resolution);
        CivilFields f;
        if (!civilFields(r.seconds, f)) return kErrDatePart;
        std::tm tm{};
        tm.tm_year = int(f.year - 1900);
        tm.tm_mon = int(f.month) - 1;
        tm.tm_mday = int(f.day);
        tm.tm_hour = int(f.hour);
        tm.tm_min = int(f.minute);
        tm.tm_sec = int(f.second);
        tm.tm_wday = int(f.dayOfWeek);
        tm.tm_yday =
            int(varnik::os::daysFromCivil(f.year, f.month, f.day) - varnik::os::daysFromCivil(f.year, 1, 1));
        tm.tm_isdst = 0;
        tm.tm_gmtoff = 0;
        tm.tm_zone = "UTC";
        const std::string fmt = varnik::os::utf16ToUtf8(format);
        // A zero from strftime means "did not fit" or "produced nothing": with
        // a scratch buffer far larger than any sensible text, it means nothing.
        std::string text(4096 + fmt.size() * 64, '\0');
        const std::size_t n = fmt.empty() ? 0 : strftime(text.data(), text.size(), fmt.c_str(), &tm);
        text.resize(n);
        const std::u16string wide = varnik::os::utf8ToUtf16(text);
        Writer w{out, size};
        w.append(wide);
        if (r.hasFraction) w.append(fractionView(r));
        w.finish();
        return w.overflow ? kErrSmall : 0;
    } catch (...) {
        out[0] = 0;
        return -1;
    }
}

int32_t CKytTime::ConvertFromString(const char16_t* text, const char16_t* picture, bool local) {
    if (!text) return kErrNull;
    if (!*text) return kErrEmpty;
    try {
        std::u16string pic;
        if (picture && *picture) {
            pic = picture;
        } else if (const int32_t rc = defaultPicture(pic); rc != 0) {
            return rc;
        }
        SYSTEMTIME st{};
        double fraction = 0;
        if (const int32_t rc = walkPicture(text, pic.c_str(), st, fraction, currentCentury(nowUtc()));
            rc != 0)
            return rc;
        FILETIME ft;
        if (!varnik::os::systemTimeToFileTime(st, ft)) {
            Zero();
            return kErrMatch; // the fields form no date
        }
        CKytTime t(ft);
        if (local) {
            // Local text of the first hours of 1970 east of UTC would lie
            // before 1970: no time of this type.
            const int64_t bias = GetTimeBiasInSeconds();
            if (bias < 0 && t.m_seconds < uint64_t(-bias)) {
                Zero();
                return kErrMatch;
            }
            t.m_seconds += uint64_t(bias);
        }
        const double ns = std::floor(fraction * 1e9);
        t.m_nanoseconds = ns >= 999'999'999.0 ? 999'999'999u : uint32_t(ns);
        SetValues(t.m_seconds, t.m_nanoseconds);
        return TestTimeValue();
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------- DATE text

namespace {

// Appends one picture part formatted as a date or a time. As with the
// system's formatting, a text that is empty or does not fit fails first
// (-15); one that fits but holds no element of the part's kind gives that
// kind's code.
int32_t appendPart(std::u16string& out, std::u16string_view part, const CivilFields& f,
                   const LocaleTable& loc, PictureMode mode, uint32_t size) {
    std::u16string text;
    formatPicture(text, part, f, loc, mode);
    if (text.empty() || out.size() + text.size() + 1 > size) return kErrSmall;
    if (text == part) return mode == PictureMode::Date ? kErrDatePart : kErrTimePart;
    out += text;
    return 0;
}

int32_t appendFraction(std::u16string& out, const Rounded& r, uint32_t size) {
    if (!r.hasFraction) return 0;
    if (out.size() + r.fractionLength + 1 > size) return kErrSmall;
    out += fractionView(r);
    return 0;
}

int32_t dateToString(double date, std::u16string& out, uint32_t size, double resolution,
                     const char16_t* picture) {
    // Negative, NaN, or past what splits into fields (the bound also keeps the
    // conversions to integers below defined).
    if (!(date >= 0) || !(date < kDateLimit)) return kErrDate;
    const bool fractional = resolution > 0 && resolution < 1;
    // Rounded to the nearest multiple of the resolution itself (r / 86,400
    // days, counted from DATE 0), half-way up. The multiple is taken in long
    // double and then to the nanosecond, so a whole second does not come out
    // a hair below itself, and a step that is no whole number of nanoseconds
    // (r = 1/3) does not drift over the 3.9e9 s since 1899.
    Rounded r;
    const long double secondsLd = static_cast<long double>(date) * 86'400.0L;
    if (fractional) {
        const long double step = resolution < 1e-9 ? 1e-9L : static_cast<long double>(resolution);
        const long double q = std::floor(secondsLd / step + 0.5L);
        const __int128 total = static_cast<__int128>(std::round(q * step * 1e9L));
        r.seconds = int64_t(total / kNsPerSecond);
        fractionText(uint32_t(total % kNsPerSecond), decimalsOf(resolution), r);
    } else {
        r.seconds = int64_t(std::floor(secondsLd + 0.5L));
    }
    CivilFields f;
    if (!civilFields(r.seconds - varnik::os::kDaysFrom1899To1970 * kSecondsPerDay, f) || f.year < 100 ||
        f.year > 9999)
        return kErrDate;
    const LocaleTable& loc = currentLocale();

    if (!picture || !*picture) {
        formatPicture(out, loc.shortDate, f, loc, PictureMode::Date);
        out += u' ';
        formatPicture(out, loc.time24, f, loc, PictureMode::Time);
        if (out.size() + 1 > size) return kErrSmall;
        return appendFraction(out, r, size);
    }
    const std::u16string_view pic(picture);
    const std::size_t blank = pic.find(u' ');
    if (blank == std::u16string_view::npos) {
        std::u16string asTime;
        formatPicture(asTime, pic, f, loc, PictureMode::Time);
        if (!asTime.empty() && asTime != pic) {
            if (asTime.size() + 1 > size) return kErrSmall;
            out = asTime;
            return appendFraction(out, r, size);
        }
        return appendPart(out, pic, f, loc, PictureMode::Date, size);
    }
    const std::u16string_view first = pic.substr(0, blank), second = pic.substr(blank + 1);
    if (first.size() > 31) return kErrDatePart;
    std::u16string asDate;
    formatPicture(asDate, first, f, loc, PictureMode::Date);
    if (!asDate.empty() && asDate != first) {
        if (asDate.size() + 2 > size) return kErrSmall;
        out = asDate;
        out += u' ';
        if (const int32_t rc = appendPart(out, second, f, loc, PictureMode::Time, size); rc != 0) return rc;
        return appendFraction(out, r, size);
    }
    if (const int32_t rc = appendPart(out, first, f, loc, PictureMode::Time, size); rc != 0) return rc;
    if (const int32_t rc = appendFraction(out, r, size); rc != 0) return rc;
    if (out.size() + 2 > size) return kErrSmall;
    out += u' ';
    return appendPart(out, second, f, loc, PictureMode::Date, size);
}

} // namespace

extern "C" {

int32_t ktDATEtoString(double date, char16_t* out, uint32_t size, double resolution,
                       const char16_t* picture) {
    if (!out) return kErrNull;
    if (size == 0) return kErrEmpty;
    out[0] = 0;
    try {
        std::u16string text;
        const int32_t rc = dateToString(date, text, size, resolution, picture);
        if (rc != 0) return rc;
        if (text.size() + 1 > size) return kErrSmall;
        std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
        out[text.size()] = 0;
        return 0;
    } catch (...) {
        out[0] = 0;
        return -1;
    }
}

int32_t ktStringToDATE(const char16_t* text, double* date, const char16_t* picture) {
    if (!text || !date) return kErrNull;
    if (!*text) return kErrEmpty;
    try {
        std::u16string pic;
        if (picture && *picture) {
            pic = picture;
        } else if (const int32_t rc = defaultPicture(pic); rc != 0) {
            return rc;
        }
        SYSTEMTIME st = nowUtc();
        st.wMilliseconds = 0;
        double fraction = 0;
        if (const int32_t rc = walkPicture(text, pic.c_str(), st, fraction, currentCentury(st)); rc != 0)
            return rc;
        double d = 0;
        if (!varnik::os::systemTimeToVariantTime(st, d)) return kErrDatePart;
        *date = d + fraction / 86'400.0;
        return 0;
    } catch (...) {
        return -1;
    }
}

} // extern "C"
