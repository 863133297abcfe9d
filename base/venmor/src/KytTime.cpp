// CKytTime: absolute UTC instants and their conversions to the Windows time
// forms and to calendar fields.
#include <cmath>
#include <ctime>

#include "internal.h"
#include "venmor/KytTime.h"

using namespace varnik::os;
using venmor::kNsPerSecond;

namespace {

// One tick is 100 nanoseconds, so converting to ticks drops the last two digits of the
// nanoseconds: 250 ns become 2 ticks.
constexpr uint64_t kTicksPerSecond = 10'000'000;

uint64_t fileTimeValue(uint64_t seconds, uint32_t ns) {
    // Wraps like the unsigned arithmetic it stands for: a local shift below
    // 1970 still gives the right FILETIME, a value past year 30827 is refused
    // by the split.
    return (seconds + uint64_t(kSecondsFrom1601To1970)) * kTicksPerSecond + ns / 100;
}

// Seconds are unsigned from 1970, so earlier file times become zero. For example, 15,000,001 ticks
// after 1970 give 1 second and 500,000,100 ns.
void fromFileTime(uint64_t ft, uint64_t& seconds, uint32_t& ns) {
    if (ft < kFileTimeOf1970) {
        seconds = 0;
        ns = 0;
        return;
    }
    seconds = (ft - kFileTimeOf1970) / kTicksPerSecond;
    ns = uint32_t((ft - kFileTimeOf1970) % kTicksPerSecond) * 100;
}

// Dates count days, with 1970-01-01 at 25569, so 25569.5 gives 43,200 seconds. For present-day
// dates a double resolves a bit under a microsecond, so the lower nanosecond digits carry no
// information.
void fromDate(double d, uint64_t& seconds, uint32_t& ns) {
    seconds = 0;
    ns = 0;
    if (!(d > kDateOf1970)) return; // NaN, d <= 0, and everything before 1970
    const double x = (d - kDateOf1970) * 86'400.0;
    // This is 2^64. Casting a double that large to uint64_t would be undefined, so such dates,
    // infinity included, stop at the largest second.
    if (x >= 18446744073709551616.0) {
        seconds = UINT64_MAX;
        return;
    }
    seconds = uint64_t(std::floor(x));
    const double f = std::floor((x - double(seconds)) * 1e9);
    // Rounding in the subtraction could push the fraction outside its range; the clamp keeps
    // nanoseconds between 0 and 999,999,999.
    ns = f <= 0.0 ? 0u : f >= 999'999'999.0 ? 999'999'999u : uint32_t(f);
}

// Fields that cannot form a FILETIME give the zero time; no error reaches the caller.
void fromSystemTime(const SYSTEMTIME& st, uint64_t& seconds, uint32_t& ns) {
    FILETIME ft;
    if (systemTimeToFileTime(st, ft)) {
        fromFileTime(ft.value(), seconds, ns);
    } else {
        seconds = 0;
        ns = 0;
    }
}

// The calendar conversion of the field constructors and toCTime: the fields
// as local time through mktime, daylight saving decided by the C library.
int64_t localFieldsToSeconds(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second) {
    // The day is checked only against 31. mktime carries a day past the month's end onward, so 31
    // April becomes 1 May.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        throw CKytTimeException(CKytTimeException::kFail);
    tzset();
    std::tm tm{};
    tm.tm_year = int(year) - 1900;
    tm.tm_mon = int(month) - 1;
    tm.tm_mday = int(day);
    tm.tm_hour = int(hour);
    tm.tm_min = int(minute);
    tm.tm_sec = int(second);
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (t == time_t(-1)) throw CKytTimeException(CKytTimeException::kInvalidArg);
    return int64_t(t);
}

// `seconds` comes from mktime, which read the fields as local time. If they were meant as UTC, the
// bias is taken off again: with a bias of -60 minutes, 12:00 came back as 11:00 UTC, and
// subtracting -3600 restores 12:00. 2500 milliseconds add 2 seconds and leave 500,000,000 ns. A
// result before 1970 becomes zero.
void fieldResult(int64_t seconds, uint16_t millisecond, bool local, uint64_t& outSeconds, uint32_t& outNs) {
    // Milliseconds of 1000 or more carry into the seconds rather than leaving
    // nanoseconds past 10^9 (or overflowing them).
    seconds += millisecond / 1000;
    if (!local) seconds -= int64_t(venmor::biasMinutes()) * 60;
    if (seconds < 0) {
        outSeconds = 0;
        outNs = 0;
        return;
    }
    outSeconds = uint64_t(seconds);
    outNs = uint32_t(millisecond % 1000) * 1'000'000;
}

} // namespace

