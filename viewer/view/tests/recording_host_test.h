// The fixture of the display tests over the recording controls: the
// controls registered once per suite, and for each test a fresh host whose
// controls were made, with the call log emptied.
#pragma once

#include "display_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace display_test {

class RecordingHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        ASSERT_TRUE(varnik::fakes::registerRecordingControls(&why)) << why;
    }
    void SetUp() override {
        host = std::make_unique<Host>();
        std::string why;
        ASSERT_TRUE(host->Created(&why)) << why;
        varnik::fakes::clearRecordedCalls();
    }
    void TearDown() override { host.reset(); }

    std::unique_ptr<Host> host;
};

} // namespace display_test
