// orbisk-page: writes a map page through COrbisk and shows it, for the page
// checks and for trying a page by hand.
//   orbisk-page PAGE [bubble LAT LON HINT CAPTION | line LAT1 LON1 LAT2 LON2 HINT |
//                     lines HINT LAT,LON...]... [--no-show]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orbisk.h"
#include "varnik/os/text.h"

namespace {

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
    COrbisk map;
    const std::u16string page = varnik::os::utf8ToUtf16(argv[1]);
    if (map.Init(page).empty()) {
        std::fprintf(stderr, "orbisk-page: cannot write %s\n", argv[1]);
        return 1;
    }
    bool show = true;
    for (int i = 2; i < argc;) {
        const std::string what = argv[i];
        double v[4];
        if (what == "--no-show") {
            show = false;
            ++i;
        } else if (what == "bubble" && i + 4 < argc && number(argv[i + 1], v[0]) &&
                   number(argv[i + 2], v[1])) {
            map.AddCustomBubble(v[0], v[1], varnik::os::utf8ToUtf16(argv[i + 3]),
                                varnik::os::utf8ToUtf16(argv[i + 4]));
            i += 5;
        } else if (what == "line" && i + 5 < argc && number(argv[i + 1], v[0]) && number(argv[i + 2], v[1]) &&
                   number(argv[i + 3], v[2]) && number(argv[i + 4], v[3])) {
            map.AddCustomLine(v[0], v[1], v[2], v[3], varnik::os::utf8ToUtf16(argv[i + 5]));
            i += 6;
        } else if (what == "lines" && i + 1 < argc) {
            const std::u16string hint = varnik::os::utf8ToUtf16(argv[i + 1]);
            std::vector<double> lat, lon;
            i += 2;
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
            map.AddCustomLines(lat.data(), lon.data(), static_cast<uint32_t>(lat.size()), hint);
        } else {
            return usage();
        }
    }
    if (show) map.Show();
    return 0;
}
