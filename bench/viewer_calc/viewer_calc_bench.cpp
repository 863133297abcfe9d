// The column calculator beside numpy, in the same run, over --values float32
// values (10 million by default):
// - +, -, *, /, sqrt, sqr, min and max of varnik::dsp within 1.5 times
//   numpy's time for the same operation (a ufunc into an existing array,
//   the reduction's .min() and .max()); ln, lg and exp within 2 times (lg as
//   the calculator takes it: ln, then a division by ln 10);
// - the formula (<Y1>+<Y2>)*ln(<Y3>) evaluated end to end over three double
//   columns into a new result column within 3 times numpy's
//   ((y1.astype(f4) + y2.astype(f4)) * log(y3.astype(f4))).astype(f8).
// Both sides fill the same values and take the best of --runs runs.
//
//   bench_viewer_calc [--values N] [--runs K]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "calc/Calculation.h"
#include "calc/Expression.h"
#include "calc/ZeroedFloats.h"
#include "document/DocArrayStructure.h"
#include "goal.h"
#include "varnik/dsp/floatmath.h"
#include "varnik/os/process.h"

namespace dsp = varnik::dsp;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The same values as value(), then the best time of each operation:
// values, runs. Prints "name seconds" lines.
const char* kNumpyProgram = R"(
import sys, time
import numpy as np
n, runs = int(sys.argv[1]), int(sys.argv[2])
i = np.arange(n, dtype=np.float64)
a = (np.sin(i * 1e-3) * 100.0).astype(np.float32)
b = (np.cos(i * 7e-4) * 50.0 + 60.0).astype(np.float32)
e = (np.sin(i * 1e-3)).astype(np.float32)
out = np.empty(n, dtype=np.float32)
ops = {
    "add": lambda: np.add(a, b, out=out), "sub": lambda: np.subtract(a, b, out=out),
    "mul": lambda: np.multiply(a, b, out=out), "div": lambda: np.divide(a, b, out=out),
    "sqrt": lambda: np.sqrt(b, out=out), "sqr": lambda: np.square(a, out=out),
    "min": lambda: a.min(), "max": lambda: a.max(),
    "ln": lambda: np.log(b, out=out), "lg": lambda: np.log10(b, out=out), "exp": lambda: np.exp(e, out=out),
}
for name, op in ops.items():
    op()
    best = min((lambda s: (op(), time.perf_counter() - s)[1])(time.perf_counter()) for _ in range(runs))
    print(name, best)
y1 = np.sin(i * 1e-3) * 100.0
y2 = np.cos(i * 7e-4) * 50.0
y3 = np.cos(i * 7e-4) * 50.0 + 60.0
def formula():
    return ((y1.astype(np.float32) + y2.astype(np.float32)) * np.log(y3.astype(np.float32))).astype(np.float64)
check = formula()
best = min((lambda s: (formula(), time.perf_counter() - s)[1])(time.perf_counter()) for _ in range(runs))
print("formula", best, float(check[n // 3]))
)";

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long argument(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
    return fallback;
}

double best(int runs, const std::function<void()>& op) {
    op();
    double t = 1e30;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        op();
        t = std::min(t, seconds(start));
    }
    return t;
}

// The operations' best times, in the order of the report.
using Times = std::vector<std::pair<std::string, double>>;

// The operations of varnik::dsp over the same values numpy fills.
Times timeOperations(float* a, float* b, float* e, float* out, std::size_t n, int runs) {
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        a[i] = static_cast<float>(std::sin(x * 1e-3) * 100.0);
        b[i] = static_cast<float>(std::cos(x * 7e-4) * 50.0 + 60.0);
        e[i] = static_cast<float>(std::sin(x * 1e-3));
    }
    volatile float sink = 0;
    const float ln10 = static_cast<float>(std::log(10.0));
    const std::vector<std::pair<std::string, std::function<void()>>> ours = {
        {"add", [&] { dsp::add(a, b, out, n); }},
        {"sub", [&] { dsp::sub(a, b, out, n); }},
        {"mul", [&] { dsp::mul(a, b, out, n); }},
        {"div", [&] { dsp::div(a, b, out, n); }},
        {"sqrt", [&] { dsp::sqrt(b, out, n); }},
        {"sqr", [&] { dsp::sqr(a, out, n); }},
        {"min",
         [&] {
             float v;
             dsp::min(a, n, &v);
             sink = v;
         }},
        {"max",
         [&] {
             float v;
             dsp::max(a, n, &v);
             sink = v;
         }},
        {"ln", [&] { dsp::ln(b, out, n); }},
        {"lg",
         [&] {
             dsp::ln(b, out, n);
             dsp::divC(out, ln10, n);
         }},
        {"exp", [&] { dsp::exp(e, out, n); }},
    };
    Times mine;
    for (const auto& [name, op] : ours)
        mine.emplace_back(name, best(runs, op));
    (void)sink;
    return mine;
}

// The formula's result: its best time, whether every run wrote its column
// and the value a third of the way down, which numpy's must match.
struct FormulaRun {
    double seconds = 0;
    bool written = true;
    double probe = 0;
};

