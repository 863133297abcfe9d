// Fuzz target of a guest's reader of its host's messages. The input is what
// a host sends: it is cut into messages as the guest's pipe reader cuts them
// (the size word first; a size outside 16..2096 ends the connection, so the
// rest is dropped) and each whole message is routed on the loop thread, as the
// reader routes it, into the slots of the devices it names. After each input
// every device it named is told it is closed, which resets its slot.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "varnik/knet/driver.h"
#include "varnik/knet/testing.h"

namespace knet = varnik::knet;

namespace {

// Named objects and the family's socket live in the runtime directory: one of
// this process's own, so parallel fuzzing processes never meet.
void ownRuntimeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "knet-guest-fuzz-XXXXXX").string();
    static std::string dir;
    if (!::mkdtemp(pattern.data())) return;
    dir = pattern;
    ::setenv("VARNIK_RUNTIME_DIR", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
}

const knet::FamilyTraits& family() {
    return *knet::familyTraits('E');
}

void ignore(uint32_t, uint32_t, const void*, uint32_t, uintptr_t) {}

void start() {
    static const bool started = [] {
        ownRuntimeDirectory();
        // The first call starts the loop; the subscriber gets every event.
        knet::DispatchExport(family(), 0, knet::Op::GetReady, knet::ExportArgs{});
        knet::ExportSubscribe(family(), 0xFFFFFFFFu, ignore, 0);
        return true;
    }();
    (void)started;
}

std::vector<uint8_t> closedState(uint32_t device) {
    knet::StateBody body{};
    body.state = uint32_t(knet::link::kClosed);
    std::vector<uint8_t> m = knet::makeMessage(knet::msg::kState, device, &body, sizeof body);
    knet::setDirection(m.data(), knet::kDirectionFromHost);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start();
    bool ran = false;
    knet::testing::runOnLoop([&] {
        ran = true;
        knet::IpcClient& client = knet::globals().client;
        std::set<uint32_t> named;
        uint8_t message[knet::kMaxFromHost];
        for (size_t at = 0; at + 4 <= size;) {
            const uint32_t n = knet::messageSize(data + at);
            if (n < knet::kHeaderSize || n > knet::kMaxFromHost || n > size - at) break;
            std::memcpy(message, data + at, n);
            named.insert(knet::messageDevice(message));
            knet::RouteReply(client, message, n);
            at += n;
        }
        for (uint32_t device : named) {
            if (device >= knet::kDevices) continue;
            std::vector<uint8_t> m = closedState(device);
            knet::RouteReply(client, m.data(), uint32_t(m.size()));
        }
    });
    if (!ran) {
        std::fprintf(stderr, "knet_guest_wire: the driver's loop does not run\n");
        std::abort();
    }
    return 0;
}
