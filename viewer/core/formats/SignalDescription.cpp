// The ".anp" reader and writer.
#include "formats/SignalDescription.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <istream>
#include <locale>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

#include "formats/AnaSamples.h"
#include "graphexport/ReplacementFile.h"
#include "holmar/holmar.h"
#include "text/UiTextTable.h"
#include "varnik/os/text.h"

namespace {

enum class Kind { Text, Float, Double, Bool };

// One table entry: the kind and the field it fills. Just the pointer that belongs to the kind is
// set, and ReadAnp follows it without a null check, so entries are best built with the four
// helpers below.
struct Keyword {
    Kind kind;
    std::string SignalDescription::*text = nullptr;
    float SignalDescription::*real = nullptr;
    double SignalDescription::*wide = nullptr;
    bool SignalDescription::*flag = nullptr;
};

Keyword text(std::string SignalDescription::*f) {
    return {Kind::Text, f};
}
Keyword real(float SignalDescription::*f) {
    return {Kind::Float, nullptr, f};
}
Keyword wide(double SignalDescription::*f) {
    return {Kind::Double, nullptr, nullptr, f};
}
Keyword flag(bool SignalDescription::*f) {
    return {Kind::Bool, nullptr, nullptr, nullptr, f};
}

// The reader's 21 keywords, built once per process.
const std::map<std::string, Keyword, std::less<>>& keywordTable() {
    // Matching is exact, case included. COMMENT, TMI and FRL, which WriteAnp writes, are not here,
    // so ReadAnp passes over them as unknown words.
    static const std::map<std::string, Keyword, std::less<>> table = {
        {"DATE", text(&SignalDescription::dateText)},
        {"START", text(&SignalDescription::startText)},
        {"CONVERT", text(&SignalDescription::convertText)},
        {"ABSVOLT", real(&SignalDescription::lsbWeight)},
        {"FRQ", wide(&SignalDescription::frequency)},
        {"FORMAT", text(&SignalDescription::format)},
        {"DC", wide(&SignalDescription::dcOffset)},
        {"GAIN", real(&SignalDescription::gain)},
        {"SENSE", real(&SignalDescription::sensitivity)},
        {"AMPL", real(&SignalDescription::amplifierGain)},
        {"FRH", real(&SignalDescription::highPassCutoff)},
        {"MAXLEVEL", real(&SignalDescription::maxLevel)},
        {"REFER", real(&SignalDescription::dbThreshold)},
        {"AFCH", real(&SignalDescription::responseCorrection)},
        {"AVERTIME", wide(&SignalDescription::averagingTime)},
        {"AVERMAX", flag(&SignalDescription::averageMax)},
        {"AVERMIN", flag(&SignalDescription::averageMin)},
        {"AVERMSR", flag(&SignalDescription::averageRms)},
        {"AVERMEAN", flag(&SignalDescription::averageMean)},
        {"CHANNEL", text(&SignalDescription::channelText)},
        {"ID", text(&SignalDescription::idText)},
    };
    return table;
}

void dropCarriageReturn(std::string& s) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
}

// The rest of the line after the blanks that follow the keyword.
std::string restOfLine(std::istream& in) {
    // Only spaces and tabs are skipped, never a line end; otherwise a keyword with an empty value
    // would take the next line as its text.
    while (in.peek() == ' ' || in.peek() == '\t')
        in.get();
    std::string s;
    if (in.peek() != std::char_traits<char>::eof()) std::getline(in, s);
    dropCarriageReturn(s);
    return s;
}

// A number in the classic notation; a whole number followed by "," takes
// the digits after the comma as its fraction and then an "E" exponent.
bool readNumber(std::istream& in, double& out) {
    in >> std::ws;
    // The sign is noted before the number is read, because in "-0,5" the whole part is a zero and
    // comparing it with 0 would not show the minus.
    const bool minus = in.peek() == '-';
    double v = 0;
    if (!(in >> v)) return false;
    // The classic locale has no digit grouping, so the extraction stops at a comma. After a number
    // that already has a fraction, as in "1.5,2", the comma is left in the stream.
    if (v == std::trunc(v) && in.good() && in.peek() == ',') {
        in.get();
        if (!std::isdigit(in.peek())) {
            // A comma without a digit after it is not part of the number and goes back; ReadAnp
            // then meets it as the next word.
            in.unget();
        } else {
            // "2,25E1" runs as follows: 2 is read, the digits add 0.2 and 0.05, and the exponent 1
            // multiplies 2.25 by ten to 22.5.
            double weight = 0.1, fraction = 0;
            while (std::isdigit(in.peek())) {
                fraction += (in.get() - '0') * weight;
                weight /= 10;
            }
            v += minus ? -fraction : fraction;
            if (in.peek() == 'E' || in.peek() == 'e') {
                in.get();
                int k = 0;
                if (!(in >> k)) return false;
                // Bounded: beyond 400 steps a double is 0 or infinite anyway.
                for (int i = 0; i < std::min(std::abs(k), 400); ++i)
                    v = k < 0 ? v / 10 : v * 10;
            }
        }
    }
    out = v;
    return true;
}

