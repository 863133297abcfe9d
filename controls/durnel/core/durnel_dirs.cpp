#include "durnel_dirs.h"
#include "path_change.h"

#include "varnik/os/pathlib.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <vector>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using varnik::os::equalsNoCase;
using varnik::os::kProductKey;
using varnik::os::Root;
namespace settings = varnik::os::settings;

namespace durnel {

namespace {

// A registry text value is read into 520 bytes, its terminator included.
constexpr std::size_t kRegistryTextBytes = 520;
// 3000-12-31 23:59:59 UTC, the last time the local-time conversion takes.
constexpr int64_t kLastDate = 32535215999;

std::string utf8(std::u16string_view s) {
    return varnik::os::utf16ToUtf8(s);
}
std::u16string utf16(std::string_view s) {
    return varnik::os::utf8ToUtf16(s);
}

// The kp* functions of the path library, asked with a buffer that grows
// until the answer fits.
using KpQuery = int32_t (*)(wchar_t*, int32_t);
struct KpRow {
    PathQuery which;
    KpQuery fn;
};
constexpr KpRow kKpQueries[] = {
    {PathQuery::Install, kpQueryInstallLocation}, {PathQuery::Config, kpQueryDirConfig},
    {PathQuery::Signal, kpQueryDirSignal},        {PathQuery::Compressed, kpQueryDirCompressed},
    {PathQuery::Result, kpQueryDirResult},        {PathQuery::Suffix, kpQueryDirSuffix},
    {PathQuery::Correct, kpQueryDirCorrect},      {PathQuery::Help, kpQueryDirHelp},
};

std::u16string askPathLibrary(PathQuery which) {
    for (const KpRow& row : kKpQueries) {
        if (row.which != which) continue;
        std::vector<wchar_t> buffer(260);
        for (;;) {
            const int32_t r = row.fn(buffer.data(), static_cast<int32_t>(buffer.size()));
            if (r == kpErrorBuffer && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 4);
                continue;
            }
            if (r != kpOk) return {};
            return varnik::os::wideToUtf16(buffer.data());
        }
    }
    return {};
}

bool startsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// True when listing `dir` finds an entry that is not a directory.
bool holdsFiles(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) return true;
    return false;
}

} // namespace

// ---- the lookup table

enum class Source {
    Install,        // the install location, then `suffix`
    Machine,        // a value of the machine key, then `suffix`
    Resolved,       // the resolver with fallback
    CurrentSignals, // signals root + current sub-folder, created
    PathLibrary,    // the path library's answer as it comes (its setting, else its fallback)
};

enum class Fallback { Text, ProgramDir };

struct ResolveRow {
    PathQuery query;
    std::u16string_view fallback; // under the install location
    int32_t code;
};

struct LookupRow {
    std::u16string_view name;
    Source source;
    std::string_view value = {}; // Machine: the value's name
    Fallback fallback = Fallback::Text;
    std::u16string_view text = {}; // Machine: the default, after the program directory when so marked
    std::u16string_view suffix = {};
    std::u16string_view noKey = {}; // Machine: the answer when the key cannot be opened
    const ResolveRow* resolve = nullptr;
    bool create = false;                  // Resolved: the directory is created
    PathQuery query = PathQuery::Install; // PathLibrary: what is asked
};

constexpr ResolveRow kSignalsRoot{PathQuery::Signal, u"signals/", kCodeSignal};
constexpr ResolveRow kConfig{PathQuery::Config, u"config/", kCodeConfig};
constexpr ResolveRow kCompressed{PathQuery::Compressed, u"compressed/", kCodeCompressed};
constexpr ResolveRow kResult{PathQuery::Result, u"result/", kCodeResult};

// In this order; the first name that matches without case decides.
const LookupRow kLookup[] = {
    {.name = u"InstallLocation", .source = Source::Install},
    {.name = u"DirWatchDogTimer", .source = Source::Machine, .value = "DirWatchDogTimer", .text = u"0"},
    {.name = u"DirConfig", .source = Source::Resolved, .resolve = &kConfig},
    {.name = u"DirSignal", .source = Source::CurrentSignals},
    {.name = u"DirCompressed", .source = Source::Resolved, .resolve = &kCompressed, .create = true},
    {.name = u"DirResult", .source = Source::Resolved, .resolve = &kResult},
    // The corrections and the help directories are the path library's, so
    // every library and tool finds the same ones: a setting of the machine
    // key, else its one fallback ($VARNIK_DATA_DIR/correct/, and the help
    // folder the install lays out, <install>/share/varnik/help/).
    {.name = u"DirCorrect", .source = Source::PathLibrary, .query = PathQuery::Correct},
    {.name = u"DirHelp", .source = Source::PathLibrary, .query = PathQuery::Help},
    {.name = u"Dirscada",
     .source = Source::Machine,
     .value = "Dirscada",
     .fallback = Fallback::ProgramDir,
     .noKey = u"There is no SCADA somehow!"},
    // Without the machine key there is no SCADA directory to put HELP/ under.
    {.name = u"Dirscadahelp",
     .source = Source::Machine,
     .value = "Dirscada",
     .fallback = Fallback::ProgramDir,
     .suffix = u"HELP/"},
    {.name = u"AsService", .source = Source::Machine, .value = "AsService", .text = u"NO"},
};

