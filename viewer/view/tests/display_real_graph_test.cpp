// The push into the real graph control: a document longer than the control
// holds is cut to its window, and the autoscale right after the push fits
// the data of that window, not the rows left out.
#include "display_fixture.h"

#include "varnik/com/module.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace display_test;

namespace {

TEST(RealGraph, AutoscaleAfterThePushFitsThePushedWindow) {
    const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/libBelvar.so";
    void* library = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto reg = reinterpret_cast<varnik::com::DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), varnik::com::S_OK);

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

} // namespace