// The formula over a document of three double columns.
FormulaRun timeFormula(DocArrayStructure& d, std::size_t n, int runs) {
    d.columnIds = {1, 2, 3};
    d.columns.assign(3, std::vector<double>(n));
    d.columnNames = {"a", "b", "c"};
    d.columnUnits = {"", "", ""};
    d.columnFormulas = {"", "", ""};
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        d.columns[0][i] = std::sin(x * 1e-3) * 100.0;
        d.columns[1][i] = std::cos(x * 7e-4) * 50.0;
        d.columns[2][i] = std::cos(x * 7e-4) * 50.0 + 60.0;
    }
    CCalculation calculation;
    FormulaRun f;
    f.seconds = best(runs, [&] {
        // A new column each run, as numpy makes a new array.
        if (d.columns.size() > 3) {
            d.columns.pop_back();
            d.columnIds.pop_back();
            d.columnNames.pop_back();
            d.columnUnits.pop_back();
            d.columnFormulas.pop_back();
        }
        const ExpressionOutcome o = EvaluateExpression(d, calculation, "<Y1> <Y2> + <Y3> ln * ", 9);
        f.written = f.written && o.status == ExpressionStatus::Written;
        if (f.written) f.probe = d.columns.back()[n / 3];
    });
    return f;
}

// numpy's best times by name and its formula's probe value; false (said) when it did not run.
bool runNumpy(long values, int runs, std::map<std::string, double>& theirs, double& theirProbe) {
    const varnik::os::RunResult numpy =
        varnik::os::runProgram({kPython, "-c", kNumpyProgram, std::to_string(values), std::to_string(runs)});
    if (!numpy.succeeded()) {
        std::fprintf(stderr, "bench_viewer_calc: numpy failed: %s%s\n", numpy.output.c_str(),
                     numpy.errorOutput.c_str());
        return false;
    }
    char name[32];
    double t = 0;
    const char* p = numpy.output.c_str();
    int used = 0;
    while (std::sscanf(p, "%31s %lf%n", name, &t, &used) == 2) {
        theirs[name] = t;
        p += used;
        if (std::strcmp(name, "formula") == 0 && std::sscanf(p, "%lf%n", &theirProbe, &used) == 1) p += used;
    }
    return true;
}

int report(long values, int runs, const Times& mine, const FormulaRun& formula,
           std::map<std::string, double>& theirs) {
    varnik::bench::Goals goals("viewer_calc");
    std::map<std::string, double> ours(mine.begin(), mine.end());
    std::printf("%ld float32 values, best of %d runs (seconds):\n", values, runs);
    for (const auto& [name, t] : mine) {
        if (!theirs.count(name)) {
            std::fprintf(stderr, "bench_viewer_calc: numpy gave no time for %s\n", name.c_str());
            return 1;
        }
        std::printf("  %-5s varnik::dsp %.4f  numpy %.4f\n", name.c_str(), t, theirs[name]);
    }
    std::printf("  (<Y1>+<Y2>)*ln(<Y3>) over double columns: EvaluateExpression %.4f  numpy %.4f\n",
                formula.seconds, theirs["formula"]);
    for (const char* name : {"add", "sub", "mul", "div", "sqrt", "sqr", "min", "max"})
        goals.check(std::string("numpy ") + name, ours[name] / theirs[name], varnik::bench::Better::Lower,
                    1.5);
    for (const char* name : {"ln", "lg", "exp"})
        goals.check(std::string("numpy ") + name, ours[name] / theirs[name], varnik::bench::Better::Lower,
                    2.0);
    goals.check("numpy formula with astype", formula.seconds / theirs["formula"],
                varnik::bench::Better::Lower, 3.0);
    return goals.status();
}

} // namespace

int main(int argc, char** argv) {
    const long values = std::max(16L, argument(argc, argv, "--values", 10000000));
    const int runs = static_cast<int>(std::max(1L, argument(argc, argv, "--runs", 7)));
    const std::size_t n = static_cast<std::size_t>(values);

    // Blocks as the calculator holds its scratch arrays (huge pages asked
    // for, as numpy asks for its arrays').
    ZeroedFloats blockA(n), blockB(n), blockE(n), blockOut(n);
    if (!blockA.data() || !blockB.data() || !blockE.data() || !blockOut.data()) {
        std::fprintf(stderr, "bench_viewer_calc: no memory for %zu values\n", n);
        return 1;
    }
    const Times mine = timeOperations(blockA.data(), blockB.data(), blockE.data(), blockOut.data(), n, runs);
    DocArrayStructure d;
    const FormulaRun formula = timeFormula(d, n, runs);

    std::map<std::string, double> theirs;
    double theirProbe = 0;
    if (!runNumpy(values, runs, theirs, theirProbe)) return 1;
    if (!formula.written ||
        std::fabs(formula.probe - theirProbe) > 1e-5 * std::max(1.0, std::fabs(theirProbe))) {
        std::fprintf(stderr, "bench_viewer_calc: the formula's value %.9g differs from numpy's %.9g\n",
                     formula.probe, theirProbe);
        return 1;
    }
    return report(values, runs, mine, formula, theirs);
}
