// scrivel-cli: writes signal pairs, CSV tables and SEG-Y files from generated
// signals or raw float files, and runs the SEG-Y transforms, all through the
// exported functions of the data writer library.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "scrivel/scrivel.h"
#include "varnik/os/text.h"

namespace {

// Turns a command line into calls on the exported writer functions and their status into an exit
// code. For the signal commands, parseSignals first reads every option into a Signals, then loads
// or generates the samples, and last builds one record per channel that points into those samples.
// The SEG-Y commands skip this and pass converted paths, plus a number where one is needed,
// straight to the library. Status codes go through report, giving 0 for success and 1 for failure,
// while a command line that can't be used gives 2.
constexpr const char* kUsage = R"(usage:
  scrivel-cli ana DIR [signal options]      one .anp/.ana pair per channel
  scrivel-cli csv FILE [signal options]     all channels as one CSV table
  scrivel-cli sgy FILE [signal options]     all channels as SEG-Y traces
  scrivel-cli sgy2ana FILE                  SEG-Y traces into signal pairs beside FILE
  scrivel-cli merge OUT IN...               the traces of several SEG-Y files in one
  scrivel-cli average OUT IN...             trace-by-trace mean of SEG-Y files
  scrivel-cli cut FILE SECONDS              every trace cut to SECONDS, in place
  scrivel-cli resample FILE HZ              every trace resampled to HZ, in place
signal options:
  --channels N        number of channels (1)
  --samples N         samples per channel (1000)
  --frequency HZ      sampling frequency (1000)
  --signal KIND       sine (k+1 periods over channel k), ramp (0 to A), const (A) (sine)
  --amplitude A       (1)
  --raw FILE          a channel of little-endian floats instead of a generated one; repeatable
  --start SECONDS     start time, seconds since 1970 UTC, fraction allowed (0)
  --name TEXT         channel name; with several channels " k" is appended ("Channel k")
  --group TEXT  --unit TEXT  --id {GUID}
  --absvolt X  --sense X  --minlevel X  --maxlevel X  --refer X  --dc X
  --type-adc N  --number-adc N  --channel N    (channel: CHANNEL of the first, counting on)
)";

// The whole text must be a number: "2.5" passes, while "2.5x", an empty text or a leading "+" or
// space does not. The result can change even on failure, as "5x" stores 5 before the end check
// refuses it, so callers must go by the returned flag. from_chars ignores the locale, so the
// decimal sign is always a point.
bool parseDouble(std::string_view s, double& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Decimal digits with an optional minus sign, under the same whole-text rule as parseDouble. A
// number beyond long long is refused, not wrapped.
bool parseInt(std::string_view s, long long& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Accepts 36 characters, or 38 with braces. {00112233-4455-6677-8899-AABBCCDDEEFF} gives Data1
// 0x00112233, Data2 0x4455, Data3 0x6677 and Data4 the bytes 88 99 AA BB CC DD EE FF. Fields are
// stored as they are read, so a failure part way leaves g partly changed.
bool parseGuid(std::string_view s, wdGuid& g) {
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    // All n characters must be hex digits; the pointer check refuses a group where parsing stops
    // early, such as "12G4".
    auto hex = [&](std::size_t at, std::size_t n, unsigned long long& out) {
        auto r = std::from_chars(s.data() + at, s.data() + at + n, out, 16);
        return r.ec == std::errc() && r.ptr == s.data() + at + n;
    };
    unsigned long long v;
    if (!hex(0, 8, v)) return false;
    g.Data1 = uint32_t(v);
    if (!hex(9, 4, v)) return false;
    g.Data2 = uint16_t(v);
    if (!hex(14, 4, v)) return false;
    g.Data3 = uint16_t(v);
    // Offsets of the eight byte pairs in the text without braces; the jump from 21 to 24 steps
    // over the last dash.
    const std::size_t at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hex(at[i], 2, v)) return false;
        g.Data4[i] = uint8_t(v);
    }
    return true;
}

// Cuts text that is too long and always ends it with a zero, so a capacity of 256 holds at most
// 255 UTF-16 units. The capacity counts units, not bytes, and must be at least 1.
void setField(char16_t* field, std::size_t capacity, const std::string& utf8) {
    const std::u16string t = varnik::os::utf8ToUtf16(utf8);
    std::size_t n = 0;
    for (; n < t.size() && n + 1 < capacity; ++n)
        field[n] = t[n];
    field[n] = 0;
}

struct Signals {
    long long channels = 1, samples = 1000;
    double frequency = 1000.0, amplitude = 1.0, start = 0.0;
    std::string kind = "sine", name, group, unit;
    std::vector<std::string> raw;
    // Template for the records: options common to all channels are written here directly, and each
    // record starts as a copy of it.
    wdDataStructW base{};
    long long firstChannel = 1;

    // Owns the samples, one vector per channel. The records hold bare pointers into these vectors,
    // so they must not be resized once records are built, and the Signals must outlive any use of
    // the records.
    std::vector<std::vector<float>> data;
    std::vector<wdDataStructW> records;
};

