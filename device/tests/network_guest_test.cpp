// The network exports of type 20 against a scripted device server: the
// readiness through the guest, the network settings from the last network
// entry of the answer (none: -1 and nothing written) and the calibration
// store that answers the readiness.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "guest.h"
#include "tests/fake_server.h"
#include "varnik/quorin/quorin.h"

namespace {

namespace kds = varnik::quorin::kds;
namespace party = kds::party;
using kdstest::announcement;
using kdstest::FakeServer;
using kdstest::result;
using party::Bytes;
using party::TPacket;

bool readyWithin(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (KnetGetReady(20, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(NetworkGuest, SettingsComeFromTheLastEntryAndNoEntryWritesNothing) {
    kds::setDefaultTimings({100, 1500, 3000});
    FakeServer server(kds::serverSocketPath(), {announcement(0, kds::model::kNql)});
    int entries = 0;
    server.setHandler([&](FakeServer& s, const Bytes& b) {
        if (party::typeOf(b.data()) != party::kNetRead) return false;
        const uint32_t seq = party::sequenceOf(b.data());
        for (int i = 0; i < entries; ++i) // address, port, mask and gateway in the server's order
            s.send(TPacket(party::kNetAnswer, 0, seq)
                       .u32(1)
                       .u32(0x0A000000u + uint32_t(i))
                       .u32(0x1389)
                       .u32(0xFFFF0000u)
                       .u32(0x0A0000FEu)
                       .take());
        s.send(result(seq, 0, 0));
        return true;
    });
    ASSERT_TRUE(readyWithin(5000));
    char address[32] = {};
    uint32_t port = 77;
    EXPECT_EQ(KnetGetReadyExt(20, 0, address, &port), 0);
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(KSaveCalibrData(20, 0), 0); // the readiness: the server keeps what it was given

    uint8_t a[4], m[4], g[4], mac[6], o1 = 0xAB, o2 = 0xAB;
    uint16_t p = 0xABAB, w1 = 0xABAB, w2 = 0xABAB;
    std::memset(a, 0xAB, 4);
    std::memset(m, 0xAB, 4);
    std::memset(g, 0xAB, 4);
    std::memset(mac, 0xAB, 6);
    EXPECT_EQ(KReadSettingsEthernet(20, 0, a, &p, m, g, mac, &o1, &o2, &w1, &w2), -1);
    for (uint8_t x : a)
        EXPECT_EQ(x, 0xAB);
    EXPECT_EQ(p, 0xABAB);
    EXPECT_EQ(o1, 0xAB);
    EXPECT_EQ(w1, 0xABAB);

    entries = 2;
    EXPECT_EQ(KReadSettingsEthernet(20, 0, a, &p, m, g, mac, &o1, &o2, &w1, &w2), 0);
    const uint8_t lastAddress[4] = {10, 0, 0, 1}, mask[4] = {255, 255, 0, 0}, gateway[4] = {10, 0, 0, 254};
    EXPECT_EQ(std::memcmp(a, lastAddress, 4), 0);
    EXPECT_EQ(p, __builtin_bswap16(0x1389));
    EXPECT_EQ(std::memcmp(m, mask, 4), 0);
    EXPECT_EQ(std::memcmp(g, gateway, 4), 0);
    for (uint8_t x : mac)
        EXPECT_EQ(x, 0);
    EXPECT_EQ(o1, 1);
    EXPECT_EQ(o2, 100);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(w2, 0xABAB); // word 2 is not written
}

} // namespace
