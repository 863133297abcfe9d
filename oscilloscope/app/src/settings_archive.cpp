// The settings file's byte layout, its reader, its check against the panel's
// limits and the file around them.
#include "settings_archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

namespace quillmar {

namespace {

// Out::raw and In::raw copy these blocks as plain memory, kBelvarBlockSize bytes at a time. A
// struct of another size would be cut short or overrun there, and would shift everything stored
// after it, so the build stops instead.
static_assert(sizeof(Struct_belvar) == kBelvarBlockSize);

// Collects the stream in memory. Each value is appended on its own, so no struct padding gets
// between members. The bytes go out in the machine's own order, which means the little-endian
// format holds only on a little-endian machine.
class Out {
public:
    template <typename T> void put(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof v);
    }
    void raw(const void* p, std::size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    // The archive string form: 0xFF, the Unicode marker 0xFFFE, then the
    // length (a byte below 255, else 0xFF and a word below 0xFFFE, else 0xFFFF
    // and a double word), then the UTF-16LE units.
    void text(const std::string& s) {
        // The stored length counts UTF-16 units, so a character outside the basic plane counts as
        // two. A three-unit text starts with the bytes FF FE FF 03, followed by six bytes of text.
        const std::u16string u = varnik::os::utf8ToUtf16(s);
        put<uint8_t>(0xFF);
        put<uint16_t>(0xFFFE);
        const std::size_t n = u.size();
        // 254 is the longest length that fits the single byte. A length of 255 is written as FF
        // and then the word FF 00, because a lone FF tells the reader that a word follows.
        if (n < 0xFF) {
            put<uint8_t>(uint8_t(n));
        } else {
            put<uint8_t>(0xFF);
            if (n < 0xFFFE) {
                put<uint16_t>(uint16_t(n));
            } else {
                put<uint16_t>(0xFFFF);
                put<uint32_t>(uint32_t(n));
            }
        }
        for (char16_t c : u)
            put<uint16_t>(uint16_t(c));
    }
    std::vector<uint8_t> b;
};

// A cursor over bytes it does not own, so the span must outlive it. Since pos moves only after a
// check against the bytes left, it never passes d.size(), and the unsigned subtraction in those
// checks cannot wrap.
class In {
public:
    explicit In(std::span<const uint8_t> d) : d(d) {}
    template <typename T> bool get(T& v) {
        if (d.size() - pos < sizeof v) return fail("the file ends early");
        std::memcpy(&v, d.data() + pos, sizeof v);
        pos += sizeof v;
        return true;
    }
    bool raw(void* p, std::size_t n) {
        if (d.size() - pos < n) return fail("the file ends inside a graph block");
        std::memcpy(p, d.data() + pos, n);
        pos += n;
        return true;
    }
    // Takes more forms than Out::text writes. A first byte of 3 means three narrow characters; FF
    // with the word 300 means 300 narrow characters; FF with the word FFFE switches to UTF-16 and
    // starts the length again with a byte.
    bool text(std::string& s) {
        uint8_t b = 0;
        if (!get(b)) return false;
        bool unicode = false;
        uint32_t n = b;
        if (b == 0xFF) {
            uint16_t w = 0;
            if (!get(w)) return false;
            if (w == 0xFFFE) {
                unicode = true;
                if (!get(b)) return false;
                n = b;
                if (b == 0xFF) {
                    if (!get(w)) return false;
                    n = w;
                }
            } else {
                n = w;
            }
            // Both the narrow and the Unicode path end here, so a length word of FFFF leads to a
            // double word in either form.
            if (n == 0xFFFF) {
                uint32_t dw = 0;
                if (!get(dw)) return false;
                n = dw;
            }
        }
        // The limit is tested before anything is allocated, so a damaged length cannot ask for
        // gigabytes. It also keeps the byte count below at no more than 65534.
        if (n > kMaxArchiveString) return fail("a string is longer than 32767 characters");
        const std::size_t bytes = std::size_t(n) * (unicode ? 2 : 1);
        if (d.size() - pos < bytes) return fail("a string runs past the end of the file");
        if (unicode) {
            std::u16string u(n, u'\0');
            // Units are put together from single bytes, low byte first, because pos may be odd and
            // the data cannot be read as char16_t in place.
            for (uint32_t i = 0; i < n; ++i)
                u[i] = char16_t(d[pos + 2 * i] | (d[pos + 2 * i + 1] << 8));
            s = varnik::os::utf16ToUtf8(u);
        } else {
            // A narrow string is in the code page of older stored texts.
            s = varnik::os::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(d.data() + pos), n));
        }
        pos += bytes;
        return true;
    }
    // Returns false so that a caller can fail and return in one statement. Only the first reason
    // is kept, as it names the place where the stream broke.
    bool fail(const char* w) {
        if (why.empty()) why = w;
        return false;
    }
    std::size_t left() const { return d.size() - pos; }
    std::span<const uint8_t> d;
    std::size_t pos = 0;
    std::string why;
};

