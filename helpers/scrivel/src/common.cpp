/*
 * Converts path and record text for the writers and gathers their output in one 1 MiB buffer ahead
 * of a ReplacementFile. Opening a file drops any earlier uncommitted one; writes then collect in
 * the buffer, and commit empties it before the target is put in place. A failed write sticks:
 * later writes, finish and commit refuse until the object is reopened or discarded.
 */
#include "common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "varnik/os/text.h"

namespace scrivel {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
} // namespace

std::string toUtf8(const char16_t* text) {
    if (!text) return {};
    return varnik::os::utf16ToUtf8(std::u16string_view(text));
}

std::u16string toUtf16(std::string_view text) {
    return varnik::os::utf8ToUtf16(text);
}

// A field filled to capacity needs no terminator. The view points into the field, so the record
// must outlive it.
std::u16string_view fieldText(const char16_t* field, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && field[n] != 0)
        ++n;
    return {field, n};
}

std::string fileFunctionPath(std::string path) {
    if (path.size() == 1 && path[0] != '/') path.insert(0, "./");
    return path;
}

std::u16string fileFunctionPath(const char16_t* path) {
    std::u16string p = path ? std::u16string(path) : std::u16string();
    if (p.size() == 1 && p[0] != u'/') p.insert(0, u"./");
    return p;
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::create(const std::string& path, varnik::os::ReplacementFile::Mode mode) {
    discard();
    if (const int r = file_.open(path, mode); r != 0) {
        errno = r;
        return false;
    }
    buffer_.reset(new char[kBufferSize]);
    used_ = 0;
    failed_ = false;
    return true;
}

bool OutputFile::createExclusive(const std::string& path) {
    return create(path, varnik::os::ReplacementFile::Mode::CreateNew);
}

bool OutputFile::createReplacement(const std::string& name) {
    return create(name, varnik::os::ReplacementFile::Mode::Replace);
}

bool OutputFile::flush() {
    if (used_ == 0) return true;
    if (file_.write(buffer_.get(), used_) != 0) {
        failed_ = true;
        return false;
    }
    used_ = 0;
    return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (!file_.isOpen() || failed_) return false;
    if (n == 0) return true; // data may then be null: nothing to copy
    const char* p = static_cast<const char*>(data);
    // With 1,048,000 bytes held, 1,000 more would pass 1,048,576, so the held bytes go out first
    // and the new ones start at offset 0. The flush also keeps a large direct block behind earlier
    // data.
    if (used_ + n > kBufferSize) {
        if (!flush()) return false;
        if (n >= kBufferSize) {
            // Large blocks go straight through.
            if (file_.write(p, n) != 0) {
                failed_ = true;
                return false;
            }
            return true;
        }
    }
    std::memcpy(buffer_.get() + used_, p, n);
    used_ += n;
    return true;
}

bool OutputFile::finish() {
    return file_.isOpen() && !failed_ && flush();
}

bool OutputFile::commit() {
    if (!file_.isOpen()) return false;
    // EIO stands when an earlier write or this flush failed; a failed file_.commit() replaces it
    // with its own code.
    int error = EIO;
    const bool ok = !failed_ && flush() && (error = file_.commit()) == 0;
    if (!ok) {
        file_.discard();
        // Set after the discard, whose own calls could change errno; PairWriter tests it for
        // EEXIST.
        errno = error;
    }
    buffer_.reset();
    used_ = 0;
    return ok;
}

void OutputFile::discard() {
    file_.discard();
    buffer_.reset();
    used_ = 0;
    failed_ = false;
}

} // namespace scrivel
