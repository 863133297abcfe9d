// Every kind of file the suite saves, against the faults a save meets: a
// write cut off by the file-size limit, a full disk, a kill at any moment,
// links planted at the names a writer uses, a folder the user may not write.
// After each, the target holds the old file or the new one, whole; a link's
// file is untouched; and the next save leaves no temporary file behind.
//
// The saves run in child processes; as root a child drops to an unprivileged
// user where the fault needs one (a read-only folder, another user's link).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cindral/CindralFiles.h"
#include "cindral/CindralModel.h"
#include "fixture.h"
#include "graphexport/GraphData.h"
#include "graphexport/ReplacementFile.h"
#include "holmar/holmar.h"
#include "scrivel/scrivel.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

// kSaver is the user a root child becomes for its save; kOther owns the link planted against it.
constexpr uid_t kSaver = 65534, kOther = 65533;

// A file that cannot be opened reads as an empty string, which matches no reference, since those
// are larger than 64 KiB.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names come in the order of the directory, without "." and ".."; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

std::u16string u16(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}

// ---- the kinds of file -----------------------------------------------------------

int saveGraph(const std::string& path, int generation) {
    // The generation changes the factor from 0.5 to 0.25, so the two files differ and a mixture of
    // them can be told from either. Four kinds share this function and differ only in the
    // extension of the path.
    TestGraph g(6, 20000);
    for (int32_t k = 0; k < 6; ++k)
        for (int32_t i = 0; i < 20000; ++i)
            g.at(k, i) = float(i % 977) * (generation ? 0.25f : 0.5f) + float(k);
    return SaveGraphDataFile(g.view(), u16(path));
}

// The picture saves of the graph control write encoded bytes through the
// same replacement file and the file function that opens its path.
int savePicture(const std::string& path, int generation) {
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + std::size_t(generation) * 7) & 0xFF);
    graphexport::ReplacementFile file(u16(path));
    // prepare() comes first, then the bytes go to file.path(), and commit() is handed the result
    // of that write.
    if (const int32_t r = file.prepare(); r != 0) return r;
    return file.commit(kfWriteFileBinary(file.path().c_str(), bytes.data(), uint32_t(bytes.size())));
}

int saveSpectrogram(const std::string& path, int generation) {
    cindral::CCindralModel m;
    m.m_Size = 400;
    m.m_Number = 300;
    // A code of its own, so that a failed allocation still counts as a failed save.
    if (!m.AllocateBuffers()) return -100;
    std::vector<float> row(400);
    for (int r = 0; r < 300; ++r) {
        for (int i = 0; i < 400; ++i)
            row[std::size_t(i)] = float((r * 400 + i) % 1000) * (generation ? 0.125f : 0.5f);
        m.PaintNotDraw(row.data());
    }
    return cindral::SaveGLDataToFile(m, u16(path).c_str());
}

// The settings function takes no path; the folder reaches it through the environment variable,
// which stays set in the process that called.
int saveSettings(const std::string& dir, int generation) {
    ::setenv("VARNIK_CONFIG_DIR", dir.c_str(), 1);
    // A 256 KiB value makes the settings file large enough for the 64 KiB limit to cut its write.
    std::vector<uint8_t> blob(256 * 1024);
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 13 + std::size_t(generation));
    return varnik::os::settings::setBinary(varnik::os::Root::Machine, "Saves", "blob", blob.data(),
                                           blob.size())
               ? 0
               : -1;
}

std::vector<float> samples(int generation) {
    std::vector<float> v(200000);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float(i % 1013) * (generation ? 0.25f : 0.5f);
    return v;
}

// The record only points into `data`, so the caller must keep the vector alive until the writer
// returns. The zeroed struct also ends the copied name.
wdDataStructW record(const std::vector<float>& data) {
    wdDataStructW r{};
    const std::u16string name = u"signal";
    std::copy(name.begin(), name.end(), r.name);
    r.frequency = 1000;
    r.data = data.data();
    r.count = uint32_t(data.size());
    return r;
}

int saveCsv(const std::string& path, int generation) {
    const auto data = samples(generation);
    const wdDataStructW r = record(data);
    return wdWriteCsvW(&r, 1, u16(path).c_str());
}

int saveSgy(const std::string& path, int generation) {
    const auto data = samples(generation);
    const wdDataStructW r = record(data);
    return wdWriteSgyW(&r, 1, u16(path).c_str());
}

