// The map page: template, escaping, call order, one insertion per Show, the
// locale-free numbers, the atomic private write and the recording opener.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orbisk.h"
#include "page.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the byte-order mark and the CR LF pairs as they are on disk. A file that
// cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Moves on by one character after each hit, so overlapping occurrences are counted as well.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class Orbisk : public ::testing::Test {
protected:
    void SetUp() override {
        const char* sandbox = std::getenv("VARNIK_DATA_DIR");
        // The temporary path behind c_str() lives until the end of the whole expression, by which
        // time fs::path has copied the characters.
        dir = fs::path(sandbox ? sandbox : fs::temp_directory_path().c_str()) /
              ("orbisk-" + std::to_string(::getpid()));
        fs::create_directories(dir / "bin");
        fs::create_symlink(ORBISK_FAKE_OPENER, dir / "bin" / "xdg-open");
        record = dir / "opened.txt";
        // The bin directory goes in front, so the PATH search made by Show meets the link there
        // before an installed xdg-open.
        const std::string path = (dir / "bin").string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("ORBISK_OPEN_RECORD", record.c_str(), 1);
        page = dir / "page.html";
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::u16string page16() const { return varnik::os::utf8ToUtf16(page.string()); }

    // The opener runs detached: wait until it has written its lines.
    std::vector<std::string> openedLines(std::size_t expected, int waitMs = 5000) {
        std::vector<std::string> lines;
        // One round per 10 ms: the default 5000 allows 500 rounds, and a wait of 300 allows 30.
        for (int i = 0; i < waitMs / 10; ++i) {
            // The record is read from its start in every round, so lines of the previous round
            // must go or they would be counted twice.
            lines.clear();
            std::ifstream in(record);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            // Stops as soon as enough lines are there; with expected 0 it returns after the first
            // read.
            if (lines.size() >= expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    fs::path dir, record, page;
};

TEST_F(Orbisk, InitWritesThePrivateTemplate) {
    COrbisk map;
    EXPECT_EQ(map.Init(page16()), page16());
    const std::string text = readFile(page);
    EXPECT_EQ(text, orbisk::pageTemplate());
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the byte-order mark.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    // Equal counts mean that every LF has a CR in front of it.
    EXPECT_EQ(count(text, "\n"), count(text, "\r\n"));
    EXPECT_NE(text.find("<title>Расположения точек на карте</title>"), std::string::npos);
    EXPECT_NE(text.find("https://"), std::string::npos);
    EXPECT_NE(text.find("/2.1/?load=package.full&amp;lang=ru-RU"), std::string::npos);
    EXPECT_NE(text.find("'islands#violetCircleDotIconWithCaption'"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Orbisk, InitMakesAnExistingPagePrivateAndRefusesWhatTheFileFunctionsRefuse) {
    { std::ofstream(page) << "old"; }
    // Mode 0604: the file starts out readable by others, so the 0600 found below must come from
    // Init.
    fs::permissions(page, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    EXPECT_EQ(readFile(page), orbisk::pageTemplate());
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A path the file functions refuse (a '?' in it) leaves no file behind.
    const fs::path refused = dir / "bad?.html";
    // Init has already created the file when the write function refuses the name, so it has to
    // unlink it again.
    EXPECT_EQ(map.Init(varnik::os::utf8ToUtf16(refused.string())), u"");
    EXPECT_FALSE(fs::exists(refused));
    // A symbolic link is not followed.
    fs::create_symlink(page, dir / "link.html");
    // The exclusive create fails because the name exists, and the second open fails because
    // O_NOFOLLOW refuses a link; the result is an empty text.
    EXPECT_EQ(map.Init(varnik::os::utf8ToUtf16((dir / "link.html").string())), u"");
}

TEST_F(Orbisk, ShowAfterFailedInitDoesNothing) {
    COrbisk map;
    // No directory can be made under /proc, so Init fails and the stored path stays empty. Show
    // and Close both test that path first and return without touching a file.
    EXPECT_EQ(map.Init(u"/proc/no/such/dir/page.html"), u"");
    map.AddCustomBubble(1, 2, u"a", u"b");
    map.Show();
    map.Close();
    EXPECT_TRUE(openedLines(0).empty());
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(Orbisk, PlacemarksInCallOrderOncePerShow) {
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    map.AddCustomBubble(55.1, 37.2, u"first", u"c1");
    map.AddCustomBubble(-1.5, 2.25, u"second", u"c2");
    map.Show();
    std::string text = readFile(page);
    // The call text ends in LF CR and writePage adds a CR before the LF, hence CR LF CR here.
    const std::string first = "addCustomBubble(55.100000, 37.200000, 'first', 'c1');\r\n\r";
    const std::string second = "addCustomBubble(-1.500000, 2.250000, 'second', 'c2');\r\n\r";
    const std::string marker = "//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_BUBBLE^^##&&##";
    // Searching for the joined string checks three things at once: the order of the calls, that
    // nothing stands between them, and that they sit right before the marker.
    EXPECT_NE(text.find(first + second + marker), std::string::npos);
    EXPECT_EQ(count(text, marker), 1u);

    map.AddCustomLine(1, 2, 3, 4, u"line");
    // The second Show takes out the placemarks written by the first and inserts the whole
    // collection again; without the removal each placemark would be counted twice below.
    map.Show();
    text = readFile(page);
    EXPECT_EQ(count(text, "addCustomBubble(55.1"), 1u);
    EXPECT_EQ(count(text, "addCustomBubble(-1.5"), 1u);
    EXPECT_NE(text.find("addCustomLine(1.000000, 2.000000, 3.000000, 4.000000, 'line');\r\n\r"
                        "//##&&##^^UNIQUE_SEQUENCE_ADD_CUSTOM_LINE^^##&&##"),
              std::string::npos);
    // With nothing added in between, removing and inserting again must give the same bytes.
    map.Show();
    EXPECT_EQ(readFile(page), text);

    const std::vector<std::string> opened = openedLines(3);
    // An assertion that ends the test here, since the loop below would pass without checking
    // anything if the list were empty.
    ASSERT_EQ(opened.size(), 3u);
    for (const std::string& line : opened)
        EXPECT_EQ(line, "1|" + page.string());

    map.Close();
    EXPECT_FALSE(fs::exists(page));
}

TEST_F(Orbisk, HintTextsAreEscaped) {
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    map.AddCustomBubble(0, 0, u"it's a \\ \r\n </script> \u2028\u2029 end", u"</SCRIPT");
    map.Show();
    const std::string text = readFile(page);
    // In the raw string the backslashes are literal: the page must hold the two characters \r, not
    // a carriage return. The upper-case tag is covered because the rule looks only at the < before
    // the slash.
    EXPECT_NE(text.find(R"('it\'s a \\ \r\n <\/script> \u2028\u2029 end', '<\/SCRIPT')"), std::string::npos);
    EXPECT_EQ(count(text, "</script>"), 2u); // the template's own two script elements
    EXPECT_EQ(openedLines(1).size(), 1u);
}

TEST_F(Orbisk, AMarkerInsideATextStaysText) {
    // A hint that carries a marker line must not receive the collected calls:
    // Show would put unescaped script into the middle of its string.
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    const std::u16string bubbleMarker(orbisk::kBubbleMarker);
    const std::u16string lineMarker(orbisk::kLineMarker);
    // Escaping turns the leading // of a marker into /\/, so the copies inside these two texts no
    // longer match when Show searches the page.
    map.AddCustomBubble(1, 2, u"x" + lineMarker + u"y", bubbleMarker);
    // This hint would close its string and add a call if its quotes were not escaped.
    map.AddCustomLine(1, 2, 3, 4, u"'),alert(1),('");
    map.Show();
    // The second Show also runs the removal step, which searches for the earlier calls followed by
    // a marker.
    map.Show();
    const std::string text = readFile(page);
    EXPECT_EQ(count(text, varnik::os::utf16ToUtf8(bubbleMarker)), 1u);
    EXPECT_EQ(count(text, varnik::os::utf16ToUtf8(lineMarker)), 1u);
    EXPECT_EQ(count(text, "addCustomLine(1.000000"), 1u);
    EXPECT_EQ(count(text, "addCustomBubble(1.000000"), 1u);
    EXPECT_EQ(openedLines(2).size(), 2u);
}

struct EscapeCase {
    std::u16string_view text;
    std::u16string_view escaped;
};

TEST(OrbiskText, Escapes) {
    // The rows cover a slash in each position that matters: alone or after a letter it stays
    // plain, after < or another slash it gets a backslash.
    const EscapeCase cases[] = {
        {u"plain текст", u"plain текст"},
        {u"a'b\\c", u"a\\'b\\\\c"},
        {u"\r\n", u"\\r\\n"},
        {u"\u2028\u2029", u"\\u2028\\u2029"},
        {u"</script>", u"<\\/script>"},
        {u"<//", u"<\\/\\/"},
        {u"a/b", u"a/b"},
        {u"http://x", u"http:/\\/x"},
        {u"///", u"/\\/\\/"},
        {u"//##&&##^^UNIQUE", u"/\\/##&&##^^UNIQUE"},
        {u"/", u"/"},
        {u"<", u"<"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(orbisk::escapeScriptText(c.text), c.escaped) << varnik::os::utf16ToUtf8(c.text);
}

TEST_F(Orbisk, LinesWithZeroAndSeveralPoints) {
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    double lat[] = {1, 2, 3};
    double lon[] = {4, 5, 6};
    map.AddCustomLines(lat, lon, 0, u"none");
    map.AddCustomLines(lat, lon, 3, u"three");
    // One null pointer is enough for an empty array, although the count says 3; the call itself is
    // still written.
    map.AddCustomLines(nullptr, lon, 3, u"null");
    map.Show();
    const std::string text = readFile(page);
    EXPECT_NE(text.find("addCustomLines([], 'none');"), std::string::npos);
    EXPECT_NE(
        text.find(
            "addCustomLines([[1.000000, 4.000000],[2.000000, 5.000000],[3.000000, 6.000000]], 'three');"),
        std::string::npos);
    EXPECT_NE(text.find("addCustomLines([], 'null');"), std::string::npos);
    EXPECT_EQ(openedLines(1).size(), 1u);
}

TEST_F(Orbisk, NumbersIgnoreACommaLocale) {
    // This locale writes a decimal comma, so a number formatted through it would turn 55.75 into
    // two arguments of the script call.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        GTEST_SKIP() << "ru_RU.UTF-8 is not generated on this machine";
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    map.AddCustomBubble(55.75, 37.5, u"a", u"b");
    map.Show();
    // Back to the C locale once the page is written, as setlocale acts on the whole process.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(openedLines(1).size(), 1u);
    EXPECT_NE(readFile(page).find("addCustomBubble(55.750000, 37.500000, 'a', 'b');"), std::string::npos);
}

TEST_F(Orbisk, FailedWriteKeepsThePage) {
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    map.AddCustomBubble(1, 1, u"kept", u"c");
    map.Show();
    ASSERT_EQ(openedLines(1).size(), 1u);
    const std::string before = readFile(page);
    // A file size limit below the page's size makes the new page's write fail,
    // for root too.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards. With SIGXFSZ
    // ignored, a write beyond 1024 bytes returns an error instead of ending the process.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    map.AddCustomBubble(2, 2, u"lost", u"c");
    map.Show();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(readFile(page), before);
    // The second line must not come, so this call uses up its full 300 ms before it returns the
    // one line from the first Show.
    EXPECT_EQ(openedLines(2, 300).size(), 1u); // a page that was not written is not opened
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".orbisk-"), std::string::npos) << entry.path();
}

TEST_F(Orbisk, PageAtTheLongestPathIsShown) {
    // 259 characters is the longest path the file functions take; the page
    // written beside it must not need a longer one.
    const std::size_t room = 259 - (dir.string().size() + 1);
    ASSERT_GT(room, 10u);
    page = dir / (std::string(room - 5, 'p') + ".html");
    ASSERT_EQ(page.string().size(), 259u);
    COrbisk map;
    ASSERT_EQ(map.Init(page16()), page16());
    map.AddCustomBubble(1, 2, u"far", u"c");
    map.Show();
    ASSERT_EQ(openedLines(1).size(), 1u);
    EXPECT_NE(readFile(page).find("addCustomBubble(1.000000, 2.000000, 'far', 'c');"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    // Show has replaced the file that Init made private, so this checks the mode writePage asks
    // for on the new one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Orbisk, CopiesOwnTheirState) {
    COrbisk a;
    ASSERT_EQ(a.Init(page16()), page16());
    a.AddCustomBubble(1, 1, u"a", u"c");
    {
        COrbisk b;
        // Copies the page path as well as the collected calls, so a and b now refer to the same
        // file on disk.
        b = a;
        b = b;
        b.AddCustomBubble(2, 2, u"only-b", u"c");
        // b and c are destroyed at the end of this block. The destructor frees the state but
        // leaves the page file alone, so a can still show it.
        COrbisk c(b);
    }
    a.Show();
    const std::string text = readFile(page);
    EXPECT_NE(text.find("'a', 'c'"), std::string::npos);
    EXPECT_EQ(text.find("only-b"), std::string::npos);
    EXPECT_EQ(openedLines(1).size(), 1u);
}

TEST(OrbiskText, Numbers) {
    EXPECT_EQ(orbisk::formatNumber(0), u"0.000000");
    // Rounds to zero at six decimals but keeps its sign; the script reads -0.000000 as a zero all
    // the same.
    EXPECT_EQ(orbisk::formatNumber(-0.0000004), u"-0.000000");
    EXPECT_EQ(orbisk::formatNumber(std::numeric_limits<double>::infinity()), u"Infinity");
    EXPECT_EQ(orbisk::formatNumber(std::nan("")), u"NaN");
}

} // namespace