// Digits at p as an int (none: the part is missing); p moves past them.
bool readPart(const std::string& s, std::size_t& p, int& out) {
    const std::size_t from = p;
    long v = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        // Growth stops once the value has nine digits, so it is at most 999999999 and fits an int.
        // Further digits are still passed over, so the next part starts at the right place.
        if (v < 100000000) v = v * 10 + (s[p] - '0');
        ++p;
    }
    // out is left as it was, which lets startFromTexts preset each part with a default.
    if (p == from) return false;
    out = static_cast<int>(v);
    return true;
}

void skipOthers(const std::string& s, std::size_t& p) {
    while (p < s.size() && !std::isdigit(static_cast<unsigned char>(s[p])))
        ++p;
}

// The start time for files whose DATE and START are both too short to use: 2 February 2000,
// 01:01:01 local time. tm_year counts from 1900 and tm_mon from 0. The value in seconds depends on
// the machine's time zone.
int64_t fixedStart() {
    std::tm t{};
    t.tm_year = 100, t.tm_mon = 1, t.tm_mday = 2, t.tm_hour = 1, t.tm_min = 1, t.tm_sec = 1;
    t.tm_isdst = 0; // standard time
    return static_cast<int64_t>(std::mktime(&t));
}

// Reads day, month, year and hour, minute, second in that order, with any run of non-digits as
// separator. Parts that are missing keep the current local date or time: "15-03" gives 15 March of
// this year. Throws SignalFileError when a part is out of range.
int64_t startFromTexts(const std::string& date, const std::string& start) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    int day = t.tm_mday, month = t.tm_mon + 1, year = t.tm_year + 1900;
    int hour = t.tm_hour, minute = t.tm_min, second = t.tm_sec;
    std::size_t p = 0;
    readPart(date, p, day);
    skipOthers(date, p);
    readPart(date, p, month);
    skipOthers(date, p);
    readPart(date, p, year);
    p = 0;
    readPart(start, p, hour);
    skipOthers(start, p);
    readPart(start, p, minute);
    skipOthers(start, p);
    readPart(start, p, second);
    // No part can be negative, since "-" counts as a separator, so hour, minute and second need
    // only an upper bound. The year must be written in full: "21" is the year 21 and is refused.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        throw SignalFileError("DATE or START out of range");
    std::tm f{};
    f.tm_year = year - 1900, f.tm_mon = month - 1, f.tm_mday = day;
    f.tm_hour = hour, f.tm_min = minute, f.tm_sec = second;
    // Lets mktime find out whether daylight saving time applied on that date.
    f.tm_isdst = -1;
    const std::time_t r = std::mktime(&f);
    if (r == static_cast<std::time_t>(-1)) throw SignalFileError("the start time cannot be converted");
    return static_cast<int64_t>(r);
}

// Takes the digits after the first point: "12:30:05.25" gives 25 after two digits, and the second
// loop multiplies by ten four times to 250000. Both loops share n, so together they make exactly
// six places.
int32_t microsecondsOf(const std::string& start) {
    const std::size_t dot = start.find('.');
    if (dot == std::string::npos) return 0;
    // v x 10^(6-n) for n digits, v / 10^(n-6) beyond six: the first six digits.
    int32_t us = 0;
    int n = 0;
    for (std::size_t p = dot + 1;
         p < start.size() && std::isdigit(static_cast<unsigned char>(start[p])) && n < 6; ++p, ++n)
        us = us * 10 + (start[p] - '0');
    for (; n < 6; ++n)
        us *= 10;
    return us;
}

// precision counts significant digits, not decimals: 1234567 with 6 becomes "1.23457e+06".
// to_chars ignores the locale, so the decimal sign is always a point, which readNumber expects.
std::string general(double v, int precision) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, precision);
    return std::string(buffer, r.ptr);
}

