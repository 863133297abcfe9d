// For tests of what a user is refused (a closed directory, a read-only file,
// a directory of another user): root is refused nothing, so under root such
// a test runs again in a child process as an unprivileged user (uid and gid
// 65534, no supplementary groups, dropped by setpriv) whose temporary
// directory is a scratch directory that user owns. CI runs as root, and the
// permission cases are checked there all the same.
//
//     TEST_F(Dirs, ClosedDirectoryErrors) {
//         if (varnik::testing::reranUnprivileged()) return;
//         ... the body, run by a user who is not root ...
//     }
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace varnik::testing {

inline constexpr uid_t kUnprivilegedId = 65534;

// False when this process is not root: the caller runs the body itself. As
// root, runs this one test in a child as the unprivileged user, reports its
// failure as this test's, and returns true: the caller returns at once.
inline bool reranUnprivileged() {
    if (::geteuid() != 0) return false;
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !fs::exists("/usr/bin/setpriv")) {
        ADD_FAILURE() << "root, and no way to run the test as another user (setpriv, /proc/self/exe)";
        return true;
    }
    std::string tmpl = "/tmp/varnik-unprivileged-XXXXXX";
    if (!::mkdtemp(tmpl.data()) || ::chown(tmpl.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
        ADD_FAILURE() << "cannot make a directory for the unprivileged user";
        return true;
    }
    const std::string id = std::to_string(kUnprivilegedId);
    std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                     "--clear-groups",   "/usr/bin/env",  "TMPDIR=" + tmpl,
                                     "HOME=" + tmpl,     self.string(),   filter};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    fs::remove_all(tmpl, ec);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run as uid " << id << " failed (its output is above), status " << status;
    return true;
}

} // namespace varnik::testing
