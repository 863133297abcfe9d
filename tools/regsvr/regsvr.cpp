// regsvr: loads one component library by the path given and calls its
// DllRegisterServer (or, with -u, DllUnregisterServer), printing the result
// in hex. A relative path is taken from the current directory, never looked
// up on a search path.
#include "varnik/com/module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
int usage() {
    std::fprintf(stderr, "usage: regsvr [-u] LIBRARY\n"
                         "  registers the component library's classes in the settings store\n"
                         "  -u  unregisters them\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
            unregister = true;
        else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return usage();
        else if (!library)
            library = argv[i];
        else
            return usage();
    }
    if (!library) return usage();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(library, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
        std::fprintf(stderr, "regsvr: %s: no such file\n", library);
        return 1;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "regsvr: %s: cannot load: %s\n", path.c_str(), dlerror());
        return 1;
    }
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<varnik::com::DllRegisterServerFn>(dlsym(handle, name));
    if (!fn) {
        std::fprintf(stderr, "regsvr: %s: has no %s\n", path.c_str(), name);
        return 1;
    }
    const varnik::com::HRESULT r = fn();
    std::printf("%s 0x%08X\n", name, static_cast<unsigned>(r));
    if (varnik::com::succeeded(r)) return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "regsvr: %s: %s failed with 0x%08X\n", path.c_str(), name, static_cast<unsigned>(r));
    return 1;
}
