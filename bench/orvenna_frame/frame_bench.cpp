// The oscilloscope screen's frame with 3 channels of 10 traces of 10,000
// points (a full ring of finite afterglow, grid, scale, markers and texts
// included) against a python3-opengl program that draws only the same 30
// line strips, with the same projection, scissor, blending and alphas, in a
// GLUT window of the same size. Both wait for the frame to finish. Goal: at
// most the python frame's time. Needs an X display (xvfb-run); without
// one it prints "skipped: no display" and passes.
#include "goal.h"
#include "varnik/com/module.h"
#include "varnik/os/process.h"
#include "varnik/ui/container.h"
#include "varnik/ui/test_app.h"

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <dlfcn.h>
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

// The sizes shared by both sides: 3 x 10 x 10,000 = 300,000 points a frame. All but kChannels
// reach the Python program as arguments; that program has its 3 written out in its loops, colours
// and offsets, and orvennaFrameSeconds has three-entry colour and offset arrays too, so a new
// channel count means changing those as well.
constexpr int kWidth = 800, kHeight = 600, kChannels = 3, kTraces = 10, kPoints = 10000;
constexpr const char* kPython = "/usr/bin/python3";

// The same picture's line strips in python3-opengl: argv frames, width,
// height, traces, points; prints the median seconds of a frame.
constexpr const char* kGlProgram = R"(import sys, time, math
import numpy as np
from OpenGL.GL import *
from OpenGL.GLUT import *
frames, w, h, k, n = (int(v) for v in sys.argv[1:6])
L, R, T, B = 0.1, 0.4, 0.1, 0.3
glutInit(sys.argv[:1])
glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA | GLUT_DEPTH)
glutInitWindowSize(w, h)
glutCreateWindow(b"python lines")
glutDisplayFunc(lambda: None)
for _ in range(20):
    glutMainLoopEvent()
x = np.zeros(n)
for i in range(1, n):
    x[i] = x[i - 1] + 1.0 / (n - 1)
channels = []
for c in range(3):
    traces = []
    for s in range(k):
        xy = np.empty(2 * n)
        xy[0::2] = x
        xy[1::2] = 0.5 + 0.3 * np.sin(2 * math.pi * (3.0 * np.arange(n) / n + s * 0.02 + c * 0.3))
        traces.append(xy)
    channels.append(traces)
colours = [(1.0, 1.0, 0.0), (0.0, 1.0, 0.0), (1.0, 0.0, 1.0)]
offsets = [0.0, 0.1, -0.1]
kf = np.float32(k)
alphas = [math.exp(-(k - 1 - i) / (float(kf / np.float32(10)) * 2.5)) for i in range(k)]
glViewport(0, 0, w, h)
glMatrixMode(GL_PROJECTION)
glLoadIdentity()
glOrtho(-L, 1 + R, -B, 1 + T, -1, 1)
glMatrixMode(GL_MODELVIEW)
glLoadIdentity()
glEnableClientState(GL_VERTEX_ARRAY)
px = lambda v: int((v + L) / (L + 1 + R) * w)
py = lambda v: int((v + B) / (T + 1 + B) * h)
def frame():
    glClearColor(0, 0, 0, 1)
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)
    for c in range(3):
        glEnable(GL_SCISSOR_TEST)
        glScissor(px(0), py(0), px(1) - px(0), py(1) - py(0))
        glPushMatrix()
        glTranslated(0, offsets[c], 0)
        glEnable(GL_BLEND)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
        glLineWidth(1.0)
        for i in range(k):
            r, g, b = colours[c]
            glColor4f(r, g, b, alphas[i])
            glVertexPointer(2, GL_DOUBLE, 0, channels[c][i])
            glDrawArrays(GL_LINE_STRIP, 0, n)
        glDisable(GL_BLEND)
        glPopMatrix()
        glDisable(GL_SCISSOR_TEST)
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

// Gives the median the program prints, or -1 when the run fails. Output that does not start with a
// number becomes 0 through strtod, and main refuses that along with -1.
double pythonFrameSeconds(int frames) {
    // With -c, Python's sys.argv[0] is "-c" itself, so these five numbers are sys.argv[1:6] and
    // must stay in the order in which the program unpacks them.
    const varnik::os::RunResult r =
        varnik::os::runProgram({kPython, "-c", kGlProgram, std::to_string(frames), std::to_string(kWidth),
                                std::to_string(kHeight), std::to_string(kTraces), std::to_string(kPoints)});
    if (!r.succeeded()) return -1;
    return std::strtod(r.output.c_str(), nullptr);
}

// An empty VARNIK_LIB counts as unset. This read_symlink overload throws when the link cannot be
// read.
std::string libraryDir() {
    if (const char* lib = std::getenv("VARNIK_LIB"); lib && *lib) return lib;
    // build/bench/NAME -> build/lib
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib").string();
}

