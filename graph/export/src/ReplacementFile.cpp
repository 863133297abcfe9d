// A save's temporary file beside its target, renamed over it when complete:
// the suite's replacement-file writer behind the file functions' codes.
#include <cerrno>
#include <exception>

#include "ExportInternal.h"
#include "holmar/holmar.h"
#include "varnik/os/text.h"

namespace graphexport {

ReplacementFile::ReplacementFile(const std::u16string& target) : target_(target) {}

ReplacementFile::~ReplacementFile() = default; // the writer removes an uncommitted file

int32_t ReplacementFile::prepare() {
    try {
        // A bare file name has no folder to create; the writers report real failures.
        if (target_.find(u'/') != std::u16string::npos) {
            if (const int32_t made = kfCreatePath(target_.c_str()); made != kfOk) return made;
        }
        // A target that is no file to replace (a folder) fails as the
        // rename over it would; any other refusal is the open's.
        if (const int e = file_.open(pathUtf8(target_)); e != 0)
            return e == EISDIR || e == EINVAL ? kfErrWrite : kfErrOpen;
        temporary_ = varnik::os::utf8ToUtf16(file_.descriptorPath());
        return kfOk;
    } catch (const std::exception&) {
        return kfErrNoMemory;
    }
}

int32_t ReplacementFile::commit(int32_t status) {
    if (status != kfOk) {
        file_.discard();
        return status;
    }
    return file_.commit() == 0 ? kfOk : kfErrWrite;
}

} // namespace graphexport
