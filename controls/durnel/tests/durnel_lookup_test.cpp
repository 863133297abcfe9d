// The lookup table, the resolver with its fallback, the settings key rules
// and the changes of KytSetPath, KytLetPathW and KytLetPath.
#include "durnel_fixture.h"

#include "varnik/os/dirs.h"
#include "varnik/os/pathlib.h"

using namespace durnel;
using namespace durnel::testing;
using varnik::os::Root;
namespace st = varnik::os::settings;

namespace {

constexpr std::string_view kKey = "SOFTWARE/KYT/Varnik";

// Empty and None are kept apart because the answers differ: an existing machine key without the
// value gives a default, a missing key gives another text or nothing.
enum class Keys { None, Empty, Values }; // the suite key missing, present and empty, or holding the values

// One row of the lookup table: the state of the library and of both keys before the call, and the
// answer expected from Durnel.
struct LookupCase {
    const char* name;
    bool library; // the path library answers
    Keys machine;
    Keys user;
    const char* expected; // {tmp} the temporary folder, {prog} the program directory
};

// Replaces every marker, so with tmp "/tmp/x" the text "{tmp}/cfg/" becomes "/tmp/x/cfg/". The
// search restarts from the front after each replacement, so a replacement must not contain its own
// marker or the loop would not end.
std::string expand(std::string s, const std::string& tmp, const std::string& prog) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{tmp}", tmp}, {"{prog}", prog}})
        for (std::size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, from.size(), to);
    return s;
}

// Brings the suite key under one root into the wanted state. It expects the key to be absent
// beforehand, as SetUp leaves it, because None returns without deleting anything.
void makeKey(Root root, Keys keys, const std::vector<std::pair<const char*, const char*>>& values) {
    if (keys == Keys::None) return;
    // Writing a value creates the key, and deleting that value again leaves the key present and
    // empty.
    st::setString(root, kKey, "placeholder", "x");
    st::deleteValue(root, kKey, "placeholder");
    if (keys == Keys::Values)
        for (auto [n, v] : values)
            st::setString(root, kKey, n, v);
}

// For the names read from the machine key, a user key alone does not help: DirWatchDogTimer gives
// "5" from the value, "0" from an empty machine key and an empty text without one. Plain names go
// the other way. The user key has to exist before the machine value is considered, so "Other"
// gives "machine-other" with an empty user key but nothing when that key is missing.
const LookupCase kLookupCases[] = {
    {"InstallLocation", true, Keys::None, Keys::None, "{tmp}/inst/"},
    {"InstallLocation", false, Keys::Values, Keys::Values, ""},
    {"DirWatchDogTimer", true, Keys::Values, Keys::None, "5"},
    {"DirWatchDogTimer", true, Keys::Empty, Keys::None, "0"},
    {"DirWatchDogTimer", true, Keys::None, Keys::Values, ""},
    {"DirConfig", true, Keys::None, Keys::None, "{tmp}/cfg/"},
    {"DirConfig", false, Keys::Values, Keys::Values, ""},
    {"DirSignal", true, Keys::None, Keys::None, "{tmp}/sig/s240830_142501/"},
    {"DirCompressed", true, Keys::None, Keys::None, "{tmp}/cmp/"},
    {"DirCompressed", false, Keys::None, Keys::None, ""},
    {"DirResult", true, Keys::None, Keys::None, "{tmp}/res/"},
    {"DirResult", false, Keys::None, Keys::None, ""},
    // The path library's answers, whatever the key holds.
    {"DirCorrect", true, Keys::Values, Keys::None, "{tmp}/correct/"},
    {"DirCorrect", true, Keys::None, Keys::Values, "{tmp}/correct/"},
    {"DirCorrect", false, Keys::Values, Keys::None, ""},
    {"DirHelp", true, Keys::None, Keys::None, "{tmp}/help/"},
    {"DirHelp", false, Keys::Values, Keys::Values, ""},
    {"Dirscada", true, Keys::Values, Keys::None, "/scada/"},
    {"Dirscada", true, Keys::Empty, Keys::None, "{prog}"},
    {"Dirscada", true, Keys::None, Keys::Values, "There is no SCADA somehow!"},
    {"Dirscadahelp", true, Keys::Values, Keys::None, "/scada/HELP/"},
    {"Dirscadahelp", true, Keys::Empty, Keys::None, "{prog}HELP/"},
    {"Dirscadahelp", true, Keys::None, Keys::Values, ""},
    {"AsService", true, Keys::Values, Keys::None, "YES"},
    {"AsService", true, Keys::Empty, Keys::None, "NO"},
    {"AsService", true, Keys::None, Keys::None, ""},
    // Not in the table: plain values, the user's first.
    {"DirSuffix", true, Keys::Values, Keys::Values, "user-suffix"},
    {"DirSuffix", true, Keys::Values, Keys::Empty, "machine-suffix"},
    {"Other", true, Keys::Values, Keys::Values, "user-other"},
    {"Other", true, Keys::Values, Keys::Empty, "machine-other"},
    {"Other", true, Keys::Values, Keys::None, ""},
    {"Other", true, Keys::None, Keys::Empty, ""},
    {"MachineOnly", true, Keys::Values, Keys::Values, "machine-only"},
};

