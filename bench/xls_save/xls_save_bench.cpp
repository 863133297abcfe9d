// 65,536 rows of 20 doubles (half of them RK-eligible) filled into a book and
// saved as .xls, against LibreOffice headless converting the same values from
// CSV to .xls (the Excel 97 filter) in the same run. The goal: at least ten
// times faster. Peak memory of this process is printed beside it.
//
//   bench_xls_save [--rows N] [--runs K]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "goal.h"
#include "varnik/os/process.h"
#include "yexcel/book.h"

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 20;

// Even columns hold quarter steps (RK values), odd ones sevenths (NUMBER).
double Value(int row, int column) {
    // Row 3 gives 2.75 in column 2 and about 3.4286 in column 3. Both sides call this function, so
    // they store the same values.
    return column % 2 == 0 ? row * 0.25 + column : row + column / 7.0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double PeakMiB(int who) {
    rusage u{};
    getrusage(who, &u);
    // Linux reports ru_maxrss in KiB. For RUSAGE_CHILDREN it is the largest single waited-for
    // descendant, not their sum.
    return u.ru_maxrss / 1024.0;
}

struct Ours {
    double fill = 0, save = 0;
};

// Building the book counts towards the fill time, and only SaveAs towards the save time. Later
// runs save to the same path again.
Ours SaveOnce(int rows, const fs::path& file) {
    Ours t;
    const auto start = std::chrono::steady_clock::now();
    YExcel::ExcelBook book;
    book.New(1);
    YExcel::ExcelSheet& sheet = *book.GetWorksheet(0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c)
            sheet.Cell(r, c)->SetDouble(Value(r, c));
    t.fill = Seconds(start);
    const auto saveStart = std::chrono::steady_clock::now();
    if (!book.SaveAs(file)) {
        std::fprintf(stderr, "bench_xls_save: SaveAs %s failed\n", file.c_str());
        std::exit(1);
    }
    t.save = Seconds(saveStart);
    return t;
}

void WriteCsv(int rows, const fs::path& file) {
    std::ofstream out(file);
    char text[32];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // Seventeen significant digits bring every double back exactly when the text is
            // parsed, and the longest such text, 24 characters, fits the buffer.
            std::snprintf(text, sizeof text, "%.17g", Value(r, c));
            out << text << (c + 1 < kColumns ? ',' : '\n');
        }
}

varnik::os::RunResult Convert(const fs::path& profile, const fs::path& csv, const fs::path& outDir) {
    varnik::os::RunOptions options;
    options.searchPath = true;
    options.timeoutMs = 240000;
    // The profile of its own keeps the run apart from the user's LibreOffice settings and any
    // instance already open. In the input filter, 44 is the code of the comma that WriteCsv puts
    // between fields.
    return varnik::os::runProgram({"soffice", "-env:UserInstallation=file://" + profile.string(),
                                   "--headless", "--norestore", "--infilter=CSV:44,34,76,1", "--convert-to",
                                   "xls:MS Excel 97", "--outdir", outDir.string(), csv.string()},
                                  options);
}

} // namespace

int main(int argc, char** argv) {
    int rows = 65536, runs = 3;
    // Arguments are read as name and value pairs; an unknown pair is skipped. Text that atoi
    // cannot read becomes 0, which the range check below rejects.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rows")
            rows = std::atoi(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
    }
    if (rows < 1 || rows > 65536 || runs < 1) {
        std::fprintf(stderr, "usage: bench_xls_save [--rows 1..65536] [--runs K]\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "xls-bench-XXXXXX").string();
    // mkdtemp writes the real name over the X's, so the path is taken from pattern only
    // afterwards.
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench_xls_save: mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    struct Cleanup {
        fs::path p;
        // Runs at each later return from main. The error_code overload keeps a failed removal from
        // throwing out of the destructor.
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{scratch};

    Ours best{1e300, 1e300};
    double bestTotal = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Ours t = SaveOnce(rows, scratch / "ours.xls");
        // Fill and save are kept as a pair from the run with the lowest total: of 1.0 + 0.5 and
        // 0.8 + 0.9 the first stays, though the second filled faster.
        if (t.fill + t.save < bestTotal) {
            bestTotal = t.fill + t.save;
            best = t;
        }
    }
    // A high-water mark over all the runs, read before the CSV work starts.
    const double ourPeak = PeakMiB(RUSAGE_SELF);
    const auto fileSize = fs::file_size(scratch / "ours.xls");
    std::printf("xls_save: %d rows x %d doubles: fill %.3f s, save %.3f s, total %.3f s, file %.1f MiB, "
                "peak memory %.1f MiB\n",
                rows, kColumns, best.fill, best.save, bestTotal, fileSize / 1048576.0, ourPeak);

    // LibreOffice: a warm-up conversion makes its profile, then the timed one.
    const fs::path profile = scratch / "lo-profile", csv = scratch / "data.csv", warm = scratch / "warm.csv";
    WriteCsv(rows, csv);
    WriteCsv(2, warm);
    auto warmUp = Convert(profile, warm, scratch / "warm-out");
    // Ends with status 0 and no goal checked, so a machine without LibreOffice does not count as a
    // failure.
    if (warmUp.error) {
        std::printf("skipped: soffice not found (%s)\n", warmUp.error.message().c_str());
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto run = Convert(profile, csv, scratch / "lo-out");
    // Covers the whole soffice process, from start to exit; writing the CSV stays outside.
    const double lo = Seconds(start);
    if (!run.succeeded() || !fs::exists(scratch / "lo-out" / "data.xls")) {
        std::fprintf(stderr, "bench_xls_save: soffice failed (status %d%s): %s\n", run.status(),
                     run.timedOut ? ", timed out" : "", run.errorOutput.c_str());
        return 1;
    }
    std::printf(
        "xls_save: LibreOffice headless CSV to .xls: %.3f s, file %.1f MiB, its peak memory %.1f MiB\n", lo,
        fs::file_size(scratch / "lo-out" / "data.xls") / 1048576.0, PeakMiB(RUSAGE_CHILDREN));

    varnik::bench::Goals goals("xls_save");
    // The ratio must stay within 0.1: 0.5 s against 6 s gives 0.083 and meets it.
    goals.check("LibreOffice headless CSV to .xls, same values", bestTotal / lo, varnik::bench::Better::Lower,
                0.1);
    return goals.status();
}
