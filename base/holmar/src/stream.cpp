// The stream layer behind kfOpenFile*: a FILE* from fopencookie whose bytes
// pass through Holmar's own text-mode and encoding translation, and the
// emulation of Windows share modes among Holmar's opens.
//
// Through the FILE* an encoded stream carries UTF-8 with LF line ends; the
// cookie turns that into the file's bytes (CR LF, UTF-16LE where the file is
// UTF-16) and back. Each open records what it does and what it denies as
// shared open-file-description locks on bytes far beyond any real data, so
// every process sees them and the kernel drops them when the file closes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "internal.h"

namespace holmar {
namespace {

// The base is 2^63 - 256, so the four one-byte markers at base + 0 to base + 3 still fit in off_t.
// Processes see each other's share modes just as long as they agree on this base and on the Marker
// numbers.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFFFF00LL;
enum Marker : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };
constexpr std::size_t kStreamBuffer = 64 * 1024;

// The cookie behind one FILE. It has no destructor that closes fd: openStream closes it while the
// open can still fail, and after that cookieClose does.
struct Stream {
    int fd = -1;
    OpenMode mode;
    // What the bytes on disk are, which can differ from mode.encoding: openStream lets a
    // byte-order mark in the file win over the mode string.
    Encoding fileEncoding = Encoding::None;
    std::size_t bomLength = 0;
    // read side: decoded bytes not yet handed to the FILE
    std::string out;
    // Bytes of out before this index have been handed over. When it equals out.size() the buffer
    // is used up and cookieRead may clear and refill it.
    std::size_t outPos = 0;
    std::string carry; // an odd byte of UTF-16
    // A high surrogate whose partner has not been read yet. 0 can mean none, as real values lie in
    // 0xD800 to 0xDBFF.
    char16_t highSurrogate = 0;
    // The last byte read was CR. Whether it is dropped or kept depends on the next byte, which may
    // come with a later chunk.
    bool crPending = false;
    // Set at the end of the file or at 0x1A in text mode; cookieRead then stops calling fill until
    // a seek clears it.
    bool ended = false;
    // write side
    std::string utf8Carry; // the start of a UTF-8 sequence cut by the FILE's buffer
    // Work buffers of cookieWrite, held here so that their memory is reused from one write to the
    // next.
    std::string scratch, lines;

