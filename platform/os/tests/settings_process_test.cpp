#include <gtest/gtest.h>

#include "fork_util.h"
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
