// The ping cache and echo rules against a fake back-end, and one real echo
// on loopback where this process may open an ICMP socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "holmar_test_util.h"
#include "internal.h"

namespace {

// Checks how kfPing counts answers, caches them and finds the host in a name, without sending real
// echoes until the last test. FakeEcho takes the place of the echo back-end, notes addresses in an
// EchoLog and returns the payload it was given unless tuned otherwise. The fixture shares that
// log, because the back-end itself is moved into the library, and supplies a clock that tests push
// forward by hand. The return code and the number of echoes sent together tell a fresh answer from
// a cached one.
struct EchoLog {
    std::vector<uint32_t> sent; // addresses, host order
    int opens = 0;
};

class FakeEcho final : public holmar::EchoBackend {
public:
    explicit FakeEcho(std::shared_ptr<EchoLog> log) : log_(std::move(log)) {}
    bool availableAnswer = true;
    int failOpens = 0;
    std::vector<uint32_t> silent; // hosts that never answer
    bool corrupt = false;

    bool available() override { return availableAnswer; }
    bool open() override {
        ++log_->opens;
        // Counts down the failures: with failOpens at 1 the first call fails and the next
        // succeeds.
        return failOpens-- <= 0;
    }
    int echo(uint32_t address, const uint8_t* payload, std::size_t size, int,
             std::vector<uint8_t>& reply) override {
        // The address arrives in network order and is turned to match ip(). It is noted before the
        // silent hosts are sorted out, so unanswered echoes count as sent.
        log_->sent.push_back(ntohl(address));
        for (uint32_t s : silent)
            if (s == ntohl(address)) return 0;
        reply.assign(payload, payload + size);
        // Changes one byte and keeps the length, so only a comparison of the content can notice
        // it.
        if (corrupt) reply[5] = 'F';
        return 1;
    }
    void close() override {}

private:
    std::shared_ptr<EchoLog> log_;
};

uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

class Ping : public ::testing::Test {
protected:
    void install(std::function<void(FakeEcho&)> tune = {}) {
        auto fake = std::make_unique<FakeEcho>(log);
        // The fake must be tuned now, as it is moved away on the next line.
        if (tune) tune(*fake);
        holmar::setEchoBackendForTest(std::move(fake), [this] { return now; });
    }
    // The clock handed over by install() refers to this fixture, so it has to be replaced before
    // the fixture is gone.
    void TearDown() override { holmar::setEchoBackendForTest(nullptr); }

