// Existence checks, directory creation and opening files by path.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "varnik/os/text.h"

namespace holmar {

constexpr std::size_t kMaxPath = 259; // a buffer of 260 units with its terminator

std::u16string u16(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}
std::string toSystem(std::u16string_view path) {
    return varnik::os::utf16ToUtf8(path);
}
std::u16string fromSystem(std::string_view path) {
    return varnik::os::utf8ToUtf16(path);
}

int32_t probeNetworkPath(std::u16string_view path) {
    if (!isNetworkPath(path)) return 1;
    // The whole path can be passed, since pingUtf8 cuts out the host itself. Its positive answers
    // vary, up to 4 for a fresh probe and 5 for a cached one, and are folded to 1 here.
    int32_t r = pingUtf8(toSystem(path), 4);
    if (r == 0) return kfErrHostSilent;
    return r < 0 ? r : 1;
}

namespace {

enum class Want { File, Directory };

// The shared steps of the existence checks; `length` counts the caller's units.
int32_t exists(std::u16string_view path, std::size_t length, Want want) {
    // Also guards the reads of path[0] and path[1] below.
    if (length < 2) return kfErrShortPath;
    if (path[1] == u':') {
        // The check answers 0 for every letter here, so a path such as "c:/x" ends with
        // kfErrNoDrive and never reaches stat.
        int32_t d = kfCheckDriveLetterW(path[0]);
        if (d == 0) return kfErrNoDrive;
        if (d < 0) return d;
    } else if (int32_t p = probeNetworkPath(path); p != 1) {
        return p;
    }
    struct stat st {};
    // Any failure of stat reads as "not there", whether the name is missing or a parent directory
    // may not be searched.
    if (::stat(toSystem(path).c_str(), &st) != 0) return 0;
    bool dir = S_ISDIR(st.st_mode);
    // An object of the other kind gives 0 as well: a directory asked for as a File compares false
    // with true.
    return (want == Want::Directory) == dir ? 1 : 0;
}

bool isDriveForm(std::u16string_view p) {
    return p.size() >= 2 && p[1] == u':';
}

int32_t createNewDirectory(const std::u16string& path) {
    // Only 0, "no such directory", goes on. A directory that already exists returns 1 from here,
    // not kfOk, and the errors of the check pass through unchanged.
    if (int32_t e = exists(path, path.size(), Want::Directory); e != 0) return e;
    if (path.size() > kMaxPath) return kfErrPathCopy;
    std::u16string copy = path;
    // Removes a single trailing separator of either kind: "/a/b/" becomes "/a/b".
    if (!copy.empty() && isSep(copy.back())) copy.pop_back();
    const std::string target = toSystem(copy);
    // The process umask still takes its bits from 0777.
    if (::mkdir(target.c_str(), 0777) == 0) return kfOk;
    if (errno == EEXIST) {
        // Another creator may have won the race; a file of that name is no directory.
        struct stat st {};
        return ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kfOk : kfErrCreateDirectory;
    }
    // mkdir makes the last level only; createPath is what builds the levels above it.
    if (errno == ENOENT) return kfErrNoParent;
    if (errno == EACCES || errno == EPERM) return kfErrAccessDenied;
    return kfErrCreateDirectory;
}

// Creates the directories up to the last '/' and takes the rest as a file name: "/a/b/c.txt" makes
// "/a" and "/a/b", and so does "/a/b/c". Backslashes do not separate levels here.
int32_t createPath(const std::u16string& path) {
    std::size_t last = path.rfind(u'/');
    // A bare file name lies in the current directory, which exists: nothing to create.
    if (last == std::u16string::npos && !path.empty() && path.size() <= kMaxPath) return kfOk;
    if (path.size() < 2) return kfErrShortPath;
    if (path.size() > kMaxPath) return kfErrLongPath;
    // Keeps the trailing slash, so that the walk below also finds a separator behind the deepest
    // directory.
    std::u16string rest = path.substr(0, last + 1);
    if (rest.size() < 2) return kfErrShortPath;
    if (isDriveForm(rest)) {
        int32_t d = kfCheckDriveLetterW(rest[0]);
        if (d == 0) return kfErrNoDrive;
        if (d < 0) return d;
    } else if (int32_t p = probeNetworkPath(rest); p != 1) {
        return p;
    }
    if (exists(rest, rest.size(), Want::Directory) == 1) return kfOk;

    // Starting at 1 skips the leading slash of an absolute path, which has no name before it.
    std::size_t from = 1;
    if (isNetworkPath(rest)) { // never create the server or the share
        std::size_t host = rest.find(u'/', 2);
        std::size_t share = host == std::u16string::npos ? host : rest.find(u'/', host + 1);
        if (share == std::u16string::npos) return kfOk;
        from = share;
    }
    // Walks from the top down, since each level needs its parent: "/a/b/" has separators at 2 and
    // 4 and gives "/a", then "/a/b".
    for (std::size_t sep = rest.find(u'/', from); sep != std::u16string::npos;
         sep = rest.find(u'/', sep + 1)) {
        std::u16string prefix = rest.substr(0, std::min(sep, kMaxPath));
        if (prefix.size() < 2) continue;
        if (isDriveForm(prefix) && kfCheckDriveLetterW(prefix[0]) != 1) continue;
        if (isNetworkPath(prefix) && probeNetworkPath(prefix) != 1) continue;
        // Levels that exist must be passed over here, because createNewDirectory answers 1 for
        // them and the next line ends the walk on anything but 0.
        if (exists(prefix, prefix.size(), Want::Directory) == 1) continue;
        if (int32_t r = createNewDirectory(prefix); r != 0) return r;
    }
    return kfOk;
}

bool badCharacters(std::u16string_view p) {
    for (char16_t c : p)
        if (c == u'*' || c == u'|' || c == u';' || c == u'>' || c == u'?' || c == u'"') return true;
    std::size_t sep = p.find(u'/');
    // A colon may stand only before the first slash. "c:/x" passes this test, while "/a:b" and a
    // bare "a:b" are refused.
    std::size_t colon = p.find(u':', sep == std::u16string_view::npos ? 0 : sep);
    return colon != std::u16string_view::npos;
}

// The encoding named after "ccs", normalised as the run-time wants it.
int32_t normaliseMode(std::u16string mode, std::string& out) {
    std::size_t ccs = mode.find(u"ccs");
    if (ccs != std::u16string::npos) {
        // Skips the character after "ccs", normally '='. For "wt, ccs=UTF-8" the name is "UTF-8",
        // the mode is cut back to "wt, ccs", and the normalised name is appended to that.
        std::u16string name = ccs + 4 <= mode.size() ? mode.substr(ccs + 4) : std::u16string();
        mode.resize(ccs + 3);
        bool utf = name.find(u"UTF") != std::u16string::npos;
        // The name is matched by the pieces it contains, in upper case only: "UTF8" and "UTF-8"
        // both pass, but "utf-8" and "UTF-16BE" end in kfErrEncoding.
        if (utf && name.find(u'8') != std::u16string::npos)
            mode += u"=UTF-8";
        else if (utf && name.find(u"16") != std::u16string::npos && name.find(u"BE") == std::u16string::npos)
            mode += u"=UTF-16LE";
        else if (!utf && name.find(u"UNICODE") != std::u16string::npos)
            mode += u"=UNICODE";
        else
            return kfErrEncoding;
    }
    out = toSystem(mode);
    return kfOk;
}

} // namespace

int32_t openFile(const char16_t* path, const char16_t* mode, int32_t share, FILE** stream) {
    if (!path || !mode || !stream) return kfErrNullPointer;
    *stream = nullptr;
    std::u16string p(path), m(mode);
    if (p.empty() || m.empty()) return kfErrEmptyString;
    if (p.size() > kMaxPath) return kfErrLongPath;
    if (badCharacters(p)) return kfErrBadCharacter;
    std::string normal;
    // The mode is examined before the disk is touched, but its errors are kept back, because the
    // two branches below report them at different points.
    const int32_t encoding = normaliseMode(m, normal);
    OpenMode om;
    const bool parsed = encoding == 0 && parseMode(normal, om);
    // An 'r' in the mode means the file must already exist; other modes may create it, and so get
    // their directory made first.
    if (m.find(u'r') != std::u16string::npos) {
        // The file is checked ahead of the mode, so a missing file is reported as such even when
        // the encoding is wrong too.
        int32_t e = exists(p, p.size(), Want::File);
        if (e == 0) return kfErrNoFile;
        if (e != 1) return e;
        if (encoding != 0) return encoding;
    } else {
        // A mode that cannot open anything makes no directory for it.
        if (encoding != 0) return encoding;
        if (!parsed) return kfErrOpen;
        if (int32_t r = createPath(p); r != 0) return r;
    }
    // Only a read mode can arrive here unparsed, as the other branch has already returned.
    if (!parsed) return kfErrOpen;
    FILE* f = openStream(toSystem(p), om, share);
    if (!f) return kfErrOpen;
    *stream = f;
    return kfOk;
}

int32_t fileExists(const std::u16string& p) {
    return exists(p, p.size(), Want::File);
}
int32_t directoryExists(const std::u16string& p) {
    return exists(p, p.size(), Want::Directory);
}

} // namespace holmar

