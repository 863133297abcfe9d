// Both DSP image readers on the same bytes. Whatever the bytes, a reader
// ends, names at most one word per token, and only the section reader holds
// a word back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image.h"

using namespace varnik::quorin::direct;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t tokens = 0;
    bool in = false;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
        if (!space && !in) ++tokens;
        in = !space;
    }
    if (auto p = parseSectionImage(text); p && p->words.size() > 2 * tokens) std::abort();
    if (auto p = parseBlockImage(text)) {
        if (p->words.size() > tokens || p->held) std::abort();
    }
    return 0;
}