// Reads the file into memory and drops an incomplete float at the end: 10 bytes give 2 samples. An
// empty file succeeds with no samples.
bool readRaw(const std::string& path, std::vector<float>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return true;
}

// Parses the signal options from argv[i...]; false with a message on error.
bool parseSignals(int argc, char** argv, int i, Signals& s) {
    using Setter = std::function<bool(std::string_view)>;
    // These helpers each make a setter bound to one field, so the option table below can treat
    // every type of value alike. A setter returns false when the text does not parse.
    auto real = [](double& d) { return [&d](std::string_view v) { return parseDouble(v, d); }; };
    auto realf = [](float& f) {
        return [&f](std::string_view v) {
            double d;
            if (!parseDouble(v, d)) return false;
            f = static_cast<float>(d);
            return true;
        };
    };
    auto integer = [](long long& n) { return [&n](std::string_view v) { return parseInt(v, n); }; };
    auto int32 = [](int32_t& n) {
        return [&n](std::string_view v) {
            long long x;
            if (!parseInt(v, x)) return false;
            n = static_cast<int32_t>(x);
            return true;
        };
    };
    // Takes any text; the signal kind is therefore checked after the loop.
    auto text = [](std::string& t) { return [&t](std::string_view v) { return t = v, true; }; };
    const std::map<std::string_view, Setter> options = {
        {"--channels", integer(s.channels)},
        {"--samples", integer(s.samples)},
        {"--frequency", real(s.frequency)},
        {"--amplitude", real(s.amplitude)},
        {"--start", real(s.start)},
        {"--signal", text(s.kind)},
        {"--name", text(s.name)},
        {"--group", text(s.group)},
        {"--unit", text(s.unit)},
        {"--raw", [&s](std::string_view v) { return s.raw.emplace_back(v), true; }},
        {"--id", [&s](std::string_view v) { return parseGuid(v, s.base.id); }},
        {"--absvolt", realf(s.base.absVolt)},
        {"--sense", realf(s.base.sense)},
        {"--minlevel", realf(s.base.minLevel)},
        {"--maxlevel", realf(s.base.maxLevel)},
        {"--refer", realf(s.base.refer)},
        {"--dc", realf(s.base.dc)},
        {"--type-adc", int32(s.base.typeAdc)},
        {"--number-adc", int32(s.base.numberAdc)},
        {"--channel", integer(s.firstChannel)},
    };
    // Options come in name and value pairs, so the word after a name is taken as its value even if
    // it begins with dashes. A repeated option overwrites the earlier value, except --raw, which
    // adds a file.
    for (; i < argc; i += 2) {
        auto it = options.find(argv[i]);
        if (it == options.end())
            return std::fprintf(stderr, "scrivel-cli: unknown option %s\n", argv[i]), false;
        if (i + 1 >= argc) return std::fprintf(stderr, "scrivel-cli: %s needs a value\n", argv[i]), false;
        if (!it->second(argv[i + 1]))
            return std::fprintf(stderr, "scrivel-cli: bad value for %s: %s\n", argv[i], argv[i + 1]), false;
    }
    if (s.kind != "sine" && s.kind != "ramp" && s.kind != "const")
        return std::fprintf(stderr, "scrivel-cli: unknown signal %s\n", s.kind.c_str()), false;
    // Checked only for generated signals, since raw files bring their own counts. Zero samples is
    // allowed and gives empty channels.
    if (s.raw.empty() && (s.channels < 1 || s.samples < 0 || s.samples > 100'000'000))
        return std::fprintf(stderr, "scrivel-cli: bad channel or sample count\n"), false;

    if (!s.raw.empty()) {
        // The number of files replaces whatever --channels said.
        s.channels = static_cast<long long>(s.raw.size());
        for (const std::string& path : s.raw) {
            if (!readRaw(path, s.data.emplace_back()))
                return std::fprintf(stderr, "scrivel-cli: cannot read %s\n", path.c_str()), false;
        }
    } else {
        for (long long k = 0; k < s.channels; ++k) {
            std::vector<float>& d = s.data.emplace_back(static_cast<std::size_t>(s.samples));
            for (long long j = 0; j < s.samples; ++j) {
                double v = s.amplitude;
                // Sine divides by the sample count, so the last sample stops one step short of a
                // full period: with 1000 samples, channel 0 peaks at j = 250. Ramp divides by the
                // count less one to reach A exactly: 5 samples with A = 2 give 0, 0.5, 1, 1.5, 2.
                // A lone ramp sample is 0, which avoids dividing by zero.
                if (s.kind == "sine")
                    v *= std::sin(2.0 * std::numbers::pi * double(k + 1) * double(j) / double(s.samples));
                else if (s.kind == "ramp")
                    v *= s.samples > 1 ? double(j) / double(s.samples - 1) : 0.0;
                d[std::size_t(j)] = static_cast<float>(v);
            }
        }
    }
    // Times before 1970 have no representation; a fraction that rounds up to
    // a whole second carries into the seconds.
    if (!(s.start >= 0.0 && s.start < 1e15))
        return std::fprintf(stderr, "scrivel-cli: --start must be seconds since 1970, 0 or more\n"), false;
    double whole = std::floor(s.start);
    long nanoseconds = std::lround((s.start - whole) * 1e9);
    // For example, 1.9999999999 splits into 1 and a fraction that rounds to 1000000000 ns, which
    // becomes 2 s and 0 ns.
    if (nanoseconds >= 1'000'000'000) whole += 1.0, nanoseconds -= 1'000'000'000;
    const CKytTime start(static_cast<uint64_t>(whole), static_cast<uint32_t>(nanoseconds));
    for (long long k = 0; k < s.channels; ++k) {
        wdDataStructW r = s.base;
        std::string name = s.name.empty() ? "Channel " + std::to_string(k + 1)
                                          : (s.channels > 1 ? s.name + " " + std::to_string(k + 1) : s.name);
        setField(r.name, 256, name);
        setField(r.groupName, 128, s.group);
        setField(r.unit, 32, s.unit);
        r.frequency = static_cast<float>(s.frequency);
        // With --channel 5 and three channels the records get 5, 6 and 7.
        r.channel = static_cast<int32_t>(s.firstChannel + k);
        r.startTime = start;
        r.data = s.data[std::size_t(k)].data();
        // Taken from the vector, not from --samples, so raw files of different lengths give
        // records with different counts.
        r.count = static_cast<uint32_t>(s.data[std::size_t(k)].size());
        s.records.push_back(r);
    }
    return true;
}

// What a status means to the person who typed the command.
const char* meaning(int32_t result) {
    // Zero never gets here because report returns first. A code without a case gets the general
    // text, and report prints the number beside it.
    switch (result) {
    case -10:
        return "a name is missing";
    case -200:
        return "nothing to write";
    case -201:
        return "no channels or inputs";
    case -202:
        return "the target directory is missing and can't be created";
    case -203:
        return "an .anp file can't be created";
    case -204:
        return "an .ana file can't be created or written in full";
    case -205:
        return "the SEG-Y output can't be written, the channels differ in length, "
               "or the frequency or duration does not fit the file";
    case -206:
        return "the CSV file can't be written, or the channels differ in length";
    case -207:
        return "the SEG-Y file is missing or its size can't be got";
    case -208:
        return "the SEG-Y file can't be read";
    case -209:
        return "the SEG-Y file is too short, or its layout or sample format can't be used here";
    default:
        return "unexpected failure";
    }
}

int report(const char* command, int32_t result) {
    if (result == 0) return 0;
    std::fprintf(stderr, "scrivel-cli: %s failed with code %d: %s\n", command, result, meaning(result));
    return 1;
}

// The caller must keep the returned string alive for as long as its c_str() is in use.
std::u16string u16(const char* s) {
    return varnik::os::utf8ToUtf16(s);
}

} // namespace

