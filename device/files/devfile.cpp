/*
 * Moves files and small memory images between a caller and a device slot, in 512-byte requests and
 * replies of up to 1024 bytes. The exported calls check their arguments, then create a Transfer,
 * whose begin() must return 0 before anything is exchanged and whose destructor releases the slot.
 * A name starting with a colon goes to a memory target, which is written as two copies of one
 * image; other names go to the file store. File reads push bytes into a Sink, which fills a buffer
 * or calls the reader back, and they fall back to a smaller or older request form when the device
 * cannot serve the first.
 */
#include "devfile.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "access.h"

namespace varnik::quorin {

namespace files {

namespace {
// Tells which characters use up the 8 and 3 places of a name. The dot is not among them; validName
// handles it before asking here.
bool counted(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(" !#$%&'()-@^_`{}~").find(char(c)) != std::string_view::npos;
}
} // namespace

// The 12-character limit covers every character, counted or not. The leading-dot test also refuses
// ".", so callers that accept that name compare for it first.
bool validName(std::string_view name) {
    if (name.empty() || name.size() > 12 || name.front() == '.') return false;
    int before = 0, after = 0;
    bool dot = false;
    for (unsigned char c : name) {
        if (c == '.') {
            if (dot) return false;
            dot = true;
            continue;
        }
        if (!counted(c)) continue; // neither counted nor refused
        // Only one counter moves at a time: before until the dot, after from then on. ABCDEFGH.TXT
        // ends at 8 and 3 and passes; ABCDEFGHI fails when before reaches 9.
        if (++(dot ? after : before) > (dot ? 3 : 8)) return false;
    }
    return true;
}

// Takes the lowest bit of each byte first. With n = 0 it returns 0xFFFF without touching data; a
// single zero byte gives 0x40BF.
uint16_t crc16(const uint8_t* data, std::size_t n) {
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace {
// The value keeps the host's byte order, and memcpy lets p sit at any alignment. All four helpers
// follow this, so a reader and a writer of the same field must agree on that order.
void put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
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
void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
} // namespace

// Puts four 16-bit fields before the payload: stored length, form (1 for LZ4, 0 for plain), plain
// length, and the CRC of the plain data. DevFile_SaveFile limits n to 16384, so both lengths fit
// their fields.
std::vector<uint8_t> buildImage(const uint8_t* data, uint32_t n) {
    std::vector<uint8_t> image(8 + std::max<uint32_t>(n, 1));
    int packed = 0;
    if (n > 0) {
        // The output limit is n / 2, and LZ4 returns 0 when the block needs more. For n = 1000 it
        // must fit in 500 bytes; for n = 1 the limit is 0, so the byte is stored plain.
        packed = LZ4_compress_default(reinterpret_cast<const char*>(data),
                                      reinterpret_cast<char*>(image.data() + 8), int(n), int(n / 2));
    }
    uint16_t form = 1;
    if (packed <= 0) { // does not fit in half: kept plain
        form = 0;
        packed = int(n);
        if (n) std::memcpy(image.data() + 8, data, n);
    }
    // Drops the unused room, because writeImage sends the whole vector: 1000 bytes packed to 300
    // leave an image of 308.
    image.resize(8 + size_t(packed));
    put16(image.data(), uint16_t(packed));
    put16(image.data() + 2, form);
    put16(image.data() + 4, uint16_t(n));
    put16(image.data() + 6, crc16(data, n));
    return image;
}

// The CRC comes last because it covers the unpacked data. When it fails, out has already been
// written while *length stays 0, so callers must go by the result and not by the buffer's
// contents.
int32_t openImage(const uint8_t* image, std::size_t n, uint8_t* out, uint32_t capacity, uint32_t* length) {
    *length = 0;
    if (n < 8 || capacity == 0) return kNoTarget;
    const uint32_t stored = get16(image), form = get16(image + 2), plain = get16(image + 4);
    const uint16_t check = get16(image + 6);
    // Only a shortfall is refused here; bytes after the header and its stored payload are ignored.
    if (stored > kMaxImage || stored + 8u > n || plain > capacity) return kNoTarget;
    if (form == 1) {
        int got = LZ4_decompress_safe(reinterpret_cast<const char*>(image + 8), reinterpret_cast<char*>(out),
                                      int(stored), int(std::min(capacity, plain)));
        if (got < 0 || uint32_t(got) != plain) return kNoTarget;
    } else if (form == 0) {
        if (stored != plain) return kNoTarget;
        if (plain) std::memcpy(out, image + 8, plain);
    } else {
        return kNoTarget;
    }
    if (crc16(out, plain) != check) return kNoTarget;
    *length = plain;
    return 0;
}

} // namespace files

using namespace files;
using namespace status;

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kLargeBlock = 1024;
constexpr uint32_t kWindow = 65536;
// A 1024-byte block less the 12 bytes of code, status, length and position that precede the data
// in a windowed reply.
constexpr uint32_t kLargePiece = 1012;
constexpr int kMaxIdle = 10000; // "nothing yet" replies in a row before the device counts as silent
constexpr uint16_t kFileStoreBit = 0x08;

struct MemoryTarget {
    std::string_view name;
    uint16_t first, second;
    bool large; // served only with the large-memory flag
};
// The numbers are the first parts of each target's two copies, and the six areas start 64 parts
// apart, from 1664 to 1984. The largest image, 16384 + 8 bytes, takes 63 parts of up to 264 bytes,
// so it does not reach the next area.
constexpr MemoryTarget kTargets[] = {
    {"#3", 1792, 1920, false}, {"#4", 1856, 1984, false}, {"#5", 1664, 1728, true}};

// Monotonic time, so that setting the system clock cannot upset the flush interval or the rate.
int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A reply or request block of up to 1024 bytes.
struct Block {
    alignas(8) uint8_t b[kLargeBlock] = {};
    uint16_t code() const { return get16(b); }
    uint16_t status() const { return get16(b + 2); }
    uint32_t word(std::size_t at) const { return get32(b + at); }
    static Block request(uint16_t code) {
        Block x;
        put16(x.b, code);
        return x;
    }
    // Writes offsets 8 to 19 at most and adds no terminator; the zeroed block supplies the
    // padding, so call it on a fresh request.
    void putName(std::string_view name) {
        std::memcpy(b + 8, name.data(), std::min<std::size_t>(name.size(), 12));
    }
};

// One call's hold of the device: the lock, the record's facts, the exchanges.
class Transfer {
public:
    // Takes no lock yet. The table is kept by reference and must outlive this object.
    explicit Transfer(const TransferTable& t, int32_t slot) : t_(t), slot_(slot) {}
    // Unlocks only if begin() got as far as locking, so the exported calls can return early at any
    // point.
    ~Transfer() {
        if (locked_) t_.unlock(slot_);
    }
    // Checks the required entries, locks, and reads the record once; the facts kept from it steer
    // the rest of the call. If getData fails, the lock stays held until the destructor runs.
    int32_t begin() {
        if (!t_.lock || !t_.unlock || !t_.getData || !t_.sendCommand || !t_.receiveCommand)
            return kNotSupported;
        t_.lock(slot_);
        locked_ = true;
        // Sized for the larger of the two record sizes getData may write.
        alignas(8) uint8_t rec[2048] = {};
        int32_t r = t_.getData(slot_, rec);
        if (r != 0) return r;
        const auto* info = reinterpret_cast<const _ADC_INFO*>(rec);
        connection_ = info->TypeConnection;
        store_ = (info->OptionFlags & kFileStoreBit) != 0;
        // Both limits are strict: a 24-bit device qualifies at 50,001 but not at 50,000, and a
        // 16-bit one does not qualify at all.
        large_ = t_.memoryTargets && connection_ == 3 && info->BitsADC > 16 && info->MaxFreqADC > 50'000;
        return 0;
    }
    bool network() const { return connection_ == 3; }
    bool hasStore() const { return store_; }
    bool largeMemory() const { return large_; }

