// A helper of the families' process test: one process using a device of
// family A, E or F, driven line by line from standard input. Each command
// prints its result code on a line of its own.
//   family_holder TYPE
//   commands: open | close | x1open | x1close | set | lock | unlock | label | quit
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core.h"
#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int32_t type = std::atoi(argv[1]);
    const auto* row = varnik::quorin::traitsOf(type);
    if (!row || !row->ops) return 2;
    varnik::os::driver::registerProvider(varnik_driver_provider());
    std::string line;
    while (std::getline(std::cin, line)) {
        int32_t r;
        if (line == "open")
            r = KOpen(type, 0);
        else if (line == "close")
            r = KClose(type, 0);
        else if (line == "x1open")
            r = KExclusive1Open(type, 0);
        else if (line == "x1close")
            r = KExclusive1Close(type, 0);
        else if (line == "set")
            r = KSetChannelADC(type, 0, 1);
        else if (line == "lock")
            r = row->ops->lockCommands(0);
        else if (line == "unlock")
            r = row->ops->unLockCommands(0);
        else if (line == "label")
            r = KSetDeviceLabel(type, 0, u"Стенд 2");
        else if (line == "quit")
            return 0;
        else
            r = -1;
        std::printf("%d\n", int(r));
        std::fflush(stdout);
    }
    return 0;
}
