#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "varnik/os/dirs.h"

namespace fs = std::filesystem;
using namespace varnik::os;

namespace {

// Points VARNIK_RUNTIME_DIR elsewhere for one test.
class RuntimeDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::getenv("VARNIK_RUNTIME_DIR");
        base_ = fs::path(saved_) / "dirs";
        fs::create_directories(base_);
    }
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

    if (geteuid() != 0) {
        use("/");
        EXPECT_TRUE(runtimeDir(ec).empty());
        EXPECT_EQ(ec, std::errc::permission_denied);
    }
}

TEST(DirsTest, SandboxDirectoriesComeFromTheEnvironment) {
    EXPECT_EQ(configDir(), fs::path(std::getenv("VARNIK_CONFIG_DIR")));
    EXPECT_EQ(dataDir(), fs::path(std::getenv("VARNIK_DATA_DIR")));
    EXPECT_EQ(logDir(), fs::path(std::getenv("VARNIK_LOG_DIR")));
}
