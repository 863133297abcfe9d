// What the Scrivel benchmarks share: a scratch directory, a wall clock, raw
// float files for the outside tool to read, and running that tool (Debian's
// python3 with numpy, scipy or segyio) to take its own time of the same work
// or to check an output.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "varnik/os/process.h"

extern char** environ;

namespace scrivel_bench {

namespace fs = std::filesystem;

struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "scrivel-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The best of `runs` timings of f.
template <typename F> double bestOf(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t = std::chrono::steady_clock::now();
        f();
        best = std::min(best, seconds(t));
    }
    return best;
}

inline void writeRaw(const fs::path& p, const float* data, std::size_t n) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * sizeof(float)));
}

// Debian's python3, by its absolute path: a python3 first on PATH may lack the modules.
inline constexpr const char* kPython = "/usr/bin/python3";

// Runs kPython on `script` with `args` (an argument vector, no shell) and
// returns what it printed, or nothing when it could not run or failed.
inline std::optional<std::string> runPython(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{kPython, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const varnik::os::RunResult r = varnik::os::runProgram(argv);
    if (!r.succeeded()) return std::nullopt;
    return r.output;
}

// Runs kPython on `script` with `args`; the script prints its time of the
// work in seconds as its last line. Nothing when python3 or its modules fail.
inline std::optional<double> pythonSeconds(const std::string& script, const std::vector<std::string>& args) {
    auto printed = runPython(script, args);
    if (!printed) return std::nullopt;
    std::string out = *printed;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    const std::size_t nl = out.rfind('\n');
    return std::strtod(out.c_str() + (nl == std::string::npos ? 0 : nl + 1), nullptr);
}

inline bool quick(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) return true;
    return false;
}

// Prints the figures and the ratio against the goal; the goal is shown, never asserted.
inline void report(const char* what, double ours, std::optional<double> reference, const char* tool,
                   double goal) {
    std::printf("%s\n  scrivel: %.3f s\n", what, ours);
    if (!reference) {
        std::printf("  %s: not available (python3 or its module missing)\n", tool);
        return;
    }
    const double ratio = ours / *reference;
    std::printf("  %s: %.3f s\n  ratio: %.3f (goal at most %.2f) %s\n", tool, *reference, ratio, goal,
                ratio <= goal ? "met" : "NOT MET");
}

} // namespace scrivel_bench
