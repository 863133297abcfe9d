// kv-cli: units, conversion and value display of Pallix from the command line.
//   kv-cli parse UNIT                 group, spellings and the map to the SI unit
//   kv-cli factor SRC DST             k and b of value_dst = value_src * k + b
//   kv-cli convert SRC DST VALUE      the value in the destination unit
//   kv-cli factors                    "SRC<TAB>DST" lines on stdin, "k b status" lines out
//   kv-cli auto UNIT VALUE...         values through a conversion record with automatic prefixes
//   kv-cli show [--max M] [--min M] [--res R] [--count N] [--align] [--point P] VALUE...
//                                     the display text of each value in turn
//   kv-cli int1|int2|dif1|dif2|square UNIT
//                                     the derived unit (and its factor)
//   kv-cli xml UNIT...                substitutes from ConvertUnits.xml; a "-" waits for a line on stdin
//   kv-cli dir                        the corrections directory searched for ConvertUnits.xml
// Output is UTF-8, one "name=value" per line; the exit code is 0 on status 0.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "pallix.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/text.h"

namespace {

// Command-line text is taken as UTF-8. The result is returned by value, so a call such as
// u16(src).c_str() points into a temporary that lives only to the end of the full expression;
// parse and derived keep a named copy because they use the text again.
std::u16string u16(const char* s) {
    return varnik::os::utf8ToUtf16(s);
}
std::string u8(const char16_t* s) {
    return varnik::os::utf16ToUtf8(std::u16string_view(s));
}
std::string u8(const std::u16string& s) {
    return varnik::os::utf16ToUtf8(s);
}

// to_chars without a precision gives the shortest digits that read back to the same double,
// whatever the locale, so a caller can parse k and b without loss.
std::string number(double v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : "nan";
}

// Kept apart from the double overload because the shortest form depends on the type: 0.1f prints
// as 0.1 here, but widened to double it would print as 0.10000000149011612.
std::string number(float v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : "nan";
}

// Accepts the text only when from_chars consumes all of it: "1e3" passes, while "12abc", "+5", "
// 5" and an empty argument fail. On "12abc" v has already been set to 12, so callers must go by
// the result and not by v.
bool parseNumber(const char* text, double& v) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, v);
    return ec == std::errc() && p == end;
}

int failed(int32_t status) {
    // Flushed first so that, where both streams go to the same place, the printed results come
    // before the error line.
    std::cout.flush();
    std::cerr << "kv-cli: the library answered status " << status << "\n";
    return 1;
}

// Ends the output with the status line and turns the library status into the exit code: 0 stays 0,
// and any other value becomes 1 through failed, which repeats it on standard error.
int finish(int32_t status) {
    std::cout << "status=" << status << "\n";
    return status == 0 ? 0 : failed(status);
}

int usage() {
    std::cerr << "usage: kv-cli parse UNIT | factor SRC DST | factors | convert SRC DST VALUE | auto UNIT "
                 "VALUE... |\n"
                 "       show [--max M] [--min M] [--res R] [--count N] [--align] [--point P] VALUE... |\n"
                 "       int1|int2|dif1|dif2|square UNIT | xml UNIT... | dir\n";
    return 2;
}

int parse(const char* text) {
    const std::u16string unit = u16(text);
    uint32_t group = 0;
    const int32_t status = kvGetIndexGroup(unit.c_str(), &group);
    // A unit without a group ends here with the status line alone, so the lines below appear only
    // for a unit the library knows.
    if (status != kvOk) return finish(status);
    char16_t name[64];
    uint32_t size = 64;
    kvGetNameGroupUnit(group, name, &size);
    std::u16string international;
    const int32_t spelling = kvGetInternationalUnit(unit.c_str(), international);
    STRUCT_UNIT_CONVERT c{};
    kvInitTransformUnits(kvUnitSi, unit.c_str(), nullptr, &c);
    std::cout << "group=" << group << "\ngroupName=" << u8(name) << "\ninternational=" << u8(international)
              << "\nspelling=" << (spelling == kvAlreadyInternational ? "international" : "local")
              << "\nsi=" << u8(c.destination.nameInternational) << "\nk=" << number(c.k)
              << "\nb=" << number(c.b) << "\n";
    return finish(kvOk);
}