const char* CKytTimeException::what() const noexcept {
    return m_hr == kFail ? "CKytTime: a calendar field is out of range (E_FAIL)"
                         : "CKytTime: the calendar conversion failed (E_INVALIDARG)";
}

// Copying clears m_reserved, whereas copy assignment leaves the target's value alone.
CKytTime::CKytTime(const CKytTime& o) noexcept
    : m_seconds(o.m_seconds), m_nanoseconds(o.m_nanoseconds), m_reserved(0) {}
CKytTime::CKytTime(const FILETIME& ft) noexcept : m_reserved(0) {
    fromFileTime(ft.value(), m_seconds, m_nanoseconds);
}
CKytTime::CKytTime(const SYSTEMTIME& st) noexcept : m_reserved(0) {
    fromSystemTime(st, m_seconds, m_nanoseconds);
}
CKytTime::CKytTime(const double& date) noexcept : m_reserved(0) {
    fromDate(date, m_seconds, m_nanoseconds);
}
// Goes through the int64_t constructor, so the result has whole seconds and a negative CTime
// becomes zero.
CKytTime::CKytTime(const CTime& time) noexcept : CKytTime(time.GetTime()) {}
CKytTime::CKytTime(const int64_t& seconds) noexcept
    : m_seconds(seconds < 0 ? 0 : uint64_t(seconds)), m_nanoseconds(0), m_reserved(0) {}
CKytTime::CKytTime(const KytHeader& h) noexcept
    : m_seconds(h.seconds), m_nanoseconds(h.nanoseconds), m_reserved(0) {}
// A date whose status is not valid leaves the time zero.
CKytTime::CKytTime(const COleDateTime& date) noexcept : m_seconds(0), m_nanoseconds(0), m_reserved(0) {
    if (date.GetStatus() == COleDateTime::valid) fromDate(date.m_dt, m_seconds, m_nanoseconds);
}

// Month 0 and day 0 count as 1. Other fields out of range throw kFail, and a failed mktime throws
// kInvalidArg.
CKytTime::CKytTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                   uint16_t second, uint16_t millisecond, bool local)
    : m_reserved(0) {
    const int64_t s = localFieldsToSeconds(year, month ? month : 1, day ? day : 1, hour, minute, second);
    fieldResult(s, millisecond, local, m_seconds, m_nanoseconds);
}

// Converts 1 January at the given clock time, then adds whole days. Day 60 adds 59 days, which is
// 1 March in 2023 but 29 February in 2024. Day 0 counts as 1, and a day past the year's end runs
// on into the next year.
CKytTime::CKytTime(uint16_t year, uint16_t dayOfYear, uint16_t hour, uint16_t minute, uint16_t second,
                   uint16_t millisecond, bool local)
    : m_reserved(0) {
    int64_t s = localFieldsToSeconds(year, 1, 1, hour, minute, second);
    s += (int64_t(dayOfYear ? dayOfYear : 1) - 1) * venmor::kSecondsPerDay;
    fieldResult(s, millisecond, local, m_seconds, m_nanoseconds);
}

