// Lexmar against a dozen-phrase blob built by the builder: language
// selection, translation, fetching, blobs that fail the load checks and
// blobs whose damage only the lookups that reach it see.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dictionary.h"
#include "lexmar/lexmar.h"
#include "varnik/os/bytes.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"

namespace {

// Gives an empty vector when the file can't be opened; the fixture's SetUp turns that into a
// failed assertion that prints the path.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator hands over raw characters, where istream_iterator would skip bytes that
    // look like whitespace and shift every offset in the blob.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The static reads the file once and keeps the bytes at one address for the whole run. Tests that
// damage the blob work on their own copy, so this one stays intact for the others.
const std::vector<uint8_t>& testBlob() {
    static const std::vector<uint8_t> blob = readFile(LEXMAR_TEST_BLOB);
    return blob;
}

// Answers "?" on an error code. That matches none of the expected tags, so a failed query shows up
// as an ordinary mismatch. The 90 units exceed the 88 units a block reserves for its tag.
std::u16string dst() {
    char16_t b[90];
    return kdGetLanguageDst(b, 90) == 0 ? std::u16string(b) : u"?";
}
std::u16string src() {
    char16_t b[90];
    return kdGetLanguageSrc(b, 90) == 0 ? std::u16string(b) : u"?";
}

// Translates with a buffer; returns the code and the buffer's text.
std::pair<int32_t, std::u16string> tr(const std::u16string& phrase, const char16_t* context = nullptr,
                                      int32_t size = 64) {
    // The '#' filling makes units the call left untouched visible in the returned text. The last
    // unit is zeroed so that building the string stops inside the buffer even if the call writes
    // nothing, and max keeps back() valid for sizes below 1.
    std::vector<char16_t> buffer(static_cast<std::size_t>(std::max(size, 1)), u'#');
    buffer.back() = u'\0';
    // kdTranslate takes the size by pointer and can store a needed length there, so it gets a
    // copy; the value it leaves behind is dropped.
    int32_t s = size;
    int32_t r = kdTranslate(phrase.c_str(), context, buffer.data(), &s);
    return {r, std::u16string(buffer.data())};
}

// The loaded dictionary and the selected languages are shared by the whole process. SetUp
// therefore loads the test blob afresh, which also puts the languages back to ru-RU and en-US, the
// starting point the tests count on. TearDown puts the embedded dictionary back, so a test that
// unloads or damages the dictionary leaves nothing behind for the next one.
class Lexmar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testBlob().empty()) << LEXMAR_TEST_BLOB;
        ASSERT_TRUE(lexmar::useDictionary(testBlob().data(), testBlob().size()));
    }
    void TearDown() override {
        std::size_t size = 0;
        const uint8_t* embedded = lexmar::embeddedDictionary(size);
        lexmar::useDictionary(embedded, size);
    }
};

TEST_F(Lexmar, LoadingSelectsRussianToEnglish) {
    EXPECT_EQ(src(), u"ru-RU");
    EXPECT_EQ(dst(), u"en-US");
}

// The name becomes the suffix of the gtest test name, so it must be unique in the list and made of
// letters and digits. The pointers refer to string literals, which live as long as the program.
struct SelectCase {
    const char* name;
    const char16_t* source; // null: keep ru-RU
    const char16_t* destination;
    int32_t result;
    const char16_t* selected;
};

// Found by gtest through argument-dependent lookup, so it has to stay in the namespace of
// SelectCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}

class Selection : public Lexmar, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(Selection, Destination) {
    const SelectCase& c = GetParam();
    if (c.source) {
        // Selection succeeds with 0, 1 or 2 and fails with a negative code, hence a comparison
        // with 0 and not equality.
        ASSERT_GE(kdSetLanguageSrc(c.source), 0);
    }
    EXPECT_EQ(kdSetLanguageDst(c.destination), c.result);
    EXPECT_EQ(dst(), c.selected);
}

