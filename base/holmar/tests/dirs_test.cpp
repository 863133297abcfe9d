// Deleting, measuring and copying trees, and the empty-file test.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>

#include "holmar_test_util.h"
#include "unprivileged.h"

namespace {

class Dirs : public ScratchTest {
protected:
    // Lists one level, directories included. A set makes the comparison independent of the order
    // in which the system returns entries.
    std::set<std::string> names(const std::string& rel) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(at(rel)))
            out.insert(e.path().filename().string());
        return out;
    }
};

// The two families report success differently: deleting a file gives 1, and 0 when the name is
// missing or is a directory, while deleting a directory gives 0 even when it is missing. A
// directory with something in it is refused with -117.
TEST_F(Dirs, DeleteFileAndDirectory) {
    spit(at("f"), "x");
    fs::create_directories(at("d"));
    EXPECT_EQ(kfDeleteFileW(w("missing").c_str()), 0);
    EXPECT_EQ(kfDeleteFileW(w("d").c_str()), 0);
    EXPECT_TRUE(fs::exists(at("d")));
    EXPECT_EQ(kfDeleteFileW(w("f").c_str()), 1);
    EXPECT_FALSE(fs::exists(at("f")));
    spit(at("g"), "x");
    EXPECT_EQ(kfDeleteFileA(at("g").c_str()), 1);
    EXPECT_EQ(kfDeleteFileW(nullptr), -10);
    EXPECT_EQ(kfDeleteFileA(nullptr), -10);

    spit(at("d/inside"), "x");
    EXPECT_EQ(kfDeleteDirectoryW(w("d").c_str()), -117);
    fs::remove(at("d/inside"));
    EXPECT_EQ(kfDeleteDirectoryW(w("d").c_str()), 0);
    EXPECT_EQ(kfDeleteDirectoryW(w("d").c_str()), 0) << "a missing directory";
    fs::create_directories(at("e"));
    EXPECT_EQ(kfDeleteDirectoryA(at("e").c_str()), 0);
    EXPECT_EQ(kfDeleteDirectoryA(nullptr), -10);
}

// The name also becomes the test's suffix, so it has to stay within letters, digits and
// underscores.
struct ExtensionCase {
    const char* name;
    const char16_t* extension; // null: none
    // The files expected to survive. The test adds the directory sub.txt itself.
    std::set<std::string> left;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExtensionCase.
void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.name;
}

class ByExtension : public Dirs, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ByExtension, DeletesMatchingFilesOnly) {
    // B.TXT checks that case is ignored, and c.txt.bak that ".txt" inside a name is not enough.
    for (const char* f : {"a.txt", "B.TXT", "c.txt.bak", "d.dat", "noext", "e.x", "f.x.y"})
        spit(at(f), "1");
    // A directory whose name matches the extension has to survive.
    fs::create_directories(at("sub.txt"));
    EXPECT_EQ(kfDeleteFilesInDirectoryByExtensionW(U(dir.string()).c_str(), GetParam().extension, false), 0);
    std::set<std::string> left = GetParam().left;
    left.insert("sub.txt");
    EXPECT_EQ(names(""), left);
}

