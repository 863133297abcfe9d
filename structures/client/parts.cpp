// The service's dated file tree: finding the files (parts) of an interval,
// locating the interval inside the first and last file by a binary search over
// the structures' times, and reading one stream's structures into a buffer.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <emmintrin.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>

#include "impl.h"
#include "varnik/os/text.h"
#include "venmor/KytTimeFunctions.h"

namespace fs = std::filesystem;

namespace tabrix {
namespace {

constexpr uint64_t kHalfWindow = 16384;
constexpr uint64_t kMaxPartFile = uint64_t{1} << 32;
// What a step of the time search reads first: most structures begin and end
// in it. A window that holds the whole range is read further in larger steps,
// as the search walks it structure by structure.
constexpr size_t kFirstRead = 4096;
constexpr size_t kTailRead = 8192;

struct Entry {
    std::string name;
    bool directory;
    uint64_t size;
};

// Directory entries in ascending name order; nothing when it cannot be listed.
std::vector<Entry> List(const std::string& dir) {
    std::vector<Entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path("/nonexistent-folder") : fs::path(dir), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        bool isDir = it->is_directory(e2);
        uint64_t size = 0;
        if (!isDir) {
            size = it->file_size(e2);
            if (e2) size = 0;
        }
        out.push_back({it->path().filename().string(), isDir, size});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

bool Number(const std::string& name, size_t width, int& value) {
    if (name.size() != width) return false;
    value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int64_t HourSeconds(int y, int m, int d, int h) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    return static_cast<int64_t>(timegm(&tm));
}

bool StreamOf(const std::string& name, STabrelReadPart& part) {
    unsigned int type = 0, module = 0;
    unsigned long long device = 0;
    unsigned short process = 0, channel = 0;
    if (std::sscanf(name.c_str(), "{%x-%llx-%x-%hx-%hx}", &type, &device, &module, &process, &channel) != 5)
        return false;
    part.type = type;
    part.device_id = device;
    part.module_id = module;
    part.process_id = process;
    part.channel_id = channel;
    return true;
}

bool Stopped(PartScan& scan) {
    return scan.breakFlag.load(std::memory_order_relaxed);
}

// The caller's progress is read by other threads while a search runs (as the
// break flag is set from them): it is written as an atomic.
void SetProgress(float* progress, float value) {
    std::atomic_ref<float>(*progress).store(value, std::memory_order_relaxed);
}

class Scanner {
public:
    explicit Scanner(PartScan& scan) : s_(scan) {}

    void Years() {
        for (const auto& e : List(s_.root)) {
            if (Stopped(s_)) {
                s_.breakFlag = false;
                return;
            }
            int y;
            if (!e.directory || !Number(e.name, 4, y) || y < s_.startY || y > s_.endY) continue;
            s_.y = y;
            Months(s_.root + "/" + e.name, y == s_.startY ? s_.startM : 1, y == s_.endY ? s_.endM : 12);
            if (Stopped(s_)) {
                s_.breakFlag = false;
                return;
            }
        }
    }

private:
    void Months(const std::string& dir, int first, int last) {
        for (const auto& e : List(dir)) {
            if (Stopped(s_)) return;
            int m;
            if (!e.directory || !Number(e.name, 2, m) || m < first || m > last) continue;
            s_.m = m;
            std::string path = dir + "/" + e.name;
            if (s_.monthMode) {
                Collect(path, s_.y == s_.startY && m == s_.startM, s_.y == s_.endY && m == s_.endM);
            } else {
                bool isStart = s_.y == s_.startY && m == s_.startM;
                bool isEnd = s_.y == s_.endY && m == s_.endM;
                Days(path, isStart ? s_.startD : 1,
                     isEnd ? s_.endD : ktGetDaysInMonth(uint16_t(s_.y), uint16_t(m)));
            }
        }
    }

    void Days(const std::string& dir, int first, int last) {
        for (const auto& e : List(dir)) {
            if (Stopped(s_)) return;
            int d;
            if (!e.directory || !Number(e.name, 2, d) || d < first || d > last) continue;
            s_.d = d;
            bool isStart = s_.y == s_.startY && s_.m == s_.startM && d == s_.startD;
            bool isEnd = s_.y == s_.endY && s_.m == s_.endM && d == s_.endD;
            Hours(dir + "/" + e.name, isStart ? s_.startH : 0, isEnd ? s_.endH : 23);
        }
    }

    void Hours(const std::string& dir, int first, int last) {
        for (const auto& e : List(dir)) {
            if (Stopped(s_)) return;
            int h;
            if (!e.directory || !Number(e.name, 2, h) || h < first || h > last) continue;
            s_.h = h;
            bool isStart = s_.y == s_.startY && s_.m == s_.startM && s_.d == s_.startD && h == s_.startH;
            bool isEnd = s_.y == s_.endY && s_.m == s_.endM && s_.d == s_.endD && h == s_.endH;
            Collect(dir + "/" + e.name, isStart, isEnd);
            if (s_.progress) {
                double start = double(s_.startSeconds) + s_.startNs * 1e-9;
                double end = double(s_.endSeconds) + s_.endNs * 1e-9;
                double hour = double(HourSeconds(s_.y, s_.m, s_.d, h));
                // An empty interval is done as soon as its hour is.
                SetProgress(s_.progress,
                            end > start ? float((hour - start) / (end - start) * 100.0) : 100.0f);
            }
        }
    }

    void Collect(const std::string& dir, bool isStart, bool isEnd) {
        for (const auto& e : List(dir)) {
            if (Stopped(s_)) return;
            if (e.directory || !EndsWith(e.name, s_.suffix)) continue;
            STabrelReadPart part;
            if (!StreamOf(e.name, part)) continue;
            if (e.size >= kMaxPartFile) continue; // past the 32-bit offsets
            std::string path = dir + "/" + e.name;
            uint64_t start = 0, end = e.size;
            if (isStart || isEnd) {
                std::FILE* f = std::fopen(path.c_str(), "rb");
                if (!f) {
                    start = end = 0;
                } else {
                    TimeSearchSteps steps; // the end's search reuses the steps it shares with the start's
                    if (isStart) {
                        // Structures of the same time may lie before the one a plain search meets.
                        TimeOffsets r = FindTimeOffset(f, 0, e.size, s_.startSeconds, s_.startNs,
                                                       TimeBias::First, &steps);
                        if (r.found) start = r.first;
                    }
                    if (isEnd) {
                        // ... and after it, for the end.
                        TimeOffsets r =
                            FindTimeOffset(f, 0, e.size, s_.endSeconds, s_.endNs, TimeBias::Last, &steps);
                        if (r.found) end = r.second;
                    }
                    std::fclose(f);
                }
            }
            std::u16string wide = varnik::os::utf8ToUtf16(path);
            if (wide.size() < std::size(part.path)) std::copy(wide.begin(), wide.end(), part.path);
            part.start_offset = uint32_t(start);
            part.end_offset = uint32_t(end);
            s_.result->push_back(part);
        }
    }

    PartScan& s_;
};

void Components(const CKytTime& t, int& y, int& m, int& d, int& h) {
    uint16_t v = 0;
    t.GetYear(v, false);
    y = v;
    t.GetMonth(v, false);
    m = v;
    t.GetDay(v, false);
    d = v;
    t.GetHour(v, false);
    h = v;
}

// The bytes of one file a time search looks at, read only where the search
// reaches: a step of the search needs the block or two around the first
// structure of its window, not the whole window, and the last steps (a range
// within one window) are served from one read of that range. Bytes past the
// file's end read as 0.
class BlockReader {
public:
    explicit BlockReader(std::FILE* f) : file_(f), fd_(::fileno(f)), held_(new uint8_t[kCapacity]) {}

    // The bytes from `at` on, at least `least` of them; `ahead` says how many
    // more a new read should take. `avail` gets the bytes held from `at` on.
    const uint8_t* span(uint64_t at, size_t least, size_t ahead, size_t& avail) {
        const uint64_t heldEnd = start_ + size_;
        if (at < start_ || at + least > heldEnd) {
            // What was asked and what the caller expects to need next, in one read.
            const uint64_t want = at + std::max<uint64_t>(least, ahead);
            if (at >= start_ && at <= heldEnd && want - start_ <= kCapacity) {
                // Carry on where the held bytes end.
                Read(heldEnd, held_.get() + size_, size_t(want - heldEnd));
                size_ = size_t(want - start_);
            } else {
                // From an aligned offset, so structures at aligned offsets are checked in place.
                start_ = at / kAlign * kAlign;
                size_ = size_t(want - start_);
                Read(start_, held_.get(), size_);
            }
        }
        avail = size_t(start_ + size_ - at);
        return held_.get() + (at - start_);
    }

private:
    static constexpr uint64_t kAlign = 64;
    // A whole window and the structure that may start at its last position.
    static constexpr size_t kCapacity = 2 * kHalfWindow + kKytStructureMaxSize + 2 * kAlign;

    void Read(uint64_t at, uint8_t* out, size_t n) {
        size_t got = 0;
        if (fd_ >= 0) {
            while (got < n) {
                const ssize_t r = ::pread(fd_, out + got, n - got, off_t(at + got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += size_t(r);
            }
        } else if (fseeko(file_, static_cast<off_t>(at), SEEK_SET) == 0) {
            got = std::fread(out, 1, n, file_);
        }
        std::memset(out + got, 0, n - got);
    }

    std::FILE* file_;
    int fd_;
    std::unique_ptr<uint8_t[]> held_;
    uint64_t start_ = 0;
    size_t size_ = 0;
};

bool Later(uint64_t s1, uint32_t n1, uint64_t s2, uint32_t n2) {
    return s1 > s2 || (s1 == s2 && n1 > n2);
}

} // namespace

uint32_t ValidStructureAt(const uint8_t* p, size_t available) {
    if (available < 48) return 0;
    uint32_t size, type;
    std::memcpy(&size, p, 4);
    std::memcpy(&type, p + 4, 4);
    if (size < 48 || size > available || size > kKytStructureMaxSize || type == 0) return 0;
    // The header is read in place when aligned, else through an aligned copy.
    const KytHeader* header = reinterpret_cast<const KytHeader*>(p);
    if (reinterpret_cast<uintptr_t>(p) % alignof(KytHeader) != 0) {
        alignas(8) static thread_local uint8_t scratch[kKytStructureMaxSize + 8];
        std::memcpy(scratch, p, size);
        header = reinterpret_cast<const KytHeader*>(scratch);
    }
    if (ktIsStructureValidN(header, size) != 0) return 0;
    return size;
}

namespace {

constexpr size_t kProbePositions = 16;
constexpr size_t kProbeBytes = kProbePositions + 8;

// Bit i set when the eight bytes from p + i could be the head of a structure:
// a size of 48 to kKytStructureMaxSize (16383: its upper two bytes zero, the
// second below 0x40) and a type that is not 0. A necessary test only; a set
// bit is then checked in full. Reads kProbeBytes bytes from p.
unsigned HeadCandidates(const uint8_t* p) {
    static_assert(kKytStructureMaxSize < 0x4000, "the size test below takes the size's top 18 bits as zero");
    auto at = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i b0 = at(0), b1 = at(1), upper = _mm_or_si128(at(2), at(3));
    const __m128i type = _mm_or_si128(_mm_or_si128(at(4), at(5)), _mm_or_si128(at(6), at(7)));
    const __m128i sizeFits = _mm_and_si128(
        _mm_cmpeq_epi8(upper, zero), _mm_cmpeq_epi8(_mm_and_si128(b1, _mm_set1_epi8(char(0xC0))), zero));
    // At least 48: a second byte that is not 0, or a first of 48 and more.
    const __m128i small =
        _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(b0, _mm_set1_epi8(48)), b0), _mm_cmpeq_epi8(b1, zero));
    const __m128i reject = _mm_or_si128(_mm_or_si128(small, _mm_cmpeq_epi8(type, zero)),
                                        _mm_xor_si128(sizeFits, _mm_set1_epi8(-1)));
    return unsigned(_mm_movemask_epi8(reject)) ^ 0xFFFFu;
}

// One step of the search over [from, to): the first position of the window
// where a whole valid structure lies in the window, its size (0: none) and
// its time. Only the bytes that decide it are read, and all of a window that
// covers the whole range, as the steps after it stay there.
TimeSearchSteps::Step SearchStep(BlockReader& bytes, uint64_t from, uint64_t to) {
    uint64_t middle = from + (to - from) / 2;
    uint64_t lo = std::max(from, middle >= kHalfWindow ? middle - kHalfWindow : 0);
    uint64_t hi = std::min(to, middle + kHalfWindow);
    size_t n = size_t(hi - lo + 1);
    const size_t ahead = lo == from && hi == to ? std::min(n, kTailRead) : kFirstRead;
    TimeSearchSteps::Step step{from, to, 0, 0, 0, 0};
    size_t have = 0;
    const uint8_t* held = nullptr; // the bytes from lo + p on, `have` of them
    for (size_t p = 0; p + 48 <= n; ++p, ++held, --have) {
        if (have < kProbeBytes) held = bytes.span(lo + p, kProbeBytes, ahead, have);
        if (p + 48 + kProbePositions <= n) {
            // Sixteen positions at a time that cannot start a structure are passed over.
            const unsigned mask = HeadCandidates(held);
            if (mask == 0) {
                p += kProbePositions - 1;
                held += kProbePositions - 1;
                have -= kProbePositions - 1;
                continue;
            }
            const unsigned skip = unsigned(__builtin_ctz(mask));
            p += skip;
            held += skip;
            have -= skip;
        }
        uint32_t s, type;
        std::memcpy(&s, held, 4);
        std::memcpy(&type, held + 4, 4);
        if (s < 48 || s > n - p || s > kKytStructureMaxSize || type == 0) continue;
        if (have < s) held = bytes.span(lo + p, s, s, have);
        if ((step.size = ValidStructureAt(held, n - p)) != 0) {
            step.at = lo + p;
            std::memcpy(&step.seconds, held + 24, 8);
            std::memcpy(&step.nanoseconds, held + 32, 4);
            break;
        }
    }
    return step;
}

} // namespace

TimeOffsets FindTimeOffset(std::FILE* file, uint64_t from, uint64_t to, uint64_t seconds,
                           uint32_t nanoseconds, TimeBias bias, TimeSearchSteps* steps) {
    TimeOffsets out;
    if (to < from) return out;
    out.found = true;
    std::unique_ptr<BlockReader> bytes; // made at the first step that reads
    for (;;) {
        TimeSearchSteps::Step step{};
        const TimeSearchSteps::Step* known = nullptr;
        if (steps)
            for (const auto& k : steps->steps)
                if (k.from == from && k.to == to) known = &k;
        if (known) {
            step = *known;
        } else {
            if (!bytes) {
                // The file's descriptor is read directly: what the stream holds unwritten goes first.
                (void)std::fflush(file);
                bytes = std::make_unique<BlockReader>(file);
            }
            step = SearchStep(*bytes, from, to);
            if (steps) steps->steps.push_back(step);
        }
        const uint32_t size = step.size;
        if (size == 0) {
            out.first = from;
            out.second = to;
            return out;
        }
        const uint64_t at = step.at, s = step.seconds;
        const uint32_t ns = step.nanoseconds;
        uint64_t nf, nt;
        const bool equal = s == seconds && ns == nanoseconds;
        if (Later(s, ns, seconds, nanoseconds) || (equal && bias == TimeBias::First)) {
            nf = from;
            nt = at;
        } else if (equal && bias == TimeBias::Exact) {
            nf = nt = at;
        } else {
            nf = at + size;
            nt = to;
        }
        if (nf < nt) {
            from = nf;
            to = nt;
            continue;
        }
        uint64_t x = nf;
        if (x >= to) x -= size;
        out.first = x;
        out.second = x + size;
        return out;
    }
}

} // namespace tabrix

using tabrix::PartScan;

void CTabrix::readStructuresParts(CKytTime start, CKytTime end, int32_t mode, float* progress) {
    readStructuresParts(&m_impl->parts, &m_impl->types, start, end, mode, progress);
}

void CTabrix::readStructuresParts(std::vector<STabrelReadPart>* parts, std::vector<uint32_t>* types,
                                  CKytTime start, CKytTime end, int32_t mode, float* progress) {
    CTabrixImpl& impl = *m_impl;
    impl.parts.clear();
    impl.types.clear();
    impl.readStart = start;
    impl.readEnd = end;
    impl.readMode = mode;
    if (!parts || !types || mode < 0 || mode > 7) return;
    PartScan& s = impl.scan;
    const bool raw = mode <= 2;
    static const char* const kSuffix[] = {"", "", "", "_01m", "_10m", "_01h", "_06h", "_01d"};
    std::string folder = raw ? impl.signalFolder : impl.compressedFolder;
    s.root = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
    s.suffix = std::string(kSuffix[mode]) + ".klbd";
    s.monthMode = !raw;
    s.breakFlag = false;
    s.progress = progress;
    s.result = parts;
    tabrix::Components(start, s.startY, s.startM, s.startD, s.startH);
    tabrix::Components(end, s.endY, s.endM, s.endD, s.endH);
    s.startSeconds = start.GetSeconds();
    s.startNs = start.GetNanoseconds();
    s.endSeconds = end.GetSeconds();
    s.endNs = end.GetNanoseconds();
    if (progress) tabrix::SetProgress(progress, 0);
    size_t before = parts->size();
    tabrix::Scanner(s).Years();
    if (progress) tabrix::SetProgress(progress, 100);
    for (size_t i = before; i < parts->size(); ++i) {
        uint32_t t = (*parts)[i].type;
        if (std::find(types->begin(), types->end(), t) == types->end()) types->push_back(t);
    }
}

void CTabrix::breakReadStructuresParts() {
    m_impl->scan.breakFlag = true;
}

const std::vector<uint32_t>& CTabrix::getUniqueTypes() {
    return m_impl->types;
}

void CTabrix::readUniqueStructuresIdsFromStructureParts(uint32_t type) {
    readUniqueStructuresIdsFromStructureParts(&m_impl->parts, &m_impl->streamIds, type);
}

void CTabrix::readUniqueStructuresIdsFromStructureParts(std::vector<STabrelReadPart>* parts,
                                                        std::vector<STabrelStructureId>* ids, uint32_t type) {
    if (!ids) return;
    ids->clear();
    if (!parts) return;
    for (const auto& p : *parts) {
        if (p.type != type) continue;
        STabrelStructureId id(p.device_id, p.module_id, p.process_id, p.channel_id);
        if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
    }
}

const std::vector<STabrelStructureId>& CTabrix::getUniqueStructureIds() {
    return m_impl->streamIds;
}

void CTabrix::openReadStructuresFromFiles(uint32_t type, STabrelStructureId id) {
    CTabrixImpl& impl = *m_impl;
    impl.readBuffer.clear();
    impl.readBuffer.shrink_to_fit();
    auto matches = [&](const STabrelReadPart& p) {
        return p.type == type &&
               STabrelStructureId(p.device_id, p.module_id, p.process_id, p.channel_id) == id;
    };
    uint64_t total = 0;
    for (const auto& p : impl.parts)
        if (matches(p) && p.end_offset > p.start_offset) total += p.end_offset - p.start_offset;
    if (total == 0) return;
    const uint64_t startS = impl.readStart.GetSeconds(), endS = impl.readEnd.GetSeconds();
    const uint32_t startN = impl.readStart.GetNanoseconds(), endN = impl.readEnd.GetNanoseconds();
    std::vector<uint8_t> bytes;
    for (const auto& p : impl.parts) {
        if (!matches(p) || p.end_offset <= p.start_offset) continue;
        std::string path = varnik::os::utf16ToUtf8(std::u16string(p.path));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;
        bytes.assign(p.end_offset - p.start_offset, 0);
        bool ok = fseeko(f, p.start_offset, SEEK_SET) == 0;
        size_t n = ok ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        std::fclose(f);
        for (size_t at = 0; at + 48 <= n;) {
            uint32_t size = tabrix::ValidStructureAt(bytes.data() + at, n - at);
            if (size == 0) {
                ++at;
                continue;
            }
            uint64_t s;
            uint32_t ns;
            std::memcpy(&s, bytes.data() + at + 24, 8);
            std::memcpy(&ns, bytes.data() + at + 32, 4);
            bool afterStart = !tabrix::Later(startS, startN, s, ns);
            bool beforeEnd = !tabrix::Later(s, ns, endS, endN);
            if (afterStart && beforeEnd) {
                // The size must stay within getStructuresFromFilesSz's 32 bits.
                if (impl.readBuffer.size() + size > std::numeric_limits<uint32_t>::max()) return;
                impl.readBuffer.insert(impl.readBuffer.end(), bytes.begin() + at, bytes.begin() + at + size);
            }
            at += size;
        }
    }
}

uint32_t CTabrix::getStructuresFromFilesSz() {
    return uint32_t(m_impl->readBuffer.size());
}

const uint8_t* CTabrix::getStructuresFromFiles() {
    return m_impl->readBuffer.empty() ? nullptr : m_impl->readBuffer.data();
}

void CTabrix::closeReadStructuresFromFiles() {
    m_impl->readBuffer.clear();
    m_impl->readBuffer.shrink_to_fit();
}
