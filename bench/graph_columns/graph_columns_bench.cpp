// The per-frame layout of the graph engine, point pixels (UpdatePointPixels)
// and their columns (UpdateColumns), over 600,000 visible points of one
// uniform X axis into a grid 1920 pixels wide, against python3 numpy doing
// the same work on the same values in the same run: the mapped values
// rounded to int32 with rint, then the run lengths of equal columns from
// flatnonzero(diff). Each side takes the best of its runs; the goal is at
// most 1.0 of numpy's time.
//
//   bench_graph_columns [--points N] [--runs K]
#include "goal.h"
#include "graphengine/GraphEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int32_t kWidth = 1920;

const char* python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// numpy's best time in seconds, and its column count, or a negative time.
double numpyTime(int32_t points, int runs, double scale, double offset, long& columns) {
    char script[2048];
    std::snprintf(script, sizeof script,
                  "import time, numpy as np\n"
                  "n=%d; x0=0.0; x1=100.0\n"
                  "x=np.arange(n, dtype=np.float64)*((x1-x0)/(n-1))+x0\n"
                  "best=1e9\n"
                  "for _ in range(%d):\n"
                  "    t=time.perf_counter()\n"
                  "    px=np.rint(x*%.17g+%.17g).astype(np.int32)\n"
                  "    e=np.flatnonzero(np.diff(px))\n"
                  "    runs=np.diff(np.concatenate(([0], e+1, [n])))\n"
                  "    best=min(best, time.perf_counter()-t)\n"
                  "print(best, len(runs))\n",
                  points, runs, scale, offset);
    const std::string command = std::string(python()) + " -c '" + script + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double t = -1;
    if (std::fscanf(p, "%lf %ld", &t, &columns) != 2) t = -1;
    if (pclose(p) != 0) return -1;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    int32_t points = 600000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--points") == 0) points = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    auto e = std::make_unique<graphengine::GraphEngine>();
    e->m_Size = points;
    e->m_Number = 1;
    e->m_Settings.size = points;
    e->m_Settings.number = 1;
    e->m_Settings.left_x = 16;
    e->m_Settings.width_x = kWidth;
    e->m_Settings.type_line[0] = 1;
    if (!e->AxisX_CreateArrays()) {
        std::fprintf(stderr, "bench_graph_columns: no memory for %d points\n", points);
        return 1;
    }
    e->m_LeftIndex = 0;
    e->m_RightIndex = points - 1;
    e->StoreView(e->m_Settings);
    e->UpdateLineKinds();
    bool changed = false;
    if (!e->UpdateScaleX(changed)) {
        std::fprintf(stderr, "bench_graph_columns: no X mapping\n");
        return 1;
    }
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        e->UpdatePointPixels();
        e->UpdateColumns();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    long columns = 0;
    const double reference = numpyTime(points, runs, e->m_ScaleX, e->m_OffsetX, columns);
    if (reference <= 0) {
        std::fprintf(stderr, "bench_graph_columns: python3 with numpy did not run\n");
        return 1;
    }
    if (columns != e->m_ColumnCount) {
        std::fprintf(stderr, "bench_graph_columns: %ld columns from numpy, %d from the engine\n", columns,
                     e->m_ColumnCount);
        return 1;
    }
    std::printf("engine: %.3f ms, numpy: %.3f ms, %d points in %d columns\n", best * 1e3, reference * 1e3,
                points, e->m_ColumnCount);
    varnik::bench::Goals goals("graph_columns");
    goals.check("numpy rint + flatnonzero(diff)", best / reference, varnik::bench::Better::Lower, 1.0);
    return goals.status();
}
