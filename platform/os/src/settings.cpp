// The settings store. Each root is a text file of sections and values:
//
//   ; comment
//   [SOFTWARE/KYT/Varnik]
//   DirConfig=string:/home/user/varnik/config/
//   Count=dword:12
//   Total=qword:12345678901
//   Blob=binary:00ff10
//
// Key parts and value names escape '\', control characters, ']' and '/' (in keys),
// '=' (in names) and blanks at their ends as \xHH; string values escape '\'
// and control characters. A section stands for its key and makes every
// parent exist. Readers take a fresh parse whenever the file changed (every
// write renames a new file into place, so the inode tells; the file a parse
// came from is kept open so its inode number cannot come back); writers hold
// an exclusive lock on a companion file from their read to their rename, and
// write nothing over a file they could not read.
#include "varnik/os/settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace varnik::os {

namespace {

struct Value {
    std::string name;
    ValueKind kind = ValueKind::String;
    std::string text;          // String
    uint64_t number = 0;       // Dword, Qword
    std::vector<uint8_t> data; // Binary
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> children;

    Key* child(std::string_view n) const {
        for (const auto& c : children)
            if (equalsNoCase(c->name, n)) return c.get();
        return nullptr;
    }
    Key* makeChild(std::string_view n) {
        if (Key* c = child(n)) return c;
        children.push_back(std::make_unique<Key>());
        children.back()->name = std::string(n);
        return children.back().get();
    }
    Value* value(std::string_view n) {
        for (auto& v : values)
            if (equalsNoCase(v.name, n)) return &v;
        return nullptr;
    }
};

std::vector<std::string> splitKey(std::string_view key) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : key) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

Key* findKey(Key& root, std::string_view key) {
    Key* k = &root;
    for (const auto& p : splitKey(key)) {
        k = k->child(p);
        if (!k) return nullptr;
    }
    return k;
}

Key* makeKey(Key& root, std::string_view key) {
    Key* k = &root;
    for (const auto& p : splitKey(key))
        k = k->makeChild(p);
    return k;
}

// ---- text form ----

void appendHexEscape(std::string& out, unsigned char c) {
    char buf[5];
    snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

// `special` lists characters escaped anywhere; `ends` escapes blanks at both
// ends and a leading character that would make the line look like something else.
std::string escape(std::string_view s, std::string_view special, bool ends, bool markers = true) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        bool edge = ends && (((i == 0 || i + 1 == s.size()) && (c == ' ' || c == '\t')) ||
                             (markers && i == 0 && (c == ';' || c == '#' || c == '[')));
        if (c < 0x20 || c == 0x7F || c == '\\' ||
            special.find(static_cast<char>(c)) != std::string_view::npos || edge)
            appendHexEscape(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool unescape(std::string_view s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 3 >= s.size() || s[i + 1] != 'x') return false;
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 4, v, 16);
        if (ec != std::errc() || p != s.data() + i + 4) return false;
        out += static_cast<char>(v);
        i += 3;
    }
    return true;
}

const char* kindName(ValueKind k) {
    switch (k) {
    case ValueKind::String:
        return "string";
    case ValueKind::Dword:
        return "dword";
    case ValueKind::Qword:
        return "qword";
    case ValueKind::Binary:
        return "binary";
    }
    return "string";
}

void writeKey(std::ostringstream& out, const Key& k, const std::string& path, bool isRoot) {
    if (!isRoot && (!k.values.empty() || k.children.empty())) out << '[' << path << "]\n";
    if (isRoot && !k.values.empty()) out << "[]\n";
    for (const auto& v : k.values) {
        out << escape(v.name, "=", true) << '=' << kindName(v.kind) << ':';
        switch (v.kind) {
        case ValueKind::String:
            // Blanks at the ends escaped too: editors like to strip them.
            out << escape(v.text, "", true, false);
            break;
        case ValueKind::Dword:
        case ValueKind::Qword:
            out << v.number;
            break;
        case ValueKind::Binary:
            for (uint8_t b : v.data) {
                char buf[3];
                snprintf(buf, sizeof buf, "%02x", b);
                out << buf;
            }
            break;
        }
        out << '\n';
    }
    if (isRoot ? !k.values.empty() : (!k.values.empty() || k.children.empty())) out << '\n';
    for (const auto& c : k.children) {
        std::string childPath =
            path.empty() ? escape(c->name, "]/", false) : path + "/" + escape(c->name, "]/", false);
        writeKey(out, *c, childPath, false);
    }
}

