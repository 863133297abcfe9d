// CKytTimeSpan: floor-based signed spans. Seconds wrap like the 64-bit
// integers they are instead of overflowing into undefined behaviour.
#include <climits>
#include <cmath>

#include "internal.h"
#include "venmor/KytTime.h"

namespace venmor {

// The seconds are the floor and the nanoseconds count up from it, so -1.25 becomes -2 s and
// 750,000,000 ns. The rest of the class relies on this form. NaN gives zero.
void spanFromDouble(double x, int64_t& seconds, uint32_t& nanoseconds) {
    if (std::isnan(x)) {
        seconds = 0;
        nanoseconds = 0;
        return;
    }
    const double f = std::floor(x);
    // This is 2^63, one more than int64_t can hold, and casting it would be undefined. The lower
    // test is strict because -2^63 itself does fit.
    if (f >= 9223372036854775808.0) {
        seconds = INT64_MAX;
        nanoseconds = 0;
        return;
    }
    if (f < -9223372036854775808.0) {
        seconds = INT64_MIN;
        nanoseconds = 0;
        return;
    }
    seconds = int64_t(f);
    const double ns = std::floor((x - f) * 1e9);
    // A tiny negative such as -1e-20 has floor -1, and the difference rounds to exactly 1.0.
    // Without the clamp that would store 10^9 nanoseconds.
    nanoseconds = ns >= 999'999'999.0 ? 999'999'999u : ns <= 0.0 ? 0u : uint32_t(ns);
}

} // namespace venmor

using venmor::kNsPerSecond;
using venmor::roundTenths;
using venmor::roundToMultiple;

namespace {

// Signed overflow is undefined, unsigned wraps: INT64_MAX plus 1 gives INT64_MIN.
int64_t wrapAdd(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) + uint64_t(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) - uint64_t(b));
}

} // namespace

CKytTimeSpan::CKytTimeSpan(const CKytTimeSpan& other) noexcept
    : m_seconds(other.m_seconds), m_nanoseconds(other.m_nanoseconds), m_reserved(0) {}
CKytTimeSpan::CKytTimeSpan(const double& seconds) noexcept : m_reserved(0) {
    venmor::spanFromDouble(seconds, m_seconds, m_nanoseconds);
}
CKytTimeSpan::CKytTimeSpan(float seconds) noexcept : CKytTimeSpan(double(seconds)) {}
CKytTimeSpan::CKytTimeSpan(int seconds) noexcept : CKytTimeSpan(int64_t(seconds), 0) {}
CKytTimeSpan::CKytTimeSpan(unsigned int seconds) noexcept : CKytTimeSpan(int64_t(seconds), 0) {}
CKytTimeSpan::CKytTimeSpan(long long seconds) noexcept : CKytTimeSpan(int64_t(seconds), 0) {}
// unsigned long and unsigned long long are distinct types even at equal width, so each has its own
// overload to keep calls unambiguous. Values beyond INT64_MAX stop there instead of turning
// negative.
CKytTimeSpan::CKytTimeSpan(unsigned long seconds) noexcept
    : CKytTimeSpan(seconds > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(seconds), 0) {}
CKytTimeSpan::CKytTimeSpan(unsigned long long seconds) noexcept
    : CKytTimeSpan(seconds > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(seconds), 0) {}

// The target keeps its own m_reserved, whereas the copy constructor clears it.
CKytTimeSpan& CKytTimeSpan::operator=(const CKytTimeSpan& other) noexcept {
    m_seconds = other.m_seconds;
    m_nanoseconds = other.m_nanoseconds;
    return *this;
}
CKytTimeSpan& CKytTimeSpan::operator=(const double& seconds) noexcept {
    venmor::spanFromDouble(seconds, m_seconds, m_nanoseconds);
    return *this;
}
CKytTimeSpan& CKytTimeSpan::operator=(float seconds) noexcept {
    return *this = double(seconds);
}
CKytTimeSpan& CKytTimeSpan::operator=(int seconds) noexcept {
    // The cast selects the long long overload, which does the storing; a plain int would lead back
    // here.
    return *this = (long long)seconds;
}
CKytTimeSpan& CKytTimeSpan::operator=(unsigned int seconds) noexcept {
    return *this = (long long)seconds;
}
CKytTimeSpan& CKytTimeSpan::operator=(long seconds) noexcept {
    return *this = (long long)seconds;
}
CKytTimeSpan& CKytTimeSpan::operator=(long long seconds) noexcept {
    m_seconds = int64_t(seconds);
    m_nanoseconds = 0;
    return *this;
}
CKytTimeSpan& CKytTimeSpan::operator=(unsigned long seconds) noexcept {
    return *this = (unsigned long long)seconds;
}
CKytTimeSpan& CKytTimeSpan::operator=(unsigned long long seconds) noexcept {
    m_seconds = seconds > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(seconds);
    m_nanoseconds = 0;
    return *this;
}
// Stores the parts unchanged; the caller keeps nanoseconds below 10^9.
void CKytTimeSpan::SetValues(int64_t seconds, uint32_t nanoseconds) {
    m_seconds = seconds;
    m_nanoseconds = nanoseconds;
}
void CKytTimeSpan::Zero() {
    SetValues(0, 0);
}

