// A component library: its class factories, its type library, registration
// in the settings store, and the four exports a host or a registration tool
// calls (DllRegisterServer, DllUnregisterServer, DllGetClassObject,
// DllCanUnloadNow).
//
// Registration writes into the user root:
//   Software/Classes/CLSID/{clsid}            "" = type name
//     InprocServer32  "" = absolute library path, ThreadingModel
//     ProgID "" = ProgID, TypeLib "" = {libid}, Version "" = "1.0",
//     MiscStatus "" = "0", MiscStatus/1 "" = status (decimal),
//     Control and Insertable (empty keys) where they apply,
//     ToolboxBitmap32 "" = "path, id" when the module names its bitmap
//   Software/Classes/<ProgID>                 "" = type name; CLSID "" = {clsid}
//   Software/Classes/TypeLib/{libid}/1.0      "" = library name;
//     0/linux64 "" = path, FLAGS "" = "0", HELPDIR "" = the library's folder
// A lookup reads the user root, then the machine root.
#pragma once

#include "varnik/com/typelib.h"
#include "varnik/com/unknown.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnik::com {

enum class Threading { Apartment, Free, Both };

struct ClassInfo {
    Guid clsid;
    std::string progId;
    std::string typeName;
    uint32_t miscStatus = 0;
    Threading threading = Threading::Apartment;
    bool insertable = false;
    bool control = false;              // a control class (not a property page)
    std::function<IUnknown*()> create; // a new object holding one reference
};

class ComModule {
public:
    explicit ComModule(std::string name) : name_(std::move(name)) {}
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    const std::string& name() const { return name_; }
    void addClass(ClassInfo info) { classes_.push_back(std::move(info)); }
    const std::vector<ClassInfo>& classes() const { return classes_; }
    void setTypeLibrary(const TypeLibrary* lib) { typeLib_ = lib; }
    const TypeLibrary* typeLibrary() const { return typeLib_; }
    // The bitmap resource a toolbox shows for the module's controls (0: none).
    void setToolboxBitmap(int id) { toolboxBitmap_ = id; }
    const ClassInfo* findClass(const Guid& clsid) const;

    // 0, SELFREG_E_TYPELIB (and no class touched) or SELFREG_E_CLASS.
    HRESULT registerServer(const std::filesystem::path& libraryPath);
    HRESULT unregisterServer();
    HRESULT getClassObject(const Guid& clsid, const Guid& iid, void** out);
    HRESULT canUnloadNow() const { return objects_ == 0 && locks_ == 0 ? S_OK : S_FALSE; }

    void objectCreated() { ++objects_; }
    void objectDestroyed() { --objects_; }
    void lock(bool on) { on ? ++locks_ : --locks_; }

private:
    std::string name_;
    std::vector<ClassInfo> classes_;
    const TypeLibrary* typeLib_ = nullptr;
    int toolboxBitmap_ = 0;
    std::atomic<int> objects_{0};
    std::atomic<int> locks_{0};
};

struct RegisteredClass {
    Guid clsid;
    std::string progId;
    std::filesystem::path library; // as registered
    std::string threading;
    uint32_t miscStatus = 0;
};

// Finds a class by "{clsid}" or ProgID: REGDB_E_CLASSNOTREG when unknown.
HRESULT findRegisteredClass(std::string_view clsidOrProgId, RegisteredClass& out);

inline constexpr std::string_view kClassesKey = "Software/Classes";

// Makes sure a hosted control's class can be created: when the settings store
// does not know `progId`, or names a library that is gone, the library
// `libraryFile` is loaded from the suite's lib/ folder (beside the program's
// bin/) and registers itself. True when the class is registered afterwards.
bool ensureClassRegistered(std::string_view progId, std::string_view libraryFile);

// Control containment (what AfxEnableControlContainer turns on): a mark, kept
// once per process, that the process's windows host controls. A module whose
// start-up asks for it enables it; it stays on until the process ends.
void enableControlContainer();
bool controlContainerEnabled();

} // namespace varnik::com

// Defines the four exports of a component library over `moduleExpr`, an
// expression giving its ComModule&. Every export catches every exception.
#define VARNIK_COM_MODULE_EXPORTS(moduleExpr)                                                                \
    extern "C" __attribute__((visibility("default"))) ::varnik::com::HRESULT DllRegisterServer() {           \
        try {                                                                                                \
            return (moduleExpr)                                                                              \
                .registerServer(                                                                             \
                    ::varnik::com::detail::libraryOf(reinterpret_cast<const void*>(&DllRegisterServer)));    \
        } catch (...) {                                                                                      \
            return ::varnik::com::SELFREG_E_CLASS;                                                           \
        }                                                                                                    \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) ::varnik::com::HRESULT DllUnregisterServer() {         \
        try {                                                                                                \
            return (moduleExpr).unregisterServer();                                                          \
        } catch (...) {                                                                                      \
            return ::varnik::com::SELFREG_E_CLASS;                                                           \
        }                                                                                                    \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) ::varnik::com::HRESULT DllGetClassObject(              \
        const ::varnik::com::Guid* clsid, const ::varnik::com::Guid* iid, void** out) {                      \
        try {                                                                                                \
            if (!clsid || !iid || !out) return ::varnik::com::E_POINTER;                                     \
            return (moduleExpr).getClassObject(*clsid, *iid, out);                                           \
        } catch (...) {                                                                                      \
            return ::varnik::com::E_UNEXPECTED;                                                              \
        }                                                                                                    \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) ::varnik::com::HRESULT DllCanUnloadNow() {             \
        try {                                                                                                \
            return (moduleExpr).canUnloadNow();                                                              \
        } catch (...) {                                                                                      \
            return ::varnik::com::S_FALSE;                                                                   \
        }                                                                                                    \
    }

namespace varnik::com::detail {
std::filesystem::path libraryOf(const void* address);
}

namespace varnik::com {
// Signatures of the exports, for hosts that bind them with dlsym.
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const Guid*, const Guid*, void**);
using DllCanUnloadNowFn = HRESULT (*)();
} // namespace varnik::com
