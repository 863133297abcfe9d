// DtxFileData::Read of a value table (600,000 rows x 9 columns by default)
// against numpy.loadtxt (tab delimiter, header rows skipped) on the same file
// in the same run: the goal is at least three times faster. Then the writer's
// memory: a file of 600,000 points x 240 graphs is written while the peak
// resident size may grow by at most 64 MiB above the sample buffer. Then the
// control's .dtu save of 16 graphs x 600,000 points (SaveGraphDataFile, the
// temporary file renamed over the target included) against numpy.savetxt
// writing the same table ("%g", tab, CR LF, the names and units lines) in
// at most 0.3 of its time, and loading that file back (DtxFileData::Read)
// against numpy.loadtxt of it in at most 0.5 of its time.
//
//   bench_dtx_read [--rows N] [--write-points N] [--write-graphs N]
//                  [--save-points N] [--save-graphs N] [--runs K]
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

// The same table as Graph below, written by numpy.savetxt and read back by
// numpy.loadtxt: the best time of each over the runs.
const char* kNumpySaveLoadProgram = R"(
import sys, time
import numpy as np
path, ours, points, graphs, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
i = np.arange(points, dtype=np.float64)
columns = [i * 0.001] + [(np.sin(i * 0.01 + g) * (g + 1)).astype(np.float32).astype(np.float64)
                         for g in range(graphs)]
table = np.column_stack(columns)
header = "x\t" + "U\t" * graphs + "\r\ns\t" + "mV\t" * graphs
save = load = None
for _ in range(runs):
    start = time.perf_counter()
    np.savetxt(path, table, fmt="%g", delimiter="\t", newline="\r\n", header=header, comments="")
    spent = time.perf_counter() - start
    save = spent if save is None else min(save, spent)
for _ in range(runs):
    start = time.perf_counter()
    back = np.loadtxt(ours, delimiter="\t", skiprows=2, dtype=np.float32)
    spent = time.perf_counter() - start
    load = spent if load is None else min(load, spent)
print(save, load, back.shape[0], back.shape[1])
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

// What "continue" is among the steps' exit statuses.
constexpr int kGoOn = -1;

// The writer's memory: only the sample buffer is the caller's.
int writerMemory(const fs::path& folder, int32_t points, int32_t graphs, varnik::bench::Goals& goals) {
    Graph big(graphs, points);
    const double buffer = (big.samples.size() * sizeof(float) + big.x.size() * sizeof(double)) / 1048576.0;
    resetPeak();
    const double before = peakMiB();
    const auto start = std::chrono::steady_clock::now();
    const fs::path file = folder / "big.dtu";
    const int32_t r = SaveTextData(big.view(), varnik::os::utf8ToUtf16(file.string()));
    const double spent = seconds(start);
    const double grown = peakMiB() - before;
    std::printf("write %d points x %d graphs: %.2f s, %.0f MiB file, sample buffer %.0f MiB, peak grew "
                "%.1f MiB\n",
                points, graphs, spent, fs::file_size(file) / 1048576.0, buffer, grown);
    fs::remove(file);
    if (r != 0) {
        std::fprintf(stderr, "bench_dtx_read: writing failed (%d)\n", r);
        return 1;
    }
    goals.check("64 MiB above the sample buffer", grown / 64.0, varnik::bench::Better::Lower, 1.0);
    return kGoOn;
}

// The value table read by DtxFileData::Read and by numpy.loadtxt; the
// folder is removed once numpy has read it.
int readTable(const fs::path& folder, int32_t rows, int runs, varnik::bench::Goals& goals) {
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
    return kGoOn;
}