class Lookup : public DurnelFixture {};

// Runs each row in three spellings, as written, in lower case and in upper case, since names are
// matched without regard to case. SetUp and TearDown are called around every run, so keys, answers
// and sent messages do not carry over to the next.
TEST_F(Lookup, EveryNameInItsCasesWithAndWithoutLibraryAndKeys) {
    const std::string prog = u8(GetProgramDirectory());
    // An empty program directory would turn the expected "{prog}" into an empty text, and the
    // Dirscada row could then pass without showing anything.
    ASSERT_FALSE(prog.empty());
    for (const LookupCase& c : kLookupCases) {
        const std::string name = c.name;
        for (const std::string& spelling :
             {name, varnik::os::toLowerUtf8(name), varnik::os::toUpperUtf8(name)}) {
            // SetUp has to come first: it clears the keys and answers and makes the folder whose
            // name answerAll puts into the answers.
            SetUp();
            if (c.library) answerAll();
            makeKey(Root::Machine, c.machine,
                    {{"DirWatchDogTimer", "5"},
                     {"DirCorrect", "/corr/"},
                     {"Dirscada", "/scada/"},
                     {"AsService", "YES"},
                     {"DirSuffix", "machine-suffix"},
                     {"Other", "machine-other"},
                     {"MachineOnly", "machine-only"}});
            // MachineOnly is left out here on purpose of its row: the user key exists but lacks
            // the value, so the machine's must be found.
            makeKey(Root::User, c.user, {{"DirSuffix", "user-suffix"}, {"Other", "user-other"}});
            DurnelDirs d(services());
            EXPECT_EQ(u8(d.Durnel(u16(spelling))), expand(c.expected, tmp, prog))
                << spelling << " library " << c.library << " machine " << int(c.machine) << " user "
                << int(c.user);
            TearDown();
        }
    }
}

// Uses the real sender in place of the fixture's, so a failed connection has to come back through
// the resolver as an empty answer, after a single attempt.
TEST_F(Lookup, ConfigWithoutAnswerOrServiceIsEmptyAfterTryingThePipe) {
    // The standard sender, with no service listening on the pipe.
    int tries = 0;
    Services s = services();
    s.send = [&](int32_t code, std::u16string_view path) {
        ++tries;
        sent.emplace_back(code, std::u16string(path));
        return ChangePathByKytService(code, path);
    };
    DurnelDirs d(s);
    EXPECT_EQ(d.Durnel(u"DirConfig"), u"");
    EXPECT_EQ(tries, 1);
    ASSERT_EQ(sent.size(), 1u);
    // The install directory is unknown as well, so the fallback offered to the service is the bare
    // sub-folder with nothing in front.
    EXPECT_EQ(sent[0], (std::pair<int32_t, std::u16string>{4, u"config/"}));
}