// Loads and registers the control's library, fills the control with the same curves as the Python
// program, then times its repaints. Gives the median seconds, or -1 as soon as a setup step fails.
double orvennaFrameSeconds(int frames) {
    if (!varnik::ui::startWxForTests()) return -1;
    const std::string lib = libraryDir() + "/libOrvenna.so";
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "orvenna_frame_bench: %s\n", dlerror());
        return -1;
    }
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
    if (!reg || reg() != S_OK) return -1;
    // The frame is 40 and 80 pixels larger than the control, since a wxFrame's size includes its
    // title bar and borders.
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "orvenna frame", wxPoint(0, 0), wxSize(kWidth + 40, kHeight + 80));
    frame->Show();
    std::unique_ptr<varnik::ui::ControlHost> host;
    if (varnik::ui::ControlHost::create("ORVENNA.OrvennaCtrl.1", frame, Rect{0, 0, kWidth, kHeight}, nullptr,
                                        host, nullptr) != S_OK)
        return -1;
    auto call = [&](DispId id, std::vector<Variant> a) {
        Variant r;
        host->invoke(id, DISPATCH_METHOD, a, &r);
    };
    // The counts go in before the curves, because method 53 below is handed a bare pointer with no
    // length.
    host->put(47, Variant(int16_t(kChannels)));
    host->put(46, Variant(int32_t(kPoints)));
    host->put(52, Variant(int16_t(kTraces)));
    host->put(77, Variant(int32_t(0)));
    host->put(78, Variant(int32_t(kPoints)));
    // With red in the low byte, 0x00FFFF is yellow, the (1.0, 1.0, 0.0) that comes first in the
    // Python list; the offsets repeat that program's too.
    const uint32_t colours[] = {0x00FFFF, 0x00FF00, 0xFF00FF};
    const double offsets[] = {0.0, 0.1, -0.1};
    std::vector<double> ys(kPoints);
    for (int c = 0; c < kChannels; ++c) {
        call(51, {Variant(int32_t(c)), Variant(int32_t(1))});
        call(49, {Variant(int32_t(c)), Variant(colours[c])});
        call(50, {Variant(int32_t(c)), Variant(offsets[c])});
        for (int s = 0; s < kTraces; ++s) {
            // Three periods across the trace, shifted by 0.02 of a period per trace and 0.3 per
            // channel: trace 9 of channel 2 is shifted by 0.18 + 0.6 = 0.78. Values run from 0.2
            // to 0.8, so with offsets of 0.1 either way the curves stay between 0 and 1 and are
            // not clipped.
            for (int k = 0; k < kPoints; ++k)
                ys[static_cast<std::size_t>(k)] =
                    0.5 + 0.3 * std::sin(2 * M_PI * (3.0 * k / kPoints + s * 0.02 + c * 0.3));
            // The buffer must hold kPoints doubles, the count set above.
            call(53, {Variant(int32_t(c)), Variant(static_cast<const void*>(ys.data()))});
        }
    }
    varnik::ui::pumpWx(20);
    wxGLCanvas* canvas = nullptr;
    for (wxWindow* child : host->window()->GetChildren())
        if (auto* c = wxDynamicCast(child, wxGLCanvas)) canvas = c;
    if (!canvas) {
        std::fprintf(stderr, "orvenna_frame_bench: the control has no OpenGL canvas\n");
        return -1;
    }
    // Counts paint events so that oneFrame can tell that its own repaint has happened. A handler
    // added with Bind runs before those bound earlier, so the count rises first, but the drawing
    // follows within the same dispatch.
    long painted = 0;
    canvas->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& e) {
        ++painted;
        e.Skip(); // the control's own handler draws the frame
    });
    // One complete frame: ask for a repaint, run events until the paint count moves, then let
    // glFinish wait for OpenGL as the Python frame does. glFinish acts on the context current in
    // this thread.
    auto oneFrame = [&] {
        const long before = painted;
        call(45, {}); // Refresh
        canvas->Update();
        // Update may already have painted, and then the loop does not run. The limit keeps a paint
        // that never comes from hanging the benchmark.
        for (int i = 0; painted == before && i < 100000; ++i) {
            wxTheApp->ProcessPendingEvents();
            while (wxTheApp->Pending())
                wxTheApp->Dispatch();
            wxTheApp->Yield(true);
        }
        glFinish();
    };
    // Three untimed frames first, as in the Python program, keep first-use costs out of the
    // median.
    for (int i = 0; i < 3; ++i)
        oneFrame();
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        oneFrame();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The control goes before the frame that contains it. Destroy only queues a top-level window
    // for deletion, so events are run once more; the paint handler refers to the local painted and
    // should not outlive this function.
    host.reset();
    frame->Destroy();
    varnik::ui::pumpWx();
    std::sort(times.begin(), times.end());
    // For 200 frames this is index 100, the upper of the two middle values, the same choice as the
    // Python program's. It needs at least one frame, which main ensures.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int frames = 200;
    // Arguments are read in pairs, so a last one without a partner is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--frames") {
            // atoi gives 0 for text that is no number, and max turns that into one frame.
            frames = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: orvenna_frame_bench [--frames N]\n");
            return 2;
        }
    }
    if (const char* d = std::getenv("DISPLAY"); !d || !*d) {
        std::printf("skipped: no display\n");
        return 0;
    }
    // GTK on X (as the control's GL canvas wants) without waiting for an
    // accessibility bus, unless the caller chose otherwise.
    setenv("GDK_BACKEND", "x11", 0);
    // The final 0 keeps a value the caller has set. Both variables must be in place before
    // orvennaFrameSeconds starts wxWidgets, as GTK reads them when it starts.
    setenv("NO_AT_BRIDGE", "1", 0);
    const double python = pythonFrameSeconds(frames);
    // This also keeps zero out of the division below.
    if (python <= 0) {
        std::fprintf(stderr, "orvenna_frame_bench: %s with python3-opengl did not answer\n", kPython);
        return 1;
    }
    const double ours = orvennaFrameSeconds(frames);
    if (ours <= 0) return 1;
    // Below 1 the control is faster: 4 ms against 5 ms gives 0.8.
    const double ratio = ours / python;
    std::printf("frame %d x %d, %d channels x %d traces x %d points: python3-opengl line strips %.2f ms, "
                "Orvenna %.2f ms (median of %d)\n",
                kWidth, kHeight, kChannels, kTraces, kPoints, python * 1e3, ours * 1e3, frames);
    varnik::bench::Goals goals("orvenna_frame_bench");
    goals.check("python3-opengl line strips", ratio, varnik::bench::Better::Lower, 1.0);
    return goals.status();
}
