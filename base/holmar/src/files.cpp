// Whole-file reads and writes, and reads and writes into a caller's stream.
#include <sys/stat.h>

#include <cstring>

#include "internal.h"
#include "varnik/os/text.h"

namespace holmar {
namespace {

// Closes on every path; a failed close after writing means lost data.
struct Opened {
    // Owned by this object. Null before a successful open and after closeAfterWrite, and then the
    // destructor has nothing to close.
    FILE* f = nullptr;
    ~Opened() {
        if (f) std::fclose(f);
    }
    // Buffered bytes may reach the disk only in fclose, so a full disk can first show here. f is
    // cleared beforehand because fclose ends the stream even when it fails, and the destructor
    // must not close it again. Call it once, with an open stream.
    int32_t closeAfterWrite() {
        FILE* g = f;
        f = nullptr;
        return std::fclose(g) == 0 ? kfOk : kfErrWrite;
    }
};

// bytes are already in the form the stream expects. An empty text still opens the file, so a "w"
// mode empties it. After a short write the destructor closes the stream and the write error is
// what the caller gets.
int32_t writeText(const char16_t* path, const char16_t* mode, std::string_view bytes) {
    Opened o;
    if (int32_t r = openFile(path, mode, kfShareDenyNone, &o.f); r != 0) return r;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), o.f) != bytes.size()) return kfErrWrite;
    return o.closeAfterWrite();
}