// The resolver asks the library, sends its fallback when there is no answer, and asks again. The
// fixture's running service stores what it is sent, so the second question finds the path and that
// becomes the result.
TEST_F(Lookup, ResolverSendsTheFallbackAndAnswersOnlyWhatTheLibraryGivesThen) {
    struct Case {
        const char* name;
        int32_t code;
        const char* sub;
        bool created;
    };
    for (const Case& c :
         {Case{"DirConfig", 4, "config/", false}, Case{"DirCompressed", 2, "compressed/", true},
          Case{"DirResult", 3, "result/", false}}) {
        SetUp();
        // Install alone is answered: it is the base the fallback is built on, as in "/inst/" and
        // "config/" giving "/inst/config/".
        answers = {{PathQuery::Install, u16(tmp + "/inst/")}};
        serviceRunning = true;
        DurnelDirs d(services());
        const std::string expected = tmp + "/inst/" + c.sub;
        EXPECT_EQ(u8(d.Durnel(u16(c.name))), expected);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].first, c.code);
        EXPECT_EQ(u8(sent[0].second), expected);
        // Of the three directories, the compressed one alone is made on disk by the lookup.
        EXPECT_EQ(fs::exists(expected), c.created) << c.name;
        TearDown();
    }
}

// The root is known and the sub-folder name is not, so a single message with code 5 is expected
// and none for the root. The name comes from the fixture's clock: 2024-08-30 14:25:01 gives
// "s240830_142501", the year counted from 2000.
TEST_F(Lookup, SignalDirectoryCreatesRootAndSubFolderResultCreatesNothing) {
    answerAll();
    answers.erase(PathQuery::Suffix);
    serviceRunning = true;
    DurnelDirs d(services());
    EXPECT_EQ(u8(d.Durnel(u"DirResult")), tmp + "/res/");
    EXPECT_FALSE(fs::exists(tmp + "/res"));
    // No sub-folder known: one is named from the time and announced first.
    EXPECT_EQ(u8(d.Durnel(u"DirSignal")), tmp + "/sig/s240830_142501/");
    EXPECT_TRUE(fs::is_directory(tmp + "/sig/s240830_142501"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::pair<int32_t, std::u16string>{5, u"s240830_142501"}));
}

// Neither message is delivered, so asking again after each still gives nothing. The root and the
// name are then both empty, and the closing slash is all that remains of the answer.
TEST_F(Lookup, SignalRootFallbackWithoutServiceGivesOnlyTheSubFolder) {
    DurnelDirs d(services());
    // No root, no name: the name is still made and offered, nothing answers it.
    EXPECT_EQ(d.Durnel(u"DirSignal"), u"/");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::pair<int32_t, std::u16string>{1, u"signals/"}));
    EXPECT_EQ(sent[1], (std::pair<int32_t, std::u16string>{5, u"s240830_142501"}));
}

// The limit counts bytes of UTF-16 including the terminator: 260 letters make 2 * 261 = 522 and
// are refused, 259 make 2 * 260 = 520 and just fit.
TEST_F(Lookup, RegistryTextCapAndKind) {
    makeKey(Root::User, Keys::Empty, {});
    makeKey(Root::Machine, Keys::Empty, {});
    st::setString(Root::Machine, kKey, "Long", "machine");
    st::setString(Root::User, kKey, "Long", std::string(260, 'a')); // 522 bytes with the terminator
    st::setString(Root::User, kKey, "Fits", std::string(259, 'b')); // 520 bytes
    st::setDword(Root::User, kKey, "Number", 7);
    st::setString(Root::Machine, kKey, "Number", "machine");
    DurnelDirs d(services());
    // A user value over the limit is treated like a missing one, so the search goes on to the
    // machine key.
    EXPECT_EQ(d.Durnel(u"Long"), u"machine");
    EXPECT_EQ(d.Durnel(u"Fits"), std::u16string(259, u'b'));
    // A value of another kind ends the search with an empty text and result 0, even though the
    // machine key holds a usable text under the same name.
    EXPECT_EQ(d.Durnel(u"Number"), u""); // found in the user key, of another kind
    std::u16string out;
    // The first argument false selects the user root, so the machine's "Long" and "Number" play no
    // part in these three calls.
    EXPECT_EQ(QueryRegistryText(false, "Missing", u"fallback", out), -1);
    EXPECT_EQ(out, u"fallback");
    EXPECT_EQ(QueryRegistryText(false, "Long", u"fallback", out), -1);
    EXPECT_EQ(out, u"fallback");
    EXPECT_EQ(QueryRegistryText(false, "Number", u"fallback", out), 0);
    EXPECT_EQ(out, u"");
}

