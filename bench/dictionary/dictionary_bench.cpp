// Lexmar lookups over every phrase of the shipped dictionary, against
// gettext() on a catalogue that msgfmt compiles from the same phrases in the
// same run; and the time to load Lexmar with the full dictionary against one
// with a one-phrase dictionary (nothing is parsed at load, so at most 2x).
//
//   dictionary_bench [--seconds S]   (time per measurement, default 1)
#include <dlfcn.h>
#include <libintl.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lexmar/lexmar.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Phrase {
    std::string ru, context;
};

std::vector<Phrase> readTable(const char* path) {
    std::vector<Phrase> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            cells.push_back(line.substr(at, tab - at));
        cells.push_back(line.substr(at));
        if (cells.size() >= 5) out.push_back({cells[1], cells.size() > 5 ? cells[5] : ""});
    }
    return out;
}

bool run(const std::vector<std::string>& argv) {
    std::error_code ec;
    varnik::os::SpawnOptions o;
    o.searchPath = true;
    varnik::os::Child c = varnik::os::spawn(argv, ec, o);
    return !ec && varnik::os::waitChild(c) == 0;
}

// Calls body in rounds until the time is up; returns calls per second.
template <typename F> double rate(double seconds, std::size_t perRound, F&& body) {
    std::size_t calls = 0;
    auto start = Clock::now();
    double elapsed = 0;
    do {
        body();
        calls += perRound;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(calls) / elapsed;
}

double loadTime(const std::string& library, int rounds) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(1);
        }
        dlclose(h);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 1.0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);

    const std::vector<Phrase> table = readTable(BENCH_PHRASES);
    fs::path dir = fs::temp_directory_path() / ("dictionary_bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "xx/LC_MESSAGES");
    if (!run({"python3", BENCH_BUILDER, "--tsv", BENCH_PHRASES, "--po", (dir / "en.po").string()}) ||
        !run({"msgfmt", "-o", (dir / "xx/LC_MESSAGES/varnik.mo").string(), (dir / "en.po").string()})) {
        std::fprintf(stderr, "cannot build the gettext catalogue\n");
        return 1;
    }

    // Lexmar: the phrases as the helper hands them over, in UTF-16.
    std::vector<std::u16string> phrases, contexts;
    for (const Phrase& p : table) {
        phrases.push_back(varnik::os::utf8ToUtf16(p.ru));
        contexts.push_back(varnik::os::utf8ToUtf16(p.context));
    }
    kdSetLanguageSrc(u"ru-RU");
    kdSetLanguageDst(u"en-US");
    std::size_t misses = 0;
    char16_t buffer[512];
    double lexmarRate = rate(seconds, phrases.size(), [&] {
        for (std::size_t i = 0; i < phrases.size(); ++i) {
            int32_t size = 512;
            if (kdTranslate(phrases[i].c_str(), contexts[i].c_str(), buffer, &size) != 0) ++misses;
        }
    });

    // gettext: the same phrases in UTF-8, a context joined by EOT as msgctxt keys are.
    setenv("LANGUAGE", "xx", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain("varnik", dir.c_str());
    textdomain("varnik");
    std::vector<std::string> keys;
    for (const Phrase& p : table)
        keys.push_back(p.context.empty() ? p.ru : p.context + "\004" + p.ru);
    std::size_t gettextMisses = 0;
    for (const std::string& k : keys)
        gettextMisses += gettext(k.c_str()) == k.c_str();
    double gettextRate = rate(seconds, keys.size(), [&] {
        for (const std::string& k : keys) {
            const char* t = gettext(k.c_str());
            if (t == k.c_str()) ++misses;
        }
    });

    std::printf("phrases: %zu (Lexmar misses %zu, gettext misses %zu)\n", phrases.size(), misses,
                gettextMisses);
    std::printf("Lexmar kdTranslate: %.2f M lookups/s\n", lexmarRate / 1e6);
    std::printf("gettext():          %.2f M lookups/s\n", gettextRate / 1e6);
    std::printf("ratio Lexmar / gettext: %.2f (goal: at least 0.50)\n", lexmarRate / gettextRate);

    const int rounds = 200;
    loadTime(BENCH_FULL_LIBRARY, 5);
    loadTime(BENCH_EMPTY_LIBRARY, 5);
    double full = loadTime(BENCH_FULL_LIBRARY, rounds), empty = loadTime(BENCH_EMPTY_LIBRARY, rounds);
    std::printf("load with the full dictionary: %.1f us, with one phrase: %.1f us\n", full * 1e6,
                empty * 1e6);
    std::printf("ratio full / one phrase: %.2f (goal: at most 2.00)\n", full / empty);
    fs::remove_all(dir);
    return gettextMisses == keys.size() ? 1 : 0; // a catalogue that answers nothing measures nothing
}