    std::shared_ptr<EchoLog> log = std::make_shared<EchoLog>();
    // Time is counted in days, which is why the tests add seconds divided by 86,400.
    double now = 46000.0;
};

TEST_F(Ping, AnswerIsCachedForFiveSeconds) {
    install();
    EXPECT_EQ(kfPingA("10.1.2.3", 4), 4);
    EXPECT_EQ(log->sent.size(), 4u);
    // A cached answer is the requested count plus one: 5 for 4, where four real answers give 4.
    EXPECT_EQ(kfPingW(u"10.1.2.3", 4), 5);
    EXPECT_EQ(log->sent.size(), 4u) << "a cached answer sends nothing";
    now += 4.9 / 86400;
    EXPECT_EQ(kfPingA("10.1.2.3", 2), 3);
    // Now 5.1 seconds after the first ping, the entry has expired, although it was used at 4.9: a
    // hit does not extend it. Two new echoes bring the total to six.
    now += 0.2 / 86400;
    EXPECT_EQ(kfPingA("10.1.2.3", 2), 2);
    EXPECT_EQ(log->sent.size(), 6u);
}

TEST_F(Ping, UnansweredHostIsCachedAsUnreachable) {
    install([](FakeEcho& f) { f.silent = {ip("10.9.9.9")}; });
    // Unanswered and cached as unreachable both return 0, so the number of echoes has to show that
    // the second call sent none.
    EXPECT_EQ(kfPingA("10.9.9.9", 4), 0);
    EXPECT_EQ(kfPingA("10.9.9.9", 4), 0);
    EXPECT_EQ(log->sent.size(), 4u);
    EXPECT_EQ(kfPingA("10.1.1.1", 0), 0) << "a count of 0 sends nothing";
    EXPECT_EQ(kfPingA("10.1.1.1", 3), 0) << "and is cached as unreachable";
    EXPECT_EQ(log->sent.size(), 4u);
}

TEST_F(Ping, ThirtyThirdHostEvictsTheFirst) {
    install();
    for (int i = 1; i <= 32; ++i)
        EXPECT_EQ(kfPingA(("10.0.1." + std::to_string(i)).c_str(), 1), 1);
    // Host 1 is still cached, but this use does not protect it: host 33 takes its place, and host
    // 2 stays.
    EXPECT_EQ(kfPingA("10.0.1.1", 1), 2);
    EXPECT_EQ(kfPingA("10.0.1.33", 1), 1);
    EXPECT_EQ(kfPingA("10.0.1.2", 1), 2);
    EXPECT_EQ(kfPingA("10.0.1.1", 1), 1) << "the first entry was overwritten";
}

TEST_F(Ping, WrongPayloadCountsAsNoAnswer) {
    install([](FakeEcho& f) { f.corrupt = true; });
    EXPECT_EQ(kfPingA("10.0.0.7", 4), 0);
    EXPECT_EQ(log->sent.size(), 4u);
}

TEST_F(Ping, NamesAndNetworkPaths) {
    install();
    struct Case {
        const char* host;
        int32_t result;
        uint32_t address;
    };
    const Case cases[] = {
        {"\\\\10.0.0.1\\data", 1, ip("10.0.0.1")},
        {"//10.0.0.2/share/dir", 1, ip("10.0.0.2")},
        {"localhost", 1, ip("127.0.0.1")},
        {"", -14, 0},
        {"\\\\", -14, 0},
        {"//", -14, 0},
        {"no-such-host.invalid", -19, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Cleared for each case so that the count below belongs to one host.
        log->sent.clear();
        EXPECT_EQ(kfPingA(c.host, 1), c.result);
        if (c.result > 0) {
            ASSERT_EQ(log->sent.size(), 1u);
            EXPECT_EQ(log->sent[0], c.address);
        }
    }
    EXPECT_EQ(kfPingW(nullptr, 1), -14);
    EXPECT_EQ(kfPingA(nullptr, 1), -14);
}

TEST_F(Ping, FailedOpenIsRetriedNextCall) {
    install([](FakeEcho& f) { f.failOpens = 1; });
    EXPECT_EQ(kfPingA("10.0.0.5", 2), -1);
    // The result is 2 and not 3, so the failed open left nothing in the cache.
    EXPECT_EQ(kfPingA("10.0.0.5", 2), 2);
    EXPECT_EQ(log->opens, 2);
}

TEST_F(Ping, NoIcmpSocketStaysMinusOne) {
    install([](FakeEcho& f) { f.availableAnswer = false; });
    EXPECT_EQ(kfPingA("10.0.0.5", 2), -1);
    EXPECT_EQ(kfPingA("10.0.0.6", 2), -1);
    // Availability is asked first; without it no open is tried.
    EXPECT_EQ(log->opens, 0);
}

TEST_F(Ping, NetworkPathsInExistenceChecks) {
    install([](FakeEcho& f) { f.silent = {ip("10.3.3.3")}; });
    // The host is pinged before the path is looked at: silence gives -20, a name that cannot be
    // resolved -19.
    EXPECT_EQ(kfFileExistsW(u"//10.3.3.3/share/f.txt"), -20);
    EXPECT_EQ(kfDirectoryExists(u"\\\\10.3.3.3\\share"), -20);
    EXPECT_EQ(kfFileExistsA("//10.3.3.3/share/f.txt"), -20);
    EXPECT_EQ(kfFileExistsW(u"//no-such-host.invalid/x"), -19);
    // An answering host: the path is then looked up locally.
    EXPECT_EQ(kfFileExistsW(u"//10.4.4.4/share/none"), 0);
    EXPECT_EQ(kfCreatePath(u"//10.3.3.3/share/d/f"), -20);
}

TEST(PingReal, LoopbackAnswers) {
    holmar::setEchoBackendForTest(nullptr);
    int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    // Either kind of socket will do, so the test is skipped only where both are denied.
    if (fd < 0) fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) GTEST_SKIP() << "this process may open no ICMP socket (neither datagram nor raw)";
    ::close(fd);
    EXPECT_EQ(kfPingA("127.0.0.1", 4), 4);
    EXPECT_EQ(kfPingA("127.0.0.1", 4), 5);
}

} // namespace