// The writer picks the file names itself, and each save adds a new pair instead of replacing one,
// so the checks treat this kind apart.
int saveSignalPair(const std::string& dir, int generation) {
    const auto data = samples(generation);
    const wdDataStructW r = record(data);
    return wdWriteAnaW(&r, 1, u16(dir).c_str());
}

struct Kind {
    const char* label;
    const char* target;                  // the file in the folder; empty: new .ana/.anp pairs
    bool byFolder;                       // save takes the folder, not the file
    std::vector<std::string> companions; // files of the writer besides its target
    // Takes the path or folder and the generation, 0 or 1, and returns 0 on success.
    std::function<int(const std::string&, int)> save;
};

// The table is built at the first call, so it is ready whenever the suite below asks for its
// parameters.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table{
        {"dtx", "g.dtx", false, {}, saveGraph},
        {"dtu", "g.dtu", false, {}, saveGraph},
        {"xls", "g.xls", false, {}, saveGraph},
        {"csv", "g.csv", false, {}, saveGraph},
        {"png", "g.png", false, {}, savePicture},
        {"grx", "s.grx", false, {}, saveSpectrogram},
        {"gru", "s.gru", false, {}, saveSpectrogram},
        {"settings", "machine.ini", true, {"machine.ini.lock"}, saveSettings},
        {"ana", "", true, {}, saveSignalPair},
        {"signal_csv", "r.csv", false, {}, saveCsv},
        {"sgy", "r.sgy", false, {}, saveSgy},
    };
    return table;
}

// ---- what a folder may hold after a save ----------------------------------------

struct Reference {
    std::string file[2];        // the target's bytes after each generation
    std::string ana[2], anp[2]; // the pair's
};

int runSave(const Kind& k, const std::string& dir, int generation) {
    return k.save(k.byFolder ? dir : dir + "/" + k.target, generation);
}

Reference referenceOf(const Kind& k, const std::string& scratch) {
    Reference ref;
    for (int g = 0; g < 2; ++g) {
        // Each generation gets its own folder, so that a pair of one is not taken for the other's.
        const std::string dir = scratch + "/ref" + std::to_string(g);
        fs::create_directories(dir);
        EXPECT_EQ(runSave(k, dir, g), 0) << k.label;
        // An empty target marks the kind that writes pairs.
        if (*k.target) {
            ref.file[g] = slurp(dir + "/" + k.target);
        } else {
            for (const auto& n : entries(dir)) {
                if (n.ends_with(".ana")) ref.ana[g] = slurp(dir + "/" + n);
                if (n.ends_with(".anp")) ref.anp[g] = slurp(dir + "/" + n);
            }
        }
        // Each file must exceed the 64 KiB limit of the file-size test, or that limit would not
        // cut it. One of the two sizes is 0 for each kind.
        EXPECT_GT(ref.file[g].size() + ref.ana[g].size(), 64u * 1024) << k.label;
    }
    return ref;
}

bool isOneOf(const std::string& bytes, const std::string (&choices)[2]) {
    return bytes == choices[0] || bytes == choices[1];
}

// The target (or every pair) is whole; nothing else is in the folder but the
// writer's companions and what the test put there.
bool isTemporaryName(const std::string& n) {
    // Matches names such as ".g.dtx.123-0.part". Other leftovers, such as a name ending in ".tmp",
    // still count as failures.
    return n.starts_with(".") && n.ends_with(".part");
}