// m_reserved is not copied and keeps the target's old value.
CKytTime& CKytTime::operator=(const CKytTime& o) noexcept {
    m_seconds = o.m_seconds;
    m_nanoseconds = o.m_nanoseconds;
    return *this;
}
CKytTime& CKytTime::operator=(const FILETIME& ft) noexcept {
    fromFileTime(ft.value(), m_seconds, m_nanoseconds);
    return *this;
}
CKytTime& CKytTime::operator=(const SYSTEMTIME& st) noexcept {
    fromSystemTime(st, m_seconds, m_nanoseconds);
    return *this;
}
CKytTime& CKytTime::operator=(const double& date) noexcept {
    fromDate(date, m_seconds, m_nanoseconds);
    return *this;
}
CKytTime& CKytTime::operator=(const CTime& time) noexcept {
    return *this = time.GetTime();
}
CKytTime& CKytTime::operator=(const int64_t& seconds) noexcept {
    m_seconds = seconds < 0 ? 0 : uint64_t(seconds);
    m_nanoseconds = 0;
    return *this;
}
CKytTime& CKytTime::operator=(const KytHeader& h) noexcept {
    m_seconds = h.seconds;
    m_nanoseconds = h.nanoseconds;
    return *this;
}
// Zeroes the time first, so an invalid date can't leave the old time behind. Unlike the other
// assignments it also clears m_reserved.
CKytTime& CKytTime::operator=(const COleDateTime& date) noexcept {
    m_seconds = 0;
    m_nanoseconds = 0;
    if (date.GetStatus() == COleDateTime::valid) fromDate(date.m_dt, m_seconds, m_nanoseconds);
    m_reserved = 0;
    return *this;
}

uint64_t CKytTime::GetSeconds() const {
    return m_seconds;
}
uint64_t CKytTime::GetSeconds() {
    return m_seconds;
}
uint32_t CKytTime::GetNanoseconds() const {
    return m_nanoseconds;
}
uint32_t CKytTime::GetNanoseconds() {
    return m_nanoseconds;
}
// Stores both values unchanged. Arithmetic and comparison expect nanoseconds below 10^9, and
// nothing here carries an excess.
void CKytTime::SetValues(uint64_t seconds, uint32_t nanoseconds) {
    m_seconds = seconds;
    m_nanoseconds = nanoseconds;
}
void CKytTime::Zero() {
    SetValues(0, 0);
}

// A negative span works through unsigned wraparound: its seconds become a huge number whose sum
// wraps back. 10.2 s plus -0.1 s, held as -1 s and 900,000,000 ns, first gives 9 s and
// 1,100,000,000 ns, then carries to 10.1 s. Two nanosecond parts below 10^9 can't overflow 32
// bits, and one carry is enough.
CKytTime CKytTime::operator+(const CKytTimeSpan& span) const {
    CKytTime r(m_seconds + uint64_t(span.GetSeconds()), m_nanoseconds + span.GetNanoseconds());
    if (r.m_nanoseconds >= kNsPerSecond) {
        r.m_seconds += 1;
        r.m_nanoseconds -= kNsPerSecond;
    }
    return r;
}
CKytTime CKytTime::operator+(const CKytTimeSpan& span) {
    // The cast picks the const overload; without it this function would call itself forever.
    return static_cast<const CKytTime&>(*this) + span;
}
CKytTime& CKytTime::operator+=(const CKytTimeSpan& span) {
    const CKytTime r = static_cast<const CKytTime&>(*this) + span;
    SetValues(r.m_seconds, r.m_nanoseconds);
    return *this;
}
// Borrows a second when the nanoseconds fall short: 10.1 s minus 0.2 s gives 9 s and 900,000,000
// ns. Going below zero wraps and is not clamped.
CKytTime CKytTime::operator-(const CKytTimeSpan& span) const {
    const uint32_t n = span.GetNanoseconds();
    if (m_nanoseconds < n)
        return CKytTime(m_seconds - uint64_t(span.GetSeconds()) - 1, m_nanoseconds + kNsPerSecond - n);
    return CKytTime(m_seconds - uint64_t(span.GetSeconds()), m_nanoseconds - n);
}
CKytTime& CKytTime::operator-=(const CKytTimeSpan& span) {
    const CKytTime r = *this - span;
    SetValues(r.m_seconds, r.m_nanoseconds);
    return *this;
}
// The result may be negative, with nanoseconds still counting upward: 10.2 s minus 10.5 s gives -1
// s and 700,000,000 ns, which is -0.3 s.
CKytTimeSpan CKytTime::operator-(const CKytTime& o) const {
    if (m_nanoseconds < o.m_nanoseconds)
        return CKytTimeSpan(int64_t(m_seconds - o.m_seconds - 1),
                            m_nanoseconds + kNsPerSecond - o.m_nanoseconds);
    return CKytTimeSpan(int64_t(m_seconds - o.m_seconds), m_nanoseconds - o.m_nanoseconds);
}

