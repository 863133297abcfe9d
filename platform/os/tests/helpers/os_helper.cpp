// A small program the process tests start: it reports what it was started
// with, so the tests can check the argument vector, the environment and the
// working directory that reached it.
//   varnik-os-helper exit N
//   varnik-os-helper report FILE [ENVNAME]   writes argc, cwd and $ENVNAME to FILE
//   varnik-os-helper sleep MS
//   varnik-os-helper cat                      copies standard input to standard output
//   varnik-os-helper streams N                N lines "out I" and "err I", alternating
//   varnik-os-helper flood BYTES              BYTES to standard output and to standard error
//   varnik-os-helper signal N                 ends by signal N
//   varnik-os-helper print TEXT... then sleep MS   prints its words, then sleeps
//   varnik-os-helper hold N [NAME...]          takes N holds named after its pid, and
//                                             the NAMEs, and ends without releasing them
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "varnik/os/hold.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
    if (mode == "sleep" && argc >= 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (mode == "cat") {
        char buf[4096];
        for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;)
            if (write(1, buf, static_cast<size_t>(n)) != n) return 4;
        return 0;
    }
    if (mode == "streams" && argc >= 3) {
        for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
            std::string o = "out " + std::to_string(i) + "\n", e = "err " + std::to_string(i) + "\n";
            if (write(1, o.data(), o.size()) < 0 || write(2, e.data(), e.size()) < 0) return 4;
        }
        return 0;
    }
    if (mode == "flood" && argc >= 3) {
        std::string block(std::strtoul(argv[2], nullptr, 10), 'x');
        if (write(1, block.data(), block.size()) < 0 || write(2, block.data(), block.size()) < 0) return 4;
        return 0;
    }
    if (mode == "signal" && argc >= 3) {
        std::signal(std::atoi(argv[2]), SIG_DFL);
        std::raise(std::atoi(argv[2]));
        return 5;
    }
    if (mode == "print") {
        int i = 2;
        for (; i < argc && std::strcmp(argv[i], "then") != 0; ++i)
            std::printf("%s\n", argv[i]);
        std::fflush(stdout);
        if (i + 2 < argc) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[i + 2])));
        return 0;
    }
    if (mode == "hold" && argc >= 3) {
        std::vector<std::string> names;
        for (int i = 0, n = std::atoi(argv[2]); i < n; ++i)
            names.push_back("Varnik.Test.Handle." + std::to_string(getpid()) + "." + std::to_string(i));
        names.insert(names.end(), argv + 3, argv + argc);
        std::vector<std::unique_ptr<varnik::os::Hold>> holds;
        for (const auto& name : names) {
            holds.push_back(varnik::os::Hold::tryAcquire(name));
            if (!holds.back()) return 6;
        }
        std::fflush(nullptr);
        std::_Exit(0); // no destructor runs: the kernel drops the holds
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
