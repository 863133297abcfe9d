// The suite's time types: CKytTimeSpan, a signed duration, and CKytTime, an
// absolute UTC instant, both with nanosecond resolution in the 16-byte layout
// that structures and files carry (64-bit seconds, 32-bit nanoseconds 0..10^9-1,
// a reserved word).
//
// A span is floor-based: whole seconds rounded towards minus infinity plus a
// non-negative fraction, so -1.25 s is {-2 s, 750,000,000 ns}, and roundings
// send ties towards plus infinity for negative spans too. From a double the
// fraction is truncated, never rounded (2.3 gives 299,999,999 ns). A double
// that is NaN or lies past the 64-bit range gives zero or the saturated end.
//
// A CKytTime counts from 1970-01-01 00:00:00 UTC; its zero value means "no
// time", and its valid range ends at TimeMax (3000-01-01 00:00:00 UTC): later
// values are stored, but the checked members report them with -308. Values
// that lie before 1970 (an earlier FILETIME, a DATE below 25,569, a negative
// CTime) give the zero time.
//
// The reserved word: constructors and the binary operators write 0;
// assignments and compound assignments leave it as it was (so a CKytTime laid
// over a structure header keeps its `ticks`); equality ignores it.
//
// Local time is UTC minus the zone's standard bias, without daylight saving,
// except in the calendar-field constructors and toCTime, which go through the
// C library's local time (mktime, localtime_r) with daylight saving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "varnik/os/export.h"
#include "varnik/os/wintypes.h"
#include "venmor/KytHeader.h"

// Raised only by the calendar-field constructors and toCTime.
class VARNIK_API CKytTimeException : public std::exception {
public:
    static constexpr int32_t kFail = int32_t(0x80004005);       // E_FAIL: a field out of range
    static constexpr int32_t kInvalidArg = int32_t(0x80070057); // E_INVALIDARG: the conversion failed
    explicit CKytTimeException(int32_t code) noexcept : m_hr(code) {}
    const char* what() const noexcept override;
    int32_t code() const noexcept { return m_hr; }

private:
    int32_t m_hr;
};

class VARNIK_API CKytTimeSpan {
public:
    constexpr CKytTimeSpan(int64_t seconds = 0, uint32_t nanoseconds = 0) noexcept
        : m_seconds(seconds), m_nanoseconds(nanoseconds), m_reserved(0) {}
    CKytTimeSpan(const CKytTimeSpan& other) noexcept;
    CKytTimeSpan(const double& seconds) noexcept;
    CKytTimeSpan(float seconds) noexcept;
    // Every integer type has its own overload, so no literal is ambiguous; an
    // unsigned value above INT64_MAX saturates.
    CKytTimeSpan(int seconds) noexcept;
    CKytTimeSpan(unsigned int seconds) noexcept;
    CKytTimeSpan(long long seconds) noexcept;
    CKytTimeSpan(unsigned long seconds) noexcept;
    CKytTimeSpan(unsigned long long seconds) noexcept;
    ~CKytTimeSpan() = default;

    CKytTimeSpan& operator=(const CKytTimeSpan& other) noexcept;
    CKytTimeSpan& operator=(const double& seconds) noexcept;
    CKytTimeSpan& operator=(float seconds) noexcept;
    CKytTimeSpan& operator=(int seconds) noexcept;
    CKytTimeSpan& operator=(unsigned int seconds) noexcept;
    CKytTimeSpan& operator=(long seconds) noexcept;
    CKytTimeSpan& operator=(long long seconds) noexcept;
    CKytTimeSpan& operator=(unsigned long seconds) noexcept;
    CKytTimeSpan& operator=(unsigned long long seconds) noexcept;
    void SetValues(int64_t seconds, uint32_t nanoseconds); // stored as given, not normalised
    void Zero();

    CKytTimeSpan operator+(const CKytTimeSpan& other) const;
    CKytTimeSpan operator+(const CKytTimeSpan& other);
    CKytTimeSpan operator-(const CKytTimeSpan& other) const;
    CKytTimeSpan operator-(const CKytTimeSpan& other);
    CKytTimeSpan& operator+=(const CKytTimeSpan& other);
    CKytTimeSpan& operator-=(const CKytTimeSpan& other);
    operator double() const;
    operator double();
    int64_t GetSeconds() const;
    int64_t GetSeconds();
    uint32_t GetNanoseconds() const;
    uint32_t GetNanoseconds();
    double GetYears() const;  // years of 365.25 days
    double GetMonths() const; // months of 30 days
    double GetDays() const;
    double GetHours() const;
    double GetMinutes() const;
    // Exact: {-1 s, 700,000,000} becomes {0 s, 300,000,000}. The most negative
    // span saturates at the largest.
    void Abs();