// Result 0 is a direct match, 1 a match by language part (en-GB finds en-US), and 2 means the
// destination ended up on the same block as the source. As a destination the exact spelling ru-RU
// is redirected to ru-KYT, so reaching the ru-RU block takes another spelling such as ru-ru; since
// the source is ru-RU too, that gives 2 and not 1. The failures -500 (unknown) and -14 (empty)
// leave en-US selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(SelectCase{"RussianMeansTheSuitesOwn", nullptr, u"ru-RU", 0, u"ru-KYT"},
                      SelectCase{"LowerCaseMatchesByLanguagePart", nullptr, u"ru-ru", 2, u"ru-RU"},
                      SelectCase{"NoNoKeepsTheSource", nullptr, u"no-NO", 0, u"ru-RU"},
                      SelectCase{"LanguagePart", nullptr, u"en-GB", 1, u"en-US"},
                      SelectCase{"Unknown", nullptr, u"de-DE", -500, u"en-US"},
                      SelectCase{"Exact", nullptr, u"es-ES", 0, u"es-ES"},
                      SelectCase{"TheSourcesOwnTag", u"es-ES", u"es-ES", 2, u"es-ES"},
                      SelectCase{"Empty", nullptr, u"", -14, u"en-US"}),
    [](const auto& info) { return std::string(info.param.name); });

// The steps build on each other. The unknown xx-YY first gives -500 with es-ES kept as the source.
// Once the source is en-US, equal to the destination, the same unknown tag gives 2 instead.
TEST_F(Lexmar, SourceSelection) {
    EXPECT_EQ(kdSetLanguageSrc(u"ru-RU"), 0) << "the current source";
    EXPECT_EQ(kdSetLanguageSrc(u"es-MX"), 1);
    EXPECT_EQ(src(), u"es-ES");
    EXPECT_EQ(kdSetLanguageSrc(u"xx-YY"), -500);
    EXPECT_EQ(src(), u"es-ES");
    EXPECT_EQ(kdSetLanguageSrc(u"en-US"), 2) << "the destination block";
    EXPECT_EQ(kdSetLanguageSrc(u"xx-YY"), 2) << "kept, and still the destination";
    EXPECT_EQ(kdSetLanguageSrc(nullptr), -10);
    EXPECT_EQ(kdSetLanguageSrc(u""), -14);
}

