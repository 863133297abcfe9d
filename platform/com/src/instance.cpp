/*
 * Turns a ProgID or CLSID into a live object. The registry lookup yields a class record,
 * loadClassLibrary opens its library and finds the exported entry point, and the class factory
 * obtained there makes the object. Exceptions are turned into HRESULTs in the public steps that
 * can allocate, and an out pointer is nulled before any work so that a failure leaves nothing in
 * it.
 */
#include "varnik/com/instance.h"

#include "varnik/os/settings.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <new>
#include <string>

namespace varnik::com {

HRESULT classIdFromProgId(std::string_view progId, Guid* out) {
    if (!out) return E_POINTER;
    *out = Guid{};
    // A ProgID is one key's name: a slash would reach into other keys.
    if (progId.empty() || progId.find('/') != std::string_view::npos) return REGDB_E_CLASSNOTREG;
    try {
        const std::string key = std::string(kClassesKey) + "/" + std::string(progId) + "/CLSID";
        // The user's entry wins over the machine's. One that is missing or does not parse as a
        // Guid is passed over, so a bad user entry does not hide a good machine one.
        for (os::Root root : {os::Root::User, os::Root::Machine}) {
            auto text = os::settings::getString(root, key, "");
            if (!text) continue;
            auto clsid = Guid::parse(*text);
            if (!clsid) continue;
            *out = *clsid;
            return S_OK;
        }
        return REGDB_E_CLASSNOTREG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

DllGetClassObjectFn loadClassLibrary(const std::filesystem::path& library, HRESULT& hr) {
    static std::mutex mutex;
    static std::map<std::string, void*> loaded; // libraries stay loaded: objects may outlive their hosts
    hr = S_OK;
    std::error_code ec;
    // dlopen searches the system's library folders for a name without a slash, so a path that is
    // not absolute is refused before it gets there.
    if (!library.is_absolute() || !std::filesystem::is_regular_file(library, ec)) {
        hr = REGDB_E_CLASSNOTREG;
        return nullptr;
    }
    std::lock_guard lock(mutex);
    // This is a reference into the map, so storing the dlopen result also caches it. A failed load
    // takes its entry out again, and a later call tries afresh.
    void*& handle = loaded[library.string()];
    if (!handle) handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.erase(library.string());
        hr = CO_E_ERRORINDLL;
        return nullptr;
    }
    auto fn = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!fn) hr = CO_E_ERRORINDLL;
    return fn;
}

HRESULT createInstance(const RegisteredClass& cls, const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        HRESULT h = S_OK;
        DllGetClassObjectFn getClassObject = loadClassLibrary(cls.library, h);
        if (!getClassObject) return h;
        IClassFactory* factory = nullptr;
        h = getClassObject(&cls.clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (failed(h) || !factory) return failed(h) ? h : E_FAIL;
        h = factory->createInstance(nullptr, iid, out);
        // The factory is needed just for this one call, and its reference is given back whether or
        // not creation succeeded.
        factory->release();
        if (failed(h)) *out = nullptr;
        return h;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT createInstance(std::string_view progIdOrClsid, const Guid& iid, void** out, RegisteredClass* found) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        RegisteredClass cls;
        HRESULT h = findRegisteredClass(progIdOrClsid, cls);
        if (failed(h)) return h;
        // Filled in before creation, so the caller learns which class was found even if its
        // library then fails to load.
        if (found) *found = cls;
        return createInstance(cls, iid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT createInstance(std::string_view progIdOrClsid, IDispatch** out) {
    return createInstance(progIdOrClsid, IID_IDispatch, reinterpret_cast<void**>(out));
}

} // namespace varnik::com
