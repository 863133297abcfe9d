// One fresh process that loads a Lexmar library and translates one phrase:
// what the dictionary benchmark times, start to exit.
//
//   dictionary_load_probe LIBRARY
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dictionary_load_probe LIBRARY\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "dictionary_load_probe: %s\n", dlerror());
        return 1;
    }
    using Translate = int32_t (*)(const char16_t*, const char16_t*, char16_t*, int32_t*);
    auto translate = reinterpret_cast<Translate>(dlsym(library, "kdTranslate"));
    if (!translate) return 1;
    char16_t buffer[64];
    int32_t size = 64;
    const int32_t r = translate(u"Да", nullptr, buffer, &size);
    return r == 0 || r == -501 ? 0 : 1; // a loaded dictionary answers either way
}
