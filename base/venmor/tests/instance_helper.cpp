// Takes an instance number, writes it to the file named by argv[1] (through a
// rename, so a reader never sees half of it), and keeps it until the file
// named by argv[2] appears.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "venmor/KytTools.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    uint16_t number = 0;
    const int32_t rc = ktGetNumberSelfExe(&number);
    const std::string tmp = std::string(argv[1]) + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%d %u\n", rc, number);
        std::fclose(f);
        std::rename(tmp.c_str(), argv[1]);
    }
    while (!std::filesystem::exists(argv[2]))
        usleep(5'000);
    return 0;
}
