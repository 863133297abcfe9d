// A small program the process tests start: it reports what it was started
// with, so the tests can check the argument vector, the environment and the
// working directory that reached it.
//   varnik-os-helper exit N
//   varnik-os-helper report FILE [ENVNAME]   writes argc, cwd and $ENVNAME to FILE
//   varnik-os-helper sleep MS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
    if (mode == "sleep" && argc >= 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "report" && argc >= 3) {
        FILE* f = std::fopen(argv[2], "w");
        if (!f) return 3;
        char cwd[4096] = "";
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
        const char* env = argc >= 4 ? std::getenv(argv[3]) : nullptr;
        std::fprintf(f, "argc=%d\ncwd=%s\nenv=%s\n", argc, cwd, env ? env : "(unset)");
        for (int i = 0; i < argc; ++i)
            std::fprintf(f, "arg=%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    return 2;
}
