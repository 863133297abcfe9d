// The compound-file writer: lays every sector out anew at each change and
// writes the file from its start, so the file on disk always matches what the
// writer holds. Sector order: FAT, DIFAT, directory, mini FAT, mini stream,
// then the large streams in the order they were created.
#include "varnik/storage/compound_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "varnik/os/bytes.h"

namespace varnik::storage {

namespace {

using varnik::os::storeLE;

// The reserved marks fill the top of the 32-bit range. planLayout refuses a layout of kDifSect
// sectors or more, so a real sector number cannot be mistaken for one of them.
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kEntriesPerSector = kSectorSize / 4;     // FAT and mini FAT entries
constexpr uint32_t kDifatPerSector = kEntriesPerSector - 1; // the last one chains
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kDirEntrySize = 128;
constexpr uint32_t kDirPerSector = kSectorSize / kDirEntrySize;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::u16string_view kRootName = u"Root Entry";

// Rounds up, and gives 0 for 0: 786 bytes in 64-byte units are (786 + 63) / 64 = 13.
uint64_t ceilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// pwrite may take fewer bytes than asked, so this loops until all are written, moving data and
// offset on together.
bool writeAll(int fd, const uint8_t* data, uint64_t size, uint64_t offset, std::error_code& ec) {
    while (size > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(size, 1u << 30));
        const ssize_t n = ::pwrite(fd, data, chunk, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = lastError();
            return false;
        }
        // No progress without an error would repeat forever, so it is reported as an I/O error.
        if (n == 0) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        data += n;
        size -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool readAll(int fd, uint8_t* data, uint64_t size, uint64_t offset, std::error_code& ec) {
    while (size > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(size, 1u << 30));
        const ssize_t n = ::pread(fd, data, chunk, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = lastError();
            return false;
        }
        // pread answers 0 at the end of the file: the file is shorter than the caller expects, so
        // a partly filled buffer is not passed off as the contents.
        if (n == 0) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        data += n;
        size -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// The case folding the directory compares names with: ASCII letters only, so
// the order never depends on the locale.
char16_t fold(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
    // The size test comes first because std::equal is given no end for b here and would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// Directory order: shorter names first, then unit by unit after folding.
bool nameLess(std::u16string_view a, std::u16string_view b) {
    // By length, "a" comes before "beta" and "beta" before "Workbook". When neither name is less,
    // sameName holds, and createStream keeps such names from occurring twice.
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    return false;
}

bool validName(std::u16string_view name) {
    // 31 units and a closing zero take 2 * 32 = 64 bytes, the whole name field of a directory
    // entry.
    if (name.empty() || name.size() > kMaxNameUnits) return false;
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0;
    });
}

// The sectors of one chain, consecutive from `first`, ending the chain.
void chain(std::vector<uint32_t>& fat, uint32_t first, uint64_t count) {
    // With first 5 and count 3, fat[5] = 6, fat[6] = 7 and fat[7] = kEndOfChain; a count of 0
    // writes nothing. The table must already hold first + count entries.
    for (uint64_t i = 0; i < count; ++i)
        fat[first + i] = i + 1 < count ? static_cast<uint32_t>(first + i + 1) : kEndOfChain;
}

// Fills one 128-byte directory entry. Fields it does not store, such as the class id and the
// times, keep what is there, so p must point at zeroed memory. Type 5 is the root, 2 a stream, 0
// an unused slot.
void storeEntry(uint8_t* p, std::u16string_view name, uint8_t type, uint32_t left, uint32_t right,
                uint32_t child, uint32_t start, uint64_t size) {
    for (std::size_t i = 0; i < name.size(); ++i)
        storeLE<uint16_t>(p + 2 * i, name[i]);
    // The length is in bytes and counts the closing zero: "Workbook" gives 2 * (8 + 1) = 18.
    storeLE<uint16_t>(p + 64, static_cast<uint16_t>(name.empty() ? 0 : 2 * (name.size() + 1)));
    p[66] = type;
    p[67] = type ? 1 : 0; // black: a tree of black nodes is a valid directory tree
    storeLE<uint32_t>(p + 68, left);
    storeLE<uint32_t>(p + 72, right);
    storeLE<uint32_t>(p + 76, child);
    storeLE<uint32_t>(p + 116, start);
    storeLE<uint64_t>(p + 120, size);
}

struct TreeLinks {
    uint32_t left = kNoStream, right = kNoStream;
};

// Builds a balanced tree over sorted[lo, hi) and answers its root (a
// directory index).
uint32_t buildTree(const std::vector<uint32_t>& sorted, std::size_t lo, std::size_t hi,
                   std::vector<TreeLinks>& links) {
    // An empty half becomes a missing child. The middle name is the node: five names put the third
    // on top with two on each side, so the recursion stays shallow.
    if (lo >= hi) return kNoStream;
    const std::size_t mid = lo + (hi - lo) / 2;
    const uint32_t node = sorted[mid];
    links[node].left = buildTree(sorted, lo, mid, links);
    links[node].right = buildTree(sorted, mid + 1, hi, links);
    return node;
}

using Contents = std::vector<std::span<const uint8_t>>;

// The sector counts and first sectors of one layout of the file.
struct Layout {
    uint64_t miniStreamSize = 0, miniStreamSectors = 0, miniFatSectors = 0, dirSectors = 0;
    uint64_t fatSectors = 1, difatSectors = 0;
    // A part with no sectors still gets a first number, equal to that of the part after it, so its
    // count must be checked before the number is used.
    uint32_t firstDifat = 0, firstDir = 0, firstMiniFat = 0, firstMiniStream = 0, firstLarge = 0;
};

// Sizes every part for these streams; false when the file would need more
// sectors than a sector number can name.
bool planLayout(const Contents& contents, Layout& l, std::error_code& ec) {
    uint64_t miniSectors = 0, largeSectors = 0;
    for (const auto& c : contents) {
        if (c.empty()) continue;
        if (c.size() < kMiniStreamCutoff)
            miniSectors += ceilDiv(c.size(), kMiniSectorSize);
        else
            largeSectors += ceilDiv(c.size(), kSectorSize);
    }
    l.miniStreamSize = miniSectors * kMiniSectorSize;
    l.miniStreamSectors = ceilDiv(l.miniStreamSize, kSectorSize);
    l.miniFatSectors = ceilDiv(miniSectors, kEntriesPerSector);
    l.dirSectors = ceilDiv(contents.size() + 1, kDirPerSector);
    const uint64_t dataSectors = l.dirSectors + l.miniFatSectors + l.miniStreamSectors + largeSectors;
    // The FAT and DIFAT count themselves: grow them until they cover every sector.
    for (;;) {
        // The counts only grow, and one FAT sector describes 128 sectors, so the loop settles. For
        // a single stream of 127 sectors, dataSectors is 128: one FAT sector makes 129 in all,
        // which needs 2; with 2 the total is 130, still covered by 2.
        const uint64_t total = l.fatSectors + l.difatSectors + dataSectors;
        const uint64_t needFat = ceilDiv(total, kEntriesPerSector);
        const uint64_t needDifat =
            needFat > kHeaderDifat ? ceilDiv(needFat - kHeaderDifat, kDifatPerSector) : 0;
        if (needFat <= l.fatSectors && needDifat <= l.difatSectors) break;
        l.fatSectors = std::max(l.fatSectors, needFat);
        l.difatSectors = std::max(l.difatSectors, needDifat);
    }
    if (l.fatSectors + l.difatSectors + dataSectors >= kDifSect) {
        ec = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    // The casts lose nothing because the check above bounds the sum of all parts.
    l.firstDifat = static_cast<uint32_t>(l.fatSectors);
    l.firstDir = static_cast<uint32_t>(l.fatSectors + l.difatSectors);
    l.firstMiniFat = static_cast<uint32_t>(l.firstDir + l.dirSectors);
    l.firstMiniStream = static_cast<uint32_t>(l.firstMiniFat + l.miniFatSectors);
    l.firstLarge = static_cast<uint32_t>(l.firstMiniStream + l.miniStreamSectors);
    return true;
}

// Where each stream goes: its chain in the FAT or the mini FAT, its first
// sector, and for a large stream its offset in the file.
struct Placement {
    // A start is a mini sector number for a small stream and a file sector number for a large one;
    // the stream's size tells which.
    std::vector<uint32_t> fat, miniFat, starts;
    std::vector<uint64_t> offsets;
};

Placement place(const Layout& l, const Contents& contents) {
    const std::size_t n = contents.size();
    Placement p;
    p.fat.assign(l.fatSectors * kEntriesPerSector, kFreeSect);
    for (uint32_t i = 0; i < l.fatSectors; ++i)
        p.fat[i] = kFatSect;
    for (uint32_t i = 0; i < l.difatSectors; ++i)
        p.fat[l.firstDifat + i] = kDifSect;
    chain(p.fat, l.firstDir, l.dirSectors);
    chain(p.fat, l.firstMiniFat, l.miniFatSectors);
    chain(p.fat, l.firstMiniStream, l.miniStreamSectors);
    p.miniFat.assign(l.miniFatSectors * kEntriesPerSector, kFreeSect);
    p.starts.assign(n, kEndOfChain);
    p.offsets.assign(n, 0);
    uint32_t nextMini = 0, nextLarge = l.firstLarge;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = contents[i];
        if (c.empty()) continue;
        if (c.size() < kMiniStreamCutoff) {
            const uint64_t count = ceilDiv(c.size(), kMiniSectorSize);
            p.starts[i] = nextMini;
            chain(p.miniFat, nextMini, count);
            nextMini += static_cast<uint32_t>(count);
        } else {
            const uint64_t count = ceilDiv(c.size(), kSectorSize);
            p.starts[i] = nextLarge;
            // The header takes the first 512 bytes, so sector s starts at 512 * (s + 1). A lone
            // 4,096-byte stream starts in sector 2, after the FAT and the directory, at offset
            // 1,536.
            p.offsets[i] = uint64_t(kSectorSize) * (nextLarge + 1);
            chain(p.fat, nextLarge, count);
            nextLarge += static_cast<uint32_t>(count);
        }
    }
    return p;
}

// Stores the fields this writer sets and leaves the others untouched, so h must point at 512
// zeroed bytes.
void storeHeader(uint8_t* h, const Layout& l) {
    std::copy(std::begin(kSignature), std::end(kSignature), h);
    storeLE<uint16_t>(h + 24, 0x003E);
    storeLE<uint16_t>(h + 26, 0x0003);
    storeLE<uint16_t>(h + 28, 0xFFFE);
    storeLE<uint16_t>(h + 30, 9);
    storeLE<uint16_t>(h + 32, 6);
    storeLE<uint32_t>(h + 44, static_cast<uint32_t>(l.fatSectors));
    storeLE<uint32_t>(h + 48, l.firstDir);
    storeLE<uint32_t>(h + 56, kMiniStreamCutoff);
    // Without a mini FAT, firstMiniFat is really the number of whatever follows, so the end mark
    // stands in for it.
    storeLE<uint32_t>(h + 60, l.miniFatSectors ? l.firstMiniFat : kEndOfChain);
    storeLE<uint32_t>(h + 64, static_cast<uint32_t>(l.miniFatSectors));
    storeLE<uint32_t>(h + 68, l.difatSectors ? l.firstDifat : kEndOfChain);
    storeLE<uint32_t>(h + 72, static_cast<uint32_t>(l.difatSectors));
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        storeLE<uint32_t>(h + 76 + 4 * i, i < l.fatSectors ? i : kFreeSect);
}

// The DIFAT sectors: the FAT sectors beyond the header's 109, each sector
// chained to the next.
void storeDifat(uint8_t* first, const Layout& l) {
    for (uint32_t d = 0; d < l.difatSectors; ++d) {
        uint8_t* p = first + uint64_t(kSectorSize) * d;
        for (uint32_t k = 0; k < kDifatPerSector; ++k) {
            // The list goes on where the header stops: the first DIFAT sector covers FAT sectors
            // 109 to 235. With 139 FAT sectors it names 109 to 138 in 30 places and marks the
            // other 97 free.
            const uint64_t fatIndex = kHeaderDifat + uint64_t(d) * kDifatPerSector + k;
            storeLE<uint32_t>(p + 4 * k,
                              fatIndex < l.fatSectors ? static_cast<uint32_t>(fatIndex) : kFreeSect);
        }
        storeLE<uint32_t>(p + 4 * kDifatPerSector,
                          d + 1 < l.difatSectors ? l.firstDifat + d + 1 : kEndOfChain);
    }
}

// The root entry and one entry per stream, in a balanced tree by name.
void storeDirectory(uint8_t* dir, const Layout& l, const Placement& p,
                    const std::vector<std::u16string_view>& names, const Contents& contents) {
    const std::size_t n = names.size();
    std::vector<uint32_t> sorted(n);
    // Directory index 0 is the root, so stream i has index i + 1 and the name for an index is
    // names[index - 1].
    std::iota(sorted.begin(), sorted.end(), 1u);
    std::sort(sorted.begin(), sorted.end(),
              [&](uint32_t a, uint32_t b) { return nameLess(names[a - 1], names[b - 1]); });
    std::vector<TreeLinks> links(n + 1);
    const uint32_t treeRoot = buildTree(sorted, 0, sorted.size(), links);
    // Each slot is first written as unused, so those left over in the last sector carry kNoStream
    // links and not zero, which would name the root.
    for (uint64_t i = 0; i < l.dirSectors * kDirPerSector; ++i)
        storeEntry(dir + kDirEntrySize * i, {}, 0, kNoStream, kNoStream, kNoStream, 0, 0);
    storeEntry(dir, kRootName, 5, kNoStream, kNoStream, treeRoot,
               l.miniStreamSectors ? l.firstMiniStream : kEndOfChain, l.miniStreamSize);
    for (std::size_t i = 0; i < n; ++i)
        storeEntry(dir + kDirEntrySize * (i + 1), names[i], 2, links[i + 1].left, links[i + 1].right,
                   kNoStream, p.starts[i], contents[i].size());
}

// Everything in front of the large streams, built in memory: the header,
// the FAT, the DIFAT, the directory, the mini FAT and the mini stream.
std::vector<uint8_t> buildHead(const Layout& l, const Placement& p,
                               const std::vector<std::u16string_view>& names, const Contents& contents) {
    // The zero fill supplies the padding behind small streams and the fields that storeHeader and
    // storeEntry leave out.
    std::vector<uint8_t> head(uint64_t(kSectorSize) * (1 + l.firstLarge), 0);
    uint8_t* h = head.data();
    auto sector = [&](uint64_t s) { return h + kSectorSize * (s + 1); };
    storeHeader(h, l);
    for (uint64_t i = 0; i < p.fat.size(); ++i)
        storeLE<uint32_t>(sector(0) + 4 * i, p.fat[i]);
    storeDifat(sector(l.firstDifat), l);
    storeDirectory(sector(l.firstDir), l, p, names, contents);
    for (uint64_t i = 0; i < p.miniFat.size(); ++i)
        storeLE<uint32_t>(sector(l.firstMiniFat) + 4 * i, p.miniFat[i]);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto& c = contents[i];
        // An empty stream's start is kEndOfChain, which must not be turned into an address; large
        // streams are left to writeOut.
        if (c.empty() || c.size() >= kMiniStreamCutoff) continue;
        std::copy(c.begin(), c.end(), sector(l.firstMiniStream) + uint64_t(kMiniSectorSize) * p.starts[i]);
    }
    return head;
}

// The head, then each large stream padded to whole sectors; the file ends
// after the last one.
bool writeOut(int fd, const std::vector<uint8_t>& head, const Contents& contents,
              const std::vector<uint64_t>& offsets, std::error_code& ec) {
    if (!writeAll(fd, head.data(), head.size(), 0, ec)) return false;
    uint64_t end = head.size();
    static const uint8_t kZeros[kSectorSize] = {};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto& c = contents[i];
        if (c.size() < kMiniStreamCutoff) continue;
        if (!writeAll(fd, c.data(), c.size(), offsets[i], ec)) return false;
        // At most 511 bytes, so kZeros suffices: 4,097 bytes take 9 sectors, or 4,608 bytes, and
        // need 511 of padding.
        const uint64_t pad = ceilDiv(c.size(), kSectorSize) * kSectorSize - c.size();
        if (pad && !writeAll(fd, kZeros, pad, offsets[i] + c.size(), ec)) return false;
        end = offsets[i] + c.size() + pad;
    }
    // Cuts off what a longer earlier layout, or the file's contents before create, left behind.
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
        ec = lastError();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<CompoundFile> CompoundFile::create(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    // No O_TRUNC here: opening would empty the file before the lock is held.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        ec = lastError();
        return nullptr;
    }
    // Lock before emptying, so a file another writer holds is left as it is.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // The error is taken before close, which may change errno.
        ec = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : lastError();
        ::close(fd);
        return nullptr;
    }
    // From here the object owns fd, so when flush fails the destructor closes it and drops the
    // lock.
    std::unique_ptr<CompoundFile> file(new CompoundFile(path, fd));
    // SIZE_MAX matches no entry. With no streams the result is header, FAT and directory: 3 * 512
    // = 1,536 bytes.
    if (!file->flush(SIZE_MAX, {}, ec)) return nullptr;
    return file;
}

