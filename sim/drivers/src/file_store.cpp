/*
 * Turns command blocks into operations on files in a directory per node, and queues the answers as
 * ready-made blocks. A block sent to the node is decoded by its leading code, its replies are
 * appended to the session kept under the node's tag, and receive requests take them off the front.
 * A process request does both steps in one call. Written files are gathered in the session's
 * memory between open and close and reach the disk only at the close. One mutex guards the
 * sessions and the set of types.
 */
#include "file_store.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "varnik/os/dirs.h"
#include "varnik/quorin/driver_classes.h"

namespace varnik::sim::files {
namespace {

namespace fs = std::filesystem;
namespace req = quorin::req;

constexpr uint16_t kList = 261, kListMore = 262, kRead = 272, kReadPart = 273, kReadEnd = 274;
constexpr uint16_t kOpen = 278, kPart = 279, kClose = 280, kWindow = 282, kWriteMemory = 512,
                   kReadMemory = 513;
constexpr uint16_t kUnknown = 0xFFFF; // an older device's answer to a request it does not know
constexpr uint32_t kMaxFile = 65536;
constexpr uint32_t kMemoryPart = 264;

// Not recursive: serve calls attached, which locks it too, before taking the lock itself.
std::mutex gMutex;
// The boards that carry the store from the start: families G, A, E, C, D, B.
std::set<int32_t>& types() {
    // Allocated and never freed, so the set stays usable while other static objects are destroyed
    // at exit.
    static auto* s = new std::set<int32_t>{10, 4106, 14, 15, 16, 17, 19};
    return *s;
}

// A node's replies waiting for its receive requests, and the file being written.
struct Session {
    std::deque<std::vector<uint8_t>> replies;
    bool writing = false;
    std::string name;
    std::vector<uint8_t> data;
};
std::map<std::string, Session>& sessions() {
    static auto* m = new std::map<std::string, Session>;
    return *m;
}

// memcpy lets these four helpers work at any offset of a byte block, whatever its alignment.
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

fs::path storeDir(const std::string& tag) {
    std::error_code ec;
    return os::runtimeDir(ec) / "sim-files" / tag;
}
// Two hex digits per byte keep characters such as a slash out of the path: "A/b" becomes "412f62".
std::string hexOf(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
std::string nameOf(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}
// False means the file could not be opened; an empty file gives true and no bytes.
bool readAll(const fs::path& p, std::vector<uint8_t>& out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}
bool writeAll(const fs::path& p, const uint8_t* data, std::size_t n) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    // The bytes go to a ".new" file beside the target and are renamed over it, so a reader finds
    // the old content or the new, not a half-written file. The inner block closes the stream
    // before the rename.
    fs::path tmp = p;
    tmp += ".new";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
        if (!f) return false;
    }
    fs::rename(tmp, p, ec);
    return !ec;
}

std::string requestName(const uint8_t* block) {
    // The thirteenth byte stays zero and ends a name that fills all 12.
    char name[13] = {};
    std::memcpy(name, block + 8, 12);
    return name;
}

// Each reply starts zeroed, so fields a caller does not set read as 0.
std::vector<uint8_t> reply(uint16_t code, uint16_t status, std::size_t size = 512) {
    std::vector<uint8_t> r(size, 0);
    put16(r.data(), code);
    put16(r.data() + 2, status);
    return r;
}

// The head gives the total bytes of entries, then blocks of up to 20 entries follow, since 8 + 20
// * 24 = 488 fits in 512. For 45 files the head says 1,080 and the blocks carry 480, 480 and 120.
// No files, or no directory yet, gives a head with 0 alone.
void listFiles(const std::string& tag, Session& s) {
    std::vector<std::vector<uint8_t>> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(storeDir(tag), ec)) {
        std::string file = e.path().filename().string();
        // Passes over memory parts, unfinished ".new" files, and names longer than 12 characters
        // (24 hex digits), which an entry has no room for.
        if (file.rfind("file-", 0) != 0 || file.size() > 5 + 24 || e.path().extension() == ".new") continue;
        std::vector<uint8_t> entry(24, 0);
        std::string name = nameOf(file.substr(5));
        std::memcpy(entry.data(), name.data(), std::min<std::size_t>(name.size(), 12));
        entry[13] = 0x20; // an archive file
        put32(entry.data() + 16, uint32_t(fs::file_size(e.path(), ec)));
        entries.push_back(entry);
    }
    auto head = reply(kList, 0);
    put32(head.data() + 4, uint32_t(entries.size() * 24));
    s.replies.push_back(head);
    for (std::size_t at = 0; at < entries.size(); at += 20) {
        std::size_t n = std::min<std::size_t>(20, entries.size() - at);
        auto more = reply(kListMore, 0);
        put32(more.data() + 4, uint32_t(n * 24));
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(more.data() + 8 + i * 24, entries[at + i].data(), 24);
        s.replies.push_back(more);
    }
}

