// A save's temporary file beside its target, renamed over it when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ExportInternal.h"
#include "holmar/holmar.h"
#include "varnik/os/text.h"

namespace graphexport {

namespace {

// The file functions take paths below this many UTF-16 units.
constexpr std::size_t kPathUnits = 260;

std::atomic<unsigned> temporaryCounter{0};

// The file a target stands for: the file a symbolic link names, so the save
// replaces that file and the link stays.
std::string resolvedTarget(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char resolved[PATH_MAX];
    if (!::realpath(target.c_str(), resolved)) return target; // a dangling link is replaced itself
    return resolved;
}

} // namespace

ReplacementFile::ReplacementFile(const std::u16string& target) : target_(target) {}

ReplacementFile::~ReplacementFile() {
    if (!temporary_.empty() && !committed_) std::remove(temporaryUtf8_.c_str());
}

int32_t ReplacementFile::prepare() {
    try {
        // A bare file name has no folder to create; the writers report real failures.
        if (target_.find(u'/') != std::u16string::npos) {
            if (const int32_t made = kfCreatePath(target_.c_str()); made != kfOk) return made;
        }
        realTarget_ = resolvedTarget(pathUtf8(target_));
        const std::size_t slash = realTarget_.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : realTarget_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? realTarget_ : realTarget_.substr(slash + 1);
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter++);
        temporaryUtf8_ = folder + "." + name + "." + tag + ".part";
        temporary_ = varnik::os::utf8ToUtf16(temporaryUtf8_);
        if (temporary_.size() >= kPathUnits) {
            // A long name leaves no room for a suffix: a short name in the same folder.
            temporaryUtf8_ = folder + ".~" + tag + ".part";
            temporary_ = varnik::os::utf8ToUtf16(temporaryUtf8_);
        }
        std::remove(temporaryUtf8_.c_str());
        return kfOk;
    } catch (const std::exception&) {
        return kfErrNoMemory;
    }
}

int32_t ReplacementFile::commit(int32_t status) {
    if (status != kfOk) return status; // the destructor removes what was written
    // A replaced file keeps its permissions.
    struct stat st {};
    if (::stat(realTarget_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(temporaryUtf8_.c_str(), st.st_mode & 07777);
    if (std::rename(temporaryUtf8_.c_str(), realTarget_.c_str()) != 0) return kfErrWrite;
    committed_ = true;
    return kfOk;
}

} // namespace graphexport
