// The results viewer opening large files, beside well-known readers doing
// the same work in the same run:
// - a table of --rows rows (10 million by default) and four columns as
//   .dtu, .dtx and .dtn, each loaded by the document in no more time than
//   pandas.read_csv(sep="\t", engine="c") takes for the same file, the peak
//   resident growth at most 1.5 times the loaded columns;
// - ReadAnaSamples of a float32 .ana of --samples samples (250 million, 1 GB)
//   within 1.2 times numpy.fromfile;
// - the whole signal load (samples widened to double, the seconds axis)
//   within 1.5 times numpy's fromfile, astype(float64) and the axis.
//
//   bench_viewer_open [--rows N] [--samples N] [--runs K]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/LorvaneDocCore.h"
#include "formats/AnaSamples.h"
#include "formats/SignalDescription.h"
#include "goal.h"
#include "varnik/os/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Best time of pandas.read_csv over the runs: path, rows to skip, encoding, runs.
const char* kPandasProgram = R"(
import sys, time
import pandas as pd
path, skip, encoding, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
best = None
for _ in range(runs):
    start = time.perf_counter()
    frame = pd.read_csv(path, sep="\t", skiprows=skip, header=None, engine="c", encoding=encoding)
    spent = time.perf_counter() - start
    best = spent if best is None else min(best, spent)
print(best, frame.shape[0], frame.shape[1])
)";

// Best times of numpy.fromfile and of fromfile + astype(float64) + the axis.
const char* kNumpyProgram = R"(
import sys, time
import numpy as np
path, step, runs = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
read = whole = None
for _ in range(runs):
    start = time.perf_counter()
    samples = np.fromfile(path, dtype="<f4")
    spent = time.perf_counter() - start
    read = spent if read is None else min(read, spent)
    del samples
for _ in range(runs):
    start = time.perf_counter()
    y = np.fromfile(path, dtype="<f4").astype(np.float64)
    x = np.arange(y.size, dtype=np.float64) * step
    spent = time.perf_counter() - start
    whole = spent if whole is None else min(whole, spent)
    del x, y
print(read, whole)
)";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double residentMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long argument(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    return fallback;
}

// The table's text part: names, units and the rows, as numpy writes "%.7g".
void writeTable(std::FILE* f, long rows, bool utf16) {
    std::string text = "x\ta\tb\tc\ns\tV\tmV\tA\n";
    std::string buffer;
    const auto flush = [&](bool all) {
        if (!all && text.size() < (1u << 20)) return;
        if (utf16) {
            buffer.clear();
            for (char c : text) {
                buffer += c;
                buffer += '\0';
            }
            std::fwrite(buffer.data(), 1, buffer.size(), f);
        } else {
            std::fwrite(text.data(), 1, text.size(), f);
        }
        text.clear();
    };
    char line[128];
    for (long i = 0; i < rows; ++i) {
        const int n = std::snprintf(line, sizeof line, "%.7g\t%.7g\t%.7g\t%ld\n", i * 0.001,
                                    std::sin(i * 0.01), std::cos(i * 0.003) * 100.0, i % 2000 - 1000);
        text.append(line, static_cast<std::size_t>(n));
        flush(false);
    }
    flush(true);
}

struct TableCase {
    const char* name;
    const char* extension;
    const char* head; // bytes before the text part
    int skip;         // lines pandas skips
    const char* encoding;
    bool utf16;
};

constexpr int kGoOn = -1; // among the steps' exit statuses: go on to the next

// What the steps share: the temporary folder, the runs and the goals.
struct Bench {
    fs::path folder;
    int runs;
    varnik::bench::Goals& goals;

    // Says why the run ends and removes the folder; the exit status.
    int fail(const std::string& why) const {
        std::fprintf(stderr, "bench_viewer_open: %s\n", why.c_str());
        fs::remove_all(folder);
        return 1;
    }
};

// One table format: written, loaded by the document (best time, and the
// worst peak over the loaded columns), then read by pandas.
int openTable(const Bench& b, const TableCase& t, long rows) {
    const fs::path path = b.folder / (std::string("table") + t.extension);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return b.fail("cannot write " + path.string());
        std::fputs(t.head, f);
        if (t.utf16 && std::strlen(t.head) < 2) std::fwrite("\xFF\xFE", 1, 2, f);
        writeTable(f, rows, t.utf16);
        std::fclose(f);
    }
    double ours = 1e30, grown = 0;
    for (int k = 0; k < b.runs; ++k) {
        resetPeak();
        const double before = residentMiB("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        double columnsMiB = 0;
        {
            CLorvaneDocCore doc;
            doc.m_loadPath = path.string();
            doc.ReadDocument();
            const double spent = seconds(start);
            if (doc.m_data.columns.size() != 4 ||
                doc.m_data.columns[3].size() != static_cast<std::size_t>(rows))
                return b.fail(std::string("the ") + t.name + " table loaded wrong");
            for (const auto& c : doc.m_data.columns)
                columnsMiB += c.size() * sizeof(double) / 1048576.0;
            ours = std::min(ours, spent);
            grown = std::max(grown, (residentMiB("VmHWM:") - before) / columnsMiB);
        }
    }
    const varnik::os::RunResult pandas =
        varnik::os::runProgram({kPython, "-c", kPandasProgram, path.string(), std::to_string(t.skip),
                                t.encoding, std::to_string(b.runs)});
    fs::remove(path);
    double reference = 0;
    long pr = 0, pc = 0;
    if (!pandas.succeeded() || std::sscanf(pandas.output.c_str(), "%lf %ld %ld", &reference, &pr, &pc) != 3 ||
        pr != rows || pc != 4)
        return b.fail("pandas did not read the table: " + pandas.output + pandas.errorOutput);
    std::printf(
        "%s, %ld rows x 4 columns: document %.3f s, pandas.read_csv %.3f s; peak %.2f x the columns\n",
        t.name, rows, ours, reference, grown);
    b.goals.check(std::string("pandas.read_csv ") + t.name, ours / reference, varnik::bench::Better::Lower,
                  1.0);
    b.goals.check(std::string("1.5 x the columns ") + t.name, grown / 1.5, varnik::bench::Better::Lower, 1.0);
    return kGoOn;
}

