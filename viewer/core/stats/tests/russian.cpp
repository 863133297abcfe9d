// Every test of the statistics runs in the source language, so the labels and
// report texts are the Russian ones the cases name.
#include <gtest/gtest.h>

#include "SourceLanguage.h"

namespace {

class RussianInterface : public ::testing::Environment {
public:
    void SetUp() override { lorvane::testing::useSourceLanguage(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RussianInterface);

} // namespace