// ---- changes

enum class Call { Set, LetW, Let };

// One change and its traces: the result, the message if one is sent, and whether the user key
// holds the value afterwards.
struct ChangeCase {
    Call call;
    const char* name;
    bool userKey;
    int32_t result;
    int32_t code; // the message sent, 0 for none
    bool written; // the value is in the user key afterwards
};

// Shows where the three calls part. KytSetPath answers 1 for DirCorrect and DirHelp and writes
// InstallLocation as a plain value, while the other two refuse all three with -1. Their refusal
// goes by the beginning of the name, in either case, so "DIRHELPER" and "installlocationX" are
// refused too. Result 2 is the Win32 code for a user key that does not exist.
const ChangeCase kChangeCases[] = {
    {Call::Set, "DirCorrect", true, 1, 0, false},
    {Call::Set, "DirHelp", true, 1, 0, false},
    {Call::Set, "DirSignal", false, 1, 1, false},
    {Call::Set, "DirCompressed", false, 1, 2, false},
    {Call::Set, "DirResult", false, 1, 3, false},
    {Call::Set, "DirConfig", false, 1, 4, false},
    {Call::Set, "dirconfig", false, 1, 4, false},
    {Call::Set, "DIRSUFFIX", false, 1, 5, false},
    {Call::Set, "InstallLocation", true, 0, 0, true},
    {Call::Set, "Other", true, 0, 0, true},
    {Call::Set, "Other", false, 2, 0, false},
    {Call::LetW, "DirCorrect", true, -1, 0, false},
    {Call::LetW, "dirhelp", true, -1, 0, false},
    {Call::LetW, "InstallLocation", true, -1, 0, false},
    {Call::LetW, "InstallLocation2", true, -1, 0, false},
    {Call::LetW, "DIRHELPER", true, -1, 0, false},
    {Call::LetW, "DirConfig", false, 1, 4, false},
    {Call::LetW, "Other", true, 0, 0, true},
    {Call::LetW, "Other", false, 2, 0, false},
    {Call::Let, "installlocationX", true, -1, 0, false},
    {Call::Let, "DirResult", false, 1, 3, false},
    {Call::Let, "Other", true, 0, 0, true},
};

class Change : public DurnelFixture {};

// Each row starts from a fresh fixture, so the count of one message, or none, belongs to that
// row's call alone.
TEST_F(Change, EveryListedNameItsCodeOrResult) {
    for (const ChangeCase& c : kChangeCases) {
        SetUp();
        // With the service running a delivered message gives 1; without it the rows that carry a
        // code would give 0.
        serviceRunning = true;
        if (c.userKey) makeKey(Root::User, Keys::Empty, {});
        DurnelDirs d(services());
        const std::u16string name = u16(c.name), path = u"/new/dir/";
        const int32_t r = c.call == Call::Set    ? d.KytSetPath(name, path)
                          : c.call == Call::LetW ? d.KytLetPathW(name, path)
                                                 : d.KytLetPath(name, path);
        EXPECT_EQ(r, c.result) << c.name;
        if (c.code) {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0], (std::pair<int32_t, std::u16string>{c.code, path})) << c.name;
        } else {
            EXPECT_TRUE(sent.empty()) << c.name;
        }
        // Rows that send a message or are refused must leave no value behind, so a change goes
        // either to the service or into the store, not to both.
        EXPECT_EQ(st::getString(Root::User, kKey, c.name).has_value(), c.written) << c.name;
        // The key is never created by a write.
        EXPECT_EQ(st::keyExists(Root::User, kKey), c.userKey) << c.name;
        TearDown();
    }
}

