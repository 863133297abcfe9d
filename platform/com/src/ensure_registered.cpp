// Registration on first use, for programs that host the suite's controls
// straight from a build or an install without a separate registration step.
#include "varnik/com/module.h"
#include <dlfcn.h>
#include <string>

namespace varnik::com {

namespace {
std::filesystem::path programFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}
} // namespace

bool ensureClassRegistered(std::string_view progId, std::string_view libraryFile) {
    try {
        RegisteredClass reg;
        std::error_code ec;
        if (findRegisteredClass(progId, reg) == S_OK && std::filesystem::exists(reg.library, ec)) return true;
        if (libraryFile.empty()) return false;
        const std::filesystem::path lib = programFolder().parent_path() / "lib" / std::string(libraryFile);
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return false;
        auto registerFn = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
        return registerFn && registerFn() == S_OK;
    } catch (...) {
        return false;
    }
}

} // namespace varnik::com
