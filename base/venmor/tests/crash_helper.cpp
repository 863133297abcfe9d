// Installs the crash report, writes the time it did so to the file named by
// argv[1] (when given), waits 1.2 s so the crash comes in a later second than
// the install, and then dies of SIGSEGV.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>

#include "venmor/KytTools.h"

int main(int argc, char** argv) {
    ktInitCreateDumpWhenException();
    if (argc > 1) {
        if (FILE* f = std::fopen(argv[1], "w")) {
            std::fprintf(f, "%lld\n", static_cast<long long>(std::time(nullptr)));
            std::fclose(f);
        }
        usleep(1'200'000);
    }
    std::raise(SIGSEGV);
    return 0;
}