CompoundFile::~CompoundFile() {
    if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the flock
}

bool CompoundFile::createStream(std::u16string_view name, std::error_code& ec) {
    ec.clear();
    if (!validName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return sameName(e.name, name); });
    if (it == entries_.end()) {
        // Entries are appended and not removed, so the index a Stream holds keeps naming the same
        // entry even when the vector reallocates.
        entries_.push_back(Entry{std::u16string(name), 0, {}, 0});
        return flush(entries_.size() - 1, {}, ec);
    }
    const std::size_t index = static_cast<std::size_t>(it - entries_.begin());
    // Replacing keeps the entry, its index and its first spelling, and gives it empty contents. A
    // Stream opened earlier keeps its position.
    return flush(index, {}, ec);
}

Stream CompoundFile::openStream(std::u16string_view name, std::error_code& ec) {
    ec.clear();
    // The Stream gets a raw pointer to this object and must not be used after it is destroyed.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (sameName(entries_[i].name, name)) return Stream(this, i);
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
}

bool Stream::write(std::span<const uint8_t> data, std::error_code& ec) {
    ec.clear();
    if (!file_) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    if (!file_->writeAt(entry_, position_, data, ec)) return false;
    // Moves on only after success; after a failure the position is where it was.
    position_ += data.size();
    return true;
}

