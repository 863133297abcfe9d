// kyt-struct: writes a closed binary structure to a file, or checks one, so
// the structure header can be verified from outside.
//
//   kyt-struct write FILE TYPE SIZE   a structure of SIZE bytes with a patterned
//                                     payload, stamped with the current time
//   kyt-struct check FILE             prints the validation status (0 = valid);
//                                     exits 1 when the structure is not valid
//   kyt-struct crc TEXT...            prints, per text, ktCRC32 of it as UTF-16
//                                     and as UTF-8, in hexadecimal
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "varnik/os/text.h"
#include "venmor/KytHeader.h"
#include "venmor/KytTools.h"

namespace {

bool parse(std::string_view s, uint32_t& v) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

int usage() {
    std::fprintf(stderr, "usage: kyt-struct write FILE TYPE SIZE | check FILE | crc TEXT...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view mode = argv[1];
    if (mode == "write" && argc == 5) {
        uint32_t type = 0, size = 0;
        if (!parse(argv[3], type) || !parse(argv[4], size) || size > kKytStructureMaxSize) return usage();
        std::vector<unsigned char> block(size < sizeof(KytHeader) ? sizeof(KytHeader) : size);
        auto* h = reinterpret_cast<KytHeader*>(block.data());
        int32_t rc = ktOpenStructure(h, type, size);
        if (rc == 0) {
            for (uint32_t i = kKytHeaderSize; i < size - kKytTrailerSize; ++i)
                block[i] = uint8_t(i * 31 + 7);
            ktSetStructureCurrentTimeUTC(h);
            ktSetModuleValuesInHeader(h, 3, 1, false);
            rc = ktSetProgramValuesInHeader(h, 0x1122334455667788ull, 42, true);
        }
        if (rc != 0) {
            std::printf("error %d\n", rc);
            std::fflush(stdout);
            std::fprintf(stderr, "kyt-struct: a structure of type %u and %u bytes cannot be made (%d)\n",
                         type, size, rc);
            return 1;
        }
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(size));
        out.close();
        if (!out) {
            std::fprintf(stderr, "kyt-struct: cannot write %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (mode == "crc") {
        for (int i = 2; i < argc; ++i) {
            const std::u16string wide = varnik::os::utf8ToUtf16(argv[i]);
            std::printf("%08x %08x\n", unsigned(ktCRC32(wide.c_str())), unsigned(ktCRC32(argv[i])));
        }
        return 0;
    }
    if (mode == "check" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kyt-struct: cannot read %s: %s\n", argv[2], std::strerror(errno));
            return 2;
        }
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // Copied into an aligned block; the bounded check never reads past the file.
        std::vector<uint64_t> aligned((data.size() + 7) / 8 + 1);
        if (!data.empty())
            std::memcpy(aligned.data(), data.data(), data.size()); // an empty file has no bytes
        const int32_t status =
            ktIsStructureValidN(reinterpret_cast<const KytHeader*>(aligned.data()), data.size());
        std::printf("%d\n", status);
        if (status == 0) return 0;
        std::fflush(stdout);
        std::fprintf(stderr, "kyt-struct: %s is not a valid structure (%d)\n", argv[2], status);
        return 1;
    }
    return usage();
}
