// The spectrogram control's paint: one row pushed (Paint) and the whole
// paint drawn and swapped, for Size 4,000 x Number 10,000 into a plot of
// 1000 x 700 pixels, as rows per second; against ImageMagick resizing the
// same image with the Catmull-Rom filter onto the plot and looking its
// values up in the control's palette (-clut), frames per second over a
// multi-frame image, in the same run. Goals: at least ImageMagick's rate,
// and a paint of 400 x 100 points against the 4,000 x 10,000 one within 2x
// (the paint's cost follows the plot). Without a display it says so and passes.
#include "cindral.h"
#include "goal.h"

#include "varnik/os/process.h"
#include "varnik/ui/glwindow.h"
#include "varnik/ui/test_app.h"

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

constexpr int kPlotWidth = 1000, kPlotHeight = 700;

struct Run {
    double framesPerSecond = -1, medianSeconds = -1;
};

// Paints of a control of size x number, each after one new row.
Run controlPaints(int32_t size, int32_t number, int frames) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "spectrogram", wxPoint(0, 0), wxSize(1200, 900));
    frame->Show();
    auto* ctl = new CCindralCtrl();
    ctl->initNew();
    auto put = [&](DispId id, Variant v) { ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr); };
    put(13, Variant(size));
    put(25, Variant(number));
    put(1, Variant(0.0));
    put(2, Variant(double(size - 1)));
    put(9, Variant(0.0));
    put(10, Variant(double(size)));
    put(40, Variant(0.0f));
    put(41, Variant(1.0f));
    Run run;
    if (ctl->createWindow(frame, Rect{0, 0, kPlotWidth + 40, kPlotHeight + 50}) != S_OK || !ctl->surface()) {
        std::fprintf(stderr, "spectrogram_draw_bench: no OpenGL window\n");
        return run;
    }
    std::vector<float> row(static_cast<std::size_t>(size));
    for (int32_t r = 0; r < number; ++r) {
        for (int32_t i = 0; i < size; ++i)
            row[std::size_t(i)] = float((i * 7 + r * 3) % 1000) / 1000;
        ctl->m_Model.PaintNotDraw(row.data());
    }
    long painted = 0;
    ctl->m_BeforeSwap = [&](int, int) { ++painted; };
    wxGLCanvas* canvas = ctl->surface()->canvas();
    auto oneFrame = [&] {
        const long before = painted;
        std::vector<Variant> args{Variant(static_cast<const void*>(row.data()))};
        ctl->invoke(14, DISPATCH_METHOD, args, nullptr);
        canvas->Refresh(false);
        canvas->Update();
        for (int i = 0; painted == before && i < 100000; ++i) {
            wxTheApp->ProcessPendingEvents();
            while (wxTheApp->Pending())
                wxTheApp->Dispatch();
            wxTheApp->Yield(true);
        }
        glFinish();
    };
    for (int i = 0; i < 3; ++i)
        oneFrame();
    // The plot as asked, once the first paint has laid out the margins.
    const SpectrogramSettings& s = ctl->m_Model.settings;
    ctl->setRect(Rect{0, 0, s.left_x + kPlotWidth, s.top_y + kPlotHeight + std::max(s.font_size + 4, 17)});
    for (int i = 0; i < 3; ++i)
        oneFrame();
    std::vector<double> times;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        oneFrame();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s.width_x != kPlotWidth || s.height_y != kPlotHeight)
        std::fprintf(stderr, "spectrogram_draw_bench: plot %d x %d\n", s.width_x, s.height_y);
    ctl->close();
    ctl->release();
    frame->Destroy();
    varnik::ui::pumpWx();
    std::sort(times.begin(), times.end());
    run.framesPerSecond = frames / total;
    run.medianSeconds = times[times.size() / 2];
    return run;
}

// ImageMagick: a multi-frame grey image of size x number, each frame resized
// with Catrom onto the plot and mapped through the palette.
double magickFramesPerSecond(int32_t size, int32_t number, int frames) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("spectrogram-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string image = (dir / "frames.miff").string(), clut = (dir / "palette.ppm").string();
    {
        std::ofstream p(clut, std::ios::binary);
        p << "P6\n" << cindral::kPaletteEntries << " 1\n255\n";
        for (int i = 0; i < cindral::kPaletteEntries; ++i) {
            const uint32_t c = cindral::PaletteColor(i / 2000.0, false);
            p.put(char(c & 0xFF)).put(char((c >> 8) & 0xFF)).put(char((c >> 16) & 0xFF));
        }
    }
    varnik::os::RunOptions o;
    o.searchPath = true;
    const std::string geometry = std::to_string(size) + "x" + std::to_string(number);
    std::vector<std::string> make{"convert", "-size", geometry, "gradient:", "-colorspace", "Gray"};
    if (frames > 1) make.insert(make.end(), {"-duplicate", std::to_string(frames - 1)});
    make.push_back(image);
    if (!varnik::os::runProgram(make, o).succeeded()) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string plot = std::to_string(kPlotWidth) + "x" + std::to_string(kPlotHeight) + "!";
    const varnik::os::RunResult r = varnik::os::runProgram(
        {"convert", image, "-filter", "Catrom", "-resize", plot, clut, "-clut", "null:"}, o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::filesystem::remove_all(dir);
    if (!r.succeeded()) {
        std::fprintf(stderr, "spectrogram_draw_bench: convert: %s\n", r.errorOutput.c_str());
        return -1;
    }
    return frames / seconds;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 30, magickFrames = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--frames")
            frames = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--magick-frames")
            magickFrames = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: spectrogram_draw_bench [--frames N] [--magick-frames N]\n");
            return 2;
        }
    }
    if (const char* d = std::getenv("DISPLAY"); !d || !*d) {
        std::printf("skipped: no display\n");
        return 0;
    }
    setenv("GDK_BACKEND", "x11", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("VARNIK_NONINTERACTIVE", "1", 0);
    if (!varnik::ui::startWxForTests()) return 1;
    cindralApp().ensureStarted();
    const double magick = magickFramesPerSecond(4000, 10000, magickFrames);
    if (magick <= 0) return 1;
    const Run large = controlPaints(4000, 10000, frames);
    const Run small = controlPaints(400, 100, frames);
    if (large.framesPerSecond <= 0 || small.framesPerSecond <= 0) return 1;
    std::printf(
        "Size 4000 x Number 10000 into %d x %d: %.1f rows drawn per second (paint %.2f ms median); "
        "ImageMagick Catrom resize + palette %.3f frames per second; Size 400 x Number 100: paint %.2f ms\n",
        kPlotWidth, kPlotHeight, large.framesPerSecond, large.medianSeconds * 1e3, magick,
        small.medianSeconds * 1e3);
    varnik::bench::Goals goals("spectrogram_draw_bench");
    goals.check("ImageMagick Catrom resize and -clut, frames per second", large.framesPerSecond / magick,
                varnik::bench::Better::Higher, 1.0);
    goals.check("paint of 400 x 100 points", large.medianSeconds / small.medianSeconds,
                varnik::bench::Better::Lower, 2.0);
    return goals.status();
}