    bool operator==(const CKytTimeSpan& other) const;
    bool operator!=(const CKytTimeSpan& other) const;
    bool operator<(const CKytTimeSpan& other) const;
    bool operator>(const CKytTimeSpan& other) const;
    bool operator<=(const CKytTimeSpan& other) const;
    bool operator>=(const CKytTimeSpan& other) const;
    bool IsZero() const;
    bool IsNotZero() const;
    bool IsEqualIntegerNumSec() const;
    // True for exactly 100,000,000 ns only (one tenth, not any whole number of
    // tenths): callers rely on this meaning.
    bool IsEqualIntegerNumTenthsSec() const;

    void RoundSeconds();
    void RoundSecondsUp();
    void RoundSecondsDown();
    void RoundTenthsSeconds();
    void RoundTenthsSecondsUp();
    void RoundTenthsSecondsDown();
    void RoundMilliSeconds();
    void RoundMicroSeconds();

private:
    friend struct KytTimeLayout;
    int64_t m_seconds;
    uint32_t m_nanoseconds;
    uint32_t m_reserved;
};

class VARNIK_API CKytTime {
public:
    constexpr CKytTime(uint64_t seconds = 0, uint32_t nanoseconds = 0) noexcept
        : m_seconds(seconds), m_nanoseconds(nanoseconds), m_reserved(0) {}
    CKytTime(const CKytTime& other) noexcept;
    CKytTime(const FILETIME& ft) noexcept;
    CKytTime(const SYSTEMTIME& st) noexcept;
    CKytTime(const double& date) noexcept; // an OLE DATE
    CKytTime(const CTime& time) noexcept;
    CKytTime(const int64_t& seconds) noexcept;
    CKytTime(const KytHeader& header) noexcept;
    CKytTime(const COleDateTime& date) noexcept;
    // Calendar fields through mktime (daylight saving as the C library decides);
    // with local false the fields are UTC and the standard bias is taken off.
    // A month or day of 0 is taken as 1. Raises CKytTimeException: kFail for a
    // field out of range (year < 1970, month > 12, day > 31, hour > 23,
    // minute or second > 59), kInvalidArg when the conversion fails.
    CKytTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
             uint16_t millisecond, bool local);
    CKytTime(uint16_t year, uint16_t dayOfYear, uint16_t hour, uint16_t minute, uint16_t second,
             uint16_t millisecond, bool local);
    ~CKytTime() = default;

    CKytTime& operator=(const CKytTime& other) noexcept;
    CKytTime& operator=(const FILETIME& ft) noexcept;
    CKytTime& operator=(const SYSTEMTIME& st) noexcept;
    CKytTime& operator=(const double& date) noexcept;
    CKytTime& operator=(const CTime& time) noexcept;
    CKytTime& operator=(const int64_t& seconds) noexcept;
    CKytTime& operator=(const KytHeader& header) noexcept;
    CKytTime& operator=(const COleDateTime& date) noexcept; // also writes reserved 0

    uint64_t GetSeconds() const;
    uint64_t GetSeconds();
    uint32_t GetNanoseconds() const;
    uint32_t GetNanoseconds();
    void SetValues(uint64_t seconds, uint32_t nanoseconds); // stored as given
    void Zero();

    CKytTime operator+(const CKytTimeSpan& span) const;
    CKytTime operator+(const CKytTimeSpan& span);
    CKytTime& operator+=(const CKytTimeSpan& span);
    CKytTime operator-(const CKytTimeSpan& span) const;
    CKytTime& operator-=(const CKytTimeSpan& span);
    // The signed difference, with the borrow rule of spans.
    CKytTimeSpan operator-(const CKytTime& other) const;

    bool operator==(const CKytTime& other) const;
    bool operator!=(const CKytTime& other) const;
    bool operator<(const CKytTime& other) const;
    bool operator>(const CKytTime& other) const;
    bool operator<=(const CKytTime& other) const;
    bool operator>=(const CKytTime& other) const;
    bool IsZero() const;
    bool IsNotZero() const;
    bool IsEqualIntegerNumSec() const;
    bool IsEqualIntegerNumTenthsSec() const; // exactly 100,000,000 ns, as for spans

    void RoundSeconds();
    void RoundSecondsUp();
    void RoundSecondsDown();
    void RoundTenthsSeconds();
    void RoundTenthsSecondsUp();
    void RoundTenthsSecondsDown();
    void RoundMilliSeconds();
    void RoundMicroSeconds();

    operator FILETIME() const;
    operator SYSTEMTIME() const; // all fields 0 when the FILETIME cannot be split
    operator double() const;     // the OLE DATE; the zero time gives 25,569
    operator int64_t() const;    // seconds rounded to the nearest second
    operator COleDateTime() const;
    COleDateTime toCOleDateTime() const;
    // Through the local calendar fields (daylight saving included); 0 for a
    // local year below 1900. Raises CKytTimeException as the field constructors.
    operator CTime() const;
    CTime toCTime() const;

    // 0, or -308 after TimeMax; the output is set to 0 first.
    int32_t GetYear(uint16_t& year, bool local) const;
    int32_t GetMonth(uint16_t& month, bool local) const;
    int32_t GetDay(uint16_t& day, bool local) const;
    int32_t GetHour(uint16_t& hour, bool local) const;
    int32_t GetMinute(uint16_t& minute, bool local) const;
    int32_t GetDayOfWeek(uint16_t& dayOfWeek, bool local) const; // 0 = Sunday
    int32_t GetSecond(double& second) const;
    int32_t GetAll(double& second, uint16_t& minute, uint16_t& hour, uint16_t& day, uint16_t& month,
                   uint16_t& year, bool local) const;
    int32_t GetDayOfYear(uint16_t& dayOfYear, bool local) const; // 65,535 outside years 100..9999

    int32_t TestTimeValue() const; // -308 after TimeMax, else 0
    int32_t SetCurrentTime();      // CLOCK_REALTIME, 100-ns resolution
    int32_t SetLocalTime();        // the local wall clock (daylight saving included) as if UTC, 1 ms
    // Copies seconds and nanoseconds (not ticks); returns TestTimeValue.
    int32_t CopyTimeToKytHeader(KytHeader& header) const;
    void ConvetTime_LocalToUtc();
    void ConvetTime_UtcToLocal();

    // Text in UTF-16; sizes count units with the terminator; on an error the
    // output is empty. A resolution 0 < r < 1 rounds the nanoseconds half up
    // to a step of floor(r * 10^9) (1 ns when finer) and writes as many
    // decimals as "%f" shows of r; any other r rounds to the whole second.
    // Where the rounded fraction prints as 1 (r = 1/3 and 999,999,999 ns:
    // "1.000000"), the second is carried, so the text never shows a time a
    // second early. The picture is cut into runs of one letter, each formatted
    // alone (d M y g as date elements, h H m s t as time elements, anything
    // else literal); a null or empty picture gives the locale's short date, a
    // blank and its 24-hour time. The format form takes strftime conversions
    // and appends the fraction at the end.
    int32_t ConvertToString(char16_t* out, uint32_t size, double resolution, const char16_t* picture,
                            bool local) const;
    int32_t ConvertToStringWithFormat(char16_t* out, uint32_t size, double resolution, const char16_t* format,
                                      bool local) const;
    int32_t ConvertFromString(const char16_t* text, const char16_t* picture, bool local);

