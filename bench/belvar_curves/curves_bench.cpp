// The graph control's curve drawing at its largest: 2 curves of N points
// (10 million at full size: noise and steps) in a grid 1920 pixels wide, in
// a window under X, driven below the dispatch layer (the dispatch interface
// keeps its cap of 600,000 points).
//
// (1) The vertices sent to OpenGL per curve stay at or below 2.1 per pixel
//     column of the grid.
// (2) A frame after new data (the records of both curves rebuilt from every
//     sample) takes at most numpy's time for minimum.reduceat and
//     maximum.reduceat over as many samples with the same column breaks,
//     plus the reference frame of (3).
// (3) A frame without new data takes at most 1.5 of the time a
//     python3-opengl program needs in a window of the same size to draw two
//     line strips of 3,840 vertices.
// (4) What a user does, each against the frames after nothing changed
//     taken beside it (every changed frame is followed by one): a frame
//     after a one-point scroll, a 1 % scroll and a zoom step at most 1.2
//     times it, after new data at most 1.5 times it; and the kept frame at
//     most 1.1 times the renderer's floor: a small C program (floor.c)
//     drawing the same vertices as one glDrawArrays of lines in a window of
//     the same size, run in five rounds taken in turn with the control's
//     kept frames while both windows are open.
// Each frame is waited for (glFinish); each side takes its median frame,
// the floor the median of its rounds' ratios, and numpy its best of 5 runs.
//
//   bench_belvar_curves [--curves C] [--points N] [--frames K]
#include "belvar.h"
#include "goal.h"

#include "varnik/os/process.h"
#include "varnik/ui/test_app.h"

#include <wx/frame.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

constexpr int kGridWidth = 1920, kHeight = 600;
int kCurves = 2;
constexpr const char* kPython = "/usr/bin/python3";

// argv: frames, width, height, vertices per strip; prints the median
// seconds of a frame.
constexpr const char* kGlProgram = R"(import sys, time
import numpy as np
from OpenGL.GL import *
from OpenGL.GLUT import *
frames, w, h, n = (int(v) for v in sys.argv[1:5])
glutInit(sys.argv[:1])
glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH)
glutInitWindowSize(w, h)
glutCreateWindow(b"python strips")
glutDisplayFunc(lambda: None)
for _ in range(20):
    glutMainLoopEvent()
rng = np.random.default_rng(5)
strips = []
for c in range(2):
    xy = np.empty(2 * n, dtype=np.float32)
    xy[0::2] = 40 + np.arange(n) * 0.5
    xy[1::2] = (150 + 300 * c) + rng.uniform(-100, 100, n)
    strips.append(xy)
glViewport(0, 0, w, h)
glMatrixMode(GL_PROJECTION)
glLoadIdentity()
glOrtho(0, w, h, 0, -1, 1)
glMatrixMode(GL_MODELVIEW)
glLoadIdentity()
glEnableClientState(GL_VERTEX_ARRAY)
def frame():
    glClearColor(1, 1, 1, 1)
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)
    for c in range(2):
        glColor3f(0.7, 0.1 * c, 0.2)
        glVertexPointer(2, GL_FLOAT, 0, strips[c])
        glDrawArrays(GL_LINE_STRIP, 0, n)
    glutSwapBuffers()
    glFinish()
    glutMainLoopEvent()
for _ in range(3):
    frame()
times = []
for _ in range(frames):
    t = time.perf_counter()
    frame()
    times.append(time.perf_counter() - t)
times.sort()
print(times[len(times) // 2])
)";

// argv: points, breaks file (int64 column starts); prints the best seconds
// of both curves' minimum.reduceat and maximum.reduceat.
constexpr const char* kNumpyProgram = R"(import sys, time
import numpy as np
n = int(sys.argv[1])
breaks = np.fromfile(sys.argv[2], dtype=np.int64)
rng = np.random.default_rng(3)
curves = [rng.standard_normal(n, dtype=np.float32) for _ in range(2)]
best = 1e9
for _ in range(5):
    t = time.perf_counter()
    for c in curves:
        lo = np.minimum.reduceat(c, breaks)
        hi = np.maximum.reduceat(c, breaks)
    best = min(best, time.perf_counter() - t)
print(best)
)";