using holmar::guarded;

VARNIK_EXTERN_C {

    // Linux has no drive letters.
    int32_t kfCheckDriveLetterA(char) {
        return 0;
    }
    int32_t kfCheckDriveLetterW(char16_t) {
        return 0;
    }

    int32_t kfFileExistsA(const char* path) {
        // Follows the same steps as exists() for a file, but on the caller's bytes, which go to
        // stat without conversion.
        return guarded(kfErrAttributes, [&]() -> int32_t {
            if (!path) return kfErrNullPointer;
            std::string_view p(path);
            if (p.size() < 2) return kfErrShortPath;
            if (p[1] == ':') {
                int32_t d = kfCheckDriveLetterA(p[0]);
                if (d == 0) return kfErrNoDrive;
                if (d < 0) return d;
            } else if ((p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\')) {
                int32_t r = kfPingA(path, 4);
                if (r == 0) return kfErrHostSilent;
                if (r < 0) return r;
            }
            struct stat st {};
            if (::stat(path, &st) != 0) return 0;
            return S_ISDIR(st.st_mode) ? 0 : 1;
        });
    }

    int32_t kfFileExistsW(const char16_t* path) {
        return guarded(kfErrAttributes,
                       [&]() -> int32_t { return path ? holmar::fileExists(path) : kfErrNullPointer; });
    }

    int32_t kfDirectoryExists(const char16_t* path) {
        return guarded(kfErrAttributes,
                       [&]() -> int32_t { return path ? holmar::directoryExists(path) : kfErrNullPointer; });
    }

    int32_t kfGetFileSizeInBytes(const char16_t* path, uint32_t* size) {
        return guarded(kfErrAttributes, [&]() -> int32_t {
            if (!size) return kfErrNullPointer;
            *size = 0;
            int32_t e = kfFileExistsW(path);
            if (e == 0) return kfErrNoFile;
            // This also catches a null path, so the conversion below gets a real pointer.
            if (e != 1) return kfErrRead;
            struct stat st {};
            if (::stat(holmar::toSystem(path).c_str(), &st) != 0) return kfErrAttributes;
            // Sizes up to 4,294,967,295 bytes fit the result. From 4,294,967,296 on the shift
            // leaves a nonzero value, and the caller's size stays 0.
            if (static_cast<uint64_t>(st.st_size) >> 32) return kfErrFileTooLarge;
            *size = static_cast<uint32_t>(st.st_size);
            return kfOk;
        });
    }

    int32_t kfCreateNewDirectory(const char16_t* path) {
        return guarded(kfErrCreateDirectory, [&]() -> int32_t {
            return path ? holmar::createNewDirectory(path) : kfErrNullPointer;
        });
    }

    int32_t kfCreatePath(const char16_t* path) {
        return guarded(kfErrCreateDirectory,
                       [&]() -> int32_t { return path ? holmar::createPath(path) : kfErrNullPointer; });
    }

    int32_t kfOpenFileEx(const char16_t* path, const char16_t* mode, int32_t share, FILE** stream) {
        return guarded(kfErrOpen, [&]() -> int32_t { return holmar::openFile(path, mode, share, stream); });
    }

    int32_t kfOpenFile(const char16_t* path, const char16_t* mode, FILE** stream) {
        return kfOpenFileEx(path, mode, kfShareDenyNone, stream);
    }

    int32_t kfOpenFileDeny(const char16_t* path, const char16_t* mode, FILE** stream) {
        return kfOpenFileEx(path, mode, kfShareDenyAll, stream);
    }

    int32_t kfCloseFile(FILE * stream) {
        if (!stream) return kfErrNullPointer;
        // fclose writes out what is still buffered, so an error here can mean lost data. The
        // stream may not be used again in either case.
        return std::fclose(stream) == 0 ? kfOk : kfErrClose;
    }
}