std::string serialize(const Key& root) {
    std::ostringstream out;
    out << "; Varnik settings store: [key] sections, name=kind:value lines (string, dword, qword, "
           "binary).\n\n";
    writeKey(out, root, "", true);
    return out.str();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

template <typename T> bool parseNumber(std::string_view s, T& v) {
    s = trim(s);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    return ec == std::errc() && p == s.data() + s.size();
}

// Returns false on the first line it cannot read; `error` says which.
bool parse(std::string_view text, Key& root, std::string& error) {
    Key* current = nullptr;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = trim(line);
        if (t.empty() || t.front() == ';' || t.front() == '#') continue;
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (t.front() == '[') {
            if (t.back() != ']') return fail("section without ']'");
            std::string_view inner = t.substr(1, t.size() - 2);
            current = &root;
            std::size_t start = 0;
            while (start <= inner.size() && !inner.empty()) {
                std::size_t slash = inner.find('/', start);
                std::string_view part =
                    inner.substr(start, slash == std::string_view::npos ? inner.npos : slash - start);
                std::string name;
                if (!unescape(part, name)) return fail("bad escape in key");
                if (name.empty()) return fail("empty key part");
                current = current->makeChild(name);
                if (slash == std::string_view::npos) break;
                start = slash + 1;
            }
            continue;
        }
        if (!current) return fail("value outside a section");
        std::size_t eq = t.find('=');
        if (eq == std::string_view::npos) return fail("line without '='");
        std::string name;
        if (!unescape(t.substr(0, eq), name)) return fail("bad escape in name");
        // Values keep their blanks: take them from the untrimmed line.
        std::string_view rest = line.substr(line.find('=') + 1);
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return fail("value without kind");
        std::string_view kind = trim(rest.substr(0, colon));
        std::string_view body = rest.substr(colon + 1);
        Value v;
        v.name = name;
        if (kind == "string") {
            v.kind = ValueKind::String;
            if (!unescape(body, v.text)) return fail("bad escape in string");
        } else if (kind == "dword") {
            uint32_t n = 0;
            if (!parseNumber(body, n)) return fail("bad dword");
            v.kind = ValueKind::Dword;
            v.number = n;
        } else if (kind == "qword") {
            uint64_t n = 0;
            if (!parseNumber(body, n)) return fail("bad qword");
            v.kind = ValueKind::Qword;
            v.number = n;
        } else if (kind == "binary") {
            body = trim(body);
            if (body.size() % 2) return fail("odd binary length");
            v.kind = ValueKind::Binary;
            for (std::size_t i = 0; i < body.size(); i += 2) {
                unsigned b = 0;
                auto [p, ec] = std::from_chars(body.data() + i, body.data() + i + 2, b, 16);
                if (ec != std::errc() || p != body.data() + i + 2) return fail("bad binary digit");
                v.data.push_back(static_cast<uint8_t>(b));
            }
        } else {
            return fail("unknown value kind");
        }
        if (Value* old = current->value(v.name))
            *old = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    return true;
}

// ---- files ----

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The parsed tree of a root and the file it came from. That file stays open:
// a file system hands a freed inode number to the next new file (every write
// renames a new file into place, so two writes in a row bring the first
// number back), and only an inode still held open cannot be reused. So the
// same device and inode at the path mean the same file, and its size and
// modification time catch an edit in place.
struct RootFile {
    fs::path path;
    FileId id;
    bool valid = false;
    int fd = -1;
    std::unique_ptr<Key> tree = std::make_unique<Key>();

    void keep(int newFd, const FileId& newId, std::unique_ptr<Key> newTree) {
        if (fd >= 0) ::close(fd);
        fd = newFd;
        id = newId;
        tree = std::move(newTree);
        valid = true;
    }
    void forget() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        valid = false;
        tree = std::make_unique<Key>();
    }
};