// Queues the whole file at once: a start, parts of up to 504 bytes (512 less the 8-byte head) and
// an end. 1,200 bytes make parts of 504, 504 and 192; an empty file makes only the start and the
// end.
void readOlder(const std::string& tag, const std::string& name, Session& s) {
    std::vector<uint8_t> data;
    if (!readAll(storeDir(tag) / ("file-" + hexOf(name)), data)) {
        s.replies.push_back(reply(kRead, 1));
        return;
    }
    s.replies.push_back(reply(kRead, 0));
    for (std::size_t at = 0; at < data.size(); at += 504) {
        std::size_t n = std::min<std::size_t>(504, data.size() - at);
        auto part = reply(kReadPart, 0);
        put32(part.data() + 4, uint32_t(n));
        std::memcpy(part.data() + 8, data.data() + at, n);
        s.replies.push_back(part);
    }
    s.replies.push_back(reply(kReadEnd, 0));
}

// One window of a file: pieces from the offset, and an end mark when the file ends inside it.
void readWindow(const std::string& tag, const uint8_t* block, Session& s) {
    std::vector<uint8_t> data;
    if (!readAll(storeDir(tag) / ("file-" + hexOf(requestName(block))), data)) {
        s.replies.push_back(reply(kWindow, 1));
        return;
    }
    // The field at 32 counts only when the block declares 28 bytes after its 8-byte head, which is
    // just enough to reach byte 36.
    const bool large = get32(block + 4) == 28 && get32(block + 32) >= 1012;
    // With the 12 bytes before the data, the pieces fill blocks of 1,024 or 512 exactly.
    const std::size_t piece = large ? 1012 : 500;
    const uint32_t offset = get32(block + 24);
    const uint32_t length = std::min<uint32_t>(get32(block + 28), kMaxFile);
    // An offset past the end is pulled back to it, so the loop is skipped and only the end mark is
    // queued.
    std::size_t at = std::min<std::size_t>(offset, data.size());
    const std::size_t end = std::min<std::size_t>(data.size(), std::size_t(offset) + length);
    for (; at < end;) {
        std::size_t n = std::min(piece, end - at);
        // A short last piece uses the small block even in a large read. A 1,500-byte file read
        // whole gives 1,012 bytes in a block of 1,024, then 488 in one of 512, then the mark at
        // 1,500.
        auto r = reply(kWindow, 0, 12 + n > 512 ? 1024 : 512);
        // The length covers the 4-byte position as well as the data, so a length of 4 is the end
        // mark.
        put32(r.data() + 4, uint32_t(n + 4));
        put32(r.data() + 8, uint32_t(at));
        std::memcpy(r.data() + 12, data.data() + at, n);
        s.replies.push_back(r);
        at += n;
    }
    if (end == data.size()) {
        auto r = reply(kWindow, 0);
        put32(r.data() + 4, 4);
        put32(r.data() + 8, uint32_t(end));
        s.replies.push_back(r);
    }
}

