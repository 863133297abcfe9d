// What a process leaves behind when its peer or its predecessor has gone: a
// write to a socket whose reader left is an error, not a signal, and a shared
// block that only dead processes had open is removed by the next one that
// looks, while a block in use is never touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "fork_util.h"
#include "varnik/os/dirs.h"
#include "varnik/os/names.h"
#include "varnik/os/shm.h"
#include "varnik/os/socket.h"

using namespace varnik::os;
using varnik::os::testing::Forked;

namespace {

// The lock file's presence stands for a block not yet removed. An error from exists() counts as
// absent, while runtimeDir() without an error code throws.
bool lockFileExists(std::string_view name) {
    std::error_code ec;
    return std::filesystem::exists(runtimeDir() / (objectFileName(name) + ".lock"), ec);
}

bool signalIsDefault(int sig) {
    struct sigaction now {};
    // With a null new action, sigaction only reads the current one.
    sigaction(sig, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

} // namespace

TEST(SendAll, APeerThatLeftIsAnErrorNotASignal) {
    // In a child with SIGPIPE at its default action: a signal would end it.
    Forked child([](Forked&) {
        signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
        // The peer is gone before the first byte is sent, so every round must fail.
        close(fds[1]);
        std::vector<char> bytes(65536, 'x');
        std::error_code ec;
        for (int i = 0; i < 4; ++i) {
            sendAll(fds[0], bytes.data(), bytes.size(), ec);
            if (ec != std::errc::broken_pipe && ec != std::errc::connection_reset) return 2;
        }
        // sendAll must not get its result by changing the signal's action for the whole process;
        // exit code 3 would show that.
        return signalIsDefault(SIGPIPE) ? 0 : 3;
    });
    // Death by SIGPIPE, signal 13, would come back from wait() as 128 + 13 = 141.
    EXPECT_EQ(child.wait(), 0);
}

TEST(SendAll, EveryByteArrivesInOrder) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // 3 MiB is far more than a socket buffer usually holds, so sending has to overlap with the
    // reader's work.
    std::vector<unsigned char> out(3 << 20), in(out.size());
    // The product repeats every 256 bytes; the shifted term adds one every 4096, so byte 0 is 0
    // and byte 4096 is 1. A block displaced by 4096 bytes therefore fails the comparison.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(i * 31 + (i >> 12));
    // The fork gives the child its own copy of both vectors, so it can compare what it read with
    // the pattern without asking the parent.
    Forked reader([&](Forked&) {
        // The child's copy of the sending end would otherwise keep read() from reporting end of
        // stream if the parent stopped early.
        close(fds[0]);
        std::size_t got = 0;
        while (got < in.size()) {
            ssize_t n = read(fds[1], in.data() + got, in.size() - got);
            if (n <= 0) return 1;
            got += static_cast<std::size_t>(n);
        }
        return std::memcmp(in.data(), out.data(), in.size()) == 0 ? 0 : 2;
    });
    // With the parent's copy of the reading end closed, a reader that dies makes the send fail
    // instead of block.
    close(fds[1]);
    std::error_code ec;
    EXPECT_EQ(sendAll(fds[0], out.data(), out.size(), ec), out.size());
    EXPECT_FALSE(ec) << ec.message();
    close(fds[0]);
    EXPECT_EQ(reader.wait(), 0);
}

TEST(SendAll, AFullNonBlockingSocketSaysTryAgain) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    // Nobody reads, and 64 MiB is meant to exceed the buffer, so sendAll must return the part
    // already accepted together with the error.
    std::vector<char> bytes(64 << 20, 'y');
    std::error_code ec;
    const std::size_t n = sendAll(fds[0], bytes.data(), bytes.size(), ec);
    EXPECT_EQ(ec, std::errc::resource_unavailable_try_again);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, bytes.size());
    close(fds[0]);
    close(fds[1]);
}

TEST(SendAll, AFullNonBlockingSocketIsWaitedForWhenAsked) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    std::vector<char> fill(64 << 20, 'z');
    std::error_code ec;
    // Fills the socket first, so the second send finds no room until the reader starts.
    const std::size_t buffered = sendAll(fds[0], fill.data(), fill.size(), ec);
    ASSERT_EQ(ec, std::errc::resource_unavailable_try_again);
    // A reader that starts late takes everything; the writer waits for it.
    const std::size_t total = buffered + (1 << 20);
    Forked reader([&](Forked&) {
        close(fds[0]);
        usleep(100'000);
        std::vector<char> in(1 << 16);
        std::size_t got = 0;
        while (got < total) {
            const ssize_t n = read(fds[1], in.data(), in.size());
            // SOCK_NONBLOCK applies to both ends, so an empty socket gives EAGAIN here and the
            // reader tries again after a millisecond. End of stream before total bytes is a
            // failure.
            if (n > 0)
                got += std::size_t(n);
            else if (n < 0 && errno == EAGAIN)
                usleep(1000);
            else
                return 1;
        }
        return 0;
    });
    close(fds[1]);
    // The count covers this call's 1 MiB, not the bytes buffered earlier. ec still holds the
    // try-again error from the fill, so the next check also needs sendAll to clear it.
    EXPECT_EQ(sendAll(fds[0], fill.data(), 1 << 20, ec, 5000), std::size_t(1) << 20);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(reader.wait(), 0);
    close(fds[0]);
}