// Serves both factor and convert; value is null for factor. The k and b lines go out before VALUE
// is parsed, so a malformed VALUE still leaves them on standard output and then exits 2.
int factor(const char* src, const char* dst, const char* value) {
    double k = 1, b = 0;
    const int32_t status = kvGetConversionFactorEx(u16(src).c_str(), u16(dst).c_str(), &k, &b);
    std::cout << "k=" << number(k) << "\nb=" << number(b) << "\n";
    if (value) {
        double x = 0;
        if (!parseNumber(value, x)) return usage();
        // With k=1.8 and b=32, a VALUE of 100 gives 100 * 1.8 + 32 = 212.
        std::cout << "value=" << number(x * k + b) << "\n";
    }
    return finish(status);
}

// Answers line for line, so a caller can pair output with input by position. A pair that fails is
// reported only in the third field and the loop goes on, with exit code 0; a line without a tab
// stops the run with exit code 2.
int factors() {
    for (std::string line; std::getline(std::cin, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) return usage();
        // Reset for each line, so a failed call cannot show the factors of the pair before it.
        double k = 1, b = 0;
        const int32_t status = kvGetConversionFactorEx(u16(line.substr(0, tab).c_str()).c_str(),
                                                       u16(line.substr(tab + 1).c_str()).c_str(), &k, &b);
        std::cout << number(k) << " " << number(b) << " " << status << "\n";
    }
    return 0;
}

// One record serves all the values, and the destination name is read from it after each call, so
// the unit printed is the one the record holds at that moment. With no values, only the status of
// the setup is printed.
int autoPrefix(int argc, char** argv) {
    STRUCT_UNIT_CONVERT c{};
    int32_t status = kvInitTransformUnits(kvUnitSourceAuto, u16(argv[2]).c_str(), nullptr, &c);
    if (status != kvOk) return finish(status);
    for (int i = 3; i < argc; ++i) {
        double x = 0;
        if (!parseNumber(argv[i], x)) return usage();
        float y = 0;
        uint8_t switched = 0;
        double scale = 1;
        status = kvTransformValue(static_cast<float>(x), &y, &switched, &scale, &c);
        std::cout << "value=" << number(y) << " " << u8(c.destination.nameLocal)
                  << (switched ? " switched" : "") << "\n";
    }
    return finish(status);
}

// Collects every option and value before the view is set up, so position does not matter: "show 5
// --max 20" shows 5 with a maximum of 20. A repeated option takes its last value.
int show(int argc, char** argv) {
    _CHANNEL_STRUCT ch{};
    ch.size = sizeof ch;
    ch.max = 10;
    ch.min = -10;
    ch.resolution = 0.001;
    ch.reference = 1;
    uint32_t count = 1;
    uint8_t align = 0, point = 0;
    std::vector<float> values;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        double v = 0;
        // Reads the argument after the current one and steps i past it, so the loop does not take
        // it for a value to show. It fails when the option is the last argument or is not followed
        // by a number.
        auto option = [&](double& target) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], target)) return false;
            ++i;
            return true;
        };
        if (a == "--max") {
            if (!option(ch.max)) return usage();
        } else if (a == "--min") {
            if (!option(ch.min)) return usage();
        } else if (a == "--res") {
            if (!option(ch.resolution)) return usage();
        } else if (a == "--count") {
            // The range is checked before the cast, since converting an out-of-range double to
            // uint32_t is undefined. The negated form also refuses NaN, and the floor test refuses
            // fractions such as 2.5.
            if (!option(v) || !(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) return usage();
            count = static_cast<uint32_t>(v);
        } else if (a == "--point") {
            if (!option(v) || !(v >= 0 && v <= 255) || v != std::floor(v)) return usage();
            point = static_cast<uint8_t>(v);
        } else if (a == "--align") {
            // Option names are compared before numbers are tried, so a negative value such as -5
            // falls through to parseNumber and is shown like any other.
            align = 1;
        } else if (parseNumber(argv[i], v)) {
            values.push_back(static_cast<float>(v));
        } else {
            return usage();
        }
    }
    STRUCT_VIEW_RESALT view{};
    // The setup result has its own init line and does not change the exit code.
    const int32_t init = kvInitParam(&ch, count, align, point, &view);
    std::cout << "init=" << init << "\n";
    for (float v : values) {
        kvNewValue(v, &view);
        std::cout << "text=" << u8(view.text) << "\n";
    }
    return finish(kvOk);
}

