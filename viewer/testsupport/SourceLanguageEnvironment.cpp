// Every test of a binary that compiles this file runs in the source
// language, so the labels, report texts and notices are the Russian ones
// the cases name.
#include <gtest/gtest.h>

#include "SourceLanguage.h"

namespace {

class SourceLanguageEnvironment : public ::testing::Environment {
public:
    void SetUp() override { lorvane::testing::useSourceLanguage(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SourceLanguageEnvironment);

} // namespace
