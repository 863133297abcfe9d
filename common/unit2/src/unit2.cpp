/*
 * Holds the rules that both ends of a block share: the names of the block and its two events, the
 * split of the mapping into two payload areas, and the record kinds with their sizes. The size
 * rules rest on kKinds, a table indexed by kind number; kindTraits finds the row, payloadSize
 * computes bytes from it and validShape compares them with a claimed size. Unit2Record carries one
 * payload between these steps, and Reserve has to succeed before bytes are copied into it.
 */
#include "unit2/unit2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace varnik::unit2 {

namespace {

void appendHex(std::string& out, uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%x", v);
    out += buf;
}

// For kinds that may travel either way; in the table the _arr and wrs_ kinds go to the client
// only, guid_ to the server only.
constexpr uint8_t kBoth = kToServer | kToClient;

// Kinds 0 and 1 are states of a view, not records.
constexpr KindTraits kKinds[kKindCount] = {
    {"", 0, 0, false, false, 0},
    {"", 0, 0, false, false, 0},
    {"txt", 0, 2, true, false, kBoth},
    {"32s", 0, 4, false, false, kBoth},
    {"32f", 0, 4, false, false, kBoth},
    {"64f", 0, 8, false, false, kBoth},
    {"32s_arr", 0, 4, true, false, kToClient},
    {"32f_arr", 0, 4, true, false, kToClient},
    {"64f_arr", 0, 8, true, false, kToClient},
    {"wrs_32s", 12, 4, false, false, kToClient},
    {"wrs_32f", 12, 4, false, false, kToClient},
    {"wrs_64f", 16, 8, false, false, kToClient},
    {"wrs_32s_arr", 12, 4, true, false, kToClient},
    {"wrs_32f_arr", 12, 4, true, false, kToClient},
    {"wrs_64f_arr", 12, 8, true, false, kToClient},
    {"guid_", 0, 16, false, false, kToServer},
    {"str", 0, 0, false, true, kBoth},
};

} // namespace

// No part is padded, so the length varies: 0x0A followed by 0xFF gives "aff". The longest name has
// 8 + 4 + 4 + 16 = 32 digits, which is the limit in validBlockName.
std::string blockName(uint32_t data1, uint16_t data2, uint16_t data3, const std::array<uint8_t, 8>& data4) {
    std::string s;
    appendHex(s, data1);
    appendHex(s, data2);
    appendHex(s, data3);
    for (uint8_t b : data4)
        appendHex(s, b);
    return s;
}

std::optional<std::string> newBlockName() {
    uint8_t bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the rest is requested again; an error
    // ends with no name at all.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    // A version-4 identifier, as the system's generator gives.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    uint32_t d1;
    uint16_t d2, d3;
    std::memcpy(&d1, bytes, 4);
    std::memcpy(&d2, bytes + 4, 2);
    std::memcpy(&d3, bytes + 6, 2);
    std::array<uint8_t, 8> d4;
    std::memcpy(d4.data(), bytes + 8, 8);
    return blockName(d1, d2, d3, d4);
}

bool validBlockName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Starts at 1 to pass over the program name, and the first -u decides. The arguments "prog", "-u",
// "1a2b" give kOk and "1a2b"; a -u with nothing after it gives kBadName and leaves name empty.
int32_t blockNameFromArguments(const std::vector<std::string>& arguments, std::string& name) {
    name.clear();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != "-u") continue;
        if (i + 1 >= arguments.size() || !validBlockName(arguments[i + 1])) return kBadName;
        name = arguments[i + 1];
        return kOk;
    }
    return kNoSwitch;
}

std::string paramEventName(std::string_view block) {
    return "Param_" + std::string(block);
}
std::string resultEventName(std::string_view block) {
    return "Result_" + std::string(block);
}

BlockLayout blockLayout(uint32_t paramSize, uint32_t resultSize, std::size_t pageSize) {
    if (paramSize == 0) paramSize = kDefaultParamSize;
    if (resultSize == 0) resultSize = kDefaultResultSize;
    if (pageSize == 0) pageSize = 1;
    const std::size_t raw = std::size_t{paramSize} + resultSize + kReservedBytes;
    const std::size_t size = (raw + pageSize - 1) / pageSize * pageSize;
    // The bytes gained by rounding up to whole pages are shared between the two areas. With raw
    // 5000 and 4096-byte pages the size is 8192, the slack 3192, and each area grows by 1596; an
    // odd slack leaves one byte over.
    const std::size_t half = (size - raw) / 2;
    BlockLayout l;
    l.size = size;
    l.paramCapacity = static_cast<uint32_t>(paramSize + half);
    l.resultCapacity = static_cast<uint32_t>(resultSize + half);
    return l;
}

