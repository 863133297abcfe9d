// kyt-time: prints a time in every form the suite stores (seconds and
// nanoseconds, FILETIME, OLE DATE, SYSTEMTIME, CTime) and its calendar fields
// in UTC and in local time, so the conversions can be checked from outside.
//
//   kyt-time now
//   kyt-time seconds S[.fraction]...   (seconds since 1970 UTC)
//   kyt-time S[.fraction]...           (the same: a bare number is seconds)
//   kyt-time date D...                 (OLE DATE)
//   kyt-time filetime F...             (100-ns units since 1601)
//   kyt-time fields YEAR MONTH DAY HOUR MINUTE SECOND MS LOCAL(0|1)
//   kyt-time format STRFTIME RESOLUTION S[.fraction]...   (UTC text)
//   kyt-time picture PICTURE RESOLUTION S[.fraction]...   (UTC text)
//
// Output is one "name value" line per form, a blank line after each time. A
// time that cannot be made or shown prints an "error" line in its place, is
// told on standard error, and the tool exits 1.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "varnik/os/text.h"
#include "venmor/KytTime.h"
#include "venmor/KytTimeFunctions.h"

namespace {

void printFields(const char* prefix, const CKytTime& t, bool local) {
    double second = 0;
    uint16_t minute, hour, day, month, year, dow = 0, doy = 0;
    const int32_t rc = t.GetAll(second, minute, hour, day, month, year, local);
    t.GetDayOfWeek(dow, local);
    t.GetDayOfYear(doy, local);
    std::printf("%s_status %d\n", prefix, rc);
    std::printf("%s %04u-%02u-%02u %02u:%02u:%012.9f\n", prefix, year, month, day, hour, minute, second);
    std::printf("%s_dow %u\n%s_doy %u\n", prefix, dow, prefix, doy);
}

void printTime(const CKytTime& t) {
    std::printf("seconds %" PRIu64 "\nnanoseconds %u\n", t.GetSeconds(), t.GetNanoseconds());
    std::printf("valid %d\n", t.TestTimeValue());
    std::printf("filetime %" PRIu64 "\n", FILETIME(t).value());
    std::printf("date %.10f\n", double(t));
    std::printf("int64 %" PRId64 "\n", int64_t(t));
    const SYSTEMTIME st = SYSTEMTIME(t);
    std::printf("systemtime %04u-%02u-%02u %02u:%02u:%02u.%03u dow %u\n", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    printFields("utc", t, false);
    printFields("local", t, true);
    double localDate = 0;
    if (ktTimeUTCtoTimeLocal(double(t), &localDate) == 0) std::printf("local_date %.10f\n", localDate);
    try {
        std::printf("ctime %" PRId64 "\n", t.toCTime().GetTime());
    } catch (const CKytTimeException& e) {
        std::printf("ctime error 0x%08X\n", uint32_t(e.code()));
    }
    TimeZones zone = TimeZoneUTC;
    ktGetCurrentTimeZone(&zone);
    std::printf("bias %d\n\n", int32_t(zone));
}

template <typename T> bool parse(std::string_view s, T& v) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

bool parseSeconds(std::string_view arg, CKytTime& t) {
    const auto dot = arg.find('.');
    uint64_t s = 0;
    uint32_t ns = 0;
    if (!parse(arg.substr(0, dot), s)) return false;
    if (dot != std::string_view::npos) {
        std::string frac(arg.substr(dot + 1));
        if (frac.empty() || frac.size() > 9 || !parse(std::string_view(frac), ns)) return false;
        frac.resize(9, '0');
        parse(std::string_view(frac), ns);
    }
    t = CKytTime(s, ns);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: kyt-time now | [seconds] S... | date D... | filetime F... |"
                         " fields Y M D h m s ms local | format F R S... | picture P R S...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view mode = argv[1];
    int first = 2;
    if (CKytTime t; parseSeconds(mode, t)) { // "kyt-time 0" is "kyt-time seconds 0"
        mode = "seconds";
        first = 1;
    }
    if (mode == "now") {
        CKytTime t;
        t.SetCurrentTime();
        printTime(t);
        CKytTime wall;
        wall.SetLocalTime();
        std::printf("local_wall_clock_as_utc %" PRIu64 ".%09u\n", wall.GetSeconds(), wall.GetNanoseconds());
        return 0;
    }
    if (mode == "fields") {
        if (argc != 10) return usage();
        unsigned v[8];
        for (int i = 0; i < 8; ++i)
            if (!parse(argv[2 + i], v[i]) || v[i] > 65535) return usage();
        try {
            const CKytTime t{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3]),
                             uint16_t(v[4]), uint16_t(v[5]), uint16_t(v[6]), v[7] != 0};
            printTime(t);
        } catch (const CKytTimeException& e) {
            std::printf("error 0x%08X\n\n", uint32_t(e.code()));
            std::fflush(stdout);
            std::fprintf(stderr, "kyt-time: %u-%u-%u %u:%u:%u.%u is not a valid time (0x%08X)\n", v[0], v[1],
                         v[2], v[3], v[4], v[5], v[6], uint32_t(e.code()));
            return 1;
        }
        return 0;
    }
    if (mode == "format" || mode == "picture") {
        double resolution = 0;
        if (argc < 5 || !parse(std::string_view(argv[3]), resolution)) return usage();
        const std::u16string pattern = varnik::os::utf8ToUtf16(argv[2]);
        int failed = 0;
        for (int i = 4; i < argc; ++i) {
            CKytTime t;
            if (!parseSeconds(argv[i], t)) return usage();
            char16_t text[512];
            const int32_t rc =
                mode == "format" ? t.ConvertToStringWithFormat(text, 512, resolution, pattern.c_str(), false)
                                 : t.ConvertToString(text, 512, resolution, pattern.c_str(), false);
            if (rc != 0) {
                std::printf("error %d\n", rc);
                std::fflush(stdout);
                std::fprintf(stderr, "kyt-time: %s cannot be shown with \"%s\" (%d)\n", argv[i], argv[2], rc);
                failed = 1;
            } else {
                std::printf("%s\n", varnik::os::utf16ToUtf8(text).c_str());
            }
        }
        return failed;
    }
    if (argc <= first) return usage();
    for (int i = first; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (mode == "seconds") {
            CKytTime t;
            if (!parseSeconds(arg, t)) return usage();
            printTime(t);
        } else if (mode == "date") {
            double d = 0;
            if (!parse(arg, d)) return usage();
            printTime(CKytTime(d));
        } else if (mode == "filetime") {
            uint64_t f = 0;
            if (!parse(arg, f)) return usage();
            printTime(CKytTime(FILETIME::fromValue(f)));
        } else {
            return usage();
        }
    }
    return 0;
}
