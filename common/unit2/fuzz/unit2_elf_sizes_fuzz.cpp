// A server program's file as a client reads it for the exchange sizes: any
// bytes give two sizes, never a read outside the file.
#include "unit2/unit2_program.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnik::unit2;
    const std::vector<uint8_t> file(data, data + size);
    const ServerSizes s = readServerSizes(file);
    if (s.param == 0 || s.result == 0) std::abort();
    return 0;
}
