// Standard input: an operation name, then "n" and n values of a, and for the
// two-vector and constant forms n values of b (c is b's first value);
// standard output: the results, one a line, "%.9g" (nan, inf as printf
// writes them). Operations: add sub mul div addC subC mulC divC sqr sqrt ln
// exp min max mean stddev, and the in-place forms addC_I subC_I divC_I sqr_I
// and add_I (the destination is a).
#include "varnik/dsp/floatmath.h"
#include "varnik/dsp/vector.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dsp = varnik::dsp;

int main() {
    char name[16] = {};
    std::size_t n = 0;
    if (std::scanf("%15s %zu", name, &n) != 2) return 2;
    const std::string op = name;
    const bool two = op.rfind("add", 0) == 0 || op.rfind("sub", 0) == 0 || op.rfind("mul", 0) == 0 ||
                     op.rfind("div", 0) == 0;
    std::vector<float> a(n), b(two ? n : 0), out(n);
    for (float& v : a)
        if (std::scanf("%f", &v) != 1) return 2;
    for (float& v : b)
        if (std::scanf("%f", &v) != 1) return 2;
    const float c = b.empty() ? 0.0f : b[0];
    float one = 0;
    bool scalar = false, answered = true;
    if (op == "add")
        dsp::add(a.data(), b.data(), out.data(), n);
    else if (op == "sub")
        dsp::sub(a.data(), b.data(), out.data(), n);
    else if (op == "mul")
        dsp::mul(a.data(), b.data(), out.data(), n);
    else if (op == "div")
        dsp::div(a.data(), b.data(), out.data(), n);
    else if (op == "addC")
        dsp::addC(a.data(), c, out.data(), n);
    else if (op == "subC")
        dsp::subC(a.data(), c, out.data(), n);
    else if (op == "mulC")
        dsp::mulC(a.data(), c, out.data(), n);
    else if (op == "divC")
        dsp::divC(a.data(), c, out.data(), n);
    else if (op == "addC_I")
        dsp::addC(a.data(), c, n), out = a;
    else if (op == "subC_I")
        dsp::subC(a.data(), c, n), out = a;
    else if (op == "divC_I")
        dsp::divC(a.data(), c, n), out = a;
    else if (op == "add_I")
        dsp::add(a.data(), b.data(), a.data(), n), out = a;
    else if (op == "sqr")
        dsp::sqr(a.data(), out.data(), n);
    else if (op == "sqr_I")
        dsp::sqr(a.data(), n), out = a;
    else if (op == "sqrt")
        dsp::sqrt(a.data(), out.data(), n);
    else if (op == "ln")
        dsp::ln(a.data(), out.data(), n);
    else if (op == "exp")
        dsp::exp(a.data(), out.data(), n);
    else if (op == "min")
        scalar = true, answered = dsp::min(a.data(), n, &one);
    else if (op == "max")
        scalar = true, answered = dsp::max(a.data(), n, &one);
    else if (op == "mean")
        scalar = true, answered = dsp::mean(a.data(), n, &one);
    else if (op == "stddev")
        scalar = true, answered = dsp::stdDev(a.data(), n, &one);
    else
        return 2;
    if (scalar) {
        if (answered)
            std::printf("%.9g\n", one);
        else
            std::printf("none\n");
        return 0;
    }
    for (float v : out)
        std::printf("%.9g\n", v);
    return 0;
}
