// A fresh graph control without a window, driven through its dispatch
// interface as a host drives it.
#pragma once

#include "belvar.h"

#include <gtest/gtest.h>

#include <vector>

struct Control : ::testing::Test {
    CBelvarCtrl* ctl = nullptr;
    void SetUp() override {
        belvarApp().ensureStarted();
        ctl = new CBelvarCtrl();
        ctl->initNew();
    }
    void TearDown() override {
        if (ctl) ctl->release();
    }
    varnik::com::HRESULT put(varnik::com::DispId id, varnik::com::Variant v) {
        return ctl->invoke(id, varnik::com::DISPATCH_PROPERTYPUT, {&v, 1}, nullptr);
    }
    varnik::com::HRESULT call(varnik::com::DispId id, std::vector<varnik::com::Variant> args,
                              varnik::com::Variant* out = nullptr) {
        return ctl->invoke(id, varnik::com::DISPATCH_METHOD, args, out);
    }
    // The method's result as an integer (the call itself must succeed).
    int64_t callInt(varnik::com::DispId id, std::vector<varnik::com::Variant> args) {
        varnik::com::Variant r;
        EXPECT_EQ(call(id, std::move(args), &r), varnik::com::S_OK) << "DISPID " << id;
        return r.asInt();
    }
    varnik::com::Variant get(varnik::com::DispId id) {
        varnik::com::Variant v;
        EXPECT_EQ(ctl->invoke(id, varnik::com::DISPATCH_PROPERTYGET, {}, &v), varnik::com::S_OK);
        return v;
    }
};