// Since nanoseconds are never negative, one carry serves for any signs: -0.3 s (-1 s, 700,000,000
// ns) plus 0.5 s gives -1 s and 1,200,000,000 ns, which carries to 0.2 s.
CKytTimeSpan CKytTimeSpan::operator+(const CKytTimeSpan& other) const {
    CKytTimeSpan r(wrapAdd(m_seconds, other.m_seconds), m_nanoseconds + other.m_nanoseconds);
    if (r.m_nanoseconds >= kNsPerSecond) {
        r.m_seconds = wrapAdd(r.m_seconds, 1);
        r.m_nanoseconds -= kNsPerSecond;
    }
    return r;
}
CKytTimeSpan CKytTimeSpan::operator+(const CKytTimeSpan& other) {
    // Without the cast to const this overload would call itself.
    return static_cast<const CKytTimeSpan&>(*this) + other;
}
// Borrows a second when needed: 0.2 s minus 0.5 s gives -1 s and 700,000,000 ns, which is -0.3 s.
CKytTimeSpan CKytTimeSpan::operator-(const CKytTimeSpan& other) const {
    if (m_nanoseconds < other.m_nanoseconds)
        return CKytTimeSpan(wrapSub(wrapSub(m_seconds, other.m_seconds), 1),
                            m_nanoseconds + kNsPerSecond - other.m_nanoseconds);
    return CKytTimeSpan(wrapSub(m_seconds, other.m_seconds), m_nanoseconds - other.m_nanoseconds);
}
CKytTimeSpan CKytTimeSpan::operator-(const CKytTimeSpan& other) {
    return static_cast<const CKytTimeSpan&>(*this) - other;
}
CKytTimeSpan& CKytTimeSpan::operator+=(const CKytTimeSpan& other) {
    // The sum is complete before anything is stored, so adding a span to itself works.
    const CKytTimeSpan r = static_cast<const CKytTimeSpan&>(*this) + other;
    SetValues(r.m_seconds, r.m_nanoseconds);
    return *this;
}
CKytTimeSpan& CKytTimeSpan::operator-=(const CKytTimeSpan& other) {
    const CKytTimeSpan r = static_cast<const CKytTimeSpan&>(*this) - other;
    SetValues(r.m_seconds, r.m_nanoseconds);
    return *this;
}

CKytTimeSpan::operator double() const {
    return double(m_seconds) + double(m_nanoseconds) / 1e9;
}
CKytTimeSpan::operator double() {
    // The cast reaches the const conversion; converting *this directly would recurse.
    return double(static_cast<const CKytTimeSpan&>(*this));
}
int64_t CKytTimeSpan::GetSeconds() const {
    return m_seconds;
}
int64_t CKytTimeSpan::GetSeconds() {
    return m_seconds;
}
uint32_t CKytTimeSpan::GetNanoseconds() const {
    return m_nanoseconds;
}
uint32_t CKytTimeSpan::GetNanoseconds() {
    return m_nanoseconds;
}

namespace {
// Adding the fraction to the floored seconds restores the signed value: -2 s and 750,000,000 ns
// give -1.25.
double spanValue(int64_t s, uint32_t n) {
    return double(n) / 1e9 + double(s);
}
} // namespace
double CKytTimeSpan::GetYears() const {
    return spanValue(m_seconds, m_nanoseconds) / 31'557'600.0;
}
double CKytTimeSpan::GetMonths() const {
    return spanValue(m_seconds, m_nanoseconds) / 2'592'000.0;
}
double CKytTimeSpan::GetDays() const {
    return spanValue(m_seconds, m_nanoseconds) / 86'400.0;
}
double CKytTimeSpan::GetHours() const {
    return spanValue(m_seconds, m_nanoseconds) / 3'600.0;
}
double CKytTimeSpan::GetMinutes() const {
    return spanValue(m_seconds, m_nanoseconds) / 60.0;
}

