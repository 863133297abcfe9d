// The replacement-file writer: its temporary names, the leftovers it removes
// and the ones it leaves, the modes it gives, and what it refuses.
#include "varnik/os/replacement.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using varnik::os::ReplacementFile;

namespace {

// A private directory for one test, removed with its contents at the end of the scope. mkdtemp()
// writes the final name into the array it is given, so the pattern must be a writable copy.
// Removal uses the error code form, because a destructor must not throw.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/replacement-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Lists hidden files and dangling links as well, so a forgotten temporary file shows up in a
    // comparison.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path))
            out.insert(e.path().filename().string());
        return out;
    }
    std::string path;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the bytes are flushed and the file closed by the end of the
// statement.
void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A pid that names no process any more.
long deadPid() {
    // The child must be reaped before the pid is returned: as a zombie it would still hold the
    // number.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ReplacementFile, NamesCarryThePidAndARandomPart) {
    Folder f;
    // Both writers are open for the same target at once, so equal temporary names would make them
    // overwrite each other.
    ReplacementFile a, b;
    ASSERT_EQ(a.open(f.file("g.dtx")), 0);
    ASSERT_EQ(b.open(f.file("g.dtx")), 0);
    EXPECT_NE(a.temporaryPath(), b.temporaryPath());
    const std::string name = a.temporaryPath().substr(f.path.size() + 1);
    long pid = 0;
    EXPECT_TRUE(varnik::os::isReplacementFileName(name, &pid)) << name;
    EXPECT_EQ(pid, long(::getpid()));
    // The fixed parts, the pid, a dash and at least 16 random characters: for pid 1234 that is 12
    // + 4 + 1 + 16 = 33.
    EXPECT_GE(name.size(), std::string(".g.dtx..part").size() + std::to_string(pid).size() + 1 + 16);
    // The descriptor's path opens this very file.
    std::ofstream(a.descriptorPath(), std::ios::binary) << "through the descriptor";
    EXPECT_EQ(a.commit(), 0);
    EXPECT_EQ(slurp(f.file("g.dtx")), "through the descriptor");
    // After this only the committed file may remain, so discarding has to remove the second
    // temporary.
    b.discard();
    EXPECT_EQ(f.names(), std::set<std::string>{"g.dtx"});
}

