// Fuzz target of the dated .klbd files: the time search over one file and the
// read of a stream's structures from the parts of an interval. The input is
// {u8 flags, u16 target (seconds into the hour), u16 span, u32 nanoseconds,
// file}. The file is the rest of the input as it is when bit 0 of the flags is
// set; otherwise the rest is a list of pieces, each a byte c followed by:
// c & 0x80: (c & 0x7F) bytes copied as they are (a torn write, a stray byte);
// else a signed 16-bit step of seconds and one byte of nanoseconds, made into
// a valid structure of 56 + 8 * (c & 0x3F) bytes at that time (c & 0x40 keeps
// the previous time), so the search meets structures it has to accept.
//
// The search is run with each bias, alone and with the steps of another
// search of the same file, which must give the same results; then the file is
// put into a dated tree and its parts of [target, target + span] are found
// and read as a caller of the client would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "impl.h"
#include "tabrix/tabrix.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

// 2024-03-05 10:00:00 UTC: the hour of the tree's one folder.
constexpr uint64_t kHour = 1709632800;

const fs::path& scratch() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "tabrix-fuzz-XXXXXX").string();
        fs::path p = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return p;
    }();
    return dir;
}

std::vector<uint8_t> buildFile(const uint8_t* p, size_t n) {
    std::vector<uint8_t> file;
    int64_t seconds = int64_t(kHour);
    uint32_t ns = 0;
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i++];
        if (c & 0x80) {
            const size_t take = std::min<size_t>(c & 0x7F, n - i);
            file.insert(file.end(), p + i, p + i + take);
            i += take;
            continue;
        }
        if (i + 3 > n) break;
        if (!(c & 0x40)) {
            int16_t step;
            std::memcpy(&step, p + i, 2);
            seconds += step;
            ns = uint32_t(p[i + 2]) * 3921568u; // spread over the second
        }
        i += 3;
        const uint32_t size = 56 + 8 * (c & 0x3F);
        std::vector<uint64_t> words(size / 8);
        auto* h = reinterpret_cast<KytHeader*>(words.data());
        ktOpenStructure(h, 5, size);
        h->device_id = 1;
        h->module_id = 2;
        h->process_id = 3;
        h->channel_id = 4;
        h->seconds = uint64_t(seconds);
        h->nanoseconds = ns;
        ktCloseStructure(h);
        const auto* b = reinterpret_cast<const uint8_t*>(words.data());
        file.insert(file.end(), b, b + size);
    }
    return file;
}

bool same(const tabrix::TimeOffsets& a, const tabrix::TimeOffsets& b) {
    return a.found == b.found && a.first == b.first && a.second == b.second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const uint8_t flags = data[0];
    uint16_t target, span;
    uint32_t ns;
    std::memcpy(&target, data + 1, 2);
    std::memcpy(&span, data + 3, 2);
    std::memcpy(&ns, data + 5, 4);
    ns %= 1000000000u;
    const std::vector<uint8_t> bytes =
        (flags & 1) ? std::vector<uint8_t>(data + 9, data + size) : buildFile(data + 9, size - 9);

    const fs::path root = scratch() / "signal";
    const fs::path dir = root / "2024/03/05/10";
    const fs::path file = dir / "{5-1-2-3-4}.klbd";
    fs::create_directories(dir);
    fs::create_directories(scratch() / "compressed");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    const uint64_t start = kHour + target, end = start + span;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        using tabrix::TimeBias;
        for (TimeBias bias : {TimeBias::Exact, TimeBias::First, TimeBias::Last}) {
            const tabrix::TimeOffsets alone = tabrix::FindTimeOffset(f, 0, bytes.size(), start, ns, bias);
            if (!alone.found || alone.first > alone.second || alone.second > bytes.size() + 1) std::abort();
            // With the steps another search of the file took, as the parts search
            // passes them from a start's search to its end's.
            tabrix::TimeSearchSteps steps;
            tabrix::FindTimeOffset(f, 0, bytes.size(), end, 0, TimeBias::First, &steps);
            if (!same(tabrix::FindTimeOffset(f, 0, bytes.size(), start, ns, bias, &steps), alone))
                std::abort();
        }
        // A range inside the file and an empty one.
        tabrix::FindTimeOffset(f, bytes.size() / 3, bytes.size() / 2, start, ns);
        tabrix::FindTimeOffset(f, 10, 9, start, ns);
        std::fclose(f);
    }

    CTabrix client(varnik::os::utf8ToUtf16(root.string()),
                   varnik::os::utf8ToUtf16((scratch() / "compressed").string()), true);
    float progress = 0;
    client.readStructuresParts(CKytTime(start, ns), CKytTime(end, 0), 0, &progress);
    client.readUniqueStructuresIdsFromStructureParts(5);
    client.openReadStructuresFromFiles(5, STabrelStructureId(1, 2, 3, 4));
    // What is read back is whole structures of the interval, one after another.
    const uint8_t* read = client.getStructuresFromFiles();
    const uint32_t total = client.getStructuresFromFilesSz();
    for (uint32_t at = 0; at < total;) {
        const uint32_t s = tabrix::ValidStructureAt(read + at, total - at);
        if (s == 0) std::abort();
        at += s;
    }
    client.closeReadStructuresFromFiles();
    return 0;
}
