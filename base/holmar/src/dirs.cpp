// Deleting, measuring and copying directory trees. Nothing here follows a
// symbolic link: a link is deleted, counted and copied as a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "internal.h"
#include "varnik/os/text.h"

namespace holmar {
namespace {

// Each operation lists a directory into Entry records and then deletes, adds up or copies what it
// found, calling itself for real subdirectories. The exports check their arguments and the
// directory or file first, turn the UTF-16 path into the system's bytes, and run the work through
// guarded. Most A forms convert and call their W form; kfDeleteFileA and kfDeleteDirectoryA hand
// the caller's own bytes to the system call. Directory strings given to list must end in '/',
// because names are appended to them directly.
struct Entry {
    std::string name;
    bool directory; // a real directory, not a link to one
};

// Every entry but "." and ".."; false when the directory cannot be listed.
bool list(const std::string& dir, std::vector<Entry>& out) {
    out.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        // Copied at once, since a later readdir may overwrite the record.
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        // lstat looks at the link itself, so a link to a directory gets false and is later
        // unlinked instead of walked. An entry that cannot be examined gets false too.
        bool isDir = ::lstat((dir + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back({n, isDir});
    }
    ::closedir(d);
    // The listing is complete and the directory closed before the caller acts, so deletions cannot
    // disturb readdir and a deep recursion holds no descriptor per level.
    return true;
}

// "/tmp" becomes "/tmp/" and "/" stays as it is. An empty string would become the root, so call
// this only after kfDirectoryExists has answered 1, as both callers do.
std::string withSlash(const std::u16string& dir) {
    std::string d = toSystem(dir);
    if (d.empty() || d.back() != '/') d += '/';
    return d;
}

// The Windows matcher: '*' any run, '?' one character, case ignored; "*.*"
// matches every name, and a final ".*" also matches a name without that dot.
bool globMatch(const std::u32string& n, std::size_t i, const std::u32string& p, std::size_t j) {
    // On each turn the name before i and the pattern before j have already matched. Case is
    // ignored only because patternMatches passes both texts in upper case.
    while (j < p.size()) {
        if (p[j] == U'*') {
            // A run of stars means the same as one star; skipping it here avoids a level of
            // recursion for each.
            while (j < p.size() && p[j] == U'*')
                ++j;
            if (j == p.size()) return true;
            // Tries every length for the star's run. With name "A.TXT" and pattern "*.TXT", k = 0
            // fails on 'A' against '.', and k = 1 matches the rest.
            for (std::size_t k = i; k <= n.size(); ++k)
                if (globMatch(n, k, p, j)) return true;
            return false;
        }
        // The pattern still wants a character, so "A?" does not match "A".
        if (i == n.size()) return false;
        if (p[j] != U'?' && p[j] != n[i]) return false;
        ++i;
        ++j;
    }
    // The name must be used up as well: pattern "A" does not match "AB".
    return i == n.size();
}

// Works on whole code points, so '?' stands for one character even outside the 16-bit range. Each
// code point gives exactly one, so the length stays the same.
std::u32string upper32(std::string_view utf8) {
    std::wstring w = varnik::os::utf8ToWide(utf8);
    std::u32string u;
    u.reserve(w.size());
    for (wchar_t c : w)
        u.push_back(varnik::os::toUpperSimple(static_cast<char32_t>(c)));
    return u;
}

} // namespace

bool patternMatches(std::string_view name, std::string_view pattern) {
    // Answered before any conversion, as deleteMatching asks once per file.
    if (pattern == "*.*" || pattern == "*") return true;
    std::u32string n = upper32(name), p = upper32(pattern);
    if (globMatch(n, 0, p, 0)) return true;
    // Pattern "LOG.*" fails on the name "log" for want of a dot; the second try uses "LOG" and
    // matches.
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, U".*") == 0)
        return globMatch(n, 0, p.substr(0, p.size() - 2), 0);
    return false;
}

