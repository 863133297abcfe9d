// A component library for the creation tests: "VarnikTest.Echo" answers
// Twice(n) = 2n and fails Refuse() with an error object;
// "VarnikTest.Broken" cannot be made (its constructor throws).
#include "varnik/com/dispatch.h"
#include "varnik/com/errorinfo.h"
#include "varnik/com/module.h"

#include <atomic>
#include <stdexcept>

using namespace varnik::com;

namespace {

// Declared ahead because Echo's constructor and destructor need the module, while the module's
// creator needs the complete Echo class.
ComModule& sampleModule();

// A reference-counted dispatch object that leaves calls and name lookups to one static map shared
// by all instances. Each instance is counted in the module from construction to destruction, so a
// live Echo keeps the library in use.
class Echo final : public IDispatch {
public:
    Echo() { sampleModule().objectCreated(); }
    ~Echo() { sampleModule().objectDestroyed(); }
    HRESULT queryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IDispatch*>(this);
        addRef();
        return S_OK;
    }
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override {
        // The new count is kept in a local because refs_ no longer exists after the delete.
        uint32_t r = --refs_;
        if (!r) delete this;
        return r;
    }
    HRESULT invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) override {
        return map().invoke(this, id, flags, args, result);
    }
    HRESULT getIdOfName(std::string_view name, DispId* id) override { return map().getIdOfName(name, id); }
    const TypeLibrary* typeLibrary() override { return nullptr; }

private:
    static const DispatchMap& map() {
        // Built on first use. Each entry ties an id and a name to a result type, argument types
        // and a function; Twice reads a[0] without a check of its own, relying on the declared
        // single I4 argument.
        static const DispatchMap m{
            dispMethod<Echo>(1, "Twice", VarType::I4, {VarType::I4},
                             [](Echo&, std::span<Variant> a) { return Variant(int32_t(a[0].asInt() * 2)); }),
            dispMethod<Echo>(2, "Refuse", VarType::Empty, {},
                             [](Echo&, std::span<Variant>) -> Variant {
                                 throw DispatchError("VarnikTest.Echo", "the echo refuses to answer",
                                                     E_INVALIDARG);
                             }),
        };
        return m;
    }
    // The count starts at 1, the reference of whoever called new.
    std::atomic<uint32_t> refs_{1};
};

ComModule& sampleModule() {
    static ComModule module("VarnikTestComponent");
    // A static initializer runs once, so repeated calls to sampleModule() do not add the classes
    // again.
    static const bool classesAdded = [] {
        module.addClass({*Guid::parse("{5A1E00C0-0000-4000-8000-000000000001}"), "VarnikTest.Echo", "Echo", 0,
                         Threading::Apartment, false, false,
                         [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new Echo())); }});
        module.addClass({*Guid::parse("{5A1E00C0-0000-4000-8000-000000000002}"), "VarnikTest.Broken",
                         "Broken", 0, Threading::Apartment, false, false,
                         []() -> IUnknown* { throw std::runtime_error("no such device"); }});
        return true;
    }();
    (void)classesAdded;
    return module;
}

} // namespace

// Supplies the library's exported entry points, among them the DllRegisterServer that
// instance_test.cpp looks up by name.
VARNIK_COM_MODULE_EXPORTS(sampleModule())
