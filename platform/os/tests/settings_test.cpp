/*
 * Exercises the settings store from both ends: values go in and come back through the st functions
 * or Profile, while some tests write or read machine.ini and user.ini directly to check the text
 * form. Each root has its own file in configDir(), which the fixture empties before a test. A file
 * that does not parse is moved aside and its root reads as empty, whereas a file that cannot be
 * opened stays where it is and the write fails. That second case runs in a forked process, which
 * can change its user and environment without touching the test runner.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "fork_util.h"

#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/settings.h"

namespace fs = std::filesystem;
using namespace varnik::os;
namespace st = varnik::os::settings;
using varnik::os::testing::Forked;

namespace {

// Copies the raw stream buffer, so CR, LF and blanks come through unchanged. A missing file gives
// the same empty string as an empty one; a caller that must tell them apart has to check the path
// first.
std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts with empty roots.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entries are removed but the directory itself stays, because several tests put user.ini
        // into it with an ofstream, which creates a file but not its directory.
        for (auto& e : fs::directory_iterator(configDir()))
            fs::remove_all(e.path());
    }
};

} // namespace

TEST_F(SettingsTest, ValuesOfEveryKindRoundTrip) {
    // The leading zero would cut the data short if it were handled as a C string, and 0x80 and
    // 0xff would change if bytes were widened with their sign.
    const uint8_t blob[] = {0, 1, 0x7f, 0x80, 0xff};
    ASSERT_TRUE(st::setString(Root::Machine, kProductKey, "DirConfig", "/data/конфиг/"));
    // The largest 32-bit value: it would not fit if the stored number were parsed as a signed int.
    ASSERT_TRUE(st::setDword(Root::Machine, kProductKey, "Count", 0xFFFFFFFFu));
    ASSERT_TRUE(st::setQword(Root::Machine, kProductKey, "Big", 0xFFFFFFFFFFFFFFFFull));
    ASSERT_TRUE(st::setBinary(Root::Machine, kProductKey, "Blob", blob, sizeof blob));
    // A null pointer is accepted together with size 0, and the value reads back equal to an empty
    // vector.
    ASSERT_TRUE(st::setBinary(Root::Machine, kProductKey, "Empty", nullptr, 0));

    EXPECT_EQ(st::getString(Root::Machine, kProductKey, "DirConfig"), "/data/конфиг/");
    EXPECT_EQ(st::getDword(Root::Machine, kProductKey, "Count"), 0xFFFFFFFFu);
    EXPECT_EQ(st::getQword(Root::Machine, kProductKey, "Big"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(st::getBinary(Root::Machine, kProductKey, "Blob"),
              std::vector<uint8_t>(blob, blob + sizeof blob));
    EXPECT_EQ(st::getBinary(Root::Machine, kProductKey, "Empty"), std::vector<uint8_t>());
    EXPECT_EQ(st::kindOf(Root::Machine, kProductKey, "Big"), ValueKind::Qword);
    // A value is read only as the kind it was written.
    EXPECT_FALSE(st::getString(Root::Machine, kProductKey, "Count"));
    // The stored 64-bit value is not cut down to its low 32 bits; asking for the wrong kind gives
    // no value at all.
    EXPECT_FALSE(st::getDword(Root::Machine, kProductKey, "Big"));
    // Roots are apart.
    EXPECT_FALSE(st::getString(Root::User, kProductKey, "DirConfig"));
}

TEST_F(SettingsTest, AwkwardNamesAndTextsSurviveTheFile) {
    // The texts hold the characters that have a meaning in the file: '=' ends a name, '[' opens a
    // key line, ';' and '#' start comments and a backslash starts an escape. Blanks at the ends
    // and line breaks would be lost or would split a line if written bare.
    struct Case {
        std::string key, name, value;
    } cases[] = {
        {"A/B", "has=equals", "x"},
        {"A/B", " padded ", " blanks kept "},
        {"A/B", "[bracket", "line1\nline2\r\ttab"},
        {"A/B", ";semicolon", "back\\slash"},
        {"A/B", "", "the default value"},
        {"A/Key]with]brackets", "#hash", "x=y:z"},
        {"Ключ/Подключ", "Имя", "Значение"},
    };
    // Everything is written before anything is read, so each later write has to carry the earlier
    // awkward entries along in the same file.
    for (const auto& c : cases)
        ASSERT_TRUE(st::setString(Root::User, c.key, c.name, c.value));
    // Force a fresh parse of the file as another process would see it.
    std::string text = readAll(configDir() / "user.ini");
    fs::remove(configDir() / "user.ini");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the reads below.
    std::ofstream(configDir() / "user.ini") << text;
    for (const auto& c : cases)
        EXPECT_EQ(st::getString(Root::User, c.key, c.name), c.value) << c.name;
    // Without an entry in the directory the loop below would pass without checking anything.
    EXPECT_TRUE(fs::directory_iterator(configDir()) != fs::directory_iterator());
    for (auto& e : fs::directory_iterator(configDir()))
        EXPECT_EQ(e.path().string().find(".corrupt"), std::string::npos);
}

TEST_F(SettingsTest, NamesMatchWithoutCaseAndKeepTheirCase) {
    ASSERT_TRUE(st::setString(Root::User, "Software/KYT/Prog", "Window", "1"));
    // Both separators name the same key, so this replaces the value written above instead of
    // adding one. The name list below therefore still has one entry, spelled as in the first
    // write.
    ASSERT_TRUE(st::setString(Root::User, "software\\kyt\\prog", "WINDOW", "2"));
    EXPECT_EQ(st::getString(Root::User, "SOFTWARE/KYT/PROG", "window"), "2");
    EXPECT_EQ(st::valueNames(Root::User, "Software/KYT/Prog"), std::vector<std::string>{"Window"});
    EXPECT_EQ(st::subkeys(Root::User, "Software"), std::vector<std::string>{"KYT"});
    // Case folding has to go beyond ASCII and beyond a fixed offset: К (U+041A) and к (U+043A) are
    // 0x20 apart, but Ё (U+0401) and ё (U+0451) are 0x50 apart.
    ASSERT_TRUE(st::setString(Root::User, "Software/Кит", "Ё", "a"));
    EXPECT_EQ(st::getString(Root::User, "software/кИТ", "ё"), "a");
}

TEST_F(SettingsTest, EnumerateAndDelete) {
    ASSERT_TRUE(st::setDword(Root::Machine, "R/A", "x", 1));
    ASSERT_TRUE(st::setDword(Root::Machine, "R/A/Deep", "y", 2));
    ASSERT_TRUE(st::setDword(Root::Machine, "R/B", "z", 3));
    // Only direct children are listed, so Deep, which lies under R/A, does not appear.
    EXPECT_EQ(st::subkeys(Root::Machine, "R"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(st::keyExists(Root::Machine, "R/A/Deep"));
    EXPECT_FALSE(st::keyExists(Root::Machine, "R/C"));

    EXPECT_TRUE(st::deleteValue(Root::Machine, "R/B", "z"));
    // The result tells whether something was removed, so repeating the same delete gives false.
    EXPECT_FALSE(st::deleteValue(Root::Machine, "R/B", "z"));
    EXPECT_TRUE(st::keyExists(Root::Machine, "R/B")); // an empty key stays
    EXPECT_TRUE(st::valueNames(Root::Machine, "R/B").empty());

    // Deleting a key takes its subkeys with it and ignores case like the other calls: r/a removes
    // R/A and R/A/Deep but leaves its sibling R/B.
    EXPECT_TRUE(st::deleteKey(Root::Machine, "r/a"));
    EXPECT_FALSE(st::keyExists(Root::Machine, "R/A/Deep"));
    EXPECT_FALSE(st::deleteKey(Root::Machine, "R/A"));
    EXPECT_EQ(st::subkeys(Root::Machine, "R"), std::vector<std::string>{"B"});
}

TEST_F(SettingsTest, CorruptFileIsSetAsideAndReported) {
    ASSERT_TRUE(st::setString(Root::Machine, "K", "v", "old"));
    const fs::path file = configDir() / "machine.ini";
    std::ofstream(file, std::ios::app) << "this line is not a setting\n";
    // The snapshot must be taken before the next settings call, since that call moves the file
    // away.
    const std::string damaged = readAll(file);

    EXPECT_FALSE(st::getString(Root::Machine, "K", "v")); // the root starts empty
    fs::path aside;
    for (auto& e : fs::directory_iterator(configDir()))
        if (e.path().filename().string().rfind("machine.ini.corrupt-", 0) == 0) aside = e.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(readAll(aside), damaged); // kept whole for a person to mend
    std::string events = readAll(eventLogFile());
    EXPECT_NE(events.find("machine.ini"), std::string::npos);
    // The appended line is the sixth, so the number counts from 1 and includes the lines the store
    // itself writes above it. A change to what it puts at the head of the file changes this
    // expectation too.
    EXPECT_NE(events.find("could not be read (line 6"), std::string::npos) << events;

    // Writing afterwards starts a new file and leaves the copy alone.
    ASSERT_TRUE(st::setString(Root::Machine, "K", "v", "new"));
    EXPECT_EQ(st::getString(Root::Machine, "K", "v"), "new");
    EXPECT_EQ(readAll(aside), damaged);
}

TEST_F(SettingsTest, BadLinesAreCorrupt) {
    // In order: a value before any key, an unclosed key line, an unknown kind, a number one above
    // the 32-bit maximum 4294967295, binary text with an odd digit count, an unknown escape, a
    // line without '=', and an empty key part.
    const char* bad[] = {
        "v=string:x\n",        "[K\nv=string:x\n",    "[K]\nv=real:1\n", "[K]\nv=dword:4294967296\n",
        "[K]\nv=binary:abc\n", "[K]\nv=string:\\q\n", "[K]\nnovalue\n",  "[K//L]\n"};
    for (const char* text : bad) {
        std::ofstream(configDir() / "user.ini") << text;
        // Several of the texts open with a sound [K] line, yet K must not exist: one bad line
        // discards the whole root, not just the rest of the file.
        EXPECT_FALSE(st::keyExists(Root::User, "K")) << text;
        EXPECT_FALSE(fs::exists(configDir() / "user.ini")) << text;
    }
}

// A hand-written key part may hold an escaped '/': a later write of any
// value must keep it one part, not split the key in two.
TEST_F(SettingsTest, AnEscapedSlashInAKeyPartSurvivesAWrite) {
    // The file holds the escape \x2F, the code of '/', inside a single key part; a bare '/' there
    // would separate two parts.
    std::ofstream(configDir() / "user.ini") << "[K\\x2FL]\nv=dword:1\n";
    EXPECT_EQ(st::subkeys(Root::User, ""), std::vector<std::string>{"K/L"});
    // Writing an unrelated key makes the store write K/L out again from memory, which is where the
    // escape could get lost.
    ASSERT_TRUE(st::setDword(Root::User, "Other", "w", 2));
    EXPECT_EQ(st::subkeys(Root::User, ""), (std::vector<std::string>{"K/L", "Other"}));
    EXPECT_FALSE(st::keyExists(Root::User, "K"));
    EXPECT_NE(readAll(configDir() / "user.ini").find("[K\\x2FL]"), std::string::npos);
}

TEST_F(SettingsTest, HandWrittenFileWithCrLfAndComments) {
    // The stream does not translate line ends here, so the parser sees each CR. If it kept them, s
    // would read as "x" plus CR. The blank after "dword:" must be accepted as well.
    std::ofstream(configDir() / "user.ini")
        << "; comment\r\n# another\r\n\r\n[K/L]\r\nn=dword: 7\r\ns=string:x\r\n";
    EXPECT_EQ(st::getDword(Root::User, "K/L", "n"), 7u);
    EXPECT_EQ(st::getString(Root::User, "K/L", "s"), "x");
}

TEST_F(SettingsTest, ProfileKeepsSectionsPerProgram) {
    Profile p("Quillmar");
    EXPECT_EQ(p.key("Settings"), "Software/KYT/Quillmar/Settings");
    // Nothing is stored yet, so the caller's fallback comes back. The later read of Rate passes 0
    // as its fallback, which cannot be mistaken for the stored -5.
    EXPECT_EQ(p.getInt("Settings", "Rate", 42), 42);
    EXPECT_EQ(p.getString("Settings", "Name", "dflt"), "dflt");
    ASSERT_TRUE(p.writeInt("Settings", "Rate", -5));
    ASSERT_TRUE(p.writeString("Settings", "Name", "Осциллограф"));
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(p.writeBinary("Settings", "Blob", data, 3));
    EXPECT_EQ(p.getInt("Settings", "Rate", 0), -5);
    EXPECT_EQ(p.getString("Settings", "Name"), "Осциллограф");
    EXPECT_EQ(p.getBinary("Settings", "Blob"), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(Profile("Lorvane").getInt("Settings", "Rate", 9), 9);
    // An integer read also accepts a value stored as text and ignores the blanks around the
    // number.
    ASSERT_TRUE(p.writeString("Settings", "AsText", " 12 "));
    EXPECT_EQ(p.getInt("Settings", "AsText", 0), 12);
}

// A root file that is there but cannot be read (left by a run under another
// user, say) is unknown, not empty: a write must not replace it with a file
// that holds the one new value. The writer runs as a user who may write the
// directory but not read the file (root reads every file, so root drops to
// nobody for it).
TEST_F(SettingsTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // mkdtemp replaces the X characters in place, so it needs this writable buffer, and the path
    // may be used only after the call.
    std::string tmpl = "/tmp/varnik-unreadable-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    const fs::path dir = tmpl;
    const fs::path file = dir / "user.ini";
    const std::string kept = "[K]\nv=string:kept\n";
    std::ofstream(file) << kept;
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        // Only the directory changes hands. The file stays with root at mode 0600, so the writer
        // could create or rename entries here but cannot open the file.
        ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    } else {
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
    }
    Forked writer([&](Forked&) {
        // Groups go first and the user id last, because a process that has given up root may no
        // longer change its groups. The distinct exit codes show which step failed.
        if (root && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                     setresuid(nobody, nobody, nobody) != 0))
            return 10;
        // The variable is set in the forked process alone, so the parent keeps its own
        // configuration directory.
        setenv("VARNIK_CONFIG_DIR", dir.c_str(), 1);
        if (st::getString(Root::User, "K", "v")) return 11; // it cannot be read at all
        return st::setString(Root::User, "K", "w", "new") ? 12 : 0;
    });
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(readAll(file), kept);
    std::size_t entries = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 2u); // the file and the writers' lock, no copy set aside
    fs::remove_all(dir);
}
