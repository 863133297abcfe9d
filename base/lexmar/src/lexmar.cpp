// The translator over the dictionary blob: language selection, the two-unit
// index search and the walk through one bucket.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "dictionary.h"
#include "lexmar/lexmar.h"
#include "varnik/os/bytes.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"

namespace lexmar {
namespace {

using varnik::os::loadLE;

// A view of one language block. The pointers lead into the blob and own nothing, so the blob must
// stay alive while it is loaded. Behind the 184-byte head come the index (16 bytes an entry), the
// offset table (4 bytes a phrase number) and the records.
struct Block {
    const uint8_t* base = nullptr; // the block's first byte
    std::size_t size = 0;
    uint32_t entries = 0;
    const uint8_t* index = nullptr;
    const uint8_t* offsets = nullptr;
    const uint8_t* records = nullptr; // record area
    std::size_t recordBytes = 0;      // bytes from the record area to the block's end
    std::u16string tag;
};

// The key starts with the phrase's text, and textLength counts that part alone. A key with a
// context goes on with the mark and the context: "Файл☆Lorvane" has 4 units of text in a key of
// 12. Lookups compare the whole key, while results copy only the text.
struct Record {
    uint32_t size;
    uint16_t textLength;
    uint16_t keyLength;
    uint32_t phrase;
    const uint8_t* key; // keyLength UTF-16 units, possibly unaligned
};

struct State {
    std::vector<Block> blocks;
    uint32_t phrases = 0;
    // Indexes into blocks, -1 while nothing is selected. The fallback is set when a dictionary is
    // loaded and does not follow later changes of the destination.
    int source = -1, destination = -1, fallback = -1;
    bool waiting = false;
    const uint8_t* waitingKey = nullptr;
    uint16_t waitingLength = 0;
};

// Objects in one source file are constructed in the order of their definitions, so this one is
// ready before the loader at the end of the file fills it.
State state;

// A record at offset within the record area, or false when it would reach past the block.
bool readRecord(const Block& b, uint64_t offset, Record& r) {
    // The smallest record has an empty key and takes 14 bytes: the head and the 2 bytes that
    // follow the key. The offset is 64 bits wide, so a 32-bit value from the blob cannot wrap
    // around in this sum.
    if (offset + kRecordHead + 2 > b.recordBytes) return false;
    const uint8_t* p = b.records + offset;
    r.size = loadLE<uint32_t>(p);
    r.textLength = loadLE<uint16_t>(p + 4);
    r.keyLength = loadLE<uint16_t>(p + 6);
    r.phrase = loadLE<uint32_t>(p + 8);
    r.key = p + kRecordHead;
    // The size must agree with the key length: 4 units need 12 + 2 + 8 = 22 bytes. The other tests
    // let callers copy textLength units from the key and use the phrase number on any block's
    // offset table without checking again.
    return r.size == kRecordHead + 2 + 2u * r.keyLength && offset + r.size <= b.recordBytes &&
           r.textLength <= r.keyLength && r.phrase < state.phrases;
}

char16_t keyUnit(const Record& r, std::size_t i) {
    return loadLE<char16_t>(r.key + 2 * i);
}

bool recordOf(const Block& b, uint32_t phrase, Record& r) {
    // The number may come straight from an index entry, which loading does not check. Once it is
    // below the phrase count, 4u * phrase cannot wrap, because validate has shown that the whole
    // offset table fits into a block whose size is a 32-bit number.
    if (phrase >= state.phrases) return false;
    return readRecord(b, loadLE<uint32_t>(b.offsets + 4u * phrase), r);
}

// A record a lookup reached lies outside its block or contradicts itself:
// that lookup fails and says so once.
void damaged(const char* why) {
    varnik::os::eventLog(varnik::os::Severity::Error, "Lexmar",
                         std::string("a damaged phrase record fails a lookup: ") + why);
}

// Returns nothing, so validate writes "return fail(...), false" to log the reason and report
// failure in one statement.
void fail(const char* why) {
    state = State{};
    varnik::os::eventLog(varnik::os::Severity::Error, "Lexmar",
                         std::string("the dictionary is damaged and stays unloaded: ") + why);
}

// Loading checks only what every lookup relies on before it reads a record:
// the header, each block's head and that its index and offset table lie
// inside it. The records themselves are checked where a lookup reaches them,
// so loading costs the same for a dictionary of any size.
bool validate(const uint8_t* data, std::size_t size) {
    // The new state is built apart and moved into place only after every block has passed, so a
    // failed load leaves no partly filled dictionary.
    State s;
    if (size < kHeaderSize) return fail("shorter than its header"), false;
    uint32_t blockCount = loadLE<uint32_t>(data);
    s.phrases = loadLE<uint32_t>(data + 4);
    if (blockCount < 2) return fail("fewer than two blocks"), false;
    if (s.phrases == 0) return fail("no phrases"), false;
    std::size_t at = kHeaderSize;
    for (uint32_t i = 0; i < blockCount; ++i) {
        // Each accepted block ends within the blob, so at never passes size and this subtraction
        // cannot wrap.
        if (size - at < kBlockHead) return fail("a block header past the end"), false;
        Block b;
        b.base = data + at;
        b.size = loadLE<uint32_t>(b.base);
        b.entries = loadLE<uint32_t>(b.base + 4);
        if (b.size < kBlockHead || b.size > size - at) return fail("a block size past the end"), false;
        // Summed in 64 bits so that huge counts from the blob cannot wrap to a small total. With
        // 10 entries and 100 phrases the tables end at 184 + 160 + 400 = 744, where the records
        // begin.
        uint64_t tables = kBlockHead + uint64_t{kEntrySize} * b.entries + 4ull * s.phrases;
        if (tables > b.size) return fail("index and offset table larger than their block"), false;
        for (std::size_t u = 0; u < kTagUnits; ++u) {
            char16_t c = loadLE<char16_t>(b.base + 8 + 2 * u);
            if (c == 0) break;
            b.tag.push_back(c);
            // Reached only when unit 88 is not zero either, so a tag has at most 87 characters.
            if (u + 1 == kTagUnits) return fail("a language tag without its terminator"), false;
        }
        b.index = b.base + kBlockHead;
        b.offsets = b.index + kEntrySize * b.entries;
        b.records = b.offsets + 4ull * s.phrases;
        b.recordBytes = b.size - static_cast<std::size_t>(tables);
        s.blocks.push_back(std::move(b));
        at += s.blocks.back().size;
    }
    state = std::move(s);
    return true;
}

bool loaded() {
    return state.blocks.size() >= 2 && state.phrases > 0;
}

std::u16string_view languagePart(std::u16string_view tag) {
    // Without a hyphen find gives npos, and the whole tag is the language part.
    return tag.substr(0, tag.find(u'-'));
}

// Steps shared by both selections: exact tag, then language part.
int32_t select(int& which, int other, std::u16string_view tag, bool dropWaiting) {
    // Selecting the block that is already selected gives 0 even when both sides use it, and a
    // waiting translation stays.
    if (which >= 0 && state.blocks[which].tag == tag) return 0;
    auto take = [&](std::size_t i, int32_t found) {
        which = static_cast<int>(i);
        if (dropWaiting) state.waiting = false;
        return which == other ? 2 : found;
    };
    // Exact tags are tried over all blocks first. Otherwise "ru-KYT" could stop at "ru-RU", which
    // shares its language part. A tag such as "en-GB" falls through to the second loop and takes
    // an "en-US" block with result 1.
    for (std::size_t i = 0; i < state.blocks.size(); ++i)
        if (state.blocks[i].tag == tag) return take(i, 0);
    std::u16string_view part = languagePart(tag);
    for (std::size_t i = 0; i < state.blocks.size(); ++i)
        if (languagePart(state.blocks[i].tag) == part) return take(i, 1);
    // No block matched, so the selection stays as it was.
    return which == other && which >= 0 ? 2 : -500;
}

int32_t copyOut(char16_t* buffer, int32_t size, const char16_t* text, std::size_t length) {
    // size must be at least 1: at 0 the subtraction would wrap and lift the limit. Longer text is
    // cut, so "ru-KYT" in a buffer of 5 becomes "ru-K".
    std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text, n * sizeof(char16_t));
    buffer[n] = u'\0';
    return 0;
}

void copyKeyOut(char16_t* buffer, int32_t size, const uint8_t* key, std::size_t length) {
    std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, key, n * sizeof(char16_t)); // the blob's units may be unaligned
    buffer[n] = u'\0';
}