// The label becomes part of the block's name and of the test's name, so it must be unique and made
// of characters GoogleTest accepts there.
struct LeftoverCase {
    const char* label;
    ShmOptions options;
};
// GoogleTest finds this by argument lookup and prints the label instead of the struct's raw bytes.
void PrintTo(const LeftoverCase& c, std::ostream* os) {
    *os << c.label;
}
class Leftovers : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftovers, ABlockOfDeadProcessesGoesWhenTheNextOneLooks) {
    const std::string name = std::string("Global\\LeftoverTest.") + GetParam().label;
    // One dead user, then two. The second round reuses the name, so it also shows that a removed
    // block can be made again.
    for (int users = 1; users <= 2; ++users) {
        // Held by pointer because Forked's destructor kills its child: a copy made when the vector
        // grows would end the process too early.
        std::vector<std::unique_ptr<Forked>> dead;
        for (int i = 0; i < users; ++i) {
            dead.push_back(std::make_unique<Forked>([&](Forked& self) {
                std::error_code cec;
                auto b = SharedMemory::open(name, 1 << 20, OpenMode::CreateOrOpen, cec, GetParam().options);
                if (!b) return 1;
                self.tellParent();
                self.waitParent();
                return 0;
            }));
            // The child reports only after its open succeeded, so the block is in use before
            // anyone is killed.
            ASSERT_EQ(dead.back()->waitChild(), 'r');
        }
        for (auto& d : dead)
            d->kill9(); // none of them closes the block
        EXPECT_TRUE(lockFileExists(name));
        std::error_code ec;
        EXPECT_TRUE(removeUnusedSharedMemory(name, ec)) << ec.message();
        EXPECT_FALSE(lockFileExists(name));
        std::error_code oec;
        // Opening without creating must fail as well: the block itself has to be gone, not just
        // its lock file.
        EXPECT_FALSE(SharedMemory::open(name, 0, OpenMode::OpenExisting, oec, GetParam().options));
        EXPECT_EQ(oec, std::errc::no_such_file_or_directory);
    }
}

TEST_P(Leftovers, ABlockInUseIsLeftAlone) {
    const std::string name = std::string("Global\\InUseTest.") + GetParam().label;
    Forked user([&](Forked& self) {
        std::error_code cec;
        auto b = SharedMemory::open(name, 1 << 20, OpenMode::CreateOrOpen, cec, GetParam().options);
        if (!b) return 1;
        // Words 7 and 8 carry one mark in each direction, which proves that both processes map the
        // same memory and that the refused removal did not replace it.
        static_cast<volatile uint32_t*>(b->data())[7] = 0xFEED;
        self.tellParent();
        self.waitParent();
        return static_cast<volatile uint32_t*>(b->data())[8] == 0xBEE ? 0 : 2;
    });
    ASSERT_EQ(user.waitChild(), 'r');
    std::error_code ec;
    // False with no error means the block is in use; a failure would set ec.
    EXPECT_FALSE(removeUnusedSharedMemory(name, ec));
    EXPECT_FALSE(ec) << ec.message();
    auto mine = SharedMemory::open(name, 0, OpenMode::OpenExisting, ec, GetParam().options);
    ASSERT_TRUE(mine) << ec.message();
    EXPECT_FALSE(mine->created());
    EXPECT_EQ(static_cast<volatile uint32_t*>(mine->data())[7], 0xFEEDu);
    static_cast<volatile uint32_t*>(mine->data())[8] = 0xBEE;
    user.tellChild();
    // The child's mapping is closed when its function returns, so after this wait the parent is
    // the last user.
    EXPECT_EQ(user.wait(), 0);
    mine.reset(); // the last user removes it
    EXPECT_FALSE(lockFileExists(name));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Leftovers,
                         ::testing::Values(LeftoverCase{"memory", {}}, LeftoverCase{"file", {true, false}},
                                           LeftoverCase{"low", {true, true}}),
                         [](const auto& info) { return std::string(info.param.label); });

// A plain TEST, run once and not for each kind. True means that nothing is left, and looking must
// not leave a lock file behind.
TEST(Leftovers, NothingThereIsNothingToDo) {
    std::error_code ec;
    EXPECT_TRUE(removeUnusedSharedMemory("Global\\NeverMade", ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(lockFileExists("Global\\NeverMade"));
}
