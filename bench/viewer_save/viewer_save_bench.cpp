// The results viewer saving large documents, beside well-known writers
// doing the same work in the same run:
// - a document of --rows rows (10 million by default) and four columns saved
//   as .dtu in no more time than pandas.DataFrame.to_csv(sep="\t",
//   float_format="%g") takes for the same values;
// - WriteAnaFile of --samples float samples (250 million, 1 GB) within 1.2
//   times numpy.ndarray.tofile.
// Both sides end with the file on the disk (the save's replacement file is
// flushed before it is renamed; the references call os.fsync), and each
// side writes a file of its own name, removed before the next run.
//
//   bench_viewer_save [--rows N] [--samples N] [--runs K]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/DocumentSave.h"
#include "document/LorvaneDocCore.h"
#include "goal.h"
#include "varnik/os/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The same four columns as the document, then the best time of to_csv with
// the file flushed to the disk: path, rows, runs. Prints the time and the
// file's size.
const char* kPandasProgram = R"(
import os, sys, time
import numpy as np
import pandas as pd
path, rows, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
i = np.arange(rows, dtype=np.float64)
frame = pd.DataFrame({"x": i * 0.001, "a": np.sin(i * 0.01), "b": np.cos(i * 0.003) * 100.0,
                      "c": np.fmod(i, 2000.0) - 1000.0})
best = None
for _ in range(runs):
    if os.path.exists(path):
        os.remove(path)
    start = time.perf_counter()
    with open(path, "w", newline="") as f:
        frame.to_csv(f, sep="\t", float_format="%g", header=False, index=False, lineterminator="\r\n")
        f.flush()
        os.fsync(f.fileno())
    spent = time.perf_counter() - start
    best = spent if best is None else min(best, spent)
print(best, os.path.getsize(path))
os.remove(path)
)";

// The best time of tofile of the same floats, flushed: path, samples, runs.
const char* kNumpyProgram = R"(
import os, sys, time
import numpy as np
path, samples, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
values = np.sin(np.arange(samples, dtype=np.float64) * 1e-3).astype("<f4")
best = None
for _ in range(runs):
    if os.path.exists(path):
        os.remove(path)
    start = time.perf_counter()
    with open(path, "wb") as f:
        values.tofile(f)
        f.flush()
        os.fsync(f.fileno())
    spent = time.perf_counter() - start
    best = spent if best is None else min(best, spent)
print(best, os.path.getsize(path))
os.remove(path)
)";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long argument(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const long rows = argument(argc, argv, "--rows", 10000000);
    const long samples = argument(argc, argv, "--samples", 250000000);
    const int runs = static_cast<int>(std::max(1L, argument(argc, argv, "--runs", 3)));
    char pattern[] = "/tmp/viewersaveXXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "bench_viewer_save: no temporary folder\n");
        return 1;
    }
    const fs::path folder = pattern;
    varnik::bench::Goals goals("viewer_save");
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "bench_viewer_save: %s\n", why.c_str());
        fs::remove_all(folder);
        return 1;
    };

    // The table: the values pandas computes, in the document's columns.
    double ours = 1e30;
    std::uintmax_t ourSize = 0;
    {
        CLorvaneDocCore doc;
        DocArrayStructure& d = doc.m_data;
        d.xKind = 1;
        d.columns.assign(4, std::vector<double>(static_cast<std::size_t>(rows)));
        for (long i = 0; i < rows; ++i) {
            const double v = static_cast<double>(i);
            d.columns[0][i] = v * 0.001;
            d.columns[1][i] = std::sin(v * 0.01);
            d.columns[2][i] = std::cos(v * 0.003) * 100.0;
            d.columns[3][i] = std::fmod(v, 2000.0) - 1000.0;
        }
        d.columnIds = {0, 1, 2, 3};
        d.columnNames = {"x", "a", "b", "c"};
        d.columnUnits = {"s", "V", "mV", "A"};
        const fs::path path = folder / "table.dtu";
        for (int k = 0; k < runs; ++k) {
            fs::remove(path);
            SaveRequest request;
            request.path = path.string();
            const auto start = std::chrono::steady_clock::now();
            const SaveOutcome saved = SaveDocumentData(doc, request);
            const double spent = seconds(start);
            if (!saved.saved || saved.rows != rows) return fail("the table was not saved");
            ours = std::min(ours, spent);
        }
        ourSize = fs::file_size(path);
        fs::remove(path);
    }
    const varnik::os::RunResult pandas =
        varnik::os::runProgram({kPython, "-c", kPandasProgram, (folder / "pandas.dtu").string(),
                                std::to_string(rows), std::to_string(runs)});
    double reference = 0;
    unsigned long long theirSize = 0;
    if (!pandas.succeeded() || std::sscanf(pandas.output.c_str(), "%lf %llu", &reference, &theirSize) != 2)
        return fail("pandas did not write the table: " + pandas.output + pandas.errorOutput);
    std::printf("table of %ld rows x 4 columns as .dtu: document %.3f s (%ju bytes), "
                "pandas to_csv %.3f s (%llu bytes)\n",
                rows, ours, ourSize, reference, theirSize);
    goals.check("pandas.DataFrame.to_csv %g", ours / reference, varnik::bench::Better::Lower, 1.0);

    // The samples.
    double write = 1e30;
    {
        SampleVector values(static_cast<std::size_t>(samples));
        for (long i = 0; i < samples; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(static_cast<double>(i) * 1e-3));
        const fs::path path = folder / "signal.anp";
        for (int k = 0; k < runs; ++k) {
            fs::remove(folder / "signal.ana");
            const auto start = std::chrono::steady_clock::now();
            const int e = WriteAnaFile(path.string(), values);
            const double spent = seconds(start);
            if (e != 0) return fail(std::string("WriteAnaFile: ") + std::strerror(e));
            write = std::min(write, spent);
        }
        if (fs::file_size(folder / "signal.ana") != static_cast<std::uintmax_t>(samples) * 4)
            return fail("the sample file has the wrong size");
        fs::remove(folder / "signal.ana");
    }
    const varnik::os::RunResult numpy =
        varnik::os::runProgram({kPython, "-c", kNumpyProgram, (folder / "numpy.ana").string(),
                                std::to_string(samples), std::to_string(runs)});
    double npWrite = 0;
    unsigned long long npSize = 0;
    if (!numpy.succeeded() || std::sscanf(numpy.output.c_str(), "%lf %llu", &npWrite, &npSize) != 2 ||
        npSize != static_cast<unsigned long long>(samples) * 4)
        return fail("numpy did not write the samples: " + numpy.output + numpy.errorOutput);
    fs::remove_all(folder);
    std::printf("%ld float samples: WriteAnaFile %.3f s, numpy tofile %.3f s\n", samples, write, npWrite);
    goals.check("numpy.ndarray.tofile", write / npWrite, varnik::bench::Better::Lower, 1.2);
    return goals.status();
}
