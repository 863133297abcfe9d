// The CSV reader of belvar-render on arbitrary bytes: it answers or refuses,
// and what it accepts keeps its rules.
#include "../render_csv.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::vector<double>> rows;
    std::string error;
    if (parseCsv(in, "fuzz", rows, error)) {
        if (rows.size() < 2 || rows.front().size() < 2) std::abort();
        for (const auto& r : rows)
            if (r.size() != rows.front().size()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
