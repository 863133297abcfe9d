// A signal (an ".anp"/".ana" pair, or an imported one) into the data set:
// the axis decision, the columns with names and units, the descriptive text
// lines and the axis values.
#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "document/LorvaneDocCore.h"
#include "formats/AnaSamples.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

// Turns a signal pair into columns, axis values and text lines. The reader finds both files by the
// load path's base name and loads the header first, because its frequency and duration decide
// between a date axis and a column of seconds. The layout step then clears the old columns and
// texts and settles the encoding that later header texts are converted with, so it must run before
// a line is added or a sample is stored. The date helpers below serve the text lines and the axis,
// and the general reader by extension ends here too.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path itself when it names a file, else the file of its folder whose
// name matches without regard to case (Windows found "X.ANP" for "x.anp").
std::string findWithoutCase(const std::string& path) {
    // An exact name wins without a look at the folder, so of "x.anp" and "X.ANP" side by side the
    // one asked for is taken.
    if (isFile(path)) return path;
    const std::size_t slash = path.rfind('/');
    // A bare name is sought in "."; for "/x.anp" the slash itself is kept, since cutting before it
    // would leave an empty folder name.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return path;
    std::string found = path;
    while (const dirent* e = ::readdir(dir)) {
        if (varnik::os::equalsNoCase(std::string_view(e->d_name), name)) {
            const std::string candidate =
                (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + e->d_name;
            if (isFile(candidate)) {
                found = candidate;
                break;
            }
        }
    }
    ::closedir(dir);
    // Without a match this is still the path asked for, so the caller has a name to open or to
    // show.
    return found;
}

// The load path up to its last "." (of the file name), or the whole path.
std::string basePath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "/a.b/c" comes back whole, while
    // "/a.b/c.ana" gives "/a.b/c".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

std::string fixed6(double v) {
    // Room for the largest double in fixed form: 309 digits, a sign, the point and six decimals.
    // to_chars writes a point whatever the locale.
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "inf";
    return std::string(buffer, r.ptr);
}

std::string micro6(int64_t us) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%06lld", static_cast<long long>(us));
    return buffer;
}

// Days since 1970-01-01 of a civil date, and back (any 64-bit day count).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. 2000-03-01 gives era 5 with doe 0, so 730485 - 719468 = 11017.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // falls in era -1, and yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, counted from March: March is 0 and gives 0, January is 10 and gives
    // (1530 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460, the leap day ending the fourth
    // year, becomes 1459 and gives year 3; a plain division would give 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

struct Fields {
    int64_t year;
    int month, day, hour, minute, second;
    bool utc; // local time could not show it
};

// The local calendar fields of a UTC second, else its UTC fields.
Fields localFields(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r returns null when the year does not fit its int field; the UTC fields are then
    // worked out below in 64 bits.
    if (localtime_r(&t, &tm))
        return {tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, false};
    // Rounds the day down for times before 1970, so that rest is never negative: second -1 is day
    // -1 with rest 86399, which is 23:59:59.
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t rest = seconds - days * 86400;
    Fields f{0,
             0,
             0,
             static_cast<int>(rest / 3600),
             static_cast<int>(rest / 60 % 60),
             static_cast<int>(rest % 60),
             true};
    civilFromDays(days, f.year, f.month, f.day);
    return f;
}

// "dd-mm-YYYY HH:MM:SS" of the local time (the UTC time and " UTC" when local time cannot show it).
std::string timeText(int64_t seconds, int64_t microseconds) {
    const Fields f = localFields(seconds);
    char buffer[96];
    // The microseconds follow the seconds after a point, padded to six digits: 1500 shows as
    // ".001500". They must be below one million, so a carry is the caller's work.
    std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04lld %02d:%02d:%02d.%s%s", f.day, f.month,
                  static_cast<long long>(f.year), f.hour, f.minute, f.second, micro6(microseconds).c_str(),
                  f.utc ? " UTC" : "");
    return buffer;
}