    // size goes in as 512 and must come back as 512; another count is an error even when the
    // transport returns 0.
    int32_t send(Block& blk) {
        int32_t size = kBlock;
        int32_t r = t_.sendCommand(slot_, blk.b, &size);
        if (r != 0) return r;
        return size == kBlock ? 0 : kOverflow;
    }
    // The next reply; a reply shorter than 512 bytes is 0x900.
    int32_t receive(Block& blk, int32_t capacity, int32_t* got) {
        // Clears all 1024 bytes, so that nothing of the request or of an earlier reply can pass
        // for part of this one.
        std::memset(blk.b, 0, sizeof blk.b);
        int32_t size = capacity;
        int32_t r = t_.receiveCommand(slot_, blk.b, &size);
        *got = size;
        if (r != 0) return r;
        // After a result of 0 the count lies between 512 and capacity, which is why callers can
        // subtract 8 or 12 from it without going below zero.
        return (size < kBlock || size > capacity) ? kOverflow : 0;
    }
    // A zeroed block first on every round of a network device.
    int32_t poll(Block& reply, int32_t capacity, int32_t* got) {
        if (network()) {
            Block empty;
            int32_t r = send(empty);
            if (r != 0) return r;
        }
        return receive(reply, capacity, got);
    }
    // One request and its reply: the process entry, or send then receive.
    int32_t exchange(Block& blk) {
        // The reply lands in the block that held the request, so a caller that tries again has to
        // build the request anew.
        int32_t size = kBlock;
        if (t_.processCommand) {
            int32_t r = t_.processCommand(slot_, blk.b, &size);
            if (r != 0) return r;
            return size == kBlock ? 0 : kOverflow;
        }
        int32_t r = send(blk);
        if (r != 0) return r;
        int32_t got;
        return receive(blk, kBlock, &got);
    }

private:
    const TransferTable& t_;
    int32_t slot_;
    bool locked_ = false;
    uint16_t connection_ = 0;
    bool store_ = false;
    bool large_ = false;
};

// Where read bytes go: the caller's buffer or the delivery buffer.
class Sink {
public:
    virtual ~Sink() = default;
    // False when the reader asked to stop.
    virtual bool put(const uint8_t* data, std::size_t n) = 0;
};

class BufferSink final : public Sink {
public:
    BufferSink(uint8_t* out, uint32_t capacity) : out_(out), capacity_(capacity) {}
    // Returns true even when full, so the read runs to the file's end and total_ learns the whole
    // size. With capacity 100 and 130 bytes put, filled_ stops at 100 and overflowed() is true.
    bool put(const uint8_t* data, std::size_t n) override {
        std::size_t room = capacity_ > filled_ ? capacity_ - filled_ : 0;
        std::size_t take = std::min(room, n);
        if (take) std::memcpy(out_ + filled_, data, take);
        filled_ += uint32_t(take);
        total_ += n;
        return true;
    }
    uint32_t filled() const { return filled_; }
    bool overflowed() const { return total_ > filled_; }

private:
    uint8_t* out_;
    uint32_t capacity_;
    uint32_t filled_ = 0;
    uint64_t total_ = 0;
};

// The 64 KiB delivery buffer: flushed when full, when the expected total is
// reached, or a second after the last flush.
class Delivery final : public Sink {
public:
    Delivery(KReadFileCallback cb, void* user, uint64_t expected)
        : cb_(cb), user_(user), expected_(expected), buffer_(kWindow), last_(nowNs()) {}
    // Splits input at the buffer's end: with 65,000 bytes held and 1,000 put, 536 go in, the full
    // buffer is flushed and 464 stay. The clock is read for the one-second rule only here, so
    // nothing is flushed while no data arrives.
    bool put(const uint8_t* data, std::size_t n) override {
        while (n && !stopped_) {
            std::size_t take = std::min(n, buffer_.size() - fill_);
            std::memcpy(buffer_.data() + fill_, data, take);
            fill_ += take;
            data += take;
            n -= take;
            if (fill_ == buffer_.size()) flush();
        }
        // An expected_ of 0 means the total is unknown; then only a full buffer or the time causes
        // a flush.
        if (!stopped_ && fill_ &&
            ((expected_ && position_ + fill_ >= expected_) || nowNs() - last_ >= 1'000'000'000))
            flush();
        return !stopped_;
    }
    // The rest, then the closing call.
    bool finish() {
        // A reader that has stopped gets no further call. Otherwise the closing call carries null
        // data, length 0, the total delivered and a rate of 0.
        if (fill_ && !stopped_) flush();
        if (stopped_) return false;
        return cb_(nullptr, 0, uint32_t(position_), 0, user_) == 0;
    }
    bool stopped() const { return stopped_; }

private:
    // The callback gets position_ before it is advanced: the place of the buffer's first byte,
    // counted from the start of this delivery and not from the start of the file.
    void flush() {
        int64_t now = nowNs();
        // At least 1 ns, to keep the division defined. 65,536 bytes in half a second give a rate
        // of 131,072 bytes per second.
        int64_t ticks = std::max<int64_t>(now - last_, 1);
        uint64_t rate = uint64_t(double(fill_) * 1e9 / double(ticks));
        if (cb_(buffer_.data(), uint32_t(fill_), uint32_t(position_),
                uint32_t(std::min<uint64_t>(rate, UINT32_MAX)), user_) != 0)
            stopped_ = true;
        position_ += fill_;
        fill_ = 0;
        // now was taken before the callback ran, so time spent in the callback counts towards the
        // next interval and lowers the next rate.
        last_ = now;
    }
    KReadFileCallback cb_;
    void* user_;
    uint64_t expected_;
    std::vector<uint8_t> buffer_;
    std::size_t fill_ = 0;
    uint64_t position_ = 0;
    int64_t last_;
    bool stopped_ = false;
};

const MemoryTarget* targetOf(std::string_view name) {
    for (const auto& t : kTargets)
        if (name == t.name) return &t;
    return nullptr;
}

// The first reply code that is not "nothing yet".
template <typename Next> int32_t awaitReply(Next next) {
    // next() makes one attempt and returns 1 to be called again; 0 or another code ends the wait.
    // Each call of awaitReply starts with a fresh allowance of 10,000 attempts.
    for (int idle = 0; idle < kMaxIdle; ++idle) {
        int32_t r = next();
        if (r != 1) return r;
    }
    return kOverflow; // the device never answered
}

// ---- memory targets ----

int32_t writeImage(Transfer& x, const std::vector<uint8_t>& image, uint16_t firstPart) {
    // A part shorter than 264 bytes marks the end, so an image of exactly 528 bytes goes out as
    // 264, 264 and a last part of 0.
    std::size_t at = 0;
    for (uint16_t part = firstPart;; ++part) {
        const std::size_t piece = std::min<std::size_t>(kPart, image.size() - at);
        int32_t r = awaitReply([&]() -> int32_t {
            // Built inside the retry because exchange() overwrites the block with the reply.
            Block blk = Block::request(command::kWriteMemory);
            put16(blk.b + 8, part);
            put16(blk.b + 10, uint16_t(piece));
            std::memcpy(blk.b + 12, image.data() + at, piece);
            int32_t e = x.exchange(blk);
            if (e != 0) return e;
            if (blk.code() == 0) return 1; // the same part again
            return (blk.code() != command::kWriteMemory || blk.status() != 0) ? kOverflow : 0;
        });
        if (r != 0) return r;
        at += piece;
        if (piece < kPart) return 0;
    }
}

// Reads the parts of one copy into image; 0, or the transport's or protocol's error.
int32_t readImage(Transfer& x, uint16_t firstPart, std::vector<uint8_t>& image) {
    image.clear();
    for (uint16_t part = firstPart;; ++part) {
        Block blk;
        int32_t r = awaitReply([&]() -> int32_t {
            blk = Block::request(command::kReadMemory);
            put16(blk.b + 8, part);
            int32_t e = x.exchange(blk);
            if (e != 0) return e;
            if (blk.code() == 0) return 1;
            return (blk.code() != command::kReadMemory || blk.status() != 0) ? kOverflow : 0;
        });
        if (r != 0) return r;
        uint32_t piece = blk.word(4);
        if (piece > kPart) return kOverflow; // more than a part holds
        image.insert(image.end(), blk.b + 8, blk.b + 8 + piece);
        if (image.size() >= 2 && get16(image.data()) > kMaxImage) return 0; // no image: the check refuses it
        // A short part ends the image, as in writeImage. The size limit, 33,784 + 8, equals 128
        // full parts and bounds the read when no short part comes.
        if (piece < kPart || image.size() >= kMaxImage + 8) return 0;
    }
}

int32_t saveMemory(Transfer& x, const MemoryTarget& target, const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> image = buildImage(data, length);
    int32_t r = writeImage(x, image, target.first);
    if (r != 0) return r;
    // Starts only after the first copy is completely written, so a failure during the first leaves
    // the second as it was.
    return writeImage(x, image, target.second);
}

int32_t readMemory(Transfer& x, const MemoryTarget& target, uint8_t* out, uint32_t* length) {
    const uint32_t capacity = *length;
    *length = 0;
    std::vector<uint8_t> image;
    int32_t r = readImage(x, target.first, image);
    if (r != 0) r = readImage(x, target.second, image); // the other copy, only after a failed read
    if (r != 0) return r;
    return openImage(image.data(), image.size(), out, capacity, length);
}

// ---- files ----

int32_t saveFile(Transfer& x, std::string_view name, const uint8_t* data, uint32_t length) {
    Block open = Block::request(command::kWriteFileOpen);
    open.putName(name);
    int32_t r = x.exchange(open);
    if (r != 0) return r;
    if (open.code() != command::kWriteFileOpen || open.status() != 0) return kOverflow;
    // A part holds 512 - 8 = 504 bytes, so 1,200 bytes go as 504, 504 and 192. No reply is read
    // between parts; the device's verdict comes with the close. A length of 0 sends only the open
    // and the close.
    for (uint32_t at = 0; at < length;) {
        uint32_t piece = std::min<uint32_t>(504, length - at);
        Block part = Block::request(command::kWriteFilePart);
        put32(part.b + 4, piece);
        std::memcpy(part.b + 8, data + at, piece);
        r = x.send(part);
        if (r != 0) return r;
        at += piece;
    }
    Block close = Block::request(command::kWriteFileClose);
    r = x.send(close);
    if (r != 0) return r;
    int32_t got;
    r = x.receive(close, kBlock, &got);
    if (r != 0 && r != kBadArgument) return r; // a receive result of 2 counts as received
    if (close.code() == 0) return 0;
    // A device that could not keep the file says so in the status: not a success.
    return (close.code() == command::kWriteFileClose && close.status() == 0) ? 0 : kOverflow;
}

// The older devices' read: 272, then pieces 273 until 274.
int32_t readOlder(Transfer& x, std::string_view name, Sink& sink, uint32_t offset, uint32_t length) {
    Block open = Block::request(command::kReadFile);
    open.putName(name);
    int32_t r = x.exchange(open);
    if (r != 0) return r;
    if (open.code() != command::kReadFile) return kOverflow;
    if (open.status() != 0) return kNoTarget;
    // The request carries no range, so pieces are counted from the file's first byte and the loop
    // itself drops what lies before offset.
    uint64_t at = 0; // file position of the next byte
    const uint64_t end = length ? uint64_t(offset) + length : UINT64_MAX;
    for (;;) {
        Block reply;
        int32_t got = 0;
        r = awaitReply([&]() -> int32_t {
            int32_t e = x.poll(reply, kLargeBlock, &got);
            if (e != 0) return e;
            return reply.code() == 0 ? 1 : 0;
        });
        if (r != 0) return r;
        if (reply.code() == command::kReadFileEnd) return 0;
        if (reply.code() != command::kReadFilePart) return kOverflow;
        uint32_t piece = reply.word(4);
        if (piece > uint32_t(got - 8)) return kOverflow;
        // The part of the piece inside the asked range.
        uint64_t from = std::max<uint64_t>(at, offset), to = std::min<uint64_t>(at + piece, end);
        // With offset 1000 and length 100, a 504-byte piece at position 504 gives from = 1000 and
        // to = 1008: 8 bytes, starting 496 into the piece. A piece wholly before offset has from
        // >= to and is skipped.
        if (from < to && !sink.put(reply.b + 8 + (from - at), std::size_t(to - from))) return 0;
        at += piece;
        if (at >= end) return 0;
    }
}

// Older and Smaller are reported before any byte reaches the sink, so readFile can start over
// without handing the reader duplicates.
enum class Windowed { Done, Older, Smaller };

// The windowed read (282): 0 with `how` Done, or Older when the device does
// not know the request, or Smaller when its replies came cut to 512 bytes.
int32_t readWindows(Transfer& x, std::string_view name, Sink& sink, uint32_t offset, uint32_t length,
                    bool large, Windowed& how) {
    how = Windowed::Done;
    uint64_t running = offset;
    uint64_t left = length; // 0: to the end
    bool first = true;
    for (;;) {
        // For a length of 100,000 the windows are 65,536 and 34,464 bytes. With length 0, full
        // windows follow one another until an empty piece marks the end.
        const uint32_t window = uint32_t(length ? std::min<uint64_t>(left, kWindow) : kWindow);
        Block req = Block::request(command::kReadFileWindow);
        // Counts the bytes after the 8-byte head: the fields end at offset 32, which gives 24, and
        // the optional piece size adds 4.
        put32(req.b + 4, large ? 28 : 24);
        req.putName(name);
        put32(req.b + 24, uint32_t(running));
        put32(req.b + 28, window);
        if (large) put32(req.b + 32, kLargePiece);
        int32_t r = x.send(req);
        if (r != 0) return r;
        uint32_t inWindow = 0;
        while (inWindow < window) {
            Block reply;
            int32_t got = 0;
            r = awaitReply([&]() -> int32_t {
                int32_t e = x.receive(reply, kLargeBlock, &got);
                if (e != 0) return e;
                return reply.code() == 0 ? 1 : 0;
            });
            if (r != 0) return r;
            if (reply.code() != command::kReadFileWindow) {
                // A foreign code means an unknown request only on the first reply; once a piece
                // has been accepted it is an error.
                if (!first) return kOverflow;
                how = Windowed::Older;
                return 0;
            }
            if (reply.status() != 0) return kNoTarget;
            const uint32_t announced = reply.word(4);
            if (announced < 4) return kOverflow;
            // The announced length includes the 4-byte position at offset 8, so 504 stands for 500
            // data bytes and 4 for none.
            const uint32_t piece = announced - 4;
            // A 512-byte reply has room for 504 bytes after its head, so a larger announcement,
            // such as 1,016, cannot have arrived whole.
            if (first && large && got == kBlock && announced > 504) {
                // The transport cut the large reply: drain what follows, then ask for 512-byte replies.
                for (int i = 0; i < kMaxIdle; ++i) {
                    if (x.receive(reply, kLargeBlock, &got) != 0 || reply.code() == 0 || reply.word(4) == 4)
                        break;
                }
                how = Windowed::Smaller;
                return 0;
            }
            first = false;
            if (piece == 0) return 0; // the end of the file
            // Each piece must start where the previous one ended, so a lost or repeated reply ends
            // the read instead of shifting the data.
            if (reply.word(8) != running) return kOverflow;
            if (piece > uint32_t(got - 12)) return kOverflow;
            uint32_t take = piece;
            // The last piece may run past the asked range: with length 700 and 500-byte pieces,
            // the second hands only 200 bytes to the sink.
            if (length) take = uint32_t(std::min<uint64_t>(take, left - inWindow));
            if (!sink.put(reply.b + 12, take)) return 0;
            running += piece;
            inWindow += piece;
            if (length && inWindow >= left) return 0;
        }
        if (length) {
            left -= window;
            if (left == 0) return 0;
        }
    }
}

int32_t readFile(Transfer& x, std::string_view name, Sink& sink, uint32_t offset, uint32_t length) {
    Windowed how;
    // Network devices are asked for large replies first. The retry passes false for large and so
    // cannot report Smaller again, but either attempt can report Older and lead to readOlder.
    int32_t r = readWindows(x, name, sink, offset, length, x.network(), how);
    if (r == 0 && how == Windowed::Smaller) r = readWindows(x, name, sink, offset, length, false, how);
    if (r == 0 && how == Windowed::Older) r = readOlder(x, name, sink, offset, length);
    return r;
}

int32_t listFiles(Transfer& x, const TransferTable& t, KReadFileCallback cb, void* user) {
    Block head = Block::request(command::kListFiles);
    int32_t r = x.exchange(head);
    if (r != 0) return r;
    if (head.code() != command::kListFiles) return kOverflow;
    if (head.status() != 0) return kNoTarget;
    // The head gives the listing's size in bytes: 72 means 3 entries, and the root entry added
    // below brings the expected total to 96.
    const uint32_t entries = head.word(4) / kEntry;
    Delivery out(cb, user, uint64_t(entries + 1) * kEntry);
    uint8_t root[kEntry] = {};
    root[0] = '/';
    root[13] = 16; // a directory
    if (!out.put(root, kEntry)) return 0;
    uint32_t came = 0;
    // Not reset inside the loop, so empty polls and replies without entries add up over the whole
    // listing.
    int idle = 0;
    while (came < entries) {
        Block reply;
        int32_t got = 0;
        r = x.poll(reply, kLargeBlock, &got);
        if (r != 0) return r;
        if (reply.code() == 0) {
            if (++idle >= kMaxIdle) return kOverflow;
            continue;
        }
        if (reply.code() != command::kListFilesMore) break;
        // Entries are counted only within what the reply holds.
        uint32_t n = std::min({reply.word(4) / kEntry, uint32_t(got - 8) / kEntry, entries - came});
        if (n == 0 && ++idle >= kMaxIdle) return kOverflow;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t entry[kEntry];
            std::memcpy(entry, reply.b + 8 + i * kEntry, kEntry);
            // The root entry went out before this loop, so it keeps its directory mark in byte 13
            // either way.
            if (!t.rawEntries) entry[12] = entry[13] = 0;
            if (!out.put(entry, kEntry)) return 0;
        }
        came += n;
    }
    out.finish();
    return 0;
}

} // namespace

// Arguments and target names are checked before the Transfer exists, so a call refused for them
// does not touch the device or its lock.
int32_t DevFile_SaveFile(const TransferTable& t, int32_t slot, const char* name, const void* data,
                         uint32_t length) {
    if (!name) return kBadArgument;
    std::string_view n(name);
    if (length && !data) return kBadArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!n.empty() && n.front() == ':') {
        if (length > kMaxMemoryData) return kBadArgument;
        const MemoryTarget* target = targetOf(n.substr(1));
        if (!t.memoryTargets || !target) return kNoTarget;
        Transfer x(t, slot);
        int32_t r = x.begin();
        if (r != 0) return r;
        if (target->large && !x.largeMemory()) return kNoTarget;
        return saveMemory(x, *target, bytes, length);
    }
    if (length > kMaxFile) return kBadArgument;
    if (n != "." && !validName(n)) return kBadArgument;
    Transfer x(t, slot);
    int32_t r = x.begin();
    if (r != 0) return r;
    if (!x.hasStore()) return kNoStore;
    // Tested after hasStore(), so a device without a file store answers kNoStore even for this
    // name.
    if (n == ".") return kNoTarget;
    return saveFile(x, n, bytes, length);
}

int32_t DevFile_ReadFile(const TransferTable& t, int32_t slot, const char* name, void* buffer,
                         uint32_t* length) {
    if (!name || !buffer || !length) return kBadArgument;
    const uint32_t capacity = *length;
    *length = 0;
    // The capacity was saved and *length cleared first, so a refusal from here on leaves 0 there.
    if (capacity < 1 || capacity > kMaxFile) return kBadArgument;
    std::string_view n(name);
    auto* out = static_cast<uint8_t*>(buffer);
    if (!n.empty() && n.front() == ':') {
        const MemoryTarget* target = targetOf(n.substr(1));
        if (!t.memoryTargets || !target) return kNoTarget;
        Transfer x(t, slot);
        int32_t r = x.begin();
        if (r != 0) return r;
        if (target->large && !x.largeMemory()) return kNoTarget;
        *length = capacity;
        return readMemory(x, *target, out, length);
    }
    if (n != "." && !validName(n)) return kBadArgument;
    Transfer x(t, slot);
    int32_t r = x.begin();
    if (r != 0) return r;
    if (!x.hasStore()) return kNoStore;
    if (n == ".") return kNoTarget;
    BufferSink sink(out, capacity);
    // Offset 0 and length 0 ask for the whole file. *length is then set whatever the result, so
    // after an error it counts the bytes that did arrive.
    r = readFile(x, n, sink, 0, 0);
    *length = sink.filled();
    if (r == 0 && sink.overflowed()) return kNoTarget; // the buffer holds the file's first bytes
    return r;
}

// The callback runs while the slot's lock is held, so it must not wait for another thread that
// needs the same slot. A reader that stops early gets a result of 0 but no closing call.
int32_t DevFile_ReadFileEx(const TransferTable& t, int32_t slot, const char* name, uint32_t offset,
                           uint32_t length, KReadFileCallback callback, void* user) {
    if (!name || !callback) return kBadArgument;
    std::string_view n(name);
    if (!n.empty() && n.front() == ':') return kNoTarget;
    if (n == ".") {
        if (offset || length) return kBadArgument;
    } else if (!validName(n)) {
        return kBadArgument;
    }
    Transfer x(t, slot);
    int32_t r = x.begin();
    if (r != 0) return r;
    if (!x.hasStore()) return kNoStore;
    if (n == ".") return listFiles(x, t, callback, user);
    // length doubles as the expected total, so the last bytes of a bounded read are flushed as
    // soon as they arrive; 0 leaves them to finish().
    Delivery out(callback, user, length);
    r = readFile(x, n, out, offset, length);
    if (r == 0 && !out.stopped()) out.finish();
    return r;
}

} // namespace varnik::quorin
