// orbisk-page: writes a map page through COrbisk and shows it, for the page
// checks and for trying a page by hand.
//   orbisk-page PAGE [bubble LAT LON HINT CAPTION | line LAT1 LON1 LAT2 LON2 HINT |
//                     lines HINT LAT,LON...]... [--no-show]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "orbisk.h"
#include "varnik/os/text.h"

namespace {

// Takes the text only when all of it is one number: "55.7" passes, while "55.7N" stops short of
// the end and an empty text gives an error code. from_chars ignores the locale, so the decimal
// sign is a point everywhere.
bool number(const char* text, double& value) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end;
}

int usage() {
    std::fprintf(stderr,
                 "usage: orbisk-page PAGE [bubble LAT LON HINT CAPTION | line LAT1 LON1 LAT2 LON2 HINT |"
                 " lines HINT LAT,LON...]... [--no-show]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // Every argument is checked before the page is written, so a mistyped
    // command line leaves no page behind.
    std::vector<std::function<void(COrbisk&)>> calls;
    bool show = true;
    // The loop header has no step because the commands differ in length: each branch moves i past
    // the words it used, and a command with a missing or malformed argument falls through to
    // usage().
    for (int i = 2; i < argc;) {
        const std::string what = argv[i];
        double v[4];
        if (what == "--no-show") {
            show = false;
            ++i;
        } else if (what == "bubble" && i + 4 < argc && number(argv[i + 1], v[0]) &&
                   number(argv[i + 2], v[1])) {
            // The lambda holds copies, since v is gone by the time the call runs.
            calls.push_back([lat = v[0], lon = v[1], hint = varnik::os::utf8ToUtf16(argv[i + 3]),
                             caption = varnik::os::utf8ToUtf16(argv[i + 4])](COrbisk& map) {
                map.AddCustomBubble(lat, lon, hint, caption);
            });
            i += 5;
        } else if (what == "line" && i + 5 < argc && number(argv[i + 1], v[0]) && number(argv[i + 2], v[1]) &&
                   number(argv[i + 3], v[2]) && number(argv[i + 4], v[3])) {
            calls.push_back([a = v[0], b = v[1], c = v[2], d = v[3],
                             hint = varnik::os::utf8ToUtf16(argv[i + 5])](COrbisk& map) {
                map.AddCustomLine(a, b, c, d, hint);
            });
            i += 6;
        } else if (what == "lines" && i + 1 < argc) {
            const std::u16string hint = varnik::os::utf8ToUtf16(argv[i + 1]);
            std::vector<double> lat, lon;
            i += 2;
            // The number of pairs is open. The first argument that is no pair ends the list and
            // stays at i, where the outer loop reads it as the next command, so a mistyped pair
            // such as "55.7;37.6" ends in usage().
            for (; i < argc; ++i) {
                const std::string pair = argv[i];
                const std::size_t comma = pair.find(',');
                double a = 0, b = 0;
                if (comma == std::string::npos || !number(pair.substr(0, comma).c_str(), a) ||
                    !number(pair.substr(comma + 1).c_str(), b))
                    break;
                lat.push_back(a);
                lon.push_back(b);
            }
            // Captured vectors are const in a plain lambda; mutable lets data() give double*.
            calls.push_back([lat, lon, hint](COrbisk& map) mutable {
                map.AddCustomLines(lat.data(), lon.data(), static_cast<uint32_t>(lat.size()), hint);
            });
        } else {
            return usage();
        }
    }
    COrbisk map;
    if (map.Init(varnik::os::utf8ToUtf16(argv[1])).empty()) {
        std::fprintf(stderr, "orbisk-page: cannot write %s\n", argv[1]);
        return 1;
    }
    // Calls run in command-line order.
    for (auto& call : calls)
        call(map);
    if (show) map.Show();
    return 0;
}
