// Firmware identification against the pack, the pack's unpacking and its
// publication. The unpacked pack lives in a private mapping made once per
// process and kept until the process ends; its address, size and table are
// published together and never change afterwards.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <regex>
#include <string>

#include <zstd.h>

#include "common.h"
#include "varnik/knet/firmware.h"

namespace varnik::knet {

namespace {

// Entry n is what eight steps of the bit-reflected CRC-32 division leave of byte n. For n = 128,
// seven plain shifts bring the bit down to 1 and the eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

constexpr uint32_t kUpdatableMajor = 7;
constexpr uint32_t kSmallestImage = 1024;

// A non-null data marks the whole struct as ready, so size and table may be read after it without
// a lock.
struct Published {
    std::atomic<const uint8_t*> data{nullptr};
    std::atomic<std::size_t> size{0};
    FirmwareTable table;
};
Published& published() {
    static Published p;
    return p;
}

// Expects digits alone, as the pattern's groups give. The 64-bit sum is tested after each digit,
// so it cannot wrap before a value above 32 bits is refused; an empty string also fails.
bool decimal(const std::string& digits, uint32_t& out) {
    uint64_t v = 0;
    for (char c : digits) {
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint32_t>(v);
    return !digits.empty();
}

} // namespace

// The start value is taken as it is and the end value inverted, so a start of 0xFFFFFFFF gives the
// common CRC-32. To continue over a second piece, pass the inverted result of the first.
uint32_t FirmwareCrc32(std::span<const uint8_t> data, uint32_t start) {
    uint32_t c = start;
    for (uint8_t b : data)
        c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

const uint8_t* FindFirmwareUpdate(const uint8_t* description, uint32_t* size, std::span<const uint8_t> pack,
                                  const FirmwareTable& table) {
    if (!description || !size || pack.empty() || !table.rows) return nullptr;
    if (description[block::kTypeDataADC] != 1) return nullptr;
    static const std::regex kText(R"(^(Kyt N[QWX][FJY])\s+v(\d+?)\.([^ ])(\d+?)\.([\dA-Fa-f]+)\.(\d{6}).*$)");
    const std::string text = detail::versionText(description);
    std::smatch m;
    if (!std::regex_match(text, m, kText) || m.size() < 7) return nullptr;
    uint32_t major = 0, build = 0, date = 0;
    if (!decimal(m[2].str(), major) || !decimal(m[4].str(), build) || !decimal(m[6].str(), date))
        return nullptr;
    const char letter = m[3].str()[0];
    // The letter is the single character before the build number: "v7.a20" gives 'a' and 20,
    // "v7.912" gives '9' and 12. Digits 0 to 7 there are refused.
    if (major != kUpdatableMajor || (letter >= '0' && letter <= '7')) return nullptr;
    const std::string kind = m[1].str();
    for (const FirmwareImage* row = table.rows; row->kind && row->kind[0] != '\0'; ++row) {
        if (kind != row->kind || row->major != kUpdatableMajor || row->letter != letter) continue;
        // The first row that matches decides: a refusal here ends the search instead of trying
        // later rows. A build equal to newestBuild still passes, a date equal to dateLimit does
        // not.
        if (build > row->newestBuild || date >= row->dateLimit || row->size < kSmallestImage) return nullptr;
        // Added in 64 bits, since a 32-bit sum could wrap and pass the test.
        if (uint64_t(row->offset) + row->size > pack.size()) return nullptr;
        const std::span<const uint8_t> image = pack.subspan(row->offset, row->size);
        if (FirmwareCrc32(image, table.crcStart) != row->checksum) return nullptr;
        *size = row->size;
        // Points into the pack, so the caller must not free it. The size was written just before,
        // after every test had passed.
        return image.data();
    }
    return nullptr;
}

const uint8_t* FindFirmwareUpdate(const uint8_t* description, uint32_t* size) {
    const std::span<const uint8_t> pack = PublishedFirmwarePack();
    if (pack.empty()) return nullptr;
    return FindFirmwareUpdate(description, size, pack, published().table);
}

UnpackedPack UnpackFirmwarePack(std::span<const uint8_t> frame) {
    UnpackedPack out;
    if (frame.empty()) return out;
    const unsigned long long claimed = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (claimed == ZSTD_CONTENTSIZE_UNKNOWN || claimed == ZSTD_CONTENTSIZE_ERROR || claimed == 0 ||
        claimed > kMaxFirmwarePack)
        return out;
    const std::size_t size = static_cast<std::size_t>(claimed);
    // A private mapping of an unnamed memory file: as anonymous memory as any,
    // but /proc/PID/maps names it, so whether a process unpacked the pack can
    // be seen from outside.
    void* view = MAP_FAILED;
    const int fd = memfd_create(kPackMappingName, MFD_CLOEXEC);
    if (fd >= 0) {
        // The new memory file is empty; touching a mapping past its end would raise SIGBUS.
        if (ftruncate(fd, static_cast<off_t>(size)) == 0)
            view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        // The mapping keeps the file alive without the descriptor.
        close(fd);
    }
    if (view == MAP_FAILED)
        view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) return out;
    ZSTD_DCtx* context = ZSTD_createDCtx();
    std::size_t got = 0;
    bool whole = false;
    if (context) {
        got = ZSTD_decompressDCtx(context, view, size, frame.data(), frame.size());
        // A frame that yields fewer bytes than it claimed is dropped too.
        whole = !ZSTD_isError(got) && got == size;
        ZSTD_freeDCtx(context);
    }
    if (!whole) {
        munmap(view, size);
        return out;
    }
    out.data = static_cast<uint8_t*>(view);
    out.size = size;
    return out;
}

// Clearing the struct makes a second call harmless. A published pack must stay mapped, as readers
// hold pointers into it.
void ReleaseUnpackedPack(UnpackedPack& pack) {
    if (pack.data) munmap(pack.data, pack.size);
    pack = {};
}

void PublishFirmwarePack(const UnpackedPack& pack, const FirmwareTable& table) {
    Published& p = published();
    if (!pack.data || p.data.load()) return;
    p.table = table;
    p.size.store(pack.size);
    // Stored last: a reader that sees the pointer also sees the size and table.
    p.data.store(pack.data);
}

std::span<const uint8_t> PublishedFirmwarePack() {
    Published& p = published();
    const uint8_t* data = p.data.load();
    return data ? std::span<const uint8_t>(data, p.size.load()) : std::span<const uint8_t>();
}

} // namespace varnik::knet
