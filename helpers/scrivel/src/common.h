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

namespace scrivel {

std::string toUtf8(const char16_t* text);
std::u16string toUtf16(std::string_view text);
// A zero-terminated text of at most `capacity` units (a record field).
std::u16string_view fieldText(const char16_t* field, std::size_t capacity);

// The file functions refuse a path shorter than two characters, which a name
// in the working directory can be ("x"): such a name is handed over as "./x".
std::string fileFunctionPath(std::string path);
std::u16string fileFunctionPath(const char16_t* path);

// A file written through a buffer with the system calls, so every failure
// (open, short write, close) is seen.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // an uncommitted file is removed

    // Creates `path`, which must not exist. errno is EEXIST when it did.
    bool createExclusive(const std::string& path);
    // Creates a temporary file beside `name` (beside the file it links to, for
    // a link); commit() renames it over that file. False when the file exists
    // and may not be written. When `modeOf` names a file, the new file takes
    // its permissions.
    bool createReplacement(const std::string& name, const std::string& modeOf = {});

    bool write(const void* data, std::size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Flushes and closes, then (for a replacement) renames onto the target.
    bool commit();
    // Closes and removes the file.
    void discard();

private:
    bool flush();

    int fd_ = -1;
    std::string path_;   // the file being written
    std::string target_; // the replacement's final name, empty for an exclusive file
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