// A span of whole seconds as "%H:%M:%S" (hours of the day, as a time span prints them).
std::string spanText(double seconds) {
    // Written as a negation so that NaN fails too. An infinite span, as from a frequency of zero,
    // also gives an empty text, and the cast below gets a value it can hold.
    if (!(seconds <= 3615897.0 * 86400.0) || seconds < 0) return {};
    const int64_t s = static_cast<int64_t>(seconds);
    char buffer[32];
    // Whole days are dropped: 90000 seconds are 25 hours and print as "01:00:00".
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(s / 3600 % 24),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buffer;
}

} // namespace

double OleDateFromFields(int64_t year, int month, int day, int hour, int minute, double seconds) {
    // Days since 1899-12-30; before it the fraction still counts forward in magnitude.
    const int64_t days = daysFromCivil(year, month, day) + 25569;
    const double fraction = (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0;
    // Noon of 1899-12-29 has day -1 and fraction 0.5 and must give -1.5; adding the fraction would
    // give -0.5, which reads back as day 0.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

bool FieldsFromOleDate(double date, int& year, int& month, int& day, int& hour, int& minute,
                       double& seconds) {
    if (!std::isfinite(date) || date < -657434.0 || date > 2958466.0) return false;
    double whole = std::trunc(date);
    // The time of day is the size of the fraction whatever the sign, the reverse of
    // OleDateFromFields: -1.5 is day -1 at noon.
    double fraction = std::fabs(date - whole);
    // A time of day that rounds to the next millisecond past midnight stays in its day.
    int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += date >= 0 ? 1 : -1;
    }
    int64_t y;
    civilFromDays(static_cast<int64_t>(whole) - 25569, y, month, day);
    year = static_cast<int>(y);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    seconds = static_cast<double>(ms % 60000) / 1000.0;
    // The date 2958466 passes the range test above and is refused here as year 10000. The output
    // fields have been written by then, so a caller must look at the result first.
    return year >= 1 && year <= 9999;
}

std::string CLorvaneDocCore::SignalText(const std::string& bytes) const {
    // The flag is set by PrepareSignalLayout; a call before it would convert by the encoding of
    // the signal loaded earlier.
    return m_signalTextsCp1251 ? varnik::os::cp1251ToUtf8(bytes) : bytes;
}

bool CLorvaneDocCore::IsUtf8Sequence(const unsigned char*& p, const unsigned char* end) {
    // p moves only on success. Plain ASCII is no multi-byte sequence and gives false, so a caller
    // must step over it first. Only the pattern of lead and following bytes is checked, for
    // sequences of up to six bytes.
    if (p >= end) return false;
    const unsigned char b = *p;
    int follow;
    if (b >= 0xC0 && b <= 0xDF)
        follow = 1;
    else if (b >= 0xE0 && b <= 0xEF)
        follow = 2;
    else if (b >= 0xF0 && b <= 0xF7)
        follow = 3;
    else if (b >= 0xF8 && b <= 0xFB)
        follow = 4;
    else if (b >= 0xFC && b <= 0xFD)
        follow = 5;
    else
        return false;
    // The lead byte and its followers must all lie before end: with follow 1, two bytes are
    // needed.
    if (end - p <= follow) return false;
    for (int i = 1; i <= follow; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += follow + 1;
    return true;
}

double CLorvaneDocCore::SampleStep(const SignalDescription& signal) {
    // Seconds from one stored value to the next. Without averaging a frequency of zero gives
    // infinity, so ReadSignalDocument replaces a zero before it calls this.
    return signal.AveragingOn() ? signal.averagingTime : 1.0 / signal.frequency;
}

void CLorvaneDocCore::FillTimeAxis(std::vector<double>& dates, std::size_t first, std::size_t count,
                                   int64_t startSeconds, double step) {
    // count is the end index, not the number of entries to fill. The vector grows to it but is
    // never cut, and entries before first stay as they are.
    if (dates.size() < count) dates.resize(count);
    const std::time_t t = static_cast<std::time_t>(startSeconds);
    std::tm tm{};
    double start = 0;
    if (localtime_r(&t, &tm))
        start = OleDateFromFields(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                  tm.tm_sec);
    const double perDay = step / 86400.0;
    // Each date comes from its index, not from the one before, so rounding errors do not add up
    // and a later call continues the axis exactly. Only the start is taken to local time; a clock
    // change during the recording does not shift the points.
    for (std::size_t i = first; i < count; ++i)
        dates[i] = start + static_cast<double>(i) * perDay;
}

void CLorvaneDocCore::FillUniformAxis(std::vector<double>& values, std::size_t first, std::size_t count,
                                      double step) {
    // Entries the vector holds are overwritten; the rest are appended, not
    // zero-filled first.
    const std::size_t held = std::min(values.size(), count);
    for (std::size_t i = first; i < held; ++i)
        values[i] = static_cast<double>(i) * step;
    // A first beyond the held entries leaves a gap, filled with zeros so that index and position
    // agree. With 5 held, first 3 and count 8, entries 3 and 4 are overwritten and 5 to 7
    // appended.
    if (values.size() < first) values.resize(first);
    values.reserve(count);
    for (std::size_t i = std::max(held, first); i < count; ++i)
        values.push_back(static_cast<double>(i) * step);
}

bool CLorvaneDocCore::PrepareSignalLayout(const SignalDescription& signal) {
    DocArrayStructure& d = m_data;
    if (!d.view) d.view = FirstView();
    d.xKind = 1;
    d.TypeXAxis = d.TypeYAxis = d.TypeYData = d.Spectr = 0;
    d.TypeLine = 1;
    d.hasGraphSettings = 0;
    // Slow or long signals are shown by date. At 1000 Hz a duration of 3601 still gets the column
    // of seconds, and 3602 gets dates.
    const bool dateAxis = signal.frequency < 1 || signal.duration > 3601;

    // The header texts' encoding: UTF-8 unless a byte of the header file
    // starts no valid UTF-8 sequence.
    m_signalTextsCp1251 = false;
    if (FILE* f = std::fopen(findWithoutCase(basePath(m_loadPath) + ".anp").c_str(), "rb")) {
        std::vector<unsigned char> buffer(std::size_t(1) << 16);
        std::size_t have = 0, n;
        while (!m_signalTextsCp1251 &&
               (n = std::fread(buffer.data() + have, 1, buffer.size() - have, f)) > 0) {
            have += n;
            const unsigned char* p = buffer.data();
            const unsigned char* const end = p + have;
            const bool more = !std::feof(f);
            while (p < end) {
                const unsigned char b = *p;
                if ((b >= '!' && b <= '~') || b == ' ' || (b >= '\t' && b <= '\r')) {
                    ++p;
                    continue;
                }
                // A sequence cut by the buffer's end waits for the next read.
                if (more && end - p < 6) break;
                // Bytes of code page 1251 seldom form such sequences: 0xCF followed by a space
                // fails at the second byte. One failure settles the whole header, and the outer
                // loop stops reading.
                if (!IsUtf8Sequence(p, end)) {
                    m_signalTextsCp1251 = true;
                    break;
                }
            }
            // The bytes not yet judged, at most five unless the scan has ended, move to the front
            // and the next read is added behind them. The buffer therefore has room for more.
            have = static_cast<std::size_t>(end - p);
            std::memmove(buffer.data(), p, have);
        }
        std::fclose(f);
    }

    d.columnIds.clear();
    d.columnNames.clear();
    d.columnUnits.clear();
    d.dates.clear();
    d.xName.clear();
    d.xUnit.clear();
    m_textLines.clear();
    const UiTexts& t = GetUiTexts();
    if (dateAxis) {
        // The dates live in d.dates and not in a column, so the single column has id 1. The name
        // of the time axis comes second here, while the seconds column below comes first.
        d.columnIds = {1};
        d.columnNames = {SignalText(signal.headerLine), t.utf8(UiText::kTime)};
        d.columnUnits = {SignalText(signal.convertText), ""};
    } else {
        const Fields f = localFields(signal.startTime);
        char start[160];
        // The start time becomes the name of the seconds column, ending in " + ", so that a value
        // reads as an offset from it: " 5.03.2024 9:07:02.001500 + ".
        std::snprintf(start, sizeof start, " %d.%02d.%04lld %d:%02d:%02d.%06d%s + ", f.day, f.month,
                      static_cast<long long>(f.year), f.hour, f.minute, f.second, signal.startMicroseconds,
                      f.utc ? " UTC" : "");
        d.columnIds = {0, 1};
        d.columnNames = {start, SignalText(signal.headerLine)};
        d.columnUnits = {t.utf8(UiText::kSecond), SignalText(signal.convertText)};
    }
    // The columns are left empty; the samples go into the last one in both layouts, and the first
    // of two is the axis.
    d.columns.assign(dateAxis ? 1 : 2, {});
    return dateAxis;
}

void CLorvaneDocCore::AppendSignalInfo(const SignalDescription& s) {
    const UiTexts& t = GetUiTexts();
    const auto label = [&](UiText u) { return t.utf8(u); };
    const std::string hz = label(UiText::kHertz), sec = label(UiText::kSecond);
    m_textLines.push_back(label(UiText::kStart) + ": " + timeText(s.startTime, s.startMicroseconds));

    const double d = s.duration;
    // The fractions of start and duration are added and rounded to microseconds, and a full second
    // is carried. A start at 500000 and a duration of 2.75 give 1250000, so the end is 3 seconds
    // on, at 250000.
    const int64_t u = s.startMicroseconds + static_cast<int64_t>((d - std::trunc(d)) * 1000000.0 + 0.5000001);
    const bool carry = u >= 1000000;
    const double whole = std::trunc(carry ? d + 1 : d);
    // A duration that is not finite or is too large is not added, as the cast and the sum need a
    // number int64_t can hold; the end then shows the start's second.
    const int64_t endSeconds = std::isfinite(whole) && std::fabs(whole) < 9e15
                                   ? s.startTime + static_cast<int64_t>(whole)
                                   : s.startTime;
    m_textLines.push_back(label(UiText::kEnd) + ": " + timeText(endSeconds, carry ? u - 1000000 : u));
    m_textLines.push_back(label(UiText::kRecordingTime) + ": " + fixed6(d) + " " + sec);
    // At 1 Hz and below the period is added, as it says more than the fraction: 0.5 Hz gives
    // "00:00:02".
    if (s.frequency > 1)
        m_textLines.push_back(label(UiText::kFrequency) + ": " + fixed6(s.frequency) + " " + hz);
    else
        m_textLines.push_back(label(UiText::kFrequency) + ": " + fixed6(s.frequency) + " " + hz + " (1 " +
                              label(UiText::kPointPer) + " " + spanText(1.0 / s.frequency) + ")");
    if (s.AveragingOn()) {
        m_textLines.push_back(label(UiText::kAveragingTime) + ": " + fixed6(s.averagingTime) + " " + sec);
        m_textLines.push_back(label(UiText::kAveragingType) + ": " +
                              varnik::os::utf16ToUtf8(s.AveragingTypeName()));
    }
    const bool fractional = !s.format.empty() && (s.format[0] == 'f' || s.format[0] == 'F');
    m_textLines.push_back(
        label(UiText::kFormat) + ": " + label(fractional ? UiText::kFractional : UiText::kInteger) + " " +
        label(UiText::kBy) + " " + std::to_string(InfoBytesPerSample(s.format)) + " " + label(UiText::kByte));
    const struct {
        UiText text;
        double value;
        bool hertz;
    } factors[] = {
        {UiText::kDcOffset, s.dcOffset, false},
        {UiText::kMultiplier, s.scale, false},
        {UiText::kGain, s.gain, false},
        {UiText::kLsbWeight, s.lsbWeight, false},
        {UiText::kHighPassCutoff, s.highPassCutoff, true},
        {UiText::kAdcMaxLevel, s.maxLevel, false},
        {UiText::kAdcSensitivity, s.sensitivity, false},
        {UiText::kAmplifierGain, s.amplifierGain, false},
        {UiText::kDbThreshold, s.dbThreshold, false},
        {UiText::kResponseCorrection, s.responseCorrection, false},
    };
    for (const auto& f : factors)
        m_textLines.push_back(label(f.text) + ": " + fixed6(f.value) + (f.hertz ? " " + hz : ""));
}

void CLorvaneDocCore::ReadSignalDocument() {
    DocArrayStructure& d = m_data;
    try {
        d.spectrogram = 0;
        d.ind = -1;
        d.ClrFon = -1;
        const std::string base = basePath(m_loadPath);
        const std::string anaPath = findWithoutCase(base + ".ana");
        const std::string anpPath = findWithoutCase(base + ".anp");
        SignalDescription& s = d.fileSignal;
        s.LoadAnp(anpPath, true);
        // The sample file as found beside the header, whatever case its name has.
        if (s.anaPath != anaPath) {
            s.anaPath = anaPath;
            s.MeasureSampleFile();
        }
        // Must follow the header load, whose values it judges, and precede the text lines, since
        // it clears the old ones.
        const bool dateAxis = PrepareSignalLayout(s);
        m_textLines.push_back(GetUiTexts().utf8(UiText::kFile) + ": " + anaPath);
        AppendSignalInfo(s);

        Feedback().ProgressPosition(10);
        if (AnaFormatOf(s.format).encoding == AnaEncoding::None)
            Feedback().Notice(
                TranslateText(u"Формат отсчётов файла сигнала не читается; отсчёты не загружены") + u": " +
                    varnik::os::utf8ToUtf16(SignalText(s.format)),
                GetUiTexts()[UiText::kError]);
        else
            ReadAnaSamples(s, m_samples, false, &Feedback());
        Feedback().ProgressPosition(50);

        // The columns are sized as they are filled, so each is written once.
        const std::size_t n = m_samples.size();
        std::vector<double>& y = d.columns.back();
        // Reserving first fixes the address the advice is given for; the fills below stay within n
        // entries and do not move the data.
        y.reserve(n);
        AdviseHugePages(y.data(), n * sizeof(double));
        if (!dateAxis) {
            d.columns[0].reserve(n);
            AdviseHugePages(d.columns[0].data(), n * sizeof(double));
        }
        Feedback().ProgressPosition(60);
        // Keeps the step finite: zero would make it infinite and the first axis value, 0 times
        // infinity, NaN. With 0.1 and no averaging the step is 10 seconds. The info lines were
        // written before and still show zero.
        if (s.frequency == 0) s.frequency = 0.1;
        y.assign(m_samples.begin(), m_samples.end());
        if (dateAxis)
            FillTimeAxis(d.dates, 0, n, s.startTime, SampleStep(s));
        else
            FillUniformAxis(d.columns[0], 0, n, SampleStep(s));
        Feedback().ProgressPosition(90);
        // Set only once samples and axis are complete; an exception on the way skips it.
        d.dataReady = 1;
        d.columnFormulas.resize(d.columns.size());
    } catch (const std::exception&) {
        // A date out of range or a sample file too large for memory: the
        // reading stops, the document keeps what it holds.
        Feedback().Notice(GetUiTexts()[UiText::kUnknownError], GetUiTexts()[UiText::kError]);
    }
    // Stands after the try block, so a completed load and one stopped by an exception both close
    // the progress.
    Feedback().ProgressClose();
}

bool CLorvaneDocCore::ReadDocument() {
    static const struct {
        std::string_view extension;
        void (CLorvaneDocCore::*read)();
    } kReaders[] = {
        {".dtu", &CLorvaneDocCore::ReadDTUDocument},    {".dtx", &CLorvaneDocCore::ReadDTXDocument},
        {".dtn", &CLorvaneDocCore::ReadDTNDocument},    {".anp", &CLorvaneDocCore::ReadSignalDocument},
        {".ana", &CLorvaneDocCore::ReadSignalDocument},
    };
    // The dot is sought in the whole path, but one in a folder name does no harm: "/a.dtx/b"
    // yields ".dtx/b", which matches no row.
    const std::size_t dot = m_loadPath.rfind('.');
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(m_loadPath).substr(dot);
    // Case is ignored in each row here, unlike in RunDocumentLoad, where ".DTU" finds no rule. The
    // result says that a reader ran, not that it succeeded.
    for (const auto& r : kReaders)
        if (varnik::os::equalsNoCase(r.extension, extension)) {
            (this->*r.read)();
            return true;
        }
    return false;
}

CLorvaneDocCore::CLorvaneDocCore() = default;
CLorvaneDocCore::~CLorvaneDocCore() = default;