// `planted` names what the test itself put there, which is left unread. `leftoversAllowed` lets
// temporary files stay after a death in mid-save, and `killed` also lets a data file stand without
// its header.
void expectWholeAndClean(const Kind& k, const std::string& dir, const Reference& ref,
                         const std::set<std::string>& planted, bool targetMayBeMissing, const char* fault,
                         bool leftoversAllowed = false, bool killed = false) {
    SCOPED_TRACE(std::string(k.label) + " / " + fault);
    std::set<std::string> expected(planted.begin(), planted.end());
    expected.insert(k.companions.begin(), k.companions.end());
    if (*k.target) {
        const std::string path = dir + "/" + k.target;
        struct stat st {};
        // lstat looks at the name itself, so a link at the target counts as present even if it
        // points nowhere.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!planted.count(k.target)) {
                EXPECT_TRUE(isOneOf(slurp(path), ref.file)) << "a torn " << k.target;
            }
            expected.insert(k.target);
        } else {
            EXPECT_TRUE(targetMayBeMissing) << "the old " << k.target << " is gone";
        }
    }
    for (const auto& n : entries(dir)) {
        if (expected.count(n)) continue;
        if (!*k.target && n.starts_with("sig") && (n.ends_with(".ana") || n.ends_with(".anp"))) {
            const std::string path = dir + "/" + n;
            if (n.ends_with(".ana")) {
                EXPECT_TRUE(isOneOf(slurp(path), ref.ana)) << "a torn " << n;
            }
            if (n.ends_with(".anp")) {
                EXPECT_TRUE(isOneOf(slurp(path), ref.anp)) << "a torn " << n;
            }
            // A header always has its data; a kill between the two renames
            // can leave data whose header never came.
            const bool header = n.ends_with(".anp");
            // Swaps the three-letter ending: "sig0002.anp" looks for "sig0002.ana".
            const std::string other = path.substr(0, path.size() - 3) + (header ? "ana" : "anp");
            if (header || !killed) {
                EXPECT_TRUE(fs::exists(other)) << n << " without its pair";
            }
            continue;
        }
        if (leftoversAllowed && isTemporaryName(n)) continue;
        ADD_FAILURE() << "left in the folder: " << n;
    }
}

// ---- child processes -----------------------------------------------------------

void becomeSaver() {
    if (::geteuid() != 0) return;
    // The order matters: after setuid the process no longer has the right to change its groups.
    // Status 90 tells a failed change of user from the result of a save.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kSaver) != 0 || ::setuid(kSaver) != 0) ::_exit(90);
}

// Runs `body` in a child; its exit status (or 128 + the signal that ended it).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit leaves out the exit handlers and stream buffers the child inherited, which belong to
    // the parent's test run.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// lchown changes a link and not the file it names. Only the folder and its direct entries are
// covered.
void chownTree(const std::string& dir, uid_t uid) {
    ::lchown(dir.c_str(), uid, uid);
    for (const auto& n : entries(dir))
        ::lchown((dir + "/" + n).c_str(), uid, uid);
}

// Each test gets a new root with the reference folders and a target folder that already holds
// generation 0. The tests then save generation 1 under a fault, so the old bytes and the new ones
// can be told apart.
class SaveFaults : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ::setenv("VARNIK_NONINTERACTIVE", "1", 1);
        char pattern[] = "/tmp/save-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // mkdtemp makes the folder for its owner only; mode 0755 then lets a child that has
        // dropped root reach the folders inside.
        root_ = pattern;
        ::chmod(root_.c_str(), 0755);
        ref_ = referenceOf(GetParam(), root_);
        dir_ = root_ + "/target";
        fs::create_directories(dir_);
        // The old file is the first generation.
        ASSERT_EQ(runSave(GetParam(), dir_, 0), 0);
    }
    // The small file system has to be detached before the tree is removed; for tests that mounted
    // nothing the call merely fails.
    void TearDown() override {
        ::umount2((root_ + "/full").c_str(), MNT_DETACH);
        std::error_code ec;
        // Gives the owner's rights back in case a test ended while its folder was read-only.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    // The next save into the folder succeeds and clears what a dead writer left.
    void nextSaveCleans(const std::set<std::string>& planted, const char* fault, bool killed = false) {
        // This save runs in the test process itself, without the fault.
        EXPECT_EQ(runSave(GetParam(), dir_, 1), 0) << fault;
        expectWholeAndClean(GetParam(), dir_, ref_, planted, false, fault, false, killed);
    }

    std::string root_, dir_;
    Reference ref_;
};

