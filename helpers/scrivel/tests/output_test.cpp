// How the CSV and SEG-Y outputs treat what is already stored: a write that
// fails half way, a target that is a link or may not be written, and names
// in the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "ibm.h"
#include "testutil.h"
#include "unprivileged.h"

namespace {

using namespace scrivel_test;

// Files in the directory besides the ones a case put there.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to compare with a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// A SEG-Y file of two traces of `samples` IBM ones at 1000 µs.
std::vector<uint8_t> sgyFile(uint16_t samples) {
    return makeSgy(1000, samples, 1, {words(samples, 0x41100000u), words(samples, 0x41100000u)});
}

// Holds a table with one entry for each output function, so that a test can put them all through
// the same situation. The table is built anew by each call of cases().
class Outputs : public testing::Test {
protected:
    TempDir dir;
    // A trace of 5000 four-byte samples takes 20000 bytes, and 10000 when resampled to half the
    // rate, so even that output exceeds the 8192 bytes allowed in the failing write test.
    std::vector<float> samples = std::vector<float>(5000, 1.5f);
    wdDataStructW records[2] = {makeRecord(samples, 1000.0f, "a"), makeRecord(samples, 1000.0f, "b")};
    std::u16string in = dir.u16("in.sgy");
    std::u16string target = dir.u16("t.out");

    void SetUp() override { writeBytes(dir.path() / "in.sgy", sgyFile(5000)); }

    struct Case {
        const char* what;
        std::function<int32_t()> run;
        // The code expected when the output can't be stored: -206 for CSV and -205 for the SEG-Y
        // functions.
        int32_t failed;
        std::string target; // the file the case writes
    };
    std::vector<Case> cases() {
        // The lambdas capture this array by copy, as it is gone once cases() returns. The pointer
        // inside it refers to the member in, which must therefore stay unchanged while a case is
        // used.
        const char16_t* inputs[1] = {in.c_str()};
        return {
            {"csv", [=, this] { return wdWriteCsvW(records, 2, target.c_str()); }, -206, "t.out"},
            {"sgy", [=, this] { return wdWriteSgyW(records, 2, target.c_str()); }, -205, "t.out"},
            {"merge", [=, this] { return wdMergeSgyW(inputs, 1, target.c_str()); }, -205, "t.out"},
            {"average", [=, this] { return wdAverageSgyW(inputs, 1, target.c_str()); }, -205, "t.out"},
            {"cut", [=, this] { return wdChangeLengthSgyW(in.c_str(), 4.0f); }, -205, "in.sgy"},
            {"resample", [=, this] { return wdChangeFreqSgyW(in.c_str(), 500.0f); }, -205, "in.sgy"},
        };
    }
};

TEST_F(Outputs, AWriteThatFailsLeavesTheTargetAsItWas) {
    for (const Case& c : cases()) {
        writeBytes(dir.path() / "t.out", {'o', 'l', 'd'});
        // RLIMIT_FSIZE caps the size of a file being written, so the output breaks off part way
        // instead of being refused at the start. The old bytes must survive that, and the list of
        // names shows any temporary file left behind.
        const std::vector<uint8_t> before = readBytes(dir.path() / c.target);
        // Every output here is larger than the limit; the inputs are only read.
        EXPECT_EQ(inChild(RLIMIT_FSIZE, 8192, c.run), c.failed) << c.what;
        EXPECT_EQ(readBytes(dir.path() / c.target), before) << c.what;
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"in.sgy", "t.out"})) << c.what;
    }
}