// A request block: its replies go to the session's queue. False: not a file request.
bool request(const Board& b, const uint8_t* block, Session& s) {
    const uint16_t code = get16(block);
    const fs::path dir = storeDir(b.tag);
    switch (code) {
    case 0: // a network device's empty round during a transfer: nothing to answer
        // Claimed only while replies wait or a file is being written; otherwise the block is left
        // to the caller.
        return !s.replies.empty() || s.writing;
    case kList:
        // A new listing, read or open drops replies the previous transfer left unread, which would
        // otherwise be taken for its own.
        s.replies.clear();
        listFiles(b.tag, s);
        return true;
    case kRead:
        s.replies.clear();
        readOlder(b.tag, requestName(block), s);
        return true;
    case kWindow:
        s.replies.clear();
        if (!b.windowed)
            s.replies.push_back(reply(kUnknown, 1));
        else
            readWindow(b.tag, block, s);
        return true;
    case kOpen:
        s.replies.clear();
        s.writing = true;
        s.name = requestName(block);
        s.data.clear();
        s.replies.push_back(reply(kOpen, s.name.empty() ? 1 : 0));
        return true;
    case kPart: {
        // Capped so that a wrong length cannot read past the 512 bytes that serve has checked.
        uint32_t n = std::min<uint32_t>(get32(block + 4), 504);
        if (s.writing) s.data.insert(s.data.end(), block + 8, block + 8 + n);
        return true; // parts are not answered
    }
    case kClose: {
        // The size is tested before writing, so a file that grew too large leaves the stored one
        // untouched. The session stops writing whether or not this succeeds.
        bool ok = s.writing && s.data.size() <= kMaxFile &&
                  writeAll(dir / ("file-" + hexOf(s.name)), s.data.data(), s.data.size());
        s.writing = false;
        s.replies.push_back(reply(kClose, ok ? 0 : 1));
        return true;
    }
    case kWriteMemory: {
        uint16_t part = get16(block + 8), n = std::min<uint16_t>(get16(block + 10), uint16_t(kMemoryPart));
        bool ok = writeAll(dir / ("part-" + std::to_string(part)), block + 12, n);
        s.replies.push_back(reply(kWriteMemory, ok ? 0 : 1));
        return true;
    }
    case kReadMemory: {
        uint16_t part = get16(block + 8);
        auto r = reply(kReadMemory, 0);
        std::vector<uint8_t> data;
        if (!readAll(dir / ("part-" + std::to_string(part)), data)) data.assign(kMemoryPart, 0xFF); // erased
        data.resize(std::min<std::size_t>(data.size(), kMemoryPart));
        put32(r.data() + 4, uint32_t(data.size()));
        if (!data.empty())
            std::memcpy(r.data() + 8, data.data(), data.size()); // an empty part has no bytes to copy
        s.replies.push_back(r);
        return true;
    }
    default:
        return false;
    }
}

// The queue must not be empty. A reply shorter than the buffer is followed by zeros; one longer is
// cut and its rest dropped.
void pop(Session& s, uint8_t* buf, uint32_t size) {
    const auto& r = s.replies.front();
    std::memset(buf, 0, size);
    std::memcpy(buf, r.data(), std::min<std::size_t>(size, r.size()));
    s.replies.pop_front();
}

} // namespace

void attach(int32_t type) {
    std::lock_guard l(gMutex);
    types().insert(type);
}

bool attached(int32_t type) {
    std::lock_guard l(gMutex);
    return types().count(type) != 0;
}

Outcome serve(const Board& b, uint32_t code, uint8_t* buf, uint32_t size) {
    if (!attached(b.type)) return Outcome::NotMine;
    if (code != req::kSendBlock && code != req::kReceiveBlock && code != req::kProcessBlock)
        return Outcome::NotMine;
    if (!buf || size < 512) return Outcome::Failed;
    std::lock_guard l(gMutex);
    Session& s = sessions()[b.tag];
    if (code == req::kReceiveBlock) {
        // With nothing queued here, the receive request goes back to the caller.
        if (s.replies.empty()) return Outcome::NotMine;
        pop(s, buf, size);
        return Outcome::Done;
    }
    if (!request(b, buf, s)) return Outcome::NotMine;
    // A send leaves its replies for later receive requests. A process request gets the first one
    // at once, in the buffer that held the request, and fetches the others by repeating with code
    // 0.
    if (code == req::kProcessBlock) {
        if (s.replies.empty()) {
            std::memset(buf, 0, 512); // nothing to answer: code 0
        } else {
            pop(s, buf, 512);
        }
    }
    return Outcome::Done;
}

} // namespace varnik::sim::files
