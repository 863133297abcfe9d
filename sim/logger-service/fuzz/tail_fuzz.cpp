// Fuzz target of the check the service makes of a .klbd file before it first
// appends to it: the input is the file, and the length kept is never more
// than the file's.
#include "service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (fuzzing::scratch() / "{5-1-2-3-4}.klbd").string();
    if (!fuzzing::writeFile(path, data, size)) return 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    const uint64_t whole = WholeLength(fd, size);
    if (whole > size) std::abort();
    ::close(fd);
    return 0;
}
