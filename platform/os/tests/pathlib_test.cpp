/*
 * Tests the query functions that write a directory, a suffix or a language tag into a caller's
 * wide buffer and return a status code. The tests store or delete settings under the product key
 * and then read the answer through ask(), which also watches for overruns. Five directory queries
 * share one parameterized suite that starts each test with the product key deleted; the help,
 * suffix and language tests delete just the value they depend on.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "varnik/os/dirs.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;
using namespace varnik::os;

namespace {

using Query = int32_t (*)(wchar_t*, int32_t);

struct DirCase {
    const char* label;
    Query query;
    const char* valueName;
    const char* fallback; // under dataDir()
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DirCase& c, std::ostream* os) {
    *os << c.label;
}

const DirCase kDirCases[] = {
    {"Config", kpQueryDirConfig, "DirConfig", "config/"},
    {"Signal", kpQueryDirSignal, "DirSignal", "signal/"},
    {"Compressed", kpQueryDirCompressed, "DirCompressed", "compressed/"},
    {"Result", kpQueryDirResult, "DirResult", "result/"},
    {"Correct", kpQueryDirCorrect, "DirCorrect", "correct/"},
};

// The buffer is one element longer than the query is told. With size 7 it may write indices 0 to
// 6, and index 7 must still hold '#'. The text is read up to its terminator, so a failing query
// has to leave a terminated string as well.
std::string ask(Query q, int32_t size = 260, int32_t* rc = nullptr) {
    std::vector<wchar_t> buf(static_cast<std::size_t>(size) + 1, L'#');
    int32_t r = q(buf.data(), size);
    if (rc) *rc = r;
    EXPECT_EQ(buf[static_cast<std::size_t>(size)], L'#') << "buffer overrun";
    return wideToUtf8(buf.data());
}

class PathLibTest : public ::testing::TestWithParam<DirCase> {
protected:
    void SetUp() override { settings::deleteKey(Root::Machine, kProductKey); }
};

} // namespace

TEST_P(PathLibTest, FallbackUnderDataDirThenSettingWithSeparator) {
    const DirCase& c = GetParam();
    int32_t rc = -99;
    EXPECT_EQ(ask(c.query, 260, &rc), (dataDir() / c.fallback).string());
    EXPECT_EQ(rc, kpOk);
    // A missing separator is added, and the second value below shows that one already there is not
    // doubled.
    settings::setString(Root::Machine, kProductKey, c.valueName, "/srv/данные");
    EXPECT_EQ(ask(c.query), "/srv/данные/");
    settings::setString(Root::Machine, kProductKey, c.valueName, "/srv/x/");
    EXPECT_EQ(ask(c.query), "/srv/x/");
}

TEST_P(PathLibTest, BuffersAreNeverOverrun) {
    const DirCase& c = GetParam();
    settings::setString(Root::Machine, kProductKey, c.valueName, "/abcd"); // answer "/abcd/": 6 + terminator
    int32_t rc = 0;
    EXPECT_EQ(ask(c.query, 7, &rc), "/abcd/");
    EXPECT_EQ(rc, kpOk);
    // One element too few gives an empty string and an error, not a shortened path that might name
    // another directory.
    EXPECT_EQ(ask(c.query, 6, &rc), "");
    EXPECT_EQ(rc, kpErrorBuffer);
    EXPECT_EQ(c.query(nullptr, 260), kpErrorArgument);
    wchar_t one[1] = {L'x'};
    EXPECT_EQ(c.query(one, 0), kpErrorArgument);
    // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(one[0], L'x');
}

INSTANTIATE_TEST_SUITE_P(Dirs, PathLibTest, ::testing::ValuesIn(kDirCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PathLibInstallTest, InstallLocationIsWhereTheProgramsAreNeverASetting) {
    // Two steps up from the executable: a program at /opt/v/bin/test would give /opt/v/.
    const std::string expected = executablePath().parent_path().parent_path().string() + "/";
    for (Root root : {Root::Machine, Root::User})
        for (const char* name : {"InstallLocation", "DirInstall", "InstallDir", "Path"}) {
            settings::setString(root, kProductKey, name, "/tmp/evil");
            settings::setString(root, "Software/KYT/Varnik", name, "/tmp/evil");
        }
    // Nor an environment variable: none of these may move it.
    const char* vars[] = {"VARNIK_INSTALL_DIR", "VARNIK_BIN", "VARNIK_LIB", "VARNIK_DATA_DIR",
                          "XDG_DATA_HOME",      "HOME",       "PATH"};
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* v : vars) {
        const char* old = std::getenv(v);
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        saved.emplace_back(v, old ? old : "");
        setenv(v, "/tmp/evil", 1);
    }
    EXPECT_EQ(ask(kpQueryInstallLocation), expected);
    EXPECT_EQ(queryDir(StdDir::Install), expected);
    for (const auto& [v, old] : saved)
        if (old.empty())
            unsetenv(v);
        else
            setenv(v, old.c_str(), 1);
    EXPECT_EQ(installDir().string() + "/", expected);
}

TEST(PathLibInstallTest, HelpFromSettingElseUnderInstallDir) {
    settings::deleteValue(Root::Machine, kProductKey, "DirHelp");
    EXPECT_EQ(ask(kpQueryDirHelp), (installDir() / "share/varnik/help/").string());
    settings::setString(Root::Machine, kProductKey, "DirHelp", "/opt/help");
    EXPECT_EQ(ask(kpQueryDirHelp), "/opt/help/");
}

TEST(PathLibInstallTest, SuffixIsAPlainNameAndMayBeUnknown) {
    settings::deleteValue(Root::Machine, kProductKey, "DirSuffix");
    int32_t rc = 0;
    EXPECT_EQ(ask(kpQueryDirSuffix, 260, &rc), "");
    // The text alone is empty; the code is what tells the caller that no suffix is known.
    EXPECT_EQ(rc, kpErrorNotFound);
    settings::setString(Root::Machine, kProductKey, "DirSuffix", "s260101_120000");
    EXPECT_EQ(ask(kpQueryDirSuffix, 260, &rc), "s260101_120000");
    EXPECT_EQ(rc, kpOk);
}

TEST(PathLibLanguageTest, StoreFirstThenLocale) {
    // A non-empty LC_ALL wins over LANG, even when it is "C", which gives en-US. The encoding and
    // the modifier are dropped and the underscore becomes a hyphen, so en_GB.UTF-8@euro gives
    // en-GB.
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* tag;
    } cases[] = {
        {"", "ru_RU.UTF-8", "ru-RU"}, {"en_GB.UTF-8@euro", "ru_RU", "en-GB"},
        {"C", "ru_RU", "en-US"},      {"", "POSIX", "en-US"},
        {"", "C.UTF-8", "en-US"},     {"", "", ""},
    };
    settings::deleteValue(Root::Machine, kProductKey, "Language");
    // By POSIX rules this variable ranks between LC_ALL and LANG, so an inherited value could
    // override the LANG rows.
    unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(userLocaleTag(), c.tag) << c.lcAll << " " << c.lang;
        int32_t rc = 0;
        EXPECT_EQ(ask(kpQueryLanguage, 85, &rc), c.tag);
        EXPECT_EQ(rc, *c.tag ? kpOk : kpErrorNotFound);
    }
    // The last row left both locale variables empty, so this answer can only come from the
    // setting.
    settings::setString(Root::Machine, kProductKey, "Language", "ru-RU");
    EXPECT_EQ(ask(kpQueryLanguage, 85), "ru-RU");
    EXPECT_EQ(queryLanguage(), "ru-RU");
}
