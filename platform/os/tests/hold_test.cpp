#include <gtest/gtest.h>

#include "fork_util.h"
#include "varnik/os/hold.h"

using namespace varnik::os;
using varnik::os::testing::Forked;

TEST(HoldTest, HoldOfAKilledProcessIsFreeAgain) {
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), 0);
    Forked child([](Forked& self) {
        auto h = Hold::tryAcquire("Global\\Exclusive_13_0");
        if (!h) return 1;
        self.tellParent();
        self.waitParent(); // killed while holding
        return 0;
    });
    ASSERT_EQ(child.waitChild(), 'r');
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), child.pid());
    EXPECT_TRUE(Hold::isHeld("Global\\Exclusive_13_0"));
    EXPECT_FALSE(Hold::tryAcquire("Global\\Exclusive_13_0"));
    child.kill9();
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), 0);
    auto mine = Hold::tryAcquire("Global\\Exclusive_13_0");
    ASSERT_TRUE(mine);
    EXPECT_EQ(Hold::holder("Global\\Exclusive_13_0"), getpid());
}

TEST(HoldTest, TwoHoldsInOneProcessExcludeEachOther) {
    auto a = Hold::tryAcquire("Slot_1");
    ASSERT_TRUE(a);
    EXPECT_FALSE(Hold::tryAcquire("Slot_1"));
    auto b = Hold::tryAcquire("Slot_2");
    EXPECT_TRUE(b);
    a.reset();
    EXPECT_EQ(Hold::holder("Slot_1"), 0);
    EXPECT_TRUE(Hold::tryAcquire("Slot_1"));
}
