/*
 * Tests of the signal pair writer, which stores a record as an .anp text header and an .ana file
 * of raw float samples. Most cases call wdWriteAnaW on a fresh temporary directory and look at the
 * files and the return code; those about the header text call WriteAnpHeader directly and compare
 * single lines. Resource limits set through inChild bring about the failures that ordinary
 * arguments can't. The last test covers the narrow entry points of three writers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <unistd.h>

#include "testutil.h"
#include "writers.h"

namespace {

using namespace scrivel_test;

// Splits at CR LF only. Text after the last pair is dropped, so a count of 20 lines also shows
// that the twentieth is terminated, while a lone CR or LF stays inside its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The record of the golden file: 2024-03-15 07:08:09.123456789 UTC, which is
// 10:08:09.123 in the zone the tests run in (TZ=MSK-3).
wdDataStructW goldenRecord(const std::vector<float>& samples) {
    wdDataStructW r = makeRecord(samples, 1000.0f, "Канал 1");
    setText(r.groupName, 128, "Группа");
    setText(r.unit, 32, "мВ");
    r.id = wdGuid{0x12345678u, 0xABCD, 0xEF01, {0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x34, 0x12}};
    r.minLevel = -10.0f;
    r.maxLevel = 10.0f;
    // With a sense other than 0 the ABSVOLT line holds the product, here 2.5 * 2 = 5.
    r.absVolt = 2.5f;
    r.sense = 2.0f;
    r.refer = 0.5f;
    r.dc = -0.25f;
    r.typeAdc = 3;
    r.numberAdc = 7;
    r.channel = 2;
    r.startTime = CKytTime(1710486489ull, 123456789u);
    return r;
}

TEST(AnaWriter, GoldenPairByteForByte) {
    TempDir dir;
    const std::vector<float> samples{1.0f, -2.5f, 3.25f};
    const wdDataStructW r = goldenRecord(samples);
    ASSERT_EQ(wdWriteAnaW(&r, 1, dir.u16().c_str()), 0);
    EXPECT_EQ(readBytes(dir.path() / "sig0001.anp"), readBytes(fs::path(SCRIVEL_TEST_DATA) / "golden.anp"));
    const std::vector<uint8_t> ana = readBytes(dir.path() / "sig0001.ana");
    ASSERT_EQ(ana.size(), 12u);
    // The samples as little-endian IEEE floats: 1.0 is 0x3F800000, -2.5 is 0xC0200000 and 3.25 is
    // 0x40500000.
    const uint8_t expected[12] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x50, 0x40};
    EXPECT_EQ(std::memcmp(ana.data(), expected, 12), 0);
}

// Three record fields and the header lines expected from them. A sense of 0 leaves absVolt
// unmultiplied, and FRH is half the frequency.
struct LineCase {
    float absVolt, sense, frequency;
    const char* absVoltLine;
    const char* frqLine;
    const char* frhLine;
};

class AnpNumberLines : public testing::TestWithParam<LineCase> {};

TEST_P(AnpNumberLines, Formats) {
    const LineCase& c = GetParam();
    wdDataStructW r = makeRecord({}, c.frequency);
    r.absVolt = c.absVolt;
    r.sense = c.sense;
    const std::vector<std::string> l = lines(scrivel::WriteAnpHeader(r));
    // An assertion that stops the test, since the lines are indexed below.
    ASSERT_EQ(l.size(), 20u);
    EXPECT_EQ(l[3], c.absVoltLine);
    EXPECT_EQ(l[4], c.frqLine);
    EXPECT_EQ(l[7], c.frhLine);
}

// ABSVOLT has six significant digits, so 1234567 becomes 1.23457e+06. FRH is padded to seven
// characters: 500.00 gets one extra space, 0.50 gets three, and 22050.00 is already wider and gets
// none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnpNumberLines,
    testing::Values(
        LineCase{2.5f, 0.0f, 1000.0f, "ABSVOLT 2.5", "FRQ  1000.000000", "FRH  500.00"},
        LineCase{2.5f, 2.0f, 1000.0f, "ABSVOLT 5", "FRQ  1000.000000", "FRH  500.00"},
        // the product is taken in single precision: 0.1f * 3 prints as 0.3
        LineCase{0.1f, 3.0f, 44100.0f, "ABSVOLT 0.3", "FRQ  44100.000000", "FRH 22050.00"},
        LineCase{1.17549435e-38f, 0.0f, 1.0f, "ABSVOLT 1.17549e-38", "FRQ  1.000000", "FRH    0.50"},
        LineCase{1234567.0f, 0.0f, 1e7f, "ABSVOLT 1.23457e+06", "FRQ  10000000.000000", "FRH 5000000.00"}));

TEST(AnaWriter, RecordTextsAreCodePage1251WithUnmappableAsQuestionMarks) {
    wdDataStructW r = makeRecord({}, 1.0f, "Ω ёЁ");
    const std::vector<std::string> l = lines(scrivel::WriteAnpHeader(r));
    // The code page has no omega, which becomes a question mark; the two Cyrillic letters are the
    // single bytes B8 and A8.
    EXPECT_EQ(l[0], "? \xB8\xA8");
}

TEST(AnaWriter, LineBreaksInRecordTextsStayOnTheirLine) {
    wdDataStructW r = makeRecord({}, 1.0f, "a\r\nAVERTIME 5");
    setText(r.groupName, 128, "g\nx");
    setText(r.unit, 32, "V\rFRQ 7");
    const std::vector<std::string> l = lines(scrivel::WriteAnpHeader(r));
    ASSERT_EQ(l.size(), 20u);
    // CR and LF are replaced one by one, so the pair leaves two spaces.
    EXPECT_EQ(l[0], "a  AVERTIME 5");
    EXPECT_EQ(l[11], "CHANNEL 0\tTypeAdc 0\tNumberAdc 0\tSerial 0\tGroupName g x");
    EXPECT_EQ(l[14], "CONVERT V FRQ 7");
    const std::string text = scrivel::WriteAnpHeader(r);
    // Counting each character by itself finds a lone CR or LF, which splitting at CR LF would
    // miss: 20 of each are just the line ends.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 20);
}

// Half a pair is enough to make a number taken. With 1 held by an .anp and 3 by an .ana, the two
// records must get 2 and 4.
TEST(AnaWriter, NumbersSkipFilesThatExistAndNeverGoBack) {
    TempDir dir;
    writeBytes(dir.path() / "sig0001.anp", {'x'});
    writeBytes(dir.path() / "sig0003.ana", {'y'});
    const std::vector<float> a{1.0f}, b{2.0f};
    const wdDataStructW records[2] = {makeRecord(a, 10.0f), makeRecord(b, 10.0f)};
    ASSERT_EQ(wdWriteAnaW(records, 2, dir.u16().c_str()), 0);
    for (const char* f : {"sig0002.anp", "sig0002.ana", "sig0004.anp", "sig0004.ana"})
        EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
    // The missing halves must not be filled in, and the file already there must keep its content.
    EXPECT_FALSE(fs::exists(dir.path() / "sig0001.ana"));
    EXPECT_FALSE(fs::exists(dir.path() / "sig0003.anp"));
    EXPECT_EQ(readBytes(dir.path() / "sig0001.anp"), std::vector<uint8_t>{'x'});
    EXPECT_EQ(readBytes(dir.path() / "sig0004.ana").size(), 4u);
}

TEST(AnaWriter, MissingDirectoriesAreCreated) {
    TempDir dir;
    const std::vector<float> a{1.0f};
    const wdDataStructW r = makeRecord(a, 10.0f);
    ASSERT_EQ(wdWriteAnaW(&r, 1, dir.u16("a/b/c").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "a/b/c/sig0001.ana"));
}

// Both calls number from the same directory at once, so they compete for the same names. Each must
// skip a number the other has taken, without overwriting it or failing.
TEST(AnaWriter, TwoWritersInOneDirectoryLoseNothing) {
    TempDir dir;
    constexpr int kPerWriter = 40;
    // Every record carries its writer and index as its one sample.
    std::vector<std::vector<float>> samples(2 * kPerWriter);
    std::vector<wdDataStructW> records(2 * kPerWriter);
    for (int i = 0; i < 2 * kPerWriter; ++i) {
        // Small whole numbers are exact as floats, so the value read back identifies its record.
        samples[i] = {float(i)};
        records[i] = makeRecord(samples[i], 10.0f);
    }
    int results[2] = {-1, -1};
    const std::u16string target = dir.u16();
    std::thread first([&] { results[0] = wdWriteAnaW(records.data(), kPerWriter, target.c_str()); });
    std::thread second(
        [&] { results[1] = wdWriteAnaW(records.data() + kPerWriter, kPerWriter, target.c_str()); });
    // Both threads must have ended before the results and the directory are read.
    first.join();
    second.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    std::set<float> seen;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() != ".ana") continue;
        ASSERT_TRUE(fs::exists(fs::path(e.path()).replace_extension(".anp")));
        const std::vector<uint8_t> b = readBytes(e.path());
        ASSERT_EQ(b.size(), 4u);
        float v;
        std::memcpy(&v, b.data(), 4);
        // A failed insertion means that a record was stored twice. Together with the final count
        // of 80 different values, this shows that each record was written exactly once.
        EXPECT_TRUE(seen.insert(v).second) << v;
    }
    EXPECT_EQ(seen.size(), std::size_t(2 * kPerWriter));
}

TEST(AnaWriter, AnaThatCannotBeWrittenTakesItsAnpWithIt) {
    TempDir dir;
    // 100000 floats take 400000 bytes, far over the 8192 allowed below.
    const std::vector<float> big(100000, 1.0f);
    const wdDataStructW r = makeRecord(big, 10.0f);
    // A file size limit lets the small .anp through and stops the .ana.
    EXPECT_EQ(inChild(RLIMIT_FSIZE, 8192, [&] { return wdWriteAnaW(&r, 1, dir.u16().c_str()); }), -204);
    EXPECT_FALSE(fs::exists(dir.path() / "sig0001.anp"));
    EXPECT_FALSE(fs::exists(dir.path() / "sig0001.ana"));
}

TEST(AnaWriter, AnpThatCannotBeCreatedGives203) {
    TempDir dir;
    const std::vector<float> a{1.0f};
    const wdDataStructW r = makeRecord(a, 10.0f);
    // A limit of 3 allows only descriptors 0 to 2, the standard streams, so no further file can be
    // opened.
    EXPECT_EQ(inChild(RLIMIT_NOFILE, 3, [&] { return wdWriteAnaW(&r, 1, dir.u16().c_str()); }), -203);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AnaWriter, ArgumentErrors) {
    TempDir dir;
    const std::vector<float> a{1.0f};
    wdDataStructW r = makeRecord(a, 10.0f);
    EXPECT_EQ(wdWriteAnaW(nullptr, 1, dir.u16().c_str()), -10);
    EXPECT_EQ(wdWriteAnaW(&r, 0, dir.u16().c_str()), -201);
    writeBytes(dir.path() / "file", {'x'});
    // A regular file stands where a directory is needed, so the path can't be made.
    EXPECT_EQ(wdWriteAnaW(&r, 1, dir.u16("file/sub").c_str()), -202);
    r.data = nullptr;
    EXPECT_EQ(wdWriteAnaW(&r, 1, dir.u16().c_str()), -10);
    r.count = 0; // no samples need no pointer
    EXPECT_EQ(wdWriteAnaW(&r, 1, dir.u16().c_str()), 0);
    EXPECT_EQ(readBytes(dir.path() / "sig0001.ana").size(), 0u);
}

TEST(NarrowEntryPoints, CheckThePointerAndWriteNothing) {
    TempDir dir;
    using Entry = int32_t (*)(const wdDataStructA*, uint32_t, const char*);
    // The pointer is not null but doesn't point to a record, so the calls below work only as long
    // as the entry points don't read through it.
    const wdDataStructA* some = reinterpret_cast<const wdDataStructA*>(&dir);
    for (Entry e : {&wdWriteAnaA, &wdWriteCsvA, &wdWriteSgyA}) {
        EXPECT_EQ(e(nullptr, 1, dir.str().c_str()), -200);
        // The result is 0 although nothing is written; the check after the loop shows that not
        // even the target was made.
        EXPECT_EQ(e(some, 1, dir.str("out").c_str()), 0);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