double run(const std::vector<std::string>& argv) {
    const varnik::os::RunResult r = varnik::os::runProgram(argv);
    if (!r.succeeded()) {
        std::fprintf(stderr, "bench_belvar_curves: %s failed: %s\n", argv[0].c_str(), r.errorOutput.c_str());
        return -1;
    }
    return std::strtod(r.output.c_str(), nullptr);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The control sized for `points` per curve without the dispatch layer's cap.
bool sizeControl(CBelvarCtrl& c, int32_t points) {
    Struct_belvar& s = c.engine().m_Settings;
    c.engine().m_Number = kCurves;
    c.engine().m_Size = points;
    c.engine().m_Xfirst = 0;
    c.engine().m_Xend = points - 1;
    if (!c.engine().m_Samples.ReSize(kCurves * points, false) ||
        !c.engine().m_PointPx.ReSize(points, false) || !c.engine().m_XCoords.ReSize(points, false))
        return false;
    s.number = kCurves;
    s.size = points;
    s.x_first = 0;
    s.x_end = points - 1;
    c.engine().UpdateStepX();
    c.engine().MarkXChanged();
    c.engine().m_LeftIndex = 0;
    c.engine().m_RightIndex = points - 1;
    c.engine().StoreView(s);
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0, 0.2f);
    float* v = c.engine().m_Samples.Data();
    for (int32_t i = 0; i < points; ++i) {
        v[i] = 1.0f + noise(rng);
        v[points + i] = float((i / (points / 37)) % 3) * 0.4f - 1.6f;
    }
    // Further curves: noise about 40 pixels tall in every column, each at
    // its own height.
    std::uniform_real_distribution<float> band(-0.14f, 0.14f);
    for (int k = 2; k < kCurves; ++k) {
        float* curve = v + std::size_t(k) * std::size_t(points);
        const float centre = -1.8f + 3.6f * float(k) / float(kCurves);
        for (int32_t i = 0; i < points; ++i)
            curve[i] = centre + band(rng);
    }
    s.math_min_y = -2;
    s.math_width_y = 4;
    c.engine().m_Mathly = -2;
    c.engine().m_Mathdy = 4;
    for (int k = 0; k < kCurves; ++k) {
        s.valid[k] = 1;
        s.type_line[k] = 1;
        c.engine().MarkSamplesChanged(k);
        c.engine().m_NewData[std::size_t(k)] = 1;
    }
    s.showCursor = 0;
    return true;
}

// The window with the control, drawn and timed one frame at a time.
struct Scene {
    wxFrame* host = nullptr;
    CBelvarCtrl* ctl = nullptr;
    int w = kGridWidth + 60;

    double frame(bool newData) {
        // New data as a Paint of every curve brings it: every sample
        // replaced.
        if (newData)
            for (int k = 0; k < kCurves; ++k) {
                ctl->engine().MarkSamplesChanged(k);
                ctl->engine().m_NewData[std::size_t(k)] = 1;
            }
        const auto t0 = std::chrono::steady_clock::now();
        ctl->GlPaint(w, kHeight);
        glFinish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    void view(int32_t l, int32_t r) {
        ctl->engine().m_LeftIndex = l;
        ctl->engine().m_RightIndex = r;
        ctl->OnViewMoved();
    }
};

// The frames of the control's own side and what they drew.
struct Measured {
    std::vector<double> fresh, keptFresh;                      // after new data, and the frame after each
    std::vector<double> scroll1, scroll1pct, zoom;             // after a change in the window of 90 %
    std::vector<double> keptScroll1, keptScroll1pct, keptZoom; // the frame after each of those
    std::vector<double> kept, floorRounds, floorRatios;        // whole view against the floor, by rounds
    double floorFrame = 0;                                     // <= 0 when the floor program failed
    int32_t columns = 0;
    double perColumn = 0;
};

// The reference programs' seconds; each <= 0 when it failed.
struct References {
    double numpy = 0, python = 0;
};

// Reads the command line; the exit status when it is wrong, else -1.
int readArguments(int argc, char** argv, int32_t& points, int& frames) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--points") == 0)
            points = std::clamp(std::atoi(argv[i + 1]), 10000, 50000000);
        else if (std::strcmp(argv[i], "--curves") == 0)
            kCurves = std::clamp(std::atoi(argv[i + 1]), 2, int(kBelvarMaxGraphs));
        else if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(3, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: bench_belvar_curves [--curves C] [--points N] [--frames K]\n");
            return 2;
        }
    }
    return -1;
}