namespace {

std::string patternFor(const std::u16string& extension) {
    std::string e = toSystem(extension);
    // "txt" and ".txt" both give "*.txt". An extension with a dot anywhere gets the star alone, so
    // "tar.gz" gives "*tar.gz", which also matches "mytar.gz".
    std::string pattern = e.empty() ? "*.*" : e.find('.') != std::string::npos ? "*" + e : "*." + e;
    // "log." becomes "*log." and then "*log.*"; a lone "." ends as "*.*" and so matches every
    // file. The pattern is never empty here, which back() needs.
    if (pattern.back() == '.') pattern += '*';
    return pattern;
}

// The files (not directories) of one directory that match; false when any stayed.
bool deleteMatching(const std::string& dir, const std::string& pattern) {
    std::vector<Entry> entries;
    if (!list(dir, entries)) return true; // nothing could be found, so nothing stayed
    bool ok = true;
    // A file that cannot be deleted does not stop the loop; the others are still tried and the
    // failure is kept in ok.
    for (const Entry& e : entries)
        if (!e.directory && patternMatches(e.name, pattern) && ::unlink((dir + e.name).c_str()) != 0)
            ok = false;
    return ok;
}

// Deletes the matching files here, then goes down into the subdirectories. The directories
// themselves stay, even when they end up empty.
bool deleteByExtension(const std::string& dir, const std::string& pattern, bool recursive) {
    if (!recursive) return deleteMatching(dir, pattern);
    std::vector<Entry> entries;
    if (!list(dir, entries)) return true;
    bool ok = true;
    // deleteMatching lists the directory again, so it is called only where there is something
    // besides directories.
    bool hasFiles = false;
    for (const Entry& e : entries)
        hasFiles = hasFiles || !e.directory;
    if (hasFiles) ok = deleteMatching(dir, pattern);
    // Directories whose name starts with a dot are left alone. The call stands to the left of ok,
    // so an earlier failure cannot short-circuit it and skip this subtree.
    for (const Entry& e : entries)
        if (e.directory && e.name[0] != '.') ok = deleteByExtension(dir + e.name + "/", pattern, true) && ok;
    return ok;
}

// Deletes the contents first, because rmdir takes only an empty directory. The path may come with
// or without its final '/', but must not be empty, since back() is called on it.
int32_t deletePath(const std::string& given) {
    std::string dir = given;
    if (dir.back() != '/') dir += '/';
    std::vector<Entry> entries;
    if (!list(dir, entries)) return kfErrDelete; // a tree that cannot be listed is not gone
    bool ok = true;
    for (const Entry& e : entries) {
        if (e.directory) {
            // This holds for directories only: a file such as ".profile" is unlinked below. With a
            // directory kept, rmdir fails and the result is kfErrDelete.
            if (e.name[0] == '.') continue; // kept; the directory itself then stays
            if (deletePath(dir + e.name) != 0) ok = false;
        } else if (::unlink((dir + e.name).c_str()) != 0) {
            ok = false;
        }
    }
    if (::rmdir(given.c_str()) != 0) ok = false;
    return ok ? kfOk : kfErrDelete;
}

// Adds to the totals without resetting them, so the caller sets them to zero first. cluster is a
// divisor and must not be 0.
void treeSize(const std::string& dir, uint64_t cluster, uint64_t& bytes, uint64_t& allocated) {
    std::vector<Entry> entries;
    if (!list(dir, entries)) return;
    for (const Entry& e : entries) {
        std::string p = dir + e.name;
        if (e.directory) {
            // A dot directory is left out with all it holds, while a dot file is counted.
            if (e.name[0] != '.') treeSize(p + "/", cluster, bytes, allocated);
            continue;
        }
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        uint64_t size = static_cast<uint64_t>(st.st_size);
        bytes += size;
        // Rounds up to whole clusters. With a cluster of 4096, 5000 bytes give 9095 / 4096 = 2
        // clusters, or 8192; 4096 bytes stay 4096 and an empty file adds 0.
        allocated += (size + cluster - 1) / cluster * cluster;
    }
}

// Copies one entry (file, link or tree) to target; false when anything failed.
bool copyEntry(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        std::string dest(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(from.c_str(), dest.data(), dest.size());
        if (n < 0) return false;
        // readlink writes no terminator, so its return value sets the length.
        dest.resize(static_cast<std::size_t>(n));
        ::unlink(to.c_str());
        // symlink refuses a name that exists, hence the unlink before it. The link's text is
        // copied unchanged, so a relative link now resolves from its new place.
        return ::symlink(dest.c_str(), to.c_str()) == 0;
    }
    if (S_ISDIR(st.st_mode)) {
        // Filled while writable to its owner, given the source's mode once full:
        // a read-only folder is copied as a read-only folder.
        if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0 && errno != EEXIST) return false;
        // A target directory that already exists was accepted above, so the source's entries are
        // merged into it.
        std::vector<Entry> entries;
        if (!list(from + "/", entries)) return false;
        bool ok = true;
        // The recursive call comes first, so one failed entry does not keep the rest from being
        // copied.
        for (const Entry& e : entries)
            ok = copyEntry(from + "/" + e.name, to + "/" + e.name) && ok;
        // Last, because a mode without write permission would block creating the entries. Unlike
        // mkdir, chmod is not narrowed by the umask.
        return ::chmod(to.c_str(), st.st_mode & 07777) == 0 && ok;
    }
    // Pipes, sockets and devices are not copied and make the whole copy report a failure.
    if (!S_ISREG(st.st_mode)) return false;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

// "/a/b//" becomes "/a/b", but "/" is kept. Callers need this: lstat on a link with a final '/'
// looks at its target, and filename() of such a path is empty.
std::string trimmed(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

} // namespace
} // namespace holmar

