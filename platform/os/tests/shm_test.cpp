/*
 * Checks named shared memory blocks across handles and processes: who creates a block, which sizes
 * are accepted, and when the block goes away. The parameterized tests run once for each Variant,
 * whose options reach SharedMemory::open through the fixture's open(). Forked processes act as the
 * second user and take turns with the parent through tellParent, waitChild, tellChild and
 * waitParent, so each side looks at memory only after the other has written it. A block lives as
 * long as it has a live user, and a user that was killed does not count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fork_util.h"
#include "varnik/os/lowmem.h"
#include "varnik/os/shm.h"

using namespace varnik::os;
using varnik::os::testing::Forked;

namespace {

struct Variant {
    // Becomes part of the test name, so it has to be unique among the variants and made of letters
    // and digits.
    const char* label;
    ShmOptions options;
};
// GoogleTest finds this through the argument's namespace, so it has to stay beside Variant.
// Failure messages then show the label instead of raw bytes.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.label;
}

class SharedMemoryTest : public ::testing::TestWithParam<Variant> {
protected:
    std::unique_ptr<SharedMemory> open(std::string_view name, std::size_t size, OpenMode mode,
                                       std::error_code& ec) {
        return SharedMemory::open(name, size, mode, ec, GetParam().options);
    }
};

} // namespace

TEST_P(SharedMemoryTest, TwoProcessesSeeEachOthersWrites) {
    std::error_code ec;
    auto block = open("Global\\ShareTest", 1 << 16, OpenMode::CreateOrOpen, ec);
    ASSERT_TRUE(block) << ec.message();
    EXPECT_TRUE(block->created());
    auto* words = static_cast<volatile uint32_t*>(block->data());
    EXPECT_EQ(words[100], 0u); // a new block is zeroed
    if (GetParam().options.below4G) {
        EXPECT_TRUE(fitsIn32(block->data(), block->size()));
    }

    Forked child([&](Forked& self) {
        std::error_code cec;
        // Size 0 means take the block as it is, and no options are passed: the second process need
        // not know which kind of block was created. It must see all 65536 bytes.
        auto mine = SharedMemory::open("Global\\ShareTest", 0, OpenMode::OpenExisting, cec);
        if (!mine || mine->created() || mine->size() != (1u << 16)) return 1;
        auto* w = static_cast<volatile uint32_t*>(mine->data());
        w[1] = 0xC0FFEE;
        // The write comes before the signal, and the parent likewise writes words[2] before
        // tellChild(), so neither side checks a word too early.
        self.tellParent();
        self.waitParent();
        return w[2] == 0xBEEF ? 0 : 2;
    });
    ASSERT_EQ(child.waitChild(), 'r');
    EXPECT_EQ(words[1], 0xC0FFEEu);
    words[2] = 0xBEEF;
    child.tellChild();
    EXPECT_EQ(child.wait(), 0);
}

TEST_P(SharedMemoryTest, ModesAndSizesAreChecked) {
    std::error_code ec;
    // Has to run before anything creates ModeTest, since it checks the error for a missing block.
    EXPECT_FALSE(open("ModeTest", 4096, OpenMode::OpenExisting, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // Size 0 is valid just for opening an existing block; a call that may create one needs a real
    // size.
    EXPECT_FALSE(open("ModeTest", 0, OpenMode::CreateOrOpen, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);

    auto a = open("ModeTest", 4096, OpenMode::CreateNew, ec);
    ASSERT_TRUE(a) << ec.message();
    EXPECT_FALSE(open("ModeTest", 4096, OpenMode::CreateNew, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_FALSE(open("ModeTest", 8192, OpenMode::CreateOrOpen, ec)); // never shared with a wrong size
    EXPECT_EQ(ec, std::errc::invalid_argument);
    auto b = open("ModeTest", 4096, OpenMode::CreateOrOpen, ec);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->created());
    auto c = open("ModeTest", 0, OpenMode::OpenExisting, ec);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), 4096u);

    // Gone when the last user closes it, not before.
    a.reset();
    b.reset();
    // The handle returned here is a temporary that closes at the end of the statement, so c is
    // again the last user when it is reset below.
    EXPECT_TRUE(open("ModeTest", 0, OpenMode::OpenExisting, ec));
    c.reset();
    EXPECT_FALSE(open("ModeTest", 0, OpenMode::OpenExisting, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_P(SharedMemoryTest, BlockOfAKilledProcessIsMadeAfresh) {
    Forked child([&](Forked& self) {
        std::error_code cec;
        auto mine = SharedMemory::open("Local\\Orphan", 4096, OpenMode::CreateNew, cec, GetParam().options);
        if (!mine) return 1;
        // A pattern that a new, zeroed block cannot contain, so reading byte 10 later tells the
        // old block from a fresh one.
        std::memset(mine->data(), 0x5A, mine->size());
        self.tellParent();
        self.waitParent(); // killed here
        return 0;
    });
    ASSERT_EQ(child.waitChild(), 'r');
    std::error_code ec;
    {
        // Opened before the kill, so the block has a live user at the moment its creator dies.
        auto live = open("Local\\Orphan", 0, OpenMode::OpenExisting, ec);
        ASSERT_TRUE(live) << "a live user keeps the block";
        EXPECT_EQ(static_cast<unsigned char*>(live->data())[10], 0x5A);
        child.kill9();
        // The dead user does not make it vanish while we still have it.
        auto again = open("Local\\Orphan", 0, OpenMode::OpenExisting, ec);
        ASSERT_TRUE(again);
        EXPECT_EQ(static_cast<unsigned char*>(again->data())[10], 0x5A);
    }
    // The same again under another name, but this time the parent never opens the block while its
    // creator lives.
    Forked second([&](Forked& self) {
        std::error_code cec;
        auto mine = SharedMemory::open("Local\\Orphan2", 4096, OpenMode::CreateNew, cec, GetParam().options);
        if (!mine) return 1;
        std::memset(mine->data(), 0x5A, mine->size());
        self.tellParent();
        self.waitParent();
        return 0;
    });
    ASSERT_EQ(second.waitChild(), 'r');
    second.kill9();
    // Its only user died: the block is not kept, and another size is fine.
    EXPECT_FALSE(open("Local\\Orphan2", 0, OpenMode::OpenExisting, ec));
    // CreateNew would fail with file_exists if the dead process still counted as a user. The size
    // goes from 4096 to 8192, and byte 10 is 0 instead of 0x5A, so nothing of the old block is
    // reused.
    auto fresh = open("Local\\Orphan2", 8192, OpenMode::CreateNew, ec);
    ASSERT_TRUE(fresh) << ec.message();
    EXPECT_TRUE(fresh->created());
    EXPECT_EQ(fresh->size(), 8192u);
    EXPECT_EQ(static_cast<unsigned char*>(fresh->data())[10], 0);
}

// The option flags are positional: the first selects a file-backed block, the second one below 4
// GiB. Reordering the fields of ShmOptions would silently swap what these variants test.
INSTANTIATE_TEST_SUITE_P(Kinds, SharedMemoryTest,
                         ::testing::Values(Variant{"Posix", {}}, Variant{"FileBacked", {true, false}},
                                           Variant{"Below4G", {false, true}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SharedMemoryLargeTest, FileBackedBlockOfHundredsOfMegabytes) {
    std::error_code ec;
    const std::size_t size = std::size_t(300) << 20;
    auto big = SharedMemory::open("Global\\Large", size, OpenMode::CreateNew, ec, ShmOptions{true, false});
    ASSERT_TRUE(big) << ec.message();
    auto* bytes = static_cast<volatile unsigned char*>(big->data());
    // Touching just the last byte, at offset 314572799, shows that the mapping reaches its full
    // length without filling 300 MiB. The second handle must see it at the same offset.
    bytes[size - 1] = 7;
    auto other = SharedMemory::open("Global\\Large", 0, OpenMode::OpenExisting, ec);
    ASSERT_TRUE(other);
    EXPECT_EQ(static_cast<unsigned char*>(other->data())[size - 1], 7);
}