TEST_F(Outputs, ALinkedTargetKeepsItsLink) {
    fs::create_directory(dir.path() / "store");
    for (const Case& c : cases()) {
        // The linked file has to be a valid SEG-Y file, because the cut and resample cases read
        // their input through the link.
        writeBytes(dir.path() / "store/file", sgyFile(5000));
        fs::remove(dir.path() / c.target);
        // A relative link is resolved from the directory that holds it, so this one leads to
        // store/file under the temporary directory.
        fs::create_symlink("store/file", dir.path() / c.target);
        ASSERT_EQ(c.run(), 0) << c.what;
        // Renaming a finished temporary file over the link would leave a regular file here. The
        // changed bytes in store/file show that the output went through the link.
        EXPECT_TRUE(fs::is_symlink(dir.path() / c.target)) << c.what;
        EXPECT_NE(readBytes(dir.path() / "store/file"), sgyFile(5000)) << c.what;
        EXPECT_EQ(names(dir.path() / "store"), std::vector<std::string>{"file"}) << c.what;
        // The link must go before in.sgy is restored, since writing to that name would otherwise
        // follow it into store/file.
        fs::remove(dir.path() / c.target);
        writeBytes(dir.path() / "in.sgy", sgyFile(5000));
    }
}

TEST_F(Outputs, AFileTheUserMayNotWriteIsRefused) {
    if (varnik::testing::reranUnprivileged()) return; // root may write any file
    for (const Case& c : cases()) {
        // The mode is set back to 0644 at the end of each pass, or this write would be refused in
        // the next one.
        writeBytes(dir.path() / "t.out", {'o', 'l', 'd'});
        ::chmod((dir.path() / c.target).c_str(), 0444);
        const std::vector<uint8_t> before = readBytes(dir.path() / c.target);
        EXPECT_EQ(c.run(), c.failed) << c.what;
        EXPECT_EQ(readBytes(dir.path() / c.target), before) << c.what;
        ::chmod((dir.path() / c.target).c_str(), 0644);
    }
}

TEST_F(Outputs, MergeOfNothingReadableLeavesTheOutput) {
    writeBytes(dir.path() / "t.out", {'o', 'l', 'd'});
    const std::u16string missing = dir.u16("none.sgy");
    // A missing file and a null entry are both passed over, which leaves no input at all and gives
    // -208.
    const char16_t* inputs[2] = {missing.c_str(), nullptr};
    EXPECT_EQ(wdMergeSgyW(inputs, 2, target.c_str()), -208);
    EXPECT_EQ(readText(dir.path() / "t.out"), "old");
    // The second round starts without an output file and shows that the failure doesn't create
    // one.
    fs::remove(dir.path() / "t.out");
    EXPECT_EQ(wdMergeSgyW(inputs, 2, target.c_str()), -208);
    EXPECT_FALSE(fs::exists(dir.path() / "t.out"));
}

TEST_F(Outputs, ADirectoryInThePlaceOfTheTargetIsLeftAlone) {
    for (const Case& c : cases()) {
        if (c.target != "t.out") continue; // the rewrites in place read their target first
        fs::remove(dir.path() / "t.out");
        fs::create_directory(dir.path() / "t.out");
        writeBytes(dir.path() / "t.out/kept", {'k'});
        EXPECT_EQ(c.run(), c.failed) << c.what;
        EXPECT_EQ(names(dir.path() / "t.out"), std::vector<std::string>{"kept"}) << c.what;
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"in.sgy", "t.out"})) << c.what;
        // The directory still holds the file "kept", so a plain remove would fail.
        fs::remove_all(dir.path() / "t.out");
    }
}

// The file functions open no path holding one of * | ; > ? " (names Windows
// refuses): such a file has a size but can't be read.
TEST_F(Outputs, ReadersGive208ForAFileTheFileFunctionsCannotOpen) {
    writeBytes(dir.path() / "a;b.sgy", sgyFile(10));
    const std::u16string odd = dir.u16("a;b.sgy");
    const char16_t* inputs[1] = {odd.c_str()};
    // The file exists, so the answer is -208 for one that can't be read and not the -207 of a
    // missing file.
    EXPECT_EQ(wdSgy2AnaW(odd.c_str()), -208);
    EXPECT_EQ(wdChangeLengthSgyW(odd.c_str(), 0.005f), -208);
    EXPECT_EQ(wdChangeFreqSgyW(odd.c_str(), 500.0f), -208);
    EXPECT_EQ(wdAverageSgyW(inputs, 1, target.c_str()), -208);
    EXPECT_EQ(readBytes(dir.path() / "a;b.sgy"), sgyFile(10));
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"a;b.sgy", "in.sgy"}));
}

