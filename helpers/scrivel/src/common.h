// What the writers share: path text, output files that never leave a
// half-written target behind, and the guard that keeps exceptions inside the
// exported functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varnik/os/replacement.h"

namespace scrivel {

std::string toUtf8(const char16_t* text);
std::u16string toUtf16(std::string_view text);
// A zero-terminated text of at most `capacity` units (a record field).
std::u16string_view fieldText(const char16_t* field, std::size_t capacity);

// The file functions refuse a path shorter than two characters, which a name
// in the working directory can be ("x"): such a name is handed over as "./x".
std::string fileFunctionPath(std::string path);
std::u16string fileFunctionPath(const char16_t* path);

// A file written through a buffer into the suite's replacement-file writer,
// so every failure (create, short write, sync, rename) is seen and a failed
// write leaves no half-written target behind.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an uncommitted file is removed

    // A file that commit() puts at `path`, which must not exist then. errno
    // is EEXIST when it does.
    bool createExclusive(const std::string& path);
    // A file that commit() renames over `name` (over the file it links to,
    // for a link), keeping that file's permissions. False when the file
    // exists and may not be written.
    bool createReplacement(const std::string& name);

    bool write(const void* data, std::size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Writes out what the buffer holds, so that commit has only to put the
    // file in place.
    bool finish();
    // Flushes, syncs and puts the file in place.
    bool commit();
    // Removes the file; what was at the name stays.
    void discard();

private:
    bool create(const std::string& path, varnik::os::ReplacementFile::Mode mode);
    bool flush();

    varnik::os::ReplacementFile file_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Runs an export's body; any exception becomes `onException`.
template <typename F> int32_t guarded(int32_t onException, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

} // namespace scrivel
