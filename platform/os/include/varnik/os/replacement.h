// The one way the suite saves a file: the new contents go into a temporary
// file beside the target, created with O_CREAT | O_EXCL | O_NOFOLLOW under a
// name that carries the writer's pid and a random part, written, flushed and
// fsync'ed, given the old file's mode (or the umask's), and renamed over the
// target. Whatever fails on the way removes the temporary file and leaves the
// old file as it was, so a reader finds the old file or the new one, whole.
//
// A target that is a symbolic link keeps its link: the file the link names is
// replaced, in that file's folder. A link that another user planted in a
// sticky shared folder is not followed (as the kernel's protected_symlinks
// rule would refuse it), and the save fails. A target that exists but is not
// a regular file, or that the user may not write, is refused.
//
// Before it creates its temporary file, a writer removes the temporary files
// that dead writers left in the same folder: names of this pattern whose pid
// names no live process, owned by the user. A live writer's file is never
// touched.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace varnik::os {

class ReplacementFile {
public:
    enum class Mode {
        Replace,   // the new file takes the place of the old one
        CreateNew, // the target must not exist when the file is put in place
    };

    ReplacementFile() = default;
    ~ReplacementFile(); // discards unless committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file for `target`: 0, or the errno that stopped it
    // (EACCES for a target that may not be written or a link not to follow,
    // EISDIR / EINVAL for a target that is not a regular file, EEXIST for
    // CreateNew on an existing target). A new file gets `newFileMode`, or
    // 0666 less the umask when it is negative.
    int open(const std::string& target, Mode mode = Mode::Replace, int newFileMode = -1);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The temporary file's name in its folder, and the file it will replace.
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& targetPath() const { return target_; }
    // A name for libraries that take a path: "/proc/self/fd/N", which opens
    // this very file (never whatever the temporary name may come to name).
    std::string descriptorPath() const;

    // Writes all of `data` (0 or the errno; after a failure every later
    // write fails with the first error).
    int write(const void* data, std::size_t size);
    int write(std::string_view text) { return write(text.data(), text.size()); }
    // A stream on a duplicate of the descriptor, for writers that need a FILE*;
    // the caller fcloses it before commit. Null when it cannot be made.
    FILE* openStream();

    // fsyncs, sets the mode and renames over the target (0, or the errno;
    // on failure the temporary file is gone and the old file is as it was).
    int commit();
    // Removes the temporary file; the old file stays.
    void discard();

    // The first error of write, kept for commit.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    Mode mode_ = Mode::Replace;
    bool hadTarget_ = false;
    unsigned modeOfTarget_ = 0;
    std::string target_, temporary_, folder_;
};

// The whole file in one call: 0, or the errno of the step that failed.
int replaceFileContents(const std::string& target, std::string_view bytes,
                        ReplacementFile::Mode mode = ReplacementFile::Mode::Replace, int newFileMode = -1);

// Removes the temporary files of dead writers in `folder` (its path, "" for
// the current folder): the number removed.
int removeDeadReplacementFiles(const std::string& folder);

// Whether `name` (a name in a folder, no slash) is a temporary file of this
// writer, and the pid of the writer that made it.
bool isReplacementFileName(std::string_view name, long* pid = nullptr);

} // namespace varnik::os