// Negating a floored value mirrors the fraction as well: -1.25 s, held as -2 s and 750,000,000 ns,
// becomes 1 s and 250,000,000 ns.
void CKytTimeSpan::Abs() {
    if (m_seconds >= 0) return;
    if (m_nanoseconds > 0) {
        m_seconds = -(m_seconds + 1);
        m_nanoseconds = kNsPerSecond - m_nanoseconds;
    } else {
        // -INT64_MIN does not fit in 64 bits, so that one value becomes INT64_MAX, a second short
        // of the true magnitude.
        m_seconds = m_seconds == INT64_MIN ? INT64_MAX : -m_seconds;
    }
}

bool CKytTimeSpan::operator==(const CKytTimeSpan& o) const {
    return m_seconds == o.m_seconds && m_nanoseconds == o.m_nanoseconds;
}
bool CKytTimeSpan::operator!=(const CKytTimeSpan& o) const {
    return !(*this == o);
}
// Comparing seconds first is right for negative spans too, because nanoseconds always count
// upward: -1.25 s (-2 s, 750,000,000 ns) sorts below -1 s.
bool CKytTimeSpan::operator<(const CKytTimeSpan& o) const {
    return m_seconds < o.m_seconds || (m_seconds == o.m_seconds && m_nanoseconds < o.m_nanoseconds);
}
bool CKytTimeSpan::operator>(const CKytTimeSpan& o) const {
    return o < *this;
}
bool CKytTimeSpan::operator<=(const CKytTimeSpan& o) const {
    return !(o < *this);
}
bool CKytTimeSpan::operator>=(const CKytTimeSpan& o) const {
    return !(*this < o);
}
bool CKytTimeSpan::IsZero() const {
    return m_seconds == 0 && m_nanoseconds == 0;
}
bool CKytTimeSpan::IsNotZero() const {
    return !IsZero();
}
bool CKytTimeSpan::IsEqualIntegerNumSec() const {
    return m_nanoseconds == 0;
}
bool CKytTimeSpan::IsEqualIntegerNumTenthsSec() const {
    return m_nanoseconds == 100'000'000;
}

// Seconds are signed here, so the carry goes through wrapAdd to avoid undefined overflow.
#define VENMOR_CARRY [this] { m_seconds = wrapAdd(m_seconds, 1); }
// Halves go toward positive infinity, for negative spans as well: 1.5 s becomes 2 s and -1.5 s
// becomes -1 s.
void CKytTimeSpan::RoundSeconds() {
    if (m_nanoseconds >= 500'000'000) m_seconds = wrapAdd(m_seconds, 1);
    m_nanoseconds = 0;
}
// Up means toward positive infinity, not away from zero: -1.25 s becomes -1 s.
void CKytTimeSpan::RoundSecondsUp() {
    if (m_nanoseconds != 0) m_seconds = wrapAdd(m_seconds, 1);
    m_nanoseconds = 0;
}
// Dropping the fraction leaves the floor, so -1.25 s becomes -2 s.
void CKytTimeSpan::RoundSecondsDown() {
    m_nanoseconds = 0;
}
void CKytTimeSpan::RoundTenthsSeconds() {
    roundTenths(m_nanoseconds, false, VENMOR_CARRY);
}
void CKytTimeSpan::RoundTenthsSecondsUp() {
    roundTenths(m_nanoseconds, true, VENMOR_CARRY);
}
// Also moves toward negative infinity: -1.25 s keeps -2 s with 700,000,000 ns, which is -1.3 s.
void CKytTimeSpan::RoundTenthsSecondsDown() {
    m_nanoseconds = m_nanoseconds / 100'000'000 * 100'000'000;
}
void CKytTimeSpan::RoundMilliSeconds() {
    roundToMultiple(m_nanoseconds, 1'000'000, VENMOR_CARRY);
}
void CKytTimeSpan::RoundMicroSeconds() {
    roundToMultiple(m_nanoseconds, 1'000, VENMOR_CARRY);
}
#undef VENMOR_CARRY