// Block 1 and the rest, in file order; one template serves both directions.
struct Writer {
    Out& o;
    // Returns true so that the same "ok && f(...)" chains run to the end when storing; only Reader
    // can break them.
    template <typename T> bool operator()(const T& v) {
        o.put(v);
        return true;
    }
};
struct Reader {
    In& i;
    template <typename T> bool operator()(T& v) { return i.get(v); }
};

// The order of the calls is the file layout. Adding, removing or moving one changes storing and
// reading together, but shifts every later byte, so files already written no longer fit. After the
// first failed read the chain skips all remaining members.
template <typename D, typename F> bool Block1(D& d, F&& f) {
    bool ok = f(d.version);
    for (auto& p : d.pos)
        ok = ok && f(p);
    ok = ok && f(d.markerX1) && f(d.markerX2) && f(d.markerY1) && f(d.markerY2) && f(d.level) && f(d.delay);
    for (auto& v : d.shown)
        ok = ok && f(v);
    ok = ok && f(d.reserved[0]) && f(d.reserved[1]) && f(d.layout) && f(d.spectrum) && f(d.runState);
    for (auto& v : d.inverted)
        ok = ok && f(v);
    // Stored channel by channel, not array by array: volts, coupling and probe of index 0, then
    // those of 1, then those of 2.
    for (int c = 0; c < 3; ++c)
        ok = ok && f(d.volts[c]) && f(d.coupling[c]) && f(d.probe[c]);
    return ok && f(d.math) && f(d.timeBase) && f(d.trigSource) && f(d.trigEdge) && f(d.trigMode) &&
           f(d.acqMode) && f(d.averages) && f(d.afterglow) && f(d.interpolation);
}

// Item 77 (four button sets: text, face, pressed), 78 (six control sets:
// text, background) and 79 (the screen).
template <typename C, typename F> bool Colours(C& c, F&& f) {
    // Within a kind the enabled set comes before the disabled one. Two button kinds with three
    // colours and three other kinds with two make 12 + 12 values, followed by the channel colours
    // and the six single ones.
    bool ok = true;
    for (int k : {kHeadButtons, kFuncButtons})
        for (auto* set : {&c.on[std::size_t(k)], &c.off[std::size_t(k)]})
            ok = ok && f(set->text) && f(set->face) && f(set->pressed);
    for (int k : {kIndicators, kRegulators, kLabels})
        for (auto* set : {&c.on[std::size_t(k)], &c.off[std::size_t(k)]})
            ok = ok && f(set->text) && f(set->face);
    for (auto& v : c.channel)
        ok = ok && f(v);
    return ok && f(c.markerX) && f(c.markerY) && f(c.delay) && f(c.grid) && f(c.background) && f(c.text);
}

