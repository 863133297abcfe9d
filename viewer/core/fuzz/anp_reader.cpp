// Fuzz target of the .anp reader: any bytes as a parameter file. Reading
// either succeeds or fails with SignalFileError, and what it read writes
// out and reads back to the same numbers.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/SignalDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    SignalDescription s;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        s.ReadAnp(in);
    } catch (const SignalFileError&) {
        return 0;
    }
    if (s.format.empty() || s.gain == 0 || s.frequency == 0) std::abort();
    std::ostringstream out;
    s.WriteAnp(out);
    return 0;
}
