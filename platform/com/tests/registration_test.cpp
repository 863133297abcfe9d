/*
 * Drives a ComModule through registering, looking up, creating and unregistering, and checks the
 * settings keys and result codes it leaves. The fixture builds a fresh module for each test, with
 * one control, one property page and a type library. Most tests call registerServer first and then
 * read the settings directly or through findRegisteredClass. The last two skip registration and go
 * from getClassObject to a factory and its objects. Settings live outside the fixture, so what a
 * test registers is not removed by destroying the module.
 */
#include "varnik/com/module.h"

#include "varnik/os/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace varnik::com;
namespace st = varnik::os::settings;
using varnik::os::Root;

namespace {

const Guid kLib = *Guid::parse("{5A1E0001-0000-4000-8000-000000000001}");
const Guid kCtl = *Guid::parse("{5A1E0001-0000-4000-8000-000000000002}");
const Guid kPage = *Guid::parse("{5A1E0001-0000-4000-8000-000000000003}");

// A minimal object whose lifetime the module can count: the constructor and destructor report to
// it, and the last release deletes the object. It starts with one reference, owned by whoever
// created it, and holds the module by reference, so the module must outlive it.
struct Thing final : IUnknown {
    ComModule& module;
    uint32_t refs = 1;
    explicit Thing(ComModule& m) : module(m) { module.objectCreated(); }
    ~Thing() { module.objectDestroyed(); }
    HRESULT queryInterface(const Guid& iid, void** out) override {
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = this;
        // The pointer handed out carries its own reference, which the caller has to release.
        addRef();
        return S_OK;
    }
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override {
        uint32_t r = --refs;
        if (!r) delete this;
        return r;
    }
};

class Registration : public ::testing::Test {
protected:
    TypeLibrary lib;
    ComModule module{"Sample"};
    void SetUp() override {
        lib.name = "SampleLib";
        lib.libid = kLib;
        lib.interfaces.push_back(
            {"_DSample", *Guid::parse("{5A1E0001-0000-4000-8000-000000000004}"), false, "", {}});
        lib.coclasses.push_back({"Sample", kCtl, "_DSample", ""});
        // The module is given the address of lib, so a test may still change the library before it
        // calls registerServer; TypeLibraryFailureRegistersNoClass relies on this.
        module.setTypeLibrary(&lib);
        module.setToolboxBitmap(1);
        // The two true flags go with the Control and Insertable keys expected below. The creator
        // captures the fixture to reach its module, so it must not run after the test has ended.
        module.addClass({kCtl, "SAMPLE.SampleCtrl.1", "Sample Control", 0xA0191, Threading::Apartment, true,
                         true, [this] { return static_cast<IUnknown*>(new Thing(module)); }});
        // The page has a zero status, both flags false and no creator. It can be registered, but
        // no test asks for an instance of it.
        module.addClass({kPage, "SAMPLE.SamplePropPage.1", "Sample Property Page", 0, Threading::Apartment,
                         false, false, nullptr});
    }
    std::string clsKey(const Guid& g) { return "Software/Classes/CLSID/" + g.toString(); }
};

TEST_F(Registration, WritesEveryKeyAndTwiceSucceeds) {
    ASSERT_EQ(module.registerServer("/opt/varnik/lib/libSample.so"), S_OK);
    // The second call meets the keys of the first and must succeed over them.
    ASSERT_EQ(module.registerServer("/opt/varnik/lib/libSample.so"), S_OK);
    const std::string k = clsKey(kCtl);
    EXPECT_EQ(st::getString(Root::User, k, ""), "Sample Control");
    EXPECT_EQ(st::getString(Root::User, k + "/InprocServer32", ""), "/opt/varnik/lib/libSample.so");
    EXPECT_EQ(st::getString(Root::User, k + "/InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(st::getString(Root::User, k + "/ProgID", ""), "SAMPLE.SampleCtrl.1");
    EXPECT_EQ(st::getString(Root::User, k + "/TypeLib", ""), kLib.toString());
    EXPECT_EQ(st::getString(Root::User, k + "/Version", ""), "1.0");
    // The status is stored as decimal text: 0xA0191 is written as 655761.
    EXPECT_EQ(st::getString(Root::User, k + "/MiscStatus/1", ""), std::to_string(0xA0191));
    EXPECT_EQ(st::getString(Root::User, "Software/Classes/SAMPLE.SampleCtrl.1/CLSID", ""), kCtl.toString());
    EXPECT_EQ(st::getString(Root::User, "Software/Classes/SAMPLE.SamplePropPage.1/CLSID", ""),
              kPage.toString());
    EXPECT_TRUE(st::keyExists(Root::User, "Software/Classes/TypeLib/" + kLib.toString() + "/1.0"));
    // Registration writes to the user root and must leave the machine root alone.
    EXPECT_FALSE(st::keyExists(Root::Machine, k));

    RegisteredClass found;
    ASSERT_EQ(findRegisteredClass("sample.samplectrl.1", found), S_OK)
        << "ProgIDs match without case, as registry keys";
    EXPECT_EQ(found.clsid, kCtl);
}

// Every value under a key of the user root, as "key|name=value" lines.
void collect(const std::string& key, std::vector<std::string>& out) {
    // The unnamed default value of a key has an empty name, so it appears as "key|=value". A key
    // without values adds no line of its own, though its subkeys are still visited.
    for (const auto& name : st::valueNames(Root::User, key))
        out.push_back(key + "|" + name + "=" + st::getString(Root::User, key, name).value_or("?"));
    for (const auto& sub : st::subkeys(Root::User, key))
        collect(key + "/" + sub, out);
}

TEST_F(Registration, LeavesExactlyTheListedKeysAndTakesThemAway) {
    const std::string path = "/opt/varnik/lib/libSample.so";
    ASSERT_EQ(module.registerServer(path), S_OK);
    std::vector<std::string> got;
    // The walk covers all of Software/Classes, not just this module's keys, so the test needs a
    // user root without entries left by others.
    collect("Software/Classes", got);
    std::sort(got.begin(), got.end());
    const std::string c = "Software/Classes/CLSID/" + kCtl.toString(), p = clsKey(kPage),
                      t = "Software/Classes/TypeLib/" + kLib.toString() + "/1.0";
    // The control and the page differ here: the control alone has status, toolbox, type library
    // and version entries. HELPDIR is the folder of the library path, and the 1 after the toolbox
    // path is the number given to setToolboxBitmap.
    std::vector<std::string> want{
        c + "|=Sample Control",
        c + "/Control|=",
        c + "/InprocServer32|=" + path,
        c + "/InprocServer32|ThreadingModel=Apartment",
        c + "/Insertable|=",
        c + "/MiscStatus/1|=" + std::to_string(0xA0191),
        c + "/MiscStatus|=0",
        c + "/ProgID|=SAMPLE.SampleCtrl.1",
        c + "/ToolboxBitmap32|=" + path + ", 1",
        c + "/TypeLib|=" + kLib.toString(),
        c + "/Version|=1.0",
        p + "|=Sample Property Page",
        p + "/InprocServer32|=" + path,
        p + "/InprocServer32|ThreadingModel=Apartment",
        p + "/ProgID|=SAMPLE.SamplePropPage.1",
        "Software/Classes/SAMPLE.SampleCtrl.1/CLSID|=" + kCtl.toString(),
        "Software/Classes/SAMPLE.SampleCtrl.1/Insertable|=",
        "Software/Classes/SAMPLE.SampleCtrl.1|=Sample Control",
        "Software/Classes/SAMPLE.SamplePropPage.1/CLSID|=" + kPage.toString(),
        "Software/Classes/SAMPLE.SamplePropPage.1|=Sample Property Page",
        t + "/0/linux64|=" + path,
        t + "/FLAGS|=0",
        t + "/HELPDIR|=/opt/varnik/lib",
        t + "|=SampleLib",
    };
    // Both lists are sorted, so the order in which the settings return names and subkeys does not
    // matter.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    ASSERT_EQ(module.unregisterServer(), S_OK);
    got.clear();
    collect("Software/Classes", got);
    EXPECT_EQ(got, std::vector<std::string>{}) << "no value of the module is left";
}

TEST_F(Registration, LookupByProgIdOrClassIdUserRootFirst) {
    ASSERT_EQ(module.registerServer("/opt/varnik/lib/libSample.so"), S_OK);
    // The same class gets a different path in the machine root, so the path found tells which root
    // answered.
    st::setString(Root::Machine, clsKey(kCtl) + "/InprocServer32", "", "/machine/libSample.so");
    RegisteredClass found;
    ASSERT_EQ(findRegisteredClass("SAMPLE.SampleCtrl.1", found), S_OK);
    EXPECT_EQ(found.clsid, kCtl);
    EXPECT_EQ(found.library, "/opt/varnik/lib/libSample.so");
    EXPECT_EQ(found.miscStatus, 0xA0191u);
    ASSERT_EQ(module.unregisterServer(), S_OK);
    // With the user entry gone, the lookup falls through to the machine root. It goes by class id
    // because no ProgID was written there.
    ASSERT_EQ(findRegisteredClass(kCtl.toString(), found), S_OK) << "the machine root answers next";
    EXPECT_EQ(found.library, "/machine/libSample.so");
    EXPECT_EQ(findRegisteredClass("NO.Such.1", found), REGDB_E_CLASSNOTREG);
}

TEST_F(Registration, UnregisterRemovesClassProgIdAndPageOfEveryFactory) {
    ASSERT_EQ(module.registerServer("/opt/varnik/lib/libSample.so"), S_OK);
    ASSERT_EQ(module.unregisterServer(), S_OK);
    // Keys are tested here and not just values, since collect would not show an empty key left
    // behind.
    for (const Guid& g : {kCtl, kPage})
        EXPECT_FALSE(st::keyExists(Root::User, clsKey(g)));
    EXPECT_FALSE(st::keyExists(Root::User, "Software/Classes/SAMPLE.SampleCtrl.1"));
    EXPECT_FALSE(st::keyExists(Root::User, "Software/Classes/SAMPLE.SamplePropPage.1"));
    EXPECT_FALSE(st::keyExists(Root::User, "Software/Classes/TypeLib/" + kLib.toString()));
    EXPECT_EQ(module.unregisterServer(), S_OK) << "unregistering twice is harmless";
}

TEST_F(Registration, TypeLibraryFailureRegistersNoClass) {
    // Two members share the id 1, which makes the type library impossible to register.
    lib.interfaces[0].members = {{1, "A", MemberKind::Property, "long", {}, ""},
                                 {1, "B", MemberKind::Property, "long", {}, ""}};
    EXPECT_EQ(module.registerServer("/opt/varnik/lib/libSample.so"), SELFREG_E_TYPELIB);
    EXPECT_FALSE(st::keyExists(Root::User, clsKey(kCtl)));
    EXPECT_FALSE(st::keyExists(Root::User, "Software/Classes/SAMPLE.SampleCtrl.1"));
}

TEST_F(Registration, AClassThatCannotBeRegisteredAnswersSelfregClass) {
    // The null class id is what makes this entry fail; its ProgID must not be left behind either.
    module.addClass({Guid{}, "SAMPLE.Broken.1", "Broken", 0, Threading::Apartment, false, false, nullptr});
    EXPECT_EQ(module.registerServer("/opt/varnik/lib/libSample.so"), SELFREG_E_CLASS);
    EXPECT_FALSE(st::keyExists(Root::User, "Software/Classes/SAMPLE.Broken.1"));
}

TEST_F(Registration, FactoryCreatesAndModuleCountsObjects) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(module.getClassObject(*Guid::parse("{00000000-0000-0000-0000-000000000009}"), IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(module.getClassObject(kCtl, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* obj = nullptr;
    // Any outer object that is not null asks for aggregation, which the factory refuses; the
    // factory itself merely serves as such a pointer.
    EXPECT_EQ(factory->createInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                      reinterpret_cast<void**>(&obj)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->createInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
    // The factory is released first, so that the object alone is what keeps the module from
    // unloading in the next check.
    factory->release();
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    // This is the last reference: Thing deletes itself, its destructor reports to the module, and
    // the count falls back to zero.
    obj->release();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST_F(Registration, AConstructorThatThrowsAnswersAFailure) {
    const Guid bad = *Guid::parse("{5A1E0001-0000-4000-8000-000000000009}");
    module.addClass({bad, "", "Bad", 0, Threading::Apartment, false, false,
                     []() -> IUnknown* { throw std::runtime_error("no window system"); }});
    IClassFactory* factory = nullptr;
    // Getting the factory succeeds because the creator runs only in createInstance. The exception
    // thrown there must come back as E_FAIL and not leave the call.
    ASSERT_EQ(module.getClassObject(bad, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* obj = nullptr;
    EXPECT_EQ(factory->createInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), E_FAIL);
    EXPECT_EQ(obj, nullptr);
    factory->release();
}

} // namespace