// The control in its window with the curves, its grid settled at 1920
// columns; the exit status when that fails, else -1.
int openScene(Scene& scene, int32_t points) {
    setenv("GDK_BACKEND", "x11", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    if (!varnik::ui::startWxForTests()) {
        std::fprintf(stderr, "bench_belvar_curves: no display for the control\n");
        return 1;
    }
    belvarApp().ensureStarted();

    // The window: wide enough for a grid of 1920 columns once the first
    // frame has laid out the borders.
    scene.host =
        new wxFrame(nullptr, wxID_ANY, "belvar curves", wxPoint(0, 0), wxSize(scene.w + 40, kHeight + 60));
    scene.host->Show();
    scene.ctl = new CBelvarCtrl();
    scene.ctl->initNew();
    if (scene.ctl->createWindow(scene.host, Rect{0, 0, scene.w, kHeight}) != S_OK) {
        std::fprintf(stderr, "bench_belvar_curves: the control's window was not made\n");
        return 1;
    }
    varnik::ui::pumpWx(5);
    if (!scene.ctl->m_Surface || !sizeControl(*scene.ctl, points)) {
        std::fprintf(stderr, "bench_belvar_curves: no OpenGL canvas, or no memory for %d points\n", points);
        return 1;
    }
    for (int settle = 0; settle < 3; ++settle) {
        scene.frame(true);
        scene.w += kGridWidth - scene.ctl->engine().m_Settings.width_x;
    }
    if (scene.ctl->engine().m_Settings.width_x != kGridWidth) {
        std::fprintf(stderr, "bench_belvar_curves: the grid is %d pixels wide, not %d\n",
                     scene.ctl->engine().m_Settings.width_x, kGridWidth);
        return 1;
    }
    return -1;
}

// Frames after new data, each followed by a frame without, then the view
// changes a user makes, from a window of 90 % of the points, each frame after
// one change followed by a frame after nothing changed (the changes go back
// and forth so the window stays where it was). Each kind is set against the
// kept frames taken beside it, so a change in the machine's load between the
// kinds does not read as a cost of one of them.
Measured measure(Scene& scene, int32_t points, int frames) {
    Measured m;
    for (int i = 0; i < frames; ++i) {
        m.fresh.push_back(scene.frame(true));
        m.keptFresh.push_back(scene.frame(false));
    }
    m.columns = scene.ctl->engine().m_ColumnCount;
    for (int k = 0; k < kCurves; ++k)
        m.perColumn = std::max(m.perColumn, double(scene.ctl->m_CurveVertices[std::size_t(k)]) / m.columns);

    const int32_t left0 = 0, right0 = int32_t(int64_t(points) * 9 / 10);
    scene.view(left0, right0);
    for (int i = 0; i < 3; ++i)
        scene.frame(false);
    const auto changes = [&](const auto& change, std::vector<double>& after, std::vector<double>& kept) {
        for (int i = 0; i < frames; ++i) {
            change(i);
            after.push_back(scene.frame(false));
            kept.push_back(scene.frame(false));
        }
    };
    const auto moveBy = [&](int32_t by) {
        return [&, by](int i) {
            const int32_t d = i % 2 == 0 ? by : 0;
            scene.view(left0 + d, right0 + d);
        };
    };
    changes(moveBy(1), m.scroll1, m.keptScroll1);
    changes(moveBy(std::max(points / 100, 1)), m.scroll1pct, m.keptScroll1pct);
    changes(
        [&](int i) {
            const int32_t cut = i % 2 == 0 ? (right0 - left0) / 20 : 0; // 10 % narrower, then back
            scene.view(left0 + cut, right0 - cut);
        },
        m.zoom, m.keptZoom);
    scene.view(0, points - 1);
    scene.frame(false);
    return m;
}

// The kept frame of the whole view against the renderer's floor, in rounds
// taken in turn while the control's window stays open: each round's median
// control frame over the floor program's median frame of the round just
// after it, and the median of those ratios.
void measureAgainstFloor(Scene& scene, int frames, const std::filesystem::path& vertexFile, Measured& m) {
    constexpr int kRounds = 5;
    const int perRound = std::max(3, frames / 2);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> kept;
        for (int i = 0; i < perRound; ++i)
            kept.push_back(scene.frame(false));
        const double floor = run({BELVAR_CURVES_FLOOR, vertexFile.string(), std::to_string(scene.w),
                                  std::to_string(kHeight), std::to_string(perRound)});
        if (floor <= 0) {
            m.floorFrame = -1;
            return;
        }
        m.kept.insert(m.kept.end(), kept.begin(), kept.end());
        m.floorRounds.push_back(floor);
        m.floorRatios.push_back(median(kept) / floor);
    }
    m.floorFrame = median(m.floorRounds);
}

