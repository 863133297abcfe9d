// A helper of the label check: sets the label of the simulated family A
// device 0 from a UTF-8 argument, writes the 32 bytes the board stored to a
// file, and prints the label read back through the exports as UTF-8.
//   label_probe TEXT OUTPUT-FILE
// Exits 1 (saying why on standard error) when an export refuses.
#include <cstdio>
#include <fstream>
#include <string>

#include "family.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/families.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: label_probe TEXT OUTPUT-FILE\n");
        return 2;
    }
    namespace fam = varnik::quorin::fam;
    std::string text = argv[1];
    std::u16string wide;
    if (!fam::toUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), wide)) {
        std::fprintf(stderr, "label_probe: the text is not UTF-8\n");
        return 2;
    }
    varnik::os::driver::registerProvider(varnik_driver_provider());
    if (int32_t r = KOpen(14, 0); r != 0) {
        std::fprintf(stderr, "label_probe: open answered 0x%X\n", unsigned(r));
        return 1;
    }
    if (int32_t r = KSetDeviceLabel(14, 0, wide.c_str()); r != 0) {
        std::fprintf(stderr, "label_probe: the label was refused with 0x%X\n", unsigned(r));
        return 1;
    }
    uint8_t stored[32];
    uint32_t length = 0;
    if (!varnik::sim::SimFamilies::label(14, 0, stored, &length)) return 1;
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(stored), sizeof stored);
    char16_t back[64] = {};
    if (int32_t r = KGetDeviceLabel(14, 0, back, 64); r != 0) {
        std::fprintf(stderr, "label_probe: reading the label answered 0x%X\n", unsigned(r));
        return 1;
    }
    std::string utf8;
    fam::toUtf8(back, std::char_traits<char16_t>::length(back), utf8);
    std::printf("%s\n", utf8.c_str());
    KClose(14, 0);
    return 0;
}
