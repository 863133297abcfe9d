// devfile: the files and memory targets of a device from the command line.
//   devfile ls TYPE INDEX              the device's files, one a line: name, attribute, size
//   devfile get TYPE INDEX NAME [FILE] a file (or ":#3", ":#4", ":#5") to FILE or standard output
//   devfile put TYPE INDEX NAME [FILE] FILE (or standard input) to the device
// Exits 1 with the device library's status on standard error when the
// transfer fails, 2 on a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "varnik/quorin/quorin.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: devfile ls TYPE INDEX\n"
                         "       devfile get TYPE INDEX NAME [FILE]\n"
                         "       devfile put TYPE INDEX NAME [FILE]\n");
    return 2;
}

bool number(const char* text, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 0);
    return end && *end == 0 && end != text;
}

int failed(const char* what, int32_t status) {
    std::fprintf(stderr, "devfile: %s: 0x%X\n", what, unsigned(status));
    return 1;
}

int32_t collect(const void* data, uint32_t length, uint32_t, uint32_t, void* user) {
    auto* v = static_cast<std::vector<uint8_t>*>(user);
    if (data && length)
        v->insert(v->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string cmd = argv[1];
    long type, index;
    if (!number(argv[2], type) || !number(argv[3], index)) return usage();
    if ((cmd == "get" || cmd == "put") && argc < 5) return usage();
    if (cmd != "ls" && cmd != "get" && cmd != "put") return usage();
    int32_t t = int32_t(type), i = int32_t(index);
    int32_t r = KOpen(t, i);
    if (r != 0) return failed("KOpen", r);
    int status = 0;
    if (cmd == "ls") {
        std::vector<uint8_t> all;
        r = KReadFileEx(t, i, ".", 0, 0, collect, &all);
        if (r != 0) {
            status = failed("KReadFileEx", r);
        } else {
            for (std::size_t at = 0; at + 24 <= all.size(); at += 24) {
                char name[13] = {};
                std::memcpy(name, all.data() + at, 12);
                uint32_t size;
                std::memcpy(&size, all.data() + at + 16, 4);
                std::printf("%-12s 0x%02X %u\n", name, unsigned(all[at + 13]), unsigned(size));
            }
        }
    } else if (cmd == "get") {
        std::vector<uint8_t> buffer(65536);
        uint32_t length = uint32_t(buffer.size());
        r = KReadFile(t, i, argv[4], buffer.data(), &length);
        if (r != 0) {
            status = failed("KReadFile", r);
        } else if (argc > 5) {
            std::ofstream f(argv[5], std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(buffer.data()), length);
            if (!f) status = (std::fprintf(stderr, "devfile: cannot write %s\n", argv[5]), 1);
        } else {
            std::fwrite(buffer.data(), 1, length, stdout);
        }
    } else {
        std::vector<char> data;
        if (argc > 5) {
            std::ifstream f(argv[5], std::ios::binary);
            if (!f) {
                KClose(t, i);
                return std::fprintf(stderr, "devfile: cannot read %s\n", argv[5]), 1;
            }
            data.assign(std::istreambuf_iterator<char>(f), {});
        } else {
            data.assign(std::istreambuf_iterator<char>(std::cin), {});
        }
        r = KSaveFile(t, i, argv[4], data.data(), uint32_t(data.size()));
        if (r != 0) status = failed("KSaveFile", r);
    }
    KClose(t, i);
    return status;
}
