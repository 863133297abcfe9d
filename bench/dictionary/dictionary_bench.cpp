// Lexmar's two costs against references doing the same work:
// - loading: a fresh process that loads Lexmar carrying a generated table of
//   the full dictionary's size (10,000 phrases, about 3.3 MB) against one
//   that loads Lexmar carrying a one-phrase table; process start, load and one
//   lookup, interleaved, median of many rounds. The dictionary is read where
//   it lies, so the size must not show: goal at most 1.2.
// - lookups: kdTranslate over every shipped phrase against gettext() on a
//   catalogue msgfmt compiled at build time from the same phrases; goal at
//   least 0.5 of gettext's rate.
//
//   dictionary_bench [--seconds S] [--rounds N]
#include <libintl.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "goal.h"
#include "lexmar/lexmar.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"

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

// Seconds from starting the probe on a library to its exit; negative when it failed.
double probeOnce(const char* library) {
    std::error_code ec;
    const auto start = Clock::now();
    varnik::os::Child child = varnik::os::spawn({BENCH_PROBE, library}, ec);
    if (ec) return -1;
    const int status = varnik::os::waitChild(child);
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    varnik::os::closeChild(child);
    return status == 0 ? t : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 1.0;
    int rounds = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::max(3, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: dictionary_bench [--seconds S] [--rounds N]\n");
            return 2;
        }
    }
    varnik::bench::Goals goals("dictionary");

    // Loading, each in a fresh process: the library is never unloaded from a
    // process (it carries unique symbols), so only a new one loads it again.
    for (int i = 0; i < 5; ++i) // the files in the page cache, the probe's libraries resolved
        if (probeOnce(BENCH_FULL_LIBRARY) < 0 || probeOnce(BENCH_ONE_LIBRARY) < 0) {
            std::fprintf(stderr, "dictionary_bench: %s cannot load the benchmark's Lexmar\n", BENCH_PROBE);
            return 1;
        }
    std::vector<double> full, one;
    for (int i = 0; i < rounds; ++i) {
        // Alternating which goes first, so neither gains from the other's traces.
        const bool fullFirst = i % 2 == 0;
        const double a = probeOnce(fullFirst ? BENCH_FULL_LIBRARY : BENCH_ONE_LIBRARY);
        const double b = probeOnce(fullFirst ? BENCH_ONE_LIBRARY : BENCH_FULL_LIBRARY);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "dictionary_bench: the load probe failed\n");
            return 1;
        }
        full.push_back(fullFirst ? a : b);
        one.push_back(fullFirst ? b : a);
    }
    const double fullLoad = median(full), oneLoad = median(one);
    std::printf("process start + load + one lookup, 10,000-phrase dictionary: %.1f us, one phrase: %.1f us "
                "(medians of %d)\n",
                fullLoad * 1e6, oneLoad * 1e6, rounds);
    goals.check("fresh process with a one-phrase dictionary", fullLoad / oneLoad,
                varnik::bench::Better::Lower, 1.2);

    // Lookups: the phrases as the helper hands them over, in UTF-16.
    const std::vector<Phrase> table = readTable(BENCH_PHRASES);
    std::vector<std::u16string> phrases, contexts;
    for (const Phrase& p : table) {
        phrases.push_back(varnik::os::utf8ToUtf16(p.ru));
        contexts.push_back(varnik::os::utf8ToUtf16(p.context));
    }
    kdSetLanguageSrc(u"ru-RU");
    kdSetLanguageDst(u"en-US");
    std::size_t misses = 0;
    char16_t buffer[512];
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        int32_t size = 512;
        misses += kdTranslate(phrases[i].c_str(), contexts[i].c_str(), buffer, &size) != 0;
    }
    const double lexmarRate = rate(seconds, phrases.size(), [&] {
        for (std::size_t i = 0; i < phrases.size(); ++i) {
            int32_t size = 512;
            kdTranslate(phrases[i].c_str(), contexts[i].c_str(), buffer, &size);
        }
    });

    // gettext: the same phrases in UTF-8, a context joined by EOT as msgctxt keys are.
    setenv("LANGUAGE", "xx", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain("varnik", BENCH_LOCALE);
    textdomain("varnik");
    std::vector<std::string> keys;
    for (const Phrase& p : table)
        keys.push_back(p.context.empty() ? p.ru : p.context + "\004" + p.ru);
    std::size_t gettextMisses = 0;
    for (const std::string& k : keys)
        gettextMisses += gettext(k.c_str()) == k.c_str();
    if (keys.empty() || gettextMisses == keys.size()) {
        // A catalogue that answers nothing measures nothing.
        std::fprintf(stderr, "dictionary_bench: the gettext catalogue in %s answers nothing\n", BENCH_LOCALE);
        return 1;
    }
    const double gettextRate = rate(seconds, keys.size(), [&] {
        for (const std::string& k : keys)
            gettext(k.c_str());
    });
    std::printf("phrases: %zu (Lexmar misses %zu, gettext misses %zu)\n", phrases.size(), misses,
                gettextMisses);
    std::printf("Lexmar kdTranslate: %.2f M lookups/s, gettext(): %.2f M lookups/s\n", lexmarRate / 1e6,
                gettextRate / 1e6);
    goals.check("gettext() lookups of the same phrases", lexmarRate / gettextRate,
                varnik::bench::Better::Higher, 0.5);
    return goals.status();
}
