// dsp-load: loads a DSP image into a direct board through the device
// library and prints the load's result code; with --dump it then prints the
// board's DSP memory (program 0..0x3FFF, data 0x4000..0x7FFF and the control
// word 0x8000) as "address value" lines in hexadecimal, words that are not 0.
// Without a file the type's default image is loaded. Exits non-zero when the
// board cannot be opened, the load answers anything but 0, or the memory
// cannot be read.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: dsp-load --type T --index N [--dump] [--no-load] [FILE]\n"
                         "  FILE is a plain file name inside the firmware directory\n");
    return 2;
}

bool number(std::string_view s, int32_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

constexpr int32_t kMemoryWords = 0x8001;

} // namespace

int main(int argc, char** argv) {
    int32_t type = -2, index = -1;
    bool dump = false, load = true;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if ((a == "--type" || a == "--index") && i + 1 < argc) {
            if (!number(argv[++i], a == "--type" ? type : index)) return usage();
        } else if (a == "--dump") {
            dump = true;
        } else if (a == "--no-load") {
            load = false;
        } else if (!a.empty() && a[0] != '-' && !file) {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (type == -2 || index < 0) return usage();
    int32_t r = KOpen(type, index);
    if (r != 0) {
        std::fprintf(stderr, "dsp-load: cannot open device type %d index %d: 0x%X\n", type, index,
                     unsigned(r));
        return 1;
    }
    int status = 0;
    if (load) {
        r = KInitDSP(type, index, file);
        std::printf("result 0x%X\n", unsigned(r));
        if (r != 0) {
            std::fprintf(stderr, "dsp-load: the load answered 0x%X\n", unsigned(r));
            status = 1;
        }
    }
    if (dump) {
        std::vector<uint32_t> words(kMemoryWords);
        r = Adc_UnLoad_DSP(type, index, words.data(), kMemoryWords, 0);
        if (r != 0) {
            std::fprintf(stderr, "dsp-load: the DSP memory could not be read: 0x%X\n", unsigned(r));
            status = 1;
        } else {
            for (int32_t a = 0; a < kMemoryWords; ++a)
                if (words[size_t(a)]) std::printf("%04X %06X\n", unsigned(a), unsigned(words[size_t(a)]));
        }
    }
    KClose(type, index);
    return status;
}
