// The dictionary blob, linked into the library's read-only data as it was
// built: nothing is copied or parsed to use it.
#include "dictionary.h"

#ifndef LEXMAR_BLOB
#error "LEXMAR_BLOB names the built dictionary"
#endif

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".hidden lexmarBlobStart\n"
        ".hidden lexmarBlobEnd\n"
        "lexmarBlobStart:\n"
        ".incbin \"" LEXMAR_BLOB "\"\n"
        "lexmarBlobEnd:\n"
        ".previous\n");

extern "C" const uint8_t lexmarBlobStart[];
extern "C" const uint8_t lexmarBlobEnd[];

namespace lexmar {

const uint8_t* embeddedDictionary(std::size_t& size) {
    size = static_cast<std::size_t>(lexmarBlobEnd - lexmarBlobStart);
    return lexmarBlobStart;
}

} // namespace lexmar
