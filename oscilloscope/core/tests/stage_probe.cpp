// Runs one processing stage on sweeps read from a CSV file (one sweep per
// line) and prints its result, for the numpy reference checks:
//   stage_probe trigger FILE p L edge R          -> index
//   stage_probe corr FILE                        -> similarity of lines 1 and 2
//   stage_probe average FILE n count p L edge R  -> the averaged sweep
//   stage_probe interp FILE F mode count         -> the stretched sweep
//   stage_probe spectrum FILE q window           -> the spectrum
//   stage_probe measure FILE kind A dt           -> the value of line 1 (line 2 the other channel), or "none"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillmar/measure.h"
#include "quillmar/processing.h"

namespace {

std::vector<quillmar::Sweep> readCsv(const char* path) {
    std::vector<quillmar::Sweep> rows;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        quillmar::Sweep row;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ','))
            if (!cell.empty()) row.push_back(std::strtod(cell.c_str(), nullptr));
        rows.push_back(std::move(row));
    }
    return rows;
}

template <typename T> void printRow(const std::vector<T>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        std::printf("%s%.17g", i ? "," : "", double(v[i]));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return std::fprintf(stderr, "usage: stage_probe STAGE FILE ARGS...\n"), 2;
    const std::string stage = argv[1];
    auto rows = readCsv(argv[2]);
    auto arg = [&](int i) { return i < argc ? std::strtod(argv[i], nullptr) : 0.0; };
    if (rows.empty()) return std::fprintf(stderr, "stage_probe: no sweeps in %s\n", argv[2]), 1;
    try {
        if (stage == "trigger") {
            std::printf("%d\n",
                        quillmar::FindTriggerPoint(rows[0], long(arg(3)), arg(4), int(arg(5)), long(arg(6))));
        } else if (stage == "corr") {
            std::printf("%.17g\n", quillmar::SweepCorrelation(rows[0], rows.at(1)));
        } else if (stage == "average") {
            quillmar::Sweep out(std::size_t(arg(4)), 0.0);
            quillmar::AverageSweeps(rows, int(arg(3)), out, long(arg(5)), arg(6), int(arg(7)), long(arg(8)));
            printRow(out);
        } else if (stage == "interp") {
            quillmar::Sweep out(std::size_t(arg(5)), 0.0);
            quillmar::InterpolateSweep(rows[0], out, int(arg(3)), int(arg(4)));
            printRow(out);
        } else if (stage == "spectrum") {
            std::vector<float> out(std::size_t(arg(3)), -1.0f);
            if (!quillmar::ComputeSpectrum(rows[0].data(), int(rows[0].size()), out.data(), int(out.size()),
                                           int(arg(4))))
                return std::fprintf(stderr, "stage_probe: no memory\n"), 1;
            printRow(out);
        } else if (stage == "measure") {
            quillmar::MeasureEngine m;
            const double* y = rows.size() > 1 ? rows[1].data() : nullptr;
            auto v = m.Measure(int(arg(3)), rows[0].data(), int(rows[0].size()), arg(4), arg(5), y);
            if (v)
                std::printf("%.17g\n", *v);
            else
                std::printf("none\n");
        } else {
            return std::fprintf(stderr, "stage_probe: unknown stage %s\n", stage.c_str()), 2;
        }
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
    }
    return 0;
}