TEST_P(SaveFaults, AWriteCutByTheFileSizeLimitKeepsTheOldFile) {
    const Kind& k = GetParam();
    // With SIGXFSZ ignored the write fails with an error that the writer can handle; with the
    // default action the signal ends the process in mid-write, and no cleanup runs.
    for (const bool ignoreSignal : {true, false}) {
        const int r = inChild([&] {
            if (ignoreSignal) ::signal(SIGXFSZ, SIG_IGN);
            // The limit is set in the child, so the saves of the test process stay free of it.
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The values are turned round: 0 means the save failed, as it should here.
            return runSave(k, dir_, 1) == 0 ? 1 : 0;
        });
        if (ignoreSignal) {
            EXPECT_EQ(r, 0) << "the save reported success";
            // A failed save removes its own temporary file.
            expectWholeAndClean(k, dir_, ref_, {}, false, "file-size limit, failure seen");
        } else {
            EXPECT_EQ(r, 128 + SIGXFSZ);
            expectWholeAndClean(k, dir_, ref_, {}, false, "file-size limit, killed by its signal", true);
        }
        if (*k.target) {
            // Stricter than the whole-file check, which would also accept the new generation.
            EXPECT_EQ(slurp(dir_ + "/" + k.target), ref_.file[0]);
        }
    }
    nextSaveCleans({}, "file-size limit");
}

TEST_P(SaveFaults, AFullDiskKeepsTheOldFile) {
    const Kind& k = GetParam();
    const std::string full = root_ + "/full";
    fs::create_directories(full);
    // The larger of the two generations, so that either one fits on the disk alone.
    const std::size_t size = std::max(ref_.file[0].size() + ref_.ana[0].size() + ref_.anp[0].size(),
                                      ref_.file[1].size() + ref_.ana[1].size() + ref_.anp[1].size());
    // Room for one file but not for two: at 1 MiB the disk has 1.5 MiB and 64 KiB, while the old
    // file and its full replacement need 2 MiB.
    const std::string options = "size=" + std::to_string(size + size / 2 + 64 * 1024);
    // Mounting needs privileges, so an ordinary user's run skips this test.
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    ASSERT_EQ(runSave(k, full, 0), 0);
    EXPECT_NE(runSave(k, full, 1), 0) << "a save into a full disk reported success";
    expectWholeAndClean(k, full, ref_, {}, false, "full disk");
    if (*k.target) {
        EXPECT_EQ(slurp(full + "/" + k.target), ref_.file[0]);
    }
}

