// The path-change client against the service's listener and against a
// server of our own that keeps its backlog full or runs as another user.
#include "durnel_fixture.h"

#include "path_change_service.h"
#include "varnik/os/pathlib.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace durnel;
using namespace durnel::testing;

namespace {

// A file that cannot be opened gives an empty vector, so a missing record shows up as a failed
// comparison, not as an exception.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the service's listener for each test. What it receives is compared through the bytes it
// leaves in the record file.
class Message : public DurnelFixture {
protected:
    void SetUp() override {
        DurnelFixture::SetUp();
        std::string why;
        ASSERT_TRUE(listener.listen(why)) << why;
        record = tmp + "/record.bin";
        // The record file is named before start(), so the running listener has it from its first
        // message on.
        listener.setRecordFile(record);
        listener.start();
    }
    void TearDown() override {
        listener.stop();
        // An empty function takes away the check that ServerOfAnotherUserIsSentNothing installs;
        // left in place, it would refuse the sends of later tests.
        setPeerCheckForTests({});
        DurnelFixture::TearDown();
    }
    varnik::sim::PathChangeListener listener;
    std::string record;
};

TEST_F(Message, LayoutIsCodeUnitsAndAZeroUnit) {
    // The code takes four bytes, lowest first, then each UTF-16 unit takes two: 4 gives 4 0 0 0
    // and 'a' gives 0x61 0. The next check shows the sign kept (-2 is FE FF FF FF) and U+0416 as
    // 16 04.
    EXPECT_EQ(PathChangeMessage(4, u"ab"), (std::vector<uint8_t>{4, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(PathChangeMessage(-2, u"\u0416"),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x16, 0x04, 0, 0}));
    EXPECT_EQ(PathChangeMessage(5, u""), (std::vector<uint8_t>{5, 0, 0, 0, 0, 0}));
}

TEST_F(Message, SentUpTo4096BytesAndNotBeyond) {
    // 4 bytes of code, 2045 units of 2 bytes and a 2-byte zero unit make exactly 4096. One more
    // unit makes 4098, which is refused with 0.
    const std::u16string largest = u"/" + std::u16string(2044, u'a'); // 2045 units
    EXPECT_EQ(ChangePathByKytService(kCodeConfig, largest), 1);
    EXPECT_EQ(readFile(record), PathChangeMessage(kCodeConfig, largest));
    EXPECT_EQ(readFile(record).size(), 4096u);
    // Stored before the connection closed: the next query answers it.
    wchar_t buffer[4096];
    ASSERT_EQ(kpQueryDirConfig(buffer, 4096), kpOk);
    // The path was sent without a final separator and comes back with one.
    EXPECT_EQ(varnik::os::wideToUtf16(buffer), largest + u"/");

    // The first send left this file; without removing it the check below could not tell whether
    // the second message arrived.
    std::filesystem::remove(record);
    EXPECT_EQ(ChangePathByKytService(kCodeConfig, largest + u"a"), 0);
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(Message, EmptyPathIsSixBytes) {
    EXPECT_EQ(ChangePathByKytService(kCodeSignal, u""), 1);
    EXPECT_EQ(readFile(record), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
}

TEST_F(Message, ServerOfAnotherUserIsSentNothing) {
    setPeerCheckForTests([](int) { return false; });
    EXPECT_EQ(ChangePathByKytService(kCodeConfig, u16(tmp + "/x/")), 0);
    // Gives the listener time to write a record if something had been sent after all; an immediate
    // check could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(Message, ResolverSeesTheServiceAnswerRightAfterSending) {
    // The standard path library and sender: the service's store answers.
    DurnelDirs d;
    const std::string dir = tmp + "/newcfg/";
    // No wait stands between the set and the query, so this passes only if the new path is stored
    // by the time the sender returns 1.
    EXPECT_EQ(d.KytSetPath(u"DirConfig", u16(dir)), 1);
    EXPECT_EQ(u8(d.Durnel(u"DirConfig")), dir);
}

// A server whose backlog is full until it starts accepting.
TEST(MessageBusy, BacklogFullForHalfASecondStillDelivers) {
    const std::string path = LoggerPipePath();
    ASSERT_FALSE(path.empty());
    // bind fails with EADDRINUSE if a socket file is already at this path.
    unlink(path.c_str());
    const int server = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 0), 0);
    // Fill the backlog.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that a full backlog shows as EAGAIN from connect instead of stopping
        // the test here.
        const int f = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            close(f);
            break;
        }
        fillers.push_back(f);
    }
    ASSERT_FALSE(fillers.empty());
    const auto start = std::chrono::steady_clock::now();
    // The client needs its own thread: it has to keep trying while this one leaves the backlog
    // full for 500 ms.
    auto client = std::async(std::launch::async, [] { return ChangePathByKytService(kCodeSuffix, u"s1"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<uint8_t> got;
    // Connections are accepted in the order they were made, so the fillers come out before the
    // client's message.
    while (got.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        const int c = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(c, 0);
        uint8_t buffer[64];
        // Fillers sent nothing: they are closed without waiting.
        const ssize_t n = recv(c, buffer, sizeof buffer, MSG_DONTWAIT);
        // Nothing has arrived yet, which is true of a filler but also of a client that has
        // connected and not yet sent. The second read therefore waits up to 200 ms (200000
        // microseconds) before the connection is dropped.
        if (n < 0) {
            timeval tv{0, 200000};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t m = recv(c, buffer, sizeof buffer, 0);
            if (m > 0) got.assign(buffer, buffer + m);
        } else if (n > 0) {
            got.assign(buffer, buffer + n);
        }
        close(c);
    }
    EXPECT_EQ(client.get(), 1);
    EXPECT_EQ(got, PathChangeMessage(kCodeSuffix, u"s1"));
    for (int f : fillers)
        close(f);
    close(server);
    unlink(path.c_str());
}

TEST(MessageNoService, NothingListensGivesZero) {
    // With no socket file at the path the connection cannot be made, whatever an earlier test left
    // there.
    unlink(LoggerPipePath().c_str());
    EXPECT_EQ(ChangePathByKytService(kCodeConfig, u"/x/"), 0);
}

} // namespace
