// Text logs: names, line layout, the log directory and down-sizing.
#include <regex>

#include "holmar_test_util.h"
#include "internal.h"
#include "varnik/os/dirs.h"
#include "varnik/os/settings.h"

namespace {

using varnik::os::Root;
namespace settings = varnik::os::settings;

// Writes logs with kfAddLog and kfAddSelectedLog, cuts them with CheckAndDownSizeTxtFile and looks
// at the files that result. The Logs fixture points the DirLog setting into the scratch directory,
// where bare log names then end up; single tests replace or delete the value, and TearDown deletes
// it so that it does not reach the next test. DownSize needs no setting, because it hands full
// paths to the cut and builds its files from its parameters.
class Logs : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        logs = dir / "logs";
        settings::setString(Root::Machine, varnik::os::kProductKey, "DirLog", logs.string() + "/");
    }
    void TearDown() override {
        settings::deleteValue(Root::Machine, varnik::os::kProductKey, "DirLog");
        ScratchTest::TearDown();
    }
    fs::path logs;
};

// Only the shape of the stamp is matched, as its value depends on when the test runs.
const std::string kStamp = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\])";

TEST_F(Logs, NamesOfKfAddLog) {
    struct Case {
        const char16_t* name;
        const char* file; // inside the log directory
    };
    // The part after the last separator of either kind becomes the file name, so "../escape"
    // cannot leave the log directory. The ending .log is added unless the name already contains
    // it: "a.log.old" stays as it is.
    const Case cases[] = {
        {u"plain", "plain.log"},       {u"a.log.old", "a.log.old"},  {u"some/dirs/inner", "inner.log"},
        {u"..\\..\\back", "back.log"}, {u"../escape", "escape.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(kfAddLog(u"one", u"two", c.name, false), 0);
        EXPECT_TRUE(fs::exists(logs / c.file));
    }
    EXPECT_FALSE(fs::exists(dir / "escape.log"));
    // A last part of "." or ".." is refused with -14, like an empty name.
    EXPECT_EQ(kfAddLog(u"x", u"y", u"..", false), -14);
    EXPECT_EQ(kfAddLog(u"x", u"y", u"a/.", false), -14);
    EXPECT_EQ(kfAddLog(u"x", u"y", u"", false), -14);
    EXPECT_EQ(kfAddLog(nullptr, u"y", u"n", false), -10);
    EXPECT_EQ(kfAddLog(u"x", nullptr, u"n", false), -10);
    EXPECT_EQ(kfAddLog(u"x", u"y", nullptr, false), -10);
}

TEST_F(Logs, LineLayout) {
    struct Case {
        const char16_t *t1, *t2;
        bool program;
        std::string pattern; // after the mark and the stamp
    };
    // An empty text takes its tab with it, so "" and "second" give one tab, not two. The last case
    // expects the program's name in front, which ties this test to a binary called holmar_tests.
    const Case cases[] = {
        {u"", u"", false, ""},
        {u"", u"second", false, "\tsecond"},
        {u"first", u"", false, "\tfirst"},
        {u"Один", u"два", false, "\tОдин\tдва"},
        {u"a", u"b", true, "\tholmar_tests\ta\tb"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::u16string name = u"layout" + U(std::to_string(n++));
        ASSERT_EQ(kfAddLog(c.t1, c.t2, name.c_str(), c.program), 0);
        std::string body = slurp(logs / (varnik::os::utf16ToUtf8(name) + ".log"));
        // The whole file has to match, which proves one line with one mark; each case writes to a
        // log of its own for that reason.
        EXPECT_TRUE(std::regex_match(body, std::regex("\xEF\xBB\xBF" + kStamp + c.pattern + "\r\n"))) << body;
    }
}

TEST_F(Logs, SelectedLogTakesFullPaths) {
    ASSERT_EQ(kfAddSelectedLog(u"t", u"", w("elsewhere/mine").c_str()), 0);
    EXPECT_TRUE(fs::exists(at("elsewhere/mine.log")));
    ASSERT_EQ(kfAddSelectedLog(u"t", u"", w("elsewhere/done.log").c_str()), 0);
    EXPECT_TRUE(fs::exists(at("elsewhere/done.log")));
    ASSERT_EQ(kfAddSelectedLog(u"t", u"", u"bare"), 0);
    EXPECT_TRUE(fs::exists(logs / "bare.log"));
    // Here .log counts only at the end of the name, so "x.log.txt" gets another one, whereas
    // kfAddLog leaves "a.log.old" alone.
    ASSERT_EQ(kfAddSelectedLog(u"t", u"", u"x.log.txt"), 0);
    EXPECT_TRUE(fs::exists(logs / "x.log.txt.log"));
    EXPECT_EQ(kfAddSelectedLog(u"t", u"", std::u16string(260, u'n').c_str()), -16);
    // 256 characters and the four of .log make 260, the length refused just above.
    EXPECT_EQ(kfAddSelectedLog(u"t", u"", std::u16string(256, u'n').c_str()), -16)
        << "with .log it is too long";
    EXPECT_EQ(kfAddSelectedLog(u"t", u"", u""), -14);
    EXPECT_EQ(kfAddSelectedLog(u"t", nullptr, u"n"), -10);
}

TEST_F(Logs, DirectoryFromSettingsGetsItsSeparator) {
    // The value lacks its final slash. Were none added, the log would become "noslashn.log" beside
    // the directory.
    settings::setString(Root::Machine, varnik::os::kProductKey, "DirLog", (dir / "noslash").string());
    ASSERT_EQ(kfAddLog(u"x", u"", u"n", false), 0);
    EXPECT_TRUE(fs::exists(dir / "noslash" / "n.log"));

    settings::deleteValue(Root::Machine, varnik::os::kProductKey, "DirLog");
    ASSERT_EQ(kfAddLog(u"x", u"", u"fallback", false), 0);
    EXPECT_TRUE(fs::exists(varnik::os::logDir() / "fallback.log"));

    settings::setDword(Root::Machine, varnik::os::kProductKey, "DirLog", 5);
    ASSERT_EQ(kfAddLog(u"x", u"", u"fallback2", false), 0);
    EXPECT_TRUE(fs::exists(varnik::os::logDir() / "fallback2.log")) << "a value that is not text is ignored";
}

// Describes a file to be cut: head is filled up with 'a' to 102,400 bytes, window follows, and 'z'
// pads the whole to total. An empty keptHead means that no cut is expected.
struct CutCase {
    const char* name;
    std::string head;     // bytes up to position 102,400
    std::string window;   // from 102,400 on
    std::size_t total;    // padded with 'z'
    std::string keptHead; // what the kept part begins with
    bool bom;
};

// gtest finds this by the argument type and prints the case's name instead of dumping its bytes.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class DownSize : public ScratchTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(DownSize, CutsAtTheFirstLineEndOfTheWindow) {
    const CutCase& c = GetParam();
    std::string bytes = c.head;
    bytes.resize(102400, 'a');
    bytes += c.window;
    bytes.resize(c.total, 'z');
    spit(at("big.log"), bytes);
    int32_t r = CheckAndDownSizeTxtFile(w("big.log").c_str());
    std::string after = slurp(at("big.log"));
    if (c.keptHead.empty()) {
        // At exactly 1,048,576 bytes the file is left alone and the result is 1; a single byte
        // more brings a cut.
        EXPECT_EQ(r, 1);
        EXPECT_EQ(after, bytes);
        return;
    }
    EXPECT_EQ(r, 0);
    std::string expect = c.bom ? "\xEF\xBB\xBF" : "";
    // Works back from the kept length to where the cut fell. In "OneByteMore" the kept part starts
    // at 102,404, after "xx\r\n". This alone accepts a cut at any place, so the check of keptHead
    // below is what pins it down.
    std::size_t from = bytes.size() - (after.size() - expect.size());
    expect += bytes.substr(from);
    EXPECT_EQ(after, expect);
    // The position works out as the length of the mark, 0 or 3, so the comparison starts right
    // after it.
    EXPECT_EQ(after.substr(expect.size() - (bytes.size() - from), c.keptHead.size()), c.keptHead);
}

// Without a CR LF in the first 260 bytes of the window the cut falls at 102,660. A pair starting
// at offset 259 moves it to 102,661, and so does a three-byte character at offsets 258 to 260.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownSize,
    ::testing::Values(CutCase{"AtTheCap", "", "", 1048576, "", false},
                      CutCase{"OneByteMore", "", "xx\r\nKEEP", 1048577, "KEEP", false},
                      CutCase{"FirstPairWins", "", "\r\nFIRST\r\nSECOND", 1048577, "FIRST", false},
                      CutCase{"LoneLfIsNoLineEnd", "", "ab\ncd\r\nKEEP", 1048577, "KEEP", false},
                      CutCase{"NoLineEnd", "", std::string(260, 'w') + "KEEP", 1048600, "KEEP", false},
                      CutCase{"PairAtWindowEnd", "", std::string(259, 'w') + "\r\nKEEP", 1048600, "KEEP",
                              false},
                      // a character of three bytes straddling 102,660 is kept whole
                      CutCase{"NoSplitCharacter", "",
                              std::string(258, 'w') + "\xE2\x98\x86"
                                                      "KEEP",
                              1048600, "KEEP", false},
                      CutCase{"ByteOrderMarkKept", "\xEF\xBB\xBF", "\r\nKEEP", 1048577, "KEEP", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Logs, DownSizeErrors) {
    EXPECT_EQ(CheckAndDownSizeTxtFile(w("none.log").c_str()), -100);
    EXPECT_EQ(CheckAndDownSizeTxtFile(nullptr), -10);
    // Asking for a missing log must not create it.
    EXPECT_FALSE(fs::exists(at("none.log")));
}

TEST_F(Logs, AppendCutsAnOversizedLog) {
    // The mark and the 'a' bytes fill exactly 102,400, so the line end opens the window and the
    // kept part begins with 'b'.
    std::string bytes = "\xEF\xBB\xBF" + std::string(102400 - 3, 'a') + "\r\n" + std::string(1048576, 'b');
    spit(logs / "full.log", bytes);
    ASSERT_EQ(kfAddLog(u"new", u"", u"full", false), 0);
    std::string after = slurp(logs / "full.log");
    EXPECT_EQ(after.substr(0, 4), "\xEF\xBB\xBF"
                                  "b");
    // The new line must survive the cut, whichever of the two happens first.
    EXPECT_NE(after.find("\tnew\r\n"), std::string::npos);
    EXPECT_LT(after.size(), bytes.size());
}

} // namespace