Services Services::standard() {
    Services s;
    s.query = askPathLibrary;
    s.send = ChangePathByKytService;
    s.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return s;
}

DurnelDirs::DurnelDirs(Services services) : s_(std::move(services)) {
    Services d = Services::standard();
    if (!s_.query) s_.query = d.query;
    if (!s_.send) s_.send = d.send;
    if (!s_.now) s_.now = d.now;
}

std::u16string DurnelDirs::ask(PathQuery q) {
    return s_.query(q);
}

std::u16string DurnelDirs::resolve(const ResolveRow& row) {
    std::u16string t = ask(row.query);
    if (!t.empty()) return t;
    s_.send(row.code, ask(PathQuery::Install) + std::u16string(row.fallback));
    return ask(row.query);
}

std::u16string DurnelDirs::ResolveSignalsRoot() {
    return resolve(kSignalsRoot);
}

std::u16string DurnelDirs::CurrentSuffix() {
    std::u16string t = ask(PathQuery::Suffix);
    if (!t.empty()) return t;
    s_.send(kCodeSuffix, signalFolderName(s_.now()));
    return ask(PathQuery::Suffix);
}

std::u16string DurnelDirs::GetCurrentSignalsDirectory() {
    std::u16string root = ResolveSignalsRoot();
    std::u16string dir = root + CurrentSuffix() + u"/";
    CreateDirectoryTree(dir);
    return dir;
}

std::u16string DurnelDirs::answer(const LookupRow& row) {
    switch (row.source) {
    case Source::Install:
        return ask(PathQuery::Install) + std::u16string(row.suffix);
    case Source::Machine: {
        if (!settings::keyExists(Root::Machine, kProductKey)) return std::u16string(row.noKey);
        std::u16string fallback(row.text);
        if (row.fallback == Fallback::ProgramDir) fallback = GetProgramDirectory() + fallback;
        std::u16string out;
        QueryRegistryText(true, row.value, fallback, out);
        return out + std::u16string(row.suffix);
    }
    case Source::Resolved: {
        std::u16string dir = resolve(*row.resolve);
        if (row.create) CreateDirectoryTree(dir);
        return dir;
    }
    case Source::CurrentSignals:
        return GetCurrentSignalsDirectory();
    case Source::PathLibrary:
        return ask(row.query);
    }
    return {};
}

std::u16string DurnelDirs::Durnel(std::u16string_view param) {
    for (const LookupRow& row : kLookup)
        if (equalsNoCase(param, row.name)) return answer(row);
    // Any other name is a value of the user key, else of the machine key; a
    // user key that cannot be opened answers nothing.
    if (!settings::keyExists(Root::User, kProductKey)) return {};
    const std::string name = utf8(param);
    std::u16string out;
    if (QueryRegistryText(false, name, u"", out) == -1) QueryRegistryText(true, name, u"", out);
    return out;
}

// ---- changes

namespace {

// Names whose lower-cased beginning makes KytLetPath refuse the change.
constexpr std::u16string_view kLetRefused[] = {u"dircorrect", u"dirhelp", u"installlocation"};

} // namespace

int32_t DurnelDirs::KytSetPath(std::u16string_view param, std::u16string_view path) {
    for (const SetPathRow& row : kSetPathRows)
        if (equalsNoCase(param, row.name)) return row.code == 0 ? 1 : s_.send(row.code, path);
    // The key is opened for writing, never created.
    if (!settings::keyExists(Root::User, kProductKey)) return kErrorFileNotFound;
    return settings::setString(Root::User, kProductKey, utf8(param), utf8(path)) ? 0 : kErrorAccessDenied;
}

bool changeSucceeded(std::u16string_view param, int32_t result) {
    for (const SetPathRow& row : kSetPathRows)
        if (equalsNoCase(param, row.name)) return row.code != 0 && result == 1;
    return result == 0;
}

int32_t DurnelDirs::KytLetPathW(std::u16string_view param, std::u16string_view path) {
    const std::u16string lower = lowerCase(param);
    for (std::u16string_view prefix : kLetRefused)
        if (startsWith(lower, prefix)) return -1;
    return KytSetPath(param, path);
}

int32_t DurnelDirs::KytLetPath(std::u16string_view param, std::u16string_view path) {
    return KytLetPathW(param, path);
}

// ---- naming