// Compares the stored parts, so equal instants match only when both hold nanoseconds below 10^9; 1
// s with 10^9 ns would differ from 2 s.
bool CKytTime::operator==(const CKytTime& o) const {
    return m_seconds == o.m_seconds && m_nanoseconds == o.m_nanoseconds;
}
bool CKytTime::operator!=(const CKytTime& o) const {
    return !(*this == o);
}
bool CKytTime::operator<(const CKytTime& o) const {
    return m_seconds < o.m_seconds || (m_seconds == o.m_seconds && m_nanoseconds < o.m_nanoseconds);
}
bool CKytTime::operator>(const CKytTime& o) const {
    return o < *this;
}
bool CKytTime::operator<=(const CKytTime& o) const {
    return !(o < *this);
}
bool CKytTime::operator>=(const CKytTime& o) const {
    return !(*this < o);
}
bool CKytTime::IsZero() const {
    return m_seconds == 0 && m_nanoseconds == 0;
}
bool CKytTime::IsNotZero() const {
    return !IsZero();
}
bool CKytTime::IsEqualIntegerNumSec() const {
    return m_nanoseconds == 0;
}
bool CKytTime::IsEqualIntegerNumTenthsSec() const {
    return m_nanoseconds == 100'000'000;
}

// The rounding helpers see only the nanoseconds, so they are given this callback to add a second.
#define VENMOR_CARRY [this] { m_seconds += 1; }
// A half rounds up: 1.5 s becomes 2 s, 1.499999999 s becomes 1 s. The seconds must be settled
// before the nanoseconds are cleared.
void CKytTime::RoundSeconds() {
    if (m_nanoseconds >= 500'000'000) m_seconds += 1;
    m_nanoseconds = 0;
}
void CKytTime::RoundSecondsUp() {
    if (m_nanoseconds != 0) m_seconds += 1;
    m_nanoseconds = 0;
}
void CKytTime::RoundSecondsDown() {
    m_nanoseconds = 0;
}
void CKytTime::RoundTenthsSeconds() {
    venmor::roundTenths(m_nanoseconds, false, VENMOR_CARRY);
}
void CKytTime::RoundTenthsSecondsUp() {
    venmor::roundTenths(m_nanoseconds, true, VENMOR_CARRY);
}
// Integer division cuts to the tenth, 270,000,000 to 200,000,000, so no carry can arise.
void CKytTime::RoundTenthsSecondsDown() {
    m_nanoseconds = m_nanoseconds / 100'000'000 * 100'000'000;
}
void CKytTime::RoundMilliSeconds() {
    venmor::roundToMultiple(m_nanoseconds, 1'000'000, VENMOR_CARRY);
}
void CKytTime::RoundMicroSeconds() {
    venmor::roundToMultiple(m_nanoseconds, 1'000, VENMOR_CARRY);
}
#undef VENMOR_CARRY

CKytTime::operator FILETIME() const {
    return FILETIME::fromValue(fileTimeValue(m_seconds, m_nanoseconds));
}
// A time the split refuses comes back with all fields zero instead of an error.
CKytTime::operator SYSTEMTIME() const {
    SYSTEMTIME st{};
    if (!fileTimeToSystemTime(FILETIME::fromValue(fileTimeValue(m_seconds, m_nanoseconds)), st))
        st = SYSTEMTIME{};
    return st;
}
// The zero time gives the date of 1970, not 0, so callers that treat zero as "no time" must test
// for it beforehand.
CKytTime::operator double() const {
    return (double(m_nanoseconds) / 1e9 + double(m_seconds)) / 86'400.0 + kDateOf1970;
}
// Rounds to the nearest second, so 5.5 s gives 6 where GetSeconds gives 5.
CKytTime::operator int64_t() const {
    return int64_t(m_seconds + (m_nanoseconds >= 500'000'000 ? 1 : 0));
}
CKytTime::operator COleDateTime() const {
    return COleDateTime(double(*this));
}
COleDateTime CKytTime::toCOleDateTime() const {
    return COleDateTime(double(*this));
}
CKytTime::operator CTime() const {
    return toCTime();
}

// Splits the instant into local fields and turns those back into seconds with mktime. Nanoseconds
// are dropped, not rounded as in the int64_t conversion. Unlike that conversion it can throw, so
// callers must be ready for CKytTimeException.
CTime CKytTime::toCTime() const {
    const uint64_t ft = fileTimeValue(m_seconds, m_nanoseconds);
    if (ft == 0) return CTime(0);
    SYSTEMTIME utc;
    // Only the success of the split matters here: it refuses instants outside the SYSTEMTIME
    // range, and the fields in `utc` are not used.
    if (!fileTimeToSystemTime(FILETIME::fromValue(ft), utc))
        throw CKytTimeException(CKytTimeException::kInvalidArg);
    // The local fields under the zone's current rules, daylight saving included.
    tzset();
    const time_t t = time_t(int64_t(ft / kTicksPerSecond) - kSecondsFrom1601To1970);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) throw CKytTimeException(CKytTimeException::kInvalidArg);
    const int64_t year = int64_t(tm.tm_year) + 1900;
    if (year < 1900) return CTime(0);
    if (year > 65535) throw CKytTimeException(CKytTimeException::kInvalidArg);
    return CTime(localFieldsToSeconds(unsigned(year), unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday),
                                      unsigned(tm.tm_hour), unsigned(tm.tm_min), unsigned(tm.tm_sec)));
}