// A leading dot makes no difference, and a null or empty extension removes the files whatever
// their names, noext included. "x." takes both e.x and f.x.y.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByExtension,
    ::testing::Values(ExtensionCase{"Bare", u"txt", {"c.txt.bak", "d.dat", "noext", "e.x", "f.x.y"}},
                      ExtensionCase{"Dotted", u".txt", {"c.txt.bak", "d.dat", "noext", "e.x", "f.x.y"}},
                      ExtensionCase{"None", nullptr, {}}, ExtensionCase{"Empty", u"", {}},
                      ExtensionCase{"TrailingDot", u"x.", {"a.txt", "B.TXT", "c.txt.bak", "d.dat", "noext"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dirs, ByExtensionRecursiveSkipsDotDirectories) {
    for (const char* f : {"a.log", "s/b.log", "s/t/c.log", ".hidden/d.log", "s/keep.txt"})
        spit(at(f), "1");
    // The last argument turns on recursion, which reaches s/t but leaves .hidden alone.
    EXPECT_EQ(kfDeleteFilesInDirectoryByExtensionA(dir.c_str(), "log", true), 0);
    EXPECT_FALSE(fs::exists(at("a.log")));
    EXPECT_FALSE(fs::exists(at("s/b.log")));
    EXPECT_FALSE(fs::exists(at("s/t/c.log")));
    EXPECT_TRUE(fs::exists(at(".hidden/d.log")));
    EXPECT_TRUE(fs::exists(at("s/keep.txt")));
    // Without an extension this clears the files directly in s and keeps its subdirectory. A
    // missing directory counts as success.
    EXPECT_EQ(kfDeleteAllFilesInDirectoryW(w("s").c_str()), 0);
    EXPECT_FALSE(fs::exists(at("s/keep.txt")));
    EXPECT_TRUE(fs::is_directory(at("s/t")));
    EXPECT_EQ(kfDeleteAllFilesInDirectoryW(w("none").c_str()), 0);
    EXPECT_EQ(kfDeleteAllFilesInDirectoryW(nullptr), -10);
}

TEST_F(Dirs, DeletePath) {
    for (const char* f : {"t/a", "t/s/b", "t/s/u/c"})
        spit(at(f), "1");
    EXPECT_EQ(kfDeletePathW(w("t").c_str()), 0);
    EXPECT_FALSE(fs::exists(at("t")));

    // A dot directory inside the tree is kept and turns the result into -115, but the ordinary
    // file beside it is still deleted.
    spit(at("t/.git/config"), "1");
    spit(at("t/x"), "1");
    EXPECT_EQ(kfDeletePathW(w("t").c_str()), -115);
    EXPECT_TRUE(fs::exists(at("t/.git/config")));
    EXPECT_FALSE(fs::exists(at("t/x")));

    EXPECT_EQ(kfDeletePathW(w("none").c_str()), 0);
    // The wide and narrow forms answer null with different codes.
    EXPECT_EQ(kfDeletePathW(nullptr), -10);
    EXPECT_EQ(kfDeletePathA(nullptr), -15);
}

TEST_F(Dirs, DeletePathNeverFollowsLinks) {
    spit(at("outside/precious"), "1");
    spit(at("tree/file"), "1");
    // Both kinds of link must be removed as links, with their targets outside the tree left as
    // they were.
    fs::create_directory_symlink(at("outside"), at("tree/link"));
    fs::create_symlink(at("outside/precious"), at("tree/filelink"));
    EXPECT_EQ(kfDeletePathW(w("tree").c_str()), 0);
    EXPECT_FALSE(fs::exists(at("tree")));
    EXPECT_TRUE(fs::exists(at("outside/precious")));

    fs::create_directory_symlink(at("outside"), at("toplink"));
    EXPECT_EQ(kfDeletePathW(w("toplink").c_str()), 0);
    // symlink_status looks at the link itself; a plain exists would follow it and miss a link left
    // dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("toplink"))));
    EXPECT_TRUE(fs::exists(at("outside/precious")));
}

TEST_F(Dirs, DeletePathReportsAnUnlistableTree) {
    if (varnik::testing::reranUnprivileged()) return; // root lists every directory
    fs::create_directories(at("closed/inner"));
    fs::permissions(at("closed"), fs::perms::none);
    EXPECT_EQ(kfDeletePathW(w("closed").c_str()), -115);
    // Gives access back, as an unprivileged process could not clean up the directory otherwise.
    fs::permissions(at("closed"), fs::perms::owner_all);
}

// What a closed directory refuses; root is refused nothing, so the test needs another user.
TEST_F(Dirs, ClosedDirectoryErrors) {
    if (varnik::testing::reranUnprivileged()) return;
    spit(at("closed/f.txt"), "1");
    fs::create_directories(at("closed/sub"));
    // Read and execute without write: the entries can be listed and reached, so what fails is the
    // change to the directory itself.
    fs::permissions(at("closed"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* name;
        int32_t got, expected;
    };
    // The calls run while this array is being initialised, with the directory still closed; the
    // loop afterwards just compares results.
    const Case cases[] = {
        {"kfDeleteFileW", kfDeleteFileW(w("closed/f.txt").c_str()), -115},
        {"kfDeleteAllFilesInDirectoryW", kfDeleteAllFilesInDirectoryW(w("closed").c_str()), -115},
        {"by extension", kfDeleteFilesInDirectoryByExtensionW(w("closed").c_str(), u"txt", true), -115},
        {"kfDeleteDirectoryW", kfDeleteDirectoryW(w("closed/sub").c_str()), -116},
        {"kfCreateNewDirectory", kfCreateNewDirectory(w("closed/new").c_str()), -17},
        {"kfCreatePath", kfCreatePath(w("closed/new/f.txt").c_str()), -17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_TRUE(fs::exists(at("closed/f.txt")));
    fs::permissions(at("closed"), fs::perms::owner_all);
}

TEST_F(Dirs, TreeSize) {
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(dir.c_str(), &vfs), 0);
    const uint64_t cluster = vfs.f_frsize;
    spit(at("one"), "x");
    spit(at("empty"), "");
    // One byte more than a block, so it has to occupy two.
    spit(at("sub/big"), std::string(cluster + 1, 'b'));
    spit(at(".dot/ignored"), "12345");
    // Starting from 7 shows that the call sets the totals and does not add to them.
    uint64_t bytes = 7, allocated = 7;
    ASSERT_EQ(kfGetDirectorySizeInBytesW(U(dir.string()).c_str(), &bytes, &allocated), 0);
    // With 4096-byte blocks this is 1 + 4097 = 4098 bytes, and 4096 + 8192 = 12288 allocated. The
    // empty file adds nothing and the dot directory is not counted.
    EXPECT_EQ(bytes, 1 + cluster + 1);
    EXPECT_EQ(allocated, cluster + 2 * cluster);

    spit(at("single/one"), "x");
    ASSERT_EQ(kfGetDirectorySizeInBytesA(at("single").c_str(), &bytes, &allocated), 0);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(allocated, cluster) << "1 byte on a volume of " << cluster << "-byte blocks";

    EXPECT_EQ(kfGetDirectorySizeInBytesW(w("none").c_str(), &bytes, &allocated), -101);
    EXPECT_EQ(bytes, 0u);
    // The byte total is reset to 0 even when the call is refused for the missing second pointer.
    bytes = 5;
    EXPECT_EQ(kfGetDirectorySizeInBytesW(w("single").c_str(), &bytes, nullptr), -10);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(Dirs, CopyFolderPlacement) {
    spit(at("src/a"), "A");
    spit(at("src/s/b"), "B");
    fs::create_symlink("a", at("src/link"));
    fs::create_directories(at("existing"));
    // An existing destination receives the folder under its own name, as existing/src. A
    // destination that does not exist becomes the copy itself, so the file below is fresh/a.
    EXPECT_EQ(kfCopyFolderW(w("src").c_str(), w("existing").c_str()), 0);
    EXPECT_EQ(slurp(at("existing/src/s/b")), "B");
    EXPECT_TRUE(fs::is_symlink(at("existing/src/link")));
    EXPECT_EQ(kfCopyFolderW(w("src/").c_str(), w("fresh").c_str()), 0);
    EXPECT_EQ(slurp(at("fresh/a")), "A");
    EXPECT_EQ(kfCopyFolderW(w("none").c_str(), w("fresh2").c_str()), -101);
    EXPECT_EQ(kfCopyFolderW(nullptr, w("x").c_str()), -10);
    EXPECT_EQ(kfCopyFolderW(w("src").c_str(), w("src/s").c_str()), -108) << "a copy into itself";
    EXPECT_EQ(kfCopyFolderA(nullptr, "x"), -108) << "an empty source goes on to the copy, which fails";

    EXPECT_EQ(kfCopyFolderW(w("src").c_str(), w("new/deeper/copy").c_str()), 0)
        << "a new destination gets the folders that lead to it";
    EXPECT_EQ(slurp(at("new/deeper/copy/s/b")), "B");

    // A read-only folder is filled first and made read-only after.
    spit(at("ro/sealed/inner"), "I");
    // Without write permission on the source folder, a copy that set the mode first could not
    // create inner inside it.
    fs::permissions(at("ro/sealed"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(kfCopyFolderW(w("ro").c_str(), w("ro-copy").c_str()), 0);
    EXPECT_EQ(slurp(at("ro-copy/sealed/inner")), "I");
    EXPECT_EQ(fs::status(at("ro-copy/sealed")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_exec);
    // Write permission is needed again to remove what lies in these folders.
    fs::permissions(at("ro/sealed"), fs::perms::owner_all);
    fs::permissions(at("ro-copy/sealed"), fs::perms::owner_all);

    // A FIFO makes the copy report failure, yet the regular file a still arrives.
    ASSERT_EQ(mkfifo(at("src/fifo").c_str(), 0600), 0);
    EXPECT_EQ(kfCopyFolderW(w("src").c_str(), w("third").c_str()), -108) << "an entry that cannot be copied";
    EXPECT_EQ(slurp(at("third/a")), "A");
}

TEST_F(Dirs, IsFileEmpty) {
    struct Case {
        const char* name;
        std::string bytes;
        // Expected answers with the second argument true and false, in that order.
        int32_t text, binary;
    };
    // A whole UTF-8 mark counts as empty either way, while two bytes of it are data. 0x1A ends the
    // text, so it is empty in text mode but not in binary. The literal before "after" is split
    // because the hex escape would otherwise take in the letters a and f.
    const Case cases[] = {
        {"empty", "", 1, 1},
        {"mark", "\xEF\xBB\xBF", 1, 1},
        {"markAndText", "\xEF\xBB\xBFx", 0, 0},
        {"halfMark", "\xEF\xBBx", 0, 0},
        {"ctrlZ",
         "\x1A"
         "after",
         1, 0},
        {"markCtrlZ", "\xEF\xBB\xBF\x1A", 1, 0},
        {"text", "x", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit(at(c.name), c.bytes);
        EXPECT_EQ(kfIsFileEmptyW(w(c.name).c_str(), true), c.text);
        EXPECT_EQ(kfIsFileEmptyW(w(c.name).c_str(), false), c.binary);
        EXPECT_EQ(kfIsFileEmptyA(at(c.name).c_str(), false), c.binary);
    }
    EXPECT_EQ(kfIsFileEmptyW(w("none").c_str(), true), -100);
    EXPECT_EQ(kfIsFileEmptyW(nullptr, true), -10);
    EXPECT_EQ(kfIsFileEmptyA(nullptr, true), -106) << "the check answers -15, which goes on to the open";
}

} // namespace