// Limits a list index to 0..count-1: with 5 entries, 9 becomes 4 and -1 becomes 0. An empty list
// gives 0, since the inner max keeps the upper bound from falling below the lower one, which
// std::clamp requires.
int Clamp(int v, int count) {
    return std::clamp(v, 0, std::max(count - 1, 0));
}

} // namespace

// Writes in exactly the order ReadSettings reads; nothing in the stream marks where a part begins,
// so the two must be changed together.
std::vector<uint8_t> StoreSettings(const CGlobalSaves& g) {
    Out o;
    o.b.reserve(3 * kBelvarBlockSize + 1024);
    Writer w{o};
    Block1(g.data, w);
    o.put(g.sizeWord);
    for (const MeasureRow& r : g.rows) {
        for (int32_t s : r.source)
            o.put(s);
        for (int32_t k : r.kind)
            o.put(k);
    }
    o.put(g.tableMode);
    o.put(int32_t(0)); // the reserved word of the spectrum window
    o.put(g.spectrum.channel[0]);
    o.put(g.spectrum.channel[1]);
    o.put(g.spectrum.window);
    // Three blocks are written however many the vector holds, with defaults for the absent ones.
    // With fewer, the reader would take colour bytes for block contents.
    for (std::size_t k = 0; k < 3; ++k) {
        const Struct_belvar* b = k < g.spectrum.blocks.size() ? &g.spectrum.blocks[k] : nullptr;
        const Struct_belvar fallback;
        o.raw(b ? b : &fallback, kBelvarBlockSize);
    }
    Colours(g.colours, w);
    o.text(g.record.baseName);
    o.text(g.record.filePath);
    o.text(g.record.resultDir);
    // A member of a local object is not moved on return by itself; without std::move the whole
    // buffer would be copied.
    return std::move(o.b);
}

// Fills a local record and moves it to `out` only at the end, so a failed read leaves the caller's
// settings as they were.
bool ReadSettings(std::span<const uint8_t> bytes, CGlobalSaves& out, std::string* why) {
    In in(bytes);
    Reader r{in};
    CGlobalSaves g;
    bool ok = Block1(g.data, r) && in.get(g.sizeWord);
    for (MeasureRow& row : g.rows) {
        for (int32_t& s : row.source)
            ok = ok && in.get(s);
        for (int32_t& k : row.kind)
            ok = ok && in.get(k);
    }
    ok = ok && in.get(g.tableMode) && in.get(g.spectrum.reserved) && in.get(g.spectrum.channel[0]) &&
         in.get(g.spectrum.channel[1]) && in.get(g.spectrum.window);
    for (Struct_belvar& b : g.spectrum.blocks) {
        // The block's bytes are consumed even when its contents are then replaced by the defaults,
        // so the next block still starts at the right place.
        ok = ok && in.raw(&b, kBelvarBlockSize);
        // A block that breaks the block's rules would reach the graph as it is.
        if (ok && !CheckGridSettings(&b)) b = Struct_belvar();
    }
    ok = ok && Colours(g.colours, r) && in.text(g.record.baseName) && in.text(g.record.filePath) &&
         in.text(g.record.resultDir);
    if (!ok) {
        if (why) *why = in.why;
        return false;
    }
    // The word had to be read to keep the position, but its value is dropped; StoreSettings writes
    // 0 there in any case.
    g.spectrum.reserved = 0;
    g.data.spectrum = 0; // the spectrum window starts closed, whatever was stored
    out = std::move(g);
    return true;
}

void CheckSpectrumSettings(CSpectrSaves& s) {
    if (s.window < 0 || s.window > 5) s.window = 0;
    // The flags are judged by their sum: 0 and 0 give 0, so the first is switched on, while 0 and
    // 1 stay as they are.
    if (s.channel[0] + s.channel[1] < 1) s.channel[0] = 1;
}

