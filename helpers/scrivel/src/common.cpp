#include "common.h"

#include <atomic>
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
std::atomic<unsigned> g_tempCounter{0};
} // namespace

std::string toUtf8(const char16_t* text) {
    if (!text) return {};
    return varnik::os::utf16ToUtf8(std::u16string_view(text));
}

std::u16string toUtf16(std::string_view text) {
    return varnik::os::utf8ToUtf16(text);
}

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

bool OutputFile::createExclusive(const std::string& path) {
    discard();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    path_ = path;
    target_.clear();
    buffer_.reset(new char[kBufferSize]);
    used_ = 0;
    failed_ = false;
    return true;
}

bool OutputFile::createReplacement(const std::string& name, const std::string& modeOf) {
    discard();
    // A link is followed: the file it names is replaced and the link stays.
    std::string target = name;
    struct stat link {};
    if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // A file the user may not write is left alone, as opening it would be refused.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return false;
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = dir + "." + base + "." + std::to_string(::getpid()) + "." +
                           std::to_string(g_tempCounter.fetch_add(1)) + ".tmp";
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            path_ = std::move(temp);
            break;
        }
        if (errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    if (!modeOf.empty()) {
        struct stat st {};
        if (::stat(modeOf.c_str(), &st) == 0) (void)::fchmod(fd_, st.st_mode & 07777);
    }
    target_ = target;
    buffer_.reset(new char[kBufferSize]);
    used_ = 0;
    failed_ = false;
    return true;
}

bool OutputFile::flush() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    if (n == 0) return true; // data may then be null: nothing to copy
    const char* p = static_cast<const char*>(data);
    if (used_ + n > kBufferSize) {
        if (!flush()) return false;
        if (n >= kBufferSize) {
            // Large blocks go straight through.
            while (n > 0) {
                const ssize_t w = ::write(fd_, p, n);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    failed_ = true;
                    return false;
                }
                p += w;
                n -= static_cast<std::size_t>(w);
            }
            return true;
        }
    }
    std::memcpy(buffer_.get() + used_, p, n);
    used_ += n;
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) return false;
    bool ok = !failed_ && flush();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (ok && !target_.empty() && ::rename(path_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(path_.c_str());
    path_.clear();
    target_.clear();
    buffer_.reset();
    return ok;
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }
    path_.clear();
    target_.clear();
    buffer_.reset();
    used_ = 0;
    failed_ = false;
}

} // namespace scrivel
