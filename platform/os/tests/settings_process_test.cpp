#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "fork_util.h"
#include "varnik/os/dirs.h"
#include "varnik/os/settings.h"

using namespace varnik::os;
using varnik::os::testing::Forked;
namespace st = varnik::os::settings;

TEST(SettingsProcessTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 40;
    auto body = [](const char* who) {
        return [who](Forked& self) {
            self.waitParent();
            for (int i = 0; i < kWrites; ++i)
                if (!st::setString(Root::User, "Software/KYT/Shared", std::string(who) + std::to_string(i),
                                   who))
                    return 1;
            // The same value written by both: one of the two texts, never a mix.
            if (!st::setString(Root::User, "Software/KYT/Shared", "Both", who)) return 2;
            return 0;
        };
    };
    Forked a(body("a")), b(body("b"));
    a.tellChild();
    b.tellChild();
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    for (const char* who : {"a", "b"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(st::getString(Root::User, "Software/KYT/Shared", std::string(who) + std::to_string(i)),
                      who);
    auto both = st::getString(Root::User, "Software/KYT/Shared", "Both");
    ASSERT_TRUE(both);
    EXPECT_TRUE(*both == "a" || *both == "b");
}

// A file system hands the inode number of a replaced file to the next new
// one, so two writes by another process can bring back the number (and size)
// of the file a reader parsed last; with coarse timestamps (one clock tick
// per few milliseconds) the modification time can match too, which the
// writer here makes sure of. The reader must still see the last write.
TEST(SettingsProcessTest, ReaderSeesEveryWriteOfAnotherProcess) {
    const std::string file = (configDir() / "user.ini").string();
    for (uint32_t round = 0; round < 10; ++round) {
        const uint32_t base = 100 + round * 10; // three digits: every file of a round has one size
        ASSERT_TRUE(st::setDword(Root::User, "Software/KYT/Seen", "n", base));
        ASSERT_EQ(st::getDword(Root::User, "Software/KYT/Seen", "n"), base);
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        Forked writer([&](Forked&) {
            if (!st::setDword(Root::User, "Software/KYT/Seen", "n", base + 1) ||
                !st::setDword(Root::User, "Software/KYT/Seen", "n", base + 2))
                return 1;
            const timespec times[2] = {before.st_atim, before.st_mtim};
            return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 ? 0 : 2;
        });
        ASSERT_EQ(writer.wait(), 0);
        ASSERT_EQ(st::getDword(Root::User, "Software/KYT/Seen", "n"), base + 2) << "round " << round;
    }
}