int32_t queryLanguage(int which, char16_t* buffer, int32_t size) {
    if (!loaded() || which < 0) return -3;
    if (!buffer) return -10;
    if (size < 5) return -15;
    const std::u16string& tag = state.blocks[which].tag;
    return copyOut(buffer, size, tag.data(), tag.size());
}

bool isWhite(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isAlphabetic(char16_t c) {
    if (varnik::os::toUpperSimple16(c) != c || varnik::os::toLowerSimple(c) != c)
        return true; // cased letters
    // Letters without case are left alone by both mappings, so they are recognised by range.
    return c == 0x00AA || c == 0x00BA || (c >= 0x01BB && c <= 0x01C3) || (c >= 0x02B0 && c <= 0x02C1) ||
           (c >= 0x05D0 && c <= 0x05EA) || (c >= 0x0620 && c <= 0x064A) || (c >= 0x0904 && c <= 0x0939) ||
           (c >= 0x0E01 && c <= 0x0E30) || (c >= 0x3041 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

bool anythingToTranslate(std::u16string_view phrase) {
    // With "ru-RU" as source only a character from U+0400 to U+04FF makes a lookup worthwhile, so
    // "OK" ends with -502 without a search. For other sources a letter or a percent sign is
    // enough.
    if (state.blocks[state.source].tag == u"ru-RU") {
        for (char16_t c : phrase)
            if (c >= 0x0400 && c <= 0x04FF) return true;
        return false;
    }
    for (char16_t c : phrase)
        if (c == u'%' || isAlphabetic(c)) return true;
    return false;
}

// One bucket of the index: the upper-cased first two units of its phrases, the number of its
// records and the phrase number of its first record.
struct Entry {
    uint16_t c1, c2;
    uint32_t count, first;
};

Entry entryAt(const Block& b, std::size_t i) {
    const uint8_t* p = b.index + kEntrySize * i;
    return {loadLE<uint16_t>(p), loadLE<uint16_t>(p + 2), loadLE<uint32_t>(p + 8), loadLE<uint32_t>(p + 12)};
}

// The entry of bucket (c1, c2), or false.
bool findBucket(const Block& b, uint16_t c1, uint16_t c2, Entry& out) {
    // The search expects entries ordered by c1 and then c2, which loading does not check. In an
    // index out of order a lookup may miss its bucket, but i still stays between 0 and e - 1.
    const long e = static_cast<long>(b.entries);
    if (e == 0) return false;
    const uint16_t first = entryAt(b, 0).c1;
    const uint16_t last = entryAt(b, static_cast<std::size_t>(e - 1)).c1;
    if (c1 < first || c1 > last) return false;
    long i;
    if (c1 == first) {
        i = 0;
    } else if (c1 == last) {
        i = e - 1;
    } else {
        // Guesses the position from where c1 lies between the first and last values: with 51
        // entries from 100 to 200, c1 = 150 gives 50 * 50 / 100 = 25. Both ends were handled
        // above, so last is greater than first and the division is valid.
        float probe = std::floor(static_cast<float>(c1 - first) * static_cast<float>(e - 1) /
                                 static_cast<float>(last - first));
        i = std::clamp(static_cast<long>(probe), 0L, e - 1);
        // Walks from the guess to the nearest entry with c1. Coming from below it stops at the
        // first entry of that run, from above at the last, and a direct hit may lie in its middle.
        if (entryAt(b, static_cast<std::size_t>(i)).c1 < c1) {
            while (i < e - 1 && entryAt(b, static_cast<std::size_t>(i)).c1 < c1)
                ++i;
        } else {
            while (i > 0 && entryAt(b, static_cast<std::size_t>(i)).c1 > c1)
                --i;
        }
    }
    Entry at = entryAt(b, static_cast<std::size_t>(i));
    if (at.c1 != c1) return false;
    // The start may be anywhere in the run, so c2 decides the direction. With c2 values 5, 8, 12
    // and a start at 8, a search for 12 goes up and finds it, while one for 6 goes down to 5 and
    // gives up there.
    const int step = at.c2 < c2 ? 1 : -1;
    for (;;) {
        if (at.c1 != c1) return false;
        if (at.c2 == c2) {
            out = at;
            return true;
        }
        if ((step > 0 && at.c2 > c2) || (step < 0 && at.c2 < c2)) return false;
        i += step;
        if (i < 0 || i >= e) return false;
        at = entryAt(b, static_cast<std::size_t>(i));
    }
}

bool keyEquals(const Record& r, std::u16string_view key) {
    if (r.keyLength != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (keyUnit(r, i) != key[i]) return false;
    return true;
}

enum class Walk { Found, Missing, Damaged };

// The phrase number of the first record of the bucket whose key is key.
Walk walkBucket(const Block& b, const Entry& entry, std::u16string_view key, uint32_t& phrase) {
    Record r;
    if (!recordOf(b, entry.first, r)) return Walk::Damaged;
    // The records of a bucket lie one behind another, so only the first needs the offset table.
    uint64_t offset = loadLE<uint32_t>(b.offsets + 4u * entry.first);
    for (uint32_t k = 0; k < entry.count; ++k) {
        if (k > 0) {
            // r still holds the previous record. Its checked size is at least 14, so the offset
            // always advances, and a count that is too large ends as Damaged at the end of the
            // block.
            offset += r.size;
            if (!readRecord(b, offset, r)) return Walk::Damaged;
        }
        if (keyEquals(r, key)) {
            phrase = r.phrase;
            return Walk::Found;
        }
    }
    return Walk::Missing;
}

int32_t translate(const char16_t* phrase, const char16_t* context, char16_t* buffer, int32_t* size) {
    if (!loaded()) return -3;
    if (!phrase || !size) return -10;
    // From here on even a failing call drops the waiting translation. The earlier returns for no
    // dictionary and null pointers keep it.
    state.waiting = false;
    std::u16string_view text(phrase);
    if (text.empty()) return -14;
    std::size_t begin = 0, end = text.size();
    while (begin < end && isWhite(text[begin]))
        ++begin;
    while (end > begin && isWhite(text[end - 1]))
        --end;
    std::u16string_view trimmed = text.substr(begin, end - begin);

    // Hands back the trimmed phrase along with the error, so the caller still has a text to show.
    // With a null buffer nothing is written and *size stays as it was.
    auto notFound = [&](int32_t code) {
        if (buffer && *size >= 1) copyOut(buffer, *size, trimmed.data(), trimmed.size());
        return code;
    };
    if (trimmed.empty() || !anythingToTranslate(trimmed)) return notFound(-502);

    // "Файл" in the context "Quillmar" is searched as "Файл☆Quillmar".
    std::u16string key(trimmed);
    if (context && *context) {
        key += kContextMark;
        key += context;
    }
    // Only the bucket ignores case. "файл" and "Файл" lead to the same bucket, but keyEquals tells
    // them apart.
    uint16_t c1 = varnik::os::toUpperSimple16(key[0]);
    // A phrase of one unit takes 0 here even when a context follows, where key[1] would be the
    // mark. Both forms of the phrase thus share a bucket, and the second walk below can use the
    // same entry.
    uint16_t c2 = trimmed.size() == 1 ? 0 : varnik::os::toUpperSimple16(key[1]);
    const Block& src = state.blocks[state.source];
    Entry entry;
    if (!findBucket(src, c1, c2, entry)) return notFound(-501);
    uint32_t n = 0;
    Walk walk = walkBucket(src, entry, key, n);
    // A phrase unknown in its context is tried once more without it. The lengths differ only if a
    // context was added, and a damaged bucket is not walked again.
    if (walk == Walk::Missing && key.size() != trimmed.size()) walk = walkBucket(src, entry, trimmed, n);
    if (walk == Walk::Damaged) return damaged("in the source block's bucket"), notFound(-501);
    if (walk == Walk::Missing) return notFound(-501);

    Record r;
    // The phrase number is what joins the languages: the record with the same number in the
    // destination block holds the translation.
    if (!recordOf(state.blocks[state.destination], n, r))
        return damaged("in the destination block"), notFound(-501);
    // An empty text means that the destination has no translation for this number, so the fallback
    // block's record replaces it in r.
    if (r.textLength == 0 && !recordOf(state.blocks[state.fallback], n, r))
        return damaged("in the fallback block"), notFound(-501);
    if (!buffer) {
        state.waiting = true;
        // Only a pointer into the blob is kept, not a copy. Loading or unloading a dictionary
        // resets the state, so the pointer is not used after that.
        state.waitingKey = r.key;
        state.waitingLength = r.textLength;
        *size = r.textLength + 1;
        return 2;
    }
    if (*size >= 1) copyKeyOut(buffer, *size, r.key, r.textLength);
    return 0;
}

} // namespace

bool useDictionary(const uint8_t* data, std::size_t size) {
    // Resetting first also drops the selections and any waiting translation. Unloading therefore
    // needs nothing more and counts as success.
    state = State{};
    if (!data) return true;
    if (!validate(data, size)) return false;
    // Any result but 0, so also a match by language part alone, selects by position instead.
    // validate requires two blocks, so 0 and 1 exist.
    if (kdSetLanguageSrc(u"ru-RU") != 0) state.source = 0;
    if (kdSetLanguageDst(u"en-US") != 0) state.destination = 1;
    state.fallback = state.destination;
    state.waiting = false;
    return true;
}

namespace {

// Loading the library selects the dictionary carried inside it.
struct Loader {
    Loader() {
        std::size_t size = 0;
        const uint8_t* data = embeddedDictionary(size);
        // This runs during static initialization, where an escaping exception would end the
        // process. After a failure the state is empty and translations answer -3.
        try {
            useDictionary(data, size);
        } catch (...) {
            state = State{};
        }
    }
} loader;

} // namespace
} // namespace lexmar

using lexmar::state;

VARNIK_EXTERN_C {

    int32_t kdSetLanguageSrc(const char16_t* language) {
        try {
            if (!lexmar::loaded()) return -3;
            if (!language) return -10;
            if (!*language) return -14;
            // A waiting translation belongs to the destination, so changing the source keeps it.
            return lexmar::select(state.source, state.destination, language, false);
        } catch (...) {
            return -3;
        }
    }

    int32_t kdSetLanguageDst(const char16_t* language) {
        try {
            if (!lexmar::loaded()) return -3;
            if (!language) return -10;
            if (!*language) return -14;
            std::u16string_view tag(language);
            if (tag == u"no-NO") {
                // With one block on both sides a phrase that is found comes back as its own text.
                // The index is copied once, so a later change of the source does not move the
                // destination along.
                state.destination = state.source;
                return 0;
            }
            // Without a "ru-KYT" block, select falls back to another block whose language part is
            // "ru".
            if (tag == u"ru-RU") tag = u"ru-KYT";
            return lexmar::select(state.destination, state.source, tag, true);
        } catch (...) {
            return -3;
        }
    }

    int32_t kdGetLanguageSrc(char16_t* buffer, int32_t size) {
        return lexmar::queryLanguage(state.source, buffer, size);
    }
    int32_t kdGetLanguageDst(char16_t* buffer, int32_t size) {
        return lexmar::queryLanguage(state.destination, buffer, size);
    }

    int32_t kdTranslate(const char16_t* phrase, const char16_t* context, char16_t* buffer, int32_t* size) {
        // Building the key allocates memory and may throw, and no exception may leave through the
        // C interface.
        try {
            return lexmar::translate(phrase, context, buffer, size);
        } catch (...) {
            state.waiting = false;
            return -501;
        }
    }

    int32_t kdGetResultTranslate(char16_t* buffer, int32_t size) {
        if (!buffer) return -10;
        if (!state.waiting) return -3;
        if (size < 1) return -15;
        // A text too long for the buffer is cut, and the wait ends all the same, so a second call
        // gives -3.
        lexmar::copyKeyOut(buffer, size, state.waitingKey, state.waitingLength);
        state.waiting = false;
        return 0;
    }

    int32_t kdCopyNotFindPhraseToTxt() {
        return 0;
    }
}