TEST_F(Lexmar, Translation) {
    struct Case {
        const char* name;
        std::u16string phrase;
        const char16_t* context;
        int32_t result;
        std::u16string text;
    };
    // Blanks around a phrase are cut before the lookup, and the cut phrase is also what comes back
    // on failure: -501 for a phrase not found, -502 for one with nothing to translate, such as
    // Latin letters or digits only. A context with no record of its own falls back to the bare
    // phrase. Buckets go by the upper-cased first two characters, but the key itself is compared
    // with its case: "ёж" and "Ёж" share a bucket and only the first is found. "Файл" and "Фаза"
    // share one as well, so finding "Фаза" means going through the bucket.
    const Case cases[] = {
        {"plain", u"Файл", nullptr, 0, u"File"},
        {"blanksAround", u"  \tФайл \n", nullptr, 0, u"File"},
        {"latinOnly", u"  Save1 ", nullptr, -502, u"Save1"},
        {"digitsOnly", u" 123 ", nullptr, -502, u"123"},
        {"blanksOnly", u"   ", nullptr, -502, u""},
        {"unknown", u" Неизвестно ", nullptr, -501, u"Неизвестно"},
        {"withContext", u"Открыть", u"Lorvane", 0, u"Open file"},
        {"otherContextTakesBare", u"Открыть", u"Quillmar", 0, u"Open"},
        {"emptyContextIsBare", u"Открыть", u"", 0, u"Open"},
        {"oneCharacterWithContextFindsBare", u"Я", u"Prog", 0, u"I"},
        {"oneCharacter", u"Я", nullptr, 0, u"I"},
        {"secondKeyOfBucket", u"Фаза", nullptr, 0, u"Phase"},
        {"lowerCaseKey", u"ёж", nullptr, 0, u"hedgehog"},
        {"caseMatters", u"Ёж", nullptr, -501, u"Ёж"},
        {"percent", u"Сохранить %s", nullptr, 0, u"Save %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [r, text] = tr(c.phrase, c.context);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(text, c.text);
    }
    int32_t size = 8;
    char16_t b[8];
    // A null phrase or size pointer gives -10, while an empty phrase is a separate case with -14,
    // unlike a phrase of blanks, which gives -502.
    EXPECT_EQ(kdTranslate(nullptr, nullptr, b, &size), -10);
    EXPECT_EQ(kdTranslate(u"Файл", nullptr, b, nullptr), -10);
    EXPECT_EQ(kdTranslate(u"", nullptr, b, &size), -14);
}

TEST_F(Lexmar, SmallBuffers) {
    // The size counts the terminator, so 3 units hold "Fi" and a zero. Cutting the text is not an
    // error: the code is the same as with a large buffer, for found phrases and for -502 alike.
    EXPECT_EQ(tr(u"Файл", nullptr, 3), std::make_pair(0, std::u16string(u"Fi")));
    EXPECT_EQ(tr(u"Файл", nullptr, 1), std::make_pair(0, std::u16string()))
        << "a buffer of one gets the terminator";
    EXPECT_EQ(tr(u"Unknown", nullptr, 4), std::make_pair(-502, std::u16string(u"Unk")));
}

TEST_F(Lexmar, EmptyTranslationFallsBack) {
    ASSERT_EQ(kdSetLanguageDst(u"es-ES"), 0);
    EXPECT_EQ(tr(u"Пусто").second, u"Empty") << "the es-ES record is empty, the fallback en-US one is not";
    EXPECT_EQ(tr(u"Файл").second, u"Archivo");
}

// With en-US as destination this phrase and context give "Open file"; under no-NO the phrase
// itself comes back with its blanks cut, and the code is still 0.
TEST_F(Lexmar, NoNoReturnsTheSourceText) {
    ASSERT_EQ(kdSetLanguageDst(u"no-NO"), 0);
    EXPECT_EQ(tr(u" Открыть ", u"Lorvane"), std::make_pair(0, std::u16string(u"Открыть")));
}

TEST_F(Lexmar, FetchingAWaitingResult) {
    int32_t size = 0;
    // A null buffer asks for the length: the code is 2, the text is kept for kdGetResultTranslate,
    // and size receives the units needed with the terminator, here 4 for "Help" plus 1.
    ASSERT_EQ(kdTranslate(u" Справка ", nullptr, nullptr, &size), 2);
    EXPECT_EQ(size, 5);
    char16_t b[16] = {u'#'};
    EXPECT_EQ(kdGetResultTranslate(b, 0), -15);
    EXPECT_EQ(static_cast<int>(b[0]), static_cast<int>(u'#')) << "size 0 writes nothing";
    EXPECT_EQ(kdGetResultTranslate(b, size), 0) << "and the result still waits";
    EXPECT_EQ(std::u16string(b), u"Help");
    // A successful fetch uses up the result, so a second one finds nothing waiting.
    EXPECT_EQ(kdGetResultTranslate(b, 16), -3);
    // Nothing waits at this point, yet the answer is -10 and not -3, so the pointer is checked
    // before the waiting result.
    EXPECT_EQ(kdGetResultTranslate(nullptr, 16), -10);

    ASSERT_EQ(kdTranslate(u"Канал", nullptr, nullptr, &size), 2);
    ASSERT_EQ(kdTranslate(u"Латиница", nullptr, nullptr, &size), -501)
        << "a failed translation clears the wait";
    EXPECT_EQ(kdGetResultTranslate(b, 16), -3);

    ASSERT_EQ(kdTranslate(u"Канал", nullptr, nullptr, &size), 2);
    ASSERT_EQ(kdSetLanguageDst(u"no-NO"), 0);
    EXPECT_EQ(kdGetResultTranslate(b, 16), 0) << "no-NO keeps the waiting result";
    EXPECT_EQ(std::u16string(b), u"Channel");

    ASSERT_EQ(kdSetLanguageDst(u"en-US"), 0);
    ASSERT_EQ(kdTranslate(u"Канал", nullptr, nullptr, &size), 2);
    ASSERT_EQ(kdSetLanguageDst(u"es-ES"), 0);
    EXPECT_EQ(kdGetResultTranslate(b, 16), -3) << "a new destination drops it";
}

TEST_F(Lexmar, LanguageQueries) {
    char16_t b[8];
    // Five units is the least the query accepts, even though "en-US" with its terminator needs
    // six; at five the tag is cut to four characters.
    EXPECT_EQ(kdGetLanguageDst(b, 4), -15);
    EXPECT_EQ(kdGetLanguageDst(b, 5), 0);
    EXPECT_EQ(std::u16string(b), u"en-U");
    EXPECT_EQ(kdGetLanguageSrc(nullptr, 8), -10);
    EXPECT_EQ(kdCopyNotFindPhraseToTxt(), 0);
}

// Shows the order of checks. The language queries and kdTranslate look for a dictionary before
// their arguments, so even null pointers give -3. kdGetResultTranslate checks its pointer first
// and gives -10.
TEST_F(Lexmar, WithoutADictionaryEverythingAnswersMinusThree) {
    ASSERT_TRUE(lexmar::useDictionary(nullptr, 0));
    char16_t b[16];
    int32_t size = 16;
    EXPECT_EQ(kdSetLanguageSrc(u"ru-RU"), -3);
    EXPECT_EQ(kdSetLanguageDst(u"en-US"), -3);
    EXPECT_EQ(kdGetLanguageSrc(b, 16), -3);
    EXPECT_EQ(kdGetLanguageDst(nullptr, 16), -3);
    EXPECT_EQ(kdTranslate(u"Файл", nullptr, b, &size), -3);
    EXPECT_EQ(kdTranslate(nullptr, nullptr, nullptr, nullptr), -3);
    EXPECT_EQ(kdGetResultTranslate(b, 16), -3);
    EXPECT_EQ(kdGetResultTranslate(nullptr, 16), -10);
    EXPECT_EQ(kdCopyNotFindPhraseToTxt(), 0);
}

// Offsets inside the test blob, found by walking it as the library does.
struct Layout {
    // The first block follows the 8-byte header, which holds the block count and then the phrase
    // count, 4 bytes each.
    std::size_t block0 = 8, entries0 = 0, offsets0 = 0, records0 = 0;
    uint32_t phrases = 0;
};

Layout layoutOf(const std::vector<uint8_t>& b) {
    Layout l;
    l.phrases = varnik::os::loadLE<uint32_t>(b.data() + 4);
    l.entries0 = varnik::os::loadLE<uint32_t>(b.data() + l.block0 + 4);
    // A block starts with 184 bytes: its size, its entry count and 88 two-byte units of tag. Then
    // come 16-byte index entries, one 4-byte offset per phrase, and the records. With 10 entries
    // and 12 phrases the offsets start at 8 + 184 + 160 = 352 and the records at 352 + 48 = 400.
    l.offsets0 = l.block0 + 184 + 16 * l.entries0;
    l.records0 = l.offsets0 + 4 * l.phrases;
    return l;
}

// apply edits the copy in place and may also resize it. It is a plain function pointer, so the
// lambdas in the lists can't capture anything.
struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>&);
};