private:
    friend struct KytTimeLayout;
    static int64_t GetTimeBiasInSeconds();

    uint64_t m_seconds;
    uint32_t m_nanoseconds;
    uint32_t m_reserved;
};

struct KytTimeLayout {
    static_assert(sizeof(CKytTimeSpan) == 16 && alignof(CKytTimeSpan) == 8);
    static_assert(offsetof(CKytTimeSpan, m_seconds) == 0);
    static_assert(offsetof(CKytTimeSpan, m_nanoseconds) == 8);
    static_assert(offsetof(CKytTimeSpan, m_reserved) == 12);
    static_assert(sizeof(CKytTime) == 16 && alignof(CKytTime) == 8);
    static_assert(offsetof(CKytTime, m_seconds) == 0);
    static_assert(offsetof(CKytTime, m_nanoseconds) == 8);
    static_assert(offsetof(CKytTime, m_reserved) == 12);
    // The header hands out its bytes 24..39 as a CKytTime.
    static_assert(offsetof(KytHeader, seconds) + offsetof(CKytTime, m_seconds) == 24);
    static_assert(offsetof(KytHeader, ticks) ==
                  offsetof(KytHeader, seconds) + offsetof(CKytTime, m_reserved));
};
static_assert(std::is_standard_layout_v<CKytTimeSpan> && std::is_standard_layout_v<CKytTime>);

inline constexpr CKytTime TimeZero{0, 0};
inline constexpr CKytTime TimeMax{32'503'680'000ull, 0};
inline constexpr CKytTimeSpan SpanZero{int64_t(0), 0};
inline constexpr CKytTimeSpan SpanTenthSecond{int64_t(0), 100'000'000};
inline constexpr CKytTimeSpan SpanOneSecond{int64_t(1), 0};
inline constexpr CKytTimeSpan SpanMax{int64_t(32'503'680'000), 0};