std::string twoDigits(int v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

// The format is emptied so that ReadAnp can tell a file without FORMAT from one that has it.
// ABSVOLT falls back to 1, which leaves the scale to the other factors.
void SignalDescription::Reset() {
    *this = SignalDescription();
    lsbWeight = 1.0f;
    format.clear();
}

// Needs both a positive time and at least one kind. WriteAnp leaves out all the AVER lines when
// this is false.
bool SignalDescription::AveragingOn() const {
    return averagingTime > 0 && (averageMean || averageRms || averageMax || averageMin);
}

// Replaces every field, then reads keyword and value pairs until the input ends or a value cannot
// be read. The result says whether at least one keyword was taken; the defaults and derived fields
// are set either way. Throws SignalFileError when the start time is not usable.
bool SignalDescription::ReadAnp(std::istream& in) {
    Reset();
    in.imbue(std::locale::classic());
    const auto& table = keywordTable();
    bool any = false;
    // The first line is the header whatever it holds, so a keyword on it is not recognized.
    std::getline(in, headerLine);
    dropCarriageReturn(headerLine);
    std::string word;
    while (in && (in >> word)) {
        const auto k = table.find(word);
        if (k == table.end()) {
            // Drops the rest of the line, at most 260 characters; what remains of a longer line is
            // read as further words. This also clears text after a number: in "FRQ 1000 Hz" the
            // "Hz" is an unknown word.
            in.ignore(260, '\n');
            continue;
        }
        const Keyword& kw = k->second;
        bool ok = true;
        switch (kw.kind) {
        case Kind::Text:
            this->*kw.text = restOfLine(in);
            break;
        case Kind::Bool: {
            bool b = false;
            // Only 0 and 1 are accepted here; anything else, "true" included, makes the extraction
            // fail.
            ok = static_cast<bool>(in >> b);
            if (ok) this->*kw.flag = b;
            break;
        }
        case Kind::Float:
        case Kind::Double: {
            double v = 0;
            ok = readNumber(in, v);
            if (ok && kw.kind == Kind::Float) this->*kw.real = static_cast<float>(v);
            if (ok && kw.kind == Kind::Double) this->*kw.wide = v;
            break;
        }
        }
        // A value that cannot be read leaves the stream at an unknown place, so reading ends here.
        // Fields stored so far are kept.
        if (!ok) break;
        any = true;
    }
    // The first three are divisors in the scale below and frequency is one in MeasureSampleFile,
    // so a zero must be replaced before either runs.
    if (gain == 0) gain = 1;
    if (sensitivity == 0) sensitivity = 1;
    if (amplifierGain == 0) amplifierGain = 1;
    if (frequency == 0) frequency = 1;
    if (format.empty()) format = "f2";
    // The division runs in float and only the result is widened. ABSVOLT 2, GAIN 4, SENSE 0.5 and
    // AMPL 10 give 0.5, then 1, then 0.1.
    scale = static_cast<double>(lsbWeight / gain / sensitivity / amplifierGain);
    // One text of full length is enough, such as "01-02-2020" with ten characters or "12:30:05"
    // with eight; parts missing from the other then come from the current time.
    startTime =
        dateText.size() > 9 || startText.size() > 7 ? startFromTexts(dateText, startText) : fixedStart();
    startMicroseconds = microsecondsOf(startText);
    return any;
}

// Needs anaPath, format and a frequency other than 0, so it runs after ReadAnp. Without a regular
// file both results stay 0.
void SignalDescription::MeasureSampleFile() {
    anaFileSize = 0;
    duration = 0;
    struct stat st {};
    if (anaPath.empty() || ::stat(anaPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    anaFileSize = static_cast<int64_t>(st.st_size);
    const int bytes = AnpBytesPerSample(format);
    // The inner division is on integers and drops an incomplete sample: 1001 bytes at 2 bytes each
    // are 500 samples, or 5 seconds at a frequency of 100.
    if (bytes > 0) duration = static_cast<double>(anaFileSize / bytes) / frequency;
}

// A file that cannot be opened is read as empty text: the fields get their defaults and the result
// is false. A path without ".anp" also gives false, but only after the fields have been filled.
bool SignalDescription::LoadAnp(const std::string& path, bool measure) {
    std::string content;
    FILE* f = nullptr;
    const std::u16string wide = varnik::os::utf8ToUtf16(path);
    if (kfOpenFile(wide.c_str(), u"rt", &f) == kfOk && f) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            content.append(buffer, n);
        kfCloseFile(f);
    }
    std::istringstream in(content);
    const bool read = ReadAnp(in);
    const std::size_t at = path.rfind(".anp");
    if (at == std::string::npos) return false;
    // Must follow ReadAnp, whose Reset replaces the whole object, and precede the measuring, which
    // opens this path. "a/rec.anp" becomes "a/rec.ana".
    anaPath = path.substr(0, at) + ".ana";
    if (measure) MeasureSampleFile();
    return read;
}

bool SignalDescription::LoadAnp(const std::u16string& path, bool measure) {
    return LoadAnp(varnik::os::utf16ToUtf8(path), measure);
}

// The header goes first because ReadAnp takes the first line as such. Lines end in CR LF, and the
// reader strips the CR from text values.
bool SignalDescription::WriteAnp(std::ostream& out) const {
    const auto line = [&](std::string_view a, const std::string& b = {}) { out << a << b << "\r\n"; };
    line(headerLine);
    line("COMMENT");
    line("GAIN ", general(gain, 6));
    line("ABSVOLT ", general(lsbWeight, 6));
    line("FRQ ", general(frequency, 6));
    line("TMI 0");
    line("FRL ", general(0.0f, 6));
    line("FRH ", general(highPassCutoff, 6));
    line("FORMAT ", format);
    const std::time_t t = static_cast<std::time_t>(startTime);
    std::tm local{};
    const bool ok = localtime_r(&t, &local) != nullptr;
    // Written in local time, the same clock startFromTexts reads.
    line("START ",
         ok ? twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min) + ":" + twoDigits(local.tm_sec)
            : "-1:-1:-1");
    char date[48];
    // Always at least ten characters, so on reading the length test in ReadAnp chooses these texts
    // over the fixed start.
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", ok ? local.tm_mday : 0, ok ? local.tm_mon + 1 : 0,
                  ok ? local.tm_year + 1900 : 0);
    line("DATE ", date);
    line("CHANNEL ", channelText);
    // From here on numbers get ten significant digits, enough to bring a float back unchanged; the
    // six used above can round it.
    line("MAXLEVEL ", general(maxLevel, 10));
    line("SENSE ", general(sensitivity, 10));
    line("CONVERT ", convertText);
    line("AMPL ", general(amplifierGain, 10));
    line("REFER ", general(dbThreshold, 10));
    line("AFCH ", general(responseCorrection, 10));
    line("DC ", general(dcOffset, 10));
    line("ID ", idText);
    if (AveragingOn()) {
        line("AVERTIME ", general(averagingTime, 10));
        if (averageMax) line("AVERMAX 1");
        if (averageMin) line("AVERMIN 1");
        if (averageRms) line("AVERMSR 1");
        if (averageMean) line("AVERMEAN 1");
    }
    return !out.fail();
}

