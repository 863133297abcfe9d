// Creating a registered component without windows, and the error object a
// failed call leaves for its caller.
#include "varnik/com/errorinfo.h"
#include "varnik/com/instance.h"

#include "varnik/os/settings.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

using namespace varnik::com;
namespace st = varnik::os::settings;
using varnik::os::Root;

namespace {

// Both texts repeat the class ids sample_component.cpp gives its two classes. They are compared
// with Guid::toString() as plain strings, so the braces and upper-case digits matter.
const std::string kEcho = "{5A1E00C0-0000-4000-8000-000000000001}";
const std::string kBroken = "{5A1E00C0-0000-4000-8000-000000000002}";

// Registers the sample library as a registration tool would.
void registerSample() {
    void* h = dlopen(VARNIK_COM_TEST_COMPONENT, RTLD_NOW | RTLD_LOCAL);
    // ASSERT_NE returns from the function it stands in, so a failure ends this helper while the
    // calling test carries on without the sample classes.
    ASSERT_NE(h, nullptr) << dlerror();
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(), S_OK);
}

// A class entry written by hand, for registrations no library would write.
void registerByHand(const std::string& progId, const std::string& clsid, const std::string& library) {
    // Two values make a class findable: the class id leads to the library path, and the ProgID
    // leads to the class id. Neither the path nor the id is checked here, so a test can register
    // entries that must fail later.
    st::setString(Root::User, "Software/Classes/CLSID/" + clsid + "/InprocServer32", "", library);
    st::setString(Root::User, "Software/Classes/" + progId + "/CLSID", "", clsid);
}

TEST(CreateInstance, ByProgIdOrClassIdAndTheComponentAnswers) {
    registerSample();
    Guid clsid;
    ASSERT_EQ(classIdFromProgId("VarnikTest.Echo", &clsid), S_OK);
    EXPECT_EQ(clsid.toString(), kEcho);
    // The second name differs only in case and the third is a class id in text form;
    // createInstance has to take all three.
    for (const std::string& name : {std::string("VarnikTest.Echo"), std::string("varniktest.echo"), kEcho}) {
        IDispatch* echo = nullptr;
        ASSERT_EQ(createInstance(name, &echo), S_OK) << name;
        ASSERT_NE(echo, nullptr);
        Variant arg(int32_t(21)), out;
        EXPECT_EQ(echo->invoke(1, DISPATCH_METHOD, {&arg, 1}, &out), S_OK);
        EXPECT_TRUE(out == Variant(int32_t(42)));
        echo->release();
    }
    RegisteredClass found;
    void* unknown = nullptr;
    // This form also reports the registration it used, with the ProgID filled in although the
    // class was asked for by id.
    ASSERT_EQ(createInstance(kEcho, IID_IUnknown, &unknown, &found), S_OK);
    EXPECT_EQ(found.progId, "VarnikTest.Echo");
    EXPECT_EQ(found.library, VARNIK_COM_TEST_COMPONENT);
    static_cast<IUnknown*>(unknown)->release();
}

