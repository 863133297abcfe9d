// A save's file, written under a temporary name beside its target and
// renamed over it only when complete, so a save that fails leaves the file
// that was there byte for byte: the suite's replacement-file writer with the
// file functions' codes. Shared by every file the graph writes: its data
// files here and its pictures in the control.
#pragma once

#include <cstdint>
#include <string>

#include "varnik/os/replacement.h"

namespace graphexport {

// The target's folders are made first (kfCreatePath); a target that is a
// symbolic link keeps its link (the file it names is replaced), a replaced
// file keeps its permissions, and leftovers of dead saves in the folder go.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::u16string& target);
    ~ReplacementFile(); // removes the temporary file unless it was renamed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the folders and names the temporary file: kfCreatePath's error, or 0.
    int32_t prepare();
    // A path that opens the temporary file itself ("/proc/self/fd/N"), for
    // the writers and libraries that open by name: the temporary file's own
    // name is never opened again.
    const std::u16string& path() const { return temporary_; }
    // With a status of 0, renames the temporary file over the target
    // (kfErrWrite when that fails); any other status is returned as it is.
    int32_t commit(int32_t status);

private:
    std::u16string target_, temporary_;
    varnik::os::ReplacementFile file_;
};

} // namespace graphexport
