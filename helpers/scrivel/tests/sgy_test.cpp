/*
 * Checks the SEG-Y writer and the conversion of SEG-Y files into pairs of .ana and .anp files by
 * reading the results back from disk. The offsets follow from the layout: 3600 bytes of file
 * headers, then for each trace a 240-byte header and its samples, with big-endian numbers. Input
 * for the conversion comes from the writer itself or from makeSgy, which can also build headers
 * that disagree with the data. Failures are told apart by their negative codes and by what is left
 * in the directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ibm.h"
#include "testutil.h"
#include "writers.h"

namespace {

using namespace scrivel_test;

// Text after the last "\r\n" is dropped, so only terminated lines are counted.
std::vector<std::string> anpLines(const fs::path& p) {
    const std::string text = readText(p);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return out;
}

std::vector<float> anaSamples(const fs::path& p) {
    const std::vector<uint8_t> b = readBytes(p);
    std::vector<float> v(b.size() / 4);
    // The samples are stored as floats in host byte order. Copying them avoids reading a float
    // through a byte pointer, and a remainder of fewer than four bytes is ignored.
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

TEST(SgyWriter, TwoRecordsOf1000SamplesAt500Hz) {
    TempDir dir;
    std::vector<float> a(1000, 1.0f), b(1000, -1.0f);
    // One different value at the very end shows that the last sample lands in the last four bytes
    // of the first trace.
    a[999] = 100.0f;
    const wdDataStructW r[2] = {makeRecord(a, 500.0f), makeRecord(b, 500.0f)};
    ASSERT_EQ(wdWriteSgyW(r, 2, dir.u16("x.sgy").c_str()), 0);
    const std::vector<uint8_t> f = readBytes(dir.path() / "x.sgy");
    ASSERT_EQ(f.size(), 3600u + 2 * (240 + 4000));
    EXPECT_TRUE(std::all_of(f.begin(), f.begin() + 3200, [](uint8_t c) { return c == 0x40; }));
    // 500 Hz is an interval of 1000000 / 500 = 2000 µs.
    EXPECT_EQ(be16(f, 3216), 2000);
    EXPECT_EQ(be16(f, 3220), 1000);
    EXPECT_EQ(be16(f, 3224), 1);
    // The three 16-bit fields at 3216, 3220 and 3224 are skipped, and the remaining bytes of the
    // binary header must be zero.
    for (std::size_t i = 3200; i < 3600; ++i) {
        if (i < 3216 || i > 3225 || i == 3218 || i == 3219 || i == 3222 || i == 3223) {
            ASSERT_EQ(f[i], 0) << i;
        }
    }
    for (uint32_t k = 0; k < 2; ++k) {
        const std::size_t t = 3600 + k * 4240;
        EXPECT_EQ(be32(f, t + 0), k + 1);
        EXPECT_EQ(be32(f, t + 4), 0u);
        EXPECT_EQ(be32(f, t + 8), 1u);
        EXPECT_EQ(be32(f, t + 12), k + 1);
        EXPECT_EQ(be16(f, t + 88), 1);
        EXPECT_EQ(be16(f, t + 114), 1000);
        EXPECT_EQ(be16(f, t + 116), 2000);
        EXPECT_EQ(be16(f, t + 166), 3);
        // Counting nonzero bytes catches stray data outside the checked fields: five fields hold
        // one such byte, and 1000 = 0x03E8 and 2000 = 0x07D0 hold two each, which makes nine.
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < 240; ++i)
            nonZero += f[t + i] != 0;
        EXPECT_EQ(nonZero, 9u); // the fields above: one byte each, two for 1000 and 2000
        EXPECT_EQ(be32(f, t + 240), k == 0 ? 0x41100000u : 0xC1100000u);
    }
    EXPECT_EQ(be32(f, 3600 + 240 + 999 * 4), 0x42640000u);
}

TEST(SgyWriter, TracesAreCappedAt65535Samples) {
    TempDir dir;
    // The sample count is a 16-bit field, so the 4465 samples beyond 65535 are dropped and the
    // call still succeeds.
    const std::vector<float> a(70000, 2.0f);
    const wdDataStructW r = makeRecord(a, 1000.0f);
    ASSERT_EQ(wdWriteSgyW(&r, 1, dir.u16("big.sgy").c_str()), 0);
    const std::vector<uint8_t> f = readBytes(dir.path() / "big.sgy");
    EXPECT_EQ(f.size(), 3600u + 240 + 65535 * 4);
    EXPECT_EQ(be16(f, 3220), 65535);
    EXPECT_EQ(be16(f, 3600 + 114), 65535);
}

// Traces of no samples: the headers alone, and no copy from an empty
// buffer (the sanitize build stops on undefined behaviour here).
TEST(SgyWriter, TracesWithoutSamplesAreHeadersOnly) {
    TempDir dir;
    const std::vector<float> none;
    wdDataStructW r[2] = {makeRecord(none, 1000.0f), makeRecord(none, 1000.0f)};
    r[0].data = r[1].data = nullptr;
    ASSERT_EQ(wdWriteSgyW(r, 2, dir.u16("empty.sgy").c_str()), 0);
    const std::vector<uint8_t> f = readBytes(dir.path() / "empty.sgy");
    ASSERT_EQ(f.size(), 3600u + 2 * 240);
    EXPECT_EQ(be16(f, 3220), 0);
    // With no samples, the second trace header follows directly after the first, at 3840, and
    // starts with trace number 2.
    EXPECT_EQ(be32(f, 3600 + 240), 2u);
}

class SgyFrequencyRefused : public testing::TestWithParam<float> {};

// The interval must be a whole number of microseconds from 1 to 65535. 15.25 Hz would need about
// 65573 and is refused.
TEST_P(SgyFrequencyRefused, Gives205AndNoFile) {
    TempDir dir;
    const std::vector<float> a(10, 1.0f);
    const wdDataStructW r = makeRecord(a, GetParam());
    EXPECT_EQ(wdWriteSgyW(&r, 1, dir.u16("f.sgy").c_str()), -205);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// 15.2587890625 Hz is exactly 65536 µs; 2 MHz gives 0 µs.
INSTANTIATE_TEST_SUITE_P(Values, SgyFrequencyRefused,
                         testing::Values(0.0f, -1.0f, NAN, INFINITY, 15.25f, 15.2587890625f, 2e6f));

TEST(SgyWriter, LowestFrequencyThatFitsIsWritten) {
    TempDir dir;
    const std::vector<float> a(10, 1.0f);
    // 1000000 / 15.26 is about 65530.8, and the fraction is cut, so 65530 is stored.
    const wdDataStructW r = makeRecord(a, 15.26f);
    ASSERT_EQ(wdWriteSgyW(&r, 1, dir.u16("f.sgy").c_str()), 0);
    EXPECT_EQ(be16(readBytes(dir.path() / "f.sgy"), 3216), 65530);
}

TEST(SgyWriter, ErrorsLeaveAnExistingFileAsItWas) {
    TempDir dir;
    const std::vector<float> a(10, 1.0f), b(11, 1.0f);
    const wdDataStructW r[2] = {makeRecord(a, 100.0f), makeRecord(b, 100.0f)};
    writeBytes(dir.path() / "f.sgy", {'o', 'l', 'd'});
    EXPECT_EQ(wdWriteSgyW(r, 2, dir.u16("f.sgy").c_str()), -205);
    EXPECT_EQ(wdWriteSgyW(nullptr, 1, dir.u16("f.sgy").c_str()), -200);
    EXPECT_EQ(wdWriteSgyW(r, 0, dir.u16("f.sgy").c_str()), -201);
    EXPECT_EQ(wdWriteSgyW(r, 2, dir.u16("f.sgy/sub/x.sgy").c_str()), -202);
    EXPECT_EQ(readText(dir.path() / "f.sgy"), "old");
    // Passing only the first record removes the length mismatch. The success shows that the
    // earlier refusals weren't caused by the target itself.
    ASSERT_EQ(wdWriteSgyW(r, 1, dir.u16("f.sgy").c_str()), 0);
    EXPECT_EQ(readBytes(dir.path() / "f.sgy").size(), 3600u + 240 + 40);
    // Nothing but the file itself is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

struct TargetCase {
    const char* path;
    const char* directory;
};

TEST(Sgy2Ana, TargetDirectoryIsTheFileNameWithoutItsExtension) {
    // Only a dot after the last slash can start an extension, so "/d.x/line" stays whole, and just
    // the last extension goes from "a.b.sgy". A dot that begins the name starts no extension, so
    // "/d/.sgy" stays as it is.
    const TargetCase cases[] = {
        {"/data/line.sgy", "/data/line"},
        {"/set.2/line.sgy", "/set.2/line"},
        {"./x.sgy", "./x"},
        {"../x.sgy", "../x"},
        {"a.b.sgy", "a.b"},
        {"line", "line"},
        {"/d/.sgy", "/d/.sgy"},
        {"/d.x/line", "/d.x/line"},
    };
    for (const TargetCase& c : cases)
        EXPECT_EQ(scrivel::sgyTargetDirectory(c.path), c.directory) << c.path;
}

TEST(Sgy2Ana, WritesOnePairPerTraceOnlyIntoANewDirectory) {
    TempDir dir;
    fs::create_directories(dir.path() / "set.2");
    // These values have few significant bits and pass through the IBM format unchanged, so the
    // samples can be compared exactly.
    std::vector<float> a{1.0f, 2.0f, -3.5f}, b{0.0f, 100.0f, 0.125f};
    const wdDataStructW r[2] = {makeRecord(a, 500.0f), makeRecord(b, 500.0f)};
    const std::u16string file = dir.u16("set.2/line.sgy");
    ASSERT_EQ(wdWriteSgyW(r, 2, file.c_str()), 0);
    ASSERT_EQ(wdSgy2AnaW(file.c_str()), 0);
    const fs::path out = dir.path() / "set.2/line";
    EXPECT_EQ(anaSamples(out / "sig0001.ana"), a);
    EXPECT_EQ(anaSamples(out / "sig0002.ana"), b);
    const std::vector<std::string> l = anpLines(out / "sig0002.anp");
    ASSERT_EQ(l.size(), 20u);
    EXPECT_EQ(l[0], "Channel 2");
    EXPECT_EQ(l[3], "ABSVOLT 1.17549e-38");
    EXPECT_EQ(l[4], "FRQ  500.000000");
    EXPECT_EQ(l[11], "CHANNEL 2\tTypeAdc 0\tNumberAdc 0\tSerial 0\tGroupName ");
    EXPECT_EQ(l[12], "MAXLEVEL 3.40282e+38");
    EXPECT_EQ(l[13], "SENSE 0");
    EXPECT_EQ(l[14], "CONVERT ");
    EXPECT_EQ(l[16], "REFER 0");
    EXPECT_EQ(l[18], "DC 0");
    EXPECT_EQ(l[19], "ID {00000002-0000-0000-0000-000000000000}");

    // A second call finds the directory there and writes nothing.
    ASSERT_EQ(wdSgy2AnaW(file.c_str()), 0);
    // Two traces give two pairs, and the second call must not add to these four files.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4);
}

TEST(Sgy2Ana, RefusesWhatItCannotRead) {
    TempDir dir;
    EXPECT_EQ(wdSgy2AnaW(nullptr), -10);
    EXPECT_EQ(wdSgy2AnaW(dir.u16("missing.sgy").c_str()), -207);
    std::vector<uint8_t> shortFile = makeSgy(1000, 1, 1, {});
    // 3839 bytes is one less than the file headers and a single trace header, 3600 + 240.
    shortFile.resize(3839, 0);
    writeBytes(dir.path() / "short.sgy", shortFile);
    EXPECT_EQ(wdSgy2AnaW(dir.u16("short.sgy").c_str()), -209);
    writeBytes(dir.path() / "nosamples.sgy", makeSgy(1000, 0, 1, {words(10, 0)}));
    EXPECT_EQ(wdSgy2AnaW(dir.u16("nosamples.sgy").c_str()), -209);
    writeBytes(dir.path() / "nointerval.sgy", makeSgy(0, 10, 1, {words(10, 0)}));
    EXPECT_EQ(wdSgy2AnaW(dir.u16("nointerval.sgy").c_str()), -209);
    // A refused file must not leave an output directory, as a later call would take that for a
    // finished conversion.
    for (const char* d : {"short", "nosamples", "nointerval"})
        EXPECT_FALSE(fs::exists(dir.path() / d)) << d;
}

TEST(Sgy2Ana, HeaderClaimingMoreThanTheFileHoldsStopsTheWalk) {
    TempDir dir;
    // Claims 5000 samples a trace; holds two traces of 100 samples.
    writeBytes(dir.path() / "lie.sgy",
               makeSgy(1000, 5000, 1, {words(100, 0x41100000u), words(100, 0x41100000u)}));
    // A trace of 5000 samples would need 20240 bytes, but only 1280 follow the file headers. The
    // call still returns 0 and leaves the new directory empty.
    ASSERT_EQ(wdSgy2AnaW(dir.u16("lie.sgy").c_str()), 0);
    EXPECT_TRUE(fs::is_empty(dir.path() / "lie"));
    // Two whole traces and a cut third: two pairs.
    std::vector<uint8_t> cut =
        makeSgy(1000, 100, 1, {words(100, 0x41100000u), words(100, 0x41200000u), words(100, 0x41300000u)});
    // One missing byte makes the third trace incomplete, so it gets no pair while the two before
    // it are kept.
    cut.resize(cut.size() - 1);
    writeBytes(dir.path() / "cut.sgy", cut);
    ASSERT_EQ(wdSgy2AnaW(dir.u16("cut.sgy").c_str()), 0);
    EXPECT_EQ(anaSamples(dir.path() / "cut/sig0002.ana"), std::vector<float>(100, 2.0f));
    EXPECT_FALSE(fs::exists(dir.path() / "cut/sig0003.ana"));
}

struct FormatCase {
    uint16_t format;
    std::vector<uint8_t> samples; // three samples
    std::vector<float> values;    // empty: the trace is skipped
};

TEST(Sgy2Ana, SampleFormats) {
    // The sample width depends on the format code: four bytes for 1, 2 and 5, two for 3 and one
    // for 8. Integers are signed, so 0xFFFD in format 3 is -3. Format 4 isn't converted and yields
    // no files.
    const FormatCase cases[] = {
        {1, {0x41, 0x10, 0, 0, 0xC2, 0x64, 0, 0, 0, 0, 0, 0}, {1.0f, -100.0f, 0.0f}},
        {2, {0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 0, 0, 0x01, 0, 0}, {-3.0f, 0.0f, 65536.0f}},
        {3, {0xFF, 0xFD, 0x80, 0x00, 0x7F, 0xFF}, {-3.0f, -32768.0f, 32767.0f}},
        {5, {0x3F, 0x80, 0, 0, 0xC0, 0x20, 0, 0, 0x42, 0xC8, 0, 0}, {1.0f, -2.5f, 100.0f}},
        {8, {0xFD, 0x80, 0x7F}, {-3.0f, -128.0f, 127.0f}},
        {4, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, {}},
    };
    for (const FormatCase& c : cases) {
        TempDir dir;
        writeBytes(dir.path() / "f.sgy", makeSgy(1000, 3, c.format, {c.samples, c.samples}));
        ASSERT_EQ(wdSgy2AnaW(dir.u16("f.sgy").c_str()), 0) << c.format;
        if (c.values.empty()) {
            EXPECT_TRUE(fs::is_empty(dir.path() / "f")) << c.format;
        } else {
            // The second trace is compared because it is found only if the first was stepped over
            // with the right sample width.
            EXPECT_EQ(anaSamples(dir.path() / "f/sig0002.ana"), c.values) << c.format;
        }
    }
}

} // namespace