std::size_t systemPageSize() {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : 4096;
}

// The divisor is read once, on the first call; text that is not a number from 1 to 1000 counts as
// 1. With a divisor of 10, 250 becomes 25, and 5 becomes 1 because the result never drops below 1.
int32_t periodMs(int32_t ms) {
    static const int32_t divisor = [] {
        const char* v = std::getenv("VARNIK_UNIT2_TIME_DIVISOR");
        if (!v) return 1;
        char* end = nullptr;
        const long d = std::strtol(v, &end, 10);
        return end != v && *end == '\0' && d >= 1 && d <= 1000 ? static_cast<int32_t>(d) : 1;
    }();
    return ms / divisor > 0 ? ms / divisor : 1;
}

const KindTraits* kindTraits(uint32_t kind) {
    if (kind < 2 || kind >= kKindCount) return nullptr;
    return &kKinds[kind];
}

// Works in 64 bits so that a large count cannot wrap before the range check. Four values of
// wrs_64f_arr take 12 + 8 * 4 = 44 bytes; for a kind that is no array, count is ignored.
std::optional<uint32_t> payloadSize(Kind kind, uint32_t count) {
    const KindTraits* t = kindTraits(static_cast<uint32_t>(kind));
    if (!t || t->anySize) return std::nullopt;
    const uint64_t n = t->array ? count : 1;
    const uint64_t s = t->head + uint64_t{t->element} * n;
    if (s > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(s);
}

bool validShape(uint32_t kind, uint32_t count, uint32_t size) {
    const KindTraits* t = kindTraits(kind);
    if (!t) return false;
    if (t->anySize) return count == 1;
    if (!t->array && count != 1) return false;
    if (static_cast<Kind>(kind) == Kind::Txt && count == 0) return false; // the terminator counts
    auto s = payloadSize(static_cast<Kind>(kind), count);
    return s && *s == size;
}

// A growable record owns its malloc buffer, while any other only points at memory it never frees.
// The source must lose its pointer here, or both destructors would free the same buffer.
Unit2Record::Unit2Record(Unit2Record&& o) noexcept
    : kind(o.kind), number(o.number), growable(o.growable), count(o.count), size(o.size),
      capacity(o.capacity), data(o.data) {
    o.data = nullptr;
    o.capacity = 0;
    o.clear();
}

Unit2Record& Unit2Record::operator=(Unit2Record&& o) noexcept {
    if (this != &o) {
        if (growable) std::free(data);
        kind = o.kind;
        number = o.number;
        growable = o.growable;
        count = o.count;
        size = o.size;
        capacity = o.capacity;
        data = o.data;
        o.data = nullptr;
        o.capacity = 0;
        o.clear();
    }
    return *this;
}

Unit2Record::~Unit2Record() {
    if (growable) std::free(data);
}

// Growing discards the old payload, so callers fill the buffer afterwards. A record that is not
// growable answers kTooLarge instead, and a failed allocation leaves a null pointer with capacity
// 0.
int32_t Unit2Record::Reserve(uint32_t n) {
    // A growable record always has a buffer, so that an empty payload (an
    // array of 0 values) can be copied on like any other.
    if (capacity >= n && (data || !growable)) return kOk;
    if (!growable) return kTooLarge;
    std::free(data);
    data = std::malloc(n ? n : 1);
    if (!data) {
        capacity = 0;
        return kNoMemory;
    }
    capacity = n;
    return kOk;
}

// An empty source (kind 0) is a valid copy and empties this record too. Each failure also clears
// the record, so a caller never sees an old payload beside an error code.
int32_t Unit2Record::CopyFrom(const Unit2Record& source) {
    if (source.kind == 0) {
        clear();
        return kOk;
    }
    if (!source.data) {
        clear();
        return kNoSource;
    }
    if (int32_t rc = Reserve(source.size); rc != kOk) {
        clear();
        return rc;
    }
    if (source.size) {
        if (!data) {
            clear();
            return kCopyFailed;
        }
        // memmove, because the two buffers are the same one when a record is copied onto itself.
        std::memmove(data, source.data, source.size);
    }
    kind = source.kind;
    number = source.number;
    count = source.count;
    size = source.size;
    return kOk;
}

} // namespace varnik::unit2
