// metafile-sample emf|wmf PATH: writes a test picture of 266 x 192 pixels
// (rows padded) as a metafile for the outside readers. Its quarters are
// red (top left), green (top right), blue (bottom left) and black (bottom
// right); the display is 96 pixels per inch. Prints the picture's width and
// height.
#include "metafile/Metafile.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace varnik::metafile;

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "emf") != 0 && std::strcmp(argv[1], "wmf") != 0)) {
        std::fprintf(stderr, "usage: metafile-sample emf|wmf PATH\n");
        return 2;
    }
    constexpr int32_t kW = 266, kH = 192;
    const std::size_t stride = dibStride(kW);
    std::vector<uint8_t> bits(stride * kH, 0);
    for (int32_t row = 0; row < kH; ++row) { // row 0 is the bottom
        const bool top = row >= kH / 2;
        for (int32_t x = 0; x < kW; ++x) {
            uint8_t* p = bits.data() + std::size_t(row) * stride + std::size_t(x) * 3;
            const bool left = x < kW / 2;
            if (top && left) p[2] = 255;  // red
            if (top && !left) p[1] = 255; // green
            if (!top && left) p[0] = 255; // blue
        }
    }
    const DibView picture{kW, kH, bits.data(), bits.size()};
    const Display display{};
    const std::vector<uint8_t> file = std::strcmp(argv[1], "emf") == 0
                                          ? enhancedMetafile(picture, display, u"BELVAR")
                                          : windowsMetafile(picture, display);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written || file.empty()) {
        std::fprintf(stderr, "%s: not written\n", argv[2]);
        return 1;
    }
    std::printf("%d %d\n", kW, kH);
    return 0;
}
