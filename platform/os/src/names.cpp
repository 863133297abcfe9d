// Object names. A POSIX name here is
//   /varnik.<uid>.<context>.<g|l>.<readable>[~<hash>]
// where <context> is a hash of the runtime directory (and, for the session
// scope, of the login session), so two users, two sandboxes or two sessions
// never meet in /dev/shm; <readable> is the Windows name with every character
// outside [A-Za-z0-9._-] replaced by '_', and the 64-bit hash of the whole
// original name follows whenever a character was replaced or the name was cut,
// so distinct names stay distinct ('~' never occurs in an unchanged name).
#include "varnik/os/names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "varnik/os/dirs.h"

namespace varnik::os {

namespace {

uint64_t fnv1a(std::string_view s, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool keeps(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string hex(uint64_t v, int digits) {
    char buf[17];
    snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
    return std::string(buf);
}

} // namespace

ObjectName mapObjectName(std::string_view windowsName) {
    Scope scope = Scope::Local;
    std::string_view rest = windowsName;
    if (startsWithNoCase(rest, "Global\\")) {
        scope = Scope::Global;
        rest.remove_prefix(7);
    } else if (startsWithNoCase(rest, "Local\\")) {
        rest.remove_prefix(6);
    }

    std::error_code ec;
    std::string context = runtimeDir(ec).string();
    if (scope == Scope::Local) {
        const char* session = std::getenv("XDG_SESSION_ID");
        context += '\n';
        context += session ? session : "";
    }
    std::string prefix = "/varnik." + std::to_string(geteuid()) + "." + hex(fnv1a(context), 8) + "." +
                         (scope == Scope::Global ? "g" : "l") + ".";

    std::string readable;
    bool changed = rest.empty();
    for (char c : rest) {
        if (keeps(c)) {
            readable += c;
        } else {
            readable += '_';
            changed = true;
        }
    }
    const std::size_t hashPart = 1 + 16;
    const std::size_t room = kMaxPosixName - prefix.size() - hashPart;
    if (readable.size() > room) {
        readable.resize(room);
        changed = true;
    }
    std::string posix = prefix + readable;
    if (changed) posix += "~" + hex(fnv1a(rest, fnv1a(scope == Scope::Global ? "g" : "l")), 16);
    return ObjectName{scope, std::move(posix)};
}

std::string objectFileName(std::string_view windowsName) {
    return mapObjectName(windowsName).posix.substr(1);
}

} // namespace varnik::os
