// A helper of the UART process test: one process buffering the UART of a
// family B, C or D device, driven line by line from standard input. Each
// command prints its result code on a line of its own.
//   uart_holder TYPE
//   commands: open | startread | stopread | startwrite | stopwrite | find | quit
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "varnik/os/driver.h"
#include "varnik/quorin/quorin.h"

extern "C" varnik::os::driver::Provider* varnik_driver_provider();

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int32_t type = std::atoi(argv[1]);
    varnik::os::driver::registerProvider(varnik_driver_provider());
    std::string line;
    while (std::getline(std::cin, line)) {
        int32_t r;
        int32_t free = -1;
        if (line == "open")
            r = KOpen(type, 0);
        else if (line == "startread")
            r = KStartBufReadingUART(type, 0);
        else if (line == "stopread")
            r = KStopBufReadingUART(type, 0);
        else if (line == "startwrite")
            r = KStartBufWritingUART(type, 0);
        else if (line == "stopwrite")
            r = KStopBufWritingUART(type, 0);
        else if (line == "find")
            r = KFindUART(type, 0, &free) == 0 ? free : -1;
        else if (line == "quit")
            return 0;
        else
            r = -1;
        std::printf("%d\n", int(r));
        std::fflush(stdout);
    }
    return 0;
}