int main(int argc, char** argv) {
    // Every command needs at least its own name and a target.
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    const std::u16string target = u16(argv[2]);

    using Writer = int32_t (*)(const wdDataStructW*, uint32_t, const char16_t*);
    // The three writers share one signature, so a table picks between them; other commands fall
    // through to the tests below.
    const std::map<std::string_view, Writer> writers = {
        {"ana", wdWriteAnaW}, {"csv", wdWriteCsvW}, {"sgy", wdWriteSgyW}};
    if (auto w = writers.find(command); w != writers.end()) {
        // Must live until the writer returns, because the records point into its samples.
        Signals s;
        if (!parseSignals(argc, argv, 3, s)) return 2;
        return report(argv[1],
                      w->second(s.records.data(), static_cast<uint32_t>(s.records.size()), target.c_str()));
    }
    // A known command with the wrong number of arguments matches no branch and ends at the usage
    // text.
    if (command == "sgy2ana" && argc == 3) return report(argv[1], wdSgy2AnaW(target.c_str()));
    if ((command == "merge" || command == "average") && argc >= 4) {
        std::vector<std::u16string> inputs;
        for (int i = 3; i < argc; ++i)
            inputs.push_back(u16(argv[i]));
        // Pointers are collected only once inputs is complete: growing that vector moves its
        // strings, and a short string keeps its characters inside itself, so earlier pointers
        // would dangle.
        std::vector<const char16_t*> pointers;
        for (const auto& p : inputs)
            pointers.push_back(p.c_str());
        const uint32_t n = static_cast<uint32_t>(pointers.size());
        return report(argv[1], command == "merge" ? wdMergeSgyW(pointers.data(), n, target.c_str())
                                                  : wdAverageSgyW(pointers.data(), n, target.c_str()));
    }
    if ((command == "cut" || command == "resample") && argc == 4) {
        double v;
        if (!parseDouble(argv[3], v)) return std::fprintf(stderr, "scrivel-cli: bad number %s\n", argv[3]), 2;
        const float f = static_cast<float>(v);
        return report(argv[1], command == "cut" ? wdChangeLengthSgyW(target.c_str(), f)
                                                : wdChangeFreqSgyW(target.c_str(), f));
    }
    std::fputs(kUsage, stderr);
    return 2;
}