using holmar::guarded;

VARNIK_EXTERN_C {

    int32_t kfDeleteFileW(const char16_t* path) {
        return guarded(kfErrDelete, [&]() -> int32_t {
            if (!path) return kfErrNullPointer;
            int32_t e = kfFileExistsW(path);
            // Only 1 means the file is there. A missing file returns 0 and a bad path its negative
            // code, so success has to be 1 here, not kfOk.
            if (e != 1) return e;
            return ::unlink(holmar::toSystem(path).c_str()) == 0 ? 1 : kfErrDelete;
        });
    }

    int32_t kfDeleteFileA(const char* path) {
        return guarded(kfErrDelete, [&]() -> int32_t {
            if (!path) return kfErrNullPointer;
            int32_t e = kfFileExistsA(path);
            if (e != 1) return e;
            return ::unlink(path) == 0 ? 1 : kfErrDelete;
        });
    }

    int32_t kfDeleteDirectoryW(const char16_t* directory) {
        return guarded(kfErrRemoveDirectory, [&]() -> int32_t {
            if (!directory) return kfErrNullPointer;
            int32_t e = kfDirectoryExists(directory);
            if (e != 1) return e;
            if (::rmdir(holmar::toSystem(directory).c_str()) == 0) return kfOk;
            // POSIX allows either errno value for a directory that still has entries.
            return errno == ENOTEMPTY || errno == EEXIST ? kfErrDirectoryNotEmpty : kfErrRemoveDirectory;
        });
    }

    int32_t kfDeleteDirectoryA(const char* directory) {
        return guarded(kfErrRemoveDirectory, [&]() -> int32_t {
            if (!directory) return kfErrNullPointer;
            // The existence check has only a UTF-16 form, so the path is converted for it; rmdir
            // then gets the caller's bytes.
            std::u16string w = holmar::fromSystem(directory);
            int32_t e = kfDirectoryExists(w.c_str());
            if (e != 1) return e;
            if (::rmdir(directory) == 0) return kfOk;
            return errno == ENOTEMPTY || errno == EEXIST ? kfErrDirectoryNotEmpty : kfErrRemoveDirectory;
        });
    }

    int32_t kfDeleteFilesInDirectoryByExtensionW(const char16_t* directory, const char16_t* extension,
                                                 bool recursive) {
        return guarded(kfErrDelete, [&]() -> int32_t {
            if (!directory) return kfErrNullPointer;
            int32_t e = kfDirectoryExists(directory);
            if (e != 1) return e;
            std::string pattern = holmar::patternFor(holmar::u16(extension));
            // kfOk also covers the case where no file matched.
            return holmar::deleteByExtension(holmar::withSlash(directory), pattern, recursive) ? kfOk
                                                                                               : kfErrDelete;
        });
    }

    int32_t kfDeleteAllFilesInDirectoryW(const char16_t* directory) {
        // Not recursive, so only the directory's own files go and its subdirectories stay
        // untouched.
        return kfDeleteFilesInDirectoryByExtensionW(directory, nullptr, false);
    }

    int32_t kfDeletePathW(const char16_t* directory) {
        return guarded(kfErrDelete, [&]() -> int32_t {
            if (!directory) return kfErrNullPointer;
            int32_t e = kfDirectoryExists(directory);
            if (e != 1) return e;
            std::string p = holmar::toSystem(directory);
            struct stat st {};
            // Without its final '/', or lstat would resolve the link and the test below would miss
            // it.
            std::string bare = holmar::trimmed(p);
            if (::lstat(bare.c_str(), &st) == 0 &&
                S_ISLNK(st.st_mode)) // the link goes, not what it points to
                return ::unlink(bare.c_str()) == 0 ? kfOk : kfErrDelete;
            return holmar::deletePath(p);
        });
    }

    int32_t kfGetDirectorySizeInBytesW(const char16_t* directory, uint64_t* bytes, uint64_t* allocated) {
        return guarded(kfErrAccessDenied, [&]() -> int32_t {
            if (!directory || !bytes || !allocated) {
                // Whichever total the caller did give is set to zero, even on this error.
                if (bytes) *bytes = 0;
                if (allocated) *allocated = 0;
                return kfErrNullPointer;
            }
            *bytes = *allocated = 0;
            if (kfDirectoryExists(directory) != 1) return kfErrNoDirectory;
            std::string dir = holmar::withSlash(directory);
            struct statvfs vfs {};
            if (::statvfs(dir.c_str(), &vfs) != 0) return kfErrAccessDenied;
            // f_frsize is the unit the file system counts its blocks in. The fallback to 1
            // prevents a division by zero in treeSize and makes allocated equal bytes.
            uint64_t cluster = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
            if (cluster == 0) cluster = 1;
            holmar::treeSize(dir, cluster, *bytes, *allocated);
            return kfOk;
        });
    }

    int32_t kfCopyFolderW(const char16_t* source, const char16_t* destination) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            if (!source || !destination) return kfErrNullPointer;
            if (kfDirectoryExists(source) == 0) return kfErrNoDirectory;
            std::string from = holmar::trimmed(holmar::toSystem(source));
            std::string to = holmar::trimmed(holmar::toSystem(destination));
            if (from.empty() || to.empty()) return kfErrWrite;
            // The shell's rule: into an existing directory, else as a new one of that name.
            struct stat st {};
            // stat follows links, so a destination that is a link to a directory counts as one.
            // Copying "/src/docs" to an existing "/backup" gives "/backup/docs".
            if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                to += "/" + std::filesystem::path(from).filename().string();
            std::error_code ec;
            // Resolves links and dots, and accepts a path whose last parts do not exist yet, so
            // the comparison below sees real locations.
            auto canonFrom = std::filesystem::weakly_canonical(from, ec);
            auto canonTo = std::filesystem::weakly_canonical(to, ec);
            // From "/a/b", a target "/a/b/c" gives "c" and "/a/b" itself gives ".", both refused;
            // "/a/x" gives "../x" and goes on.
            auto rel = canonTo.lexically_relative(canonFrom);
            if (!rel.empty() && *rel.begin() != "..") return kfErrWrite; // a copy into itself never ends
            // As the shell did, a new destination gets the folders that lead to it.
            std::filesystem::path parent = std::filesystem::path(to).parent_path();
            // Only the parent is made here; copyEntry creates the last directory with the source's
            // mode. A failure here shows up there.
            if (!parent.empty()) std::filesystem::create_directories(parent, ec);
            return holmar::copyEntry(from, to) ? kfOk : kfErrWrite;
        });
    }

    int32_t kfIsFileEmptyW(const char16_t* path, bool textMode) {
        return guarded(kfErrOpen, [&]() -> int32_t {
            if (!path) return kfErrNullPointer;
            if (kfFileExistsW(path) == 0) return kfErrNoFile;
            FILE* f = nullptr;
            if (kfOpenFileEx(path, textMode ? u"rt" : u"rb", kfShareDenyNone, &f) != 0) return kfErrOpen;
            int32_t answer = 0;
            int c = std::getc(f);
            // A UTF-8 byte-order mark is not content: a file of just EF BB BF counts as empty.
            // 0xEF followed by anything else, or by the end, is content.
            if (c == 0xEF) {
                if (std::getc(f) != 0xBB || std::getc(f) != 0xBF) {
                    std::fclose(f);
                    return 0;
                }
                c = std::getc(f);
            }
            answer = c == EOF ? 1 : 0;
            std::fclose(f);
            return answer;
        });
    }

