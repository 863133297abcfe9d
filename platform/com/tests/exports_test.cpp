// The four exports a component library defines with the module macro: none
// lets an exception out, each answers its failure code instead.
#include "varnik/com/module.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace varnik::com;

namespace {
bool gThrowBadAlloc = false;

ComModule& moduleThatThrows() {
    if (gThrowBadAlloc) throw std::bad_alloc();
    throw std::runtime_error("the module could not start");
}
} // namespace

VARNIK_COM_MODULE_EXPORTS(moduleThatThrows())

namespace {

TEST(Exports, CatchEveryException) {
    for (bool badAlloc : {false, true}) {
        gThrowBadAlloc = badAlloc;
        EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
        EXPECT_EQ(DllUnregisterServer(), SELFREG_E_CLASS);
        void* out = nullptr;
        const Guid any = *Guid::parse("{5A1E0001-0000-4000-8000-000000000002}");
        EXPECT_EQ(DllGetClassObject(&any, &IID_IClassFactory, &out), E_UNEXPECTED);
        EXPECT_EQ(DllGetClassObject(nullptr, &IID_IClassFactory, &out), E_POINTER);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a module that cannot answer stays loaded";
    }
}

} // namespace
