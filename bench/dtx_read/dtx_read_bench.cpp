// DtxFileData::Read of a value table (600,000 rows x 9 columns by default)
// against numpy.loadtxt (tab delimiter, header rows skipped) on the same file
// in the same run: the goal is at least three times faster. Then the writer's
// memory: a file of 600,000 points x 240 graphs is written while the peak
// resident size may grow by at most 64 MiB above the sample buffer.
//
//   bench_dtx_read [--rows N] [--write-points N] [--write-graphs N] [--runs K]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "goal.h"
#include "graphexport/DtxFileData.h"
#include "graphexport/GraphData.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int32_t kColumns = 9;

const char* kNumpyProgram = R"(
import sys, time
import numpy as np
path, skip, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
best = None
for _ in range(runs):
    start = time.perf_counter()
    table = np.loadtxt(path, delimiter="\t", skiprows=skip, dtype=np.float32)
    spent = time.perf_counter() - start
    best = spent if best is None else min(best, spent)
print(best, table.shape[0], table.shape[1])
)";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// VmHWM of this process in MiB; writing 5 to clear_refs starts it afresh.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Graph {
    std::unique_ptr<Struct_belvar> block = std::make_unique<Struct_belvar>();
    std::vector<float> samples;
    std::vector<double> x;

    Graph(int32_t graphs, int32_t points) {
        block->number = graphs;
        block->size = points;
        block->alt_coords = 1;
        std::u16string format = u"x = %g s";
        std::copy(format.begin(), format.end(), block->frm1);
        for (int32_t g = 0; g < graphs; ++g) {
            block->valid[g] = 1;
            std::u16string f = u"U = %7.3f mV";
            std::copy(f.begin(), f.end(), block->frm2[g]);
        }
        samples.resize(static_cast<std::size_t>(graphs) * points);
        x.resize(points);
        for (int32_t i = 0; i < points; ++i)
            x[i] = i * 0.001;
        for (int32_t g = 0; g < graphs; ++g)
            for (int32_t i = 0; i < points; ++i)
                samples[static_cast<std::size_t>(g) * points + i] =
                    static_cast<float>(std::sin(i * 0.01 + g) * (g + 1));
    }

    GraphDataView view() const {
        GraphDataView v;
        v.block = block.get();
        v.samples = samples.data();
        v.x = x.data();
        return v;
    }
};

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t rows = argument(argc, argv, "--rows", 600000);
    const int32_t writePoints = argument(argc, argv, "--write-points", 600000);
    const int32_t writeGraphs = argument(argc, argv, "--write-graphs", 240);
    const int runs = std::max(1, argument(argc, argv, "--runs", 3));
    // Plain "." rows, whatever the caller's locale, so numpy reads the same file.
    ::unsetenv("LC_ALL");
    ::setenv("LC_NUMERIC", "C", 1);

    char pattern[] = "/tmp/dtxbenchXXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "bench_dtx_read: no temporary folder\n");
        return 1;
    }
    const fs::path folder = pattern;
    varnik::bench::Goals goals("dtx_read");
    int status = 0;

    {
        // The writer's memory: only the sample buffer is the caller's.
        Graph big(writeGraphs, writePoints);
        const double buffer =
            (big.samples.size() * sizeof(float) + big.x.size() * sizeof(double)) / 1048576.0;
        resetPeak();
        const double before = peakMiB();
        const auto start = std::chrono::steady_clock::now();
        const fs::path file = folder / "big.dtu";
        const int32_t r = SaveTextData(big.view(), varnik::os::utf8ToUtf16(file.string()));
        const double spent = seconds(start);
        const double grown = peakMiB() - before;
        std::printf("write %d points x %d graphs: %.2f s, %.0f MiB file, sample buffer %.0f MiB, peak grew "
                    "%.1f MiB\n",
                    writePoints, writeGraphs, spent, fs::file_size(file) / 1048576.0, buffer, grown);
        fs::remove(file);
        if (r != 0) {
            std::fprintf(stderr, "bench_dtx_read: writing failed (%d)\n", r);
            return 1;
        }
        goals.check("64 MiB above the sample buffer", grown / 64.0, varnik::bench::Better::Lower, 1.0);
    }

    const fs::path table = folder / "table.dtu";
    {
        Graph graph(kColumns - 1, rows);
        if (SaveTextData(graph.view(), varnik::os::utf8ToUtf16(table.string())) != 0) {
            std::fprintf(stderr, "bench_dtx_read: the table could not be written\n");
            return 1;
        }
    }
    double ours = 1e30;
    for (int k = 0; k < runs; ++k) {
        DtxFileData data(varnik::os::utf8ToUtf16(table.string()));
        const auto start = std::chrono::steady_clock::now();
        const bool ok = data.Read();
        ours = std::min(ours, seconds(start));
        if (!ok || data.rows() != rows || data.columns() != kColumns) {
            std::fprintf(stderr, "bench_dtx_read: read %d x %d, expected %d x %d\n", data.rows(),
                         data.columns(), rows, kColumns);
            return 1;
        }
    }
    // The names and units lines come before the values of a .dtu.
    const varnik::os::RunResult numpy =
        varnik::os::runProgram({kPython, "-c", kNumpyProgram, table.string(), "2", std::to_string(runs)});
    fs::remove_all(folder);
    if (!numpy.succeeded()) {
        std::fprintf(stderr, "bench_dtx_read: numpy.loadtxt did not run: %s\n", numpy.errorOutput.c_str());
        return 1;
    }
    double reference = 0;
    long numpyRows = 0, numpyColumns = 0;
    if (std::sscanf(numpy.output.c_str(), "%lf %ld %ld", &reference, &numpyRows, &numpyColumns) != 3 ||
        numpyRows != rows || numpyColumns != kColumns) {
        std::fprintf(stderr, "bench_dtx_read: numpy answered %s\n", numpy.output.c_str());
        return 1;
    }
    std::printf("read %d rows x %d columns: DtxFileData::Read %.3f s, numpy.loadtxt %.3f s (%.1fx)\n", rows,
                kColumns, ours, reference, reference / ours);
    goals.check("numpy.loadtxt", ours / reference, varnik::bench::Better::Lower, 1.0 / 3.0);
    return status ? status : goals.status();
}