// The control's save of the .dtu and its load back, each the best of the
// runs; false (said, and the folder removed) when one fails.
bool saveAndLoadOurs(const fs::path& saveFolder, const fs::path& saved, int32_t points, int32_t graphs,
                     int runs, double& save, double& load) {
    Graph graph(graphs, points);
    const GraphDataView view = graph.view();
    const std::u16string target = varnik::os::utf8ToUtf16(saved.string());
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t r = SaveGraphDataFile(view, target);
        save = std::min(save, seconds(start));
        if (r != 0) {
            std::fprintf(stderr, "bench_dtx_read: saving the .dtu failed (%d)\n", r);
            fs::remove_all(saveFolder);
            return false;
        }
    }
    for (int k = 0; k < runs; ++k) {
        DtxFileData data(target);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = data.Read();
        load = std::min(load, seconds(start));
        if (!ok || data.rows() != points || data.columns() != graphs + 1) {
            std::fprintf(stderr, "bench_dtx_read: loaded %d x %d, expected %d x %d\n", data.rows(),
                         data.columns(), points, graphs + 1);
            fs::remove_all(saveFolder);
            return false;
        }
    }
    return true;
}

// The control's save of a .dtu and its load, against numpy on the same table.
int saveAndLoad(int32_t points, int32_t graphs, int runs, varnik::bench::Goals& goals) {
    char savePattern[] = "/tmp/dtxsaveXXXXXX";
    if (!::mkdtemp(savePattern)) {
        std::fprintf(stderr, "bench_dtx_read: no temporary folder\n");
        return 1;
    }
    const fs::path saveFolder = savePattern;
    const fs::path saved = saveFolder / "curves.dtu";
    double save = 1e30, load = 1e30;
    if (!saveAndLoadOurs(saveFolder, saved, points, graphs, runs, save, load)) return 1;
    const varnik::os::RunResult py = varnik::os::runProgram(
        {kPython, "-c", kNumpySaveLoadProgram, (saveFolder / "numpy.dtu").string(), saved.string(),
         std::to_string(points), std::to_string(graphs), std::to_string(runs)});
    const auto size = fs::file_size(saved);
    fs::remove_all(saveFolder);
    if (!py.succeeded()) {
        std::fprintf(stderr, "bench_dtx_read: numpy.savetxt did not run: %s\n", py.errorOutput.c_str());
        return 1;
    }
    double npSave = 0, npLoad = 0;
    long npRows = 0, npColumns = 0;
    if (std::sscanf(py.output.c_str(), "%lf %lf %ld %ld", &npSave, &npLoad, &npRows, &npColumns) != 4 ||
        npRows != points || npColumns != graphs + 1) {
        std::fprintf(stderr, "bench_dtx_read: numpy answered %s\n", py.output.c_str());
        return 1;
    }
    std::printf("save %d points x %d graphs as .dtu (%.0f MiB): SaveGraphDataFile %.3f s, numpy.savetxt "
                "%.3f s (%.1fx)\n",
                points, graphs, size / 1048576.0, save, npSave, npSave / save);
    std::printf("load it back: DtxFileData::Read %.3f s, numpy.loadtxt %.3f s (%.1fx)\n", load, npLoad,
                npLoad / load);
    goals.check("numpy.savetxt of the .dtu", save / npSave, varnik::bench::Better::Lower, 0.3);
    goals.check("numpy.loadtxt of the .dtu", load / npLoad, varnik::bench::Better::Lower, 0.5);
    return kGoOn;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t rows = argument(argc, argv, "--rows", 600000);
    const int32_t writePoints = argument(argc, argv, "--write-points", 600000);
    const int32_t writeGraphs = argument(argc, argv, "--write-graphs", 240);
    const int32_t savePoints = argument(argc, argv, "--save-points", 600000);
    const int32_t saveGraphs = argument(argc, argv, "--save-graphs", 16);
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
    if (const int status = writerMemory(folder, writePoints, writeGraphs, goals); status != kGoOn)
        return status;
    if (const int status = readTable(folder, rows, runs, goals); status != kGoOn) return status;
    if (const int status = saveAndLoad(savePoints, saveGraphs, runs, goals); status != kGoOn) return status;
    return goals.status();
}
