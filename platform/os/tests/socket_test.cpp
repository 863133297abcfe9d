/*
 * Checks how pipe names become socket paths, when listenSocket may take a path over, and how a
 * peer's user is judged. listenSocket probes an existing socket by connecting to it, so a live
 * listener sees that probe as an ordinary connection. The server processes therefore answer an
 * exact number of connections through serve(), normally one probe and one talks(), and then exit.
 * Forked processes stand in for listeners that die, listeners that compete and a peer with another
 * user id.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fork_util.h"
#include "varnik/os/dirs.h"
#include "varnik/os/socket.h"

namespace fs = std::filesystem;
using namespace varnik::os;
using varnik::os::testing::Forked;

namespace {

// A failed mapping is reported here but does not stop the caller, which goes on with whatever path
// came back.
std::string pathOf(std::string_view pipe) {
    std::error_code ec;
    std::string p = pipeSocketPath(pipe, ec);
    EXPECT_FALSE(ec) << ec.message();
    return p;
}

// The peer sends one byte after accepting, so a connection that works is seen.
bool talks(const std::string& path) {
    std::error_code ec;
    const int fd = connectSocket(path, ec);
    if (fd < 0) return false;
    char c = 0;
    // A connect can succeed while the connection merely waits in the listener's queue. Waiting for
    // the byte proves that a process really accepted it.
    const bool ok = read(fd, &c, 1) == 1 && c == 'h';
    close(fd);
    return ok;
}

// Answers `count` connections; a listener's probe is one of them, and has
// gone again by the time it is answered.
int serve(int listener, int count) {
    // The count must match the connections that will be made: one too many and the process blocks
    // in accept. A probe may have hung up already, so the send suppresses SIGPIPE and its result
    // is ignored.
    for (int i = 0; i < count; ++i) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) return -1;
        (void)!send(c, "h", 1, MSG_NOSIGNAL);
        close(c);
    }
    return 0;
}

} // namespace

TEST(SocketTest, PipeNamesMapIntoTheRuntimeDirectory) {
    const std::string plain = pathOf("kds_host.1");
    EXPECT_EQ(pathOf("\\\\.\\pipe\\kds_host.1"), plain);
    EXPECT_EQ(fs::path(plain).parent_path(), runtimeDir());
    EXPECT_NE(pathOf("kds_host.2"), plain);
    // 151 characters do not fit into sun_path, which holds 108 bytes on Linux, so the path has to
    // be shortened. The names differ only in their last character, so plain cutting would give
    // both the same path.
    const std::string longA = pathOf(std::string(150, 'a') + "1");
    const std::string longB = pathOf(std::string(150, 'a') + "2");
    EXPECT_NE(longA, longB);
    for (const auto& p : {plain, longA, longB}) {
        // Strictly less, which leaves room for the terminating zero.
        EXPECT_LT(p.size(), sizeof(sockaddr_un::sun_path)) << p;
        EXPECT_EQ(p.substr(p.size() - 5), ".sock") << p;
    }
}

TEST(SocketTest, StaleFileIsReplacedALiveOneIsNot) {
    const std::string path = pathOf("\\\\.\\pipe\\Stale");
    // A listener that died leaves its socket file behind.
    Forked dead([&](Forked& self) {
        std::error_code ec;
        if (listenSocket(path, ec) < 0) return 1;
        self.tellParent();
        self.waitParent();
        return 0;
    });
    ASSERT_EQ(dead.waitChild(), 'r');
    // SIGKILL gives the process no chance to remove its socket file, which is the stale state the
    // next listener has to replace.
    dead.kill9();
    ASSERT_TRUE(fs::exists(path));

    Forked live([&](Forked& self) {
        std::error_code ec;
        const int fd = listenSocket(path, ec);
        if (fd < 0) return 1;
        self.tellParent();
        return serve(fd, 2) == 0 ? 0 : 2; // the probe below, then talks()
    });
    ASSERT_EQ(live.waitChild(), 'r');
    struct stat st {};
    // lstat examines the path itself without following a link, and unlike a connect it does not
    // use up one of the two connections the server answers.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::error_code ec;
    // This call's probe is the first of the two connections served, and talks() is the second.
    // With either one missing, live.wait() would not return.
    EXPECT_EQ(listenSocket(path, ec), -1); // a live listener keeps its socket
    EXPECT_EQ(ec, std::errc::address_in_use);
    EXPECT_TRUE(talks(path));
    EXPECT_EQ(live.wait(), 0);

    // Not a socket: left alone.
    const std::string other = pathOf("NotASocket");
    // An ordinary file under a pipe's path may be someone's data, so the call must fail and leave
    // all 4 bytes in place.
    std::ofstream(other) << "data";
    EXPECT_EQ(listenSocket(other, ec), -1);
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(fs::file_size(other), 4u);
}

// Two listeners that find the same stale file at once: one wins, and its
// socket is not removed by the other.
TEST(SocketTest, TwoListenersAtOnceOneWins) {
    for (int round = 0; round < 10; ++round) {
        // A new name each time, so no round meets the socket file of the one before. The rounds
        // are repeated because the outcome depends on timing.
        const std::string path = pathOf("Race" + std::to_string(round));
        auto body = [&](Forked& self) {
            // Both processes exist and wait here before either is released, which brings their
            // listenSocket calls as close together as possible.
            self.waitParent();
            std::error_code ec;
            const int fd = listenSocket(path, ec);
            // Reports w for the winner, l for a loser that found the address in use, and e for
            // another error, which fails the round.
            self.tellParent(fd >= 0 ? 'w' : ec == std::errc::address_in_use ? 'l' : 'e');
            if (fd < 0) return 0;
            return serve(fd, 2) == 0 ? 0 : 2; // the loser's probe, then talks()
        };
        Forked a(body), b(body);
        a.tellChild();
        b.tellChild();
        // Both reports are in before talks() connects, so the loser's probe has already been made
        // and talks() is the winner's second connection.
        const char ra = a.waitChild(), rb = b.waitChild();
        ASSERT_TRUE((ra == 'w' && rb == 'l') || (ra == 'l' && rb == 'w')) << ra << rb << " round " << round;
        EXPECT_TRUE(talks(path)) << "round " << round;
        EXPECT_EQ(a.wait(), 0);
        EXPECT_EQ(b.wait(), 0);
    }
}

TEST(SocketTest, PeerOfAnotherUserIsRefused) {
    std::error_code ec;
    const std::string path = pathOf("Peer");
    const int listener = listenSocket(path, ec);
    ASSERT_GE(listener, 0) << ec.message();
    // The connection completes in the listener's queue before accept is called, so one process can
    // play both ends without blocking.
    const int mine = connectSocket(path, ec);
    ASSERT_GE(mine, 0) << ec.message();
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(peerIsSameUser(accepted));
    close(accepted);
    close(mine);
    close(listener);
    if (geteuid() != 0) GTEST_SKIP() << "another user's peer needs root to make";

    // A socket opened to everybody on purpose, so that nobody can reach it.
    std::string tmpl = "/tmp/varnik-peer-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    // mkdtemp creates the directory with mode 0700. Others need the execute bit to reach the
    // socket inside; 0711 gives them that but no listing.
    ASSERT_EQ(chmod(tmpl.c_str(), 0711), 0);
    const std::string open = tmpl + "/s";
    const int wide = listenSocket(open, ec);
    ASSERT_GE(wide, 0) << ec.message();
    // Connecting needs write permission on the socket file, and listenSocket leaves it at 0600.
    // Without this the other user would be stopped at connect and peerIsSameUser would never be
    // asked.
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    Forked nobody([&](Forked& self) {
        // Root is given up last, since the group changes are no longer permitted after it.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            return 1;
        std::error_code cec;
        const int fd = connectSocket(open, cec);
        if (fd < 0) return 2;
        self.tellParent();
        // Keeps the connection open until the parent has checked the peer.
        self.waitParent();
        return 0;
    });
    ASSERT_EQ(nobody.waitChild(), 'r');
    const int theirs = accept(wide, nullptr, nullptr);
    ASSERT_GE(theirs, 0);
    EXPECT_FALSE(peerIsSameUser(theirs));
    nobody.tellChild();
    EXPECT_EQ(nobody.wait(), 0);
    close(theirs);
    close(wide);
    fs::remove_all(tmpl);
}
