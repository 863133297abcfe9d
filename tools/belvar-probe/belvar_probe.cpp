// belvar-probe: creates a graph control by ProgID (by default
// "BELVAR.BelvarCtrl.1") from the class registration, as a host would but
// without a window, and drives it through its dispatch interface:
//   --load-data FILE        LoadGLDataFromFile (a .dtx: settings and curves)
//   --save-data FILE        SaveGLDataToFile (the layout by the extension)
//   --save-limit FILE A B   SaveGLDataToFileLimit of curves A..B-1
//   --dump-block FILE       the live settings block (InWindPtr), byte for byte
// in that order, whichever are given. Exits non-zero, saying why, when the
// class is not registered, cannot be loaded or created, a method answers
// anything but 0, or the file cannot be written.
#include "graphsettings/Struct_belvar.h"
#include "varnik/com/dispatch.h"
#include "varnik/com/module.h"
#include "varnik/com/unknown.h"
#include "varnik/os/text.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

constexpr DispId kInWindPtr = 50, kSaveData = 61, kSaveLimit = 95, kLoadData = 118;

int usage() {
    std::fprintf(stderr, "usage: belvar-probe [--progid PROGID] [--load-data FILE] [--save-data FILE]\n"
                         "                    [--save-limit FILE FIRST END] [--dump-block FILE]\n"
                         "  creates the graph control by ProgID, loads and saves its data files and writes\n"
                         "  its live settings block to FILE\n");
    return 2;
}

Variant utf16(const std::string& s) {
    return Variant(varnik::os::utf8ToUtf16(s));
}

int fail(const std::string& what, HRESULT hr = 0) {
    if (hr)
        std::fprintf(stderr, "belvar-probe: %s (0x%08X)\n", what.c_str(), static_cast<unsigned>(hr));
    else
        std::fprintf(stderr, "belvar-probe: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string progId = "BELVAR.BelvarCtrl.1", out, load, save, limit;
    int32_t first = 0, end = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--progid" && i + 1 < argc)
            progId = argv[++i];
        else if (a == "--dump-block" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--load-data" && i + 1 < argc)
            load = argv[++i];
        else if (a == "--save-data" && i + 1 < argc)
            save = argv[++i];
        else if (a == "--save-limit" && i + 3 < argc) {
            limit = argv[++i];
            first = std::atoi(argv[++i]);
            end = std::atoi(argv[++i]);
        } else
            return usage();
    }
    if (out.empty() && load.empty() && save.empty() && limit.empty()) return usage();

    RegisteredClass reg;
    if (HRESULT hr = findRegisteredClass(progId, reg); failed(hr))
        return fail(progId + " is not registered", hr);
    void* lib = dlopen(reg.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(reg.library.string() + ": cannot load: " + dlerror());
    auto getClass = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    if (!getClass) return fail(reg.library.string() + ": has no DllGetClassObject");
    IClassFactory* factory = nullptr;
    if (HRESULT hr = getClass(&reg.clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
        failed(hr) || !factory)
        return fail("no class factory for " + progId, hr);
    IDispatch* control = nullptr;
    HRESULT hr = factory->createInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
    factory->release();
    if (failed(hr) || !control) return fail("cannot create " + progId, hr);
    IOleControl* ole = nullptr;
    if (succeeded(control->queryInterface(IID_IOleControl, reinterpret_cast<void**>(&ole))) && ole) {
        ole->initNew();
        ole->release();
    }

    // A data method that answers anything but 0 ends the run.
    auto callFile = [&](DispId id, const char* name, std::vector<Variant> args) -> int {
        Variant r;
        const HRESULT h = control->invoke(id, DISPATCH_METHOD, args, &r);
        if (failed(h)) return fail(std::string(name) + " failed", h);
        if (r.asInt() != 0) return fail(std::string(name) + " answered " + std::to_string(r.asInt()));
        return 0;
    };
    int status = 0;
    if (!load.empty()) status = callFile(kLoadData, "LoadGLDataFromFile", {utf16(load)});
    if (!status && !save.empty()) status = callFile(kSaveData, "SaveGLDataToFile", {utf16(save)});
    if (!status && !limit.empty())
        status = callFile(kSaveLimit, "SaveGLDataToFileLimit", {utf16(limit), Variant(first), Variant(end)});
    if (status || out.empty()) {
        control->release();
        return status;
    }

    std::vector<unsigned char> block(kBelvarBlockSize, 0);
    Variant arg(static_cast<void*>(block.data()));
    Variant result;
    hr = control->invoke(kInWindPtr, DISPATCH_METHOD, {&arg, 1}, &result);
    control->release();
    if (failed(hr)) return fail("InWindPtr failed", hr);
    uint32_t size = 0;
    std::memcpy(&size, block.data(), sizeof size);
    if (size != kBelvarBlockSize) return fail("the control gave no settings block");

    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    file.close();
    if (!file) return fail("cannot write " + out);
    std::printf("%s: %zu bytes\n", out.c_str(), block.size());
    return 0;
}