TEST_F(Outputs, AverageMakesTheOutputDirectoryOrGives202) {
    const char16_t* inputs[1] = {in.c_str()};
    ASSERT_EQ(wdAverageSgyW(inputs, 1, dir.u16("new/dir/avg.sgy").c_str()), 0);
    // The average of a single file keeps its number of traces and samples, so both sizes agree.
    EXPECT_EQ(readBytes(dir.path() / "new/dir/avg.sgy").size(), readBytes(dir.path() / "in.sgy").size());
    EXPECT_EQ(wdAverageSgyW(inputs, 1, dir.u16("in.sgy/sub/avg.sgy").c_str()), -202);
}

TEST_F(Outputs, ARegularFileWhereTheDirectoryMustBeGives202) {
    writeBytes(dir.path() / "file", {'f'});
    const char16_t* inputs[1] = {in.c_str()};
    // This function takes the output directory itself, so the regular file stands directly in its
    // way. For the others it stands in place of the parent directory.
    EXPECT_EQ(wdWriteAnaW(records, 1, dir.u16("file").c_str()), -202);
    EXPECT_EQ(wdWriteCsvW(records, 2, dir.u16("file/x.csv").c_str()), -202);
    EXPECT_EQ(wdWriteSgyW(records, 2, dir.u16("file/x.sgy").c_str()), -202);
    EXPECT_EQ(wdMergeSgyW(inputs, 1, dir.u16("file/m.sgy").c_str()), -202);
    EXPECT_EQ(wdAverageSgyW(inputs, 1, dir.u16("file/a.sgy").c_str()), -202);
    EXPECT_EQ(readText(dir.path() / "file"), "f");
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"file", "in.sgy"}));
}

// Names of one character in the working directory, which the file functions
// would refuse as too short.
TEST_F(Outputs, OneCharacterNamesInTheWorkingDirectory) {
    // The working directory belongs to the whole process. The checks up to its restoration are
    // EXPECT and not ASSERT, so a failure can't leave the test early and strand later tests in a
    // temporary directory.
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<float> three{1.0f, 2.0f, 3.0f};
    const wdDataStructW r = makeRecord(three, 1000.0f);
    EXPECT_EQ(wdWriteAnaW(&r, 1, u"x"), 0);
    EXPECT_EQ(wdWriteSgyW(&r, 1, u"y.sgy"), 0);
    EXPECT_EQ(wdSgy2AnaW(u"y.sgy"), 0);
    EXPECT_EQ(wdWriteSgyW(&r, 1, u"s"), 0);
    // Rewrites "s" in place, and the average below reads the result, so the order matters. Halving
    // the rate of three samples leaves one, hence the count of 1 at offset 3220 and a single
    // 4-byte sample in "a".
    EXPECT_EQ(wdChangeFreqSgyW(u"s", 500.0f), 0);
    const char16_t* inputs[1] = {u"s"};
    EXPECT_EQ(wdAverageSgyW(inputs, 1, u"a"), 0);
    fs::current_path(was);
    EXPECT_EQ(readBytes(dir.path() / "x/sig0001.ana").size(), 12u);
    EXPECT_EQ(readBytes(dir.path() / "y/sig0001.ana").size(), 12u);
    EXPECT_EQ(be16(readBytes(dir.path() / "s"), 3220), 1);
    EXPECT_EQ(readBytes(dir.path() / "a").size(), 3600u + 240 + 4);
}

} // namespace