// The bias is UTC minus local time, so local is UTC minus this value. A bias of 300 minutes gives
// 18,000 seconds.
int64_t CKytTime::GetTimeBiasInSeconds() {
    return int64_t(venmor::biasMinutes()) * 60;
}

namespace {

// The calendar fields of the getters: -308 after TimeMax, else the split of
// the (shifted) FILETIME, all fields 0 when it is refused.
int32_t splitFields(const CKytTime& t, SYSTEMTIME& st, bool local) {
    st = SYSTEMTIME{};
    if (t.TestTimeValue() != 0) return -308;
    uint64_t s = t.GetSeconds();
    // May wrap below zero, and fileTimeValue wraps it back: time zero with a bias of 300 minutes
    // yields 19:00 on 31 December 1969.
    if (local) s -= uint64_t(int64_t(venmor::biasMinutes()) * 60);
    if (!fileTimeToSystemTime(FILETIME::fromValue(fileTimeValue(s, t.GetNanoseconds())), st))
        st = SYSTEMTIME{};
    return 0;
}

} // namespace

// Each getter clears its output first, so it reads 0 when -308 is returned. A return of 0 with
// zero fields means the split was refused, so check the value as well as the code.
#define VENMOR_GETTER(name, field)                                                                           \
    int32_t CKytTime::name(uint16_t& out, bool local) const {                                                \
        out = 0;                                                                                             \
        SYSTEMTIME st;                                                                                       \
        const int32_t rc = splitFields(*this, st, local);                                                    \
        if (rc == 0) out = st.field;                                                                         \
        return rc;                                                                                           \
    }
VENMOR_GETTER(GetYear, wYear)
VENMOR_GETTER(GetMonth, wMonth)
VENMOR_GETTER(GetDay, wDay)
VENMOR_GETTER(GetHour, wHour)
VENMOR_GETTER(GetMinute, wMinute)
VENMOR_GETTER(GetDayOfWeek, wDayOfWeek)
#undef VENMOR_GETTER

