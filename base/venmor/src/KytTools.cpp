// Process tools: event-log messages, the crash report, bounded strings,
// checksums, the program's name and its instance number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "internal.h"
#include "varnik/os/dirs.h"
#include "varnik/os/hold.h"
#include "varnik/os/log.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "venmor/KytTools.h"

namespace os = varnik::os;

namespace {

constexpr int32_t kErrSystem = -1;
constexpr int32_t kErrNull = -10;
constexpr int32_t kErrEmptySize = -14;
// The copy returns this with a shortened, terminated text stored. The append functions also return
// it when there was no room and the buffer is unchanged.
constexpr int32_t kErrCut = -15;
constexpr int32_t kErrMinSize = -18;
constexpr const char* kEventSource = "KYT";
// Counts a terminator, so 259 bytes is the longest report path that passes without shortening the
// program name.
constexpr std::size_t kMaxPath = 260;

// Both strings are empty when the executable's path could not be read, and callers test for that
// instead of catching an exception.
struct ProgramName {
    std::string file, base;
};

const ProgramName& programName() {
    // The static is filled once, even when several threads call at the same moment, so the
    // references handed out keep pointing at the same strings.
    static const ProgramName name = [] {
        ProgramName n;
        try {
            const std::filesystem::path exe = os::executablePath();
            n.file = exe.filename().string();
            // Only a real extension is dropped: "kyt-time" stays whole.
            n.base = exe.has_extension() ? exe.stem().string() : n.file;
        } catch (...) {
            // The failure is stored as empty names. If the exception left the initialiser, the
            // static would stay unbuilt and the next call would run the lookup again.
            n = {};
        }
        return n;
    }();
    return name;
}

// Returns limit itself when no terminator lies within the first limit units, which is how callers
// recognise text that is too long or unterminated.
template <typename C> std::size_t boundedLength(const C* s, std::size_t limit) {
    std::size_t n = 0;
    // The limit is tested first, so s[limit] is not read.
    while (n < limit && s[n])
        ++n;
    return n;
}

template <typename C> std::size_t length(const C* s) {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The size is in units of C and includes the terminator. With size 4, "abc" is stored whole and
// gives 0, while "abcd" is stored as "abc" and gives kErrCut.
template <typename C> int32_t stringCopy(C* dst, uint32_t size, const C* src) {
    if (!dst || !src) return kErrNull;
    if (size == 0) return kErrEmptySize;
    // Looks at no more than size units of the source, so a long source need not be terminated
    // within them.
    const std::size_t n = boundedLength(src, size);
    if (n < size) {
        // memmove allows source and destination to overlap. The terminator is written separately
        // because n does not count it.
        std::memmove(dst, src, n * sizeof(C));
        dst[n] = 0;
        return 0;
    }
    std::memmove(dst, src, (size - 1) * sizeof(C));
    dst[size - 1] = 0;
    return kErrCut;
}

// Unlike the copy, this measures the whole source, so src must be terminated. With size 6 and
// "abc" stored, room is 3: "de" fits exactly, while "def" leaves "abcde" and gives kErrCut.
template <typename C> int32_t stringAppend(C* str, uint32_t size, const C* src) {
    if (!str || !src) return kErrNull;
    if (size == 0) return kErrMinSize;
    // The existing text is measured within the buffer only: an unterminated
    // buffer counts as full.
    const std::size_t used = boundedLength(str, size);
    const std::size_t room = used >= size ? 0 : size - used;
    const std::size_t n = length(src);
    if (room >= n + 1) {
        std::memmove(str + used, src, n * sizeof(C));
        str[used + n] = 0;
        return 0;
    }
    // With room 1 the text already fills the buffer up to its terminator, and with room 0 there is
    // no terminator. Neither can take a unit, so the buffer stays as it was.
    if (room >= 2) {
        std::memmove(str + used, src, (room - 1) * sizeof(C));
        str[size - 1] = 0;
    }
    return kErrCut;
}

template <typename C> int32_t appendSymbol(C* str, uint32_t size, C symbol) {
    if (!str) return kErrNull;
    const std::size_t used = boundedLength(str, size);
    // One unit is needed for the symbol and one for the new terminator. A size of 0 also ends
    // here, with kErrCut, where stringAppend gives kErrMinSize.
    if (std::size_t(size) < used + 2) return kErrCut;
    str[used] = symbol;
    str[used + 1] = 0;
    return 0;
}

// Builds a line such as "tool: disk full, code = 5". A code of 0 means there is none, and the
// suffix is left out. Without a program name nothing is logged.
int32_t message(os::Severity severity, const std::string& text, int32_t code) {
    try {
        const ProgramName& name = programName();
        if (name.file.empty()) return kErrSystem;
        std::string line = name.file + ": " + text;
        if (code != 0) line += ", code = " + std::to_string(code);
        return os::eventLog(severity, kEventSource, line) ? 0 : kErrSystem;
    } catch (...) {
        return kErrSystem;
    }
}

// Needs a terminated, non-null text; the exported functions check for null before calling.
std::string fromUtf16(const char16_t* text) {
    return os::utf16ToUtf8(std::u16string_view(text));
}
// Round trip through UTF-16 so an invalid UTF-8 sequence becomes U+FFFD.
std::string fromUtf8(const char* text) {
    return os::utf16ToUtf8(os::utf8ToUtf16(text));
}

// The instance slot this process holds, released when the library unloads
// (or by the kernel when the process dies).
class InstanceSlot {
public:
    int32_t get(uint16_t& number) {
        // Held through the whole search, so two threads asking at once cannot take two slots for
        // one process.
        std::lock_guard lock(mutex_);
        // Once a number has been given, later calls repeat it without touching the table.
        if (number_ != 0) {
            number = number_;
            return 0;
        }
        const ProgramName& name = programName();
        if (name.base.empty()) return kErrSystem;
        // Lower-casing makes copies whose file names differ only in case share one table and one
        // set of hold names.
        const std::string table = os::toLowerUtf8(name.base) + "_NumberSelfExe";
        std::error_code ec;
        const std::filesystem::path dir = os::runtimeDir(ec);
        if (ec || dir.empty()) return kErrSystem;
        // The first copy creates the table and later ones open the same file. O_CLOEXEC keeps the
        // descriptor out of programs this process executes, and O_NOFOLLOW refuses a symbolic link
        // in the table's place.
        const int fd = ::open((dir / table).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return kErrSystem;
        struct stat st {};
        // The file is only ever extended, with zero bytes, so slot bytes written by other copies
        // survive when several start together.
        if (::fstat(fd, &st) != 0 || (st.st_size < off_t(kSlots) && ::ftruncate(fd, off_t(kSlots)) != 0)) {
            ::close(fd);
            return kErrSystem;
        }
        // Searching from the bottom gives the lowest free number, so a released 1 is handed out
        // again before 3.
        for (uint16_t k = 0; k < kSlots; ++k) {
            // The hold, not the byte, decides: a copy killed with its slot
            // byte still 1 has lost its hold, and the slot is free again.
            auto hold = os::Hold::tryAcquire(table + "." + std::to_string(k + 1));
            if (!hold) continue;
            writeByte(fd, k, 1);
            fd_ = fd;
            // The member keeps the hold after the loop's local is gone; the slot is ours as long
            // as it lives.
            hold_ = std::move(hold);
            slot_ = k;
            // Numbers start at 1, which leaves 0 free to mean that none has been given yet.
            number_ = uint16_t(k + 1);
            number = number_;
            return 0;
        }
        ::close(fd);
        number_ = kSlots; // every slot taken: the shared last number, no slot
        number = number_;
        return 0;
    }

    ~InstanceSlot() {
        // The descriptor is still -1 when no slot was taken, and then there is no byte to mark.
        if (fd_ >= 0) {
            // The byte is marked while the hold is still ours. After releasing it, another copy
            // could take the slot and write 1, and this 255 would overwrite it.
            writeByte(fd_, slot_, 255);
            ::close(fd_);
        }
        hold_.reset();
    }

private:
    static constexpr uint16_t kSlots = 4000;
    // pwrite carries its own offset, so no file position is involved. The result is dropped
    // because the byte is only a record; the hold decides who owns the slot.
    static void writeByte(int fd, uint16_t slot, unsigned char value) {
        const ssize_t w = ::pwrite(fd, &value, 1, off_t(slot));
        (void)w;
    }

    std::mutex mutex_;
    std::unique_ptr<os::Hold> hold_;
    int fd_ = -1;
    uint16_t slot_ = 0;
    // Stays 0 after a failed attempt, so the next call tries again.
    uint16_t number_ = 0;
};

InstanceSlot instanceSlot;

} // namespace

namespace venmor {
const std::string& programFileName() {
    return programName().file;
}
const std::string& programBaseName() {
    return programName().base;
}
} // namespace venmor

extern "C" {

int32_t ktMessageErrorW(const char16_t* text, int32_t code) {
    if (!text) return kErrSystem;
    try {
        // The conversion runs before message() is entered, outside its own try block, so this
        // function needs one too.
        return message(os::Severity::Error, fromUtf16(text), code);
    } catch (...) {
        return kErrSystem;
    }
}
int32_t ktMessageErrorA(const char* text, int32_t code) {
    if (!text) return kErrSystem;
    try {
        return message(os::Severity::Error, fromUtf8(text), code);
    } catch (...) {
        return kErrSystem;
    }
}
int32_t ktMessageWarningW(const char16_t* text, int32_t code) {
    if (!text) return kErrSystem;
    try {
        return message(os::Severity::Warning, fromUtf16(text), code);
    } catch (...) {
        return kErrSystem;
    }
}
int32_t ktMessageWarningA(const char* text, int32_t code) {
    if (!text) return kErrSystem;
    try {
        return message(os::Severity::Warning, fromUtf8(text), code);
    } catch (...) {
        return kErrSystem;
    }
}
int32_t ktMessageInformationW(const char16_t* text) {
    if (!text) return kErrSystem;
    try {
        // Information messages have no code; passing 0 keeps the suffix out of the line.
        return message(os::Severity::Information, fromUtf16(text), 0);
    } catch (...) {
        return kErrSystem;
    }
}
int32_t ktMessageInformationA(const char* text) {
    if (!text) return kErrSystem;
    try {
        return message(os::Severity::Information, fromUtf8(text), 0);
    } catch (...) {
        return kErrSystem;
    }
}

void ktInitCreateDumpWhenException(void) {
    try {
        std::filesystem::path dir;
        // An empty setting counts as absent and falls back to the default log directory.
        if (auto v = os::settings::getString(os::Root::Machine, os::kProductKey, "DirLog"); v && !v->empty())
            dir = *v;
        else
            dir = os::logDir();
        // The date and time are those of the crash, put in by the handler.
        constexpr std::size_t kStampLength = sizeof "_20260101_120000_kyt.dmp" - 1;
        std::string name = programName().base.empty() ? std::string("program") : programName().base;
        // A path that would not fit shortens the program-name part.
        const std::size_t fixed = dir.string().size() + 1 + kStampLength;
        // The stamp is 24 bytes, so a 30-byte directory makes fixed 55. A 210-byte name is then
        // cut to 204, for 259 in all.
        if (fixed + name.size() >= kMaxPath) {
            // When the directory alone uses up the limit, one byte of the name is still kept.
            std::size_t keep = fixed + 1 < kMaxPath ? kMaxPath - 1 - fixed : 1;
            // Never in the middle of a UTF-8 sequence.
            while (keep > 1 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                --keep;
            name.resize(keep);
        }
        os::installCrashHandler(dir, os::CrashNamePattern{os::crashNameLiteral(name) + "_%T_kyt.dmp"});
    } catch (...) {
        // Installing the handler is best effort: a failure ends quietly.
    }
}

int32_t ktStringCopyA(char* destination, uint32_t size, const char* source) {
    return stringCopy(destination, size, source);
}
// The size counts char16_t units, not bytes.
int32_t ktStringCopyW(char16_t* destination, uint32_t size, const char16_t* source) {
    return stringCopy(destination, size, source);
}
int32_t ktStringAppendA(char* string, uint32_t size, const char* source) {
    return stringAppend(string, size, source);
}
int32_t ktStringAppendW(char16_t* string, uint32_t size, const char16_t* source) {
    return stringAppend(string, size, source);
}
int32_t ktStringAppendSymbolA(char* string, uint32_t size, char symbol) {
    return appendSymbol(string, size, symbol);
}
int32_t ktStringAppendSymbolW(char16_t* string, uint32_t size, char16_t symbol) {
    return appendSymbol(string, size, symbol);
}

// The value holds the usual CRC's two bytes swapped, in init as in the result. From init 0 the
// single byte 1 gives 0xC1C0, where the table entry is 0xC0C1. A result can be passed back as init
// to continue over the next block, and length 0 returns init unchanged.
uint16_t ktCRC16(uint16_t init, const void* data, uint32_t length) {
    if (!data) return uint16_t(init | 0xC289);
    // The two Modbus tables are the low and high bytes of the reflected
    // CRC-16 (polynomial 0xA001) table.
    static const auto tables = [] {
        struct {
            uint8_t lo[256], hi[256];
        } t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t.lo[i] = uint8_t(c & 0xFF);
            t.hi[i] = uint8_t(c >> 8);
        }
        return t;
    }();
    uint8_t hi = uint8_t(init >> 8), lo = uint8_t(init & 0xFF);
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t n = 0; n < length; ++n) {
        const uint8_t i = uint8_t(p[n] ^ hi);
        hi = uint8_t(lo ^ tables.lo[i]);
        lo = tables.hi[i];
    }
    return uint16_t(hi << 8 | lo);
}

int32_t ktGetNameSelfExe(char16_t* destination, uint32_t size) {
    if (!destination) return kErrNull;
    // Cleared before the size test, so a one-unit buffer holds an empty string even though the
    // call fails.
    if (size > 0) destination[0] = 0;
    if (size < 2) return kErrMinSize;
    try {
        const std::string& base = programName().base;
        if (base.empty()) return kErrSystem;
        const std::u16string name = os::utf8ToUtf16(base);
        // With size 4, "tool" is stored as "too" and the result is kErrCut; "kyt" fits with its
        // terminator.
        const std::size_t n = name.size() < size ? name.size() : size - 1;
        std::memcpy(destination, name.data(), n * sizeof(char16_t));
        destination[n] = 0;
        return name.size() < size ? 0 : kErrCut;
    } catch (...) {
        destination[0] = 0;
        return kErrSystem;
    }
}

int32_t ktGetNumberSelfExe(uint16_t* number) {
    if (!number) return kErrNull;
    *number = 0;
    try {
        return instanceSlot.get(*number);
    } catch (...) {
        *number = 0;
        return kErrSystem;
    }
}

} // extern "C"

// These overloads stand outside the extern "C" block because functions sharing one name cannot all
// have C linkage.
uint32_t ktCRC32(uint32_t init, const void* data, uint32_t length) {
    if (!data) return init | 0x4E82C289u;
    return venmor::crc32(init, data, length);
}

uint32_t ktCRC32(const char16_t* text) {
    constexpr uint32_t kStart = 0x4E82C289u;
    // Null and empty text both return the start value itself.
    if (!text || !*text) return kStart;
    // UTF-16 units are little-endian in memory on every host we build for.
    return venmor::crc32(kStart, text, length(text) * sizeof(char16_t));
}

uint32_t ktCRC32(const char* text) {
    constexpr uint32_t kStart = 0x4E82C289u;
    if (!text || !*text) return kStart;
    // The terminator is not part of the sum. "ab" covers two bytes here and four in the UTF-16
    // overload, so the two results are not interchangeable.
    return venmor::crc32(kStart, text, std::strlen(text));
}