TEST_P(SaveFaults, AKillAtAnyMomentLeavesAWholeFile) {
    const Kind& k = GetParam();
    std::mt19937 random(std::random_device{}());
    for (int trial = 0; trial < 4; ++trial) {
        // The child sends a byte after its first full save, so the kill falls among later saves
        // and not in the start of the process.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (runSave(k, dir_, 1) != 0) ::_exit(3);
            (void)!::write(ready[1], "x", 1);
            // The generations take turns, so each save replaces a file with different bytes.
            for (int g = 0;; g ^= 1)
                runSave(k, dir_, g);
        }
        ::close(ready[1]);
        char c = 0;
        // If the first save fails, the child exits and the read returns 0 instead of waiting,
        // because the parent has closed its own writing end.
        ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child's first save";
        ::close(ready[0]);
        // The kill lands somewhere in the next few saves.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // What the killed writer left goes with the next save.
        expectWholeAndClean(k, dir_, ref_, {}, false, "kill -9", true, true);
        nextSaveCleans({}, "kill -9, the next save", true);
        // Later trials would only repeat the failure on a folder that is already spoilt.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_P(SaveFaults, LinksAtThePredictableNamesAreNeverWrittenThrough) {
    const Kind& k = GetParam();
    const std::string victim = root_ + "/victim";
    spit(victim, "the victim's own bytes");
    // The child waits on this pipe because the planted names contain its pid, which is known only
    // after the fork.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        ::_exit(runSave(k, dir_, 1) == 0 ? 0 : 1);
    }
    ::close(go[0]);
    // The names the earlier writers used, for this pid: the graph's, the
    // signal writers', the settings store's.
    const std::string name = *k.target ? k.target : "sig0002.ana";
    const std::string p = std::to_string(pid);
    std::set<std::string> planted;
    // Four counter values in two styles, and one name without a counter, make nine links.
    for (int n = 0; n < 4; ++n) {
        planted.insert("." + name + "." + p + "-" + std::to_string(n) + ".part");
        planted.insert("." + name + "." + p + "." + std::to_string(n) + ".tmp");
    }
    planted.insert(name + ".tmp." + p);
    for (const auto& n : planted)
        ASSERT_EQ(::symlink(victim.c_str(), (dir_ + "/" + n).c_str()), 0);
    (void)!::write(go[1], "x", 1);
    ::close(go[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The links must not stop the save either: the writer has to find another name and succeed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(victim), "the victim's own bytes");
    for (const auto& n : planted) {
        struct stat st {};
        // The links must still be links, neither removed nor replaced by files.
        EXPECT_TRUE(::lstat((dir_ + "/" + n).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << n;
    }
    expectWholeAndClean(k, dir_, ref_, planted, false, "links at predictable names");
    if (*k.target) {
        EXPECT_EQ(slurp(dir_ + "/" + k.target), ref_.file[1]);
    }
}

TEST_P(SaveFaults, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    const Kind& k = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs two users";
    // The folder gets mode 01777: everyone may create files in it, but the sticky bit keeps the
    // saver from removing or renaming over the other user's link.
    const std::string shared = root_ + "/shared";
    const std::string mine = root_ + "/mine";
    fs::create_directories(shared);
    fs::create_directories(mine);
    ::chmod(shared.c_str(), 01777);
    ::chown(mine.c_str(), kSaver, kSaver);
    // The victim belongs to the saver, so file permissions alone would not stop a write through
    // the link.
    const std::string victim = mine + "/victim";
    spit(victim, "the victim's own bytes");
    ::chown(victim.c_str(), kSaver, kSaver);
    // In an empty folder the first pair would take number 1, so both of its names are occupied.
    const std::vector<std::string> names = *k.target ? std::vector<std::string>{k.target}
                                                     : std::vector<std::string>{"sig0001.ana", "sig0001.anp"};
    for (const auto& n : names) {
        const std::string link = shared + "/" + n;
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    }
    const int r = inChild([&] {
        becomeSaver();
        return runSave(k, shared, 1) == 0 ? 0 : 1;
    });
    // For the pairs the result is left open; the checks below ask only that the victim and the
    // links are unchanged and that any pair written is whole.
    if (*k.target) {
        EXPECT_EQ(r, 1) << "the save through another user's link reported success";
    }
    EXPECT_EQ(slurp(victim), "the victim's own bytes");
    for (const auto& n : names) {
        struct stat st {};
        EXPECT_TRUE(::lstat((shared + "/" + n).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << n;
    }
    // The target may be missing here because the folder never held an old file.
    expectWholeAndClean(k, shared, ref_, {names.begin(), names.end()}, true, "another user's link");
}

TEST_P(SaveFaults, TheUsersOwnLinkKeepsNamingItsFile) {
    const Kind& k = GetParam();
    if (!*k.target) GTEST_SKIP() << "the pairs are new files";
    const std::string elsewhere = root_ + "/elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(runSave(k, elsewhere, 0), 0);
    // A mode of 0640 is set on the file so that a replacement made with default rights would show
    // in the check below.
    const std::string named = elsewhere + "/" + k.target, link = dir_ + "/" + k.target;
    ::chmod(named.c_str(), 0640);
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(named.c_str(), link.c_str()), 0);
    ASSERT_EQ(runSave(k, dir_, 1), 0);
    // lstat examines the link and stat the file behind it; the mask 07777 leaves the permission
    // bits without the file type.
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(slurp(named), ref_.file[1]);
    ASSERT_EQ(::stat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its mode";
    // The folder of the real file is checked, since a replacement for it has to end up there.
    expectWholeAndClean(k, elsewhere, ref_, {}, false, "own link, the file's folder");
}

TEST_P(SaveFaults, AReadOnlyFolderKeepsTheOldFile) {
    const Kind& k = GetParam();
    // Root is not held back by mode 0555, so the child becomes the saver. Owning the folder and
    // its files, the saver is then stopped by the mode alone and not by someone else's ownership.
    if (::geteuid() == 0) chownTree(dir_, kSaver);
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    const int r = inChild([&] {
        becomeSaver();
        return runSave(k, dir_, 1) == 0 ? 1 : 0;
    });
    ::chmod(dir_.c_str(), 0755);
    EXPECT_EQ(r, 0) << "a save into a read-only folder reported success";
    expectWholeAndClean(k, dir_, ref_, {}, false, "read-only folder");
    if (*k.target) {
        EXPECT_EQ(slurp(dir_ + "/" + k.target), ref_.file[0]);
    }
}

// Each test runs once per kind, named by its label; hence the signal CSV is "signal_csv" beside
// the graph's "csv".
INSTANTIATE_TEST_SUITE_P(Kinds, SaveFaults, ::testing::ValuesIn(kinds()),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