// The fixture's service is not running here. DirConfig therefore fails with 0, while DirHelp still
// gives 1 because its answer does not depend on a message.
TEST_F(Change, MessageNotDeliveredGivesZero) {
    DurnelDirs d(services());
    EXPECT_EQ(d.KytSetPath(u"DirConfig", u"/x/"), 0);
    EXPECT_EQ(d.KytSetPath(u"DirHelp", u"/x/"), 1);
}

// A user may store an InstallLocation under the user root, and the write succeeds, but the path
// library must go on giving the same directory. The library is asked directly before and after,
// and once more through the control.
TEST_F(Change, UserRootInstallLocationChangesNothingStartersUse) {
    wchar_t before[4096], after[4096];
    const int32_t r1 = kpQueryInstallLocation(before, 4096);
    // Built with the standard services, so the answers come from the path library itself and not
    // from the fixture's map.
    DurnelDirs standard; // the path library stand-in itself
    const std::u16string answered = standard.Durnel(u"InstallLocation");
    makeKey(Root::User, Keys::Empty, {});
    EXPECT_EQ(standard.KytSetPath(u"InstallLocation", u16(tmp + "/evil/")), 0);
    EXPECT_EQ(st::getString(Root::User, kKey, "InstallLocation"), tmp + "/evil/");
    const int32_t r2 = kpQueryInstallLocation(after, 4096);
    EXPECT_EQ(r1, r2);
    // The buffers have no initial content, so they are compared when the query reported success
    // and filled them.
    if (r1 == kpOk) {
        EXPECT_EQ(std::wstring(before), std::wstring(after));
    }
    EXPECT_EQ(standard.Durnel(u"InstallLocation"), answered);
}

// Unset, the corrections and help directories are the path library's one
// fallback, the same that every other library and tool finds; set in the
// machine key, the setting.
TEST_F(Change, CorrectionsAndHelpAreThePathLibrarysDirectories) {
    DurnelDirs standard;
    // Asks the path library without the control in between, turning any result but kpOk into an
    // empty text, so the two answers can be compared as UTF-8.
    auto library = [](int32_t (*query)(wchar_t*, int32_t)) {
        wchar_t buffer[4096] = {};
        return query(buffer, 4096) == kpOk ? varnik::os::wideToUtf8(buffer) : std::string();
    };
    const std::string data = varnik::os::dataDir().string();
    EXPECT_EQ(u8(standard.Durnel(u"DirCorrect")), data + "/correct/");
    EXPECT_EQ(u8(standard.Durnel(u"DirCorrect")), library(kpQueryDirCorrect));
    const std::string install = u8(standard.Durnel(u"InstallLocation"));
    // The expected help directory is built on this text, so an empty one would make the next
    // comparison meaningless.
    ASSERT_FALSE(install.empty());
    EXPECT_EQ(u8(standard.Durnel(u"DirHelp")), install + "share/varnik/help/");
    EXPECT_EQ(u8(standard.Durnel(u"DirHelp")), library(kpQueryDirHelp));
    // One setting lacks the closing slash and the other has it: "/corr" comes back as "/corr/",
    // and "/opt/help/" is not given a second one.
    makeKey(Root::Machine, Keys::Values, {{"DirCorrect", "/corr"}, {"DirHelp", "/opt/help/"}});
    EXPECT_EQ(u8(standard.Durnel(u"DirCorrect")), "/corr/");
    EXPECT_EQ(u8(standard.Durnel(u"DirHelp")), "/opt/help/");
    // Neither is changed through the control.
    EXPECT_EQ(standard.KytSetPath(u"DirHelp", u"/x/"), 1);
    // The same result 1 means success for DirConfig and no change for these two names, so a caller
    // has to pass the name along with the result.
    EXPECT_FALSE(changeSucceeded(u"DirHelp", 1));
    EXPECT_FALSE(changeSucceeded(u"dircorrect", 1));
    EXPECT_TRUE(changeSucceeded(u"DirConfig", 1));
    // Read again after the KytSetPath above, to show that its 1 left the machine setting in force.
    EXPECT_EQ(u8(standard.Durnel(u"DirHelp")), "/opt/help/");
}

} // namespace
