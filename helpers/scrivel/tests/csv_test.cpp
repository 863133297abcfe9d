/*
 * Writes small in-memory records as CSV and compares the resulting text, checking the heading, the
 * time column, the decimal separator and the error codes. The fixture owns the sample vectors, the
 * records built on them and a temporary directory, and removes the stored separator after each
 * test so that it can't reach the next one. The separator choice and the sample formatter are also
 * called directly. The locale tests work through environment variables, which the whole process
 * shares.
 */
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <random>

#include "testutil.h"
#include "varnik/os/settings.h"
#include "writers.h"

// glibc keeps its copy of LOCPATH for the life of the process; the leak
// checker of the sanitize build is told so.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace {

using namespace scrivel_test;
namespace settings = varnik::os::settings;
using varnik::os::Root;

constexpr const char* kInternational = "Control Panel/International";

class CsvWriter : public testing::Test {
protected:
    void TearDown() override { settings::deleteValue(Root::User, kInternational, "sDecimal"); }

    // Two records of three samples at 1 Hz from 10:00:00 local (07:00:00 UTC).
    std::vector<float> a{1.5f, 2.0f, -0.25f}, b{-2.0f, 1e6f, 0.000001f};
    // Members are initialised in declaration order, so a and b must stand above the records built
    // from them. The 50 Hz of the second record doesn't show in the table: its rows still lie one
    // second apart, as the first record says.
    wdDataStructW records[2] = {makeRecord(a, 1.0f, "Канал"), makeRecord(b, 50.0f, "b")};
    TempDir dir;

    // Only the first record gets a start time, and the expected time column follows from it.
    // 1710486000 is 19797 days and 25200 s after the epoch, hence 07:00:00 UTC.
    void SetUp() override { records[0].startTime = CKytTime(1710486000ull, 0); }
};

TEST_F(CsvWriter, TableWithRunningTime) {
    ASSERT_EQ(wdWriteCsvW(records, 2, dir.u16("t.csv").c_str()), 0);
    EXPECT_EQ(readText(dir.path() / "t.csv"), "\xEF\xBB\xBFTime;Канал;b;\r\n"
                                              "15-03-2024 10:00:00;1.500000;-2.000000;\r\n"
                                              "15-03-2024 10:00:01;2.000000;1000000.000000;\r\n"
                                              "15-03-2024 10:00:02;-0.250000;0.000001;\r\n");
}

TEST_F(CsvWriter, DecimalCommaFromTheSettingsStore) {
    ASSERT_TRUE(settings::setString(Root::User, kInternational, "sDecimal", ","));
    ASSERT_EQ(wdWriteCsvW(records, 2, dir.u16("t.csv").c_str()), 0);
    const std::string text = readText(dir.path() / "t.csv");
    EXPECT_NE(text.find("10:00:00;1,500000;-2,000000;\r\n"), std::string::npos) << text;
}

// A German numeric locale, compiled into the test's own locale directory
// when the machine has none installed.
bool germanLocale(const TempDir& dir) {
    ::setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
    // An empty name makes newlocale read the environment, here LC_ALL, and a null result means
    // that the locale can't be loaded. The process locale stays untouched, which a later test
    // checks.
    auto available = [] {
        locale_t probe = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
        if (probe) ::freelocale(probe);
        return probe != nullptr;
    };
    if (available()) return true;
    // The compiled directory must bear the same name as the value of LC_ALL, because LOCPATH is
    // searched for a subdirectory called after the locale.
    const std::string command =
        "localedef -i de_DE -f ISO-8859-1 '" + dir.str("de_DE.ISO-8859-1") + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", dir.str().c_str(), 1);
    return available();
}

TEST_F(CsvWriter, StoredFullStopWinsOverTheLocale) {
    ASSERT_TRUE(settings::setString(Root::User, kInternational, "sDecimal", "."));
    if (!germanLocale(dir)) GTEST_SKIP() << "no German locale and no localedef";
    // The environment asks for a comma and the store for a full stop, so false shows that the
    // store is asked first.
    EXPECT_FALSE(scrivel::userDecimalIsComma());
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
}

TEST_F(CsvWriter, LocaleGivesTheSeparatorWhenTheStoreHasNone) {
    // germanLocale sets LC_ALL before it knows whether the locale exists, so the skip path has to
    // clear it as well.
    if (!germanLocale(dir)) {
        ::unsetenv("LC_ALL");
        GTEST_SKIP() << "no German locale and no localedef";
    }
    EXPECT_TRUE(scrivel::userDecimalIsComma());
    ASSERT_EQ(wdWriteCsvW(records, 2, dir.u16("t.csv").c_str()), 0);
    EXPECT_NE(readText(dir.path() / "t.csv").find(";1,500000;-2,000000;"), std::string::npos);
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
    // The process locale was never changed.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // The same question was answered with true above, so an answer kept from the first call would
    // fail here.
    EXPECT_FALSE(scrivel::userDecimalIsComma());
}

TEST_F(CsvWriter, DifferentSampleCountsGive206AndNoFile) {
    // Counts that differ by a single sample are enough for the refusal.
    const std::vector<float> hundred(100, 1.0f), hundredOne(101, 1.0f);
    const wdDataStructW r[2] = {makeRecord(hundred, 1.0f), makeRecord(hundredOne, 1.0f)};
    EXPECT_EQ(wdWriteCsvW(r, 2, dir.u16("t.csv").c_str()), -206);
    EXPECT_FALSE(fs::exists(dir.path() / "t.csv"));
    // An existing file is left as it was.
    writeBytes(dir.path() / "t.csv", {'o', 'l', 'd'});
    EXPECT_EQ(wdWriteCsvW(r, 2, dir.u16("t.csv").c_str()), -206);
    EXPECT_EQ(readText(dir.path() / "t.csv"), "old");
}

