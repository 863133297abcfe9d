// Feeds arbitrary bytes to the channel fixture reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "channelserver/ChannelServer.h"

// Takes the input as fixture text unchanged. The result and the error are ignored, so only a crash
// or a sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<varnik::sim::FixtureChannel> channels;
    std::string error;
    varnik::sim::parseChannelFixture(std::string_view(reinterpret_cast<const char*>(data), size), channels,
                                     error);
    return 0;
}