    bool identity() const { return !mode.text && fileEncoding == Encoding::None; }
};

// write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
// left. On false, part of the data may already be in the file.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// c must be at most 0x10FFFF. Above 0xFFFF it becomes a surrogate pair: U+1F600 less 0x10000 is
// 0xF600, which gives 0xD83D and 0xDE00, stored as 3D D8 00 DE.
void appendUtf16le(std::string& out, char32_t c) {
    auto unit = [&](char32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    if (c >= 0x10000) {
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    } else {
        unit(c);
    }
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot lead.
int utf8Length(unsigned char b) {
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. That is
    // why the decoder needs no range check for two-byte sequences.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// UTF-8 to UTF-16LE; an incomplete sequence at the end waits in carry.
void utf8ToUtf16le(std::string& carry, const char* p, std::size_t n, std::string& out) {
    // Declared outside the if because p points into it for the whole loop.
    std::string joined;
    if (!carry.empty()) {
        joined = carry;
        joined.append(p, n);
        p = joined.data();
        n = joined.size();
        carry.clear();
    }
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(p[i]);
        int len = utf8Length(b);
        if (len == 1) {
            out.push_back(static_cast<char>(b));
            out.push_back('\0');
            ++i;
            continue;
        }
        if (len == 0) {
            appendUtf16le(out, 0xFFFD);
            ++i;
            continue;
        }
        // The sequence runs past the input. It waits in carry if what is there could still be
        // completed: E2 82 waits, and AC in the next write makes it U+20AC. E2 41 cannot be
        // completed, so it falls through to the decoder and becomes a replacement followed by 'A'.
        if (i + static_cast<std::size_t>(len) > n) {
            bool valid = true;
            for (std::size_t k = i + 1; k < n; ++k)
                valid = valid && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80;
            if (valid) {
                carry.assign(p + i, n - i);
                return;
            }
        }
        // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E2 82 AC thus goes 0x2, 0x82, 0x20AC.
        char32_t c = b & (0x7F >> len);
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(p[i + k]);
            if ((t & 0xC0) != 0x80) break;
            c = (c << 6) | (t & 0x3F);
        }
        // Besides cut sequences this turns away overlong forms, encoded surrogates and values past
        // U+10FFFF. Only the k bytes that were consumed are skipped, so the byte that broke a
        // sequence is looked at again as a possible lead.
        if (k < len || (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
            appendUtf16le(out, 0xFFFD);
            i += static_cast<std::size_t>(k);
            continue;
        }
        appendUtf16le(out, c);
        i += static_cast<std::size_t>(len);
    }
}

// Decoded bytes after text-mode translation: CR LF becomes LF, 0x1A ends.
void textIn(Stream& s, const char* p, std::size_t n) {
    if (!s.mode.text) {
        s.out.append(p, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        char b = p[i];
        // A CR held back from the previous byte or chunk. Before LF it vanishes; otherwise it is
        // written and the current byte still goes through the tests below, since it may be a CR or
        // 0x1A itself. CR CR LF therefore comes out as CR LF.
        if (s.crPending) {
            s.crPending = false;
            if (b == '\n') {
                s.out.push_back('\n');
                continue;
            }
            s.out.push_back('\r');
        }
        if (b == '\x1A') {
            s.ended = true;
            return;
        }
        if (b == '\r') {
            s.crPending = true;
            continue;
        }
        // copy a run without CR or 0x1A at once
        std::size_t j = i;
        while (j < n && p[j] != '\r' && p[j] != '\x1A')
            ++j;
        s.out.append(p + i, j - i);
        // The loop's ++i then lands on j, the byte that ended the run.
        i = j - 1;
    }
}

// Does one read and appends what it decodes to out. True does not promise new bytes: a lone CR or
// half a UTF-16 unit adds nothing yet, so the caller has to loop.
bool fill(Stream& s) {
    char raw[kStreamBuffer];
    ssize_t n;
    do
        n = ::read(s.fd, raw, sizeof raw);
    while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (n == 0) {
        // No LF can follow any more, so a waiting CR was a real one.
        if (s.crPending) s.out.push_back('\r');
        s.crPending = false;
        s.ended = true;
        return true;
    }
    if (s.fileEncoding != Encoding::Utf16le) {
        textIn(s, raw, static_cast<std::size_t>(n));
        return true;
    }
    std::string bytes = s.carry;
    bytes.append(raw, static_cast<std::size_t>(n));
    s.carry.clear();
    // Rounds down to whole units: of 5 bytes 4 are decoded now and the last waits in carry for the
    // next read.
    std::size_t pairs = bytes.size() / 2 * 2;
    if (pairs < bytes.size()) s.carry = bytes.substr(pairs);
    // Written through a pointer into room for the worst case (three bytes a
    // unit, and a replacement for a high surrogate the last chunk left): text
    // files are mostly ASCII, and a push per byte cost more than the rest of
    // the read.
    std::string utf8(pairs / 2 * 3 + 8, '\0');
    char* o = utf8.data();
    const auto put = [&o](char32_t c) {
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < pairs; i += 2) {
        // Low byte first. The casts to unsigned char keep a byte such as 0xE9 from being
        // sign-extended and setting bits of the other half.
        char16_t u = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        // The shortcut must not be taken while a high surrogate waits, or its replacement
        // character would be lost.
        if (u < 0x80 && !s.highSurrogate) {
            *o++ = static_cast<char>(u);
            continue;
        }
        // With the low half the pair is joined: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. Otherwise the stale half becomes U+FFFD and the current unit is handled below
        // by itself.
        if (s.highSurrogate) {
            char16_t hi = s.highSurrogate;
            s.highSurrogate = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                put(0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (u - 0xDC00));
                continue;
            }
            put(0xFFFD);
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            s.highSurrogate = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            put(0xFFFD);
        else
            put(u);
    }
    // Line ends are translated after decoding, because in UTF-16 a 0x0D byte may be half of
    // another character, as in U+010D.
    textIn(s, utf8.data(), static_cast<std::size_t>(o - utf8.data()));
    return true;
}

ssize_t cookieRead(void* cookie, char* buf, size_t size) {
    Stream& s = *static_cast<Stream*>(cookie);
    if (s.identity()) {
        ssize_t n;
        do
            n = ::read(s.fd, buf, size);
        while (n < 0 && errno == EINTR);
        return n;
    }
    try {
        // A return of 0 tells the FILE that the data has ended, so the loop goes on while fill
        // succeeds without producing a byte.
        while (s.outPos == s.out.size() && !s.ended) {
            s.out.clear();
            s.outPos = 0;
            if (!fill(s)) return -1;
        }
        std::size_t n = std::min(size, s.out.size() - s.outPos);
        std::memcpy(buf, s.out.data() + s.outPos, n);
        s.outPos += n;
        return static_cast<ssize_t>(n);
    } catch (...) {
        // An exception must not travel through the C library's frames, so a failed allocation is
        // reported through errno.
        errno = ENOMEM;
        return -1;
    }
}

// Returns the count of the caller's bytes, not of the file's: "a\n" in text mode puts three bytes
// in the file and returns 2. An error is 0, since fopencookie forbids a negative result here.
ssize_t cookieWrite(void* cookie, const char* buf, size_t size) {
    Stream& s = *static_cast<Stream*>(cookie);
    if (s.identity()) return writeAll(s.fd, buf, size) ? static_cast<ssize_t>(size) : 0;
    try {
        std::string& out = s.scratch;
        out.clear();
        const char* p = buf;
        std::size_t n = size;
        std::string& crlf = s.lines;
        crlf.clear();
        // LF becomes CR LF while the data is still UTF-8, so the conversion below widens the added
        // CR like any other character.
        if (s.mode.text) {
            crlf.reserve(size + size / 16 + 16);
            const char* end = buf + size;
            while (p < end) {
                const char* lf =
                    static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (!lf) {
                    crlf.append(p, end);
                    break;
                }
                crlf.append(p, lf);
                crlf.append("\r\n", 2);
                p = lf + 1;
            }
            p = crlf.data();
            n = crlf.size();
        }
        if (s.fileEncoding == Encoding::Utf16le) {
            out.reserve(n * 2);
            // Up to three bytes of a cut sequence may stay in utf8Carry. They still count as
            // written; the next write or cookieClose deals with them.
            utf8ToUtf16le(s.utf8Carry, p, n, out);
            p = out.data();
            n = out.size();
        }
        return writeAll(s.fd, p, n) ? static_cast<ssize_t>(size) : 0;
    } catch (...) {
        return 0;
    }
}

int cookieSeek(void* cookie, off64_t* position, int whence) {
    Stream& s = *static_cast<Stream*>(cookie);
    if (whence == SEEK_CUR && *position == 0) { // ftell: no move
        // The decoding state is left alone here, as clearing it would lose bytes already read but
        // not yet handed over.
        off_t r = ::lseek(s.fd, 0, SEEK_CUR);
        if (r < 0) return -1;
        *position = r;
        return 0;
    }
    // Everything below belongs to the old position. A kept CR, half unit or surrogate would be
    // joined to unrelated bytes at the new one.
    s.out.clear();
    s.outPos = 0;
    s.carry.clear();
    s.highSurrogate = 0;
    s.crPending = false;
    s.ended = false;
    s.utf8Carry.clear();
    off64_t target = *position;
    // A rewind goes to the first byte after the mark, yet reports 0: with a UTF-8 mark the
    // descriptor stands at 3. Other seeks use and report plain file offsets.
    bool toStart = whence == SEEK_SET && target == 0;
    // The byte-order mark is not part of the text.
    off_t r = ::lseek(s.fd, toStart ? static_cast<off_t>(s.bomLength) : target, whence);
    if (r < 0) return -1;
    *position = toStart ? 0 : r;
    return 0;
}

int cookieClose(void* cookie) {
    Stream* s = static_cast<Stream*>(cookie);
    int r = 0;
    // The text ended inside a UTF-8 sequence. The carry is filled only for UTF-16 files, so the
    // replacement is written in that form.
    if (!s->utf8Carry.empty() && !s->identity()) {
        std::string tail;
        appendUtf16le(tail, 0xFFFD);
        if (!writeAll(s->fd, tail.data(), tail.size())) r = -1;
    }
    // The descriptor is closed and the Stream freed even if the tail could not be written; r just
    // carries the failure to fclose.
    if (::close(s->fd) != 0) r = -1;
    delete s;
    return r;
}

// A read lock lets several opens hold the same marker at once. The zeroed struct matters too,
// since these locks require l_pid to be 0.
bool setMarker(int fd, off_t which) {
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kMarkerBase + which;
    l.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Another open holds the marker.
bool markerHeld(int fd, off_t which) {
    // Asks whether a write lock would be refused, which another open's read lock causes. Locks of
    // the same open file description do not conflict, so our own markers do not show up.
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kMarkerBase + which;
    l.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

// Our markers go first and the others' are checked after, so of two opens
// racing each other at least one sees the other.
bool claimShare(int fd, bool markersOk, const OpenMode& m, int32_t share) {
    bool denyRead = share == kfShareDenyAll || share == kfShareDenyRead;
    bool denyWrite = share == kfShareDenyAll || share == kfShareDenyWrite;
    bool writes = m.write || m.append;
    if (markersOk) {
        if (m.read) setMarker(fd, kHasRead);
        if (writes) setMarker(fd, kHasWrite);
        if (denyRead) setMarker(fd, kDeniesRead);
        if (denyWrite) setMarker(fd, kDeniesWrite);
    }
    // The first two checks respect what earlier opens deny, the last two make sure nobody already
    // does what we deny. A writer finds kDeniesWrite held by a reader that denies writing; in the
    // opposite order that reader finds kHasWrite.
    if (m.read && markerHeld(fd, kDeniesRead)) return false;
    if (writes && markerHeld(fd, kDeniesWrite)) return false;
    if (denyRead && markerHeld(fd, kHasRead)) return false;
    if (denyWrite && markerHeld(fd, kHasWrite)) return false;
    return true;
}

} // namespace

// "r+t,ccs=UTF-8" sets read, write and text from the part before "ccs", and the encoding from the
// rest. On false, m may be partly filled.
bool parseMode(std::string_view mode, OpenMode& m) {
    m = OpenMode{};
    std::size_t ccs = mode.find("ccs");
    std::string_view flags = mode.substr(0, ccs);
    bool first = true;
    for (char c : flags) {
        if (first) {
            if (c == ' ') continue;
            first = false;
            if (c == 'r')
                m.read = true;
            else if (c == 'w')
                m.write = m.create = m.truncate = true;
            else if (c == 'a')
                m.append = m.create = true;
            else
                return false;
            continue;
        }
        switch (c) {
        case '+':
            m.read = true;
            // "a+" gains reading but leaves write false; openStream counts append as writing.
            if (!m.append) m.write = true;
            break;
        case 't':
            m.text = true;
            break;
        case 'b':
            m.text = false;
            break;
        // These are accepted and have no effect.
        case ' ':
        case ',':
        case 'c':
        case 'n':
        case 'S':
        case 'R':
        case 'T':
        case 'D':
        case 'N':
        case 'x':
            break;
        default:
            return false;
        }
    }
    // The mode was empty or blank before "ccs", so no access was named.
    if (first) return false;
    if (ccs != std::string_view::npos) {
        std::string_view name = mode.substr(ccs + 3);
        if (name == "=UTF-8")
            m.encoding = Encoding::Utf8;
        else if (name == "=UTF-16LE")
            m.encoding = Encoding::Utf16le;
        else if (name == "=UNICODE") {
            m.encoding = Encoding::Utf16le;
            m.unicode = true;
        } else
            return false;
    }
    return true;
}

FILE* openStream(const std::string& path, const OpenMode& m, int32_t share) {
    if (share != kfShareDenyAll && share != kfShareDenyWrite && share != kfShareDenyRead &&
        share != kfShareDenyNone) {
        errno = EINVAL;
        return nullptr;
    }
    const bool writes = m.write || m.append;
    // O_TRUNC is left out on purpose: the file must keep its contents until claimShare has agreed.
    int flags = O_CLOEXEC | (m.create ? O_CREAT : 0) | (m.append ? O_APPEND : 0);
    // The share markers are read locks, which need a readable descriptor.
    int fd = ::open(path.c_str(), flags | (writes ? O_RDWR : O_RDONLY), 0666);
    // Taken before the retry below, so it stays false for a write-only descriptor, which cannot
    // hold read locks.
    bool markersOk = fd >= 0;
    if (fd < 0 && writes && !m.read && errno == EACCES) fd = ::open(path.c_str(), flags | O_WRONLY, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    if (!claimShare(fd, markersOk, m, share)) {
        ::close(fd);
        errno = EBUSY;
        return nullptr;
    }
    auto fail = [&]() -> FILE* {
        // close may overwrite errno, and the caller needs the first error.
        int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    };
    if (m.truncate && ::ftruncate(fd, 0) != 0) return fail();
    auto s = std::make_unique<Stream>();
    s->fd = fd;
    s->mode = m;
    if (m.encoding != Encoding::None) {
        off_t size = m.truncate ? 0 : ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
        if (size > 0) {
            unsigned char head[3] = {0, 0, 0};
            // pread leaves the file offset alone. A write-only descriptor cannot be read, so got
            // is 0 and the mode's encoding is used.
            ssize_t got = markersOk || !writes ? ::pread(fd, head, 3, 0) : 0;
            if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
                s->fileEncoding = Encoding::Utf8;
                s->bomLength = 3;
            } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
                s->fileEncoding = Encoding::Utf16le;
                s->bomLength = 2;
            } else {
                s->fileEncoding = m.encoding;
            }
            if (!m.append) ::lseek(fd, static_cast<off_t>(s->bomLength), SEEK_SET);
        } else {
            s->fileEncoding = m.encoding;
            if (writes) {
                // Written straight to the descriptor before the FILE exists, so the mark does not
                // pass through the translation.
                const char* bom = m.encoding == Encoding::Utf8 ? "\xEF\xBB\xBF" : "\xFF\xFE";
                std::size_t len = m.encoding == Encoding::Utf8 ? 3 : 2;
                if (!writeAll(fd, bom, len)) return fail();
                s->bomLength = len;
            }
        }
    }

    // "w" also serves appending: fopencookie opens and truncates nothing, and O_APPEND already
    // sends writes to the end.
    const char* cmode = (m.read && writes) ? "r+" : writes ? "w" : "r";
    cookie_io_functions_t io{cookieRead, cookieWrite, cookieSeek, cookieClose};
    Stream* raw = s.get();
    FILE* f = ::fopencookie(raw, cmode, io);
    if (!f) return fail();
    // From here cookieClose owns the Stream. Until then unique_ptr frees it when fopencookie
    // fails.
    s.release();
    ::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    return f;
}

} // namespace holmar
