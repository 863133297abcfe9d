// The command channel, network library calls, network and PTP settings,
// TEDS, calibration and synchronisation exports on the simulated USB boards
// (no Ethernet library is loaded here): each family's row through its
// back-end and board, and the interface's own checks on any type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "guest.h"
#include "varnik/os/driver.h"
#include "varnik/os/settings.h"
#include "varnik/quorin/adc_info.h"
#include "varnik/quorin/driver_classes.h"
#include "varnik/quorin/quorin.h"
#include "varnik/sim/drivers.h"
#include "varnik/sim/families.h"
#include "varnik/sim/families_bcd.h"

// Exercises the exports on simulated boards and checks the answer codes, the outputs and the
// requests that reached the board. Network registers the provider and closes what openAll opened.
// Tests shape a board with put, which writes fields of its record, or with command handlers that
// answer a block by its code, and look at the effect through get, Seen or the simulator's request
// counters. A counter read before and after a call shows whether a refusal came before the device
// was asked. Handlers are taken out again with nullptr, since they may refer to a test's locals or
// fixture.
extern "C" varnik::os::driver::Provider* varnik_driver_provider();

namespace {

using varnik::sim::SimControl;
using varnik::sim::SimFamilies;
using varnik::sim::SimFamiliesBCD;

#define FIELD(name) offsetof(_ADC_INFO_EXT, name)

// Writes sizeof(T) bytes at slot 0, so T must have the field's width. A failed assertion returns
// from put only and the test itself runs on.
template <typename T> void put(int32_t type, std::size_t offset, T v) {
    ASSERT_TRUE(SimControl::setRecordBytes(type, 0, offset, &v, sizeof v));
}
// T is not deduced here and must be named to match the field: int16_t for MasterSynchr, uint64_t
// for StartTime.
template <typename T> T get(int32_t type, std::size_t offset) {
    T v{};
    SimControl::getRecordBytes(type, 0, offset, &v, sizeof v);
    return v;
}

// Large enough that a test can offer a capacity of 4096 truthfully, although a command block is
// 512 bytes: code at 0, status at 2, length at 4, payload from 8.
struct Block {
    alignas(8) uint8_t bytes[4096] = {};
    uint16_t code() const { return at<uint16_t>(0); }
    uint16_t status() const { return at<uint16_t>(2); }
    template <typename T> T at(std::size_t o) const {
        T v;
        std::memcpy(&v, bytes + o, sizeof v);
        return v;
    }
    template <typename T> void set(std::size_t o, T v) { std::memcpy(bytes + o, &v, sizeof v); }
};
void reply(uint8_t* out, uint16_t code, uint16_t status, uint32_t length) {
    std::memcpy(out, &code, 2);
    std::memcpy(out + 2, &status, 2);
    std::memcpy(out + 4, &length, 4);
}

// What the registered handlers of a test saw: the request blocks, by arrival.
struct Seen {
    std::mutex m;
    std::vector<std::vector<uint8_t>> blocks;
    void add(const uint8_t* b) {
        std::lock_guard l(m);
        blocks.emplace_back(b, b + 512);
    }
    // Reads a 16-bit word at byte o of request i; at() throws for a request that never came, while
    // o must be at most 510.
    uint16_t word(std::size_t i, std::size_t o) {
        std::lock_guard l(m);
        uint16_t v;
        std::memcpy(&v, blocks.at(i).data() + o, 2);
        return v;
    }
    std::size_t count() {
        std::lock_guard l(m);
        return blocks.size();
    }
};

class Network : public ::testing::Test {
protected:
    void SetUp() override { varnik::os::driver::registerProvider(varnik_driver_provider()); }
    void TearDown() override {
        for (int32_t t : opened_)
            KClose(t, 0);
    }
    // A type is noted only after its open succeeded, so TearDown closes exactly what was opened.
    // The first failure leaves the loop, not the test.
    void openAll(std::initializer_list<int32_t> types) {
        for (int32_t t : types) {
            ASSERT_EQ(KOpen(t, 0), 0) << "type " << t;
            opened_.push_back(t);
        }
    }
    std::vector<int32_t> opened_;
};

// ---- command channel ----

using BlockExport = int32_t (*)(int32_t, int32_t, void*, int32_t*);
int32_t sendData(int32_t t, int32_t i, void* d, int32_t* n) {
    return KSendDataDAC(t, i, d, n);
}
struct NamedExport {
    const char* name;
    BlockExport call;
};
const NamedExport kChannel[] = {{"KSendCommand", KSendCommand},
                                {"KReceiveCommand", KReceiveCommand},
                                {"KProcessCommand", KProcessCommand},
                                {"KSendDataDAC", sendData},
                                {"KReceiveDataADC", KReceiveDataADC}};

TEST_F(Network, CommandBlocksCheckTheCapacityAndAnswerWholeBlocks) {
    openAll({12, 13, 14, 16, 18, 19});
    // Type 18 is left out: its export does not check the capacity itself and is tested below.
    for (int32_t type : {12, 13, 14, 16, 19}) {
        for (BlockExport call : {BlockExport(KSendCommand), BlockExport(KReceiveCommand)}) {
            Block b;
            int32_t size = 511;
            EXPECT_EQ(call(type, 0, b.bytes, &size), 0x100) << type;
            EXPECT_EQ(size, 511) << type;
            EXPECT_EQ(call(type, 0, nullptr, &size), 0x100) << type;
            EXPECT_EQ(call(type, 0, b.bytes, nullptr), 0x100) << type;
            // A larger capacity is fine, and the size comes back as the 512 bytes of the block.
            size = 4096;
            EXPECT_EQ(call(type, 0, b.bytes, &size), 0) << type;
            EXPECT_EQ(size, 512) << type;
            size = 4096;
            // The capacity passes but index 200 does not, and by then the size has been set to 0.
            EXPECT_EQ(call(type, 200, b.bytes, &size), 0x100) << type;
            EXPECT_EQ(size, 0) << type; // a failure after the checks leaves the size 0
        }
    }
    // Family F hands its block by reference and leaves the capacity to the driver.
    Block b;
    const uint64_t before = SimControl::requestCount(18, 0);
    int32_t size = 100;
    EXPECT_EQ(KSendCommand(18, 0, b.bytes, &size), 0x100); // the driver's refusal
    EXPECT_EQ(size, 0);
    // The count went up although the answer was 0x100, so the refusal came from the driver and not
    // from the export.
    EXPECT_GT(SimControl::requestCount(18, 0), before);
    size = 4096;
    EXPECT_EQ(KSendCommand(18, 0, b.bytes, &size), 0);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(KSendCommand(18, 0, nullptr, &size), 0x100);
}

TEST_F(Network, TypesWithoutAnExportOfTheChannelAnswerNotSupported) {
    openAll({12, 13});
    struct Case {
        int32_t type;
        const char* name;
    } cases[] = {
        {20, "KSendCommand"},    {20, "KReceiveCommand"}, {20, "KProcessCommand"}, {20, "KSendDataDAC"},
        {20, "KReceiveDataADC"}, {11, "KSendCommand"},    {11, "KReceiveCommand"}, {11, "KProcessCommand"},
        {11, "KSendDataDAC"},    {11, "KReceiveDataADC"}, {13, "KProcessCommand"}, {13, "KSendDataDAC"},
        {12, "KSendDataDAC"},
    };
    // Each case picks its export out of kChannel by name. Types 20 and 11 are not opened here, so
    // 0xFF00 does not depend on an open device.
    for (const Case& c : cases)
        for (const NamedExport& e : kChannel)
            if (std::string(e.name) == c.name) {
                Block b;
                int32_t size = 512;
                EXPECT_EQ(e.call(c.type, 0, b.bytes, &size), 0xFF00) << c.type << " " << c.name;
            }
}

TEST_F(Network, SecondRangeOfFamilyGStopsAtIndex136) {
    for (const NamedExport& e : kChannel) {
        Block b;
        int32_t size = 512;
        // Type 4106 starts 137 slots further on, so index 5 means slot 5 + 137 = 142. Index 137 is
        // the first one refused; for index 5 only the absence of that refusal is checked, as the
        // test opens no device there.
        EXPECT_EQ(e.call(4106, 137, b.bytes, &size), 0x100) << e.name;
        size = 512;
        EXPECT_NE(e.call(4106, 5, b.bytes, &size), 0x100) << e.name; // slot 142 exists
    }
}

TEST_F(Network, ExchangesLeaveTheReplyInTheCallersBlock) {
    openAll({12, 13, 14, 18});
    struct Case {
        int32_t type;
        bool process; // KProcessCommand, else KSendCommand then KReceiveCommand
    } cases[] = {{14, true}, {12, true}, {13, false}, {18, false}};
    for (const Case& c : cases) {
        // The handler echoes bytes 8 to 11, so 0xCAFE in the result proves that the request
        // arrived and the reply came back.
        SimControl::registerCommandHandler(c.type, 999, [](int32_t, const uint8_t* in, uint8_t* out) {
            reply(out, 999, 7, 4); // the device refuses: the interface still answers 0
            std::memcpy(out + 8, in + 8, 4);
        });
        Block b;
        // Stores 999 as 32 bits, which sets the code and leaves 0 in the status word.
        b.set<uint32_t>(0, 999);
        b.set<uint32_t>(8, 0xCAFE);
        int32_t size = 512;
        if (c.process) {
            EXPECT_EQ(KProcessCommand(c.type, 0, b.bytes, &size), 0) << c.type;
        } else {
            EXPECT_EQ(KSendCommand(c.type, 0, b.bytes, &size), 0);
            // A fresh block, so that its contents can only come from the receive and not from what
            // was sent.
            Block r;
            size = 512;
            EXPECT_EQ(KReceiveCommand(c.type, 0, r.bytes, &size), 0);
            b = r;
        }
        EXPECT_EQ(size, 512) << c.type;
        EXPECT_EQ(b.code(), 999) << c.type;
        EXPECT_EQ(b.status(), 7) << c.type;
        EXPECT_EQ(b.at<uint32_t>(8), 0xCAFEu) << c.type;
        SimControl::registerCommandHandler(c.type, 999, nullptr);
    }
}

TEST_F(Network, DataTransfersNeverWriteBeyondTheCallersSize) {
    openAll({10, 12, 13, 14, 16, 19});
    for (int32_t type : {10, 12, 13, 14, 16, 19}) {
        const std::string key =
            std::string(varnik::sim::kSimKey) + "/" + std::string(varnik::quorin::interfaceClassOf(type));
        // DataExtra is set to 0 and then 50 while the caller offers 100 of its 200 bytes; in both
        // rounds the size stays 100 and byte 100 keeps its 0xEE.
        for (uint32_t extra : {0u, 50u}) {
            ASSERT_TRUE(varnik::os::settings::setDword(varnik::os::Root::Machine, key, "DataExtra", extra));
            std::vector<uint8_t> data(200, 0xEE);
            int32_t size = 100;
            EXPECT_EQ(KReceiveDataADC(type, 0, data.data(), &size), 0) << type;
            EXPECT_EQ(size, 100) << type << " extra " << extra;
            // Position 99 holds 99 * 7 + 1 = 694 cut to 8 bits, which is 182; this shows that the
            // transfer filled the range to its end.
            EXPECT_EQ(data[99], uint8_t(99 * 7 + 1)) << type;
            EXPECT_EQ(data[100], 0xEE) << type << " extra " << extra;
        }
        std::vector<uint8_t> out(64, 1);
        int32_t size = 64;
        const int32_t sent = KSendDataDAC(type, 0, out.data(), &size);
        // Types 12 and 13 have no data output and answer 0xFF00, so only the others must report
        // the 64 bytes sent.
        if (sent != 0xFF00) {
            EXPECT_EQ(sent, 0) << type;
            EXPECT_EQ(size, 64) << type;
        }
        size = 64;
        EXPECT_EQ(KReceiveDataADC(type, 0, nullptr, &size), 0x100) << type;
    }
    std::vector<uint8_t> data(64);
    int32_t size = 64;
    EXPECT_EQ(KReceiveDataADC(15, 0, data.data(), &size), 0x800); // not open: no driver handle
    EXPECT_EQ(size, 0);
}

// ---- network library calls ----

TEST_F(Network, NetworkCallsWithoutTheirLibraries) {
    EXPECT_EQ(KnetPing(0, 0), 1);
    EXPECT_EQ(KnetPing(-7, 12345), 1);
    char address[32] = {};
    uint32_t port = 0;
    // The calls run while the table is being built; the loop only compares. 0xFF01 means the call
    // exists for the family but its library is not loaded, 0xFF00 that the family does not offer
    // the call.
    struct Case {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"open of C without its library", KnetOpen(16, 0, 100, 100, "127.0.0.1", 5000), 0xFF01},
        {"open of the oscilloscope", KnetOpen(13, 0, 100, 100, "127.0.0.1", 5000), 0xFF00},
        {"bind of F", KnetBind(18, 0, "127.0.0.1", 5000, "127.0.0.1"), 0xFF00},
        {"subscribe of F", KnetSubscribe(18, 1, nullptr, 0), 0xFF00},
        {"cancel of F", KnetCancelOpen(18, 0), 0xFF00},
        {"scan of A", KnetScan(14, 0, 0), 0xFF01},
        {"scan of C", KnetScan(16, 0, 0), 0xFF00},
        {"close of B", KnetClose(19, 0, 0), 0xFF01},
        {"readiness of E", KnetGetReadyExt(15, 0, address, &port), 0xFF01},
        {"readiness of the boards", KnetGetReady(9, 0), 0xFF00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(Network, GuestReadinessIsNotReadyWhenTheServerCannotBeReached) {
    // Short timings keep the test from waiting long for a server that is not there.
    varnik::quorin::kds::setDefaultTimings({100, 300, 500});
    EXPECT_EQ(KnetGetReady(20, 0), 1);
    uint32_t port = 77;
    char address[32] = {};
    EXPECT_EQ(KnetGetReadyExt(20, 0, address, &port), 1);
    EXPECT_EQ(port, 77u); // written only for a ready device
    EXPECT_EQ(KSaveCalibrData(20, 0), 1);
}

// ---- network and PTP settings ----

TEST_F(Network, StoredPortsLieIn1025To63482AndNothingElseIsSent) {
    openAll({14, 16, 19});
    const uint8_t address[4] = {10, 0, 0, 2}, mask[4] = {255, 255, 0, 0}, gateway[4] = {10, 0, 0, 1};
    const uint8_t mac[6] = {2, 3, 4, 5, 6, 7}, o1 = 1, o2 = 2;
    for (int32_t type : {14, 16, 19}) {
        for (auto [port, want] :
             {std::pair<uint16_t, int32_t>{1024, 0x200}, {63483, 0x200}, {1025, 0}, {63482, 0}}) {
            const uint64_t before = type == 14 ? SimFamilies::requests(type, 0, 0x222090)
                                               : SimFamiliesBCD::requests(type, 0, 0x222090);
            EXPECT_EQ(KSaveSettingsEthernet(type, 0, address, &port, mask, gateway, mac, &o1, &o2, 3, 4),
                      want)
                << type << " port " << port;
            const uint64_t after = type == 14 ? SimFamilies::requests(type, 0, 0x222090)
                                              : SimFamiliesBCD::requests(type, 0, 0x222090);
            // An accepted save costs exactly one request 0x222090; a refused port must cost none,
            // so the check comes before the driver is asked.
            EXPECT_EQ(after - before, want == 0 ? 1u : 0u) << type << " port " << port;
        }
    }
}

TEST_F(Network, PtpOfAFamilyWithoutItWritesNothing) {
    openAll({16});
    // The 9s must survive: 0xFF00 leaves the outputs alone, unlike the 0x900 of the Ethernet test,
    // which clears them.
    uint8_t v[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(KReadSettingsPTP(16, 0, &v[0], &v[1], &v[2], &v[3], &v[4]), 0xFF00);
    for (uint8_t x : v)
        EXPECT_EQ(x, 9);
    EXPECT_EQ(KSaveSettingsPTP(16, 0, 1, 1, 1, 1, 1), 0xFF00);
}

TEST_F(Network, FamilyBStoresPtpAsABlockAndAnswersItsStatus) {
    openAll({19});
    auto seen = std::make_shared<Seen>();
    uint16_t replyCode = 1026, replyStatus = 0x1234;
    // replyCode and replyStatus are captured by reference, so the later assignments change what
    // the device answers, and the handler has to be removed before they go out of scope.
    SimControl::registerCommandHandler(
        19, 1026, [seen, &replyCode, &replyStatus](int32_t, const uint8_t* in, uint8_t* out) {
            seen->add(in);
            reply(out, replyCode, replyStatus, 0);
        });
    // A switch of 5 counts as on, so the flags word at byte 12 becomes 1; the three values go to
    // bytes 16 to 18, and the reply's status 0x1234 is the answer.
    EXPECT_EQ(KSaveSettingsPTP(19, 0, 5, 0, 11, 22, 33), 0x1234);
    ASSERT_EQ(seen->count(), 1u);
    EXPECT_EQ(seen->word(0, 4), 32u); // the length
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen->blocks[0].data() + 8), 4), "KYT0");
    EXPECT_EQ(seen->word(0, 12), 1u); // the first switch only
    EXPECT_EQ(seen->blocks[0][16], 11);
    EXPECT_EQ(seen->blocks[0][17], 22);
    EXPECT_EQ(seen->blocks[0][18], 33);
    // A reply with another code than 1026 is answered with 0x900, even though its status is still
    // 0x1234.
    replyCode = 1025;
    EXPECT_EQ(KSaveSettingsPTP(19, 0, 0, 1, 0, 0, 0), 0x900);
    EXPECT_EQ(KSaveSettingsPTP(19, 137, 0, 1, 0, 0, 0), 0x100);
    SimControl::failNext(19, 0, varnik::quorin::req::kProcessBlock);
    EXPECT_EQ(KSaveSettingsPTP(19, 0, 0, 1, 0, 0, 0), 0x800);
    SimControl::registerCommandHandler(19, 1026, nullptr);
}

// ---- TEDS ----

class Teds : public Network {
protected:
    // The base registers the provider first. The handlers read status_ and length_ when a command
    // arrives, so a test can change them between calls.
    void SetUp() override {
        Network::SetUp();
        seen_ = std::make_shared<Seen>();
        for (int32_t type : {14, 15}) {
            for (uint16_t code : {4, 5, 7}) {
                SimControl::registerCommandHandler(
                    type, code, [this, s = seen_](int32_t, const uint8_t* in, uint8_t* out) {
                        s->add(in);
                        uint16_t c;
                        std::memcpy(&c, in, 2);
                        reply(out, c, status_, length_);
                        // The payload runs 0x40, 0x41 and so on for 16 bytes, more than the 8 a
                        // read may deliver.
                        for (int k = 0; k < 16; ++k)
                            out[8 + k] = uint8_t(0x40 + k);
                    });
            }
        }
    }
    // The handlers hold a pointer to the fixture, so they must be gone before it is.
    void TearDown() override {
        for (int32_t type : {14, 15})
            for (uint16_t code : {4, 5, 7})
                SimControl::registerCommandHandler(type, code, nullptr);
        Network::TearDown();
    }
    // Adds the bit 0x100 to the options without losing the others; KOpenTEDS answers 0x300 when it
    // is absent.
    void withTeds(int32_t type, uint16_t inputs) {
        put<uint16_t>(type, FIELD(OptionFlags), uint16_t(get<uint16_t>(type, FIELD(OptionFlags)) | 0x100));
        put<uint16_t>(type, FIELD(QuantityChannelADC), inputs);
    }
    std::shared_ptr<Seen> seen_;
    uint16_t status_ = 0;
    uint32_t length_ = 8;
};

TEST_F(Teds, OpenAddressesPairedInputsOfFourInputDevices) {
    openAll({14, 15});
    // Of these cases only type 14 with 4 inputs translates the channel, sending 3 as 7; with 8
    // inputs, or on type 15, the 3 goes out unchanged.
    struct Case {
        int32_t type;
        uint16_t inputs;
        int32_t channel;
        uint16_t sent;
    } cases[] = {{14, 4, 3, 7}, {14, 8, 3, 3}, {15, 4, 3, 3}};
    for (const Case& c : cases) {
        withTeds(c.type, c.inputs);
        seen_->blocks.clear();
        uint32_t identity[2] = {};
        EXPECT_EQ(KOpenTEDS(c.type, 0, c.channel, identity), 0) << c.type;
        ASSERT_EQ(seen_->count(), 1u);
        EXPECT_EQ(seen_->word(0, 0), 4u);
        EXPECT_EQ(seen_->word(0, 8), c.sent) << c.type << " inputs " << c.inputs;
        // The first payload bytes 0x40 to 0x43 read as a little-endian word, followed by the next
        // four.
        EXPECT_EQ(identity[0], 0x43424140u);
        EXPECT_EQ(identity[1], 0x47464544u);
        // The exclusive use ended with the exchange.
        EXPECT_EQ(get<uint16_t>(c.type, FIELD(ModaADC)) & 0x100, 0);
        int32_t found = 0;
        EXPECT_EQ(KFindTEDS(c.type, 0, &found), 0);
        EXPECT_EQ(found, 1);
    }
    // The device was last given 8 inputs, so channels 0 to 7 are valid and 8 is the first beyond
    // them.
    EXPECT_EQ(KOpenTEDS(14, 0, 8, nullptr), 0x200);
    EXPECT_EQ(KOpenTEDS(14, 0, -1, nullptr), 0x200);
    // Without the option bit the open answers 0x300 and KFindTEDS reports 0 instead of failing.
    put<uint16_t>(14, FIELD(OptionFlags), uint16_t(get<uint16_t>(14, FIELD(OptionFlags)) & ~0x100));
    EXPECT_EQ(KOpenTEDS(14, 0, 0, nullptr), 0x300);
    int32_t found = 1;
    EXPECT_EQ(KFindTEDS(14, 0, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(KOpenTEDS(16, 0, 0, nullptr), 0xFF00);
}

TEST_F(Teds, ReadDeliversAtMostEightBytesAndTheReplysCount) {
    openAll({14});
    withTeds(14, 8);
    // The length is the smallest of the capacity, the reply's count and 8: 100 and 20 give 8, 100
    // and 5 give 5, 3 and 8 give 3.
    struct Case {
        int32_t capacity;
        uint32_t replyLength;
        uint16_t status;
        int32_t length, result;
        bool copied;
    } cases[] = {
        {100, 20, 0, 8, 0, true}, {100, 5, 0, 5, 0, true}, {3, 8, 0, 3, 0, true},
        {100, 8, 6, 8, 6, false}, // a refused read gives its count and status, no bytes
        {0, 8, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        length_ = c.replyLength;
        status_ = c.status;
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        int32_t length = c.capacity;
        EXPECT_EQ(KReadTEDS(14, 0, 2, buffer, &length), c.result) << c.capacity << "/" << c.replyLength;
        EXPECT_EQ(length, c.length) << c.capacity << "/" << c.replyLength;
        EXPECT_EQ(buffer[0], c.copied ? 0x40 : 0xEE);
        // First byte that has to be untouched: the one after the copied bytes, or byte 0 when
        // nothing was copied.
        const int32_t end = c.copied ? c.length : 0;
        EXPECT_EQ(buffer[end], 0xEE) << "nothing beyond the count";
    }
}

TEST_F(Teds, CloseReturnsTheDevicesStatus) {
    openAll({14});
    withTeds(14, 8);
    EXPECT_EQ(KCloseTEDS(14, 0), 0);
    EXPECT_EQ(seen_->word(0, 0), 7u);
    EXPECT_EQ(seen_->word(0, 4), 0u);
    status_ = 3;
    EXPECT_EQ(KCloseTEDS(14, 0), 3);
    SimControl::failNext(14, 0, varnik::quorin::req::kSendBlock);
    EXPECT_EQ(KCloseTEDS(14, 0), 0x1800); // the send's 0x800 as the first step
    EXPECT_EQ(KCloseTEDS(14, 137), 0x100);
}

// ---- calibration ----

TEST_F(Network, CalibrationReadsFollowEachFamilysRecord) {
    openAll({12, 14, 15, 16, 17, 18});
    // The fields are written into the record and the two exports must derive scale and offset from
    // them. For A at 24 bits with gain code 1, resolution 0.5, amplify 2.0 and 4 counts, the scale
    // is 2.0 and the offset 0.5 / 2.0 * 4 = 1; with gain code 0 the scale is the resolution.
    struct Case {
        const char* what;
        int32_t type;
        bool dac;
        uint16_t bits, gainCode, atten, revision;
        double amplify, attenFactor;
        float resolution;
        int32_t counts;
        // The first case multiplies 3 * 0.1f in float before widening, since doing it in double
        // would give a slightly different offset.
        double scale, offset;
    } cases[] = {
        {"A, 24 bits, gain code 0", 14, false, 24, 0, 0, 3, 0.0, 1, 0.1f, 3, 0.1f, double(float(3) * 0.1f)},
        {"A, 24 bits, gain code 1", 14, false, 24, 1, 0, 3, 2.0, 1, 0.5f, 4, 2.0, 0.5 / 2.0 * 4},
        {"A, 16 bits: no offset", 14, false, 16, 1, 0, 3, 2.0, 1, 0.5f, 4, 0.5, 0},
        {"E, gain code 0", 15, false, 24, 0, 0, 3, 0.0, 1, 0.25f, -8, 0.25, -2.0},
        {"C, scale only", 16, false, 24, 1, 0, 3, 4.0, 1, 0.5f, 4, 4.0, 0},
        {"D, scale only", 17, false, 24, 0, 0, 3, 0.0, 1, 0.5f, 4, 0.5, 0},
        {"F, scale only", 18, false, 24, 0, 0, 3, 0.0, 1, 0.5f, 4, 0.5, 0},
        {"H, by the driver's request", 12, false, 24, 0, 0, 3, 2.0, 1, 0.5f, 6, 0.5, 6 * 0.5 / 2.0},
        {"A DAC, 24 bits", 14, true, 24, 0, 0, 3, 0.0, 1, 0.5f, 4, 0.5, 2.0},
        {"A DAC, 16 bits", 14, true, 16, 0, 0, 3, 0.0, 1, 0.5f, 4, 0.5, 0},
        {"E DAC, attenuated, revision 2", 15, true, 24, 0, 100, 2, 0.0, 0.25, 0.5f, 4, 0.25, 0.5 * 0.25 * 4},
        {"E DAC, revision 3", 15, true, 24, 0, 100, 3, 0.0, 0.25, 0.5f, 4, 0.5, 0.5 * 0.25 * 4},
        {"C DAC", 16, true, 24, 0, 0, 3, 0.0, 1, 0.5f, 4, 0.5, 0},
    };
    for (const Case& c : cases) {
        const int32_t t = c.type;
        put<uint16_t>(t, FIELD(BitsADC), c.bits);
        put<uint16_t>(t, FIELD(Revision), c.revision);
        put<uint16_t>(t, FIELD(QuantityChannelADC), 4);
        put<uint16_t>(t, FIELD(QuantityChannelDAC), 1);
        if (c.dac) {
            put<float>(t, FIELD(DigitalResolChanDAC), c.resolution);
            put<int32_t>(t, FIELD(CalibrOffsetDAC), c.counts);
            // In the table only family E's outputs carry an attenuation: revision 2 gives the
            // scale 0.25, revision 3 gives 0.5, and the offset is 0.5 * 0.25 * 4 = 0.5 for both.
            put<uint16_t>(t, FIELD(Atten), c.atten);
            put<double>(t, FIELD(AttenFactorDAC), c.attenFactor);
        } else {
            put<float>(t, FIELD(DigitalResolChanADC), c.resolution);
            put<int32_t>(t, FIELD(CalibrOffsetADC), c.counts);
            put<uint16_t>(t, FIELD(KodAmplify), c.gainCode);
            put<double>(t, FIELD(Amplify), c.amplify);
        }
        double scale = -1, offset = -1;
        const int32_t st =
            c.dac ? KGetCalibrDataDAC(t, 0, 0, &scale, &offset) : KGetCalibrDataADC(t, 0, 0, &scale, &offset);
        EXPECT_EQ(st, 0) << c.what;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.what;
        EXPECT_DOUBLE_EQ(offset, c.offset) << c.what;
    }
}

TEST_F(Network, CalibrationChannelLimits) {
    openAll({12, 14, 15, 16, 17});
    // These counts set family A's limits: input 15 lies beyond 4 inputs, output 1 beyond the
    // single output.
    put<uint16_t>(14, FIELD(QuantityChannelADC), 4);
    put<uint16_t>(14, FIELD(QuantityChannelDAC), 1);
    struct Case {
        const char* what;
        int32_t type, channel;
        bool dac;
        int32_t want;
    } cases[] = {
        {"A input 15 of 4", 14, 15, false, 0x200}, {"A input 16", 14, 16, false, 0x200},
        {"A output 1 of 1", 14, 1, true, 0x200},   {"E input 2", 15, 2, false, 0x200},
        {"E output 1", 15, 1, true, 0x200},        {"D input 3", 17, 3, false, 0},
        {"D input 4", 17, 4, false, 0x200},        {"C input -1", 16, -1, false, 0x200},
        {"H input 1", 12, 1, false, 0x200},        {"H outputs", 12, 0, true, 0xFF00},
        {"A index 137", 14, 0, false, 0x100},
    };
    for (const Case& c : cases) {
        double scale = -1, offset = -1;
        const int32_t index = c.want == 0x100 ? 137 : 0;
        const int32_t st = c.dac ? KGetCalibrDataDAC(c.type, index, c.channel, &scale, &offset)
                                 : KGetCalibrDataADC(c.type, index, c.channel, &scale, &offset);
        EXPECT_EQ(st, c.want) << c.what;
        // A refused channel or index sets both outputs to 0. Nothing is claimed here for 0xFF00.
        if (c.want != 0xFF00 && c.want != 0) {
            EXPECT_EQ(scale, 0) << c.what;
            EXPECT_EQ(offset, 0) << c.what;
        }
    }
}

TEST_F(Network, DifferentialDacOnlyAfterASingleOutput) {
    openAll({14});
    put<uint16_t>(14, FIELD(BitsADC), 24);
    // 4 bytes on is the second element of each array: the differential values sit in the place of
    // output 1, and the export takes them only when the device has a single output.
    put<float>(14, FIELD(DigitalResolChanDAC) + 4, 0.5f);
    put<int32_t>(14, FIELD(CalibrOffsetDAC) + 4, 6);
    double scale = -1, offset = -1;
    put<uint16_t>(14, FIELD(QuantityChannelDAC), 2);
    for (int32_t ch : {0, 1})
        EXPECT_EQ(KGetCalibrDataDiffDAC(14, 0, ch, &scale, &offset), 0x800) << ch;
    put<uint16_t>(14, FIELD(QuantityChannelDAC), 1);
    EXPECT_EQ(KGetCalibrDataDiffDAC(14, 0, 0, &scale, &offset), 0);
    EXPECT_DOUBLE_EQ(scale, 0.5);
    EXPECT_DOUBLE_EQ(offset, 3.0);
    EXPECT_EQ(KGetCalibrDataDiffDAC(14, 0, 1, &scale, &offset), 0x800);
    put<uint16_t>(14, FIELD(BitsADC), 16);
    EXPECT_EQ(KGetCalibrDataDiffDAC(14, 0, 0, &scale, &offset), 0x800);
    EXPECT_EQ(KGetCalibrDataDiffDAC(15, 0, 0, &scale, &offset), 0xFF00);
}

TEST_F(Network, FamilyBCalibrationLivesInTheDevicesTable) {
    openAll({19});
    float ratios[32] = {};
    int32_t offsets[32] = {};
    ratios[5] = 0.5f;
    offsets[5] = -6;
    // The last argument is the code the simulated reply carries; 19 is the right one and 18, used
    // below, provokes 0x900.
    ASSERT_TRUE(SimFamiliesBCD::setCalibration(19, 0, ratios, offsets, 19));
    double scale = 0, offset = 0;
    EXPECT_EQ(KGetCalibrDataADC(19, 0, 5, &scale, &offset), 0);
    EXPECT_DOUBLE_EQ(scale, 0.5);
    EXPECT_DOUBLE_EQ(offset, -3.0);
    uint32_t length = 0;
    SimFamiliesBCD::commands(19, 0, 19, &length);
    EXPECT_EQ(length, 64u);

    struct Failure {
        const char* what;
        bool dac, failRequest;
        int32_t want;
        // What both outputs hold after the failure: a failed request leaves 1.234567e-5 for an
        // input but 0 for an output, while a reply with the wrong code leaves 0.
        double value;
    } failures[] = {
        {"ADC read fails", false, true, 0x800, 1.234567e-5},
        {"DAC read fails", true, true, 0x800, 0},
        {"ADC wrong reply", false, false, 0x900, 0},
    };
    for (const Failure& f : failures) {
        if (f.failRequest) {
            SimControl::failNext(19, 0, varnik::quorin::req::kProcessBlock);
        } else {
            ASSERT_TRUE(SimFamiliesBCD::setCalibration(19, 0, ratios, offsets, 18));
        }
        scale = offset = -1;
        EXPECT_EQ(f.dac ? KGetCalibrDataDAC(19, 0, 0, &scale, &offset)
                        : KGetCalibrDataADC(19, 0, 5, &scale, &offset),
                  f.want)
            << f.what;
        EXPECT_EQ(scale, f.value) << f.what;
        EXPECT_EQ(offset, f.value) << f.what;
        ASSERT_TRUE(SimFamiliesBCD::setCalibration(19, 0, ratios, offsets, 19));
    }
    EXPECT_EQ(KGetCalibrDataADC(19, 0, 32, &scale, &offset), 0x200);
}

TEST_F(Network, FamilyBCalibrationWriteKeepsTheOffsetInCounts) {
    openAll({19});
    float ratios[32] = {};
    int32_t offsets[32] = {};
    ASSERT_TRUE(SimFamiliesBCD::setCalibration(19, 0, ratios, offsets, 19));
    // The count of command 19 is taken first to show that a scale of 0, which would be the divisor
    // of the offset, is refused before the table is read.
    const uint64_t reads = SimFamiliesBCD::commands(19, 0, 19);
    EXPECT_EQ(KSetCalibrDataADC(19, 0, 3, 0.0, 1.0), 0x200);
    EXPECT_EQ(SimFamiliesBCD::commands(19, 0, 19), reads); // nothing was sent
    // The offset is stored in counts: -11.0 / 2.0 = -5.5 before the cut.
    EXPECT_EQ(KSetCalibrDataADC(19, 0, 3, 2.0, -11.0), 0);
    // 32 ratios of 4 bytes fill bytes 0 to 127 and the offsets in counts follow, so channel 3 lies
    // at 3 * 4 = 12 and at 128 + 12.
    uint8_t table[264];
    ASSERT_TRUE(SimFamiliesBCD::lastDefaultCalibration(19, 0, table));
    float ratio;
    int32_t counts;
    std::memcpy(&ratio, table + 12, 4);
    std::memcpy(&counts, table + 128 + 12, 4);
    EXPECT_EQ(ratio, 2.0f);
    EXPECT_EQ(counts, -5); // -5.5 truncated toward zero
    EXPECT_EQ(KSetCalibrDataADC(19, 0, 32, 2.0, 1.0), 0x200);
    EXPECT_EQ(KSetCalibrDataDAC(19, 0, 1, 2.0, 1.0), 0x200);
}

TEST_F(Network, InlineCalibrationWritesOfFamiliesCAndH) {
    openAll({12, 16});
    EXPECT_EQ(KSetCalibrDataADC(16, 0, 2, 0.125, 5.0), 0);
    // Channel 2 is 2 * 4 = 8 bytes into the array; 0.125 is exact in float, so plain equality
    // holds.
    EXPECT_EQ(get<float>(16, FIELD(DigitalResolChanADC) + 8), 0.125f);
    EXPECT_EQ(KSetCalibrDataADC(16, 0, 16, 0.125, 5.0), 0x200);
    EXPECT_EQ(KSetCalibrDataDAC(16, 0, 2, 0.125, 5.0), 0x200);
    SimControl::failNext(16, 0, 0x222080);
    EXPECT_EQ(KSetCalibrDataADC(16, 0, 2, 0.125, 5.0), 0x800);
    EXPECT_EQ(KSetCalibrDataADC(12, 0, 1, 1.0, 0.0), 0x200);
    EXPECT_EQ(KSetCalibrDataDAC(12, 0, 0, 1.0, 0.0), 0xFF00);
    SimControl::failNext(12, 0, 0x222080);
    EXPECT_EQ(KSetCalibrDataADC(12, 0, 0, 1.0, 0.0), 0x800);
}

TEST_F(Network, ReloadStoreAndDefaultsByDriverRequest) {
    openAll({12, 14, 16});
    using Call = int32_t (*)(int32_t, int32_t);
    // Both exports have the same form and differ here in the request they send, 0x222084 or
    // 0x222088.
    for (auto [call, code] :
         {std::pair<Call, uint32_t>{KReadCalibrData, 0x222084u}, {KSaveCalibrData, 0x222088u}}) {
        const uint64_t a = SimFamilies::requests(14, 0, code), c = SimFamiliesBCD::requests(16, 0, code);
        EXPECT_EQ(call(14, 0), 0);
        EXPECT_EQ(call(16, 0), 0);
        EXPECT_EQ(SimFamilies::requests(14, 0, code), a + 1);
        EXPECT_EQ(SimFamiliesBCD::requests(16, 0, code), c + 1);
        SimControl::failNext(16, 0, code);
        EXPECT_EQ(call(16, 0), 0x800);
        EXPECT_EQ(call(17, 0), 0x800); // not open: no driver handle
        EXPECT_EQ(call(12, 8), 0x100);
        EXPECT_EQ(call(13, 0), 0xFF00);
    }
    // The bad index comes back as 0x1100 here, not as the plain 0x100 of the loop above, while a
    // failed request stays 0x800.
    EXPECT_EQ(KSetDefaultCalibrData(12, 8), 0x1100);
    EXPECT_EQ(KSetDefaultCalibrData(12, 0), 0);
    SimControl::failNext(12, 0, 0x222080);
    EXPECT_EQ(KSetDefaultCalibrData(12, 0), 0x800);
}

// ---- synchronisation and time ----

TEST_F(Network, MasterRules) {
    openAll({14, 15, 16, 19});
    // Families A and E cannot become master: a non-zero request answers 0xFF00 and even clears a
    // flag that was 1. C and B accept it, and a value such as 7 is stored as 1.
    struct Case {
        int32_t type;
        int16_t before;
        int32_t master, want;
        int16_t after;
    } cases[] = {
        {14, 0, 1, 0xFF00, 0}, {14, 1, 1, 0xFF00, 0}, {14, 1, 0, 0, 0}, {14, 0, 0, 0, 0},
        {15, 1, 5, 0xFF00, 0}, {16, 0, 1, 0, 1},      {16, 1, 0, 0, 0}, {19, 0, 7, 0, 1},
    };
    for (const Case& c : cases) {
        put<int16_t>(c.type, FIELD(MasterSynchr), c.before);
        EXPECT_EQ(KSetMasterSynchr(c.type, 0, c.master), c.want)
            << c.type << " " << c.before << "->" << c.master;
        EXPECT_EQ(get<int16_t>(c.type, FIELD(MasterSynchr)), c.after) << c.type;
        int32_t flag = -1;
        EXPECT_EQ(KGetMasterSynchr(c.type, 0, &flag), 0);
        EXPECT_EQ(flag, c.after);
    }
    EXPECT_EQ(KSetMasterSynchr(13, 0, 1), 0xFF00);
    EXPECT_EQ(KSetMasterSynchr(14, 137, 1), 0x100);
}

TEST_F(Network, QuartzCommands) {
    openAll({16, 19});
    using Q = SimFamiliesBCD::Quartz;
    Q q0{};
    ASSERT_TRUE(SimFamiliesBCD::quartz(16, 0, &q0));
    EXPECT_EQ(KTrimmingQuartz(16, 0, -300), 0);
    // The magnitude must fit into 16 bits: 65535 is taken, and 65536 is refused on the negative
    // side as well.
    EXPECT_EQ(KTrimmingQuartz(16, 0, 65540), 0x200);
    EXPECT_EQ(KTrimmingQuartz(16, 0, -65536), 0x200);
    Q q1{};
    ASSERT_TRUE(SimFamiliesBCD::quartz(16, 0, &q1));
    // One trim more, although three calls were made: the two refused ones never reached the board.
    EXPECT_EQ(q1.trims, q0.trims + 1);
    EXPECT_EQ(q1.lastTrim, -300);
    EXPECT_EQ(KTrimmingQuartz(16, 0, 65535), 0);
    ASSERT_TRUE(SimFamiliesBCD::quartz(16, 0, &q1));
    EXPECT_EQ(q1.lastTrim, 65535);

    EXPECT_EQ(KStopSynhrQuartz(18, 0), 0xFF00);
    ASSERT_TRUE(SimFamiliesBCD::quartz(19, 0, &q0));
    EXPECT_EQ(KStopSynhrQuartz(19, 0), 0);
    ASSERT_TRUE(SimFamiliesBCD::quartz(19, 0, &q1));
    EXPECT_EQ(q1.stops, q0.stops + 1);
}

// File times count 100 ns units from 1601. 1970 begins at 11644473600 seconds, so one second later
// is 11644473601 * 10,000,000 units.
constexpr uint64_t kOneSecondAfter1970 = 116444736010000000ull;

TEST_F(Network, RecordTimesAsFileTimes) {
    openAll({14, 15, 16, 17, 19});
    // 0 seconds means no time and stays 0; it does not become the file time of 1970.
    struct Case {
        uint64_t seconds, fileTime;
    } cases[] = {
        {0, 0}, {1, kOneSecondAfter1970}, {1'700'000'000, (1'700'000'000ull + 11644473600ull) * 10'000'000}};
    for (int32_t type : {14, 15, 16, 17, 19}) {
        for (const Case& c : cases) {
            put<uint64_t>(type, FIELD(StartTime), c.seconds);
            // Five seconds after the start time, so that mixing up the two fields would show: 5 s
            // are 50,000,000 units. 0 stays 0.
            put<uint64_t>(type, FIELD(GPSTime), c.seconds + (c.seconds ? 5 : 0));
            uint32_t halves[2] = {7, 7};
            EXPECT_EQ(KGetStartTime(type, 0, halves), 0) << type;
            EXPECT_EQ((uint64_t(halves[1]) << 32) | halves[0], c.fileTime) << type << " " << c.seconds;
            EXPECT_EQ(KGetGPSTime(type, 0, halves), 0) << type;
            const uint64_t gps = c.seconds ? c.fileTime + 50'000'000 : 0;
            EXPECT_EQ((uint64_t(halves[1]) << 32) | halves[0], gps) << type;
        }
    }
    uint32_t halves[2] = {7, 7};
    EXPECT_EQ(KGetStartTime(18, 0, halves), 0xFF00);
    EXPECT_EQ(KGetStartTime(14, 137, halves), 0x100);
}

TEST_F(Network, StartTimeStoredThroughTheRecordOrTheBackEnd) {
    openAll({14, 15, 16, 19});
    for (int32_t type : {14, 15, 16, 19}) {
        EXPECT_EQ(KSetStartTime(type, 0, uint32_t(kOneSecondAfter1970), uint32_t(kOneSecondAfter1970 >> 32)),
                  0)
            << type;
        EXPECT_EQ(get<uint64_t>(type, FIELD(StartTime)), 1u) << type;
        // 12345 units lie just after the start of 1601; the refusal leaves the stored 1 in place.
        EXPECT_EQ(KSetStartTime(type, 0, 12345, 0), 0x200) << type; // before 1970
        EXPECT_EQ(get<uint64_t>(type, FIELD(StartTime)), 1u) << type;
        // 0 is accepted although it too precedes 1970, and clears the stored time.
        EXPECT_EQ(KSetStartTime(type, 0, 0, 0), 0) << type;
        EXPECT_EQ(get<uint64_t>(type, FIELD(StartTime)), 0u) << type;
    }
    EXPECT_EQ(KSetStartTime(17, 0, 0, 0), 0xFF00);
    EXPECT_EQ(KSetStartTime(18, 0, 0, 0), 0xFF00);
}

} // namespace
