/*
 * Checks the string, checksum, program name, instance number, event log and formatting helpers.
 * String functions take the size of the whole buffer with its terminator and mostly cut a text
 * that does not fit, reporting -15. Name, instance and log tests rely on the program being called
 * venmor_tests, and they share state outside the process: runtime files, environment variables and
 * a growing log. The instance number is fixed at the first request in the process, so its test has
 * to be the first to ask.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "varnik/os/dirs.h"
#include "varnik/os/hold.h"
#include "varnik/os/log.h"
#include "venmor/KytTools.h"

namespace {

TEST(StringCopy, CopiesOrCuts) {
    // The fill of 'z' has no terminator before the end, so a copy that forgot its own would show
    // extra letters.
    char16_t w[8] = u"zzzzzzz";
    // A size of 4 leaves three characters and the terminator: the cut text is kept, and -15 tells
    // the caller about it.
    EXPECT_EQ(ktStringCopyW(w, 4, u"abcdef"), -15);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(ktStringCopyW(w, 7, u"abcdef"), 0);
    EXPECT_EQ(std::u16string(w), u"abcdef");
    EXPECT_EQ(ktStringCopyW(w, 7, u""), 0);
    EXPECT_EQ(w[0], 0);
    char a[4] = "zzz";
    EXPECT_EQ(ktStringCopyA(a, 0, "x"), -14);
    EXPECT_EQ(ktStringCopyA(nullptr, 4, "x"), -10);
    EXPECT_EQ(ktStringCopyA(a, 4, nullptr), -10);
    EXPECT_EQ(ktStringCopyA(a, 4, "xyz"), 0);
    EXPECT_STREQ(a, "xyz");
}

// The field size is the stated size of the whole buffer, not the room left after the existing
// text.
struct AppendCase {
    const char* existing;
    uint32_t size;
    const char* source;
    int32_t rc;
    const char* result;
};
void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.existing << "+" << c.source << "/" << c.size;
}

class StringAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(StringAppend, NarrowAndWideAgree) {
    const auto& c = GetParam();
    // The real array is larger than any size in the table, so the limit comes from the argument
    // and an overrun shows in the result instead of damaging memory.
    char a[16] = {};
    std::strcpy(a, c.existing);
    EXPECT_EQ(ktStringAppendA(a, c.size, c.source), c.rc);
    EXPECT_STREQ(a, c.result);
    char16_t w[16] = {};
    // Widening unit by unit is enough because the table holds only ASCII.
    for (int i = 0; c.existing[i]; ++i)
        w[i] = char16_t(c.existing[i]);
    std::u16string src(c.source, c.source + std::strlen(c.source));
    EXPECT_EQ(ktStringAppendW(w, c.size, src.c_str()), c.rc);
    EXPECT_EQ(std::u16string(w), std::u16string(c.result, c.result + std::strlen(c.result)));
}

// Room is the size less the existing text and the terminator: "ab" in 5 leaves 2, so "xy" is added
// and the code is -15, while "abcd" in 5 leaves none. A size of 0 has a code of its own, -18, and
// touches nothing.
INSTANTIATE_TEST_SUITE_P(Cases, StringAppend,
                         ::testing::Values(AppendCase{"ab", 5, "xyz", -15, "abxy"},
                                           AppendCase{"abcd", 5, "xyz", -15, "abcd"},
                                           AppendCase{"ab", 6, "xyz", 0, "abxyz"},
                                           AppendCase{"ab", 4, "xyz", -15, "abx"},
                                           AppendCase{"ab", 0, "xyz", -18, "ab"}));

TEST(StringAppend, UnterminatedBufferCountsAsFull) {
    // No terminator within the four characters: the search for the end must stop at the size, and
    // the buffer then counts as full.
    char a[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ktStringAppendA(a, 4, "x"), -15);
    EXPECT_EQ(ktStringAppendSymbolA(a, 4, 'x'), -15);
    EXPECT_EQ(ktStringAppendA(nullptr, 4, "x"), -10);
}

TEST(StringAppendSymbol, NeedsRoomForSymbolAndZero) {
    char16_t w[8] = u"abc";
    // Three characters, the symbol and the terminator need 5. With 4 nothing is written, as a
    // single symbol cannot be cut.
    EXPECT_EQ(ktStringAppendSymbolW(w, 4, u'x'), -15);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(ktStringAppendSymbolW(w, 5, u'x'), 0);
    EXPECT_EQ(std::u16string(w), u"abcx");
    char a[8] = "ab";
    EXPECT_EQ(ktStringAppendSymbolA(a, 4, 'c'), 0);
    EXPECT_STREQ(a, "abc");
}

TEST(Checksums, KnownValuesAndSentinels) {
    const char digits[] = "123456789";
    EXPECT_EQ(ktCRC16(0xFFFF, digits, 9), 0x374B);
    // Null data gives a fixed value instead of handing back the running 0x1234.
    EXPECT_EQ(ktCRC16(0x1234, nullptr, 9), 0xD2BD);
    // Chaining gives the same as one pass.
    EXPECT_EQ(ktCRC16(ktCRC16(0xFFFF, digits, 4), digits + 4, 5), 0x374B);
    // 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(ktCRC32(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(ktCRC32(0, nullptr, 9), 0x4E82C289u);
    EXPECT_EQ(ktCRC32(ktCRC32(0, digits, 3), digits + 3, 6), 0xCBF43926u);
    // The text overloads start from 0x4E82C289, the value that null data gives, so a null and an
    // empty text have the same sum, and "123456789" as text does not give 0xCBF43926.
    EXPECT_EQ(ktCRC32(static_cast<const char16_t*>(nullptr)), 0x4E82C289u);
    EXPECT_EQ(ktCRC32(u""), 0x4E82C289u);
    EXPECT_EQ(ktCRC32(""), 0x4E82C289u);
    EXPECT_EQ(ktCRC32("123456789"), ktCRC32(0x4E82C289u, digits, 9));
    // The UTF-16 text is hashed as little-endian bytes, two per unit.
    const unsigned char le[] = {'A', 0, 0x16, 0x04}; // "AЖ"
    EXPECT_EQ(ktCRC32(u"AЖ"), ktCRC32(0x4E82C289u, le, 4));
    // zlib.crc32('Привет, KYT'.encode('utf-16-le' / 'utf-8'), 0x4E82C289) in python3.
    EXPECT_EQ(ktCRC32(u"Привет, KYT"), 0x611885E5u);
    EXPECT_EQ(ktCRC32("Привет, KYT"), 0xE0D816FDu);
}

// The folded CRC takes over from 64 bytes on and leaves the tail to zlib:
// every length around those steps, at every alignment, continued from a
// running value, must give zlib's result.
TEST(Checksums, FoldedCrcEqualsZlibAtEveryLengthAndAlignment) {
    // The 64 extra bytes leave room for the offsets, so that even 4,096 bytes from offset 3 stay
    // inside the vector.
    std::vector<unsigned char> bytes(4096 + 64);
    // A fixed start value for the generator makes the bytes, and thus any failure, the same in
    // each run.
    uint32_t x = 12345;
    for (auto& b : bytes)
        b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
    for (size_t offset : {0, 1, 7, 15}) {
        for (size_t length = 0; length <= 300; ++length) {
            for (uint32_t start : {0u, 0x4E82C289u, 0xFFFFFFFFu}) {
                const unsigned char* p = bytes.data() + offset;
                const auto expected = uint32_t(crc32_z(start, p, length));
                ASSERT_EQ(ktCRC32(start, p, uint32_t(length)), expected)
                    << offset << " " << length << " " << start;
            }
        }
    }
    // Longer blocks, just below, at and above 1,024 and at 4,096 bytes, so that the folding loop
    // runs many times; offset 3 keeps them unaligned.
    for (size_t length : {1023, 1024, 1025, 4096})
        EXPECT_EQ(ktCRC32(7, bytes.data() + 3, uint32_t(length)),
                  uint32_t(crc32_z(7, bytes.data() + 3, length)));
}

TEST(ProgramName, BaseNameWithoutExtension) {
    char16_t name[64];
    EXPECT_EQ(ktGetNameSelfExe(name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"venmor_tests");
    // There is room for the terminator only: this is -18 with an emptied buffer, not a cut name
    // with -15 as for size 5 below.
    char16_t one[1] = {u'x'};
    EXPECT_EQ(ktGetNameSelfExe(one, 1), -18);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(ktGetNameSelfExe(nullptr, 8), -10);
    char16_t cut[5];
    EXPECT_EQ(ktGetNameSelfExe(cut, 5), -15);
    EXPECT_EQ(std::u16string(cut), u"venm");
}

// With every slot held by other copies the number is 4,000, shared, and no
// slot is taken. The holds stand for 4,000 running copies.
TEST(InstanceNumber, NoFreeSlotGives4000) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // Each hold needs a descriptor, so 4,000 of them and a reserve of 200 must be allowed. Where
    // the hard limit is lower, the test is skipped, since the soft limit cannot be raised above
    // it.
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 4'200) GTEST_SKIP() << "needs 4,200 descriptors";
    const rlimit saved = lim;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? 8'192 : std::min<rlim_t>(lim.rlim_max, 8'192);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    std::vector<std::unique_ptr<varnik::os::Hold>> others;
    for (int k = 1; k <= 4'000; ++k) {
        // The name must match the one that ktGetNumberSelfExe builds for slot k, otherwise the
        // slots would look free. Keeping the holds in the vector keeps the slots taken.
        others.push_back(varnik::os::Hold::tryAcquire("venmor_tests_NumberSelfExe." + std::to_string(k)));
        ASSERT_TRUE(others.back()) << k;
    }
    // 7 is a free choice that must be overwritten.
    uint16_t number = 7;
    EXPECT_EQ(ktGetNumberSelfExe(&number), 0);
    EXPECT_EQ(number, 4'000);
    std::ifstream table(varnik::os::runtimeDir() / "venmor_tests_NumberSelfExe", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    // The table still has its 4,000 bytes, all zero: the shared number has not been entered as a
    // taken slot.
    EXPECT_EQ(bytes.size(), 4'000u);
    EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos);
    // All slots are free from here on, so a new search would find a lower number; getting 4,000
    // again shows that the first answer is kept.
    others.clear();
    // The number stays the process's for its life.
    EXPECT_EQ(ktGetNumberSelfExe(&number), 0);
    EXPECT_EQ(number, 4'000);
    EXPECT_EQ(ktGetNumberSelfExe(nullptr), -10);
    setrlimit(RLIMIT_NOFILE, &saved);
}

// Gives the whole log, with the lines of earlier tests, so the checks search for their own text
// instead of comparing everything. A log that cannot be opened reads as empty.
std::string eventLogText() {
    std::ifstream in(varnik::os::eventLogFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EventLog, MessageWithAndWithoutCode) {
    // Code 0 means no code, so the line ends after the message; -5 adds ", code = -5".
    EXPECT_EQ(ktMessageErrorA("диск полон", 0), 0);
    EXPECT_EQ(ktMessageWarningW(u"мало места", -5), 0);
    // The byte 0xFF cannot occur in UTF-8. The message is still logged, with U+FFFD in its place,
    // and the call succeeds.
    EXPECT_EQ(ktMessageInformationA("start\xFF"), 0);
    EXPECT_EQ(ktMessageErrorW(nullptr, 1), -1);
    const std::string log = eventLogText();
    EXPECT_NE(log.find("venmor_tests: диск полон\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("диск полон, code ="), std::string::npos);
    EXPECT_NE(log.find("venmor_tests: мало места, code = -5"), std::string::npos);
    EXPECT_NE(log.find("venmor_tests: start\xEF\xBF\xBD"), std::string::npos); // U+FFFD
    EXPECT_NE(log.find("KYT"), std::string::npos);
}

// A write that the event log refuses gives -1 (events.log is a directory here,
// which stops root as well).
TEST(EventLog, RefusedWriteGivesMinusOne) {
    // Copied before the variable changes, since logDir() would name the new directory afterwards.
    const std::string saved = varnik::os::logDir().string();
    const std::filesystem::path dir = std::filesystem::path(saved) / "refused";
    std::filesystem::create_directories(dir / "events.log");
    // The functions follow this change while the process runs, so each of the six calls meets the
    // directory in place of the file.
    setenv("VARNIK_LOG_DIR", dir.c_str(), 1);
    EXPECT_EQ(ktMessageErrorA("lost", 5), -1);
    EXPECT_EQ(ktMessageErrorW(u"lost", 5), -1);
    EXPECT_EQ(ktMessageWarningA("lost", 5), -1);
    EXPECT_EQ(ktMessageWarningW(u"lost", 5), -1);
    EXPECT_EQ(ktMessageInformationA("lost"), -1);
    EXPECT_EQ(ktMessageInformationW(u"lost"), -1);
    setenv("VARNIK_LOG_DIR", saved.c_str(), 1);
    // A write after the refused ones must reach the old log again: a refusal leaves no lasting
    // state behind.
    EXPECT_EQ(ktMessageInformationW(u"kept"), 0);
    EXPECT_NE(eventLogText().find("venmor_tests: kept\n"), std::string::npos);
}

TEST(CreateWstring, WindowsWideMeaning) {
    // %s takes UTF-16 text here, unlike in the C library, while %hs and %S take UTF-8. A narrow
    // text passed to %s would be read as 16-bit units.
    EXPECT_EQ(ktCreateWstring(u"%s and %hs and %S", u"utf16", "utf8", "также"), u"utf16 and utf8 and также");
    // Numbered arguments may be used out of order and more than once.
    EXPECT_EQ(ktCreateWstring(u"%2$s-%1$d-%2$s", 7, u"x"), u"x-7-x");
    EXPECT_EQ(ktCreateWstring(u"[%5d|%-4x|%05.1f|%c|%%|%lld]", 42, 255, 3.14159, u'Ж', -9000000000LL),
              u"[   42|ff  |003.1|Ж|%|-9000000000]");
    EXPECT_EQ(ktCreateWstring(u"%.3s|%6s|%-6s|", u"abcdef", u"ab", u"ab"), u"abc|    ab|ab    |");
    // A '*' takes its value from the arguments before the number itself: width 4 for 1, then
    // precision 2 for 2.5.
    EXPECT_EQ(ktCreateWstring(u"%*d|%.*f", 4, 1, 2, 2.5), u"   1|2.50");
    EXPECT_EQ(ktCreateWstring(u"%e %g %X %o %u", 12345.678, 0.0001, 0xABCu, 8u, 3000000000u),
              u"1.234568e+04 0.0001 ABC 10 3000000000");
    EXPECT_EQ(ktCreateWstring(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    // A lone percent sign at the end is copied, not treated as an error.
    EXPECT_EQ(ktCreateWstring(u"100%"), u"100%");
    std::u16string long400(400, u'q');
    // The result has at most 299 units; anything longer is cut there without a sign to the caller.
    EXPECT_EQ(ktCreateWstring(u"%s", long400.c_str()), std::u16string(299, u'q'));
    EXPECT_EQ(ktCreateWstring(nullptr), u"");
}

// One argument named by conversions of two kinds is read as one of them: the
// text ends before the other, which would take a number for text.
TEST(CreateWstring, AnArgumentOfTwoKindsEndsTheText) {
    EXPECT_EQ(ktCreateWstring(u"a%1$d b%1$s c", u"x"), u"a"); // read as the text, the last one named
    // Here "%*d" takes 3 as its width and the second argument as its number. That is the last use
    // named, so the text stops before "%2$s", right after "<".
    EXPECT_EQ(ktCreateWstring(u"<%2$s|%*d>", 3, u"x"), u"<");
    EXPECT_EQ(ktCreateWstring(u"%1$d %1$ld", 5L), u"5 5"); // integers of any length agree
}

// Widths and precisions past the cut change nothing that shows, and take no
// time: a '*' of INT_MIN is a left-justified field, not an overflow.
TEST(CreateWstring, HugeWidthsAndPrecisions) {
    // The 7 and 298 blanks make up the 299 units, so the bar is lost. In the next line the blanks
    // come first and the 7 itself falls past the cut.
    EXPECT_EQ(ktCreateWstring(u"%*d|", INT_MIN, 7), u"7" + std::u16string(298, u' '));
    EXPECT_EQ(ktCreateWstring(u"%*d", INT_MAX, 7), std::u16string(299, u' '));
    EXPECT_EQ(ktCreateWstring(u"%-*d|", -3, 7), u"7  |");
    // The cut applies to the whole text, not to a single field: "ab" leaves 297 units for the
    // blanks.
    EXPECT_EQ(ktCreateWstring(u"ab%99999d", 7), u"ab" + std::u16string(297, u' '));
    EXPECT_EQ(ktCreateWstring(u"%.*f", INT_MAX, 0.5), u"0.5" + std::u16string(296, u'0'));
    // For text a precision is only an upper limit, so a huge one adds no padding, unlike the zeros
    // after 0.5 above.
    EXPECT_EQ(ktCreateWstring(u"%.*s|", INT_MAX, u"abc"), u"abc|");
    const std::u16string e = ktCreateWstring(u"%.2000e", 1.0 / 3);
    EXPECT_EQ(e.size(), 299u);
    EXPECT_EQ(e.substr(0, 6), u"3.3333");
}

} // namespace
