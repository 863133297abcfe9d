// Installs the crash report and then dies of SIGSEGV.
#include <csignal>

#include "venmor/KytTools.h"

int main() {
    ktInitCreateDumpWhenException();
    std::raise(SIGSEGV);
    return 0;
}