// Reads one UTF-8 character from the stream into UTF-16 units; false at the end.
bool getUtf8(FILE* f, char32_t& c, std::string& bytes) {
    // Collects the bytes taken for this character, so that readLineW can push them back.
    bytes.clear();
    int b = std::getc(f);
    if (b == EOF) return false;
    bytes.push_back(static_cast<char>(b));
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms, and
    // 0xF5 upwards would pass U+10FFFF; these get length 0.
    int len = b < 0x80                   ? 1
              : (b >= 0xC2 && b <= 0xDF) ? 2
              : (b >= 0xE0 && b <= 0xEF) ? 3
              : (b >= 0xF0 && b <= 0xF4) ? 4
                                         : 0;
    if (len == 1) {
        c = static_cast<char32_t>(b);
        return true;
    }
    // The bad byte is used up and gives one U+FFFD, so the reader moves on.
    if (len == 0) {
        c = 0xFFFD;
        return true;
    }
    // Keeps the lead byte's payload: the mask is 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    c = static_cast<char32_t>(b & (0x7F >> len));
    for (int k = 1; k < len; ++k) {
        int t = std::getc(f);
        if (t == EOF) {
            c = 0xFFFD;
            return true;
        }
        // The byte may begin the next character, so it goes back: E2 41 gives U+FFFD and then 'A'.
        if ((t & 0xC0) != 0x80) {
            std::ungetc(t, f);
            c = 0xFFFD;
            return true;
        }
        bytes.push_back(static_cast<char>(t));
        // Six more bits each turn: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | static_cast<char32_t>(t & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. E0 80 80 decodes to 0, below
    // 0x800, and becomes one U+FFFD. Two-byte forms need no test, as C2 80 already gives 0x80.
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
        c = 0xFFFD;
    return true;
}

// feof turns true only after a read has failed, so a byte is read and put back.
bool atEnd(FILE* f) {
    int c = std::getc(f);
    if (c == EOF) return true;
    std::ungetc(c, f);
    return false;
}

// One line of at most max UTF-16 units (its LF kept); false when nothing was read.
bool readLineW(FILE* f, char16_t* out, std::size_t max, std::size_t& n) {
    // Set before anything else, so the caller can put its terminator at out[n] whatever the
    // result; none is written here.
    n = 0;
    char32_t c;
    std::string bytes;
    while (n < max && getUtf8(f, c, bytes)) {
        std::size_t units = c >= 0x10000 ? 2 : 1;
        // With max 199 and n at 198, a character of two units does not fit: the line ends at 198
        // units and the pair is not split.
        if (n + units > max) { // the character waits for the next line read
            // Pushed back last byte first, because ungetc returns the latest one first.
            for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
                std::ungetc(static_cast<unsigned char>(*it), f);
            break;
        }
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
        if (c == U'\n') break;
    }
    return n > 0;
}

// Characters the whole-file readers move per turn. Their arrays hold one more, for the terminator
// of fgets; a longer line simply arrives in several pieces.
constexpr std::size_t kPiece = 199;

// Writes UTF-16 text as UTF-8 through a stack buffer: the exports write large
// texts line by line, so this path must not allocate. A lone surrogate
// becomes U+FFFD.
bool writeUtf8(FILE* f, const char16_t* p) {
    char buf[4096];
    std::size_t n = 0;
    while (*p) {
        // A character takes at most four bytes. At n = 4092 four more just fill the buffer; beyond
        // that it is written out first.
        if (n > sizeof buf - 4) {
            if (std::fwrite(buf, 1, n, f) != n) return false;
            n = 0;
        }
        char32_t c = *p++;
        if (c < 0x80) {
            buf[n++] = static_cast<char>(c);
            continue;
        }
        // p already points past the first unit. If that was the last one, *p is the terminator and
        // fails the range test, so nothing past the end is read.
        if (c >= 0xD800 && c <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        // Only the lead and middle bytes are made here; the last byte is shared below. U+00E9
        // gives C3 A9 and U+20AC gives E2 82 AC.
        if (c < 0x800) {
            buf[n++] = static_cast<char>(0xC0 | (c >> 6));
        } else {
            if (c < 0x10000) {
                buf[n++] = static_cast<char>(0xE0 | (c >> 12));
            } else {
                buf[n++] = static_cast<char>(0xF0 | (c >> 18));
                buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            }
            buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return n == 0 || std::fwrite(buf, 1, n, f) == n;
}

} // namespace
} // namespace holmar

using holmar::guarded;
using holmar::Opened;

VARNIK_EXTERN_C {

    int32_t kfAddTextToFileA(const char16_t* path, const char* text) {
        return guarded(kfErrWrite,
                       [&]() -> int32_t { return holmar::writeText(path, u"at", text ? text : ""); });
    }

    int32_t kfAddTextToFileW(const char16_t* path, const char16_t* text) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            // An encoded stream carries UTF-8, so the text is converted first. The ccs mode also
            // puts a byte-order mark into a new or empty file, which the A form's plain "at" does
            // not.
            return holmar::writeText(path, u"at, ccs=UTF-8", varnik::os::utf16ToUtf8(holmar::u16(text)));
        });
    }

    int32_t kfWriteFileTextA(const char16_t* path, const char* text) {
        // A null or empty text leaves an empty file, unlike kfWriteFileBinary, which refuses a
        // count of 0.
        return guarded(kfErrWrite,
                       [&]() -> int32_t { return holmar::writeText(path, u"wt", text ? text : ""); });
    }

    int32_t kfWriteFileTextW(const char16_t* path, const char16_t* text) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            return holmar::writeText(path, u"wt, ccs=UTF-8", varnik::os::utf16ToUtf8(holmar::u16(text)));
        });
    }

    int32_t kfReadFileTextA(const char16_t* path, char* buffer, int32_t size) {
        return guarded(kfErrRead, [&]() -> int32_t {
            if (!buffer) return kfErrNullPointer;
            if (size < 1) return kfErrShortPath;
            // Terminated before the open, so a file that cannot be opened leaves an empty string.
            buffer[0] = '\0';
            Opened o;
            if (int32_t r = holmar::openFile(path, u"rt", kfShareDenyNone, &o.f); r != 0) return r;
            const std::size_t cap = static_cast<std::size_t>(size) - 1;
            std::size_t used = 0;
            char piece[holmar::kPiece + 1];
            while (std::fgets(piece, sizeof piece, o.f)) {
                std::size_t n = std::strlen(piece);
                // used never passes cap, so the terminator always fits. With size 10, cap is 9: a
                // first piece of 12 characters is cut to 9, the terminator goes to buffer[9], and
                // the result is kfErrShortPath with the cut text kept.
                std::size_t take = std::min(n, cap - used);
                std::memcpy(buffer + used, piece, take);
                used += take;
                buffer[used] = '\0';
                if (take < n) return kfErrShortPath;
            }
            // fgets gives null both at the end and on an error; ferror tells them apart.
            return std::ferror(o.f) ? kfErrRead : kfOk;
        });
    }

    int32_t kfReadFileTextW(const char16_t* path, char16_t* buffer, int32_t size) {
        return guarded(kfErrRead, [&]() -> int32_t {
            if (!buffer) return kfErrNullPointer;
            if (size < 1) return kfErrShortPath;
            buffer[0] = u'\0';
            Opened o;
            if (int32_t r = holmar::openFile(path, u"rt, ccs=UTF-8", kfShareDenyNone, &o.f); r != 0) return r;
            const std::size_t cap = static_cast<std::size_t>(size) - 1;
            std::size_t used = 0;
            char16_t piece[holmar::kPiece + 1];
            std::size_t n = 0;
            // Pieces are counted by n, not terminated, and joined as they come, so their borders
            // do not show in the result.
            while (holmar::readLineW(o.f, piece, holmar::kPiece, n)) {
                std::size_t take = std::min(n, cap - used);
                // memcpy counts bytes, take counts units.
                std::memcpy(buffer + used, piece, take * sizeof(char16_t));
                used += take;
                buffer[used] = u'\0';
                if (take < n) return kfErrShortPath;
            }
            return std::ferror(o.f) ? kfErrRead : kfOk;
        });
    }

    int32_t kfWriteFileBinary(const char16_t* path, const void* data, uint32_t count) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!data) return kfErrNullPointer;
            // Nothing to write must not cost the file its old contents.
            if (count == 0) return kfErrWrite;
            Opened o;
            if (int32_t r = holmar::openFile(path, u"wb", kfShareDenyNone, &o.f); r != 0) return r;
            if (std::fwrite(data, 1, count, o.f) != count) return kfErrWrite;
            // Success is reported only once the close has worked too.
            return o.closeAfterWrite();
        });
    }

    int32_t kfReadFileBinary(const char16_t* path, void* buffer, uint32_t count) {
        return guarded(kfErrRead, [&]() -> int32_t {
            if (!buffer) return kfErrNullPointer;
            int32_t e = kfFileExistsW(path);
            if (e == 0) return kfErrNoFile;
            if (e != 1) return e;
            struct stat st {};
            if (::stat(holmar::toSystem(path).c_str(), &st) != 0) return kfErrAttributes;
            // Tested before the comparison, so a file of 4 GiB or more gets its own code: no
            // 32-bit count could equal its size.
            if (static_cast<uint64_t>(st.st_size) >> 32) return kfErrFileTooLarge;
            if (static_cast<uint64_t>(st.st_size) != count) return kfErrSizeMismatch;
            Opened o;
            if (int32_t r = holmar::openFile(path, u"rb", kfShareDenyNone, &o.f); r != 0) return r;
            // "rb" keeps the bytes unchanged, so the count matches the size just checked. If the
            // file shrinks in between, the short read gives kfErrRead. An empty file with count 0
            // succeeds.
            return std::fread(buffer, 1, count, o.f) == count ? kfOk : kfErrRead;
        });
    }

    int32_t kfWriteIntoFileA(FILE * stream, const char* text) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!stream || !text) return kfErrNullPointer;
            // An empty text is an error for an open stream, while the whole-file text writers
            // accept it.
            if (!*text) return kfErrEmptyString;
            // kfOk means the stream took the text; it may still be in the buffer, and a disk error
            // can come only at a flush or at the close.
            return std::fputs(text, stream) < 0 ? kfErrWrite : kfOk;
        });
    }

    int32_t kfWriteIntoFileW(FILE * stream, const char16_t* text) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!stream || !text) return kfErrNullPointer;
            if (!*text) return kfErrEmptyString;
            return holmar::writeUtf8(stream, text) ? kfOk : kfErrWrite;
        });
    }

    int32_t kfWriteIntoFileFlushW(FILE * stream, const char16_t* text) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!stream || !text) return kfErrNullPointer;
            if (!*text) return kfErrEmptyString;
            bool written = holmar::writeUtf8(stream, text);
            // Flushed even after a failed write, so that what was taken gets out; a failed flush
            // is the code reported.
            if (std::fflush(stream) != 0) return kfErrFlush;
            return written ? kfOk : kfErrWrite;
        });
    }

    int32_t kfWriteIntoFileB(FILE * stream, const void* data, uint32_t count) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!stream || !data) return kfErrNullPointer;
            if (count == 0) return kfErrZeroCount;
            return std::fwrite(data, 1, count, stream) == count ? kfOk : kfErrWrite;
        });
    }

    int32_t kfReadFromFileA(FILE * stream, char* buffer, int32_t size) {
        return guarded(kfErrRead, [&]() -> int32_t {
            if (!stream || !buffer) return kfErrNullPointer;
            // Looked at before size, so a finished stream gives kfErrEndOfFile even with a bad
            // size. The byte looked at stays in the stream.
            if (holmar::atEnd(stream)) return kfErrEndOfFile;
            if (size < 1) return kfErrShortPath;
            buffer[0] = '\0';
            // With size 1 this stores only the terminator, returns kfOk and reads nothing, so a
            // caller looping until the end must use at least 2.
            return std::fgets(buffer, size, stream) ? kfOk : kfErrRead;
        });
    }

    int32_t kfReadFromFileW(FILE * stream, char16_t* buffer, int32_t size) {
        return guarded(kfErrRead, [&]() -> int32_t {
            if (!stream || !buffer) return kfErrNullPointer;
            if (holmar::atEnd(stream)) return kfErrEndOfFile;
            if (size < 1) return kfErrShortPath;
            buffer[0] = u'\0';
            std::size_t n = 0;
            // One unit is held back, so n is at most size - 1 and the terminator fits.
            bool got = holmar::readLineW(stream, buffer, static_cast<std::size_t>(size) - 1, n);
            buffer[n] = u'\0';
            // A buffer of one holds the terminator alone, as fgets leaves it.
            return got || size == 1 ? kfOk : kfErrRead;
        });
    }

    int32_t kfReadFromFileB(FILE * stream, void* buffer, uint32_t count) {
        return guarded(kfErrRead, [&]() -> int32_t {
            if (!stream || !buffer) return kfErrNullPointer;
            if (count == 0) return kfErrZeroCount;
            if (holmar::atEnd(stream)) return kfErrEndOfFile;
            // A short read gives kfErrRead, though the bytes that came are in the buffer and the
            // stream has moved past them.
            return std::fread(buffer, 1, count, stream) == count ? kfOk : kfErrRead;
        });
    }
}