// "rec.ana" and "rec" both become "rec.anp", and a name that already ends so is kept. Other
// endings stay: "rec.txt" becomes "rec.txt.anp". A bare ".ana" is not cut, as nothing would be
// left before the new ending.
std::string AnpSaveName(const std::string& path) {
    std::string name = path;
    if (name.size() >= 5 && endsWith(name, ".ana")) name.resize(name.size() - 4);
    if (!endsWith(name, ".anp")) name += ".anp";
    return name;
}

// The text is complete in memory before the file is prepared, so a failure in WriteAnp leaves the
// disk alone. Standard exceptions from any step, the name conversion included, turn into false.
bool SignalDescription::SaveAnp(const std::string& path) const {
    try {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        if (!WriteAnp(text)) return false;
        const std::string content = text.str();
        graphexport::ReplacementFile file(varnik::os::utf8ToUtf16(AnpSaveName(path)));
        if (file.prepare() != 0) return false;
        const int32_t status =
            kfWriteFileBinary(file.path().c_str(), content.data(), static_cast<uint32_t>(content.size()));
        // The write's status is handed on to commit, whose answer decides the result.
        return file.commit(status) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool SignalDescription::SaveAnp(const std::u16string& path) const {
    return SaveAnp(varnik::os::utf16ToUtf8(path));
}

// Several kinds may be set at once; the first in this order gives the name. averagingTime plays no
// part here, so a kind can be named while AveragingOn is false.
std::u16string SignalDescription::AveragingTypeName() const {
    const UiTexts& t = GetUiTexts();
    if (averageMean) return t[UiText::kMean];
    if (averageRms) return t[UiText::kRmsDeviation];
    if (averageMax) return t[UiText::kMaximum];
    if (averageMin) return t[UiText::kMinimum];
    return t[UiText::kNone];
}
