/*
 * Holds both sides of class registration: a module writes its classes and type library to the
 * user's settings and hands out factories for them, and findRegisteredClass reads such entries
 * back from the user's or the machine's settings. The key helpers build the paths for both sides,
 * so a change to the layout has to suit writer and reader alike. Factories count as live objects
 * of their module. Registration has no rollback: when a write fails, the values already written
 * stay.
 */
#include "varnik/com/module.h"

#include "varnik/os/settings.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace varnik::com {

namespace st = os::settings;
using os::Root;

namespace {

std::string classKey(const Guid& clsid) {
    return std::string(kClassesKey) + "/CLSID/" + clsid.toString();
}
std::string progIdKey(std::string_view progId) {
    return std::string(kClassesKey) + "/" + std::string(progId);
}
std::string typeLibKey(const Guid& libid) {
    return std::string(kClassesKey) + "/TypeLib/" + libid.toString();
}
std::string versionText(uint16_t major, uint16_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

const char* threadingName(Threading t) {
    switch (t) {
    case Threading::Apartment:
        return "Apartment";
    case Threading::Free:
        return "Free";
    default:
        return "Both";
    }
}

// Makes objects of one class. It keeps references to the module and to the ClassInfo inside the
// module's class list, so both must stay in place while a factory lives.
class ClassFactory final : public IClassFactory {
public:
    ClassFactory(ComModule& module, const ClassInfo& info) : module_(module), info_(info) {
        module_.objectCreated();
    }
    ~ClassFactory() { module_.objectDestroyed(); }

    HRESULT queryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            addRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override {
        uint32_t r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT createInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is not supported: any outer object is refused before the class's create
        // function runs.
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!info_.create) return E_FAIL;
        // A constructor that throws must not unwind into the host.
        IUnknown* obj = nullptr;
        try {
            obj = info_.create();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
        if (!obj) return E_OUTOFMEMORY;
        // create hands over an object with one reference. queryInterface adds the caller's, and
        // the release drops the first, which leaves the caller as sole owner or, if the interface
        // is missing, destroys the object.
        HRESULT h = obj->queryInterface(iid, out);
        obj->release();
        return h;
    }
    HRESULT lockServer(bool lock) override {
        module_.lock(lock);
        return S_OK;
    }

private:
    ComModule& module_;
    const ClassInfo& info_;
    // Starts at zero: the first reference comes from the queryInterface call in getClassObject,
    // not from construction.
    std::atomic<uint32_t> refs_{0};
};

// Writes one class under its CLSID and, if it has one, its ProgID. Each step runs only if those
// before it succeeded, so the result is false from the first failed write on.
bool writeClass(const ClassInfo& c, const std::filesystem::path& path, const TypeLibrary* lib,
                int toolboxBitmap) {
    const std::string key = classKey(c.clsid);
    bool ok = st::setString(Root::User, key, "", c.typeName);
    ok = ok && st::setString(Root::User, key + "/InprocServer32", "", path.string());
    ok = ok &&
         st::setString(Root::User, key + "/InprocServer32", "ThreadingModel", threadingName(c.threading));
    if (!c.progId.empty()) {
        ok = ok && st::setString(Root::User, key + "/ProgID", "", c.progId);
        ok = ok && st::setString(Root::User, progIdKey(c.progId), "", c.typeName);
        ok = ok && st::setString(Root::User, progIdKey(c.progId) + "/CLSID", "", c.clsid.toString());
        if (c.insertable) ok = ok && st::setString(Root::User, progIdKey(c.progId) + "/Insertable", "", "");
    }
    // The type library, status, toolbox and control entries are for controls alone. A class that
    // is insertable but no control is marked so just under its ProgID.
    if (c.control) {
        if (lib) {
            ok = ok && st::setString(Root::User, key + "/TypeLib", "", lib->libid.toString());
            ok = ok && st::setString(Root::User, key + "/Version", "", versionText(lib->major, lib->minor));
        }
        ok = ok && st::setString(Root::User, key + "/MiscStatus", "", "0");
        ok = ok && st::setString(Root::User, key + "/MiscStatus/1", "", std::to_string(c.miscStatus));
        ok = ok && st::setString(Root::User, key + "/Control", "", "");
        // The value is the library path and the bitmap number, such as "/opt/a/libx.so, 101". Zero
        // or less means there is no bitmap to name.
        if (toolboxBitmap > 0)
            ok = ok && st::setString(Root::User, key + "/ToolboxBitmap32", "",
                                     path.string() + ", " + std::to_string(toolboxBitmap));
        if (c.insertable) ok = ok && st::setString(Root::User, key + "/Insertable", "", "");
    }
    return ok;
}

} // namespace

const ClassInfo* ComModule::findClass(const Guid& clsid) const {
    for (const auto& c : classes_)
        if (c.clsid == clsid) return &c;
    return nullptr;
}

HRESULT ComModule::registerServer(const std::filesystem::path& libraryPath) {
    std::error_code ec;
    // The stored path has to be absolute, since loadClassLibrary refuses any other and the host
    // may run from a different folder.
    std::filesystem::path path = std::filesystem::absolute(libraryPath, ec);
    if (ec || path.empty()) return SELFREG_E_CLASS;
    if (typeLib_) {
        // The library is checked before the first write, so a faulty one leaves the settings
        // untouched.
        std::string why = typeLib_->problem();
        if (!why.empty()) {
            std::fprintf(stderr, "%s: cannot register its type library: %s\n", name_.c_str(), why.c_str());
            return SELFREG_E_TYPELIB;
        }
        const std::string key =
            typeLibKey(typeLib_->libid) + "/" + versionText(typeLib_->major, typeLib_->minor);
        bool ok =
            st::setString(Root::User, key, "", typeLib_->help.empty() ? typeLib_->name : typeLib_->help);
        ok = ok && st::setString(Root::User, key + "/0/linux64", "", path.string());
        ok = ok && st::setString(Root::User, key + "/FLAGS", "", "0");
        ok = ok && st::setString(Root::User, key + "/HELPDIR", "", path.parent_path().string());
        if (!ok) return SELFREG_E_TYPELIB;
    }
    // Stops at the first class that has a null CLSID or cannot be written; classes before it
    // remain registered.
    for (const auto& c : classes_)
        if (c.clsid.isNull() || !writeClass(c, path, typeLib_, toolboxBitmap_)) return SELFREG_E_CLASS;
    return S_OK;
}

// Carries on after a failure so that as much as possible is removed, and returns the code of the
// last failure noted. Keys that are already gone do not count as failures, so it can be run twice.
HRESULT ComModule::unregisterServer() {
    HRESULT result = S_OK;
    if (typeLib_ && !typeLib_->libid.isNull()) {
        const std::string lib = typeLibKey(typeLib_->libid);
        if (st::keyExists(Root::User, lib)) {
            st::deleteKey(Root::User, lib + "/" + versionText(typeLib_->major, typeLib_->minor));
            // The library's key is shared by its versions: after removing 1.0, it stays as long as
            // a 1.1 is registered beneath it.
            if (st::subkeys(Root::User, lib).empty() && !st::deleteKey(Root::User, lib))
                result = SELFREG_E_TYPELIB;
        }
    }
    for (const auto& c : classes_) {
        if (st::keyExists(Root::User, classKey(c.clsid)) && !st::deleteKey(Root::User, classKey(c.clsid)))
            result = SELFREG_E_CLASS;
        if (!c.progId.empty() && st::keyExists(Root::User, progIdKey(c.progId)) &&
            !st::deleteKey(Root::User, progIdKey(c.progId)))
            result = SELFREG_E_CLASS;
    }
    return result;
}

HRESULT ComModule::getClassObject(const Guid& clsid, const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const ClassInfo* info = findClass(clsid);
    if (!info) return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new ClassFactory(*this, *info);
    HRESULT h = f->queryInterface(iid, out);
    // A failed query took no reference, so the count is still zero. Calling release would wrap it
    // round instead of reaching zero, hence the plain delete.
    if (failed(h)) delete f;
    return h;
}

HRESULT findRegisteredClass(std::string_view clsidOrProgId, RegisteredClass& out) {
    out = {};
    // Text that parses as a Guid is taken as a CLSID, and the ProgID lookup in the loop below is
    // then skipped.
    std::optional<Guid> clsid = Guid::parse(clsidOrProgId);
    for (Root root : {Root::User, Root::Machine}) {
        if (clsid) break;
        auto text = st::getString(root, progIdKey(clsidOrProgId) + "/CLSID", "");
        if (text) clsid = Guid::parse(*text);
    }
    if (!clsid) return REGDB_E_CLASSNOTREG;
    // The search starts again at the user's settings, so a ProgID found in one root may lead to a
    // class in the other. The first root with a library path supplies all the details; the two are
    // not mixed.
    for (Root root : {Root::User, Root::Machine}) {
        const std::string key = classKey(*clsid);
        auto path = st::getString(root, key + "/InprocServer32", "");
        if (!path) continue;
        out.clsid = *clsid;
        out.library = *path;
        out.threading = st::getString(root, key + "/InprocServer32", "ThreadingModel").value_or("");
        out.progId = st::getString(root, key + "/ProgID", "").value_or("");
        auto misc = st::getString(root, key + "/MiscStatus/1", "");
        // The status is decimal text, as writeClass stores it. Without the entry, miscStatus keeps
        // its default.
        if (misc) out.miscStatus = static_cast<uint32_t>(std::strtoul(misc->c_str(), nullptr, 10));
        return S_OK;
    }
    return REGDB_E_CLASSNOTREG;
}

namespace {
std::atomic<bool> containment{false};
} // namespace

void enableControlContainer() {
    // Pairs with the acquire load below: a thread that sees true also sees what the enabling
    // thread wrote before this store.
    containment.store(true, std::memory_order_release);
}

bool controlContainerEnabled() {
    return containment.load(std::memory_order_acquire);
}

} // namespace varnik::com