void PrintTo(const Corruption& c, std::ostream* os) {
    *os << c.name;
}

// The log grows across tests, so only the difference between two calls means anything. A log that
// doesn't exist yet counts as 0 lines.
std::size_t eventLines() {
    std::ifstream in(varnik::os::eventLogFile());
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find("Lexmar") != std::string::npos;
    return n;
}

// Damage that loading sees: the header, a block's head or its tables.
class LoadRefused : public Lexmar, public ::testing::WithParamInterface<Corruption> {};

TEST_P(LoadRefused, StaysUnloaded) {
    std::vector<uint8_t> blob = testBlob();
    GetParam().apply(blob);
    // Taken before the load, since the refusal itself has to write exactly one line. The -3
    // answers below also show that a refused load drops the blob SetUp had loaded and doesn't go
    // on using it.
    std::size_t before = eventLines();
    EXPECT_FALSE(lexmar::useDictionary(blob.data(), blob.size()));
    EXPECT_EQ(eventLines(), before + 1);
    char16_t b[16];
    int32_t size = 16;
    EXPECT_EQ(kdTranslate(u"Файл", nullptr, b, &size), -3);
    EXPECT_EQ(kdSetLanguageDst(u"en-US"), -3);
    EXPECT_EQ(kdGetLanguageSrc(b, 16), -3);
}

