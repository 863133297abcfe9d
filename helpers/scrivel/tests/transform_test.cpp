/*
 * Drives the operations that merge, average, shorten and resample SEG-Y files, and checks the
 * bytes they leave on disk. Tests write inputs into a scratch directory, pass UTF-16 paths to the
 * function under test and read the result back. Offsets follow one layout: 3600 bytes of file
 * headers, then for each trace a 240-byte header and four bytes per sample. Merge and average
 * write to a path of their own, while the length and frequency changes rewrite their input.
 * Refusals are checked by return code and, for most of them, by the state of the files afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "ibm.h"
#include "testutil.h"

namespace {

using namespace scrivel_test;

// IBM floats: 0x41 scales the fraction by 16, so 0x100000 / 2^24 = 1/16 gives 1, and 0x600000
// gives 6.
constexpr uint32_t kOne = 0x41100000u, kTwo = 0x41200000u, kThree = 0x41300000u, kSix = 0x41600000u;

// Takes the word exactly as it lies in the file. IbmToIeee converts it in place and deals with the
// byte order as well, so there is no swap here.
float ibmAt(const std::vector<uint8_t>& f, std::size_t off) {
    uint32_t w;
    std::memcpy(&w, f.data() + off, 4);
    scrivel::IbmToIeee(&w, 1);
    float v;
    std::memcpy(&v, &w, 4);
    return v;
}

class SgyTransform : public testing::Test {
protected:
    // The framework builds a new fixture object for each test, so tests never see each other's
    // files.
    TempDir dir;
    // Writing an existing name replaces that file, which the loops below rely on. The returned
    // string owns the path, so it must outlive any c_str() taken from it.
    std::u16string put(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeBytes(dir.path() / name, bytes);
        return dir.u16(name);
    }
    std::vector<uint8_t> get(const std::string& name) { return readBytes(dir.path() / name); }
};

TEST_F(SgyTransform, MergeNumbersTracesAndFieldRecordsPerInput) {
    std::vector<uint8_t> first = makeSgy(1000, 4, 1, {words(4, kOne), words(4, kTwo)});
    first[3600 + 200] = 0xAB; // a header byte of the input that the merge keeps
    // Headers only, no traces. This input adds nothing to the result and takes no field record
    // number, so the traces of c.sgy get record 2.
    std::vector<uint8_t> tooShort = makeSgy(1000, 4, 1, {});
    const std::u16string in[3] = {
        put("a.sgy", first), put("b.sgy", tooShort),
        put("c.sgy", makeSgy(1000, 4, 1, {words(4, kThree), words(4, kSix), words(4, kOne)}))};
    const char16_t* inputs[3] = {in[0].c_str(), in[1].c_str(), in[2].c_str()};
    ASSERT_EQ(wdMergeSgyW(inputs, 3, dir.u16("m.sgy").c_str()), 0);
    const std::vector<uint8_t> f = get("m.sgy");
    ASSERT_EQ(f.size(), 3600u + 5 * (240 + 16));
    EXPECT_EQ(be16(f, 3216), 1000);
    EXPECT_EQ(be16(f, 3220), 4);
    EXPECT_EQ(be16(f, 3224), 1);
    const uint32_t fieldRecords[5] = {1, 1, 2, 2, 2}, numbers[5] = {1, 2, 1, 2, 3};
    const uint32_t samples[5] = {kOne, kTwo, kThree, kSix, kOne};
    // The number at 0 runs through the whole output, while the one at 12 restarts with each
    // contributing input. For k = 3, the second trace of c.sgy, that means 4 at offset 0, record
    // 2, trace 2 and sample kSix. makeSgy leaves the interval at 116 zero, so the 1000 there is
    // written by the merge. Offset 240 + 12 is the last of the four samples.
    for (uint32_t k = 0; k < 5; ++k) {
        const std::size_t t = 3600 + k * 256;
        EXPECT_EQ(be32(f, t), k + 1);
        EXPECT_EQ(be32(f, t + 4), 0u);
        EXPECT_EQ(be32(f, t + 8), fieldRecords[k]);
        EXPECT_EQ(be32(f, t + 12), numbers[k]);
        EXPECT_EQ(be16(f, t + 88), 1);
        EXPECT_EQ(be16(f, t + 116), 1000);
        EXPECT_EQ(be16(f, t + 166), 3);
        EXPECT_EQ(be32(f, t + 240 + 12), samples[k]);
    }
    EXPECT_EQ(f[3600 + 200], 0xAB);
}

TEST_F(SgyTransform, MergeSkipsInputsOfAnotherLayout) {
    const std::u16string in[4] = {put("a.sgy", makeSgy(1000, 4, 1, {words(4, kOne)})),
                                  put("b.sgy", makeSgy(2000, 4, 1, {words(4, kTwo)})),
                                  put("c.sgy", makeSgy(1000, 5, 1, {words(5, kTwo)})),
                                  put("d.sgy", makeSgy(1000, 4, 2, {words(4, 7)}))};
    // The first input sets the layout; the next three differ from it in interval, sample count and
    // format, one each. The same path may appear twice, and its second use is merged again.
    const char16_t* inputs[5] = {in[0].c_str(), in[1].c_str(), in[2].c_str(), in[3].c_str(), in[0].c_str()};
    ASSERT_EQ(wdMergeSgyW(inputs, 5, dir.u16("m.sgy").c_str()), 0);
    const std::vector<uint8_t> f = get("m.sgy");
    ASSERT_EQ(f.size(), 3600u + 2 * 256);
    EXPECT_EQ(be32(f, 3600 + 256 + 8), 2u); // the skipped inputs take no field record number
}

TEST_F(SgyTransform, MergeIntoOneOfItsInputsLosesNothing) {
    const std::u16string a = put("a.sgy", makeSgy(1000, 4, 1, {words(4, kOne)}));
    const std::u16string b = put("b.sgy", makeSgy(1000, 4, 1, {words(4, kTwo)}));
    const char16_t* inputs[2] = {a.c_str(), b.c_str()};
    // The output path is also the first input. Truncating it before a.sgy has been read would lose
    // the kOne trace.
    ASSERT_EQ(wdMergeSgyW(inputs, 2, a.c_str()), 0);
    const std::vector<uint8_t> f = get("a.sgy");
    ASSERT_EQ(f.size(), 3600u + 2 * 256);
    EXPECT_EQ(be32(f, 3600 + 240), kOne);
    EXPECT_EQ(be32(f, 3600 + 256 + 240), kTwo);
}

TEST_F(SgyTransform, MergeArgumentErrors) {
    const std::u16string a = put("a.sgy", makeSgy(1000, 4, 1, {words(4, kOne)}));
    const char16_t* inputs[1] = {a.c_str()};
    EXPECT_EQ(wdMergeSgyW(nullptr, 1, dir.u16("m.sgy").c_str()), -200);
    EXPECT_EQ(wdMergeSgyW(inputs, 0, dir.u16("m.sgy").c_str()), -201);
    // a.sgy is a regular file, so no directory can exist below it and the output cannot be
    // created.
    EXPECT_EQ(wdMergeSgyW(inputs, 1, dir.u16("a.sgy/x/m.sgy").c_str()), -202);
}

struct AverageCase {
    std::vector<uint32_t> constants;
    float mean;
};

TEST_F(SgyTransform, AverageOfConstantTraces) {
    // The means are (1 + 3) / 2 = 2, (1 + 2 + 6) / 3 = 3, and 6 for a single input.
    const AverageCase cases[] = {{{kOne, kThree}, 2.0f}, {{kOne, kTwo, kSix}, 3.0f}, {{kSix}, 6.0f}};
    for (const AverageCase& c : cases) {
        std::vector<std::u16string> paths;
        for (std::size_t i = 0; i < c.constants.size(); ++i)
            paths.push_back(put("in" + std::to_string(i) + ".sgy",
                                makeSgy(500, 8, 1, {words(8, c.constants[i]), words(8, c.constants[i])})));
        // The pointers are collected only after paths is complete, because growing that vector can
        // move the strings and leave earlier pointers dangling.
        std::vector<const char16_t*> inputs;
        for (const auto& p : paths)
            inputs.push_back(p.c_str());
        ASSERT_EQ(wdAverageSgyW(inputs.data(), uint32_t(inputs.size()), dir.u16("avg.sgy").c_str()), 0);
        const std::vector<uint8_t> f = get("avg.sgy");
        ASSERT_EQ(f.size(), 3600u + 2 * (240 + 32));
        EXPECT_EQ(be16(f, 3216), 500);
        EXPECT_EQ(be16(f, 3220), 8);
        // A trace takes 240 + 8 * 4 = 272 bytes, so this is the second one, numbered 2 at both
        // offset 0 and offset 12.
        EXPECT_EQ(be32(f, 3600 + 272 + 0), 2u);
        EXPECT_EQ(be32(f, 3600 + 272 + 12), 2u);
        for (std::size_t t = 0; t < 2; ++t)
            for (std::size_t i = 0; i < 8; ++i)
                EXPECT_NEAR(ibmAt(f, 3600 + t * 272 + 240 + 4 * i), c.mean, 1e-5f);
    }
}

TEST_F(SgyTransform, AverageRefusesInputsThatDoNotMatch) {
    const std::u16string base = put("a.sgy", makeSgy(1000, 8, 1, {words(8, kOne)}));
    struct Case {
        const char* what;
        std::vector<uint8_t> other;
        int32_t code;
    };
    // One byte short of the file headers.
    std::vector<uint8_t> tiny(3599, 0x40);
    // Each layout case changes a single property of the base file. The format case even holds the
    // same value, since 0x3F800000 is 1.0 as an IEEE float.
    const Case cases[] = {
        {"interval", makeSgy(2000, 8, 1, {words(8, kOne)}), -209},
        {"samples", makeSgy(1000, 9, 1, {words(9, kOne)}), -209},
        {"traces", makeSgy(1000, 8, 1, {words(8, kOne), words(8, kOne)}), -209},
        {"format", makeSgy(1000, 8, 5, {words(8, 0x3F800000u)}), -209},
        {"below 3600 bytes", tiny, -209},
    };
    for (const Case& c : cases) {
        const std::u16string other = put("b.sgy", c.other);
        const char16_t* inputs[2] = {base.c_str(), other.c_str()};
        EXPECT_EQ(wdAverageSgyW(inputs, 2, dir.u16("avg.sgy").c_str()), c.code) << c.what;
        // A refused call must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(fs::exists(dir.path() / "avg.sgy")) << c.what;
    }
    // Integer samples are refused even when the file is the only input and there is nothing for it
    // to disagree with.
    const std::u16string intFile = put("i.sgy", makeSgy(1000, 8, 2, {words(8, 1)}));
    const char16_t* ints[1] = {intFile.c_str()};
    EXPECT_EQ(wdAverageSgyW(ints, 1, dir.u16("avg.sgy").c_str()), -209);
    const std::u16string missing = dir.u16("none.sgy");
    const char16_t* none[1] = {missing.c_str()};
    EXPECT_EQ(wdAverageSgyW(none, 1, dir.u16("avg.sgy").c_str()), -209);
    EXPECT_EQ(wdAverageSgyW(nullptr, 1, dir.u16("avg.sgy").c_str()), -200);
    EXPECT_EQ(wdAverageSgyW(ints, 0, dir.u16("avg.sgy").c_str()), -201);
}

// A file of two traces of 1000 samples at 1000 µs: a straight line in IBM floats.
std::vector<uint8_t> lineFile(uint16_t samples = 1000, uint16_t interval = 1000) {
    std::vector<std::vector<uint8_t>> traces;
    for (int t = 0; t < 2; ++t) {
        std::vector<uint32_t> w(samples);
        for (uint16_t i = 0; i < samples; ++i) {
            // Adding t sets the two traces one apart, so reading the wrong trace shows up in the
            // values.
            const float v = 0.5f * float(i) + 2.0f + float(t);
            std::memcpy(&w[i], &v, 4);
        }
        // The result is already in file byte order, which is why the words are copied out
        // unchanged.
        scrivel::IeeeToIbm(w.data(), w.size());
        std::vector<uint8_t> bytes(w.size() * 4);
        std::memcpy(bytes.data(), w.data(), bytes.size());
        traces.push_back(bytes);
    }
    return makeSgy(interval, samples, 1, traces);
}

TEST_F(SgyTransform, ChangeLengthCutsEveryTrace) {
    std::vector<uint8_t> in = lineFile();
    in[3600 + 200] = 0x5A;
    const std::u16string p = put("l.sgy", in);
    // 0.5 s at 1000 µs is 500 samples, or 2000 bytes per trace.
    ASSERT_EQ(wdChangeLengthSgyW(p.c_str(), 0.5f), 0);
    const std::vector<uint8_t> f = get("l.sgy");
    ASSERT_EQ(f.size(), 3600u + 2 * (240 + 2000));
    EXPECT_EQ(be16(f, 3220), 500);
    EXPECT_EQ(be16(f, 3216), 1000);
    EXPECT_EQ(be16(f, 3600 + 114), 500);
    EXPECT_EQ(f[3600 + 200], 0x5A);
    // The last sample kept is 0.5 * 499 + 2 = 251.5. The next check reads the first sample of the
    // second trace, 2 + 1 = 3, which a wrong trace stride would miss.
    EXPECT_FLOAT_EQ(ibmAt(f, 3600 + 240 + 4 * 499), 0.5f * 499 + 2.0f);
    EXPECT_FLOAT_EQ(ibmAt(f, 3600 + 2240 + 240), 3.0f);
    // The full length keeps every sample.
    ASSERT_EQ(wdChangeLengthSgyW(p.c_str(), 0.5f), 0);
    EXPECT_EQ(get("l.sgy"), f);
}

TEST_F(SgyTransform, ChangeLengthRefusalsLeaveTheFileAsItWas) {
    const std::vector<uint8_t> in = lineFile();
    const std::u16string p = put("l.sgy", in);
    // The file lasts 1 s, so 2.0 and 1.0001 ask for more than it has, and 0.0004 s is less than
    // one sample. The file is compared after each call because a refusal must come before any
    // write.
    for (float seconds : {2.0f, 1.0001f, 0.0f, 0.0004f, -1.0f, NAN}) {
        EXPECT_EQ(wdChangeLengthSgyW(p.c_str(), seconds), -205) << seconds;
        EXPECT_EQ(get("l.sgy"), in) << seconds;
    }
    EXPECT_EQ(wdChangeLengthSgyW(p.c_str(), 1.0f), 0);
    EXPECT_EQ(get("l.sgy"), in);
    EXPECT_EQ(wdChangeLengthSgyW(nullptr, 1.0f), -10);
    EXPECT_EQ(wdChangeLengthSgyW(dir.u16("none.sgy").c_str(), 1.0f), -207);
    // Long enough for the file headers, but interval, sample count and format are all zero.
    std::vector<uint8_t> tiny(3700, 0);
    EXPECT_EQ(wdChangeLengthSgyW(put("t.sgy", tiny).c_str(), 1.0f), -209);
}

TEST_F(SgyTransform, ChangeFreqHalvesTheSamplesAndKeepsALineStraight) {
    std::vector<uint8_t> in = lineFile();
    in[3600 + 200] = 0x5A; // a header byte the rewrite keeps
    const std::u16string p = put("l.sgy", in);
    ::chmod((dir.path() / "l.sgy").c_str(), 0640);
    // 500 Hz means 2000 µs, so 1000 samples become 500 and the new interval goes into both the
    // file header and the trace headers.
    ASSERT_EQ(wdChangeFreqSgyW(p.c_str(), 500.0f), 0);
    const std::vector<uint8_t> f = get("l.sgy");
    ASSERT_EQ(f.size(), 3600u + 2 * (240 + 2000));
    EXPECT_EQ(be16(f, 3216), 2000);
    EXPECT_EQ(be16(f, 3220), 500);
    EXPECT_EQ(be16(f, 3600 + 114), 500);
    EXPECT_EQ(be16(f, 3600 + 116), 2000);
    EXPECT_EQ(f[3600 + 200], 0x5A);
    // Output sample k lies at input sample 2k, where the line is 0.5 * 2k + 2 + t = k + 2 + t.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 500; ++k)
            ASSERT_NEAR(ibmAt(f, 3600 + t * 2240 + 240 + 4 * k), float(k) + 2.0f + float(t), 2e-3f) << k;
    // The permissions set before the call must survive it; a rewrite that puts a new file in place
    // of the old one has to carry them over.
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "l.sgy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SgyTransform, ChangeFreqOfIntegerTraces) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < 100; ++i) {
        const int32_t v = -1000 + 30 * i;
        for (int s = 24; s >= 0; s -= 8)
            samples.push_back(uint8_t(uint32_t(v) >> s));
    }
    const std::u16string p = put("i.sgy", makeSgy(1000, 100, 2, {samples}));
    ASSERT_EQ(wdChangeFreqSgyW(p.c_str(), 4000.0f), 0); // 250 µs: four times the samples
    const std::vector<uint8_t> f = get("i.sgy");
    ASSERT_EQ(be16(f, 3220), 400);
    // Output 396 falls on the last input sample, 396 / 4 = 99; the three after it lie beyond the
    // data and are not compared. The tolerance of 1 allows for storing fractions as integers, such
    // as -992.5 at k = 1.
    for (int k = 0; k < 397; ++k) {
        const double expected = -1000.0 + 30.0 * k / 4.0;
        ASSERT_NEAR(double(int32_t(be32(f, 3600 + 240 + 4 * k))), expected, 1.0) << k;
    }
}

TEST_F(SgyTransform, ChangeFreqOfOneSampleTracesGivesThatValue) {
    const std::u16string p = put("o.sgy", makeSgy(1000, 1, 1, {words(1, kSix)}));
    // A single sample gives no second point to interpolate with, so its value is repeated: 1000 µs
    // at 250 µs makes four samples, each the same word as the input.
    ASSERT_EQ(wdChangeFreqSgyW(p.c_str(), 4000.0f), 0);
    const std::vector<uint8_t> f = get("o.sgy");
    ASSERT_EQ(be16(f, 3220), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(be32(f, 3600 + 240 + 4 * k), kSix);
}

TEST_F(SgyTransform, ChangeFreqRefusalsLeaveTheFileAsItWas) {
    const std::vector<uint8_t> in = lineFile();
    const std::u16string p = put("l.sgy", in);
    // 10 Hz: 100,000 µs; 3 MHz: 0 µs; 1 MHz: 1,000,000 samples; and not a frequency.
    for (float hz : {10.0f, 3e6f, 1e6f, 0.0f, -5.0f, NAN, INFINITY}) {
        // Interval and sample count are 16-bit header fields, so nothing above 65535 can be
        // stored; 100,000 µs and 1,000,000 samples both exceed that.
        EXPECT_EQ(wdChangeFreqSgyW(p.c_str(), hz), -205) << hz;
        EXPECT_EQ(get("l.sgy"), in) << hz;
    }
    const std::vector<uint8_t> ieee = makeSgy(1000, 8, 5, {words(8, 0x3F800000u)});
    const std::u16string q = put("e.sgy", ieee);
    EXPECT_EQ(wdChangeFreqSgyW(q.c_str(), 500.0f), -209);
    EXPECT_EQ(get("e.sgy"), ieee);
    EXPECT_EQ(wdChangeFreqSgyW(nullptr, 500.0f), -10);
    EXPECT_EQ(wdChangeFreqSgyW(dir.u16("none.sgy").c_str(), 500.0f), -207);
    // Only l.sgy and e.sgy may remain, so refused calls must not leave temporary files in the
    // directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace
