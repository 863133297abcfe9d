// Numbered file names and signal sub-folders: the next free number, the
// folder made by time or date, and the tidying of empty folders.
#include "durnel_fixture.h"

#include <fstream>

using namespace durnel;
using namespace durnel::testing;

namespace {

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// A directory's files, the call's arguments and the name expected back. The number is one above
// the highest found among files that match prefix and extension, and at least 1.
struct NextFileCase {
    std::vector<const char*> files; // a trailing '/' makes a directory
    const char16_t* prefix;
    const char16_t* ext;
    const char16_t* expected;
};

// Matching ignores case, so Sig1.ana counts for "sig", while sig7.anp and sig12.txt have other
// extensions: the answer is 2. The text after the prefix is read as a number as far as it goes:
// "abc" gives 0, "-5" and "+3" give a highest of 3, " 12x" gives 12. A directory is not counted,
// sig5.ana.bak is, and xsig9.ana is not because the prefix must come first. The last row shows
// that the sum goes past INT32_MAX without wrapping.
const NextFileCase kNextFile[] = {
    {{"Sig1.ana", "sig7.anp", "sig12.txt"}, u"sig", u".ana", u"sig2.ana"},
    {{"sigabc.ana"}, u"sig", u".ana", u"sig1.ana"},
    {{}, u"sig", u".ana", u"sig1.ana"},
    {{"sig9.ana/"}, u"sig", u".ana", u"sig1.ana"},
    {{"sig-5.ana", "sig+3.ana"}, u"sig", u".ana", u"sig4.ana"},
    {{"SIG3.ANA", "sig 12x.ana"}, u"Sig", u".Ana", u"Sig13.Ana"},
    {{"sig5.ana.bak", "xsig9.ana"}, u"sig", u".ana", u"sig6.ana"},
    {{"sig2147483647.ana"}, u"sig", u".ana", u"sig2147483648.ana"},
};

class Naming : public DurnelFixture {};

TEST_F(Naming, NextFileInDirectory) {
    for (const NextFileCase& c : kNextFile) {
        // Each row has its own SetUp and TearDown, so that the files of one row do not raise the
        // number expected in the next.
        SetUp();
        for (std::string f : c.files) {
            if (f.back() == '/')
                fs::create_directory(tmp + "/" + f);
            else
                touch(tmp + "/" + f);
        }
        DurnelDirs d(services());
        EXPECT_EQ(d.GetNextFileInDir(u16(tmp), c.prefix, c.ext), c.expected) << c.files.size();
        TearDown();
    }
    DurnelDirs d(services());
    // A directory that does not exist counts as an empty one.
    EXPECT_EQ(d.GetNextFileInDir(u"/nonexistent/durnel", u"sig", u".ana"), u"sig1.ana");
}

TEST_F(Naming, WtoiAsTheRunTimeReadsIt) {
    // Leading blanks are skipped, one sign is taken, and digits are read up to the first other
    // character. No digits give 0, also when a blank follows the sign as in "- 5". Values outside
    // 32 bits stop at the nearest limit and do not wrap.
    const std::pair<const char16_t*, int32_t> cases[] = {{u"12x", 12},
                                                         {u"  -7", -7},
                                                         {u"+3", 3},
                                                         {u"abc", 0},
                                                         {u"", 0},
                                                         {u"99999999999", INT32_MAX},
                                                         {u"-99999999999", INT32_MIN},
                                                         {u"\t\n5", 5},
                                                         {u"- 5", 0}};
    for (auto [text, value] : cases)
        EXPECT_EQ(wtoi(text), value) << u8(text);
}

TEST_F(Naming, ChangeNamesFromNowWithOrWithoutSeparatorAndMakesNothing) {
    DurnelDirs d(services());
    // The fixture's clock stands at 2024-08-30 14:25:01, which gives s240830_142501. A separator
    // is put in only where a non-empty path lacks one, and an empty path gives the bare name.
    EXPECT_EQ(d.GetNextSignalsChange(u16(tmp + "/a")), u16(tmp + "/a/s240830_142501/"));
    EXPECT_EQ(d.GetNextSignalsChange(u16(tmp + "/a/")), u16(tmp + "/a/s240830_142501/"));
    EXPECT_EQ(d.GetNextSignalsChange(u""), u"s240830_142501/");
    EXPECT_FALSE(fs::exists(tmp + "/a"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(Naming, RemoveEmptySignalFoldersOnlyThoseThatMatch) {
    answerAll();
    const std::string root = tmp + "/sig/";
    fs::create_directories(root);
    struct Folder {
        const char* name;
        const char* inside; // a file, a folder ending with '/', or nothing
        bool removed;
    };
    // To be removed, a folder must be empty and named by a small s, six digits, an underscore and
    // six digits. The refused names each break one point: s2408301_42501 has the right length but
    // its underscore one place late, s1000830_142501 has seven digits before it, and
    // S240830_142501 differs only in case.
    const Folder folders[] = {
        {"s240830_142501", nullptr, true},     {"s240101_000000", nullptr, true},
        {"s240830_142502", "data.ana", false}, {"s240830_142503", "sub/", false},
        {"s2408301_42501", nullptr, false},    {"s240830_14250x", nullptr, false},
        {"s1000830_142501", nullptr, false},   {"S240830_142501", nullptr, false},
        {"xs40830_142501", nullptr, false},
    };
    for (const Folder& f : folders) {
        fs::create_directory(root + f.name);
        if (f.inside) {
            const std::string inside = root + f.name + "/" + f.inside;
            if (inside.back() == '/')
                fs::create_directory(inside);
            else
                touch(inside);
        }
    }
    // The name matches, so this one is kept only because it is not a directory.
    touch(root + "s240830_142504"); // a file of the folders' form
    DurnelDirs d(services());
    d.RemoveEmptySignalFolders();
    for (const Folder& f : folders)
        EXPECT_EQ(fs::exists(root + f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::exists(root + "s240830_142504"));
}

TEST_F(Naming, NextSignalsTidiesMakesAndAnnounces) {
    answerAll();
    answers.erase(PathQuery::Suffix);
    answers[PathQuery::Suffix] = u"s240830_100000"; // the current folder, empty
    serviceRunning = true;
    fs::create_directories(tmp + "/sig/s240829_090000");
    // One hour later turns 142501 into 152501, so the new folder cannot be confused with the
    // fixture's usual one.
    now += 3600;
    DurnelDirs d(services());
    EXPECT_EQ(u8(d.GetNextSignals()), tmp + "/sig/s240830_152501/");
    EXPECT_FALSE(fs::exists(tmp + "/sig/s240830_100000"));
    EXPECT_FALSE(fs::exists(tmp + "/sig/s240829_090000"));
    EXPECT_TRUE(fs::is_directory(tmp + "/sig/s240830_152501"));
    EXPECT_TRUE(fs::is_empty(tmp + "/sig/s240830_152501"));
    // One message goes out, with the folder's bare name: no root and no final separator, unlike
    // the path returned.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::pair<int32_t, std::u16string>{5, u"s240830_152501"}));
}

TEST_F(Naming, NextSignalsByDateInsideTheBoundsOnly) {
    struct Case {
        int64_t date;
        const char16_t* name; // nullptr: refused
    };
    // Accepted dates run from 0 to 32535215999, the last second of the year 3000. The name carries
    // the year less 2000, with at least two digits: 1970 gives -30, 2100 gives 100 and 3000 gives
    // 1000, so names outside 2000 to 2099 are longer.
    const Case cases[] = {
        {1725027901, u"s240830_142501"},
        {0, u"s-300101_000000"},
        {32535215999, u"s10001231_235959"},
        {4102444800, u"s1000101_000000"},
        {-1, nullptr},
        {32535216000, nullptr},
        {INT64_MIN, nullptr},
        {INT64_MAX, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        answerAll();
        serviceRunning = true;
        fs::create_directories(tmp + "/sig/s240830_142501");
        // The file keeps the folder from being tidied away as empty, so a refused date must leave
        // exactly this one entry in the directory.
        touch(tmp + "/sig/s240830_142501/kept.ana");
        DurnelDirs d(services());
        const std::u16string got = d.GetNextSignalsByDate(c.date);
        if (!c.name) {
            EXPECT_EQ(got, u"") << c.date;
            EXPECT_TRUE(sent.empty()) << c.date;
            EXPECT_EQ(std::distance(fs::directory_iterator(tmp + "/sig"), fs::directory_iterator()), 1)
                << c.date;
        } else {
            EXPECT_EQ(got, u16(tmp + "/sig/") + c.name + u"/");
            EXPECT_TRUE(fs::is_directory(u8(got))) << c.date;
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], (std::pair<int32_t, std::u16string>{5, c.name}));
        }
        TearDown();
    }
}

TEST_F(Naming, ByDateRemovesTheEmptyCurrentFolder) {
    answerAll(); // current folder s240830_142501
    serviceRunning = true;
    DurnelDirs d(services());
    // Sixty seconds after the current folder's own time, so the new name differs from it in the
    // minute: 142601.
    d.GetNextSignalsByDate(1725027901 + 60);
    EXPECT_FALSE(fs::exists(tmp + "/sig/s240830_142501"));
    EXPECT_TRUE(fs::is_directory(tmp + "/sig/s240830_142601"));
}

TEST_F(Naming, RefusedLocalTimeGivesMinusOnes) {
    // Without a time all six fields are -1, and the year is then not lowered by 2000.
    EXPECT_EQ(SignalFolderName(nullptr), u"s-1-1-1_-1-1-1");
}

TEST_F(Naming, CreateDirectoryTreeMakesEveryPrefix) {
    EXPECT_TRUE(CreateDirectoryTree(u16(tmp + "/a/b/c/")));
    EXPECT_TRUE(fs::is_directory(tmp + "/a/b/c"));
    // A tree that already exists counts as success, with or without the final separator. A plain
    // file in the middle of the path is a failure.
    EXPECT_TRUE(CreateDirectoryTree(u16(tmp + "/a/b/c")));
    touch(tmp + "/file");
    EXPECT_FALSE(CreateDirectoryTree(u16(tmp + "/file/sub/")));
}

} // namespace