int32_t CKytTime::GetSecond(double& second) const {
    second = 0;
    SYSTEMTIME st;
    const int32_t rc = splitFields(*this, st, false);
    // The fraction comes from the stored nanoseconds because SYSTEMTIME holds only milliseconds:
    // 59 s and 250,000,000 ns give 59.25.
    if (rc == 0) second = double(st.wSecond) + double(m_nanoseconds) / 1e9;
    return rc;
}

// One split supplies the fields, so they belong to the same instant. On an error they are all
// zero.
int32_t CKytTime::GetAll(double& second, uint16_t& minute, uint16_t& hour, uint16_t& day, uint16_t& month,
                         uint16_t& year, bool local) const {
    second = 0;
    minute = hour = day = month = year = 0;
    SYSTEMTIME st;
    const int32_t rc = splitFields(*this, st, local);
    if (rc != 0) return rc;
    second = double(st.wSecond) + double(m_nanoseconds) / 1e9;
    minute = st.wMinute;
    hour = st.wHour;
    day = st.wDay;
    month = st.wMonth;
    year = st.wYear;
    return 0;
}

int32_t CKytTime::GetDayOfYear(uint16_t& dayOfYear, bool local) const {
    dayOfYear = 0;
    if (TestTimeValue() != 0) return -308;
    // Signed here, because the local shift may take the seconds below zero.
    int64_t s = int64_t(m_seconds);
    if (local) s -= GetTimeBiasInSeconds();
    const double date = (double(m_nanoseconds) / 1e9 + double(s)) / 86'400.0 + kDateOf1970;
    SYSTEMTIME st;
    // A refused conversion is marked by 65,535 in the output, while the return value is still 0.
    if (!variantTimeToSystemTime(date, st, &dayOfYear)) dayOfYear = 65'535;
    return 0;
}

// The maximum second itself still passes.
int32_t CKytTime::TestTimeValue() const {
    return m_seconds > venmor::kMaxTimeSeconds ? -308 : 0;
}

int32_t CKytTime::SetCurrentTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    m_seconds = ts.tv_sec < 0 ? 0 : uint64_t(ts.tv_sec);
    // Cut to whole 100 ns ticks, so converting to FILETIME loses nothing: 123,456,789 becomes
    // 123,456,700.
    m_nanoseconds = uint32_t(ts.tv_nsec) / 100 * 100;
    return 0;
}

// Stores the local clock reading as though it were UTC, by counting the local fields from 1970
// with no zone applied. Read it back with local set to false, or the bias is applied twice. The
// fraction is cut to milliseconds.
int32_t CKytTime::SetLocalTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tzset();
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    const int64_t days =
        daysFromCivil(int64_t(tm.tm_year) + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday));
    const int64_t s = days * venmor::kSecondsPerDay + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    m_seconds = s < 0 ? 0 : uint64_t(s);
    m_nanoseconds = uint32_t(ts.tv_nsec) / 1'000'000 * 1'000'000;
    return 0;
}

// Writes the header even when the time is past the maximum; the returned -308 is the only sign.
// The trailer isn't updated, so close the structure afterwards.
int32_t CKytTime::CopyTimeToKytHeader(KytHeader& header) const {
    header.seconds = m_seconds;
    header.nanoseconds = m_nanoseconds;
    return TestTimeValue();
}

void CKytTime::ConvetTime_LocalToUtc() {
    // A negative bias wraps as unsigned and so subtracts: -60 minutes takes 3600 seconds off.
    m_seconds += uint64_t(GetTimeBiasInSeconds());
    if (m_nanoseconds >= kNsPerSecond) {
        m_seconds += 1;
        m_nanoseconds -= kNsPerSecond;
    }
}

void CKytTime::ConvetTime_UtcToLocal() {
    *this -= CKytTimeSpan(GetTimeBiasInSeconds(), 0);
}
