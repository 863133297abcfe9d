// The push into the real controls: a document longer than the graph holds
// is cut to its window, and the autoscale right after the push fits the data
// of that window, not the rows left out; a spectrogram file read by the real
// spectrogram control links under the extent the control read.
#include "display_fixture.h"

#include "slices/LinkedAxes.h"
#include "varnik/com/module.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace display_test;

namespace {

// Registers a control library of the build (kept loaded, as a host keeps it).
void RegisterLibrary(const char* file) {
    const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/" + file;
    void* library = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto reg = reinterpret_cast<varnik::com::DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), varnik::com::S_OK);
}

class RealControls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterLibrary("libBelvar.so");
        RegisterLibrary("libCindral.so");
    }
};

TEST_F(RealControls, AutoscaleAfterThePushFitsThePushedWindow) {
    Host host;
    ASSERT_TRUE(host.graph.IsCreated()) << varnik::os::utf16ToUtf8(host.graph.LastError());

    // 600,000 rows: a wave about 100 in the rows sent, and values a
    // thousand times larger in the rows past the graph's 500,000.
    const std::size_t rows = 600000;
    std::vector<double> y(rows);
    for (std::size_t i = 0; i < rows; ++i)
        y[i] = i < 500000 ? 100 + 20 * std::sin(static_cast<double>(i) / 5000.0) : 1e5;
    CLorvaneDocCore doc;
    SetNumeric(doc, {Ramp(rows, 0, 0.001), y}, {"t", "y"}, {"s", "V"});
    ViewGraphData g;
    TakeDisplaySettings(doc, g);
    ASSERT_TRUE(ShowDocumentInGraph(doc, g, host.targets));
    varnik::ui::pumpWx();

    EXPECT_EQ(host.graph.GetSize(), 500000);
    const int32_t first = host.graph.getStartPoint(), last = host.graph.getEndPoint();
    ASSERT_LE(0, first);
    ASSERT_LT(first, last);
    ASSERT_LE(last, 499999);
    const auto [lo, hi] = std::minmax_element(y.begin() + first, y.begin() + last + 1);
    const double mathly = host.graph.GetMathly(), mathdy = host.graph.GetMathdy();
    EXPECT_LE(mathly, *lo);
    EXPECT_GE(mathly + mathdy, *hi);
    // Fitted: the window is about the data's height, not the left-out rows'.
    EXPECT_LT(mathdy, 4 * (*hi - *lo));
    EXPECT_GT(mathly, 0.0);
}

TEST_F(RealControls, ASpectrogramLinksUnderTheExtentItsControlRead) {
    Host host;
    ASSERT_TRUE(host.graph.IsCreated()) << varnik::os::utf16ToUtf8(host.graph.LastError());
    ASSERT_TRUE(host.spectrogram.IsCreated()) << varnik::os::utf16ToUtf8(host.spectrogram.LastError());
    // Four points a row from 10 to 500, three rows.
    const std::string path = std::string(std::getenv("VARNIK_DATA_DIR")) + "/image.gru";
    {
        std::ofstream f(path);
        for (int i = 0; i < 9; ++i)
            f << "comment " << i << "\n";
        f << "0\n4\t3\n10.0000000\t500.0000000\n0.0000000\t3.0000000\nx=%7.1f y=%7.1f z=%7.1f\n";
        for (int r = 0; r < 3; ++r)
            f << r << ".000000\t1.000000\t2.000000\t3.000000\t\n";
    }
    ASSERT_EQ(host.spectrogram.GetGLDataFromFile(varnik::os::utf8ToUtf16(path)), 0);
    CLorvaneDocCore doc;
    doc.m_data.spectrogram = 1;
    ViewGraphData g;
    TakeDisplaySettings(doc, g);
    EXPECT_FALSE(ShowDocumentInGraph(doc, g, host.targets));
    const auto& groups = GetLinkedAxesRegistry().groups();
    const auto it = groups.find(LinkedKey{4, 10.0, 500.0});
    ASSERT_NE(it, groups.end());
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), host.spectrogram.GetSafeHwnd()),
              it->second.end());
    GetLinkedAxesRegistry().Unregister(host.spectrogram.GetSafeHwnd());
}

} // namespace