#define HOLMAR_NARROW(s) holmar::fromSystem((s) ? (s) : "").c_str()

    int32_t kfDeleteAllFilesInDirectoryA(const char* directory) {
        // The converted text is a temporary that lives until the call returns. A null directory
        // becomes an empty path, so the W form's null check does not see it. The outer guarded
        // covers the conversion itself.
        return guarded(kfErrDelete,
                       [&]() -> int32_t { return kfDeleteAllFilesInDirectoryW(HOLMAR_NARROW(directory)); });
    }
    int32_t kfDeletePathA(const char* directory) {
        return guarded(kfErrDelete, [&]() -> int32_t { return kfDeletePathW(HOLMAR_NARROW(directory)); });
    }
    int32_t kfGetDirectorySizeInBytesA(const char* directory, uint64_t* bytes, uint64_t* allocated) {
        return guarded(kfErrAccessDenied, [&]() -> int32_t {
            return kfGetDirectorySizeInBytesW(HOLMAR_NARROW(directory), bytes, allocated);
        });
    }
    int32_t kfDeleteFilesInDirectoryByExtensionA(const char* directory, const char* extension,
                                                 bool recursive) {
        return guarded(kfErrDelete, [&]() -> int32_t {
            // A null extension becomes an empty one here, which patternFor turns into "*.*".
            return kfDeleteFilesInDirectoryByExtensionW(HOLMAR_NARROW(directory), HOLMAR_NARROW(extension),
                                                        recursive);
        });
    }
    int32_t kfCopyFolderA(const char* source, const char* destination) {
        return guarded(kfErrWrite, [&]() -> int32_t {
            return kfCopyFolderW(HOLMAR_NARROW(source), HOLMAR_NARROW(destination));
        });
    }
    int32_t kfIsFileEmptyA(const char* path, bool textMode) {
        return guarded(kfErrOpen, [&]() -> int32_t { return kfIsFileEmptyW(HOLMAR_NARROW(path), textMode); });
    }
}