// The two large counts are chosen for 32-bit arithmetic: 0x40000000 phrases times 4 bytes and
// 0x10000000 entries times 16 bytes both come to 2^32, which wraps to 0 and would look like an
// empty table. Seven bytes is one short of the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRefused,
    ::testing::Values(
        Corruption{"Truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        Corruption{"HalfOfIt", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        Corruption{"HeaderOnly", [](std::vector<uint8_t>& b) { b.resize(7); }},
        Corruption{"OneBlock", [](std::vector<uint8_t>& b) { varnik::os::storeLE<uint32_t>(b.data(), 1); }},
        Corruption{"ManyPhrases",
                   [](std::vector<uint8_t>& b) { varnik::os::storeLE<uint32_t>(b.data() + 4, 0x40000000); }},
        Corruption{"ManyEntries",
                   [](std::vector<uint8_t>& b) { varnik::os::storeLE<uint32_t>(b.data() + 12, 0x10000000); }},
        Corruption{"BlockPastTheEnd",
                   [](std::vector<uint8_t>& b) {
                       // Offset 8 holds the first block's size. The block starts at 8 itself, so a
                       // size equal to the whole blob makes it end 8 bytes too far.
                       varnik::os::storeLE<uint32_t>(b.data() + 8, static_cast<uint32_t>(b.size()));
                   }},
        Corruption{"TagWithoutTerminator",
                   [](std::vector<uint8_t>& b) {
                       // The tag takes the bytes from 16 up to 192, where the index begins.
                       // Filling all 88 units leaves no zero in it and touches nothing else.
                       for (std::size_t u = 0; u < 88; ++u)
                           varnik::os::storeLE<uint16_t>(b.data() + 16 + 2 * u, u'x');
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every lookup the test table allows: each phrase from each block to each
// block, with its context when it has one. Gives the result codes and texts.
std::vector<std::pair<int32_t, std::u16string>> everyLookup() {
    // The order must follow the language columns of the table, because sources[s] is paired with
    // column 1 + s below.
    const char16_t* sources[] = {u"ru-RU", u"ru-KYT", u"en-US", u"es-ES"};
    // "ru-ru" reaches the block ru-RU through its language part.
    const char16_t* destinations[] = {u"ru-ru", u"ru-KYT", u"en-US", u"es-ES"};
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(LEXMAR_TEST_TABLE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::size_t at = 0;
        // Cuts the line at each tab; what follows the last tab is added after the loop. For "a",
        // tab, "b" the loop adds "a" and moves at to 2, then substr(2) adds "b".
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            cells.push_back(line.substr(at, tab - at));
        cells.push_back(line.substr(at));
        // Pads short rows with empty cells, so reading the context in column 5 is valid for a row
        // that ends earlier.
        cells.resize(6);
        rows.push_back(cells);
    }
    std::vector<std::pair<int32_t, std::u16string>> out;
    for (int s = 0; s < 4; ++s) {
        // The source is set before the destination on every round. The loops run in a fixed order
        // and skip by table content only, so two runs give lists whose positions name the same
        // lookup.
        kdSetLanguageSrc(sources[s]);
        for (const char16_t* d : destinations) {
            kdSetLanguageDst(d);
            for (const auto& row : rows) {
                const std::u16string phrase = varnik::os::utf8ToUtf16(row[1 + s]);
                const std::u16string context = varnik::os::utf8ToUtf16(row[5]);
                // A language may have no text for a row; kdTranslate would only answer -14 for it.
                if (phrase.empty()) continue;
                out.push_back(tr(phrase, context.empty() ? nullptr : context.c_str()));
            }
        }
    }
    return out;
}

// Damage inside the records and the index, which loading does not walk: the
// dictionary loads, and each lookup that reaches the damage fails with -501
// and one event-log line, while every other lookup answers as before.
class LookupFails : public Lexmar, public ::testing::WithParamInterface<Corruption> {};

TEST_P(LookupFails, WhereItReachesTheDamage) {
    const auto intact = everyLookup();
    // Damage is reported with -501, the same code as a phrase not found. A lookup that already
    // failed in the intact blob could hide the damage, so there must be none.
    for (const auto& r : intact)
        ASSERT_NE(r.first, -501) << "every phrase of the intact table is found";
    std::vector<uint8_t> blob = testBlob();
    GetParam().apply(blob);
    ASSERT_TRUE(lexmar::useDictionary(blob.data(), blob.size()));
    // Read after loading, so that only lines written by lookups are counted.
    const std::size_t before = eventLines();
    const auto damaged = everyLookup();
    ASSERT_EQ(damaged.size(), intact.size());
    std::size_t failed = 0;
    for (std::size_t i = 0; i < intact.size(); ++i) {
        // Code and text both have to agree. A lookup that still returned 0 but with another text
        // would count as changed and then fail the -501 check.
        if (damaged[i] == intact[i]) continue;
        ++failed;
        EXPECT_EQ(damaged[i].first, -501) << "lookup " << i;
    }
    EXPECT_GT(failed, 0u) << "some lookup reaches the damage";
    EXPECT_EQ(eventLines(), before + failed) << "one line per failed lookup";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupFails,
    ::testing::Values(
        Corruption{"OffsetPastTheEnd",
                   [](std::vector<uint8_t>& b) {
                       // Changes slot 1 of the first block's offset table; the slots around it
                       // stay valid.
                       varnik::os::storeLE<uint32_t>(b.data() + layoutOf(b).offsets0 + 4, 0x7FFFFFF0);
                   }},
        Corruption{"RecordSizePastTheBlock",
                   [](std::vector<uint8_t>& b) {
                       // The size is close to 2^32, so adding it to an offset in 32 bits could
                       // wrap to a small number that looks valid: 0xFFFFFF00 + 0x100 is 0.
                       varnik::os::storeLE<uint32_t>(b.data() + layoutOf(b).records0, 0xFFFFFF00);
                   }},
        Corruption{"KeyLongerThanItsRecord",
                   [](std::vector<uint8_t>& b) {
                       // 0xFFF0 is 65520 units, or 131040 bytes of key. The record's own size
                       // field stays as it was, so the two contradict each other.
                       varnik::os::storeLE<uint16_t>(b.data() + layoutOf(b).records0 + 6, 0xFFF0);
                   }},
        Corruption{"TextLongerThanKey",
                   [](std::vector<uint8_t>& b) {
                       std::size_t r = layoutOf(b).records0;
                       // Makes the length at +4 exactly one more than the key length at +6, the
                       // smallest step over the limit: a key of 4 units gets a 5 here.
                       varnik::os::storeLE<uint16_t>(b.data() + r + 4,
                                                     varnik::os::loadLE<uint16_t>(b.data() + r + 6) + 1);
                   }},
        Corruption{"PhraseNumberPastP",
                   [](std::vector<uint8_t>& b) {
                       // The blob has about a dozen phrases, so 999 is far outside the offset
                       // table.
                       varnik::os::storeLE<uint32_t>(b.data() + layoutOf(b).records0 + 8, 999);
                   }},
        // The bucket of "Файл" and "Фаза" in the first block, which the source ru-RU searches.
        Corruption{"EntryNamesNoPhrase",
                   [](std::vector<uint8_t>& b) {
                       const Layout l = layoutOf(b);
                       // Entries are sorted by unique character pairs, so at most one matches. The
                       // pair is stored in upper case, which is why "Файл" is looked for as Ф and
                       // А. If no entry matched, the blob would stay intact and the test would
                       // fail for having no failed lookup.
                       for (std::size_t e = 0; e < l.entries0; ++e) {
                           uint8_t* entry = b.data() + l.block0 + 184 + 16 * e;
                           if (varnik::os::loadLE<uint16_t>(entry) == u'Ф' &&
                               varnik::os::loadLE<uint16_t>(entry + 2) == u'А')
                               varnik::os::storeLE<uint32_t>(entry + 12, 999);
                       }
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every record of every block lies in the bucket of its upper-cased key, so
// the builder's case table and the library's agree on every phrase.
void checkBuckets(const uint8_t* blob, std::size_t size) {
    using varnik::os::loadLE;
    ASSERT_GE(size, 8u);
    uint32_t blocks = loadLE<uint32_t>(blob), phrases = loadLE<uint32_t>(blob + 4);
    std::size_t at = 8;
    for (uint32_t bi = 0; bi < blocks; ++bi) {
        const uint8_t* block = blob + at;
        uint32_t entries = loadLE<uint32_t>(block + 4);
        const uint8_t* index = block + 184;
        const uint8_t* offsets = index + 16 * entries;
        const uint8_t* records = offsets + 4 * phrases;
        uint32_t covered = 0;
        for (uint32_t e = 0; e < entries; ++e) {
            const uint8_t* entry = index + 16 * e;
            uint16_t c1 = loadLE<uint16_t>(entry), c2 = loadLE<uint16_t>(entry + 2);
            uint32_t count = loadLE<uint32_t>(entry + 8), first = loadLE<uint32_t>(entry + 12);
            if (e > 0) {
                const uint8_t* prev = entry - 16;
                // Joins the two characters into one number so that a single comparison orders by
                // the first and then the second: Ф (0x0424) and А (0x0410) give 0x04240410.
                // Strictly less also rules out two entries for the same pair.
                uint32_t a = (uint32_t{loadLE<uint16_t>(prev)} << 16) | loadLE<uint16_t>(prev + 2);
                EXPECT_LT(a, (uint32_t{c1} << 16) | c2) << "entries sorted and unique";
            }
            // Only the first record of a bucket is found through the offset table. The others lie
            // directly behind it and are reached by adding each record's size.
            std::size_t offset = loadLE<uint32_t>(offsets + 4 * first);
            for (uint32_t k = 0; k < count; ++k) {
                const uint8_t* r = records + offset;
                uint16_t keyLength = loadLE<uint16_t>(r + 6);
                // Keys shorter than two characters are filled up with 0, so "Я" belongs to the
                // bucket (Я, 0).
                uint16_t k0 = keyLength > 0 ? varnik::os::toUpperSimple16(loadLE<char16_t>(r + 12)) : 0;
                uint16_t k1 = keyLength > 1 ? varnik::os::toUpperSimple16(loadLE<char16_t>(r + 14)) : 0;
                EXPECT_EQ(k0, c1) << "block " << bi << " phrase " << loadLE<uint32_t>(r + 8);
                EXPECT_EQ(k1, c2) << "block " << bi << " phrase " << loadLE<uint32_t>(r + 8);
                offset += loadLE<uint32_t>(r);
                ++covered;
            }
        }
        EXPECT_EQ(covered, phrases) << "every record lies in one bucket";
        // Blocks lie back to back, and each starts with its full size.
        at += loadLE<uint32_t>(block);
    }
}

TEST(Buckets, BuilderAndLibraryAgreeOnEveryPhrase) {
    std::size_t size = 0;
    const uint8_t* shipped = lexmar::embeddedDictionary(size);
    checkBuckets(shipped, size);
    checkBuckets(testBlob().data(), testBlob().size());
}

// The table has one hexadecimal value per line, and the line's position is the character it
// belongs to. A file that is missing or cut short is caught by the final count of 0x10000 lines.
TEST(Buckets, BuilderCaseTableIsTheLibrarys) {
    std::ifstream in(LEXMAR_UPPER_TABLE);
    std::string line;
    unsigned unit = 0, mismatches = 0;
    while (std::getline(in, line)) {
        char16_t mine = varnik::os::toUpperSimple16(static_cast<char16_t>(unit));
        unsigned theirs = static_cast<unsigned>(std::stoul(line, nullptr, 16));
        // The counter moves only on a mismatch, because && skips its right side otherwise. Only
        // the first 10 are printed, but all are counted for the check at the end.
        if (mine != theirs && mismatches++ < 10)
            ADD_FAILURE() << std::hex << "U+" << unit << ": " << static_cast<unsigned>(mine) << " vs "
                          << theirs;
        ++unit;
    }
    EXPECT_EQ(unit, 0x10000u);
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
