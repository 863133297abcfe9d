/*
 * Checks how runtimeDir picks, creates and vets the directory named by the environment, and that
 * the config, data and log directories come from their own variables. The fixture works below the
 * runtime directory it was started with and restores that variable afterwards. A test builds a
 * directory in some state, points the variable at it with use() and looks at the returned path,
 * the error code and the mode on disk. Environment and umask belong to the process, so tests that
 * change them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "unprivileged.h"
#include "varnik/os/dirs.h"

namespace fs = std::filesystem;
using namespace varnik::os;

namespace {

// Points VARNIK_RUNTIME_DIR elsewhere for one test.
class RuntimeDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable must already be set, since a std::string cannot be assigned from a null
        // pointer.
        saved_ = std::getenv("VARNIK_RUNTIME_DIR");
        base_ = fs::path(saved_) / "dirs";
        fs::create_directories(base_);
    }
    // GoogleTest runs this after a failed ASSERT too, so the next test starts from the original
    // directory.
    void TearDown() override { setenv("VARNIK_RUNTIME_DIR", saved_.c_str(), 1); }
    void use(const fs::path& p) { setenv("VARNIK_RUNTIME_DIR", p.c_str(), 1); }
    std::string saved_;
    fs::path base_;
};

} // namespace

TEST_F(RuntimeDirTest, CreatedPrivate) {
    fs::path p = base_ / "fresh" / "run";
    use(p);
    std::error_code ec;
    EXPECT_EQ(runtimeDir(ec), p);
    ASSERT_FALSE(ec) << ec.message();
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RuntimeDirTest, RefusesDirectoriesOthersMayWriteOrOwn) {
    fs::path open = base_ / "open";
    fs::create_directories(open);
    chmod(open.c_str(), 0770);
    use(open);
    std::error_code ec;
    EXPECT_TRUE(runtimeDir(ec).empty());
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_THROW(runtimeDir(), std::system_error);

    fs::path link = base_ / "link";
    fs::create_directory_symlink(base_, link);
    use(link);
    EXPECT_TRUE(runtimeDir(ec).empty());
    EXPECT_TRUE(ec);
}

// "/" belongs to root: for any other user it is another user's directory.
TEST_F(RuntimeDirTest, RefusesADirectoryOfAnotherUser) {
    if (varnik::testing::reranUnprivileged()) return;
    use("/");
    std::error_code ec;
    EXPECT_TRUE(runtimeDir(ec).empty());
    EXPECT_EQ(ec, std::errc::permission_denied);
}

// Our default directory, found open to others' eyes, is closed to them; a
// directory the caller names keeps its mode.
TEST_F(RuntimeDirTest, DefaultDirectoryIsMadePrivateANamedOneKeepsItsMode) {
    const char* xdgOld = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the environment changes, because setenv or unsetenv may invalidate the
    // pointer. Later xdgOld is only compared with null, which tells an unset variable from an
    // empty one.
    const std::string xdgSaved = xdgOld ? xdgOld : "";
    const fs::path xdg = base_ / "xdg";
    fs::create_directories(xdg / "varnik");
    // The mode create_directories gives depends on the umask; chmod fixes the starting point at
    // 0755, so 0700 below must be runtimeDir's doing.
    ASSERT_EQ(chmod((xdg / "varnik").c_str(), 0755), 0);
    unsetenv("VARNIK_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    std::error_code ec;
    EXPECT_EQ(runtimeDir(ec), xdg / "varnik");
    EXPECT_FALSE(ec) << ec.message();
    struct stat st {};
    ASSERT_EQ(stat((xdg / "varnik").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (xdgOld)
        setenv("XDG_RUNTIME_DIR", xdgSaved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");

    const fs::path named = base_ / "named";
    fs::create_directories(named);
    ASSERT_EQ(chmod(named.c_str(), 0755), 0);
    use(named);
    EXPECT_EQ(runtimeDir(ec), named);
    EXPECT_FALSE(ec) << ec.message();
    ASSERT_EQ(stat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// The umask belongs to the whole process: threads making directories at the
// same moment must leave it as it was.
TEST_F(RuntimeDirTest, ThreadsMakingDirectoriesLeaveTheUmaskAlone) {
    const mode_t before = umask(022);
    for (int round = 0; round < 100; ++round) {
        // A new path for each round, so the threads compete to create several levels and not just
        // the last.
        const fs::path p = base_ / "race" / std::to_string(round) / "a" / "b";
        use(p);
        // A starting gate: the threads count it down from 8 and spin until it reaches 0, so their
        // calls overlap.
        std::atomic<int> waiting{8};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                std::error_code ec;
                runtimeDir(ec);
            });
        for (auto& t : threads)
            t.join();
        // The umask can only be read by setting it; writing 022 again keeps the expected value in
        // place.
        const mode_t now = umask(022);
        ASSERT_EQ(now, 022) << "round " << round;
        struct stat st {};
        ASSERT_EQ(stat((base_ / "race" / std::to_string(round)).c_str(), &st), 0);
        // Under umask 022 a plain mkdir with 0777 would leave 0755 here.
        EXPECT_EQ(st.st_mode & 0777, 0700u); // the parents made on the way too
    }
    umask(before);
}

TEST(DirsTest, SandboxDirectoriesComeFromTheEnvironment) {
    EXPECT_EQ(configDir(), fs::path(std::getenv("VARNIK_CONFIG_DIR")));
    EXPECT_EQ(dataDir(), fs::path(std::getenv("VARNIK_DATA_DIR")));
    EXPECT_EQ(logDir(), fs::path(std::getenv("VARNIK_LOG_DIR")));
}