uint64_t Stream::size() const {
    return file_ ? file_->entries_[entry_].size : 0;
}

bool CompoundFile::writeAt(std::size_t entry, uint64_t position, std::span<const uint8_t> data,
                           std::error_code& ec) {
    // The position is tested first so that the subtraction cannot wrap.
    if (position > kMaxStreamSize || data.size() > kMaxStreamSize - position) {
        ec = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    const Entry& e = entries_[entry];
    if (position == 0 && data.size() >= e.size) return flush(entry, data, ec);
    // A partial overwrite: the old contents with data laid over them.
    std::vector<uint8_t> contents(std::max<uint64_t>(e.size, position + data.size()));
    // The vector starts zeroed, so a gap between the old end and position reads as zeros.
    // Appending 700 bytes at 1,500 to a 1,500-byte stream makes it 2,200 long.
    if (e.size < kMiniStreamCutoff)
        std::copy(e.smallData.begin(), e.smallData.end(), contents.begin());
    else if (!readAll(fd_, contents.data(), e.size, e.fileOffset, ec))
        return false;
    std::copy(data.begin(), data.end(), contents.begin() + static_cast<std::ptrdiff_t>(position));
    return flush(entry, contents, ec);
}

// Rewrites the whole file with the contents of entry `changed` replaced by changedData: gather,
// plan, place, build the head, write, then update the entries. The gathering must be finished
// before writeOut, which may put other sectors over the old positions.
bool CompoundFile::flush(std::size_t changed, std::span<const uint8_t> changedData, std::error_code& ec) {
    const std::size_t n = entries_.size();
    // The contents of every stream for this layout; large streams that did
    // not change are read back before anything is overwritten.
    std::vector<std::vector<uint8_t>> kept(n);
    // These are views into changedData, smallData or kept, so none of those may change until
    // writeOut is done.
    Contents contents(n);
    std::vector<std::u16string_view> names(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = entries_[i];
        names[i] = e.name;
        if (i == changed)
            contents[i] = changedData;
        else if (e.size < kMiniStreamCutoff)
            contents[i] = e.smallData;
        else {
            kept[i].resize(e.size);
            if (!readAll(fd_, kept[i].data(), e.size, e.fileOffset, ec)) return false;
            contents[i] = kept[i];
        }
    }
    Layout layout;
    if (!planLayout(contents, layout, ec)) return false;
    const Placement placement = place(layout, contents);
    const std::vector<uint8_t> head = buildHead(layout, placement, names, contents);
    if (!writeOut(fd_, head, contents, placement.offsets, ec)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = entries_[i];
        const auto& c = contents[i];
        if (c.size() < kMiniStreamCutoff) {
            // For an unchanged small stream c views smallData itself, and assigning a vector from
            // its own elements is not allowed.
            if (i == changed) e.smallData.assign(c.begin(), c.end());
        } else {
            e.smallData.clear();
        }
        e.size = c.size();
        // Recorded for unchanged streams too, since a change in front of them moves them.
        e.fileOffset = placement.offsets[i];
    }
    return true;
}

} // namespace varnik::storage
