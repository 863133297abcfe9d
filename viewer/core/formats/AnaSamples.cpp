// The ".ana" sample reader.
#include "formats/AnaSamples.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "document/DocFeedback.h"
#include "formats/SignalDescription.h"
#include "text/UiTextTable.h"

namespace {

// When anyLead is true, AnaFormatOf does not look at floatLead, so its value in that row has no
// effect.
struct EncodingRow {
    char second;    // the format's second character
    bool floatLead; // first character "f" or "F" required (true) or excluded (false)
    bool anyLead;   // the first character does not matter
    AnaFormat format;
};

// The first row must stay first: AnaFormatOf also returns its format for texts shorter than two
// characters. The two "2" rows differ only in floatLead, so one format text can match just one of
// them.
constexpr EncodingRow kEncodings[] = {
    {'1', false, true, {AnaEncoding::Int16, 2}},
    {'2', true, false, {AnaEncoding::Float32, 4}},
    {'2', false, false, {AnaEncoding::Int32, 4}},
};

// Bytes a read call takes at a time: the codes are converted as they come.
constexpr std::size_t kChunk = std::size_t(4) << 20;

// Owns one descriptor for the length of a scope, so each early return or throw in ReadAnaSamples
// closes it. Copying is deleted because two owners would close the same number twice. After a
// failed open, get() is negative and the destructor closes nothing.
class Fd {
public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly n bytes (false on an error or an early end).
bool readAll(int fd, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        // A read may return fewer bytes than asked for, so the loop moves on by what arrived. Each
        // request is capped at 16 MiB.
        const ssize_t r = ::read(fd, p, std::min<std::size_t>(n, std::size_t(16) << 20));
        // A signal that interrupts the call before any data arrives is no failure. It must be
        // tested before the next line, which takes every negative result as an error and 0 as an
        // early end.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Whether n more floats may be had: beyond physical memory they may not.
bool mayHold(std::size_t bytes) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return true;
    // Compares page counts instead of multiplying pages by page size, so the product cannot
    // overflow. When the system does not report its memory, the answer is yes and the allocation
    // itself decides.
    return bytes / static_cast<std::size_t>(size) < static_cast<std::size_t>(pages);
}

template <typename Code>
void appendCodes(const char* bytes, std::size_t count, bool unscaled, double scale, double dc, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        Code c;
        // Copied bytewise because a char buffer promises no alignment for Code; the bytes are
        // taken in the machine's own order.
        std::memcpy(&c, bytes + i * sizeof(Code), sizeof(Code));
        // Scaling is done in double and narrowed once at the end: code 100 with scale 0.5 and dc 1
        // gives 51.
        out[i] = unscaled ? static_cast<float>(c) : static_cast<float>(static_cast<double>(c) * scale + dc);
    }
}

} // namespace

void AdviseHugePages(const void* data, std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (!data || bytes < 4 * kHuge) return;
    // The start is rounded up and the end down to 2 MiB, so only whole huge pages inside the block
    // are advised. A block of 10 MiB at address 5 MiB gives the range from 6 to 14 MiB. The result
    // of madvise is ignored, as the samples are the same without it.
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

AnaFormat AnaFormatOf(const std::string& format) {
    if (format.size() < 2) return kEncodings[0].format;
    const bool floatLead = format[0] == 'f' || format[0] == 'F';
    // "f2" matches the float row; "i2" fails that row on its lead and falls to the 32-bit one.
    // "i4" matches none and gives None.
    for (const EncodingRow& row : kEncodings)
        if (row.second == format[1] && (row.anyLead || row.floatLead == floatLead)) return row.format;
    return {AnaEncoding::None, 0};
}

int AnpBytesPerSample(const std::string& format) {
    if (format.size() < 2) return 2;
    // Keeps the result positive, as MeasureSampleFile divides by it.
    if (format[1] < '1') return 1;
    return 2 * (format[1] - '0');
}

int InfoBytesPerSample(const std::string& format) {
    if (format.size() < 2) return 2;
    return 2 * (format[1] - '0');
}

SampleVector& ReadAnaSamples(const SignalDescription& signal, SampleVector& out, bool raw,
                             DocFeedback* feedback) {
    const AnaFormat format = AnaFormatOf(signal.format);
    if (format.encoding == AnaEncoding::None) return out;
    const Fd fd(signal.anaPath);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    // The division drops an incomplete sample at the end: 7 bytes of 16-bit codes count as 3
    // samples.
    const std::size_t count =
        static_cast<std::size_t>(st.st_size) / static_cast<std::size_t>(format.bytesPerSample);
    if (count == 0) return out;
    // The size to go back to when a read fails, so samples the caller already had are kept.
    const std::size_t before = out.size();
    // The max_size test comes first, so the byte product in the second test cannot overflow.
    // Existing samples count too, since the vector holds both.
    const bool fits = count <= out.max_size() - before && mayHold((before + count) * sizeof(float));

    if (format.encoding == AnaEncoding::Float32) {
        try {
            if (!fits) throw std::bad_alloc();
            // Reserve, advise, resize, in this order: the advice needs the final block, and the
            // resize then neither moves it nor writes to it. The first touch is the read.
            out.reserve(before + count);
            AdviseHugePages(out.data() + before, count * sizeof(float));
            out.resize(before + count);
        } catch (const std::bad_alloc&) {
            if (feedback) feedback->Notice(GetUiTexts()[UiText::kFileTooLarge], GetUiTexts()[UiText::kError]);
            return out;
        }
        if (!readAll(fd.get(), out.data() + before, count * sizeof(float))) out.resize(before);
        return out;
    }

    try {
        if (!fits) throw std::bad_alloc();
        out.reserve(before + count);
        AdviseHugePages(out.data() + before, count * sizeof(float));
    } catch (const std::bad_alloc&) {
        throw SignalFileError("the sample file is too large for memory");
    }
    // The tolerance is relative to scale + 1, so near 1 it is about 0.001: a scale of 1.0009
    // counts as 1, one of 1.002 does not.
    const bool unscaled =
        raw || (signal.dcOffset == 0 && std::fabs(signal.scale - 1) <= 5e-4 * std::fabs(signal.scale + 1));
    // 4 MiB is a multiple of both code sizes, so a chunk never splits a code. A 5 MiB file of
    // 16-bit codes takes two passes, 2097152 codes and then 524288.
    std::vector<char> chunk(std::min(kChunk, count * format.bytesPerSample));
    out.resize(before + count);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(count - done, chunk.size() / format.bytesPerSample);
        if (!readAll(fd.get(), chunk.data(), n * format.bytesPerSample)) {
            // Also drops the chunks converted before the failure: the caller gets the whole file
            // or nothing of it.
            out.resize(before);
            return out;
        }
        float* to = out.data() + before + done;
        if (format.encoding == AnaEncoding::Int16)
            appendCodes<int16_t>(chunk.data(), n, unscaled, signal.scale, signal.dcOffset, to);
        else
            appendCodes<int32_t>(chunk.data(), n, unscaled, signal.scale, signal.dcOffset, to);
        done += n;
    }
    return out;
}