class CsvWithoutFrequency : public testing::TestWithParam<float> {};

TEST_P(CsvWithoutFrequency, TimeColumnHoldsTheRowIndex) {
    TempDir dir;
    const std::vector<float> s{1.0f, 2.0f, 3.0f};
    wdDataStructW r = makeRecord(s, GetParam(), "y");
    ASSERT_EQ(wdWriteCsvW(&r, 1, dir.u16("g.csv").c_str()), 0);
    EXPECT_EQ(readText(dir.path() / "g.csv"),
              "\xEF\xBB\xBFTime;y;\r\n0;1.000000;\r\n1;2.000000;\r\n2;3.000000;\r\n");
}

// NaN fails every ordered comparison, and INFINITY would pass a plain "greater than zero" test yet
// give a time step of zero, so both need their own case.
INSTANTIATE_TEST_SUITE_P(NotPositive, CsvWithoutFrequency,
                         testing::Values(0.0f, -5.0f, NAN, INFINITY, -INFINITY));

// The sample text is exactly printf's "%f": ties go to even, tiny negative
// values keep their sign, and the largest floats print every digit.
TEST(CsvSampleText, MatchesPrintfForEveryKindOfFloat) {
    // formatSample returns the end of its text, and the zero is put there by the caller. The
    // longest text has a sign, 39 digits, a point and six decimals, 47 characters in all, so 64
    // bytes are enough.
    auto check = [](float v) {
        char expected[64], ours[64];
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(v));
        *scrivel::formatSample(ours, v) = 0;
        ASSERT_STREQ(ours, expected) << std::hexfloat << v;
    };
    // 0.0078125 and 0.0234375 are exact ties: 7812.5 millionths go down to the even 7812, and
    // 23437.5 go up to the even 23438. 9.2233715e18 and 9.223372e18 lie just below and exactly at
    // 2^63, where a signed 64-bit integer ends.
    for (float v :
         {0.0f,         -0.0f,         1.5f,           -0.25f,   0.0078125f, 0.0234375f,  -0.0000005f,
          0.0000005f,   1e-45f,        -1e-45f,        0.1f,     999999.94f, 16777216.0f, 9.2233715e18f,
          9.223372e18f, 3.4028235e38f, -3.4028235e38f, INFINITY, -INFINITY,  NAN})
        check(v);
    std::mt19937 rng(99);
    // The default range covers all 32-bit patterns, so denormals, infinities and NaNs turn up as
    // well.
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 200000; ++i)
        check(std::bit_cast<float>(any(rng)));
    // Values around a millionth, where the rounding decides the last digit.
    std::uniform_real_distribution<float> small(-1e-5f, 1e-5f);
    for (int i = 0; i < 100000; ++i)
        check(small(rng));
}

TEST_F(CsvWriter, TimesRoundToWholeSecondsAndRunFromTheStart) {
    // 4 Hz from 10:00:00.9: 0.9 1.15 1.4 1.65 2.9... rounded to seconds.
    std::vector<float> s(6, 0.0f);
    wdDataStructW r = makeRecord(s, 4.0f, "x");
    r.startTime = CKytTime(1710486000ull, 900'000'000u);
    ASSERT_EQ(wdWriteCsvW(&r, 1, dir.u16("r.csv").c_str()), 0);
    const std::string text = readText(dir.path() / "r.csv");
    std::vector<std::string> times;
    // Starts behind the heading and takes the text of each row up to its first semicolon. The loop
    // ends only if the last row closes with "\r\n", since at then equals the size of the text.
    for (std::size_t at = text.find("\r\n") + 2; at < text.size(); at = text.find("\r\n", at) + 2)
        times.push_back(text.substr(at, text.find(';', at) - at));
    // Row i lies at 0.9 + i/4 seconds: i = 2 gives 1.4 and so 10:00:01, i = 3 gives 1.65 and so
    // 10:00:02. Rounding the start to 1 s first would put row 2 at 1.5 and show 10:00:02 there.
    const std::vector<std::string> expected{"15-03-2024 10:00:01", "15-03-2024 10:00:01",
                                            "15-03-2024 10:00:01", "15-03-2024 10:00:02",
                                            "15-03-2024 10:00:02", "15-03-2024 10:00:02"};
    EXPECT_EQ(times, expected);
}

TEST_F(CsvWriter, ArgumentErrorsAndDirectories) {
    EXPECT_EQ(wdWriteCsvW(nullptr, 1, dir.u16("t.csv").c_str()), -200);
    EXPECT_EQ(wdWriteCsvW(records, 0, dir.u16("t.csv").c_str()), -201);
    writeBytes(dir.path() / "file", {'x'});
    EXPECT_EQ(wdWriteCsvW(records, 2, dir.u16("file/sub/t.csv").c_str()), -202);
    records[1].data = nullptr;
    EXPECT_EQ(wdWriteCsvW(records, 2, dir.u16("t.csv").c_str()), -200);
    // The pointer is put back because the last call needs two complete records to succeed.
    records[1].data = b.data();
    ASSERT_EQ(wdWriteCsvW(records, 2, dir.u16("new/dir/t.csv").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "new/dir/t.csv"));
}

} // namespace