std::u16string DurnelDirs::GetNextFileInDir(std::u16string_view dir, std::u16string_view file,
                                            std::u16string_view ext) {
    const std::u16string prefix = lowerCase(file);
    const std::u16string extension = lowerCase(ext);
    int32_t largest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(utf8(dir)), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindEc;
        if (it->is_directory(kindEc)) continue;
        const std::u16string name = lowerCase(utf16(it->path().filename().string()));
        if (!startsWith(name, prefix) || name.find(extension) == std::u16string::npos) continue;
        largest = std::max(largest, wtoi(std::u16string_view(name).substr(prefix.size())));
    }
    // In 64 bits, so a file numbered 2147483647 is followed by 2147483648.
    return std::u16string(file) + utf16(std::to_string(int64_t{largest} + 1)) + std::u16string(ext);
}

std::u16string DurnelDirs::signalFolderName(int64_t seconds) const {
    std::tm local{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    return SignalFolderName(localtime_r(&t, &local));
}

void DurnelDirs::RemoveEmptySignalFolders() {
    static const std::regex kSignalFolder(R"(\bs\d{6}_\d{6}$)");
    const fs::path root(utf8(ResolveSignalsRoot()));
    std::error_code ec;
    for (fs::directory_iterator it(root.empty() ? fs::path(".") : root, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The wildcard ignores case; the expression does not.
        if (fnmatch("s??????_??????", name.c_str(), FNM_CASEFOLD) != 0) continue;
        if (!isDirectory(it->path()) || !std::regex_search(name, kSignalFolder)) continue;
        // rmdir, never remove(): a link named like a folder is left alone.
        if (!holdsFiles(it->path())) ::rmdir(it->path().c_str());
    }
}

std::u16string DurnelDirs::GetNextSignals() {
    GetCurrentSignalsDirectory();
    RemoveEmptySignalFolders();
    const std::u16string name = signalFolderName(s_.now());
    const std::u16string path = ResolveSignalsRoot() + name + u"/";
    CreateDirectoryTree(path);
    s_.send(kCodeSuffix, name);
    return path;
}

std::u16string DurnelDirs::GetNextSignalsByDate(int64_t date) {
    if (date < 0 || date > kLastDate) return {};
    const std::u16string current = GetCurrentSignalsDirectory();
    if (!holdsFiles(fs::path(utf8(current)))) ::rmdir(utf8(current).c_str());
    const std::u16string name = signalFolderName(date);
    const std::u16string path = ResolveSignalsRoot() + name + u"/";
    CreateDirectoryTree(path);
    s_.send(kCodeSuffix, name);
    return path;
}

std::u16string DurnelDirs::GetNextSignalsChange(std::u16string_view directory) {
    std::u16string path(directory);
    // An empty directory stays relative rather than becoming the root.
    if (!path.empty() && path.back() != u'/') path += u'/';
    return path + signalFolderName(s_.now()) + u"/";
}

// ---- helpers

bool CreateDirectoryTree(std::u16string_view path) {
    const std::string p = utf8(path);
    if (::mkdir(p.c_str(), 0777) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    std::string prefix;
    std::size_t start = 0;
    while (start < p.size()) {
        std::size_t cut = p.find('/', start);
        if (cut == std::string::npos) cut = p.size();
        prefix += p.substr(start, cut - start) + "/";
        ::mkdir(prefix.c_str(), 0777);
        start = cut + 1;
    }
    return true;
}

std::u16string GetProgramDirectory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    std::string dir = exe.parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return utf16(dir);
}

int32_t QueryRegistryText(bool machine, std::string_view name, std::u16string_view fallback,
                          std::u16string& out) {
    const Root root = machine ? Root::Machine : Root::User;
    const auto kind = settings::kindOf(root, kProductKey, name);
    if (!kind) {
        out.assign(fallback);
        return -1;
    }
    if (*kind != varnik::os::ValueKind::String) {
        out.clear();
        return 0;
    }
    std::u16string v = utf16(settings::getString(root, kProductKey, name).value_or(std::string()));
    if ((v.size() + 1) * 2 > kRegistryTextBytes) {
        out.assign(fallback);
        return -1;
    }
    out = std::move(v);
    return 0;
}

std::u16string SignalFolderName(const std::tm* t) {
    char name[96];
    if (t)
        std::snprintf(name, sizeof name, "s%02i%02i%02i_%02i%02i%02i", t->tm_year + 1900 - 2000,
                      t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
    else
        std::snprintf(name, sizeof name, "s%02i%02i%02i_%02i%02i%02i", -1, -1, -1, -1, -1, -1);
    return utf16(name);
}

int32_t wtoi(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - u'0'), int64_t{INT32_MAX} + 1);
    if (negative) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::u16string lowerCase(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(varnik::os::toLowerSimple(c));
    return out;
}

} // namespace durnel