// Each way a creation fails answers its own code, and leaves no object.
TEST(CreateInstance, EachFailureAnswersItsCode) {
    registerSample();
    const std::filesystem::path dir = std::filesystem::path(std::getenv("VARNIK_DATA_DIR"));
    const std::string text = (dir / "not-a-library.so").string();
    std::ofstream(text) << "plain text\n";
    // The entries fail at different stages. Gone names a file this test never creates, Relative
    // has no absolute path, and Text is an existing file that cannot be loaded. NotOffered leads
    // to the sample component, whose module adds only the ids ending in 01 and 02 and so refuses
    // 14.
    registerByHand("VarnikTest.Gone", "{5A1E00C0-0000-4000-8000-000000000010}", (dir / "gone.so").string());
    registerByHand("VarnikTest.Relative", "{5A1E00C0-0000-4000-8000-000000000011}", "libVarnikOs.so");
    registerByHand("VarnikTest.Text", "{5A1E00C0-0000-4000-8000-000000000012}", text);
    registerByHand("VarnikTest.NoExport", "{5A1E00C0-0000-4000-8000-000000000013}", VARNIK_OS_LIBRARY);
    registerByHand("VarnikTest.NotOffered", "{5A1E00C0-0000-4000-8000-000000000014}",
                   VARNIK_COM_TEST_COMPONENT);
    const struct {
        const char* name;
        HRESULT want;
    } cases[] = {
        {"NoSuch.Application", REGDB_E_CLASSNOTREG},
        {"{5A1E00C0-0000-4000-8000-0000000000FF}", REGDB_E_CLASSNOTREG},
        {"VarnikTest.Gone", REGDB_E_CLASSNOTREG},
        {"VarnikTest.Relative", REGDB_E_CLASSNOTREG},
        {"VarnikTest.Text", CO_E_ERRORINDLL},
        {"VarnikTest.NoExport", CO_E_ERRORINDLL},
        {"VarnikTest.NotOffered", CLASS_E_CLASSNOTAVAILABLE},
        {"VarnikTest.Broken", E_FAIL},
    };
    for (const auto& c : cases) {
        // The pointer starts as its own address, not null, so the null check below proves that
        // createInstance cleared it.
        IDispatch* out = reinterpret_cast<IDispatch*>(&out);
        EXPECT_EQ(createInstance(c.name, &out), c.want) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    IDispatch* echo = nullptr;
    ASSERT_EQ(createInstance(kEcho, &echo), S_OK);
    void* none = &none;
    EXPECT_EQ(echo->queryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    echo->release();
    // With a valid pointer this class answers E_FAIL, so E_POINTER shows that the null out pointer
    // takes precedence over the failure of the class itself.
    EXPECT_EQ(createInstance(kBroken, nullptr), E_POINTER);
}

TEST(CreateInstance, ClassIdFromProgIdRefusesWhatIsNoProgId) {
    registerSample();
    // Starting from a real id means the first refusal has to clear it.
    Guid clsid = *Guid::parse(kEcho);
    // A slash separates key levels, so the last two names would be paths rather than single keys.
    // The adjacent literals join into one string, CLSID/x.
    for (const char* name : {"", "NoSuch.Application", "VarnikTest.Echo/..",
                             "CLSID/"
                             "x"}) {
        EXPECT_EQ(classIdFromProgId(name, &clsid), REGDB_E_CLASSNOTREG) << name;
        EXPECT_TRUE(clsid.isNull()) << name;
    }
    EXPECT_EQ(classIdFromProgId("VarnikTest.Echo", nullptr), E_POINTER);
    // The machine root answers when the user root does not know the name.
    st::setString(Root::Machine, "Software/Classes/Machine.Only/CLSID", "", kBroken);
    ASSERT_EQ(classIdFromProgId("Machine.Only", &clsid), S_OK);
    EXPECT_EQ(clsid.toString(), kBroken);
}

// The caller reads why the call failed after it returned, once; the next
// call starts without it.
TEST(ErrorObject, AFailedInvokeLeavesItsDescriptionForTheCaller) {
    registerSample();
    IDispatch* echo = nullptr;
    ASSERT_EQ(createInstance("VarnikTest.Echo", &echo), S_OK);
    Variant out;
    // Refuse throws a DispatchError, which reaches the caller as DISP_E_EXCEPTION. The
    // E_INVALIDARG given in the throw is found only in the error object.
    ASSERT_EQ(echo->invoke(2, DISPATCH_METHOD, {}, &out), DISP_E_EXCEPTION);
    ErrorInfo info;
    ASSERT_EQ(getErrorInfo(info), S_OK);
    EXPECT_EQ(info.source, "VarnikTest.Echo");
    EXPECT_EQ(info.description, "the echo refuses to answer");
    EXPECT_EQ(info.code, E_INVALIDARG);
    EXPECT_EQ(getErrorInfo(info), S_FALSE) << "taking it clears it";
    EXPECT_EQ(info.description, "");

    // This error is left unread on purpose, so that the successful call after it has something to
    // clear.
    ASSERT_EQ(echo->invoke(2, DISPATCH_METHOD, {}, &out), DISP_E_EXCEPTION);
    Variant arg(int32_t(1));
    ASSERT_EQ(echo->invoke(1, DISPATCH_METHOD, {&arg, 1}, &out), S_OK);
    EXPECT_EQ(getErrorInfo(info), S_FALSE) << "a later call does not inherit an old error";
    echo->release();
}

} // namespace