// The renderer's floor: the vertices of this frame's curves as line
// segments, drawn with one glDrawArrays in the same window.
std::vector<float> floorLines(CBelvarCtrl& ctl) {
    std::vector<float> lines;
    for (int k = 0; k < kCurves; ++k) {
        const CurveBatch& b = ctl.BatchCurve(k, false);
        for (const CurvePrimitive& p : b.prims) {
            const float* v = b.xy.data() + 2 * std::size_t(p.first);
            if (p.mode == kPrimLines) {
                lines.insert(lines.end(), v, v + 2 * std::size_t(p.count));
            } else {
                for (uint32_t j = 0; j + 1 < p.count; ++j)
                    lines.insert(lines.end(), {v[2 * j], v[2 * j + 1], v[2 * j + 2], v[2 * j + 3]});
            }
        }
    }
    return lines;
}

// The column breaks for numpy: where each column's points begin.
void writeBreaks(const CBelvarCtrl& ctl, const std::filesystem::path& file) {
    std::vector<int64_t> starts;
    int64_t at = 0;
    for (const graphengine::ColumnRun& c : ctl.engine().m_LineColumns) {
        starts.push_back(at);
        at += c.count;
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(starts.data()), std::streamsize(starts.size() * sizeof(int64_t)));
}

References runReferences(int32_t points, int frames, int w, const std::filesystem::path& breaks) {
    References r;
    r.numpy = run({kPython, "-c", kNumpyProgram, std::to_string(points), breaks.string()});
    std::filesystem::remove(breaks);
    r.python = run({kPython, "-c", kGlProgram, std::to_string(frames), std::to_string(w),
                    std::to_string(kHeight), std::to_string(2 * kGridWidth)});
    return r;
}

