/*
 * Finds a server program below the install directory and reads the block sizes it declares in a
 * named section of its ELF file, without running it. parse does the reading through a ReadAt
 * callback, so one routine serves both a buffer in memory and an open file. A file it cannot make
 * sense of leaves the sizes at their defaults.
 */
#include "unit2/unit2_program.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "varnik/os/process.h"

namespace varnik::unit2 {

namespace {

namespace fs = std::filesystem;

// Reads `n` bytes at `offset`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, void* out, std::size_t n)>;

// Such a section occupies no bytes in the file, so its offset and size describe nothing that could
// be read.
constexpr uint32_t kShtNobits = 8;

template <class T> bool take(const ReadAt& read, uint64_t offset, T& out) {
    return read(offset, &out, sizeof out);
}

ServerSizes parse(const ReadAt& read, uint64_t fileSize) {
    ServerSizes sizes;
    uint8_t ident[16];
    if (!read(0, ident, sizeof ident)) return sizes;
    if (std::memcmp(ident,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        ident[4] != 2 /* 64-bit */ || ident[5] != 1 /* LE */)
        return sizes;
    uint64_t shoff = 0;
    uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    if (!take(read, 0x28, shoff) || !take(read, 0x3A, shentsize) || !take(read, 0x3C, shnum) ||
        !take(read, 0x3E, shstrndx))
        return sizes;
    // The table's length is compared with what remains after shoff, because adding it to shoff
    // could overflow. 64 is the size of a 64-bit section header.
    if (shentsize < 64 || shnum == 0 || shstrndx >= shnum || shoff > fileSize ||
        uint64_t{shentsize} * shnum > fileSize - shoff)
        return sizes;
    struct Section {
        uint32_t name = 0, type = 0;
        uint64_t offset = 0, size = 0;
    };
    auto section = [&](uint16_t i, Section& s) {
        const uint64_t at = shoff + uint64_t{shentsize} * i;
        return take(read, at, s.name) && take(read, at + 4, s.type) && take(read, at + 0x18, s.offset) &&
               take(read, at + 0x20, s.size) && s.offset <= fileSize && s.size <= fileSize - s.offset;
    };
    Section names;
    if (!section(shstrndx, names) || names.type == kShtNobits) return sizes;
    const std::string_view wanted = kUnit2SizesSection;
    for (uint16_t i = 0; i < shnum; ++i) {
        Section s;
        if (!section(i, s) || s.type == kShtNobits) continue;
        // The name needs room for its terminator as well, which rules out a longer name that
        // merely begins with the wanted text.
        if (s.name >= names.size || names.size - s.name < wanted.size() + 1) continue;
        char text[32];
        if (!read(names.offset + s.name, text, wanted.size() + 1)) continue;
        if (std::string_view(text, wanted.size()) != wanted || text[wanted.size()] != '\0') continue;
        // Only whole entries are read and a shorter tail is ignored. A value of 0 keeps the
        // earlier size, and of two entries with the same name the later one wins.
        for (uint64_t at = 0; at + sizeof(Unit2SizeEntry) <= s.size; at += sizeof(Unit2SizeEntry)) {
            Unit2SizeEntry e;
            if (!read(s.offset + at, &e, sizeof e)) break;
            const std::string_view name(e.name, strnlen(e.name, sizeof e.name));
            if (e.value == 0) continue;
            if (name == kParamSizeName) sizes.param = e.value;
            if (name == kResultSizeName) sizes.result = e.value;
        }
        break;
    }
    return sizes;
}

} // namespace

ServerSizes readServerSizes(std::span<const uint8_t> file) {
    return parse(
        [file](uint64_t offset, void* out, std::size_t n) {
            // Testing offset first keeps the subtraction from wrapping below zero.
            if (offset > file.size() || n > file.size() - offset) return false;
            std::memcpy(out, file.data() + offset, n);
            return true;
        },
        file.size());
}

ServerSizes readServerSizes(const fs::path& program) {
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    ServerSizes sizes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        sizes = parse(
            [fd](uint64_t offset, void* out, std::size_t n) {
                // A short read counts as a failure, so parse never works on a partly filled field.
                return pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
            },
            static_cast<uint64_t>(st.st_size));
    }
    ::close(fd);
    return sizes;
}

// "unit.exe" becomes bin/unit under installDir, and an empty path reports any failure. The name
// must be a single path component, so it cannot lead elsewhere by itself.
fs::path resolveServerProgram(std::string_view name, const fs::path& installDir) {
    constexpr std::string_view kExe = ".exe";
    if (name.size() > kExe.size() && name.substr(name.size() - kExe.size()) == kExe)
        name.remove_suffix(kExe.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || installDir.empty())
        return {};
    const fs::path candidate = installDir / "bin" / fs::path(std::string(name));
    std::error_code ec;
    // canonical follows symbolic links, so a link in bin that points outside the install directory
    // fails the isInside test. The root is resolved too, as the comparison needs both paths in the
    // same form.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path root = fs::canonical(installDir, ec);
    if (ec || !os::isInside(real, root)) return {};
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(real.c_str(), X_OK) != 0) return {};
    return real;
}

} // namespace varnik::unit2
