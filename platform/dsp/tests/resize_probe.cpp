// Standard input: "nearest|linear|cubic srcW srcH dstW dstH" and srcW * srcH values,
// rows from the first; standard output: the status text and dstW * dstH values.
#include "varnik/dsp/image.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Exits with 0 when the resize succeeds, 1 when it returns another status and 2 when the input
// cannot be read.
int main() {
    char kind[16] = {};
    int sw = 0, sh = 0, dw = 0, dh = 0;
    // Sizes are checked before the vectors are made, since a negative one would turn into a huge
    // size_t.
    if (std::scanf("%15s %d %d %d %d", kind, &sw, &sh, &dw, &dh) != 5 || sw < 1 || sh < 1 || dw < 1 ||
        dh < 1) {
        std::fprintf(stderr, "resize_probe: bad header\n");
        return 2;
    }
    std::vector<float> src(static_cast<std::size_t>(sw) * sh), dst(static_cast<std::size_t>(dw) * dh);
    for (float& v : src)
        if (std::scanf("%f", &v) != 1) {
            std::fprintf(stderr, "resize_probe: short picture\n");
            return 2;
        }
    // A kind other than cubic or linear is treated as nearest.
    const auto how = std::strcmp(kind, "cubic") == 0    ? varnik::dsp::Interpolation::Cubic
                     : std::strcmp(kind, "linear") == 0 ? varnik::dsp::Interpolation::Linear
                                                        : varnik::dsp::Interpolation::Nearest;
    const varnik::dsp::Status s = varnik::dsp::resize(src.data(), {sw, sh}, sw * sizeof(float), dst.data(),
                                                      {dw, dh}, dw * sizeof(float), how);
    std::printf("%s\n", varnik::dsp::statusText(s));
    // The target is printed whatever the status; if resize refused before writing, these are the
    // zeros the vector began with. Nine significant digits identify a float uniquely.
    for (float v : dst)
        std::printf("%.9g\n", v);
    return s == varnik::dsp::Status::Ok ? 0 : 1;
}