int report(const Measured& m, const References& ref, int32_t points, int frames, int w,
           std::size_t lineFloats) {
    const double newFrame = median(m.fresh), keptFrame = median(m.kept);
    const double s1 = median(m.scroll1), s100 = median(m.scroll1pct), z = median(m.zoom);
    std::printf("%d curves x %d points, grid %d columns, window %d x %d: vertices per column %.2f; frame "
                "after new data %.2f ms, without %.2f ms; numpy min/max reduceat %.2f ms, python3-opengl "
                "two strips of %d vertices %.2f ms (medians of %d frames)\n",
                kCurves, points, m.columns, w, kHeight, m.perColumn, newFrame * 1e3, keptFrame * 1e3,
                ref.numpy * 1e3, 2 * kGridWidth, ref.python * 1e3, frames);
    std::printf(
        "window of 90 %%: one-point scroll %.2f ms (kept beside it %.2f), 1 %% scroll %.2f ms (%.2f), "
        "zoom step %.2f ms (%.2f)\n",
        s1 * 1e3, median(m.keptScroll1) * 1e3, s100 * 1e3, median(m.keptScroll1pct) * 1e3, z * 1e3,
        median(m.keptZoom) * 1e3);
    std::printf("the renderer's floor (a C program: %zu vertices, one glDrawArrays) %.2f ms; kept frame over "
                "floor by round:",
                lineFloats / 2, m.floorFrame * 1e3);
    for (double r : m.floorRatios)
        std::printf(" %.3f", r);
    std::printf("\n");
    varnik::bench::Goals goals("bench_belvar_curves");
    goals.check("vertices per column (count, not a time)", m.perColumn, varnik::bench::Better::Lower, 2.1);
    if (kCurves == 2) { // the outside programs draw and reduce two curves
        goals.check("numpy min/max reduceat + python3-opengl strips", newFrame / (ref.numpy + ref.python),
                    varnik::bench::Better::Lower, 1.0);
        goals.check("python3-opengl two strips of 3840 vertices", keptFrame / ref.python,
                    varnik::bench::Better::Lower, 1.5);
    }
    goals.check("one-point scroll against the kept frame", s1 / median(m.keptScroll1),
                varnik::bench::Better::Lower, 1.2);
    goals.check("1 % scroll against the kept frame", s100 / median(m.keptScroll1pct),
                varnik::bench::Better::Lower, 1.2);
    goals.check("zoom step against the kept frame", z / median(m.keptZoom), varnik::bench::Better::Lower,
                1.2);
    goals.check("new data against the kept frame", newFrame / median(m.keptFresh),
                varnik::bench::Better::Lower, 1.5);
    goals.check("kept frame against a C program's one glDrawArrays of its vertices", median(m.floorRatios),
                varnik::bench::Better::Lower, 1.1);
    return goals.status();
}

} // namespace

int main(int argc, char** argv) {
    int32_t points = 10000000;
    int frames = 30;
    if (const int status = readArguments(argc, argv, points, frames); status >= 0) return status;
    if (const char* d = std::getenv("DISPLAY"); !d || !*d) {
        std::printf("skipped: no display\n");
        return 0;
    }
    Scene scene;
    if (const int status = openScene(scene, points); status >= 0) return status;
    // The floor draws the vertices of the whole view's kept frame.
    scene.frame(false);
    const std::vector<float> lines = floorLines(*scene.ctl);
    const std::filesystem::path vertexFile =
        std::filesystem::temp_directory_path() / ("belvar_curves_vertices." + std::to_string(getpid()));
    {
        std::ofstream out(vertexFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(lines.data()), std::streamsize(lines.size() * sizeof(float)));
    }
    Measured measured = measure(scene, points, frames);
    measureAgainstFloor(scene, frames, vertexFile, measured);
    std::filesystem::remove(vertexFile);
    const std::filesystem::path breaks =
        std::filesystem::temp_directory_path() / ("belvar_curves_breaks." + std::to_string(getpid()));
    writeBreaks(*scene.ctl, breaks);
    scene.ctl->close();
    scene.ctl->release();
    scene.host->Destroy();
    varnik::ui::pumpWx(2);
    if (measured.floorFrame <= 0) return 1;

    const References ref = runReferences(points, frames, scene.w, breaks);
    if (ref.numpy <= 0 || ref.python <= 0) return 1;
    return report(measured, ref, points, frames, scene.w, lines.size());
}
