// Fuzz target of ktCreateWstring's format parsing: any UTF-16 format, called
// with more arguments than any format may use (64 numbered ones, a long
// double taking up to three slots), each of them a pointer to text that reads
// as "A" both in UTF-8 and in UTF-16. Every conversion then meets a value it
// may read, and only the parser and the formatter are on trial. The result is
// never longer than its cut at 299 units.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "venmor/KytTools.h"

namespace {

alignas(8) const unsigned char kText[8] = {'A', 0, 0, 0, 0, 0, 0, 0};
const void* const a = kText;

} // namespace

#define A4 a, a, a, a
#define A16 A4, A4, A4, A4
#define A64 A16, A16, A16, A16

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string format =
        varnik::fuzz::units16(std::string_view(reinterpret_cast<const char*>(data), size));
    // Doubles go in the vector registers first, then share the stack with
    // the rest: 8 of them here, and the pointers fill every stack slot a
    // format can reach.
    const std::u16string out =
        ktCreateWstring(format.c_str(), 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, A64, A64, A64, A16, A4);
    if (out.size() > 299) {
        std::fprintf(stderr, "result of %zu units\n", out.size());
        std::abort();
    }
    return 0;
}