std::mutex gMutex;
RootFile gRoots[2];

fs::path rootPath(Root root) {
    return configDir() / (root == Root::Machine ? "machine.ini" : "user.ini");
}

class FileLock {
public:
    explicit FileLock(const fs::path& file) {
        fs::path lock = file;
        lock += ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class ReadResult { Ok, Missing, Corrupt, Unreadable };

// On Ok, `fd` is the open file the tree came from (the caller keeps it).
ReadResult readFile(const fs::path& path, FileId& id, Key& tree, std::string& error, int& fd) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        fd = -1;
        return ReadResult::Unreadable;
    }
    id = FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Half a file is not the file: never parse it, nor write it back.
            ::close(fd);
            fd = -1;
            return ReadResult::Unreadable;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    if (parse(text, tree, error)) return ReadResult::Ok;
    ::close(fd);
    fd = -1;
    return ReadResult::Corrupt;
}

// Called with the file lock held: the file is still unreadable, so it goes
// aside under a name that keeps every earlier copy.
void setAside(const fs::path& path, const std::string& error) {
    char stamp[32];
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path target = path;
    target += std::string(".corrupt-") + stamp;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec) && n < 1000; ++n) {
        target = path;
        target += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), target.c_str()) == 0)
        eventLog(Severity::Error, "Varnik",
                 "settings file " + path.string() + " could not be read (" + error + "); kept as " +
                     target.string() + ", starting empty");
    else
        eventLog(Severity::Error, "Varnik",
                 "settings file " + path.string() + " could not be read (" + error +
                     ") nor set aside: " + std::strerror(errno));
}

// Reads the root fresh; a corrupt file is set aside. Caller holds the file
// lock. False when the file is there but cannot be read (its permissions, an
// I/O error): the root is then unknown, and nothing may be written over it.
bool loadLocked(RootFile& rf) {
    auto tree = std::make_unique<Key>();
    FileId id;
    std::string error;
    int fd = -1;
    switch (readFile(rf.path, id, *tree, error, fd)) {
    case ReadResult::Ok:
        rf.keep(fd, id, std::move(tree));
        return true;
    case ReadResult::Corrupt:
        setAside(rf.path, error);
        rf.forget();
        return true;
    case ReadResult::Missing:
        rf.forget();
        return true;
    case ReadResult::Unreadable: {
        const int e = errno;
        rf.forget();
        errno = e;
        return false;
    }
    }
    return false;
}