// The signal pair: floats at 1 MHz, so the axis is in seconds. False when
// the sample file cannot be written.
bool writeSignal(const fs::path& folder, const fs::path& ana, long samples) {
    std::FILE* f = std::fopen(ana.c_str(), "wb");
    if (!f) return false;
    std::vector<float> block(1 << 20);
    for (long done = 0; done < samples;) {
        const long n = std::min<long>(static_cast<long>(block.size()), samples - done);
        for (long i = 0; i < n; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<float>(std::sin((done + i) * 1e-3));
        std::fwrite(block.data(), 4, static_cast<std::size_t>(n), f);
        done += n;
    }
    std::fclose(f);
    std::ofstream(folder / "signal.anp", std::ios::binary) << "bench\r\nFRQ 1000000\r\nFORMAT f2\r\n";
    return true;
}

// The file comes from the page cache for both sides, and numpy runs
// first, so the memory the loads take is reclaimed from the cache once,
// by the reference, before either side is timed again.
void readThrough(const fs::path& ana) {
    std::FILE* f = std::fopen(ana.c_str(), "rb");
    std::vector<char> sink(std::size_t(16) << 20);
    while (f && std::fread(sink.data(), 1, sink.size(), f) > 0) {
    }
    if (f) std::fclose(f);
}

// The signal: numpy's reads, then ReadAnaSamples and the document's whole load.
int openSignal(const Bench& b, long samples) {
    const fs::path ana = b.folder / "signal.ana";
    if (!writeSignal(b.folder, ana, samples)) return b.fail("cannot write the sample file");
    readThrough(ana);
    const varnik::os::RunResult numpy =
        varnik::os::runProgram({kPython, "-c", kNumpyProgram, ana.string(), "1e-6", std::to_string(b.runs)});
    double npRead = 0, npWhole = 0;
    if (!numpy.succeeded() || std::sscanf(numpy.output.c_str(), "%lf %lf", &npRead, &npWhole) != 2)
        return b.fail("numpy did not run: " + numpy.errorOutput);
    double read = 1e30, whole = 1e30;
    for (int k = 0; k < b.runs; ++k) {
        SignalDescription s;
        s.anaPath = ana.string();
        s.format = "f2";
        SampleVector out;
        const auto start = std::chrono::steady_clock::now();
        ReadAnaSamples(s, out, false);
        read = std::min(read, seconds(start));
        if (out.size() != static_cast<std::size_t>(samples)) return b.fail("ReadAnaSamples read too little");
    }
    for (int k = 0; k < b.runs; ++k) {
        CLorvaneDocCore doc;
        doc.m_loadPath = (b.folder / "signal.anp").string();
        const auto start = std::chrono::steady_clock::now();
        doc.ReadDocument();
        whole = std::min(whole, seconds(start));
        if (doc.m_data.columns.size() != 2 ||
            doc.m_data.columns[0].size() != static_cast<std::size_t>(samples))
            return b.fail("the signal loaded wrong");
    }
    fs::remove_all(b.folder);
    std::printf(
        "signal of %ld float samples: ReadAnaSamples %.3f s, numpy.fromfile %.3f s; whole load %.3f s, "
        "numpy fromfile + astype + axis %.3f s\n",
        samples, read, npRead, whole, npWhole);
    b.goals.check("numpy.fromfile", read / npRead, varnik::bench::Better::Lower, 1.2);
    b.goals.check("numpy fromfile, astype(float64) and the axis", whole / npWhole,
                  varnik::bench::Better::Lower, 1.5);
    return kGoOn;
}

} // namespace

int main(int argc, char** argv) {
    const long rows = argument(argc, argv, "--rows", 10000000);
    const long samples = argument(argc, argv, "--samples", 250000000);
    const int runs = static_cast<int>(std::max(1L, argument(argc, argv, "--runs", 3)));
    ::unsetenv("LC_ALL");
    ::setenv("LC_NUMERIC", "C", 1);
    char pattern[] = "/tmp/viewerbenchXXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "bench_viewer_open: no temporary folder\n");
        return 1;
    }
    varnik::bench::Goals goals("viewer_open");
    const Bench bench{pattern, runs, goals};

    const TableCase tables[] = {
        {"dtu", ".dtu", "", 2, "utf-8", false},
        {"dtx", ".dtx", "<?xml version=\"1.0\"?>\n<Config>\n</Config>\n", 5, "utf-8", false},
        {"dtn", ".dtn", "\xFF\xFE", 2, "utf-16", true},
    };
    for (const TableCase& t : tables)
        if (const int status = openTable(bench, t, rows); status != kGoOn) return status;
    if (const int status = openSignal(bench, samples); status != kGoOn) return status;
    return goals.status();
}