TEST(ReplacementFile, TheNamePatternIsRecognisedExactly) {
    struct Case {
        const char* name;
        bool matches;
        long pid;
    };
    // The refused names each break one rule: no leading dot, a letter in the pid, a random part
    // that isn't hexadecimal, a different ending, or no pid at all.
    const Case cases[] = {
        {".g.dtx.1234-0123456789abcdef.part", true, 1234},
        {".~1234-0123456789abcdef.part", true, 1234},
        {".g.dtx.77-0.part", true, 77}, // the graph's earlier counter form
        {"g.dtx.1234-0123456789abcdef.part", false, 0},
        {".g.dtx.12a4-0123456789abcdef.part", false, 0},
        {".g.dtx.1234-XYZ.part", false, 0},
        {".g.dtx.1234-0123.partial", false, 0},
        {".part", false, 0},
    };
    for (const Case& c : cases) {
        long pid = 0;
        EXPECT_EQ(varnik::os::isReplacementFileName(c.name, &pid), c.matches) << c.name;
        // The pid is compared only on a match; what a refused name leaves in it is not checked.
        if (c.matches) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

TEST(ReplacementFile, TheNextSaveRemovesWhatDeadWritersLeftOnly) {
    Folder f;
    const std::string dead = std::to_string(deadPid());
    const std::string live = std::to_string(::getpid());
    // Names of this writer and of the suite's earlier writers, for a dead pid.
    const std::set<std::string> gone = {
        ".a.dtx." + dead + "-0123456789abcdef.part",
        ".a.dtx." + dead + "-3.part",
        ".s.csv." + dead + ".2.tmp",
        "machine.ini.tmp." + dead,
    };
    const std::set<std::string> kept = {
        ".a.dtx." + live + "-0123456789abcdef.part", // a live writer's
        ".b.dtx." + live + ".1.tmp",
        "notes." + dead + ".txt",                   // not a temporary name
        ".link." + dead + "-0123456789abcdef.part", // a link, not a file
    };
    for (const auto& n : gone)
        spit(f.file(n), "left");
    // The link is skipped here, since writing it would create a regular file under that name.
    for (const auto& n : kept)
        if (n.rfind(".link", 0) != 0) spit(f.file(n), "kept");
    // Its name fits a dead writer's in every part, so only its being a link spares it.
    ASSERT_EQ(::symlink("/nonexistent", f.file(".link." + dead + "-0123456789abcdef.part").c_str()), 0);
    // One save of a.dtx clears the whole folder, including leftovers that belonged to s.csv and
    // machine.ini.
    ASSERT_EQ(varnik::os::replaceFileContents(f.file("a.dtx"), "new"), 0);
    std::set<std::string> expected = kept;
    expected.insert("a.dtx");
    EXPECT_EQ(f.names(), expected);
}

TEST(ReplacementFile, ModesComeFromTheOldFileOrTheUmask) {
    Folder f;
    // The umask belongs to the whole process, so it is put back as soon as both files are made.
    const mode_t old = ::umask(027);
    ASSERT_EQ(varnik::os::replaceFileContents(f.file("new"), "x"), 0);
    ASSERT_EQ(varnik::os::replaceFileContents(f.file("private"), "x", ReplacementFile::Mode::Replace, 0600),
              0);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(f.file("new").c_str(), &st), 0);
    // A new file starts from 0666, and the umask 027 takes away group write and everything for
    // others: 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(f.file("private").c_str(), &st), 0);
    // The mode passed by the caller has no bits that 027 would remove, so it arrives unchanged.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An unusual mode, set with chmod() because that ignores the umask. Finding it again after the
    // save shows it was taken from the old file.
    ASSERT_EQ(::chmod(f.file("new").c_str(), 0604), 0);
    ASSERT_EQ(varnik::os::replaceFileContents(f.file("new"), "y"), 0);
    ASSERT_EQ(::stat(f.file("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(slurp(f.file("new")), "y");
}

TEST(ReplacementFile, RefusalsKeepWhatIsThere) {
    Folder f;
    fs::create_directories(f.file("folder"));
    EXPECT_EQ(varnik::os::replaceFileContents(f.file("folder"), "x"), EISDIR);
    EXPECT_EQ(varnik::os::replaceFileContents(f.file("ends/"), "x"), EINVAL);
    EXPECT_EQ(varnik::os::replaceFileContents(f.file("missing/x"), "x"), ENOENT);
    spit(f.file("old"), "old");
    // The target is there from the start, so the refusal comes without any race, unlike the case
    // below.
    EXPECT_EQ(varnik::os::replaceFileContents(f.file("old"), "x", ReplacementFile::Mode::CreateNew), EEXIST);
    // A file that appears while a new one is written is not replaced.
    ReplacementFile late;
    // Opening succeeds because the name is still free; the check that counts is the one made again
    // at commit.
    ASSERT_EQ(late.open(f.file("late"), ReplacementFile::Mode::CreateNew), 0);
    ASSERT_EQ(late.write("mine"), 0);
    spit(f.file("late"), "theirs");
    EXPECT_EQ(late.commit(), EEXIST);
    EXPECT_EQ(slurp(f.file("late")), "theirs");
    EXPECT_EQ(slurp(f.file("old")), "old");
    // The writer is still in scope here, so the failed commit itself must have removed its
    // temporary file, not the destructor.
    EXPECT_EQ(f.names(), (std::set<std::string>{"folder", "old", "late"}));
}

} // namespace