// The current tree of a root for reading; gMutex held.
const Key& current(Root root) {
    RootFile& rf = gRoots[root == Root::Machine ? 0 : 1];
    fs::path path = rootPath(root);
    if (path != rf.path) {
        rf.forget();
        rf.path = path;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        rf.forget();
        return *rf.tree;
    }
    FileId id{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (rf.valid && id == rf.id) return *rf.tree;
    auto tree = std::make_unique<Key>();
    std::string error;
    int fd = -1;
    ReadResult r = readFile(path, id, *tree, error, fd);
    if (r == ReadResult::Ok) {
        rf.keep(fd, id, std::move(tree));
    } else if (r == ReadResult::Corrupt) {
        FileLock lock(path);
        loadLocked(rf);
    } else {
        rf.forget();
    }
    return *rf.tree;
}

bool writeFileAtomically(const fs::path& path, const std::string& text) {
    // The settings are the user's own: a new file is private.
    return replaceFileContents(path.string(), text, ReplacementFile::Mode::Replace, 0600) == 0;
}

// Re-reads the root under the file lock, lets `change` edit it, and writes it
// back when `change` reports an edit. Returns what `change` returned, or false
// when the file could not be written.
bool modify(Root root, const std::function<bool(Key&)>& change) {
    std::lock_guard guard(gMutex);
    RootFile& rf = gRoots[root == Root::Machine ? 0 : 1];
    rf.path = rootPath(root);
    FileLock lock(rf.path);
    if (!lock.ok()) return false;
    if (!loadLocked(rf)) {
        eventLog(Severity::Error, "Varnik",
                 "settings file " + rf.path.string() + " could not be read: " + std::strerror(errno) +
                     "; the change is not written");
        return false;
    }
    if (!change(*rf.tree)) return false;
    // The tree now differs from the file it came from; the file is read
    // afresh on the next look.
    auto edited = std::move(rf.tree);
    rf.forget();
    return writeFileAtomically(rf.path, serialize(*edited));
}

template <typename T>
std::optional<T> withValue(Root root, std::string_view key, std::string_view name,
                           const std::function<std::optional<T>(const Value&)>& get) {
    try {
        std::lock_guard guard(gMutex);
        const Key& tree = current(root);
        Key* k = findKey(const_cast<Key&>(tree), key);
        if (!k) return std::nullopt;
        Value* v = k->value(name);
        if (!v) return std::nullopt;
        return get(*v);
    } catch (...) {
        return std::nullopt;
    }
}

bool setValue(Root root, std::string_view key, std::string_view name, Value v) {
    try {
        v.name = std::string(name);
        return modify(root, [&](Key& tree) {
            Key* k = makeKey(tree, key);
            if (Value* old = k->value(name)) {
                v.name = old->name; // keep the case it was first written with
                *old = std::move(v);
            } else {
                k->values.push_back(std::move(v));
            }
            return true;
        });
    } catch (...) {
        return false;
    }
}

} // namespace

