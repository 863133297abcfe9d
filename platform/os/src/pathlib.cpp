// The path library stand-in: standard directories from the settings store
// with fallbacks under the data directory, and the interface language.
#include "varnik/os/pathlib.h"

#include <cstdlib>
#include <cstring>

#include "varnik/os/dirs.h"
#include "varnik/os/process.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"

namespace varnik::os {

namespace {

struct DirRow {
    StdDir which;
    const char* valueName; // settings value of the product key; nullptr: none
    const char* fallback;  // under dataDir(); nullptr: no fallback there
};

// Install has no row because queryDir answers it before the search. A row with a null fallback
// needs its own return in queryDir before the last line of the loop, which would otherwise build a
// path from a null pointer; Suffix and Help both have one.
constexpr DirRow kDirs[] = {
    {StdDir::Config, "DirConfig", "config"},
    {StdDir::Signal, "DirSignal", "signal"},
    {StdDir::Compressed, "DirCompressed", "compressed"},
    {StdDir::Result, "DirResult", "result"},
    {StdDir::Correct, "DirCorrect", "correct"},
    {StdDir::Suffix, "DirSuffix", nullptr},
    {StdDir::Help, "DirHelp", nullptr},
};

// Empty stays empty: a lone "/" would turn "not found" into the root directory.
std::string withSeparator(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// A missing value and one stored as an empty string look the same to the callers, so both lead to
// the fallback.
std::string stored(const char* name) {
    auto v = settings::getString(Root::Machine, kProductKey, name);
    return v ? *v : std::string();
}

} // namespace

std::string queryDir(StdDir which) {
    if (which == StdDir::Install) {
        // Where the programs are, never a setting: nothing a user writes may
        // decide where programs are started from.
        auto dir = installDir();
        return dir.empty() ? std::string() : withSeparator(dir.string());
    }
    for (const DirRow& row : kDirs) {
        if (row.which != which) continue;
        std::string v = stored(row.valueName);
        if (which == StdDir::Suffix) return v; // a folder name, not a directory
        if (!v.empty()) return withSeparator(v);
        if (which == StdDir::Help) {
            // Help falls back to the install tree, not the data directory; the literal already
            // ends in the separator.
            auto dir = installDir();
            return dir.empty() ? std::string() : (dir / "share/varnik/help/").string();
        }
        return withSeparator((dataDir() / row.fallback).string());
    }
    return {};
}

// The first variable that is set and not empty wins: with LC_ALL empty and LANG=de_DE.UTF-8 the
// result is "de-DE".
std::string userLocaleTag() {
    const char* value = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return {};
    std::string s(value);
    // Tested before the cut below, which would leave "C.UTF-8" as a bare "C".
    if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "en-US";
    // language[_territory][.codeset][@modifier]
    std::size_t cut = s.find_first_of(".@");
    if (cut != std::string::npos) s.resize(cut);
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

// A stored language is returned as written; only the locale fallback is converted to the hyphen
// form.
std::string queryLanguage() {
    std::string v = stored("Language");
    return v.empty() ? userLocaleTag() : v;
}

} // namespace varnik::os

using varnik::os::StdDir;

namespace {

// size counts wide characters including the terminator: "abc" needs 4, and with 3 the caller gets
// kpErrorBuffer and an empty string, never a cut one. The buffer is emptied before the other
// checks so each later error leaves it terminated.
int32_t answer(const std::string& text, wchar_t* buffer, int32_t size) {
    if (!buffer || size <= 0) return kpErrorArgument;
    buffer[0] = L'\0';
    if (text.empty()) return kpErrorNotFound;
    std::wstring w = varnik::os::utf8ToWide(text);
    if (w.size() + 1 > static_cast<std::size_t>(size)) return kpErrorBuffer;
    std::wmemcpy(buffer, w.c_str(), w.size() + 1);
    return kpOk;
}

int32_t answerDir(StdDir which, wchar_t* buffer, int32_t size) {
    try {
        return answer(varnik::os::queryDir(which), buffer, size);
    } catch (...) {
        // queryDir runs before answer is entered, so after a throw the buffer may be unchecked and
        // still hold old text.
        if (buffer && size > 0) buffer[0] = L'\0';
        return kpErrorNotFound;
    }
}

} // namespace

int32_t kpQueryInstallLocation(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Install, buffer, size);
}
int32_t kpQueryDirConfig(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Config, buffer, size);
}
int32_t kpQueryDirSignal(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Signal, buffer, size);
}
int32_t kpQueryDirCompressed(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Compressed, buffer, size);
}
int32_t kpQueryDirResult(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Result, buffer, size);
}
int32_t kpQueryDirSuffix(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Suffix, buffer, size);
}
int32_t kpQueryDirCorrect(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Correct, buffer, size);
}
int32_t kpQueryDirHelp(wchar_t* buffer, int32_t size) {
    return answerDir(StdDir::Help, buffer, size);
}
// kpErrorNotFound here means that neither the setting nor a locale variable gave a language, or
// that the lookup threw.
int32_t kpQueryLanguage(wchar_t* buffer, int32_t size) {
    try {
        return answer(varnik::os::queryLanguage(), buffer, size);
    } catch (...) {
        if (buffer && size > 0) buffer[0] = L'\0';
        return kpErrorNotFound;
    }
}