// Corrects the record in place and can return false after some members have already been clamped,
// so a caller must then discard the record, as LoadSettingsFile does with its local one.
bool CheckSettings(CGlobalSaves& g, const PanelLimits& panel) {
    COscData& d = g.data;
    if (g.sizeWord != kSettingsSizeWord || d.version != kSettingsVersion) return false;
    if (!panel.range || !panel.entries) return false;
    auto limit = [&](int id, float& v) {
        const auto r = panel.range(id);
        if (!r) return false;
        v = std::clamp(v, float(r->min), float(r->max));
        return true;
    };
    if (!limit(1051, d.pos[0]) || !limit(1039, d.pos[1]) || !limit(1045, d.pos[2]) || !limit(1054, d.delay) ||
        !limit(1040, d.level))
        return false;
    auto entries = [&](int id, int32_t& v) {
        const auto n = panel.entries(id);
        if (!n) return false;
        v = Clamp(v, *n);
        return true;
    };
    if (!entries(1093, d.coupling[1]) || !entries(1044, d.probe[1]) || !entries(1094, d.coupling[2]) ||
        !entries(1050, d.probe[2]))
        return false;
    if (!entries(1105, d.math) || !entries(1106, d.trigSource) || !entries(1074, d.trigEdge) ||
        !entries(1107, d.trigMode) || !entries(1153, d.acqMode) || !entries(1160, d.afterglow) ||
        !entries(1167, d.interpolation))
        return false;
    // The number of averages is cut from above only, compared unsigned.
    const auto averages = panel.entries(1155);
    if (!averages) return false;
    // Seen as unsigned, a negative count is very large: with 8 entries, -1 becomes 65535, exceeds
    // 7 and is set to 7. An empty list leaves the value alone, since there is no last entry to cut
    // to.
    if (*averages > 0 && uint16_t(d.averages) > uint16_t(*averages - 1)) d.averages = int16_t(*averages - 1);
    if (g.tableMode < kTableNone || g.tableMode > kTableYMarkers) g.tableMode = kTableNone;
    // All three modes are clamped, not just the current one, because each keeps its own source and
    // kind and these are used as indices once the user switches the table.
    for (MeasureRow& r : g.rows)
        for (int mode = 1; mode <= 3; ++mode) {
            r.SourceIn(mode) = Clamp(r.SourceIn(mode), kSourceCount);
            r.KindIn(mode) = Clamp(r.KindIn(mode), kKindCount[std::size_t(mode)]);
        }
    CheckSpectrumSettings(g.spectrum);
    return true;
}

bool LoadSettingsFile(const std::filesystem::path& file, CGlobalSaves& out, const PanelLimits& panel) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return false;
    // A file far larger than one record is not ours: read one byte beyond the limit.
    constexpr std::size_t kLimit = 3 * kBelvarBlockSize + 6 * (2 * kMaxArchiveString + 8) + 4096;
    std::vector<uint8_t> bytes(kLimit + 1);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Reaching the end of the file sets the stream's fail bit, which is the normal case here, so
    // only bad() counts as an error and gcount() gives the real length. A file at the limit
    // passes; the extra byte reveals a longer one.
    if (f.bad()) return false;
    bytes.resize(std::size_t(f.gcount()));
    if (bytes.size() > kLimit) return false;
    CGlobalSaves g;
    // `out` is assigned only after both the read and the check succeed, so the caller can go on
    // with its defaults after a false.
    if (!ReadSettings(bytes, g) || !CheckSettings(g, panel)) return false;
    out = std::move(g);
    return true;
}

bool SaveSettingsFile(const std::filesystem::path& file, const CGlobalSaves& g, std::string* why) {
    // The whole record is built in memory before the file is touched.
    const std::vector<uint8_t> bytes = StoreSettings(g);
    // The suite's replacement file: the old settings stay whole until the new ones are.
    const int error = varnik::os::replaceFileContents(
        file.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (error != 0) {
        if (why) *why = "cannot replace " + file.string() + ": " + std::strerror(error);
        return false;
    }
    return true;
}

} // namespace quillmar