namespace settings {

std::optional<std::string> getString(Root root, std::string_view key, std::string_view name) {
    return withValue<std::string>(root, key, name, [](const Value& v) -> std::optional<std::string> {
        if (v.kind != ValueKind::String) return std::nullopt;
        return v.text;
    });
}

std::optional<uint32_t> getDword(Root root, std::string_view key, std::string_view name) {
    return withValue<uint32_t>(root, key, name, [](const Value& v) -> std::optional<uint32_t> {
        if (v.kind != ValueKind::Dword) return std::nullopt;
        return static_cast<uint32_t>(v.number);
    });
}

std::optional<uint64_t> getQword(Root root, std::string_view key, std::string_view name) {
    return withValue<uint64_t>(root, key, name, [](const Value& v) -> std::optional<uint64_t> {
        if (v.kind != ValueKind::Qword) return std::nullopt;
        return v.number;
    });
}

std::optional<std::vector<uint8_t>> getBinary(Root root, std::string_view key, std::string_view name) {
    return withValue<std::vector<uint8_t>>(root, key, name,
                                           [](const Value& v) -> std::optional<std::vector<uint8_t>> {
                                               if (v.kind != ValueKind::Binary) return std::nullopt;
                                               return v.data;
                                           });
}

std::optional<ValueKind> kindOf(Root root, std::string_view key, std::string_view name) {
    return withValue<ValueKind>(root, key, name,
                                [](const Value& v) -> std::optional<ValueKind> { return v.kind; });
}

bool setString(Root root, std::string_view key, std::string_view name, std::string_view value) {
    Value v;
    v.kind = ValueKind::String;
    v.text = std::string(value);
    return setValue(root, key, name, std::move(v));
}

bool setDword(Root root, std::string_view key, std::string_view name, uint32_t value) {
    Value v;
    v.kind = ValueKind::Dword;
    v.number = value;
    return setValue(root, key, name, std::move(v));
}

bool setQword(Root root, std::string_view key, std::string_view name, uint64_t value) {
    Value v;
    v.kind = ValueKind::Qword;
    v.number = value;
    return setValue(root, key, name, std::move(v));
}

bool setBinary(Root root, std::string_view key, std::string_view name, const void* data, std::size_t size) {
    if (!data && size) return false;
    Value v;
    v.kind = ValueKind::Binary;
    if (size) v.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return setValue(root, key, name, std::move(v));
}

bool keyExists(Root root, std::string_view key) {
    try {
        std::lock_guard guard(gMutex);
        return findKey(const_cast<Key&>(current(root)), key) != nullptr;
    } catch (...) {
        return false;
    }
}

std::vector<std::string> subkeys(Root root, std::string_view key) {
    std::vector<std::string> out;
    try {
        std::lock_guard guard(gMutex);
        if (Key* k = findKey(const_cast<Key&>(current(root)), key))
            for (const auto& c : k->children)
                out.push_back(c->name);
    } catch (...) {
    }
    return out;
}

std::vector<std::string> valueNames(Root root, std::string_view key) {
    std::vector<std::string> out;
    try {
        std::lock_guard guard(gMutex);
        if (Key* k = findKey(const_cast<Key&>(current(root)), key))
            for (const auto& v : k->values)
                out.push_back(v.name);
    } catch (...) {
    }
    return out;
}

bool deleteValue(Root root, std::string_view key, std::string_view name) {
    try {
        return modify(root, [&](Key& tree) {
            Key* k = findKey(tree, key);
            if (!k) return false;
            for (auto it = k->values.begin(); it != k->values.end(); ++it)
                if (equalsNoCase(it->name, name)) {
                    k->values.erase(it);
                    return true;
                }
            return false;
        });
    } catch (...) {
        return false;
    }
}

bool deleteKey(Root root, std::string_view key) {
    try {
        auto parts = splitKey(key);
        if (parts.empty()) return false; // the root itself stays
        return modify(root, [&](Key& tree) {
            Key* parent = &tree;
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                parent = parent->child(parts[i]);
                if (!parent) return false;
            }
            for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
                if (equalsNoCase((*it)->name, parts.back())) {
                    parent->children.erase(it);
                    return true;
                }
            return false;
        });
    } catch (...) {
        return false;
    }
}

} // namespace settings

Profile::Profile(std::string program, std::string company) : base_("Software/" + company + "/" + program) {}

std::string Profile::key(std::string_view section) const {
    return base_ + "/" + std::string(section);
}

int32_t Profile::getInt(std::string_view section, std::string_view entry, int32_t defaultValue) const {
    if (auto v = settings::getDword(Root::User, key(section), entry)) return static_cast<int32_t>(*v);
    // A number stored as text (written by hand, or by an older writer) still reads.
    if (auto s = settings::getString(Root::User, key(section), entry)) {
        int32_t n = 0;
        auto t = trim(*s);
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n, 10);
        if (ec == std::errc() && p == t.data() + t.size()) return n;
    }
    return defaultValue;
}

std::string Profile::getString(std::string_view section, std::string_view entry,
                               std::string_view defaultValue) const {
    if (auto v = settings::getString(Root::User, key(section), entry)) return *v;
    return std::string(defaultValue);
}

std::optional<std::vector<uint8_t>> Profile::getBinary(std::string_view section,
                                                       std::string_view entry) const {
    return settings::getBinary(Root::User, key(section), entry);
}

bool Profile::writeInt(std::string_view section, std::string_view entry, int32_t value) const {
    return settings::setDword(Root::User, key(section), entry, static_cast<uint32_t>(value));
}

bool Profile::writeString(std::string_view section, std::string_view entry, std::string_view value) const {
    return settings::setString(Root::User, key(section), entry, value);
}

bool Profile::writeBinary(std::string_view section, std::string_view entry, const void* data,
                          std::size_t size) const {
    return settings::setBinary(Root::User, key(section), entry, data, size);
}

} // namespace varnik::os