// main passes only the five names it has checked, so the last branch of the selection below can
// stand for dif2 without a test.
int derived(const std::string& what, const char* text) {
    const std::u16string unit = u16(text);
    // Zero-filled, so a call that writes nothing prints an empty unit.
    char16_t out[256] = {};
    // Squaring has a different signature, with the size passed by pointer and no factor, so it
    // cannot share the function pointer used for the other four.
    if (what == "square") {
        uint32_t size = 256;
        const int32_t status = kvSquaringUnit(unit.c_str(), out, &size);
        std::cout << "unit=" << u8(out) << "\n";
        return finish(status);
    }
    using Fn = int32_t (*)(const char16_t*, char16_t*, uint32_t, double*);
    const Fn fn = what == "int1"   ? kvGetUnitDstForInt1
                  : what == "int2" ? kvGetUnitDstForInt2
                  : what == "dif1" ? kvGetUnitDstForDif1
                                   : kvGetUnitDstForDif2;
    double factor = 1;
    const int32_t status = fn(unit.c_str(), out, 256, &factor);
    std::cout << "unit=" << u8(out) << "\nfactor=" << number(factor) << "\n";
    return finish(status);
}

// Tries every unit even after a failure; each line carries its own status, and the exit code
// follows the first failure.
int xml(int argc, char** argv) {
    int32_t status = kvOk, firstFailure = kvOk;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-") == 0) {
            std::string line;
            // The content of the line is ignored; it only holds the process between two lookups,
            // as in "xml A - A". At end of input getline returns at once and the loop goes on.
            std::getline(std::cin, line);
            continue;
        }
        char16_t out[256] = {};
        float factor = 1;
        status = kvConvertUnitByXML(u16(argv[i]).c_str(), out, 256, &factor);
        // endl flushes, so a caller reading through a pipe has this answer before the next "-"
        // blocks.
        std::cout << "unit=" << u8(out) << " factor=" << number(factor) << " status=" << status << std::endl;
        if (status != kvOk && firstFailure == kvOk) firstFailure = status;
    }
    return firstFailure == kvOk ? 0 : failed(firstFailure);
}

int dir() {
    std::vector<wchar_t> buffer(4096);
    const int32_t status = kpQueryDirCorrect(buffer.data(), static_cast<int32_t>(buffer.size()));
    std::cout << "dir=" << varnik::os::wideToUtf8(buffer.data()) << "\n";
    return finish(status);
}

} // namespace

// argc counts the program and the command, so argc == 3 means one operand. A known command with
// the wrong number of operands matches no branch and falls through to usage.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "parse" && argc == 3) return parse(argv[2]);
    if (command == "factor" && argc == 4) return factor(argv[2], argv[3], nullptr);
    if (command == "convert" && argc == 5) return factor(argv[2], argv[3], argv[4]);
    if (command == "factors" && argc == 2) return factors();
    if (command == "auto" && argc >= 3) return autoPrefix(argc, argv);
    if (command == "show") return show(argc, argv);
    if ((command == "int1" || command == "int2" || command == "dif1" || command == "dif2" ||
         command == "square") &&
        argc == 3)
        return derived(command, argv[2]);
    if (command == "xml" && argc >= 3) return xml(argc, argv);
    if (command == "dir" && argc == 2) return dir();
    return usage();
}
